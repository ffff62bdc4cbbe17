// TVARNEXStatementManager, local mode: parameters, execution with the result cursor and the
// plan, and the masking of ENCRYPTED WITH literals in the errors it passes on.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_fields.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_exprtoken.h"

namespace varnex {

namespace {

// Walks down through sub-queries and merged queries, since a password may sit at any depth. Empty
// ones are left out: in quotes they would match every empty literal in a message.
void CollectPasswords(const TVARNEXQueryManager& q, std::vector<std::string>& out) {
  if (!q.EncryptionPassword.empty()) out.push_back(q.EncryptionPassword);
  for (const auto* nested : {&q.SubQueries, &q.MergeQueries})
    for (const auto& n : *nested) CollectPasswords(*n, out);
}

// The search goes on behind each replacement, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, or the text would grow without end; the caller's
// patterns hold at least two quotes.
void ReplaceAll(std::string& text, const std::string& what, const std::string& by) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
    text.replace(at, what.size(), by);
}

}  // namespace

TVARNEXCursor* TVARNEXStatementManager::ResultCursor() const {
  return FQueryManager ? FQueryManager->ResultCursor : nullptr;
}

// Call it inside a catch block: the bare throw below needs an exception in flight and ends the
// process without one. Throwing again inside a try lets the handlers sort it by type; exceptions
// of other types pass on unchanged.
void TVARNEXStatementManager::RaiseMasked() const {
  std::vector<std::string> passwords;
  if (FQueryManager) CollectPasswords(*FQueryManager, passwords);
  const auto mask = [&](std::string text) {
    text = MaskSQLSecrets(text);
    // Catches a password quoted in a message without ENCRYPTED WITH before it. The quotes are part
    // of the pattern, so a password such as abc leaves the bare word abc in the message alone.
    for (const auto& p : passwords)
      for (const char quote : {'\'', '"'}) ReplaceAll(text, quote + p + quote, std::string(1, quote) + "***" + quote);
    return text;
  };
  try {
    throw;
  } catch (const EVARNEXSupportError& e) {
    TVARNEXSupportErrorDetails details = e.Details();
    details.Message = mask(details.Message);
    // With nothing masked the original exception goes on as it is; otherwise a new one carries the
    // same code and details with the masked message.
    if (details.Message == e.Details().Message) throw;
    throw EVARNEXSupportError(e.ErrorCode(), details);
  } catch (const EVARNEXEngineError& e) {
    const std::string message = mask(e.ErrorMessage);
    if (message == e.ErrorMessage || FDatabase == nullptr) throw;
    // The place of the error is copied field by field, so the caller still gets its table, field,
    // line and column with the new message.
    TVARNEXErrorDetails d;
    d.RemoteName = e.ErrorRemoteName;
    d.UserName = e.ErrorUserName;
    d.DatabaseName = e.ErrorDatabaseName;
    d.TableName = e.ErrorTableName;
    d.FieldName = e.ErrorFieldName;
    d.IndexName = e.ErrorIndexName;
    d.Message = message;
    d.ProcedureName = e.ErrorProcedureName;
    d.EventName = e.ErrorEventName;
    d.Line = e.ErrorLine;
    d.Column = e.ErrorColumn;
    FDatabase->EngineManager()->RaiseError(e.ErrorCode, d);
  }
}

// Clears what an earlier statement left in the public results, then sets the query's options. Runs
// after the parse, because the options depend on the statement type.
void TVARNEXStatementManager::BeforePrepare() {
  ParametersCount = 0;
  IsLiveResult = InPlaceResult = SelectAllColumns = false;
  TableName.clear();
  RowsAffected = 0;
  TableValid = true;
  RecordsBefore = RecordsAfter = -1;
  KeptFiles.clear();
  TVARNEXQueryManager& q = *FQueryManager;
  const bool select = FStatementType == qtSelect;
  // The caller's wishes count for a SELECT alone: with MaxNumOfRows at 10, an UPDATE still gets
  // -1, no limit.
  q.WantLiveResult = select ? WantLiveResult : true;
  q.MaxNumOfRows = select ? MaxNumOfRows : -1;
}

void TVARNEXStatementManager::AfterPrepare() {
  const TVARNEXQueryManager& q = *FQueryManager;
  IsLiveResult = q.LiveResult;
  InPlaceResult = q.InPlaceResult;
  SelectAllColumns = q.SelectAllColumns;
  ParametersCount = int32_t(FConstantParameters.size());
  // Relies on the order of the kind codes; a kind put inside either range is treated like its
  // neighbours. Outside both, TableName stays empty as BeforePrepare left it.
  if (FStatementType >= qtInsert && FStatementType <= qtDelete) {
    if (const TVARNEXSourceTable* target = q.TargetTable()) TableName = target->TableName();
  } else if (FStatementType >= qtCreateTable && FStatementType <= qtDropIndex && q.ResultCursor) {
    TableName = q.ResultCursor->TableName();
  }
}

