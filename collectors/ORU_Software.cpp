#include "collectors/ORU_Software.h"

#include <charconv>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_StrUtils.h"
#include "collectors/Sorvik_Windows.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace sorvik {
namespace {

using platform::TRegistry;
using platform::TRegDataType;

constexpr char kUninstall[] = "\\%s\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kUserData[] = "\\%s\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData";
constexpr char kActiveSetup[] = "\\%s\\Microsoft\\Active Setup\\Installed Components";
constexpr char kAppPaths[] = "\\%s\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// Help links of Windows updates point at the knowledge-base articles.
constexpr char kKnowledgeBasePrefix[] = "http://support.microsoft.com/?kbid=";

std::string KeyPath(const char* pattern) {
  return ReplaceAllText(pattern, "%s", "SOFTWARE");
}

// True when the integer value exists and is 1; an unreadable value counts as not set.
bool FlagSet(TRegistry& reg, const std::string& name) {
  if (reg.GetDataType(name) != TRegDataType::rdInteger) return false;
  try {
    return reg.ReadInteger(name) == 1;
  } catch (const platform::ERegistryException&) {
    return false;
  }
}

int NumberPart(const std::string& text, size_t from, size_t length) {
  if (from >= text.size()) return 0;
  const std::string part = text.substr(from, length);
  int value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  return ec == std::errc() && end == part.data() + part.size() ? value : 0;
}


// One item of the Software area; an install date read as a year past 3000 was stored as its
// text (year, month and day at fixed places).
const TStoredRecord<TInstallRecord>& InstallRecord() {
  using R = TInstallRecord;
  static const TStoredRecord<R> k = {
      StoredProp("Name", &R::Name),
      StoredProp("Version", &R::Version),
      StoredProp("Company", &R::Company),
      StoredProp("Uninstall", &R::Uninstall),
      StoredProp("InstallSource", &R::InstallSource),
      {"InstallDate",
       [](TStrings& l, const std::string& n, const R& r) { WriteDTProperty(l, n, r.InstallDate); },
       [](const TStrings& l, const std::string& n, R& r) {
         r.InstallDate = ReadDTProperty(l, n);
         SYSTEMTIME st;
         if (DateTimeToSystemTime(r.InstallDate, st) && st.wYear > 3000) {
           const std::string text = ReadStrProperty(l, n);
           TDateTime d = 0;
           r.InstallDate = TryEncodeDate(NumberPart(text, 0, 4), NumberPart(text, 4, 2),
                                         NumberPart(text, 7, 2), d)
                               ? d
                               : 0;
         }
       }},
      StoredOneProp("NoRemove", &R::NoRemove),
      StoredOneProp("NoRepair", &R::NoRepair),
      StoredOneProp("SystemComponent", &R::SystemComponent),
      StoredOneProp("SecurityUpdate", &R::SecurityUpdate),
  };
  return k;
}

}  // namespace

std::string ReadTextValue(platform::TRegistry& Registry, const std::string& Name) {
  // One read for type and data: the software collectors read thousands of these.
  platform::RegValue v;
  if (!Registry.ReadRawValue(Name, &v) || v.data.empty() ||
      (v.type != platform::REG_SZ && v.type != platform::REG_EXPAND_SZ))
    return "";
  return v.AsText();
}

std::vector<std::string> SubKeyNames(platform::TRegistry& Registry, const std::string& Path) {
  std::vector<std::string> names;
  if (Registry.OpenKeyReadOnly(Path)) names = Registry.GetKeyNames();
  Registry.CloseKey();
  return names;
}

TDateTime ParseInstallDate(const std::string& Text) {
  if (Text.empty()) return 0;
  TDateTime date = 0;
  if (!TryEncodeDate(NumberPart(Text, 0, 4), NumberPart(Text, 4, 2), NumberPart(Text, 6, 2),
                     date))
    return 0;
  return date;
}

void TSorvik_Software::Clear() {
  FData.clear();
  FByName.clear();
  FAppPaths.clear();
}

TInstallRecord TSorvik_Software::GetIR(int Index) const {
  if (Index < 0 || Index >= Count()) return {};
  return FData[static_cast<size_t>(Index)];
}

