/*
 * Checks a session's databases, settings, folders, hooks and backup names. The fixture initializes
 * an engine and starts one session, and the tests work through that session with a scratch folder
 * for files. Remote behaviour is tested by pointing the session at a FakeRemote that counts the
 * calls it gets. Tests that change process-wide state, such as the current folder or TMPDIR, put
 * it back themselves.
 */
#include "engine/storage/varnexen_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage4_doubles.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/storage/varnexen_database.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_osfault.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {
namespace {

using testing::ErrorCodeOf;
using testing::FakeRemote;
using testing::ScratchDir;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Initialize("varnex.lck");
    session = engine.StartSession();
  }
  std::string Dir(const std::string& sub = "") {
    if (!sub.empty()) std::filesystem::create_directories(dir.Path(sub));
    return (sub.empty() ? dir.Root() : dir.Path(sub)) + "/";
  }

  // Declared before the engine so that it is destroyed after it: the folder still exists while the
  // engine shuts down and lets go of its files.
  ScratchDir dir;
  TVARNEXEngineManager engine;
  TVARNEXSessionManager* session = nullptr;
};

TEST_F(SessionTest, DatabasesAreSharedByDirectoryWithUseCounts) {
  TVARNEXDatabaseManager* a = session->OpenDatabase("DB", Dir(), false, false, false);
  // Spaces around the directory are trimmed and the name is ignored here, so this open finds the
  // first database and raises its use count to 2.
  TVARNEXDatabaseManager* b = session->OpenDatabase("Other", "  " + Dir() + "  ", true, false, false);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->UseCount, 2);
  EXPECT_FALSE(a->KeepTablesOpen());  // the first open decides
  EXPECT_NE(a->Handle(), 0u);

  // With CompareNames, two names for one directory are two databases.
  TVARNEXDatabaseManager* c = session->OpenDatabase("Other", Dir(), true, false, true);
  EXPECT_NE(a, c);
  EXPECT_TRUE(c->KeepTablesOpen());
  EXPECT_EQ(session->DatabaseCount(), 2u);

  // The first close lowers the count from 2 to 1 and the database stays. The second close removes
  // it, so the pointer must not be used after that.
  session->CloseDatabase(a, false);
  EXPECT_EQ(a->UseCount, 1);
  EXPECT_EQ(session->DatabaseCount(), 2u);
  session->CloseDatabase(a, false);
  EXPECT_EQ(session->DatabaseCount(), 1u);
  session->CloseDatabase(c, false);
  EXPECT_FALSE(session->HasOpenDirectories());
}

TEST_F(SessionTest, DirectoryOfANameWithoutPath) {
  TVARNEXDatabaseManager* memory = session->OpenDatabase("memory", "", false, false, false);
  EXPECT_EQ(memory->Directory(), "");
  EXPECT_TRUE(memory->InMemory());
  // The current folder (the scratch folder here: opening leaves a lock file and a journal).
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Root());
  TVARNEXDatabaseManager* current = session->OpenDatabase("Local", "", false, false, false);
  // The current folder belongs to the whole process, so it is restored right after the open. The
  // database has already fixed its directory by then and still names the scratch folder.
  std::filesystem::current_path(before);
  EXPECT_EQ(current->Directory(), AddTrailingBackslash(dir.Root()));
  EXPECT_FALSE(current->InMemory());
  // A long name is cut to 60 characters.
  TVARNEXDatabaseManager* longName =
      session->OpenDatabase(std::string(61, 'n'), Dir("long"), false, false, false);
  EXPECT_EQ(longName->Name(), std::string(60, 'n'));
}

TEST_F(SessionTest, The513thDatabaseFailsAndRegistersNothing) {
  // Each open uses a different directory, since a repeated one would share a database and raise
  // its use count instead of filling a new slot.
  for (int i = 0; i < MaxSessionDatabases; ++i)
    session->OpenDatabase("Memory", "M" + std::to_string(i), false, false, false);
  EXPECT_EQ(session->DatabaseCount(), 512u);
  try {
    session->OpenDatabase("Memory", "M512", false, false, false);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Handle objects container capacity (512) exceeded");
  }
  EXPECT_EQ(session->DatabaseCount(), 512u);
}

TEST_F(SessionTest, SettingsAndProgress) {
  EXPECT_FALSE(session->ForceBufferFlush());
  EXPECT_FALSE(session->StrictChangeDetection());
  EXPECT_EQ(session->LockRetries(), 15);
  EXPECT_EQ(session->LockWait(), 100);
  EXPECT_EQ(session->LockProtocol(), 0);
  EXPECT_EQ(session->Progress(), 20);
  EXPECT_EQ(session->ProgressPercent(), 5);
  session->SetProgress(0);
  // Progress 0 means a single report at 100 percent and needs its own case, as the other values
  // fit 100 / Progress: 20 gives 5, and 3 gives 33 with the fraction dropped.
  EXPECT_EQ(session->ProgressPercent(), 100);
  session->SetProgress(3);
  EXPECT_EQ(session->ProgressPercent(), 33);

  // Two sessions of one process keep their own settings and databases.
  TVARNEXSessionManager* other = engine.StartSession();
  session->SetLockWait(5);
  EXPECT_EQ(other->LockWait(), 100);
  TVARNEXDatabaseManager* a = session->OpenDatabase("DB", Dir(), false, false, false);
  TVARNEXDatabaseManager* b = other->OpenDatabase("DB", Dir(), false, false, false);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->UseCount, 1);
  EXPECT_EQ(b->UseCount, 1);
}

