// Execution of the table, index and transaction statements on the target cursor
// (ResultCursor) and the statement's database.
#include "engine/sql/varnexsq_tablestatements.h"

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen_database.h"
#include "engine/support/varnexlb_localelist.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

bool TargetExists(TVARNEXQueryManager& q) {
  return q.ResultDatabaseManager->TableExists(q.ResultCursor->TableName(), false, false);
}

// IF EXISTS given and the table is missing: the statement does nothing.
bool SkipMissing(TVARNEXQueryManager& q) { return q.OnlyIfExists && !TargetExists(q); }

TVARNEXCursor& Target(TVARNEXQueryManager& q, bool exclusive) {
  TVARNEXCursor& c = *q.ResultCursor;
  c.ResultSet = false;
  c.Temporary = false;
  c.Exclusive = exclusive;
  return c;
}

// Body runs on the open table, which is closed again also on an error.
template <class F>
void OnOpenTable(TVARNEXCursor& c, F&& body) {
  c.OpenCursor();
  TVARNEXScopeGuard close([&] {
    if (c.IsOpen()) c.CloseCursor();
  });
  body();
  close.Run();
}

// Routes the cursor's reports to the statement's hooks; the cursor reports only when asked,
// so the Send flags follow the hooks that are assigned.
struct THooks {
  bool progress = false, dataLost = false, stepped = false, log = false;
};
THooks RouteHooks(TVARNEXQueryManager& q, TVARNEXCursor& c, bool progress, bool dataLost, bool steppedAndLog) {
  TVARNEXStatementManager& s = *q.StatementManager();
  THooks h;
  if (progress && s.OnProgress) c.OnProgress = s.OnProgress, h.progress = true;
  if (dataLost && s.OnDataLost) c.OnDataLost = s.OnDataLost, h.dataLost = true;
  if (steppedAndLog && s.OnSteppedProgress) c.OnSteppedProgress = s.OnSteppedProgress, h.stepped = true;
  if (steppedAndLog && s.OnLog) c.OnLog = s.OnLog, h.log = true;
  return h;
}

bool HasTextParams(const TVARNEXQueryManager& q) { return q.StopWordsSet || q.SpaceCharsSet || q.IncludeCharsSet; }

void FillStopWords(const TVARNEXQueryManager& q, TVARNEXLocaleStringList& words) {
  for (const std::string& w : q.StopWords) words.Add(w);
}

void ExecuteCreateTable(TVARNEXQueryManager& q) {
  if (q.OnlyIfNotExists && TargetExists(q)) return;
  TVARNEXCursor& c = Target(q, true);
  c.SystemOpen = false;
  TVARNEXLocaleStringList words;
  FillStopWords(q, words);
  c.CreateTable(q.LocaleID, uint16_t(q.UserMajorVersion), uint16_t(q.UserMinorVersion), q.Encrypted,
                q.EncryptionPassword, q.Description, q.IndexPageSize, q.BlobBlockSize, int32_t(q.LastAutoInc),
                HasTextParams(q) ? &words : nullptr, q.SpaceChars, q.IncludeChars, false, q.FieldCount,
                q.FieldDefinitions, q.IndexCount, q.IndexDefinitions, false);
}

// False when the data-lost answer stopped it: the cursor then leaves the table as it was and
// says nothing, so the answer is watched on its way back.
bool ExecuteAlterTable(TVARNEXQueryManager& q) {
  if (!q.StructureAltered || SkipMissing(q)) return true;
  TVARNEXCursor& c = Target(q, true);
  const THooks hooks = RouteHooks(q, c, true, true, false);
  bool stopped = false;
  const auto routed = c.OnDataLost;
  TVARNEXScopeGuard restore([&] { c.OnDataLost = routed; });
  if (hooks.dataLost) {
    c.OnDataLost = [&stopped, &routed](uint8_t Cause, const std::string& Context, bool& Continue, bool& StopAsking) {
      routed(Cause, Context, Continue, StopAsking);
      if (!Continue) stopped = true;
    };
  }
  const bool text = HasTextParams(q);
  TVARNEXLocaleStringList words;
  FillStopWords(q, words);
  c.AlterTable(q.LocaleID, uint16_t(q.UserMajorVersion), uint16_t(q.UserMinorVersion), q.Encrypted,
               q.EncryptionPassword, q.Description, q.IndexPageSize, q.BlobBlockSize, int32_t(q.LastAutoInc),
               text ? &words : nullptr, text ? q.SpaceChars : TVARNEXCharSet{},
               text ? q.IncludeChars : TVARNEXCharSet{}, q.NoBackups, hooks.progress, hooks.dataLost, q.FieldCount, q.FieldDefinitions,
               q.IndexCount, q.IndexDefinitions);
  return !stopped;
}

