/*
 * Runs one open database: its shared table managers, its transactions and, for a remote session,
 * the requests that carry the same work to a server. OpenTable, CreateTable and RenameTable look a
 * name up in a list sorted by table name, and CloseTable drops a manager once neither a user nor a
 * transaction holds it. A transaction starts on the table managers, then commits through the
 * journal when there is one or table by table when there is none, and ends by closing tables
 * nobody uses. InTransaction, FRestrictedTransaction and FTransactionTables are the state these
 * steps share, so the order in which they are set and cleared matters. Remote calls go through
 * RemoteRequest, which packs, sends, serves callbacks and reads the reply.
 */
#include "engine/storage/varnexen_database.h"

#include <algorithm>

#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_order.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

// Request codes of a database.
namespace {
// These numbers are sent to the server, so they must match what it expects. Each request packs the
// database's RemoteID first, and its own parameters follow.
constexpr std::uint32_t REQUEST_GETTABLENAMES = 50;
constexpr std::uint32_t REQUEST_STARTTRANS = 110;
constexpr std::uint32_t REQUEST_COMMITTRANS = 120;
constexpr std::uint32_t REQUEST_ROLLBACKTRANS = 130;
constexpr std::uint32_t REQUEST_TABLEEXISTS = 450;
}  // namespace

// FSession and FName must be set before the body runs, because IsRemote reads the first and
// InMemory the second. If an Open call raises, the destructor does not run, but the unique_ptr
// members still free what was created.
TVARNEXDatabaseManager::TVARNEXDatabaseManager(TVARNEXSessionManager* Owner,
                                               const std::string& Directory,
                                               const std::string& Name)
    : FSession(Owner), FName(Name.substr(0, MaxDatabaseNameLength)), FDirectory(Directory) {
  if (!FSession->IsRemote()) {
    FLockManager = std::make_unique<TVARNEXDatabaseLockManager>(EngineManager(), this);
    FLockManager->Open();
    // Whether the database is read-only is known only after the lock manager has opened. A remote
    // database has no lock manager and keeps the default, false.
    ReadOnly = FLockManager->ReadOnly;
    // The journal is given the lock manager, which therefore has to exist and be open first. An
    // in-memory database gets no journal, and CommitTransaction takes its other path because
    // FJournal is null.
    if (!InMemory()) {
      FJournal = std::make_unique<TVARNEXCommitJournal>(EngineManager(), FLockManager.get(), FDirectory);
      FJournal->Open();
    }
  }
}

// Teardown runs from users to what they use: statements and cursors, then tables, then the
// journal, and last the lock manager whose pointer the journal was given.
TVARNEXDatabaseManager::~TVARNEXDatabaseManager() {
  try {
    // This rolls back an open local transaction while the tables and the lock manager still exist.
    // Cursors are not reset separately, since they are deleted just below. An exception must not
    // leave a destructor, so it is recorded instead.
    Reset(false);
  } catch (...) {
    RecordSwallowedError("TVARNEXDatabaseManager::~TVARNEXDatabaseManager: reset");
  }
  // While this is set, RemoveCursor and RemoveStatementManager leave the lists alone, so an object
  // that removes itself while being freed does not change the list that Clear is working through.
  FFreeing = true;
  FStatements.Clear();
  FCursors.Clear();
  // These are plain pointers to managers owned by FTableManagers, so they go before the managers
  // are deleted.
  FTransactionTables.clear();
  FTableManagers.Clear();
  if (FJournal) FJournal->Close();
  FJournal.reset();
  FLockManager.reset();
}

// The transaction is rolled back before statements, cursors and tables are reset, so the tables
// are still in their normal state when they undo their changes. For a remote database nothing is
// rolled back here.
void TVARNEXDatabaseManager::Reset(bool ResetCursors) {
  Resetting = true;
  CallbackDatabaseObject.reset();
  if (!IsRemote()) {
    try {
      RollbackTransaction(true);
    } catch (...) {
      // A reset never fails; what cannot be rolled back goes with the tables' files.
      RecordSwallowedError("TVARNEXDatabaseManager::Reset: rolling back the transaction");
    }
  }
  for (std::int32_t i = 0; i < FStatements.Count(); ++i) FStatements[i]->Reset();
  if (ResetCursors) {
    for (std::int32_t i = 0; i < FCursors.Count(); ++i) FCursors[i]->Reset();
    for (std::int32_t i = 0; i < FTableManagers.Count(); ++i) FTableManagers[i]->Reset();
  }
  Resetting = false;
}

TVARNEXEngineManager* TVARNEXDatabaseManager::EngineManager() const {
  return FSession->EngineManager();
}

// A remote or server session shows the database's name, and a plain local one its folder without
// the trailing delimiter, so a directory "C:\data\" is shown as "C:\data".
std::string TVARNEXDatabaseManager::ProperDatabaseName() const {
  if (IsRemote() || FSession->IsServer()) return FName;
  return RemoveTrailingBackslash(FDirectory);
}

bool TVARNEXDatabaseManager::InMemory() const { return IsMemoryDatabaseName(FName); }

