// Processes, tokens, accounts, windows and handles.
#include <algorithm>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "platform/accounts.h"
#include "platform/process.h"

namespace sorvik {
namespace {

struct StyleName {
  uint32_t bit;
  const char* name;
};

constexpr StyleName kStyles[] = {
    {0x800000, "WS_BORDER"},      {0x40000000, "WS_CHILD"},     {0x2000000, "WS_CLIPCHILDREN"},
    {0x4000000, "WS_CLIPSIBLINGS"}, {0x8000000, "WS_DISABLED"}, {0x400000, "WS_DLGFRAME"},
    {0x40000, "WS_THICKFRAME"},   {0x20000, "WS_GROUP"},        {0x100000, "WS_HSCROLL"},
    {0x1000000, "WS_MAXIMIZE"},   {0x10000, "WS_MAXIMIZEBOX"},  {0x20000000, "WS_MINIMIZE"},
    {0x20000, "WS_MINIMIZEBOX"},  {0x40000, "WS_SIZEBOX"},      {0x20000000, "WS_ICONIC"},
    {0x80000000, "WS_POPUP"},     {0x80000, "WS_SYSMENU"},      {0x10000, "WS_TABSTOP"},
    {0x40000, "WS_THICKFRAME"},   {0x10000000, "WS_VISIBLE"},   {0x200000, "WS_VSCROLL"},
    {0x10000, "WS_TABSTOP"},      {0x20000, "WS_GROUP"},
};

constexpr StyleName kExStylesHead[] = {
    {0x10, "WS_EX_ACCEPTFILES"},  {0x1, "WS_EX_DLGMODALFRAME"}, {0x4, "WS_EX_NOPARENTNOTIFY"},
    {0x8, "WS_EX_TOPMOST"},       {0x20, "WS_EX_TRANSPARENT"},  {0x40, "WS_EX_MDICHILD"},
    {0x80, "WS_EX_TOOLWINDOW"},   {0x100, "WS_EX_WINDOWEDGE"},  {0x200, "WS_EX_CLIENTEDGE"},
    {0x400, "WS_EX_CONTEXTHELP"},
};
constexpr StyleName kExStylesTail[] = {
    {0x10000, "WS_EX_CONTROLPARENT"}, {0x20000, "WS_EX_STATICEDGE"},
    {0x40000, "WS_EX_APPWINDOW"},     {0x80000, "WS_EX_LAYERED"},
    {0x100000, "WS_EX_NOINHERITLAYOUT"}, {0x400000, "WS_EX_LAYOUTRTL"},
    {0x2000000, "WS_EX_COMPOSITED"},  {0x8000000, "WS_EX_NOACTIVATE"},
};
constexpr StyleName kClassStyles[] = {
    {0x1000, "CS_BYTEALIGNCLIENT"}, {0x1, "CS_VREDRAW"},     {0x2, "CS_HREDRAW"},
    {0x4, "CS_KEYCVTWINDOW"},       {0x8, "CS_DBLCLKS"},     {0x20, "CS_OWNDC"},
    {0x40, "CS_CLASSDC"},           {0x80, "CS_PARENTDC"},   {0x100, "CS_NOKEYCVT"},
    {0x200, "CS_NOCLOSE"},          {0x800, "CS_SAVEBITS"},  {0x2000, "CS_BYTEALIGNWINDOW"},
    {0x4000, "CS_GLOBALCLASS"},     {0x10000, "CS_IME"},     {0x20000, "CS_DROPSHADOW"},
};

template <size_t N>
void AddNames(std::vector<std::string>& out, const StyleName (&table)[N], uint32_t value) {
  for (const StyleName& s : table)
    if (value & s.bit) out.push_back(s.name);
}

}  // namespace

const char* const HandleTypeNames[30] = {
    "Unknown", "Type", "Directory", "SymbolicLink", "Token", "Process", "Thread", "Job",
    "DebugObject", "Event", "EventPair", "Mutant", "Callback", "Semaphore", "Timer", "Profile",
    "KeyedEvent", "WindowStation", "Desktop", "Section", "Key", "Port", "WaitablePort",
    "Adapter", "Controller", "Device", "Driver", "IOCompletion", "File", "WMIGUID"};

bool IsAdmin() { return platform::IsEffectiveRoot(); }

bool GetProcessUserAndDomain(uintptr_t ProcessHandle, std::string& User, std::string& Domain) {
  User.clear();
  Domain.clear();
  const uint32_t pid = platform::ProcessIdOfHandle(ProcessHandle);
  if (pid == 0) return false;
  platform::ProcessIdentity id;
  if (!platform::ReadProcessIdentity(pid, &id).ok()) return false;
  if (!platform::UserNameOfUid(id.effective_uid, &User).ok() || User.empty())
    User = std::to_string(id.effective_uid);
  return true;
}

uintptr_t OpenProcessBestAccess(uint32_t ProcessId, uint32_t, bool) {
  // One kind of handle serves every access here: the first attempt that works is the answer.
  return platform::OpenProcessHandle(ProcessId);
}

uintptr_t OpenThreadBestAccess(uint32_t ThreadId, uint32_t) {
  return platform::OpenThreadHandle(ThreadId);
}

void CloseProcessHandle(uintptr_t Handle) { platform::CloseProcessHandle(Handle); }

namespace {
bool IdentityOf(uintptr_t handle, platform::ProcessIdentity* id) {
  const uint32_t pid = platform::ProcessIdOfHandle(handle);
  return pid != 0 && platform::ReadProcessIdentity(pid, id).ok();
}
constexpr uint32_t SE_PRIVILEGE_ENABLED = 0x2;
constexpr int32_t kFileType = 28;
}  // namespace

void GetProcessPrivileges(uintptr_t ProcessHandle, TPrivilegeList& List, uint32_t& ElevationType) {
  List.clear();
  ElevationType = 0;
  platform::ProcessIdentity id;
  if (!IdentityOf(ProcessHandle, &id)) return;
  for (const std::string& name : platform::CapabilityNames(id.cap_effective))
    List.push_back({name, "", SE_PRIVILEGE_ENABLED});
}

void GetProcessGroups(uintptr_t ProcessHandle, TTokenGroupList& List) {
  List.clear();
  platform::ProcessIdentity id;
  if (!IdentityOf(ProcessHandle, &id)) return;
  for (uint32_t gid : id.groups) {
    TTokenGroupInfo g;
    if (!platform::GroupNameOfGid(gid, &g.Name).ok() || g.Name.empty()) g.Name = std::to_string(gid);
    List.push_back(std::move(g));
  }
}

std::string GetAccountSIDText(const std::string&, const std::string&) { return ""; }

std::string GetAccountNameOfSID(const TSID&, const std::string&) { return ""; }

void FillWindowRecord(uintptr_t Window, bool StyleLists, TWindowRecord& Record) {
  Record = TWindowRecord();
  Record.Handle = Window;
  if (StyleLists) {
    Record.Styles = WindowStyleNames(Record.Style);
    Record.ExStyles = WindowExStyleNames(Record.ExStyle);
    Record.ClassStyles = ClassStyleNames(Record.ClassStyle);
  }
}

bool GetHandleInfo(uintptr_t, THandleRecord& Record, const std::vector<int32_t>* Types, uint32_t) {
  platform::OpenFileEntry f;
  if (!platform::ReadOpenFile(Record.PID, Record.Handle, &f).ok()) return false;
  // Every descriptor is a file of the system; reading its link never blocks.
  Record.Typ = kFileType;
  Record.TypeName = HandleTypeNames[kFileType];
  if (Types && std::find(Types->begin(), Types->end(), Record.Typ) == Types->end()) return true;
  if (Record.FilePos == -1) {
    Record.Name = Trim(f.target);
    if (!Record.Name.empty()) Record.Name = KernelPathToDosPath(Record.Name);
  }
  if (f.position >= 0) Record.FilePos = f.position;
  return true;
}

uintptr_t FindProcessWindow(uint32_t, bool) { return 0; }

int CountProcessWindows(uint32_t, bool) { return 0; }

std::string GetWindowTextTimeout(uintptr_t, uint32_t) { return ""; }

std::vector<std::string> WindowStyleNames(int32_t Style) {
  std::vector<std::string> out;
  AddNames(out, kStyles, static_cast<uint32_t>(Style));
  return out;
}

std::vector<std::string> WindowExStyleNames(int32_t ExStyle) {
  std::vector<std::string> out;
  if (ExStyle <= 0) return out;
  const uint32_t v = static_cast<uint32_t>(ExStyle);
  AddNames(out, kExStylesHead, v);
  out.push_back(v & 0x1000 ? "WS_EX_RIGHT" : "WS_EX_LEFT");
  out.push_back(v & 0x2000 ? "WS_EX_RTLREADING" : "WS_EX_LTRREADING");
  out.push_back(v & 0x4000 ? "WS_EX_LEFTSCROLLBAR" : "WS_EX_RIGHTSCROLLBAR");
  AddNames(out, kExStylesTail, v);
  return out;
}

std::vector<std::string> ClassStyleNames(int32_t ClassStyle) {
  std::vector<std::string> out;
  AddNames(out, kClassStyles, static_cast<uint32_t>(ClassStyle));
  return out;
}

}  // namespace sorvik
