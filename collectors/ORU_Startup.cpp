#include "collectors/ORU_Startup.h"

#include <openssl/evp.h>

#include <memory>

#include "collectors/ORU_Software.h"
#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Mappings.h"
#include "platform/fileinfo.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_StrUtils.h"
#include "platform/autostart.h"
#include "platform/fsroot.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace sorvik {
namespace {

using platform::TRegDataType;
using platform::TRegistry;

// Fetched once: every image of the list is hashed, and a fetch per digest costs more than a
// small file's digest.
const EVP_MD* Fetched(const char* name) { return EVP_MD_fetch(nullptr, name, nullptr); }

const EVP_MD* DigestOf(uint32_t AlgorithmId) {
  switch (AlgorithmId) {
    case CALG_MD5: { static const EVP_MD* md = Fetched("MD5"); return md; }
    case CALG_SHA1: { static const EVP_MD* md = Fetched("SHA1"); return md; }
    case CALG_SHA_256: { static const EVP_MD* md = Fetched("SHA256"); return md; }
    case CALG_SHA_384: { static const EVP_MD* md = Fetched("SHA384"); return md; }
    case CALG_SHA_512: { static const EVP_MD* md = Fetched("SHA512"); return md; }
    default: return nullptr;
  }
}

bool IsTextType(TRegDataType t) {
  return t == TRegDataType::rdString || t == TRegDataType::rdExpandString;
}


// Everything up to and including the last separator of a task path.
std::string FolderPart(const std::string& path) {
  const size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? "" : path.substr(0, at + 1);
}

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

// One item of the Autoruns area; a read location outside the known ones is left as it is.
const TStoredRecord<TAutorun>& AutorunRecord() {
  using A = TAutorun;
  using V = TVersionInfo;
  static const TStoredRecord<A> k = {
      StoredProp("Name", &A::Name),
      {"Location",
       [](TStrings& l, const std::string& n, const A& a) {
         WriteIntProperty(l, n, static_cast<int>(a.Location));
       },
       [](const TStrings& l, const std::string& n, A& a) {
         const int64_t kind = ReadIntProperty(l, n);
         if (kind >= 0 && kind <= static_cast<int>(TAutorunLocation::arlTaskScheduler))
           a.Location = static_cast<TAutorunLocation>(kind);
       }},
      StoredProp("Path", &A::Path),
      StoredProp("ImageName", &A::ImageName),
      StoredProp("CmdLine", &A::CmdLine),
      StoredProp("Desc", &A::VersionInfo, &V::Description),
      StoredProp("Company", &A::VersionInfo, &V::CompanyName),
      StoredProp("Version", &A::VersionInfo, &V::FileVersion),
      StoredProp("Copyright", &A::VersionInfo, &V::Copyright),
      StoredProp("Size", &A::Size),
  };
  return k;
}

}  // namespace

std::vector<uint8_t> GetBufferHash(const uint8_t* Buffer, uint32_t AlgorithmId,
                                   uint32_t BlockSize, uint64_t Size) {
  const EVP_MD* md = DigestOf(AlgorithmId);
  if (!md) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
  const uint64_t block = BlockSize == 0 || Size < BlockSize ? Size : BlockSize;
  for (uint64_t done = 0; done < Size;) {
    const uint64_t n = std::min(block, Size - done);
    if (EVP_DigestUpdate(ctx.get(), Buffer + done, n) != 1) break;
    done += n;
  }
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return {};
  digest.resize(length);
  return digest;
}

std::vector<uint8_t> GetFileHash(const std::string& FileName, uint32_t AlgorithmId,
                                 uint32_t BlockSize) {
  // The mapping takes regular files only, opened without blocking.
  TMappedFile file(FileName);
  if (!file.Content() || file.Size() <= 0) return {};
  return GetBufferHash(file.Content(), AlgorithmId, BlockSize, static_cast<uint64_t>(file.Size()));
}

