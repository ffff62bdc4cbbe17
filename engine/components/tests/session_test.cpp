/*
 * Checks how sessions come to exist, get their names, start, stop and refuse changes, with one
 * engine instance shared by the whole test. The fixture brings that instance up and takes it down
 * around each test, so sessions and passwords do not leak between tests. Sessions are found by
 * name without regard to case, and starting one starts the engine and the default session too.
 * Refusals are compared by message text through RefusalOf; the remote test compares the error code
 * instead.
 */
#include "engine/components/varnexdb_session.h"

#include <gtest/gtest.h>

#include "engine/storage/varnexen_errors.h"
#include "engine/components/tests/refusal.h"
#include "platform/db/sysutils.h"

namespace varnex {
namespace {

using platform::db::EDatabaseError;
using platform::db::TComponent;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeEngineComponents(); }
  void TearDown() override { FinalizeEngineComponents(); }
  TVARNEXEngineInstance& Engine() { return *GetEngineInstance(); }
};

TEST_F(SessionTest, TheDefaultSessionExistsAtStartAndIsFoundByAnyCase) {
  ASSERT_NE(DefaultSession(), nullptr);
  EXPECT_EQ(DefaultSession()->SessionName(), "Default");
  EXPECT_EQ(Engine().FindSession(""), DefaultSession());
  EXPECT_EQ(Engine().FindSession("dEfAuLt"), DefaultSession());
  EXPECT_EQ(Engine().FindSession("Other"), nullptr);
  EXPECT_EQ(RefusalOf([&] { Engine().GetSessionByName("Other"); }),
            "Session name 'Other' is not valid");
  EXPECT_FALSE(Engine().Active());

  // A second initialisation creates nothing; only the matching shut-down frees the engine.
  InitializeEngineComponents();
  EXPECT_EQ(Engine().SessionCount(), 1);
  FinalizeEngineComponents();
  EXPECT_NE(GetEngineInstance(), nullptr);
}

TEST_F(SessionTest, StartingASessionStartsTheEngineAndTheDefaultSession) {
  TVARNEXSession s;
  s.SetSessionName("Import");
  // The name clashes although the case differs, and the message quotes the refused spelling. dup
  // is destroyed as the exception leaves the lambda, so s stays the one holder of the name.
  EXPECT_EQ(RefusalOf([&] {
              TVARNEXSession dup;
              dup.SetSessionName("import");
            }),
            "Session name 'import' already exists");
  s.SetLockRetryCount(3);
  TVARNEXSessionManager* m = s.Handle();  // reading the handle starts the session
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(Engine().Active());
  EXPECT_TRUE(DefaultSession()->Active());
  // The manager's name is the session name, an underscore and a number: -1 for this session
  // without an owner, 0 for the owned one in the auto-name test.
  EXPECT_EQ(m->Name, "Import_-1");
  EXPECT_EQ(m->LockRetries(), 3);
  EXPECT_TRUE(m->InsideEngine());
  s.SetLockWaitTime(250);  // live
  EXPECT_EQ(m->LockWait(), 250);

  s.SetRemoteHost("");  // the same value passes
  EXPECT_EQ(RefusalOf([&] { s.SetRemoteHost("depot"); }),
            "Cannot perform this operation on an active session");
  EXPECT_EQ(RefusalOf([&] { s.SetSessionName("Other"); }),
            "Cannot perform this operation on an active session");

  bool stopped = false;
  s.OnShutdown = [&](TVARNEXSession*) { stopped = true; };
  Engine().SetActive(false);  // stops every session
  EXPECT_FALSE(s.Active());
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(DefaultSession()->Active());
}

TEST_F(SessionTest, SettingsKeepTheirBounds) {
  TVARNEXSession s;
  s.SetProgressSteps(150);
  // 150 ends as 20 and is not cut to 100, while 100 itself is kept.
  EXPECT_EQ(s.ProgressSteps(), 20);
  s.SetProgressSteps(100);
  EXPECT_EQ(s.ProgressSteps(), 100);
  s.SetRemoteTimeout(10);
  // Too small a value is raised to the minimum: 10 becomes 60 here, and the ping interval goes
  // from 5 to 30.
  EXPECT_EQ(s.RemoteTimeout(), 60);
  s.SetRemotePingInterval(5);
  EXPECT_EQ(s.RemotePingInterval(), 30);
  EXPECT_EQ(RefusalOf([&] { s.Open(); }), "Session name is missing");
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(RefusalOf([&] { s.AddPassword("x"); }),
            "Cannot perform this operation on an inactive session");
}

TEST_F(SessionTest, AutoSessionNamesFollowTheComponentAndTheFreeNumber) {
  TComponent owner;
  auto* s = new TVARNEXSession(&owner);
  s->SetName("DBSession");
  s->SetAutoSessionName(true);
  EXPECT_EQ(s->SessionName(), "DBSession_1");
  EXPECT_EQ(RefusalOf([&] { s->SetSessionName("x"); }),
            "Cannot perform this operation on the active auto-session");
  EXPECT_EQ(s->Handle()->Name, "DBSession_1_0");
  s->Close();
  s->SetName("Data");
  // The automatic name follows the component, so renaming it from DBSession to Data after Close
  // turns DBSession_1 into Data_1.
  EXPECT_EQ(s->SessionName(), "Data_1");
  EXPECT_EQ(RefusalOf([&] { new TVARNEXSession(&owner); }), "This auto-session already exists");

  TComponent other;
  auto* first = new TVARNEXSession(&other);
  auto* second = new TVARNEXSession(&other);
  // Neither session is automatic yet; the refusal comes from the second session under the same
  // owner.
  EXPECT_EQ(RefusalOf([&] { second->SetAutoSessionName(true); }),
            "The active auto-session can be the only active session");
  (void)first;
}

TEST_F(SessionTest, ARemoteSessionFailsToStartAndStaysInactive) {
  TVARNEXSession s;
  s.SetSessionName("Remote");
  s.SetSessionType(stRemote);
  try {
    s.Open();
    FAIL() << "started";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_REMOTECONNECT);
  }
  EXPECT_FALSE(s.Active());
}

TEST_F(SessionTest, OpenSessionCreatesOnceAndPasswordsReachTheManager) {
  TVARNEXSession* s = Engine().OpenSession("Reports");
  EXPECT_TRUE(s->Active());
  EXPECT_EQ(Engine().OpenSession("REPORTS"), s);
  EXPECT_EQ(Engine().GetSessionNames(), (std::vector<std::string>{"Default", "Reports"}));
  s->AddPassword("secret");
  s->RemoveAllPasswords();
  bool asked = false;
  s->OnPassword = [&](TVARNEXSession*, bool& Continue) {
    asked = true;
    // Continue arrives false, so a handler that leaves it alone declines. The value set here comes
    // back as the result of the manager's call.
    EXPECT_FALSE(Continue);
    Continue = true;
  };
  EXPECT_TRUE(s->Handle()->OnPassword()());
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace varnex