[[noreturn]] void TVARNEXDatabaseManager::RaiseTableError(std::uint16_t Code,
                                                          const std::string& TableName) const {
  TVARNEXErrorDetails details;
  details.TableName = TableName;
  details.DatabaseName = ProperDatabaseName();
  EngineManager()->RaiseError(Code, details);
}

// ---- Cursors and statements ---------------------------------------------------------------

void TVARNEXDatabaseManager::RemoveCursor(TVARNEXDatabaseCursor* Cursor) {
  FSession->DoRemoveCursor(Cursor);
  if (FFreeing) return;
  const std::int32_t index = FCursors.Find(Cursor);
  // Extract takes the entry out without freeing it. The list owns its entries, so deleting here
  // would free a cursor that is already being freed by its caller.
  if (index >= 0) FCursors.Extract(index);
}

void TVARNEXDatabaseManager::RemoveStatementManager(TVARNEXDatabaseStatement* Statement) {
  FSession->DoRemoveStatementManager(Statement);
  if (FFreeing) return;
  const std::int32_t index = FStatements.Find(Statement);
  if (index >= 0) FStatements.Extract(index);
}

TVARNEXDatabaseCursor* TVARNEXDatabaseManager::FindCursorByRemoteID(std::uint32_t ID) const {
  for (std::int32_t i = 0; i < FCursors.Count(); ++i)
    if (FCursors[i]->RemoteID() == ID) return FCursors[i];
  return nullptr;
}

// Only cursors already in the list get the handlers; AddCursor does not pass them on to one added
// later.
void TVARNEXDatabaseManager::SetCursorEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers) {
  for (std::int32_t i = 0; i < FCursors.Count(); ++i) FCursors[i]->SetEventHandlers(Handlers);
}

void TVARNEXDatabaseManager::SetStatementEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers) {
  for (std::int32_t i = 0; i < FStatements.Count(); ++i) FStatements[i]->SetEventHandlers(Handlers);
}

// ---- Tables -------------------------------------------------------------------------------

std::string TVARNEXDatabaseManager::BareTableName(const std::string& Name, bool IsTemporary) const {
  // Trimming comes first so that blanks at the end do not hide the extension, and the cut to the
  // maximum length comes last so that directory and extension do not use it up. With a data
  // extension of ".dat", " C:\db\orders.dat " becomes "orders".
  std::string bare = TrimText(Name);
  const std::size_t cut = bare.find_last_of("\\/:");
  if (cut != std::string::npos) bare.erase(0, cut + 1);
  const TVARNEXEngineManager& engine = *EngineManager();
  bare = RemoveFileExtension(bare, IsTemporary ? engine.DataTempExtension : engine.DataExtension);
  return bare.substr(0, MaxTableNameLength);
}

void TVARNEXDatabaseManager::CheckTableName(const std::string& Name) const {
  // The check looks at the trimmed name, while the error shows the name as the caller gave it.
  if (!IsSafeTableName(TrimText(Name))) RaiseTableError(VARNEX_OSEACCES, Name);
}

// Binary search that depends on the list being sorted by CompareTableManagerName. With A, C, E and
// a search for D, mid 1 (C) is too low and low becomes 2, mid 2 (E) is too high and high becomes
// 1, so the result is false with Index 2, the place between C and E.
bool TVARNEXDatabaseManager::FindTableManager(const std::string& TableName, std::int32_t& Index) const {
  std::int32_t low = 0, high = FTableManagers.Count() - 1;
  while (low <= high) {
    const std::int32_t mid = (low + high) / 2;
    const int c = CompareTableManagerName(FTableManagers[mid]->TableName, TableName);
    if (c == 0) {
      Index = mid;
      return true;
    }
    if (c < 0) low = mid + 1; else high = mid - 1;
  }
  // Entries before low compare below the name and those from low on compare above it, so inserting
  // here keeps the order. For an empty list this is 0.
  Index = low;
  return false;
}

void TVARNEXDatabaseManager::InsertTableManager(std::unique_ptr<TVARNEXTableManager> Manager) {
  std::int32_t index = 0;
  // Only the position is wanted, so the result is ignored. The list takes over ownership from the
  // unique_ptr in the next step.
  FindTableManager(Manager->TableName, index);
  FTableManagers.Insert(index, Manager.release());
}

void TVARNEXDatabaseManager::FreeTableManager(std::int32_t Index) {
  TVARNEXTableManager* manager = FTableManagers[Index];
  // The transaction list holds the same pointer without owning it. It has to be dropped before the
  // delete, or a later commit or rollback would use a freed manager.
  FTransactionTables.erase(std::remove(FTransactionTables.begin(), FTransactionTables.end(), manager),
                           FTransactionTables.end());
  FTableManagers.Delete(Index);
}