void ExecuteEmptyTable(TVARNEXQueryManager& q) {
  if (SkipMissing(q)) return;
  TVARNEXCursor& c = Target(q, true);
  OnOpenTable(c, [&] {
    q.RowsAffected = c.TotalRecordCount();
    c.EmptyTable();
  });
}

void ExecuteOptimizeTable(TVARNEXQueryManager& q) {
  if (SkipMissing(q)) return;
  TVARNEXCursor& c = Target(q, true);
  const THooks hooks = RouteHooks(q, c, true, false, false);
  q.RowsAffected = c.OptimizeTable(q.ResultIndexName, q.NoBackups, hooks.progress);
}

void ExecuteDropTable(TVARNEXQueryManager& q) {
  if (SkipMissing(q)) return;
  Target(q, true).DeleteTable();
}

void ExecuteRenameTable(TVARNEXQueryManager& q) {
  if (SkipMissing(q)) return;
  Target(q, true).RenameTable(q.NewResultTableName);
}

void ExecuteCreateIndex(TVARNEXQueryManager& q) {
  TVARNEXCursor& c = Target(q, false);
  c.SystemOpen = false;
  const TVARNEXIndexDefinition& index = q.IndexDefinitions[q.IndexCount];
  bool present = false;
  OnOpenTable(c, [&] { present = q.OnlyIfNotExists && c.IndexExists(index.IndexName.Get()); });
  if (present) return;
  c.Exclusive = true;
  const THooks hooks = RouteHooks(q, c, true, true, false);
  OnOpenTable(c, [&] { c.AddSecondaryIndex(index, false, hooks.progress, hooks.dataLost); });
}

void ExecuteDropIndex(TVARNEXQueryManager& q) {
  TVARNEXCursor& c = Target(q, true);
  OnOpenTable(c, [&] {
    // A structure change ends the database's transaction first, as CREATE INDEX does (the
    // cursor's DeleteIndex does not: a rollback afterwards left a damaged table).
    c.CheckTransaction();
    if (SameTextValues(q.ResultIndexName, "PRIMARY")) {
      if (!q.OnlyIfExists || !c.AutoPrimaryIndex()) c.DeleteIndex("");
    } else if (!q.OnlyIfExists || c.IndexExists(q.ResultIndexName)) {
      c.DeleteIndex(q.ResultIndexName);
    }
  });
}

// A statement whose cursor operation this engine does not have.
[[noreturn]] void NotAvailable(TVARNEXQueryManager& q, const std::string& what) {
  q.StatementManager()->ExecuteError(what + " is not available");
}

// EXPORT and IMPORT: the table open (exclusive only with EXCLUSIVE) and the field
// definitions of the named columns, or of every field (their names in Fields meanwhile); an
// IMPORT WITH HEADERS takes its columns from the file. RowsAffected: the rows moved.
void ExecuteTransfer(TVARNEXQueryManager& q) {
  if (SkipMissing(q)) return;
  TVARNEXCursor& c = Target(q, q.ResultExclusive);
  const THooks hooks = RouteHooks(q, c, true, false, false);
  const bool ownFields = !q.Fields;
  TVARNEXScopeGuard dropFields([&] {
    if (ownFields) q.Fields.reset();
  });
  const bool export_ = q.QueryType == qtExportTable;
  OnOpenTable(c, [&] {
    std::vector<TVARNEXFieldDefinition> definitions;
    if (export_ || !q.Headers) {
      if (ownFields) {
        q.Fields = std::make_unique<std::vector<std::string>>();
        for (uint16_t i = 1; i <= c.FieldCount(); ++i) {
          definitions.push_back(*c.GetFieldDefinitionByPos(i));
          q.Fields->push_back(definitions.back().FieldName.Get());
        }
      } else {
        for (const std::string& name : *q.Fields) definitions.push_back(*c.GetFieldDefinitionByName(name));
      }
    }
    const uint16_t count = uint16_t(definitions.size());
    if (export_)
      q.RowsAffected = c.ExportTable(q.ResultFile, q.Delimiter, count, definitions, q.DateFormat, q.TimeFormat,
                                     q.DecSeparator, q.Headers, hooks.progress);
    else
      q.RowsAffected = c.ImportTable(q.ResultFile, q.Delimiter, count, definitions, q.DateFormat, q.TimeFormat,
                                     q.DecSeparator, q.Headers, hooks.progress);
  });
  dropFields.Run();
}