std::string BytesToHex(const std::vector<uint8_t>& Bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : Bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

int32_t GetShellLinkInfo(const std::string& FileName, TShellLinkRecord& Rec) {
  Rec = TShellLinkRecord{};
  std::string text;
  const std::string native = platform::ToNativePath(FileName);
  const std::string path = platform::SystemFilePath(native);
  if (!platform::IsRegularFile(path) || !platform::ReadWholeFile(path, &text).ok()) return E_FAIL;
  const platform::DesktopEntry entry = platform::ParseDesktopEntry(text);
  std::string program;
  platform::SplitCommandLine(entry.exec, &program, &Rec.Arguments);
  Rec.Target = platform::ResolveProgram(program);
  Rec.Name = entry.name;
  Rec.WorkingDirectory = entry.path;
  Rec.IconFile = entry.icon;
  if (entry.hidden || (!entry.type.empty() && entry.type != "Application") ||
      platform::ReplacedByUserEntry(native))
    return S_FALSE;
  return S_OK;
}

void GetScheduledTasks(TTSTasks& Tasks) {
  Tasks.clear();
  for (const platform::BootTask& b : platform::ListBootTasks()) {
    TTSTask t;
    t.Name = b.name;
    t.Path = b.path;
    t.ImagePath = b.image;
    t.Args = b.args;
    t.Boot = b.boot;
    t.Logon = b.logon;
    t.Enabled = true;
    t.Status = TTaskState::tsReady;
    Tasks.push_back(std::move(t));
  }
}

void TSorvik_Startup::AddAutorun(const std::string& ALocation, const std::string& AName,
                                 const std::string& ACmdLine, const std::string& AImage,
                                 TAutorunLocation AKind) {
  TAutorun a;
  a.Path = ALocation;
  a.Location = AKind;
  a.Name = AName;
  a.CmdLine = ACmdLine;
  a.ImageName = AImage.empty() ? ExtractExecPath(ACmdLine, false) : AImage;
  if (!a.ImageName.empty()) {
    if (!ShellFileExists(a.ImageName))
      a.ImageName = FileSearchNoRedir(a.ImageName, GetWindowsSearchPath());
    if (ShellFileExists(a.ImageName)) {
      a.SHA1 = BytesToHex(GetFileHash(a.ImageName, CALG_SHA1, 1024));
      ReadVersionInfo(a.ImageName, a.VersionInfo);
      a.Size = std::max<int64_t>(GetFileSizeByName(a.ImageName), 0);
    }
  }
  FList.push_back(std::move(a));
}

void TSorvik_Startup::ReadRegistryAutoruns(platform::HKEY ARoot, const std::string& APrefix,
                                           const std::string& ARootName) {
  TRegistry reg(platform::KEY_READ | platform::KEY_WOW64_64KEY);
  reg.SetRootKey(ARoot);
  auto location = [&](const std::string& key) { return ARootName + "\\" + key; };
  const std::string cv = APrefix + "\\Microsoft\\Windows\\CurrentVersion";
  const std::string nt = APrefix + "\\Microsoft\\Windows NT\\CurrentVersion";

  // 1. Browser helper objects.
  const std::string clsid = APrefix + "\\Classes\\CLSID";
  for (const std::string& id : SubKeyNames(reg, cv + "\\Explorer\\Browser Helper Objects")) {
    if (!reg.OpenKeyReadOnly(clsid + "\\" + id)) {
      reg.CloseKey();
      continue;
    }
    std::string name = ReadTextValue(reg, "");
    if (name.empty()) name = id;
    reg.CloseKey();
    if (reg.OpenKeyReadOnly(clsid + "\\" + id + "\\InprocServer32") &&
        IsTextType(reg.GetDataType(""))) {
      const std::string server = ReadTextValue(reg, "");
      reg.CloseKey();
      AddAutorun("Browser Helper Objects", name, server, "", TAutorunLocation::arlBHO);
    }
    reg.CloseKey();
  }

  // 2 and 4. Run keys: every named text value.
  auto run_key = [&](const std::string& key) {
    std::vector<std::pair<std::string, std::string>> found;
    if (reg.OpenKeyReadOnly(key))
      for (const std::string& v : reg.GetValueNames())
        if (!Trim(v).empty() && IsTextType(reg.GetDataType(v)))
          found.emplace_back(v, ReadTextValue(reg, v));
    reg.CloseKey();
    for (const auto& [name, text] : found)
      AddAutorun(location(key), name, text, "", TAutorunLocation::arlRegistry);
  };
  run_key(cv + "\\Run");
  run_key(cv + "\\RunOnce");

  // 3. RunOnceEx.
  const std::string once_ex = cv + "\\RunOnceEx";
  for (const std::string& sub : SubKeyNames(reg, once_ex)) {
    if (SameText(sub, "Depend")) continue;
    std::vector<std::pair<std::string, std::string>> found;
    if (reg.OpenKeyReadOnly(once_ex + "\\" + sub))
      for (const std::string& v : reg.GetValueNames()) {
        if (Trim(v).empty() || !IsTextType(reg.GetDataType(v))) continue;
        std::string text = ReadTextValue(reg, v);
        if (size_t at = text.find("||"); at != std::string::npos) text.erase(at, 2);
        if (size_t at = text.find('|'); at != std::string::npos) text[at] = ' ';
        found.emplace_back(v, text);
      }
    reg.CloseKey();
    for (const auto& [name, text] : found)
      AddAutorun(location(once_ex), name, text, "", TAutorunLocation::arlRegistry);
  }

  run_key(cv + "\\RunServices");
  run_key(cv + "\\RunServicesOnce");

  // 5. Winlogon.
  const std::string winlogon = nt + "\\Winlogon";
  if (reg.OpenKeyReadOnly(winlogon)) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const char* v : {"UserInit", "Shell"})
      if (reg.GetDataType(v) == TRegDataType::rdString) found.emplace_back(v, ReadTextValue(reg, v));
    if (reg.GetDataType("GinaDLL") == TRegDataType::rdString)
      found.emplace_back("GinaDLL", GetSysDir(true) + ReadTextValue(reg, "GinaDLL"));
    reg.CloseKey();
    for (const auto& [name, text] : found)
      AddAutorun(location(winlogon), name, text, "", TAutorunLocation::arlRegistry);
  }
  reg.CloseKey();

  // 6. Winlogon\Notify.
  const std::string notify = winlogon + "\\Notify";
  for (const std::string& sub : SubKeyNames(reg, notify)) {
    std::string dll;
    bool have = false;
    if (reg.OpenKeyReadOnly(notify + "\\" + sub) && reg.ValueExists("DLLName")) {
      dll = GetRegValueAsText(reg, "DLLName");
      if (dll.find('\\') == std::string::npos) dll = GetSysDir(true) + dll;
      have = true;
    }
    reg.CloseKey();
    if (have) AddAutorun(location(notify), sub, dll, "", TAutorunLocation::arlRegistry);
  }

  // 7. AppInit_DLLs.
  const std::string windows = nt + "\\Windows";
  std::string app_init;
  if (reg.OpenKeyReadOnly(windows)) app_init = Trim(GetRegValueAsText(reg, "AppInit_DLLs"));
  reg.CloseKey();
  if (!app_init.empty())
    AddAutorun(location(windows), "AppInit_DLLs", app_init, "", TAutorunLocation::arlRegistry);

  // 8. BootExecute: the first string of the multi-string.
  const std::string session = APrefix + "\\CurrentControlSet\\Control\\Session Manager";
  std::string boot;
  if (reg.OpenKeyReadOnly(session)) {
    platform::RegValue v;
    const TRegDataType t = reg.GetDataType("BootExecute");
    if ((t == TRegDataType::rdUnknown || t == TRegDataType::rdBinary) &&
        reg.ReadRawValue("BootExecute", &v))
      boot = v.AsText();
    else if (t == TRegDataType::rdString)
      boot = ReadTextValue(reg, "BootExecute");
  }
  reg.CloseKey();
  if (!IsEmptyStr(boot))
    AddAutorun(location(session), "BootExecute", boot, "", TAutorunLocation::arlRegistry);
}

