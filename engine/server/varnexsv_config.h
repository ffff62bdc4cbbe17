// The database server's configuration: settings, address patterns, users, databases,
// procedures and scheduled events, the checks the server makes against them, and their file.
//
// One lock (FSection) covers every operation, the file writes included, so a change and its
// save are one step for every other thread. Entries are never handed out: callers get copies.
// Every change that succeeds writes the whole file (ModifyEventInProgress alone does not);
// one that finds nothing to do returns false and writes nothing. A write that fails is logged
// and the configuration stays dirty: the change stays in force and the next one tries again.
//
// Passwords are kept as salted PBKDF2 hashes (varnexsv_configfile.h); GetUser hands back an
// empty password, so ModifyUser with an empty password keeps the stored hash.
//
// The file is saved crash-safe: the current good file is first copied byte for byte to the
// backup (".scb"), then the new one is written to "<name>.tmp" (mode 0600), synced and renamed
// over the file, and the folder synced. Loading falls back to the backup when the file is
// damaged and refuses (ReadFromFile false) when both are; only a missing file gives the
// defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/server/varnexsv_configfile.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_server.h"
#include "engine/support/varnexlb_datetime.h"

namespace varnex {

// Where the configuration and the event thread send their log records.
using TVARNEXServerLog =
    std::function<void(TLogCategory Category, TLogEventType EventType, const std::string& Text)>;

class TVARNEXFileServerConfiguration final : public TVARNEXServerConfiguration {
 public:
  // Engine: the cipher and compression services. Log may be empty.
  TVARNEXFileServerConfiguration(TVARNEXEngineManager& Engine, TVARNEXServerLog Log);
  ~TVARNEXFileServerConfiguration() override;

  // ---- Settings the host sets before ReadFromFile -----------------------------------------

  // The ".scf" file (engine text; "/" or "\").
  std::string ConfigFile;
  // The default administrator's password. Empty: a random one, written once (mode 0600) to
  // AdminPasswordFile() and read from there afterwards.
  std::string DefaultAdminPassword;
  // PBKDF2 iterations of the hashes made from now on.
  std::uint32_t HashIterations = DefaultPasswordHashIterations;
  // Local now; empty: LocalNow().
  std::function<TVARNEXDateTime()> Clock;

  std::string BackupFile() const;
  std::string AdminPasswordFile() const;

  // ---- File -------------------------------------------------------------------------------

  // The configuration password (the file's key); a value equal to the current one without
  // regard to case changes nothing.
  void SetPassword(const std::string& Value);
  const std::string& Password() const { return FPassword; }
  // Loads the file (see the top). False with Error set when the file and its backup are both
  // unusable: the server must not start.
  bool ReadFromFile(std::string& Error);
  // Writes the file when dirty; false (logged, still dirty) when that fails.
  bool WriteToFile();
  bool IsDirty();
  // Adds "*" to the authorised addresses, the default settings and the user "Admin".
  void SetDefault();
  // Creates the temporary directory when missing; an empty name becomes the system's.
  void CheckTemporaryDirectory();

  // ---- Checks -----------------------------------------------------------------------------

  bool CheckIPAddress(const std::string& RemoteIPAddress);
  // Name without regard to case, password exactly (hashed outside the lock).
  bool LoginUser(const std::string& UserToLogin, const std::string& PasswordToUse);
  bool CheckUserMaxConnections(const std::string& UserName);
  void DisconnectUser(const std::string& UserName);
  bool CheckForAdministrator(const std::string& UserName);
  // An administrator, or drRead on the database; DataPath the path expanded to a full one.
  bool CheckForDatabase(const std::string& UserName, const std::string& DatabaseName,
                        std::string& DataPath);
  TVARNEXRights GetDatabaseRights(const std::string& UserName, const std::string& DatabaseName);
  bool CheckForProcedure(const std::string& UserName, const std::string& ProcedureName);
  static TVARNEXRights GetAdminRights();

  // Databases with drRead (procedures: a non-empty right set) for the user, or all of them
  // when CheckForAdmin is false or the user is an administrator.
  void GetDatabaseList(const std::string& UserName, bool CheckForAdmin, TVARNEXNameList& List);
  void GetProcedureList(const std::string& UserName, bool CheckForAdmin, TVARNEXNameList& List);

  // ---- Event run state --------------------------------------------------------------------

  // Not written to the file. True sets StartRun to now.
  bool ModifyEventInProgress(const std::string& EventName, bool EventInProgress);
  // LastRun := StartRun; written.
  bool ModifyEventLastRun(const std::string& EventName);
  // Sets InProgress and StartRun only when the event exists and is idle: the due check's
  // start of a run, so that a run is never started twice. Not written.
  bool ClaimEventRun(const std::string& EventName, TVARNEXDateTime StartRun);

