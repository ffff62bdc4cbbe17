// The autostart collector: what the system starts by itself (registry run entries, startup
// folders, initialisation files, boot and logon tasks) with the program file's version,
// size and SHA-1 digest; and the file-digest routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_CommonDefs.h"
#include "collectors/Sorvik_TaskScheduler_TLB.h"
#include "platform/registry.h"

namespace sorvik {

enum class TAutorunLocation : uint8_t { arlRegistry, arlFolder, arlBHO, arlFile, arlTaskScheduler };

struct TAutorun {
  TAutorunLocation Location = TAutorunLocation::arlRegistry;
  std::string Path, Name, ImageName, CmdLine;
  int64_t Size = 0;
  TVersionInfo VersionInfo;
  std::string SHA1;  // upper-case hexadecimal; empty for a missing or empty file
  int32_t _ImageIndex = 0;
};
using TAutoRuns = std::vector<TAutorun>;

struct TShellLinkRecord {
  std::string Name, Target, Arguments, WorkingDirectory, IconFile;
  int32_t IconIndex = 0, ShowCmd = 0;
  uint16_t HotKey = 0;
};

// Results of GetShellLinkInfo.
inline constexpr int32_t S_OK = 0;
inline constexpr int32_t S_FALSE = 1;  // the link was read, but the shell does not start it
inline constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);

// Algorithm identifiers of GetFileHash / GetBufferHash.
inline constexpr uint32_t CALG_MD5 = 0x8003, CALG_SHA1 = 0x8004, CALG_SHA_256 = 0x800C,
                          CALG_SHA_384 = 0x800D, CALG_SHA_512 = 0x800E;

// The digest of a whole file (only regular files are read; a FIFO or device gives an empty
// result at once); empty for an empty or unreadable file or an unknown algorithm.
std::vector<uint8_t> GetFileHash(const std::string& FileName, uint32_t AlgorithmId,
                                 uint32_t BlockSize);
// The digest of Size bytes, fed in pieces of BlockSize; empty for an unknown algorithm.
std::vector<uint8_t> GetBufferHash(const uint8_t* Buffer, uint32_t AlgorithmId,
                                   uint32_t BlockSize, uint64_t Size);
// Two upper-case hexadecimal digits per byte.
std::string BytesToHex(const std::vector<uint8_t>& Bytes);

// Reads a startup-folder link (a .desktop file here): target, arguments and name. The last
// status: negative on failure, S_FALSE for an entry the shell does not start (Hidden).
int32_t GetShellLinkInfo(const std::string& FileName, TShellLinkRecord& Rec);
// The boot and logon tasks; a folder that cannot be read is skipped.
void GetScheduledTasks(TTSTasks& Tasks);

class TSorvik_Startup : public TSorvik_Component {
 public:
  explicit TSorvik_Startup(TSorvik_Component* AOwner = nullptr, std::string AName = {})
      : TSorvik_Component(AOwner, std::move(AName)) {}

  void Clear() override { FList.clear(); }
  // Registry entries, the common and the user's startup folder, the initialisation files,
  // then the boot and logon tasks (the scan objects are not used).
  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  // Sub-storage "Autoruns" ("Startup" is removed): "Item_%d" per entry (Name, Location, Path,
  // ImageName, CmdLine, Desc, Company, Version, Copyright, Size; no SHA1).
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  uint32_t Count() const { return static_cast<uint32_t>(FList.size()); }
  // REQUIRES: AIndex < Count().
  TAutorun GetAutorun(uint32_t AIndex) const { return FList.at(AIndex); }

  // One entry (the program file's digest, version and size when it exists).
  void AddAutorun(const std::string& ALocation, const std::string& AName,
                  const std::string& ACmdLine, const std::string& AImage,
                  TAutorunLocation AKind);
  void ReadRegistryAutoruns(platform::HKEY ARoot, const std::string& APrefix,
                            const std::string& ARootName);
  void ReadFolderAutoruns(const std::string& AFolder);
  void ReadIniAutoruns();

 private:
  TAutoRuns FList;
};

}  // namespace sorvik
