/*
 * Checks how an engine error code becomes text, a stored record and a thrown EVARNEXEngineError.
 * The message tests format codes against a filled TVARNEXLastError, while the others go through
 * RaiseError and compare the exception with the engine's own record. OS and socket numbers are set
 * beforehand, wait as pending values and are picked up by the next error raised. The last two
 * tests bring in threads to show that neither pending OS numbers nor error records mix between
 * them.
 */
#include "engine/storage/varnexen_errors.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/storage/varnexen.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_os.h"

namespace varnex {
namespace {

// The text fields all differ, so a message that inserts the wrong field fails the comparison.
TVARNEXLastError FullRecord() {
  TVARNEXLastError r;
  r.RemoteName = "srv";
  r.UserName = "admin";
  r.DatabaseName = "Inventory";
  r.TableName = "customer";
  r.FieldName = "Name";
  r.IndexName = "ByName";
  r.Message = "expected ')'";
  r.ProcedureName = "Proc1";
  r.EventName = "Nightly";
  r.Line = 3;
  r.Column = 17;
  r.SessionID = 42;
  r.OSErrorNumber = 11047;
  return r;
}

// An empty name stands for a code that has no constant name. Such a code can still have a message
// of its own, as 10243 does.
struct MessageCase {
  std::uint16_t code;
  const char* name;
  const char* message;
};

// Codes without a message of their own fall back to "An unknown error occurred". That can happen
// with a name (0 and 11284) or without one (11316 and 12345), so name and message are looked up
// independently.
TEST(ErrorMessages, CodesGiveTheirNamesAndMessagesWithTheFields) {
  const MessageCase cases[] = {
      {0, "VARNEX_NONE", "An unknown error occurred"},
      {8705, "VARNEX_BOF", "Beginning of table 'customer' unexpectedly encountered"},
      {9480, "VARNEX_DATABASEFULL",
       "The database 'Inventory' is full and cannot contain any more tables"},
      {9729, "VARNEX_KEYVIOL", "Duplicate key found in the index 'ByName' of the table 'customer'"},
      {10023, "VARNEX_INVALIDIDXDESC",
       "Invalid field number 'Name' specified in the index 'ByName' for the table 'customer'"},
      {10051, "VARNEX_INVALIDFILTER",
       "Filter error for the table 'customer' - expected ')' at line 3, column 17"},
      {10243, "", "Cannot lock the session (ID: 42)"},
      {11016, "VARNEX_OSENOMEM",
       "There is insufficient operating system memory available for the current operation"},
      {11047, "VARNEX_OSUNKNOWN",
       "An unknown operating system error 11047 occurred with the table or backup file 'customer'"},
      {11279, "VARNEX_REMOTEUNKNOWN",
       "An unknown error ('expected ')'') occurred with the connection to the database server "
       "at 'srv', please check the server log"},
      {11284, "VARNEX_REMOTECALLBACK", "An unknown error occurred"},
      {11288, "VARNEX_REMOTENOTAUTH",
       "The user 'admin' is not authorized to perform this operation with the database "
       "'Inventory' on the database server at 'srv'"},
      {11290, "VARNEX_REMOTEINVUSER", "The user name is either invalid or blank"},
      {11300, "", "The procedure 'Proc1' does not exist on the database server at 'srv'"},
      {11303, "",
       "The procedure user 'admin' does not exist for the database 'Proc1' on the database "
       "server at 'srv'"},
      {11306, "", "The event 'Nightly' does not exist on the database server at 'srv'"},
      {11309, "VARNEX_IMPORTERROR",
       "An error occurred during the import into the table 'customer' - expected ')'"},
      {11315, "",
       "An error occurred during a transaction trigger on the database 'Inventory' - expected ')'"},
      {11316, "", "An unknown error occurred"},
      {11949, "VARNEX_SQLPARSE", "SQL parsing error - expected ')' at line 3, column 17"},
      {12292, "VARNEX_SEARCHCOLREQD",
       "Invalid field 'Name' specified for the index 'ByName' in the table 'customer'"},
      {15001, "VARNEX_COMPRESS", "Error compressing data"},
      {15878, "VARNEX_CANNOTLOADLDDRV",
       "The locale support for the table 'customer' is not available or installed"},
      {12345, "", "An unknown error occurred"},
  };
  const TVARNEXLastError record = FullRecord();
  for (const auto& c : cases) {
    // Every row runs through the same two expectations, so the trace is what tells which code
    // failed.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TranslateErrorConstant(c.code), c.name);
    EXPECT_EQ(FormatErrorMessage(c.code, record), c.message);
  }
}

// The limit applies to the finished text and not to the inserted field. A table name of 300
// characters is longer than the limit by itself.
TEST(ErrorMessages, AreCutAt254Characters) {
  TVARNEXLastError r;
  r.TableName = std::string(300, 'x');
  std::string text = FormatErrorMessage(VARNEX_INDEXLIMIT, r);
  EXPECT_EQ(text.size(), 254u);
  // Searching backwards from position 0 can only match at the very start, so a result of 0 proves
  // that the cut took the end of the text and kept its beginning.
  EXPECT_EQ(text.rfind("Maximum or minimum limits", 0), 0u);

  TVARNEXEngineManager engine;
  TVARNEXErrorDetails d;
  d.TableName = r.TableName;
  try {
    // GetErrorString below receives only a code and a buffer, so the table name has to come from
    // the record this call leaves in the engine. Without it the two texts would differ.
    engine.RaiseError(VARNEX_INDEXLIMIT, d);
  } catch (const EVARNEXEngineError&) {
  }
  char buffer[ErrorStringBufferSize];
  engine.GetErrorString(VARNEX_INDEXLIMIT, buffer);
  EXPECT_EQ(std::string(buffer), text);
}

TEST(RaiseError, RecordsTheErrorAndRaisesWithACopyOfIt) {
  TVARNEXEngineManager engine;
  // The socket number is not part of the details. It is left pending in the engine, and RaiseError
  // adds it to both the exception and the record.
  engine.SetSocketErrorNumber(10054);
  TVARNEXErrorDetails d;
  d.TableName = "orders";
  d.Line = 9;
  try {
    engine.RaiseError(VARNEX_TABLEOPEN, d);
    FAIL() << "no exception";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_TABLEOPEN);
    EXPECT_EQ(e.ErrorTableName, "orders");
    EXPECT_EQ(e.ErrorLine, 9u);
    EXPECT_EQ(e.SocketErrorCode, 10054u);
    // The exception text is the formatted message behind a prefix that carries the numeric code.
    EXPECT_STREQ(e.what(), "VARNEX Engine Error # 10031 The table 'orders' is already in use");
    EXPECT_EQ(TVARNEXEngineManager::ConvertExceptionToCode(e), VARNEX_TABLEOPEN);
  }
  // Read after the handler has ended: the engine's record does not depend on the exception object
  // still being alive.
  TVARNEXLastError last = engine.LastError();
  EXPECT_EQ(last.ErrorNumber, VARNEX_TABLEOPEN);
  EXPECT_EQ(last.SocketErrorNumber, 10054u);
  // The pending numbers are consumed by the error that took them.
  try {
    // Raised without details, so the table name must come back empty and not as "orders" from the
    // error before.
    engine.RaiseError(VARNEX_EOF);
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.SocketErrorCode, 0u);
    EXPECT_EQ(e.ErrorTableName, "");
  }
}