// There is one manager per table name, shared by its openers. The method either reuses the listed
// manager, joining it while it is held or setting it up afresh when idle, or builds a new one and
// lists it only after it has opened.
TVARNEXTableManager* TVARNEXDatabaseManager::OpenTable(const std::string& ExistingTableName,
                                                       const std::string& ExistingErrorTableName,
                                                       const TVARNEXOpenTableOptions& Options) {
  const bool IsExclusive = Options.Exclusive, IsTemporary = Options.Temporary,
             IsResultSet = Options.ResultSet, IsSourceTable = Options.SourceTable,
             IsSystemOpen = Options.SystemOpen, DoHeaderChecks = Options.HeaderChecks;
  std::int32_t index = 0;
  if (FindTableManager(ExistingTableName, index)) {
    TVARNEXTableManager* table = FTableManagers[index];
    // The engine's own open gets the listed manager without opening it again or changing its
    // counts.
    if (IsSystemOpen) return table;
    if (table->UseCount != 0 || table->InTransaction() || FKeepTablesOpen) {
      // An exclusive open, or an open of an exclusive table, is refused while the table has users
      // and also when it is merely kept open. It passes in one case: no users, and only the
      // running transaction still holds the manager.
      if ((table->Exclusive || IsExclusive) && (table->UseCount != 0 || !table->InTransaction()))
        RaiseTableError(VARNEX_OSEACCES, table->ProperTableName());
      table->OpenTable({.HeaderChecks = DoHeaderChecks});
    } else {
      // Nobody holds the manager, so it takes on this open's flags. They are set before the table
      // is opened.
      table->Exclusive = IsExclusive;
      table->Temporary = IsTemporary;
      table->OpenTable({.HeaderChecks = DoHeaderChecks});
      // A table opened during an unrestricted transaction joins it at once, so that commit and
      // rollback cover it. A restricted transaction keeps the tables it was started with, and
      // result tables stay outside.
      if (InTransaction && !FRestrictedTransaction && !IsResultSet) table->StartTransaction();
    }
    if (CountsAsClient(IsSourceTable, IsResultSet)) table->IncClientUseCount();
    return table;
  }
  CheckTableName(ExistingTableName);
  // The unique_ptr owns the manager until it is in the list, so a failed open or transaction start
  // frees it and leaves the list as it was.
  auto table = std::make_unique<TVARNEXTableManager>(EngineManager(), this, ExistingTableName);
  table->ErrorTableName = ExistingErrorTableName;
  table->Exclusive = IsExclusive;
  table->Temporary = IsTemporary;
  table->ReadOnly = ReadOnly;
  table->OpenTable({.SystemOpen = IsSystemOpen, .HeaderChecks = DoHeaderChecks});
  if (!IsSystemOpen && CountsAsClient(IsSourceTable, IsResultSet)) table->IncClientUseCount();
  if (InTransaction && !FRestrictedTransaction && !IsResultSet) table->StartTransaction();
  TVARNEXTableManager* result = table.get();
  // Listing comes last, after the steps that can fail on the table itself, so other openers do not
  // find a half-opened manager.
  InsertTableManager(std::move(table));
  return result;
}

void TVARNEXDatabaseManager::CloseTable(TVARNEXTableManager* ExistingTableManager,
                                        const TVARNEXCloseTableOptions& Options) {
  const bool FreeIfTemporary = Options.FreeIfTemporary, IsResultSet = Options.ResultSet,
             IsSourceTable = Options.SourceTable, IsSystemOpen = Options.SystemOpen;
  const std::int32_t index = FTableManagers.Find(ExistingTableManager);
  if (index < 0) {
    RaiseTableError(VARNEX_OSENOENT,
                    ExistingTableManager ? ExistingTableManager->ProperTableName() : std::string());
  }
  TVARNEXTableManager* table = ExistingTableManager;
  if (IsSystemOpen) {
    table->CloseTable({.FreeIfTemporary = FreeIfTemporary, .SystemOpen = true});
    // A system close frees an idle manager even when tables are to be kept open; that setting only
    // matters for the ordinary close below.
    if (table->UseCount == 0 && !table->InTransaction()) FreeTableManager(index);
    return;
  }
  if (table->UseCount != 0) table->CloseTable({.FreeIfTemporary = FreeIfTemporary});
  // A manager held by a transaction stays listed until the transaction ends, because commit and
  // rollback still need it. FKeepTablesOpen also keeps an idle one, unless it is exclusive.
  if (table->UseCount == 0 && !table->InTransaction() && (!FKeepTablesOpen || table->Exclusive)) {
    FreeTableManager(index);
  } else if (CountsAsClient(IsSourceTable, IsResultSet)) {
    // The client count is lowered only when the manager survives. One that was just freed must not
    // be touched.
    table->DecClientUseCount();
  }
}

