// The installed-software collector: the programs of the machine's and the user's uninstall
// keys (optionally the Windows Installer product data and the Active Setup components) and
// the registered application paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/Sorvik_Datetime.h"
#include "platform/registry.h"

namespace sorvik {

// One installed program.
struct TInstallRecord {
  std::string Name, Version, Company, Uninstall, InstallSource;
  TDateTime InstallDate = 0;
  bool Legal = false, NoRemove = false, NoRepair = false, SecurityUpdate = false,
       SystemComponent = false;
  std::string HelpLink, AboutLink, InfoLink, UpdateLink;
};
using TInstallData = std::vector<TInstallRecord>;

// A text value (string or expandable string, unexpanded) of the open key; empty when it is
// missing or of another type. The software collectors read every text value this way.
std::string ReadTextValue(platform::TRegistry& Registry, const std::string& Name);

// The yyyymmdd text of an InstallDate value as a date; 0 for an empty text, a part that is no
// number or an impossible date.
TDateTime ParseInstallDate(const std::string& Text);

class TSorvik_Software {
 public:
  TSorvik_Software() = default;

  // Empties the records and AppPaths.
  void Clear();
  // Collects everything anew. Missing keys and values are skipped; a value of an unexpected
  // type counts as missing.
  void RefreshData(uint32_t AScanObjects = 0x1FFFFFFF);
  bool DataAvailable() const { return FDataAvailable; }

  int Count() const { return static_cast<int>(FData.size()); }
  // A copy of the record; an empty record for an index outside the list.
  TInstallRecord GetIR(int Index) const;
  // REQUIRES: 0 <= Index < Count().
  void SetLegal(int Index, bool ALegal);
  // program=path lines, no two equal ignoring case.
  const std::vector<std::string>& AppPaths() const { return FAppPaths; }

  // Also list system components, and read the Installer product data and Active Setup.
  bool SystemComponents = false;
  // Also list security updates and service packs.
  bool SecurityUpdates = false;
  // The logged-on user's SID; with one, the user's uninstall key is read below HKEY_USERS.
  std::string SID;

 private:
  void AddByName(const TInstallRecord& Record);

  TInstallData FData;
  std::vector<std::string> FAppPaths;
  bool FDataAvailable = false;
};

}  // namespace sorvik