void TSorvik_Startup::ReadFolderAutoruns(const std::string& AFolder) {
  if (AFolder.empty()) return;
  for (const std::string& name : platform::ListFolderFiles(AFolder)) {
    const std::string ext = Extension(name);
    if (SameText(ext, platform::kShellLinkExtension)) {
      TShellLinkRecord link;
      if (GetShellLinkInfo(AFolder + "\\" + name, link) == S_FALSE) continue;
      AddAutorun(AFolder, name, link.Target + " " + link.Arguments, link.Target,
                 TAutorunLocation::arlFolder);
    } else if (!SameText(ext, ".ini")) {
      AddAutorun(AFolder, name, name, platform::SystemFilePath(platform::JoinPath(AFolder, name)),
                 TAutorunLocation::arlFolder);
    }
  }
}

void TSorvik_Startup::ReadIniAutoruns() {
  const std::string win = GetWinDir(true);
  if (win.empty()) return;  // no Windows folder, no initialisation files
  struct Source {
    const char* file;
    const char* section;
    std::vector<const char*> keys;
  };
  const Source sources[] = {{"SYSTEM.INI", "boot", {"run", "load", "scrnsave.exe", "shell"}},
                            {"WIN.INI", "windows", {"run", "load"}}};
  for (const Source& s : sources) {
    platform::IniFile ini;
    if (!ini.Load(win + s.file).ok()) continue;
    for (const char* key : s.keys) {
      if (!ini.HasKey(s.section, key)) continue;
      const std::string text = RemoveWhiteSpace(ini.ReadString(s.section, key, ""));
      if (!text.empty()) AddAutorun(s.file, key, text, "", TAutorunLocation::arlFile);
    }
  }
}