void TSorvik_Software::SetLegal(int Index, bool ALegal) {
  FData.at(static_cast<size_t>(Index)).Legal = ALegal;
}

void TSorvik_Software::AddByName(const TInstallRecord& Record) {
  // The first record of the same name (compared without case) through an index of the names.
  if (FByName.size() != FData.size()) {
    FByName.clear();
    for (size_t i = 0; i < FData.size(); ++i) FByName.emplace(platform::NameKey(FData[i].Name), i);
  }
  auto [it, added] = FByName.emplace(platform::NameKey(Record.Name), FData.size());
  if (!added) {
    if (Record.InstallDate != 0) FData[it->second] = Record;
    return;
  }
  FData.push_back(Record);
}

void TSorvik_Software::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  const int passes = IsWow64() ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const platform::DWORD access =
        pass == 0 ? platform::KEY_READ : platform::KEY_READ | platform::KEY_WOW64_64KEY;
    TRegistry reg(access);

    // One program key, open in reg.
    auto read_entry = [&](bool start_as_component) {
      TInstallRecord r;
      r.SystemComponent = start_as_component;
      r.NoRemove = FlagSet(reg, "NoRemove");
      r.NoRepair = FlagSet(reg, "NoRepair");
      if (FlagSet(reg, "SystemComponent")) r.SystemComponent = true;
      if (reg.ValueExists("ReleaseType")) {
        const std::string release = ReadTextValue(reg, "ReleaseType");
        r.SecurityUpdate = SameText(release, "Security Update") ||
                           SameText(release, "ServicePack") ||
                           ReadTextValue(reg, "HelpLink").rfind(kKnowledgeBasePrefix, 0) == 0;
      }
      if (!reg.ValueExists("DisplayName") || (!SystemComponents && r.SystemComponent) ||
          (!SecurityUpdates && r.SecurityUpdate))
        return;
      r.Name = ReadTextValue(reg, "DisplayName");
      r.Version = ReadTextValue(reg, "DisplayVersion");
      r.Company = ReadTextValue(reg, "Publisher");
      r.Uninstall = ReadTextValue(reg, "UninstallString");
      r.InstallSource = ReadTextValue(reg, "InstallSource");
      r.HelpLink = ReadTextValue(reg, "HelpLink");
      r.AboutLink = ReadTextValue(reg, "URLInfoAbout");
      r.InfoLink = ReadTextValue(reg, "MoreInfoURL");
      r.UpdateLink = ReadTextValue(reg, "URLUpdateInfo");
      r.InstallDate = ParseInstallDate(ReadTextValue(reg, "InstallDate"));
      if (r.InstallDate == 0) {
        platform::FILETIME ft;
        if (platform::RegQueryInfoKey(reg.CurrentKey(), nullptr, nullptr, nullptr, nullptr,
                                      nullptr, &ft) == platform::ERROR_SUCCESS &&
            platform::FileTimeToU64(ft) != 0)
          r.InstallDate = FileTimeToDateTime(ft, false);
      }
      if (!r.Name.empty()) AddByName(r);
    };

    auto walk_keys = [&](platform::HKEY root, const std::string& path, bool start_as_component) {
      reg.SetRootKey(root);
      for (const std::string& name : SubKeyNames(reg, path)) {
        if (reg.OpenKey(path + "\\" + name, false)) read_entry(start_as_component);
        reg.CloseKey();
      }
    };

    auto walk_user_data = [&](platform::HKEY root, const std::string& path,
                              bool start_as_component) {
      reg.SetRootKey(root);
      for (const std::string& user : SubKeyNames(reg, path)) {
        const std::string products = path + "\\" + user + "\\Products";
        for (const std::string& product : SubKeyNames(reg, products)) {
          if (reg.OpenKey(products + "\\" + product + "\\InstallProperties", false))
            read_entry(start_as_component);
          reg.CloseKey();
        }
      }
    };

    // A. The machine's uninstall key.
    walk_keys(platform::HKEY_LOCAL_MACHINE, KeyPath(kUninstall), false);
    // B. The Installer's product data of every user.
    if (SystemComponents) walk_user_data(platform::HKEY_LOCAL_MACHINE, KeyPath(kUserData), false);
    // C. Active Setup components.
    if (SystemComponents) {
      reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
      const std::string path = KeyPath(kActiveSetup);
      for (const std::string& name : SubKeyNames(reg, path)) {
        if (reg.OpenKey(path + "\\" + name, false) && reg.ValueExists("")) {
          TInstallRecord r;
          r.SystemComponent = true;
          r.Name = ReadTextValue(reg, "");
          r.Version = ReadTextValue(reg, "Version");
          r.Uninstall = ReadTextValue(reg, "KeyFileName");
          if (!r.Name.empty()) AddByName(r);
        }
        reg.CloseKey();
      }
    }
    // D. The user's uninstall key.
    if (!SID().empty())
      walk_keys(platform::HKEY_USERS, SID() + KeyPath(kUninstall), false);
    else
      walk_keys(platform::HKEY_CURRENT_USER, KeyPath(kUninstall), false);
    // E. The user's Installer product data.
    if (SystemComponents)
      walk_user_data(platform::HKEY_USERS, SID() + KeyPath(kUserData), true);
    // F. Registered application paths.
    reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    const std::string app_paths = KeyPath(kAppPaths);
    for (const std::string& name : SubKeyNames(reg, app_paths)) {
      if (reg.OpenKey(app_paths + name, false)) {
        std::string program = DequoteStr(ReadTextValue(reg, ""), '"');
        if (program.empty() || SameText(program, "blank")) program = name;
        program = Trim(ExpandEnvVars(program, false));
        const std::string path = Trim(ExpandEnvVars(ReadTextValue(reg, "Path"), false));
        const std::string line = program + "=" + path;
        bool known = false;
        for (const std::string& l : FAppPaths) known = known || platform::SameName(l, line);
        if (!known) FAppPaths.push_back(line);
      }
      reg.CloseKey();
    }
  }
  SetDataAvailable(true);
}

