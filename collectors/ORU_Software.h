// The installed-software collector: the programs of the machine's and the user's uninstall
// keys (optionally the Windows Installer product data and the Active Setup components) and
// the registered application paths.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_Datetime.h"
#include "collectors/Sorvik_SS.h"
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
// The sub-key names of a key (opened read-only and closed again); empty when it does not open.
std::vector<std::string> SubKeyNames(platform::TRegistry& Registry, const std::string& Path);

// The yyyymmdd text of an InstallDate value as a date; 0 for an empty text, a part that is no
// number or an impossible date.
TDateTime ParseInstallDate(const std::string& Text);

// The collectors' item areas in a compound file: SaveItemArea opens (or creates) the file,
// creates the area AreaName anew and writes each item's lines into "Item_%d" (from 0), then
// the extra streams (name, lines). LoadItemArea reads "Item_0" upward until a stream is
// missing; false when the file is no compound file or has no such area. Storage failures
// raise EOleSysError.
struct TNamedLines {
  std::string Name;
  TStrings Lines;
  bool Found = false;  // set by LoadItemArea
};
void SaveItemArea(const std::string& AFilename, const std::string& AreaName,
                  const std::vector<TStrings>& Items, const std::vector<TNamedLines>& Extra,
                  TCodeStreamProcedure Codec);
bool LoadItemArea(const std::string& AFilename, const std::string& AreaName,
                  std::vector<TStrings>& Items, std::vector<TNamedLines>* Extra,
                  TCodeStreamProcedure Codec);

class TSorvik_Software : public TSorvik_Component {
 public:
  explicit TSorvik_Software(TSorvik_Component* AOwner = nullptr, std::string AName = {})
      : TSorvik_Component(AOwner, std::move(AName)) {}

  // Empties the records and AppPaths.
  void Clear() override;
  // Collects everything anew. Missing keys and values are skipped; a value of an unexpected
  // type counts as missing.
  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  // Sub-storage "Software": "Item_%d" per record (Name, Version, Company, Uninstall,
  // InstallSource, InstallDate, NoRemove, NoRepair, SystemComponent, SecurityUpdate) and
  // "AppPaths".
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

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
 private:
  void AddByName(const TInstallRecord& Record);

  TInstallData FData;
  std::vector<std::string> FAppPaths;
  // Lookup form of each name (platform::NameKey) -> its first record in FData.
  std::unordered_map<std::string, size_t> FByName;
};

}  // namespace sorvik