// Even std::bad_alloc gives the general code and not the out-of-memory one. The int 42 is no
// std::exception, so it can only be passed as an exception_ptr.
TEST(RaiseError, ForeignExceptionsConvertToTheUnknownOSError) {
  EXPECT_EQ(TVARNEXEngineManager::ConvertExceptionToCode(std::bad_alloc()), VARNEX_OSUNKNOWN);
  EXPECT_EQ(TVARNEXEngineManager::ConvertExceptionToCode(std::runtime_error("x")),
            VARNEX_OSUNKNOWN);
  EXPECT_EQ(TVARNEXEngineManager::ConvertExceptionToCode(std::make_exception_ptr(42)),
            VARNEX_OSUNKNOWN);
}

TEST(RaiseError, ASwallowedEngineErrorIsRecordedWithItsCode) {
  TVARNEXEngineManager engine;
  // The swallowed error is reached through free functions and not through the engine, so one left
  // by earlier code has to be cleared first.
  ClearSwallowedErrors();
  try {
    engine.RaiseError(VARNEX_TABLEOPEN);
  } catch (...) {
    // No exception is passed in, so this has to be called while the handler is still active.
    RecordSwallowedError("closing");
  }
  EXPECT_EQ(LastSwallowedError().Code, VARNEX_TABLEOPEN);
  EXPECT_EQ(LastSwallowedError().Message, "VARNEX Engine Error # 10031 The table '' is already in use");
  ClearSwallowedErrors();
}

TEST(RaiseError, OSErrorMapsTheThreadsLastErrorAndTravelsWithTheNextError) {
  TVARNEXEngineManager engine;
  // OSError returns the engine's code and not the platform's number: a sharing violation becomes
  // VARNEX_OSEACCES and a missing file VARNEX_OSENOENT.
  SetLastOSError(ERROR_SHARING_VIOLATION);
  EXPECT_EQ(engine.OSError(), VARNEX_OSEACCES);
  SetLastOSError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(engine.OSError(), VARNEX_OSENOENT);  // the last mapping stays pending
  try {
    engine.RaiseError(VARNEX_OSENOENT);
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.OSErrorCode, VARNEX_OSENOENT);
  }
  // A pending number of one thread does not leak into another thread's error.
  SetLastOSError(ERROR_SHARING_VIOLATION);
  engine.OSError();
  // Starts at 1 so that the 0 expected below can only come from the handler in the thread.
  std::uint32_t otherThread = 1;
  std::thread t([&] {
    try {
      engine.RaiseError(VARNEX_EOF);
    } catch (const EVARNEXEngineError& e) {
      otherThread = e.OSErrorCode;
    }
  });
  t.join();
  EXPECT_EQ(otherThread, 0u);
}

TEST(RaiseError, ThreadsRaisingAtOnceEachGetTheirOwnRecord) {
  TVARNEXEngineManager engine;
  // Each thread gets its own copy of the table name, while the counter goes by reference and needs
  // std::ref, because std::thread copies its arguments.
  auto raiser = [&](std::string table, int& mismatches) {
    for (int i = 0; i < 2000; ++i) {
      TVARNEXErrorDetails d;
      d.TableName = table;
      try {
        engine.RaiseError(VARNEX_BOF, d);
      } catch (const EVARNEXEngineError& e) {
        // Neither "alpha" nor "beta" contains the other, so a record or text taken from the other
        // thread is noticed.
        if (e.ErrorTableName != table || e.ErrorText.find(table) == std::string::npos) {
          ++mismatches;
        }
      }
    }
  };
  // One counter for each thread needs no locking, as the sum is read only after both joins.
  int m1 = 0, m2 = 0;
  std::thread a(raiser, "alpha", std::ref(m1));
  std::thread b(raiser, "beta", std::ref(m2));
  a.join();
  b.join();
  EXPECT_EQ(m1 + m2, 0);
}

}  // namespace
}  // namespace varnex