TVARNEXTableManager* TVARNEXDatabaseManager::CreateTable(
    const std::string& NewTableName, std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
    std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
    const std::string& NewDescription, std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
    std::int32_t NewLastAutoIncID, const std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
    const std::vector<TVARNEXIndexDefinition>& IndexDefinitions, int SecondaryIndexCount,
    bool IsTemporary, bool UseTemporaryFlag, bool IsResultSet) {
  CheckNotReadOnly(NewTableName);
  // The table manager takes these values in a different order, close to the reverse of this
  // method's parameters. Several neighbours are plain integers, so a swapped pair would compile
  // without a warning.
  auto create = [&](TVARNEXTableManager& table) {
    table.CreateTable(NewLocaleID, NewUserMajorVersion, IsResultSet, UseTemporaryFlag, IndexDefinitions,
                      SecondaryIndexCount, FieldDefinitions, NewLastAutoIncID, NewBlobBlockSize,
                      NewIndexPageSize, NewDescription, NewPassword, NewEncrypted, NewUserMinorVersion);
  };
  std::int32_t index = 0;
  if (FindTableManager(NewTableName, index)) {
    TVARNEXTableManager* table = FTableManagers[index];
    // A listed manager can be reused for the new table only when it has no users and no
    // transaction holds it.
    if (table->UseCount != 0 || table->InTransaction()) RaiseTableError(VARNEX_OSEACCES, NewTableName);
    table->Exclusive = true;
    table->Temporary = IsTemporary;
    create(*table);
    return table;
  }
  CheckTableName(NewTableName);
  auto table = std::make_unique<TVARNEXTableManager>(EngineManager(), this, NewTableName);
  table->Exclusive = true;
  table->Temporary = IsTemporary;
  create(*table);
  TVARNEXTableManager* result = table.get();
  // As in OpenTable, the manager enters the list only after the files were created; a failure
  // frees it.
  InsertTableManager(std::move(table));
  return result;
}

void TVARNEXDatabaseManager::CloseKeptTable(TVARNEXTableManager& Table) {
  if (!FKeepTablesOpen) return;
  // The flag is visible to the table manager through KeepTablesOpen, so it is switched off for
  // this one close. It is set back on both ways out, because the other tables must still be kept
  // open.
  FKeepTablesOpen = false;
  {
    auto keepOpen = OnFailure([&] { FKeepTablesOpen = true; });
    Table.CloseTable({.FreeIfTemporary = true});
  }
  FKeepTablesOpen = true;
}

void TVARNEXDatabaseManager::RenameTable(const std::string& ExistingTableName,
                                         TVARNEXDatabaseManager* NewDatabaseManager,
                                         const std::string& NewTableName, bool BackupExtensions) {
  CheckNotReadOnly(ExistingTableName);
  TVARNEXDatabaseManager* target = NewDatabaseManager ? NewDatabaseManager : this;
  std::int32_t index = 0;
  if (!FindTableManager(ExistingTableName, index)) {
    CheckTableName(ExistingTableName);
    // A table that is not open needs a manager only for the file work. This one lives on the stack
    // and is never listed.
    TVARNEXTableManager temporary(EngineManager(), this, ExistingTableName);
    temporary.RenameTable(target, NewTableName, BackupExtensions);
    return;
  }
  TVARNEXTableManager* table = FTableManagers[index];
  if (table->UseCount != 0) RaiseTableError(VARNEX_OSEACCES, ExistingTableName);
  CloseKeptTable(*table);
  table->RenameTable(target, NewTableName, BackupExtensions);
  if (target == this && !BackupExtensions) {
    // The list is sorted by name, so the manager is taken out, renamed and put back in its new
    // place. Renaming A to D in place would turn A, B, C into D, B, C, and a search for D would
    // pass B and C and miss it.
    std::unique_ptr<TVARNEXTableManager> moved(FTableManagers.Extract(index));
    moved->TableName = NewTableName;
    InsertTableManager(std::move(moved));
  } else {
    // The table now belongs to another database or carries backup extensions, so this database has
    // no further use for the manager.
    FreeTableManager(index);
  }
}

void TVARNEXDatabaseManager::DeleteTable(const std::string& ExistingTableName) {
  CheckNotReadOnly(ExistingTableName);
  std::int32_t index = 0;
  if (!FindTableManager(ExistingTableName, index)) {
    CheckTableName(ExistingTableName);
    TVARNEXTableManager temporary(EngineManager(), this, ExistingTableName);
    temporary.DeleteTable();
    return;
  }
  TVARNEXTableManager* table = FTableManagers[index];
  if (table->UseCount != 0) RaiseTableError(VARNEX_OSEACCES, ExistingTableName);
  CloseKeptTable(*table);
  table->DeleteTable();
  // The manager is freed only after the files are deleted. If the deletion raises, it stays in the
  // list.
  FreeTableManager(index);
}

std::vector<std::string> TVARNEXDatabaseManager::KeepDamagedCopies(const std::string& TableName) {
  std::int32_t index = 0;
  if (!FindTableManager(TableName, index)) {
    CheckTableName(TableName);
    TVARNEXTableManager temporary(EngineManager(), this, TableName);
    return temporary.KeepDamagedCopies();
  }
  TVARNEXTableManager* table = FTableManagers[index];
  if (table->UseCount != 0) RaiseTableError(VARNEX_OSEACCES, TableName);
  CloseKeptTable(*table);
  // Unlike after a delete, the table still exists, so its closed manager stays in the list.
  return table->KeepDamagedCopies();
}

void TVARNEXDatabaseManager::CloseUnusedTables() {
  // Going backwards keeps the indexes still to be visited valid when CloseTable removes an entry.
  // The check against Count covers a close that removes more than one.
  for (std::int32_t i = FTableManagers.Count() - 1; i >= 0; --i) {
    if (i >= FTableManagers.Count()) continue;
    TVARNEXTableManager* table = FTableManagers[i];
    if (table->UseCount == 0) CloseTable(table, {.FreeIfTemporary = true});
  }
}