void TSorvik_Startup::RefreshData(TScanObjects) {
  Clear();
  TTSTasks tasks;
  GetScheduledTasks(tasks);
  ReadRegistryAutoruns(platform::HKEY_LOCAL_MACHINE, "System", "HKLM");
  ReadRegistryAutoruns(platform::HKEY_LOCAL_MACHINE, "Software", "HKLM");
  ReadRegistryAutoruns(platform::HKEY_LOCAL_MACHINE, "Software\\Wow6432Node", "HKLM");
  ReadRegistryAutoruns(platform::HKEY_CURRENT_USER, "Software", "HKCU");
  ReadFolderAutoruns(GetSpecialFolder(0, CSIDL_COMMON_STARTUP));
  ReadFolderAutoruns(GetSpecialFolder(0, CSIDL_STARTUP));
  ReadIniAutoruns();
  for (const TTSTask& t : tasks) {
    if (!t.Enabled || t.ImagePath.empty() || !(t.Logon || t.Boot)) continue;
    const std::string image = ExpandEnvVars(t.ImagePath, true);
    AddAutorun(FolderPart(t.Path), t.Name, image + " " + t.Args, image,
               TAutorunLocation::arlTaskScheduler);
  }
  SetDataAvailable(true);
}

void TSorvik_Startup::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                    int32_t AFormat, const std::string& AComment,
                                    TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageFile(AFilename, [](TStructuredStorage& root) { root.DeleteElement("Startup"); });
  std::vector<TStrings> items;
  for (const TAutorun& a : FList) {
    TStrings l;
    WriteStoredRecord(l, AutorunRecord(), a);
    items.push_back(std::move(l));
  }
  SaveItemArea(AFilename, "Autoruns", items, {}, ACodeStream);
}

bool TSorvik_Startup::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  Clear();
  const bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  try {
    std::vector<TStrings> items;
    if (!LoadItemArea(AFilename, "Autoruns", items, nullptr, ACodeStream)) return result;
    for (const TStrings& l : items) {
      TAutorun a;
      ReadStoredRecord(l, AutorunRecord(), a);
      FList.push_back(std::move(a));
    }
  } catch (const std::exception&) {
    // The load ends with the entries read so far.
  }
  if (FList.empty()) return result;
  SetDataAvailable(true);
  return true;
}

}  // namespace sorvik
