#include "collectors/Sorvik_DbgHelp.h"

#include <dlfcn.h>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Routines.h"

namespace sorvik {
namespace {

std::string FileNameOf(const std::string& Path) { return Path.substr(Path.find_last_of("/\\") + 1); }

// The symbol holding the address and its start; false when none is found.
bool LookupSymbol(uintptr_t ProcessHandle, uint64_t Address, std::string* Name, uint64_t* Start) {
  if (ProcessHandle != 0) return false;  // other processes: no symbol lookup here
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(static_cast<uintptr_t>(Address)), &info) == 0 || !info.dli_sname)
    return false;
  *Name = info.dli_sname;
  *Start = reinterpret_cast<uintptr_t>(info.dli_saddr);
  return true;
}

// No window system: a window belongs to no process and is never visible.
uint32_t WindowProcessId(uintptr_t) { return 0; }
bool WindowVisible(uintptr_t) { return false; }

bool AddWindow(uintptr_t Window, TEnumWindowsParam& Param) {
  if (!Param.List || WindowProcessId(Window) != Param.ProcessID) return false;
  if (Param.OnlyVisible && !WindowVisible(Window)) return false;
  if (Param.List->size() == Param.List->capacity()) Param.List->reserve(Param.List->size() + 100);
  TWindowRecord r;
  FillWindowRecord(Window, true, r);
  Param.List->push_back(std::move(r));
  ++Param.Count;
  return true;
}

}  // namespace

std::string GetAddrSymbolOffset(uintptr_t ProcessHandle, uint64_t Address, uint64_t ModuleBase,
                                const std::string& ModulePath) {
  const std::string module = FileNameOf(ModulePath);
  std::string name;
  uint64_t start = 0;
  if (LookupSymbol(ProcessHandle, Address, &name, &start)) {
    std::string s = module + "!" + name;
    if (Address > start) s += "+ 0x" + IntToHex(Address - start, 4);
    return s;
  }
  return module + " + 0x" + IntToHex(Address - ModuleBase, 1);
}

std::string GetAddrModuleSymbol(uintptr_t ProcessHandle, uint64_t Address, uint64_t,
                                const std::string& ModulePath) {
  std::string name;
  uint64_t start = 0;
  if (LookupSymbol(ProcessHandle, Address, &name, &start) && start == Address)
    return FileNameOf(ModulePath) + "!" + name;
  return {};
}

bool EnumProcessWindowsProc(uintptr_t Window, TEnumWindowsParam& Param) {
  AddWindow(Window, Param);  // child windows would follow here; there are none
  return true;
}

bool EnumChildWindowsProc(uintptr_t Window, TEnumWindowsParam& Param) {
  AddWindow(Window, Param);
  return true;
}

}  // namespace sorvik