void TVARNEXDatabaseManager::CheckNotReadOnly(const std::string& TableName) const {
  if (ReadOnly) RaiseTableError(VARNEX_OSEACCES, TableName);
}

bool TVARNEXDatabaseManager::TableExists(const std::string& SearchTableName, bool OpenOnly,
                                         bool IsTemporary) {
  std::int32_t index = 0;
  // An open table answers without a look at the disk or a request to the server. The list holds
  // bare names, so directory and extension are taken off first.
  if (FindTableManager(BareTableName(SearchTableName, IsTemporary), index)) return true;
  if (OpenOnly) return false;
  if (IsRemote()) {
    bool answer = false;
    RemoteRequest(
        REQUEST_TABLEEXISTS,
        [&](TVARNEXRemoteSession& r) {
          r.Pack(&RemoteID, 4);
          r.PackString(SearchTableName);
        },
        [&](TVARNEXRemoteSession& r) {
          std::uint8_t b = 0;
          r.Unpack(&b, 1);
          answer = b != 0;
        });
    return answer;
  }
  const TVARNEXEngineManager& engine = *EngineManager();
  std::string name = TrimText(SearchTableName);
  // An unsafe name raises an error here instead of answering false, since the name is about to
  // become part of a file path.
  CheckTableName(name);
  name = IsTemporary ? ForceFileExtension(name, engine.DataExtension, engine.DataTempExtension)
                     : ForceFileExtension(name, engine.DataExtension, engine.DataExtension);
  return EngineManager()->FileExists(FDirectory + name, InMemory(), false);
}

std::string TVARNEXDatabaseManager::GetTempTableName() {
  const std::string prefix =
      std::to_string(CurrentProcessID()) + "_" + std::to_string(CurrentThreadID()) + "_";
  const TVARNEXEngineManager& engine = *EngineManager();
  // A process killed while it held a temporary table leaves its files: a name is taken only
  // when none of its files is there (a left index file alone would refuse the create).
  auto leftFile = [&](const std::string& base) {
    if (IsRemote()) return false;
    for (const std::string* extension : {&engine.IndexTempExtension, &engine.BlobTempExtension})
      if (EngineManager()->FileExists(FDirectory + base + *extension, InMemory(), false)) return true;
    return false;
  };
  // Process 12 and thread 34 try "12_34_0", then "12_34_1" and so on, each with the temporary data
  // extension. The test also finds tables open in this database, and for a remote one it asks the
  // server about each candidate.
  for (std::uint64_t i = 0;; ++i) {
    const std::string base = prefix + std::to_string(i);
    std::string candidate = base + engine.DataTempExtension;
    if (!TableExists(candidate, false, true) && !leftFile(base)) return candidate;
  }
}

void TVARNEXDatabaseManager::ListTableNames(std::vector<std::string>& TableNameList,
                                            bool PartialDirectory) {
  TableNameList.clear();
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_GETTABLENAMES, [&](TVARNEXRemoteSession& r) { r.Pack(&RemoteID, 4); },
        [&](TVARNEXRemoteSession& r) {
          std::int32_t count = 0;
          r.Unpack(&count, 4);
          // RemoteRequest reads the reply only once, after a successful exchange, so a repeated
          // request does not add names twice. A count of zero leaves the list empty.
          for (std::int32_t i = 0; i < count; ++i) TableNameList.push_back(r.UnpackString());
        });
    return;
  }
  const std::string& extension = EngineManager()->DataExtension;
  const std::string mask =
      PartialDirectory
          ? AddTrailingBackslash(TrimText(RemoveTrailingBackslash(FDirectory) + "*")) + "*" +
                extension
          : FDirectory + "*" + extension;
  EngineManager()->GetFileNames(InMemory(), mask, TableNameList, false, false);
}

bool TVARNEXDatabaseManager::DirectoryStamp(TVARNEXDiskEntryStamp& Stamp) const {
  return !IsRemote() && !InMemory() && DiskEntryStamp(FDirectory, &Stamp);
}

// ---- Transactions -------------------------------------------------------------------------

void TVARNEXDatabaseManager::RunTransactionTrigger(int Type, const std::vector<std::string>* Tables) {
  // Type 0 is a start, 1 a commit and 2 a rollback, including the end of a commit that failed
  // while writing. Only the start of a restricted transaction passes its table names.
  if (!SuppressTriggers) EngineManager()->TransactionTrigger(Type, FSession, Tables, this);
}

void TVARNEXDatabaseManager::RollbackTables(const std::vector<TVARNEXTableManager*>& Tables) {
  // Tables are rolled back in the reverse of the order in the list, which is the order they were
  // started in.
  for (auto it = Tables.rbegin(); it != Tables.rend(); ++it) {
    try {
      (*it)->RollbackTransaction();
    } catch (...) {
      // The others still give their locks back.
      RecordSwallowedError("TVARNEXDatabaseManager::RollbackTables: rolling back a table");
    }
  }
}