int32_t TVARNEXStatementManager::GetStatementParameters(TVARNEXFieldDefinition* definitions, int32_t maxParams,
                                                        std::vector<uint8_t>& recordBuffer,
                                                        std::vector<void*>& blobBuffers) {
  recordBuffer.clear();
  const int32_t n = int32_t(FConstantParameters.size());
  if (n == 0) return 0;
  if (n > std::min(maxParams, kMaxStatementParameters))
    ExecuteError("The statement has " + std::to_string(n) + " parameters, more than " +
                 std::to_string(std::min(maxParams, kMaxStatementParameters)));
  // A parameter typed by what it faces has no size yet: a fixed-size type takes its own.
  const auto sizeOf = [](const TVARNEXExprToken& t) {
    const int32_t size = t.GetParamDataSize();
    return size != 0 ? size : int32_t(GetDefaultDataSize(t.GetParamDataType(), t.GetParamSubType()));
  };
  // Each value takes its size plus one indicator byte. Sizes 4 and 20 give 5 + 21 = 26 bytes, with
  // offsets 0 and 5 and the second value starting at byte 6. The buffer gets its full length at
  // once, so the pointers taken into it below stay valid.
  size_t total = 0;
  for (const TVARNEXExprToken* t : FConstantParameters) total += size_t(sizeOf(*t)) + 1;
  recordBuffer.assign(total, 0);
  uint16_t offset = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TVARNEXExprToken& t = *FConstantParameters[size_t(i)];
    TVARNEXFieldDefinition& d = definitions[i];
    d = TVARNEXFieldDefinition{};
    d.FieldNum = uint16_t(i + 1);
    d.FieldName.Set("Param_" + std::to_string(i));
    d.DataType = t.GetParamDataType();
    d.SubType = t.GetParamSubType();
    d.DataSize = uint16_t(sizeOf(t));
    if (d.DataType == dtBCD) d.DataDecimals = t.DataDecimals();
    d.Offset = offset;
    uint8_t* value = recordBuffer.data() + offset + 1;
    t.GetParamData(value);
    if (d.DataType == dtBlob) {
      void* copy = nullptr;
      // The address follows the 4-byte length and may be unaligned, hence memcpy. The copy is
      // listed for the caller, who has to free it.
      std::memcpy(&copy, value + 4, sizeof copy);
      if (copy) blobBuffers.push_back(copy);
    }
    bool present = !t.IsNull();
    if (present && d.DataType == dtString) {
      // Blank-only texts count as null unless the position is a fixed CHAR.
      size_t len = strnlen(reinterpret_cast<const char*>(value), d.DataSize);
      // The blanks are zeroed in the buffer as well: "ab  " becomes "ab", and three blanks become
      // an absent value. A fixed CHAR keeps them, so three blanks there count as present.
      if (d.SubType != stFixedChar)
        while (len > 0 && value[len - 1] == ' ') value[--len] = 0;
      present = len > 0;
    }
    // 1 for a value, 0 for null; SetStatementParameters reads the byte the same way.
    recordBuffer[offset] = present ? 1 : 0;
    offset = uint16_t(offset + d.DataSize + 1);
  }
  return n;
}