TEST_F(SessionTest, RemoteSettingsAreSentOnlyWhenTheyChange) {
  FakeRemote remote;
  session->Remote = &remote;
  // These three calls repeat the defaults, so nothing is sent. The four real changes below send
  // one message each.
  session->SetLockWait(100);
  session->SetLockRetries(15);
  session->SetProgress(20);
  EXPECT_EQ(remote.sessionParams, 0);
  session->SetLockWait(250);
  session->SetForceBufferFlush(true);
  session->SetStrictChangeDetection(true);
  session->SetLockProtocol(1);
  EXPECT_EQ(remote.sessionParams, 4);
  // Without a login a changed value is not sent, so the count stays at 4.
  remote.loggedIn = false;
  session->SetLockRetries(3);
  EXPECT_EQ(remote.sessionParams, 4);
  // The remote is a local object that dies before the fixture's engine, so the session must let go
  // of it first.
  session->Remote = nullptr;
}

TEST_F(SessionTest, RemoteDatabasesByName) {
  FakeRemote remote;
  session->Remote = &remote;
  TVARNEXDatabaseManager* a = session->OpenDatabase("Trivok Database", "", false, false, false);
  EXPECT_EQ(a->RemoteID, 77u);
  EXPECT_EQ(a->Directory(), "");
  EXPECT_EQ(a->ProperDatabaseName(), "Trivok Database");
  EXPECT_EQ(session->OpenDatabase(" trivok database ", "", false, false, false), a);
  EXPECT_EQ(a->UseCount, 2);
  // The second open found a known database and still asked the server.
  EXPECT_EQ(remote.opens, 2);
  // A name the server refuses registers nothing.
  remote.refuseOpen = true;
  EXPECT_THROW(session->OpenDatabase("Unknown", "", false, false, false), std::runtime_error);
  EXPECT_EQ(session->DatabaseCount(), 1u);
  // The server side mirrors a client's database without asking anyone.
  EXPECT_EQ(session->OpenDatabase("Trivok Database", "", false, true, false), a);
  // Closing never raises, even when the server cannot be told.
  session->CloseDatabase(a, false);
  session->CloseDatabase(a, false);
  session->CloseDatabase(a, false);
  // The server is told once for three closes, when the last use ends.
  EXPECT_EQ(remote.closes, 1);
  EXPECT_EQ(session->DatabaseCount(), 0u);
  session->Remote = nullptr;
}