void TVARNEXDatabaseManager::StartTransaction(bool NoRemoteCall,
                                              const std::vector<std::string>& TablesList) {
  // Transactions do not nest: a second start does nothing, and the first commit that releases its
  // locks ends the transaction for both callers.
  if (ReadOnly || InTransaction) return;
  if (IsRemote() && !NoRemoteCall) {
    RemoteRequest(
        REQUEST_STARTTRANS,
        [&](TVARNEXRemoteSession& r) {
          r.Pack(&RemoteID, 4);
          // Older servers are sent only the database's ID, because they would not expect the table
          // list after it.
          if (r.RemoteEngineVersion() >= 4.06) {
            const auto count = static_cast<std::int32_t>(TablesList.size());
            r.Pack(&count, 4);
            for (const std::string& name : TablesList) r.PackString(name);
          }
        },
        [](TVARNEXRemoteSession&) {});
  }
  if (!TablesList.empty()) {
    FRestrictedTransaction = true;
    FTransactionTables.clear();
    {
      // Covers the steps from opening the tables to running the trigger, so a trigger that raises
      // also undoes the start. InTransaction is cleared before CloseUnusedTables, and the list
      // after it.
      auto rollback = OnFailure([&] {
        RollbackTables(FTransactionTables);
        InTransaction = false;
        CloseUnusedTables();
        FTransactionTables.clear();
      });
      std::vector<std::string> names;
      for (const std::string& listed : TablesList) {
        names.push_back(BareTableName(listed, false));
        std::int32_t index = 0;
        if (!FindTableManager(names.back(), index))
          OpenTable(names.back(), names.back(), {.SystemOpen = true});
      }
      // Going through the managers instead of the names takes each table once, even when it is
      // listed twice: B, A, B gives A and B. Pointers are collected only after the missing tables
      // have been opened.
      for (std::int32_t i = 0; i < FTableManagers.Count(); ++i) {
        TVARNEXTableManager* table = FTableManagers[i];
        for (const std::string& name : names) {
          if (CompareTableManagerName(table->TableName, name) != 0) continue;
          FTransactionTables.push_back(table);
          break;
        }
      }
      // Each transaction takes its locks in the same order. With IDs 7 and 3, both of two
      // competing transactions ask for 3 first, so neither can hold 7 while waiting for 3. A table
      // without a lock manager is compared with ID 0 and a flag saying so.
      std::sort(FTransactionTables.begin(), FTransactionTables.end(),
                [](TVARNEXTableManager* a, TVARNEXTableManager* b) {
                  const TVARNEXTableLockManager* la = a->TableLockManager();
                  const TVARNEXTableLockManager* lb = b->TableLockManager();
                  return CompareTableManagerLockID(la != nullptr, la ? la->TableID : 0, lb != nullptr,
                                                   lb ? lb->TableID : 0) < 0;
                });
      for (TVARNEXTableManager* table : FTransactionTables) table->StartTransaction();
      // Set only after every table has started and before the trigger, which therefore already
      // sees the database in a transaction.
      InTransaction = true;
      RunTransactionTrigger(0, &TablesList);
    }
    return;
  }
  FRestrictedTransaction = false;
  const bool local = !IsRemote();
  // The database lock is taken before the tables start, so a failure here leaves nothing to undo.
  // A remote database has no lock manager.
  if (local) FLockManager->TransLockDatabase();
  // Holds only the tables whose start succeeded, so a failure at the third table rolls back the
  // first two and not the third.
  std::vector<TVARNEXTableManager*> started;
  auto rollback = OnFailure([&] {
    RollbackTables(started);
    if (local) {
      try {
        // An error while unlocking is recorded and not raised, so that the caller gets the error
        // that stopped the start.
        FLockManager->TransUnlockDatabase();
      } catch (...) {
        RecordSwallowedError("TVARNEXDatabaseManager::StartTransaction: releasing the transaction lock");
      }
    }
    InTransaction = false;
  });
  for (std::int32_t i = 0; i < FTableManagers.Count(); ++i) {
    FTableManagers[i]->StartTransaction();
    started.push_back(FTableManagers[i]);
  }
  InTransaction = true;
  RunTransactionTrigger(0, nullptr);
}

// Works in two phases: each table prepares with BeginCommit, then the journal writes those that
// did as one unit. Until the journal reports that the transactions were ended, a failure can still
// be cancelled and the transaction goes on.
void TVARNEXDatabaseManager::CommitLocalTables(const std::vector<TVARNEXTableManager*>& Tables, bool ForceFlush,
                                               bool ReleaseLocks, bool& Ended) {
  Ended = false;
  std::vector<TVARNEXTableManager*> begun;
  {
    auto cancel = OnFailure([&] { for (TVARNEXTableManager* table : begun) table->CancelCommit(); });
    for (TVARNEXTableManager* table : Tables) {
      // A table whose BeginCommit returns false takes no further part: it is neither written by
      // the journal nor passed to EndCommit or CancelCommit.
      if (table->BeginCommit()) begun.push_back(table);
    }
  }
  if (begun.empty()) return;
  bool ended = false;
  {
    auto cancel = OnFailure([&] {
      // The journal sets ended through a reference, and the flag tells the two failures apart. If
      // it is false the prepared tables are cancelled here; if it is true their transactions are
      // over and the caller must finish with EndFailedCommit.
      Ended = ended;
      if (!ended) {
        for (TVARNEXTableManager* table : begun) table->CancelCommit();
      }
    });
    FJournal->Commit(begun, ReleaseLocks, ForceFlush, ended);
  }
  for (TVARNEXTableManager* table : begun) table->EndCommit(ReleaseLocks);
}