void SaveItemArea(const std::string& AFilename, const std::string& AreaName,
                  const std::vector<TStrings>& Items, const std::vector<TNamedLines>& Extra,
                  TCodeStreamProcedure Codec) {
  WriteStorageArea(AFilename, AreaName, [&](TStructuredStorage& area) {
    for (size_t i = 0; i < Items.size(); ++i)
      WriteStreamLines(area, "Item_" + std::to_string(i), Items[i], Codec);
    for (const TNamedLines& e : Extra) WriteStreamLines(area, e.Name, e.Lines, Codec);
  });
}

bool LoadItemArea(const std::string& AFilename, const std::string& AreaName,
                  std::vector<TStrings>& Items, std::vector<TNamedLines>* Extra,
                  TCodeStreamProcedure Codec) {
  Items.clear();
  TStoragePtr area = OpenStoredArea(AFilename, AreaName);
  if (!area) return false;
  TStrings lines;
  while (ReadStreamLines(*area, "Item_" + std::to_string(Items.size()), lines, Codec))
    Items.push_back(lines);
  if (Extra)
    for (TNamedLines& e : *Extra)
      e.Found = ReadStreamLines(*area, e.Name, e.Lines, Codec);
  return true;
}

void TSorvik_Software::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                     int32_t AFormat, const std::string& AComment,
                                     TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  std::vector<TStrings> items;
  for (const TInstallRecord& r : FData) {
    TStrings l;
    WriteStoredRecord(l, InstallRecord(), r);
    items.push_back(std::move(l));
  }
  SaveItemArea(AFilename, "Software", items, {{"AppPaths", FAppPaths}}, ACodeStream);
}

bool TSorvik_Software::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                       TCodeStreamProcedure ACodeStream) {
  Clear();
  const bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  std::vector<TStrings> items;
  std::vector<TNamedLines> extra = {{"AppPaths", {}}};
  if (!LoadItemArea(AFilename, "Software", items, &extra, ACodeStream)) return result;
  for (const TStrings& l : items) {
    TInstallRecord r;
    ReadStoredRecord(l, InstallRecord(), r);
    FData.push_back(std::move(r));
    SetDataAvailable(true);
  }
  FAppPaths = extra[0].Lines;
  return result || !FData.empty();
}

}  // namespace sorvik