TEST_F(SessionTest, PrivateDirectory) {
  const std::string fallback = session->PrivateDirectory();
  EXPECT_EQ(fallback, DefaultPrivateDirectory());
  struct stat st {};
  std::string os = fallback;
  for (char& c : os)
    if (c == '\\') c = '/';
  // Unlike stat, lstat does not follow a link, so a link in place of the folder would fail the
  // directory check.
  ASSERT_EQ(lstat(os.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  session->SetPrivateDirectory("  " + dir.Root() + " ");
  EXPECT_EQ(session->PrivateDirectory(), dir.Root() + "\\");
  // An empty name selects the current folder, not the default private one.
  session->SetPrivateDirectory("");
  EXPECT_EQ(session->PrivateDirectory(), AddTrailingBackslash(CurrentDirectory()));
}

TEST_F(SessionTest, DefaultPrivateDirectoryRefusesForeignOrOpenFolders) {
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string savedValue = saved ? saved : "";
  setenv("TMPDIR", dir.Root().c_str(), 1);
  const std::string user = dir.Path("varnex-" + std::to_string(geteuid()));

  // An open folder of our own is closed to others.
  ASSERT_EQ(mkdir(user.c_str(), 0777), 0);
  // The umask can remove bits from the mode given to mkdir, so chmod makes sure that the folder
  // really starts open to others.
  chmod(user.c_str(), 0777);
  EXPECT_EQ(DefaultPrivateDirectory(), SlashesToBackslashes(user) + "\\");
  struct stat st {};
  ASSERT_EQ(stat(user.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A planted link is not followed: the session takes a folder of its own process.
  rmdir(user.c_str());
  ASSERT_EQ(mkdir(dir.Path("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.Path("elsewhere").c_str(), user.c_str()), 0);
  EXPECT_EQ(DefaultPrivateDirectory(),
            SlashesToBackslashes(user) + "-" + std::to_string(CurrentProcessID()) + "\\");

  if (saved) setenv("TMPDIR", savedValue.c_str(), 1); else unsetenv("TMPDIR");
}

// The folder check goes through the OS services: a refused folder of the user falls back to
// one of the process, and with neither there is no default.
TEST_F(SessionTest, DefaultPrivateDirectoryAsksTheOSServices) {
  const char* saved = std::getenv("TMPDIR");
  const std::string savedValue = saved ? saved : "";
  setenv("TMPDIR", dir.Root().c_str(), 1);
  const std::string user = SlashesToBackslashes(dir.Path("varnex-" + std::to_string(geteuid())));
  {
    TVARNEXFaultInjectingOSServices faults;
    TVARNEXScopedOSServices use(faults);
    // The first folder call fails and the second, for the name with the process ID, succeeds.
    faults.FailNth(TVARNEXFaultOp::Folder, 1);
    EXPECT_EQ(DefaultPrivateDirectory(), user + "-" + std::to_string(CurrentProcessID()) + "\\");
    faults.FailFrom(TVARNEXFaultOp::Folder, 1);
    EXPECT_EQ(DefaultPrivateDirectory(), "");
    // Two lookups with two folder calls each: the user's folder, then the one of the process.
    EXPECT_EQ(faults.Calls(TVARNEXFaultOp::Folder), 4u);
  }
  // The real services are back once the block ends, so the first choice works again.
  EXPECT_EQ(DefaultPrivateDirectory(), user + "\\");
  if (saved) setenv("TMPDIR", savedValue.c_str(), 1); else unsetenv("TMPDIR");
}

TEST_F(SessionTest, InsideEngineKeepsThePasswordHandlerAside) {
  int asked = 0;
  session->SetOnPassword([&] { return ++asked > 0; });
  // Entering the engine sets the handler aside and leaving restores it, so the null assigned in
  // between is lost and the original handler answers.
  session->SetInsideEngine(true);
  session->SetOnPassword(nullptr);  // a callback may change it meanwhile
  session->SetInsideEngine(false);
  ASSERT_TRUE(session->OnPassword());
  EXPECT_TRUE(session->OnPassword()());
  EXPECT_EQ(asked, 1);

  EXPECT_FALSE(session->IsServer());
  engine.IsServer = true;
  EXPECT_TRUE(session->IsServer());
  // While engine code runs, the session does not count as a server session, even though the
  // engine's own flag is still set.
  session->SetInsideEngine(true);
  EXPECT_FALSE(session->IsServer());
  session->SetInsideEngine(false);
  engine.IsServer = false;
}

TEST_F(SessionTest, BackupNamesStayInTheAllowedFolders) {
  // With no allowed folders configured, a name is trimmed and otherwise accepted as it is.
  EXPECT_EQ(session->ResolveBackupName(" /any/where/b.bkp "), "/any/where/b.bkp");
  session->BackupDirectories = {"/srv/backups"};
  // An empty result means refused. A bare name goes into the allowed folder; a full path must lie
  // in that folder, compared without case and with either slash. Refused are parent steps, drive
  // prefixes, control characters and names without a file part.
  struct Case {
    const char* name;
    const char* resolved;
  } cases[] = {
      {"b.bkp", "/srv/backups\\b.bkp"},
      {"/srv/backups/b.bkp", "\\srv\\backups\\b.bkp"},
      {"\\SRV\\Backups\\b.bkp", "\\SRV\\Backups\\b.bkp"},
      {"/srv/other/b.bkp", ""},
      {"/srv/backups/../db/t.dat", ""},
      {"..", ""},
      {"c:b.bkp", ""},
      {"/srv/backups/", ""},
      {"b\x01.bkp", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(session->ResolveBackupName(c.name), c.resolved) << c.name;
}

TEST_F(SessionTest, HooksRunOnlyWhenSet) {
  // Both variables start with recognizable values, so a call without a hook that still wrote to
  // them would show.
  std::string path = "kept";
  std::uint32_t rights = 7;
  session->DoGetPath("DB", path);
  session->DoGetRights("DB", rights);
  session->DoCheckRights(nullptr, rnRead);
  EXPECT_EQ(path, "kept");
  EXPECT_EQ(rights, 7u);
  session->OnGetPath = [](const std::string& name, std::string& p) { p = "/data/" + name; };
  session->OnCheckRights = [&](TVARNEXDatabaseManager*, std::uint8_t right) {
    // A hook refuses a right by raising an error, which has to pass through DoCheckRights to the
    // caller.
    if (right == rnBackup) engine.RaiseError(VARNEX_OSEACCES);
  };
  session->DoGetPath("DB", path);
  EXPECT_EQ(path, "/data/DB");
  EXPECT_EQ(ErrorCodeOf([&] { session->DoCheckRights(nullptr, rnBackup); }), VARNEX_OSEACCES);
}

}  // namespace
}  // namespace varnex