// Does the database's part of a rollback after the tables' own transactions have ended. It runs
// while the commit's error is already on its way to the caller, so errors from the lock and the
// trigger are recorded instead of replacing it.
void TVARNEXDatabaseManager::EndFailedCommit() {
  if (!FRestrictedTransaction && !IsRemote()) {
    try {
      FLockManager->TransUnlockDatabase();
    } catch (...) {
      RecordSwallowedError("TVARNEXDatabaseManager::EndFailedCommit: releasing the transaction lock");
    }
  }
  InTransaction = false;
  FTransactionTables.clear();
  try {
    RunTransactionTrigger(2, nullptr);
  } catch (...) {
    RecordSwallowedError("TVARNEXDatabaseManager::EndFailedCommit: running the rollback trigger");
  }
  CloseUnusedTables();
}

void TVARNEXDatabaseManager::CommitTransaction(bool ForceFlush, bool ReleaseLocks, bool NoRemoteCall) {
  if (ReadOnly || !InTransaction) return;
  if (IsRemote() && !NoRemoteCall) {
    RemoteRequest(
        REQUEST_COMMITTRANS,
        [&](TVARNEXRemoteSession& r) {
          r.Pack(&RemoteID, 4);
          const std::uint8_t release = ReleaseLocks, flush = ForceFlush;
          r.Pack(&release, 1);
          r.Pack(&flush, 1);
        },
        [](TVARNEXRemoteSession&) {});
  }
  const bool local = !IsRemote();
  std::vector<TVARNEXTableManager*> tables;
  if (FRestrictedTransaction) {
    // A restricted commit covers only the tables it was started with; an unrestricted one covers
    // each listed manager, including those opened since the start.
    tables = FTransactionTables;
  } else {
    for (std::int32_t i = 0; i < FTableManagers.Count(); ++i) tables.push_back(FTableManagers[i]);
  }
  // Without a journal, for a remote or in-memory database, each table commits on its own. If one
  // fails, the write lock is given back and InTransaction stays set, so the caller can still roll
  // back.
  if (!FJournal) {
    if (local && !FRestrictedTransaction) FLockManager->TransWriteLockDatabase();
    {
      auto unlock = OnFailure([&] {
        if (local && !FRestrictedTransaction) FLockManager->TransWriteUnlockDatabase();
      });
      for (auto it = tables.rbegin(); it != tables.rend(); ++it) (*it)->CommitTransaction(ForceFlush, ReleaseLocks);
    }
    if (local && !FRestrictedTransaction) {
      FLockManager->TransWriteUnlockDatabase();
      if (ReleaseLocks) FLockManager->TransUnlockDatabase();
    }
  } else {
    // A journal exists only for a local database, so this branch needs no test for a remote one.
    // The write lock is held just while the tables are written.
    if (!FRestrictedTransaction) FLockManager->TransWriteLockDatabase();
    bool ended = false;
    {
      auto unlock = OnFailure([&] {
        // The write lock goes first, then EndFailedCommit releases the transaction lock, the same
        // order as after a successful commit. When ended is false the transaction lock is kept,
        // because the transaction continues.
        if (!FRestrictedTransaction) FLockManager->TransWriteUnlockDatabase();
        if (ended) EndFailedCommit();
      });
      CommitLocalTables(tables, ForceFlush, ReleaseLocks, ended);
    }
    if (!FRestrictedTransaction) {
      FLockManager->TransWriteUnlockDatabase();
      if (ReleaseLocks) FLockManager->TransUnlockDatabase();
    }
  }
  // Without ReleaseLocks the changes are written and the locks and the transaction stay.
  if (!ReleaseLocks) return;
  // The state is cleared before the trigger and the closing of tables run, so both find the
  // transaction finished and CloseUnusedTables can free managers without leaving pointers behind.
  InTransaction = false;
  FTransactionTables.clear();
  RunTransactionTrigger(1, nullptr);
  CloseUnusedTables();
}

void TVARNEXDatabaseManager::RollbackTransaction(bool NoRemoteCall) {
  if (ReadOnly || !InTransaction) return;
  if (IsRemote() && !NoRemoteCall) {
    RemoteRequest(
        REQUEST_ROLLBACKTRANS, [&](TVARNEXRemoteSession& r) { r.Pack(&RemoteID, 4); },
        [](TVARNEXRemoteSession&) {});
  }
  if (FRestrictedTransaction) {
    RollbackTables(FTransactionTables);
  } else {
    std::vector<TVARNEXTableManager*> all;
    for (std::int32_t i = 0; i < FTableManagers.Count(); ++i) all.push_back(FTableManagers[i]);
    RollbackTables(all);
    // RollbackTables does not pass on a table's error, so the transaction lock is released even
    // when a table could not be rolled back.
    if (!IsRemote()) FLockManager->TransUnlockDatabase();
  }
  InTransaction = false;
  FTransactionTables.clear();
  RunTransactionTrigger(2, nullptr);
  CloseUnusedTables();
}