// The record count of the closed table's header; -1 when it cannot be read.
int32_t HeaderRecordCount(TVARNEXCursor& c) {
  try {
    return c.GetDataHeader().RecordCount;
  } catch (const std::exception&) {
    return -1;
  }
}

// VERIFY, REPAIR (ForceIndexRebuild from the statement) and UPGRADE TABLE on the closed
// table, their steps and findings reported to the statement's hooks. The check's result stays
// with the statement; REPAIR first keeps copies of the table's files and counts the records
// before and after.
void ExecuteMaintenance(TVARNEXQueryManager& q) {
  q.TableValid = true;
  q.RecordsBefore = q.RecordsAfter = -1;
  q.KeptFiles.clear();
  if (SkipMissing(q)) return;
  TVARNEXCursor& c = Target(q, true);
  const THooks hooks = RouteHooks(q, c, false, false, true);
  if (q.QueryType == qtUpgradeTable) {
    c.UpgradeTable(hooks.stepped, hooks.log);
    return;
  }
  const bool repair = q.QueryType == qtRepairTable;
  if (repair) {
    q.RecordsBefore = HeaderRecordCount(c);
    q.KeptFiles = q.ResultDatabaseManager->KeepDamagedCopies(c.TableName());
  }
  q.TableValid = c.RepairTable(!repair, false, hooks.stepped, hooks.log, repair && q.ForceIndexRebuild, false);
  if (repair) q.RecordsAfter = HeaderRecordCount(c);
}

}  // namespace

bool ExecuteTableStatement(TVARNEXQueryManager& q) {
  q.RowsAffected = 0;
  switch (q.QueryType) {
    case qtCreateTable: ExecuteCreateTable(q); break;
    case qtAlterTable: return ExecuteAlterTable(q);
    case qtEmptyTable: ExecuteEmptyTable(q); break;
    case qtOptimizeTable: ExecuteOptimizeTable(q); break;
    case qtDropTable: ExecuteDropTable(q); break;
    case qtRenameTable: ExecuteRenameTable(q); break;
    case qtCreateIndex: ExecuteCreateIndex(q); break;
    case qtDropIndex: ExecuteDropIndex(q); break;
    case qtExportTable:
    case qtImportTable: ExecuteTransfer(q); break;
    case qtVerifyTable:
    case qtRepairTable:
    case qtUpgradeTable: ExecuteMaintenance(q); break;
    default: NotAvailable(q, "This statement");
  }
  return true;
}

void ExecuteTransactionStatement(TVARNEXQueryManager& q) {
  TVARNEXStatementManager& s = *q.StatementManager();
  TVARNEXDatabaseManager& db = *s.DatabaseManager();
  const std::string name = db.ProperDatabaseName();
  switch (q.QueryType) {
    case qtStartTransaction:
      if (db.InTransaction) s.ExecuteError("Transaction already in progress for " + name + " database");
      db.StartTransaction(false, q.TransactionTables);
      break;
    case qtRollback:
      if (!db.InTransaction) s.ExecuteError("No transaction in progress for " + name + " database");
      db.RollbackTransaction(false);
      break;
    case qtCommit:
      if (!db.InTransaction) s.ExecuteError("No transaction in progress for " + name + " database");
      db.CommitTransaction(q.CommitFlush, true, false);
      break;
    default: NotAvailable(q, "This statement");
  }
}

}  // namespace varnex