  // ---- TVARNEXServerConfiguration ---------------------------------------------------------

  void GetUserList(TVARNEXNameList& List) override;
  bool GetUser(const std::string& UserName, TVARNEXServerUser& User) override;
  bool AddUser(const std::string& UserName, const TVARNEXServerUser& User) override;
  bool ModifyUser(const std::string& UserName, const TVARNEXServerUser& User) override;
  bool ModifyUserPassword(const std::string& UserName, const std::string& Password) override;
  bool DeleteUser(const std::string& UserName) override;

  void GetAllDatabaseList(TVARNEXNameList& List) override;
  bool GetDatabase(const std::string& Name, TVARNEXServerDatabase& Database) override;
  bool AddDatabase(const std::string& Name, const TVARNEXServerDatabase& Database,
                   bool& InvalidDirectory) override;
  bool ModifyDatabase(const std::string& Name, const TVARNEXServerDatabase& Database,
                      bool& InvalidDirectory) override;
  bool DeleteDatabase(const std::string& Name) override;
  bool GetDatabaseUserList(const std::string& Name, TVARNEXNameList& List) override;
  bool GetDatabaseUser(const std::string& Name, const std::string& UserName,
                       TVARNEXRights& Rights) override;
  bool AddDatabaseUser(const std::string& Name, const std::string& UserName,
                       TVARNEXRights Rights) override;
  bool ModifyDatabaseUser(const std::string& Name, const std::string& UserName,
                          TVARNEXRights Rights) override;
  bool DeleteDatabaseUser(const std::string& Name, const std::string& UserName) override;

  void GetAllProcedureList(TVARNEXNameList& List) override;
  bool GetProcedure(const std::string& Name, TVARNEXServerProcedure& Procedure) override;
  bool AddProcedure(const std::string& Name, const TVARNEXServerProcedure& Procedure) override;
  bool ModifyProcedure(const std::string& Name, const TVARNEXServerProcedure& Procedure) override;
  bool DeleteProcedure(const std::string& Name) override;
  bool GetProcedureUserList(const std::string& Name, TVARNEXNameList& List) override;
  bool GetProcedureUser(const std::string& Name, const std::string& UserName,
                        TVARNEXRights& Rights) override;
  bool AddProcedureUser(const std::string& Name, const std::string& UserName,
                        TVARNEXRights Rights) override;
  bool ModifyProcedureUser(const std::string& Name, const std::string& UserName,
                           TVARNEXRights Rights) override;
  bool DeleteProcedureUser(const std::string& Name, const std::string& UserName) override;

  void GetEventList(TVARNEXNameList& List) override;
  bool GetEvent(const std::string& Name, TVARNEXServerEvent& Event) override;
  bool AddEvent(const std::string& Name, const TVARNEXServerEvent& Event) override;
  bool ModifyEvent(const std::string& Name, const TVARNEXServerEvent& Event) override;
  bool DeleteEvent(const std::string& Name) override;

  void GetServer(TVARNEXServerConfig& Config) override;
  void ModifyServer(const TVARNEXServerConfig& Config) override;

 private:
  using TLock = std::lock_guard<std::recursive_mutex>;

  void Log(TLogCategory Category, const std::string& Text);
  TVARNEXDateTime Now() const;
  // Under the lock: marks dirty and writes; always true (the change is in force).
  bool Changed();
  bool WriteToFileLocked();
  // Reads one file into Content; false with Error when it is missing or unusable.
  bool LoadFile(const std::string& Name, TVARNEXConfigurationContent& Content, std::string& Error);
  void SetDefaultLocked();
  std::string AdminPassword();
  // The user's rights on a right list: first matching pattern in sorted order.
  static TVARNEXRights MatchRights(const TVARNEXNameMap<TVARNEXRights>& Users,
                                   const std::string& UserName);
  bool IsAdministratorLocked(const std::string& UserName) const;
  // A non-empty path must be a directory or be creatable.
  static bool UsableDirectory(const std::string& Path);

  TVARNEXEngineManager& FEngine;
  TVARNEXServerLog FLog;
  std::recursive_mutex FSection;
  std::string FPassword;
  TVARNEXCryptoContext FCipher;
  TVARNEXConfigurationContent FContent;
  bool FIsDirty = false;
  // The file on disk is one this configuration read or wrote (not a damaged one): only such
  // a file is copied to the backup.
  bool FFileIsGood = false;
};

// Full path of an engine path against the current directory, "." and ".." folded, "\" as
// the delimiter.
std::string ExpandServerPath(const std::string& Path);

}  // namespace varnex