void TVARNEXDatabaseManager::CheckTransaction() {
  if (InTransaction) CommitTransaction(true, true, false);
}

// ---- Progress and log ---------------------------------------------------------------------

void TVARNEXDatabaseManager::DoSteppedProgress(const std::string& Step, int PercentDone) {
  if (!OnSteppedProgress) return;
  const auto percent = static_cast<std::uint16_t>(PercentDone);
  if (IsRemote()) {
    // A remote step comes from the server through RemoteReceive and is passed on unchanged; only
    // local steps are file names that need shortening.
    OnSteppedProgress(Step, percent);
    return;
  }
  std::string name = Step;
  const std::size_t cut = name.find_last_of("\\/:");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  const TVARNEXEngineManager& engine = *EngineManager();
  const std::string extension = ExtractFileExtension(name);
  // For a local step "C:\db\orders" with the index extension, the application is told "orders
  // (indexes)". A file with none of the three extensions is not reported.
  const std::string bare = RemoveFileExtension(name, "");
  if (SameTextValues(extension, engine.DataExtension))
    OnSteppedProgress(bare + " (data)", percent);
  else if (SameTextValues(extension, engine.IndexExtension))
    OnSteppedProgress(bare + " (indexes)", percent);
  else if (SameTextValues(extension, engine.BlobExtension))
    OnSteppedProgress(bare + " (BLOBs)", percent);
}

void TVARNEXDatabaseManager::DoLog(const std::string& Text) {
  if (OnLog) OnLog(Text);
}

// ---- Remote requests ----------------------------------------------------------------------

void TVARNEXDatabaseManager::RemoteRequest(
    std::uint32_t Code, const std::function<void(TVARNEXRemoteSession&)>& Pack,
    const std::function<void(TVARNEXRemoteSession&)>& Reply, const TRemoteCallback& Callback) {
  TVARNEXRemoteSession& remote = *FSession->Remote;
  remote.BeginRequest();
  {
    // The guard ends the request when something raises inside the block, and the call after the
    // block ends it otherwise, so each BeginRequest gets one EndRequest.
    auto endRequest = OnFailure([&] { remote.EndRequest(); });
    remote.CheckConnection(true);
    for (int attempt = 1;; ++attempt) {
      remote.SetRequestCode(Code);
      // Pack runs again when the exchange is repeated, so a caller's Pack must write the same
      // parameters each time and must not use up what it reads.
      Pack(remote);
      remote.EndPack();
      try {
        RemoteSendReceive(remote, Callback);
        break;
      } catch (const platform::db::EAbort&) {
        // A time-out the application did not wait out, or a declined reconnect.
        TVARNEXErrorDetails details;
        details.RemoteName = remote.RemoteLocation();
        // An abort is not retried, even on the first attempt; it becomes a lost-connection error
        // that names the remote location.
        EngineManager()->RaiseError(VARNEX_REMOTECOMMLOST, details);
      } catch (...) {
        // Other errors are tolerated once. The first leads to a reconnect and a second exchange,
        // and an error in the second passes to the caller.
        if (attempt > 1) throw;
      }
      // The first failure: reconnect and repeat the whole exchange.
      if (!remote.Reconnect()) {
        TVARNEXErrorDetails details;
        details.RemoteName = remote.RemoteLocation();
        EngineManager()->RaiseError(VARNEX_REMOTECOMMLOST, details);
      }
    }
    // An error sent by the server is raised before Reply runs, so Reply sees only successful
    // answers. Both steps are outside the retry loop and do not cause the request to be sent
    // again.
    remote.CheckForException();
    Reply(remote);
  }
  remote.EndRequest();
}

void TVARNEXDatabaseManager::RemoteSendReceive(TVARNEXRemoteSession& Remote, const TRemoteCallback& Callback) {
  Remote.SendRequest();
  RemoteReceive(Remote, Callback);
}

void TVARNEXDatabaseManager::RemoteReceive(TVARNEXRemoteSession& Remote, const TRemoteCallback& Callback) {
  // The server may send several callbacks before its answer; the loop serves them until a reply of
  // another kind arrives. An unserved callback type, or a Callback that returns false, also ends
  // the wait.
  while (Remote.ReceiveReply() == VARNEX_REMOTECALLBACK) {
    const std::uint32_t type = Remote.CallbackType();
    if (type == 4) {
      // The step text and then the two-byte percentage must be read in the order the server packed
      // them.
      const std::string step = Remote.UnpackString();
      std::uint16_t percent = 0;
      Remote.Unpack(&percent, 2);
      DoSteppedProgress(step, percent);
    } else if (type == 5) {
      DoLog(Remote.UnpackString());
    } else if (!Callback || !Callback(Remote, type)) {
      break;
    }
  }
}

}  // namespace varnex