int32_t TVARNEXStatementManager::SetStatementParameters(uint16_t paramCount, const TVARNEXFieldDefinition* definitions,
                                                        const uint8_t* recordBuffer) {
  if (paramCount > kMaxStatementParameters)
    ExecuteError("More than " + std::to_string(kMaxStatementParameters) + " parameters");
  // Stops at the shorter of the two lists: surplus values are ignored, and parameters without a
  // value keep what they held.
  for (size_t i = 0; i < paramCount && i < FConstantParameters.size(); ++i) {
    const TVARNEXFieldDefinition& d = definitions[i];
    TVARNEXExprToken& t = *FConstantParameters[i];
    const uint8_t* at = recordBuffer + d.Offset;
    const bool isNull = at[0] == 0;
    t.SetDataType(d.DataType);
    t.SetSubType(d.SubType);
    if (d.DataType != dtBlob) {
      t.SetDataSize(d.DataSize);
      t.SetDataDecimals(d.DataDecimals);
      t.SetIsNull(isNull);
      // The size is set first and the buffer measured after it, so the copy cannot run past the
      // token's memory.
      if (t.ValueBufferSize() < d.DataSize) ExecuteError("Parameter value too large");
      if (d.DataSize > 0) std::memcpy(t.Value(), at + 1, d.DataSize);
      continue;
    }
    int32_t length = 0;
    const uint8_t* bytes = nullptr;
    std::memcpy(&length, at + 1, 4);
    std::memcpy(&bytes, at + 5, sizeof bytes);
    // A length of 0 with a null address is accepted as an empty BLOB.
    if (length < 0 || (length > 0 && bytes == nullptr)) ExecuteError("Invalid BLOB parameter");
    const bool memo = d.SubType == stMemo;
    // A memo gets one byte more for its closing zero: 5 characters give size 6, with the zero at
    // index 5.
    t.SetDataSize(memo ? length + 1 : length);
    t.SetDataDecimals(0);
    t.SetIsNull(isNull);
    if (t.ValueBufferSize() < t.DataSize()) ExecuteError("Parameter value too large");
    if (length > 0) std::memcpy(t.Value(), bytes, size_t(length));
    if (memo) t.Value()[length] = 0;
  }
  return 0;
}

bool TVARNEXStatementManager::ExecuteStatement(TVARNEXCursor*& resultSet, uint16_t paramCount,
                                               const TVARNEXFieldDefinition* paramDefinitions,
                                               const uint8_t* recordBuffer, bool genPlan, std::string* planText) {
  // Cleared before any check, so the caller holds no old cursor when an error is raised.
  resultSet = nullptr;
  if (planText) planText->clear();
  if (!FQueryManager || !FQueryManager->IsOpen() || FStatementText.empty())
    ExecuteError("No statement has been prepared");
  TVARNEXQueryManager& q = *FQueryManager;
  GeneratePlan = q.GeneratePlan = genPlan;
  // Copied at each run, so a handler set or changed after PrepareStatement still takes effect.
  q.OnAbortProgress = OnAbortProgress;
  // Emptied so that running the statement again does not repeat the plan lines of the run before.
  q.Plan.clear();
  bool done = true;
  const auto start = std::chrono::steady_clock::now();
  try {
    // Inside the try block, so errors from binding are masked like those of the execution.
    if (paramCount != 0) SetStatementParameters(paramCount, paramDefinitions, recordBuffer);
    const bool rows = FStatementType >= qtSelect && FStatementType <= qtDelete;
    if (rows) done = q.ExecuteQuery(resultSet);
    else done = q.ExecuteQuery();
    // A cursor that INSERT, UPDATE or DELETE may have handed back is not passed to the caller.
    if (FStatementType != qtSelect) resultSet = nullptr;
  } catch (...) {
    RaiseMasked();
  }
  // Covers parameter binding as well as execution; the steady clock is not disturbed by changes of
  // the system time.
  ExecutionTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RowsAffected = q.RowsAffected;
  TableValid = q.TableValid;
  RecordsBefore = q.RecordsBefore;
  RecordsAfter = q.RecordsAfter;
  KeptFiles = q.KeptFiles;
  // Also reached when a progress handler stopped the statement, but not after an error, which
  // leaves through RaiseMasked.
  FDatabase->EngineManager()->SQLTrigger(SessionManager(), FDatabase, RowsAffected, ExecutionTime, 0, StatementText(),
                                         FStatementType);
  if (planText && GeneratePlan) {
    for (const auto& line : q.Plan) *planText += line + "\r\n";
    *planText = MaskSQLSecrets(*planText);
  }
  return done;
}

// Replaces the handlers set before, with empty ones too; OnDataLost and OnAbortProgress are left
// as they are.
void TVARNEXStatementManager::SetEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers) {
  OnProgress = Handlers.OnProgress;
  OnSteppedProgress = Handlers.OnSteppedProgress;
  OnLog = Handlers.OnLog;
}

void TVARNEXStatementManager::SaveResultToTable(const std::string& NewDatabaseName, const std::string& NewTableName,
                                                bool SendProgress) {
  // Needs a SELECT whose result is open, so it has to come after an execution and before the next
  // parse or Reset.
  if (!FQueryManager || FStatementType != qtSelect || !FQueryManager->ResultIsOpen)
    ExecuteError("The statement has no result to save");
  try {
    FQueryManager->SaveResultToTable(NewDatabaseName, NewTableName, SendProgress);
  } catch (...) {
    RaiseMasked();
  }
}

}  // namespace varnex
