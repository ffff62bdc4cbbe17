/*
 * Checks that a failure raised through the engine manager reaches callers as EVARNEXEngineError,
 * catchable as EDatabaseError, and that RaiseEngineError builds its exception from the failure
 * recorded last.
 */
#include "engine/components/varnexdb_errors.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/varnexen.h"
#include "platform/db/sysutils.h"

namespace varnex {
namespace {

// Records a failure through the engine manager and returns what a general database-error
// handler sees of it.
TEST(EngineError, IsCaughtAsADatabaseErrorWithThePrefixedMessage) {
  TVARNEXErrorDetails d;
  d.TableName = "customer";
  try {
    EngineManager()->RaiseError(8705, d);
    FAIL() << "RaiseError returned";
  } catch (const platform::db::EDatabaseError& e) {
    auto* engine = dynamic_cast<const EVARNEXEngineError*>(&e);
    // An ASSERT, because engine is dereferenced below.
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(e.Message(),
              "VARNEX Engine Error # 8705 Beginning of table 'customer' unexpectedly encountered");
    EXPECT_STREQ(e.what(), e.Message().c_str());
    EXPECT_EQ(engine->ErrorTableName, "customer");
  }
}

TEST(EngineError, RaiseEngineErrorTakesTheLastRecordAndLeavesUnrelatedFieldsEmpty) {
  TVARNEXErrorDetails d;
  d.DatabaseName = "Inventory";
  // This raise only fills the record that RaiseEngineError reads afterwards; its exception is
  // dropped.
  try {
    EngineManager()->RaiseError(8705, d);
  } catch (const EVARNEXEngineError&) {
  }
  try {
    RaiseEngineError(8705);
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, 8705);
    EXPECT_EQ(e.ErrorDatabaseName, "Inventory");
    // The recorded details held only DatabaseName, so the table name stays empty although 8705 is
    // a table error.
    EXPECT_EQ(e.ErrorTableName, "");
    EXPECT_EQ(e.ErrorFieldName, "");
    EXPECT_EQ(e.ErrorLine, 0u);
    EXPECT_EQ(e.ErrorColumn, 0u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(e.Message().rfind("VARNEX Engine Error # 8705 ", 0), 0u);
    return;
  }
  FAIL() << "RaiseEngineError returned";
}

}  // namespace
}  // namespace varnex
