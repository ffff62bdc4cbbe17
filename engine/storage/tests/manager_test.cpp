/*
 * Checks the engine manager on its own, then its server administration over in-memory doubles, and
 * last a client socket double. The plain tests build an engine and read back settings, lock
 * positions, counts and the effects of hooks. The administration tests share a fixture whose
 * factory gives the engine a FakeServer. Calls go from the engine through FakeServer to
 * FakeConfiguration, whose boolean answers come back as error codes that CodeOf catches. The
 * factory has to be set before Initialize, because that call runs it.
 */
#include "engine/storage/varnexen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "engine/support/varnexcr.h"

namespace varnex {
namespace {

TEST(EngineManager, StartsWithTheDefaultSettings) {
  TVARNEXEngineManager e;
  EXPECT_FALSE(e.Initialized());
  EXPECT_EQ(e.LockFileName, "varnex.lck");
  EXPECT_EQ(e.DataExtension + e.IndexExtension + e.BlobExtension, ".dat.idx.blb");
  EXPECT_EQ(e.DataBackupExtension + e.IndexBackupExtension + e.BlobBackupExtension, ".dbk.ibk.bbk");
  EXPECT_EQ(e.DataUpgradeExtension + e.IndexUpgradeExtension + e.BlobUpgradeExtension, ".dup.iup.bup");
  EXPECT_EQ(e.DataTempExtension + e.IndexTempExtension + e.BlobTempExtension, ".dat.idx.blb");
  EXPECT_EQ(e.MaxDataBufferSize, 32768u);
  EXPECT_EQ(e.MaxIndexBufferSize, 65536u);
  EXPECT_EQ(e.MaxBlobBufferCount, 8192u);
  EXPECT_EQ(e.ReadLockTimeout + e.WriteLockTimeout + e.TransLockTimeout, 270);
  EXPECT_EQ(e.MaxReadLockCount, 100);
  EXPECT_EQ(e.MaximumFileSize, 128000000000LL);
  EXPECT_EQ(e.MaximumNumRecords, 1000000000u);

  // The digest has to follow the signature, so it is compared with a fresh MD5 of the text both
  // before and after SetSignature. An MD5 digest is 16 bytes long, which is the length compared.
  TMD5Digest digest;
  MD5String(e.Signature(), digest);
  EXPECT_EQ(std::memcmp(e.SignatureDigest().data(), &digest, 16), 0);
  e.SetSignature("other");
  MD5String("other", digest);
  EXPECT_EQ(std::memcmp(e.SignatureDigest().data(), &digest, 16), 0);
}

TEST(EngineManager, InitializeComputesTheLockByteLayout) {
  TVARNEXEngineManager e;
  e.Initialize("trivok.lck");
  EXPECT_TRUE(e.Initialized());
  EXPECT_EQ(e.LockFileName, "trivok.lck");
  const TVARNEXLockLayout& l = e.LockLayout();
  // This is the largest signed 64-bit value. The other positions are derived from it downwards,
  // far beyond the 128000000000 bytes a file may reach by default.
  EXPECT_EQ(l.FileLockByte, 9223372036854775807LL);
  EXPECT_EQ(l.FileLockRange, 65535);
  // The file lock position less its range: 9223372036854775807 - 65535 = 9223372036854710272. The
  // read lock position then lies 4096 lower, at 9223372036854706176, and the two write positions
  // equal it.
  EXPECT_EQ(l.TransLockByte, 9223372036854710272LL);
  EXPECT_EQ(l.TransLockRange, 4096);
  EXPECT_EQ(l.ReadLockByte, 9223372036854706176LL);
  EXPECT_EQ(l.ReadLockRange, 65535);
  EXPECT_EQ(l.WriteLockByte, 9223372036854706176LL);
  EXPECT_EQ(l.WriteLockRange, 65535);
  EXPECT_EQ(l.TransWriteLockByte, 9223372036854706176LL);
  // The product of the read and transaction ranges: 65535 * 4096 = 268431360. It fits in 32 bits,
  // but the positions above need 64.
  EXPECT_EQ(l.TransWriteLockRange, 268431360);
  EXPECT_EQ(l.RecordLockByte, 9223372036854775807LL);
  EXPECT_EQ(l.RecordLockRange, 1000000000);
  // The record lock position less its range of 1000000000, which is also the default for
  // MaximumNumRecords. A change to that range moves this position too.
  EXPECT_EQ(l.SemaphoreLockByte, 9223372035854775807LL);
  EXPECT_EQ(l.SemaphoreLockRange, 1024);
}

// Reset must drop what came into being through use (sessions, files, locales, the initialized
// state) and leave what the caller configured. The buffer size is changed from its default first,
// so that a Reset to defaults would show.
TEST(EngineManager, ResetFreesWhatWorkOpenedAndKeepsTheSettings) {
  TVARNEXEngineManager e;
  e.MaxDataBufferSize = 4096;
  e.Initialize("x.lck");
  e.StartSession();
  TVARNEXSessionManager* s = e.StartSession();
  EXPECT_EQ(s->EngineManager(), &e);
  TVARNEXFile* f = nullptr;
  // The file is left open on purpose, so that Reset has something to free. A result above zero
  // means success.
  ASSERT_GT(e.CreateFile("Memory\\a.dat", true, false, false, f), 0);
  EXPECT_EQ(e.SessionCount(), 2u);
  // One of the two sessions is closed by hand, and the other is left for Reset to free.
  e.CloseSession(s);
  EXPECT_EQ(e.SessionCount(), 1u);
  e.Reset();
  EXPECT_FALSE(e.Initialized());
  EXPECT_EQ(e.SessionCount(), 0u);
  EXPECT_EQ(e.MemoryFileCount(), 0u);
  EXPECT_EQ(e.PhysicalFileCount(), 0u);
  EXPECT_TRUE(e.LocaleList().empty());
  EXPECT_EQ(e.MaxDataBufferSize, 4096u);
  EXPECT_EQ(e.LockFileName, "x.lck");
}

TEST(EngineManager, NamesVersionsAndRequests) {
  EXPECT_EQ(TVARNEXEngineManager::VersionToStr(0), "1.00");
  EXPECT_EQ(TVARNEXEngineManager::VersionToStr(6), "4.00");
  // Versions run from 0 to 6. The first number past the end gives an empty name, not an error, and
  // ValidVersion draws the same line.
  EXPECT_EQ(TVARNEXEngineManager::VersionToStr(7), "");
  EXPECT_TRUE(TVARNEXEngineManager::ValidVersion(6));
  EXPECT_FALSE(TVARNEXEngineManager::ValidVersion(7));
  EXPECT_EQ(TVARNEXEngineManager::TranslateRequestConstant(0), "REQUEST_CONNECTPARAMS");
  EXPECT_EQ(TVARNEXEngineManager::TranslateRequestConstant(1250), "REQUEST_GETUTCDATETIME");
  EXPECT_EQ(TVARNEXEngineManager::TranslateRequestConstant(1360), "REQUEST_DELETERECORDBLOCK");
  EXPECT_EQ(TVARNEXEngineManager::TranslateRequestConstant(460), "");
  int named = 0;
  // Walks the whole code range, gaps included, and counts the codes that have a name. A name
  // added, lost or given to a gap such as 460 changes the total, so the count has to be updated
  // along with the table.
  for (std::uint32_t code = 0; code <= 1400; ++code) {
    named += !TVARNEXEngineManager::TranslateRequestConstant(code).empty();
  }
  EXPECT_EQ(named, 153);
}

TEST(EngineManager, CustomFunctionsComeFromTheirEventAndAreFoundByPositionOrName) {
  TVARNEXEngineManager e;
  e.Events.OnGetCustomFunctions = [](int& count, TVARNEXFunctionDefinition* defs, int size) {
    // The handler gets a fixed array of 1023 entries and reports through count how many it filled.
    // The lambda returns void, which this fatal assertion needs, as it leaves by a plain return.
    ASSERT_EQ(size, 1023);
    const char* names[] = {"Soundex", "DaysBetween"};
    for (int i = 0; i < 2; ++i) {
      // Names are stored with a length and no terminating zero is copied, so readers must go by
      // the length: 7 for Soundex, 11 for DaysBetween.
      defs[i].FunctionNameLength = static_cast<std::uint8_t>(std::strlen(names[i]));
      std::memcpy(defs[i].FunctionName, names[i], defs[i].FunctionNameLength);
    }
    count = 2;
  };
  e.Initialize("x.lck");
  EXPECT_EQ(e.FunctionCount(), 2);
  // Positions count from 1. With two functions, 1 and 2 are valid, while 0 and 3 give null.
  EXPECT_EQ(e.GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(e.GetFunctionDefinitionByPos(3), nullptr);
  ASSERT_NE(e.GetFunctionDefinitionByPos(2), nullptr);
  EXPECT_EQ(e.GetFunctionDefinitionByPos(2)->Name(), "DaysBetween");
  // Lookup by name ignores case and returns the very entry that lookup by position gives, so the
  // pointers can be compared.
  EXPECT_EQ(e.GetFunctionDefinitionByName("SOUNDEX"), e.GetFunctionDefinitionByPos(1));
  EXPECT_EQ(e.GetFunctionDefinitionByName("none"), nullptr);
  e.Reset();
  EXPECT_EQ(e.FunctionCount(), 0);

  // The buffer starts with two bytes in it, so the check below fails if the call merely leaves the
  // result untouched.
  TVARNEXByteBuffer result{1, 2};
  e.CustomFunction("SOUNDEX", 0, nullptr, 1, 0, result);
  EXPECT_TRUE(result.empty());  // no handler: not evaluated
}

TEST(EngineManager, HooksRunInsideTheEngineAndNestedCallsKeepTheFlag) {
  TVARNEXEngineManager e;
  TVARNEXSessionManager* s = e.StartSession();
  // Records the flag at three moments: on entering the outer hook, inside the nested one, and back
  // in the outer hook.
  std::vector<bool> seen;
  int depth = 0;
  e.Events.OnTrigger = [&](int, TVARNEXSessionManager* session, const void*, void*, std::int32_t,
                           TVARNEXCursor*, TVARNEXDatabaseManager*) {
    seen.push_back(session->InsideEngine());
    // Limits the nesting to one level. The nested Trigger runs this same handler with depth 1 and
    // skips the block; without the counter the handler would call itself without end.
    if (depth++ == 0) {
      e.Trigger(2, session, nullptr, nullptr, 0, nullptr, nullptr);
      seen.push_back(session->InsideEngine());  // still set after the nested call
    }
  };
  EXPECT_FALSE(s->InsideEngine());
  e.Trigger(1, s, nullptr, nullptr, 0, nullptr, nullptr);
  // The third value is the telling one. If the nested call simply cleared the flag on its way out,
  // the outer hook would see false after it.
  EXPECT_EQ(seen, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(s->InsideEngine());

  // An exception from the hook reaches the caller and leaves the flag clear.
  e.Events.OnSQLTrigger = [](TVARNEXSessionManager*, TVARNEXDatabaseManager*, std::int32_t,
                             double, double, const std::string&, int) {
    throw std::runtime_error("hook failed");
  };
  EXPECT_THROW(e.SQLTrigger(s, nullptr, 0, 0, 0, "SELECT 1", 0), std::runtime_error);
  EXPECT_FALSE(s->InsideEngine());

  // Without a handler nothing is called and the flag stays as it was.
  e.RecordLockTrigger(1, s, 5, nullptr, nullptr);
  EXPECT_FALSE(s->InsideEngine());
}

// ---- Server administration over a fake server ---------------------------------------------

class FakeConfiguration : public TVARNEXServerConfiguration {
 public:
  std::set<std::string> users, databases, procedures, events;
  std::map<std::string, std::set<std::string>> dbUsers;
  TVARNEXServerConfig server;

  void GetUserList(TVARNEXNameList& l) override { l.assign(users.begin(), users.end()); }
  bool GetUser(const std::string& n, TVARNEXServerUser&) override { return users.count(n); }
  bool AddUser(const std::string& n, const TVARNEXServerUser&) override {
    return users.insert(n).second;
  }
  bool ModifyUser(const std::string& n, const TVARNEXServerUser&) override { return users.count(n); }
  bool ModifyUserPassword(const std::string& n, const std::string&) override { return users.count(n); }
  bool DeleteUser(const std::string& n) override { return users.erase(n); }
  void GetAllDatabaseList(TVARNEXNameList& l) override { l.assign(databases.begin(), databases.end()); }
  bool GetDatabase(const std::string& n, TVARNEXServerDatabase&) override { return databases.count(n); }
  bool AddDatabase(const std::string& n, const TVARNEXServerDatabase& d, bool& bad) override {
    // The extra flag lets the caller tell a bad definition from a duplicate, since both return
    // false. With a bad definition the insert is skipped, so nothing is stored.
    bad = d.Directory.empty();
    return !bad && databases.insert(n).second;
  }
  bool ModifyDatabase(const std::string& n, const TVARNEXServerDatabase& d, bool& bad) override {
    bad = d.Directory.empty();
    return !bad && databases.count(n);
  }
  bool DeleteDatabase(const std::string& n) override { return databases.erase(n); }
  bool GetDatabaseUserList(const std::string& n, TVARNEXNameList&) override { return databases.count(n); }
  bool GetDatabaseUser(const std::string& d, const std::string& u, TVARNEXRights&) override {
    return dbUsers[d].count(u);
  }
  bool AddDatabaseUser(const std::string& d, const std::string& u, TVARNEXRights) override {
    // Indexing the map creates an empty set for an unknown database, so this add succeeds even
    // when the database was never added. The engine has to check for the database itself.
    return dbUsers[d].insert(u).second;
  }
  bool ModifyDatabaseUser(const std::string& d, const std::string& u, TVARNEXRights) override {
    return dbUsers[d].count(u);
  }
  bool DeleteDatabaseUser(const std::string& d, const std::string& u) override {
    return dbUsers[d].erase(u);
  }
  void GetAllProcedureList(TVARNEXNameList&) override {}
  bool GetProcedure(const std::string& n, TVARNEXServerProcedure&) override { return procedures.count(n); }
  bool AddProcedure(const std::string& n, const TVARNEXServerProcedure&) override {
    return procedures.insert(n).second;
  }
  bool ModifyProcedure(const std::string& n, const TVARNEXServerProcedure&) override {
    return procedures.count(n);
  }
  bool DeleteProcedure(const std::string& n) override { return procedures.erase(n); }
  bool GetProcedureUserList(const std::string& n, TVARNEXNameList&) override { return procedures.count(n); }
  bool GetProcedureUser(const std::string&, const std::string&, TVARNEXRights&) override { return false; }
  bool AddProcedureUser(const std::string&, const std::string&, TVARNEXRights) override { return true; }
  bool ModifyProcedureUser(const std::string&, const std::string&, TVARNEXRights) override { return false; }
  bool DeleteProcedureUser(const std::string&, const std::string&) override { return false; }
  void GetEventList(TVARNEXNameList&) override {}
  bool GetEvent(const std::string& n, TVARNEXServerEvent&) override { return events.count(n); }
  bool AddEvent(const std::string& n, const TVARNEXServerEvent&) override { return events.insert(n).second; }
  bool ModifyEvent(const std::string& n, const TVARNEXServerEvent&) override { return events.count(n); }
  bool DeleteEvent(const std::string& n) override { return events.erase(n); }
  void GetServer(TVARNEXServerConfig& c) override { c = server; }
  void ModifyServer(const TVARNEXServerConfig& c) override { server = c; }
};

// Stands in for a real server: it returns fixed figures and records the calls the tests look at.
// The configuration is held by value, so its content lives as long as the server.
class FakeServer : public TVARNEXServerManager {
 public:
  explicit FakeServer(const TVARNEXServerSettings& s) : name_(s.ServerName) {}
  const std::string& ServerName() const override { return name_; }
  TVARNEXServerConfiguration& ServerConfiguration() override { return config; }
  void SetDeadSessionTimerInterval(std::uint32_t ms) override { timerInterval = ms; }
  void StartMainServer() override { ++starts; }
  void StopMainServer() override {}
  void StartAdminServer() override { ++starts; }
  void StopAdminServer() override {}
  double GetUTCDateTime() override { return 1.5; }
  std::int32_t GetUpTime() override { return 77; }
  std::int32_t GetMemoryUsage() override { return 0; }
  std::int32_t GetServerSessionCount() override { return 3; }
  std::int32_t GetConnectedServerSessionCount() override { return 2; }
  bool GetServerSessionInfo(std::int32_t, TVARNEXServerSessionInfo&) override { return true; }
  bool DisconnectServerSession(std::int32_t) override { return true; }
  bool RemoveServerSession(std::int32_t) override { return true; }

  FakeConfiguration config;
  std::uint32_t timerInterval = 0;
  // Counts main and admin starts together, so one start of each gives 2.
  int starts = 0;

 private:
  std::string name_;
};

// Runs the call and returns the code of the engine error it raised, or 0 if it raised none.
// Exceptions of other types pass through and fail the test. The remote name is written just when
// an error was caught and the caller asked for it.
std::uint16_t CodeOf(const std::function<void()>& call, std::string* remote = nullptr) {
  try {
    call();
  } catch (const EVARNEXEngineError& e) {
    if (remote) *remote = e.ErrorRemoteName;
    return e.ErrorCode;
  }
  return 0;
}

class ServerAdministration : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.IsServer = true;
    engine.ServerManagerFactory = [this](TVARNEXEngineManager&, const TVARNEXServerSettings& s) {
      auto server = std::make_unique<FakeServer>(s);
      // The plain pointer is taken before ownership moves to the engine. It is valid only while
      // the engine keeps the server, so tests must not use it after the engine has let the server
      // go.
      fake = server.get();
      return server;
    };
    TVARNEXServerSettings settings;
    settings.ServerName = "MARDOC";
    engine.Initialize("x.lck", settings);
    // Shows that Initialize really ran the factory. A null pointer here stops the test before its
    // body uses it.
    ASSERT_NE(fake, nullptr);
  }
  TVARNEXEngineManager engine;
  FakeServer* fake = nullptr;
};

TEST_F(ServerAdministration, RefusalsRaiseTheirCodesNamingTheServer) {
  TVARNEXServerDatabase db{"inventory", "/srv/db"};
  std::string remote;
  // The fake would accept these names, so the refusals are the engine's own. They cover two
  // reserved names, compared without case, and a name of nothing but spaces.
  EXPECT_EQ(CodeOf([&] { engine.AddServerDatabase("memory", db); }, &remote), VARNEX_REMOTEINVDB);
  EXPECT_EQ(remote, "MARDOC");
  EXPECT_EQ(CodeOf([&] { engine.AddServerDatabase("Remote_QUERY", db); }), VARNEX_REMOTEINVDB);
  EXPECT_EQ(CodeOf([&] { engine.AddServerDatabase("  ", db); }), VARNEX_REMOTEINVDB);
  // A valid name with an empty directory gets the same code as a reserved name.
  EXPECT_EQ(CodeOf([&] { engine.AddServerDatabase("Inv", {"", ""}); }), VARNEX_REMOTEINVDB);
  EXPECT_EQ(CodeOf([&] { engine.AddServerDatabase("Inv", db); }), 0);
  EXPECT_EQ(CodeOf([&] { engine.AddServerDatabase("Inv", db); }), VARNEX_REMOTEDUPDB);
  EXPECT_EQ(CodeOf([&] { engine.ModifyServerDatabase("Other", db); }), VARNEX_REMOTENODB);
  // The fake would accept this user, so the code shows that the engine looks for the database
  // first.
  EXPECT_EQ(CodeOf([&] { engine.AddServerDatabaseUser("Other", "u", 1); }), VARNEX_REMOTENODB);
  EXPECT_EQ(CodeOf([&] { engine.AddServerDatabaseUser("Inv", "u", 1); }), 0);
  EXPECT_EQ(CodeOf([&] { engine.AddServerDatabaseUser("Inv", "u", 1); }), VARNEX_REMOTEDUPDBUSER);
  EXPECT_EQ(CodeOf([&] { engine.DeleteServerDatabaseUser("Inv", "x"); }), VARNEX_REMOTENODBUSER);
  EXPECT_EQ(CodeOf([&] { engine.AddServerUser("", {}); }), VARNEX_REMOTEINVUSER);
  EXPECT_EQ(CodeOf([&] { engine.AddServerUser("admin", {}); }), 0);
  EXPECT_EQ(CodeOf([&] { engine.AddServerUser("admin", {}); }), VARNEX_REMOTEDUPUSER);
  EXPECT_EQ(CodeOf([&] { engine.DeleteServerUser("nobody"); }), VARNEX_REMOTENOUSER);
  EXPECT_EQ(CodeOf([&] { engine.AddServerProcedure("", {}); }), VARNEX_REMOTEINVPROC);
  // AddProcedureUser in the fake returns true for any input, so this refusal too depends on the
  // engine finding no such procedure.
  EXPECT_EQ(CodeOf([&] { engine.AddServerProcedureUser("none", "u", 1); }), VARNEX_REMOTENOPROC);
  EXPECT_EQ(CodeOf([&] { engine.AddServerEvent("", {}); }), VARNEX_REMOTEINVEVENT);
  TVARNEXServerEvent event;
  EXPECT_EQ(CodeOf([&] { engine.GetServerEvent("none", event); }), VARNEX_REMOTENOEVENT);

  TVARNEXNameList names;
  // Just the one successful add may have left a trace. A refused name that had still reached the
  // fake would appear in this list.
  engine.GetServerDatabaseNames(names);
  EXPECT_EQ(names, TVARNEXNameList{"Inv"});
}

TEST_F(ServerAdministration, ModifyServerConfigRaisesShortTimeoutsAndSetsTheTimer) {
  TVARNEXServerConfig c;
  c.ConnectTimeout = 30;
  c.DeadSessionInterval = 45;
  c.MaxConnections = 12;
  engine.ModifyServerConfig(c);
  TVARNEXServerConfig stored;
  engine.GetServerConfig(stored);
  // A connect timeout of 30 is below the minimum and is stored as 60, while the connection limit
  // goes through unchanged.
  EXPECT_EQ(stored.ConnectTimeout, 60);
  EXPECT_EQ(stored.MaxConnections, 12);
  // The interval is configured in seconds and the timer takes milliseconds: 45 * 1000 = 45000.
  EXPECT_EQ(fake->timerInterval, 45000u);
  EXPECT_EQ(engine.GetServerSessionCount(), 3);
  engine.StartAdminServer();
  engine.StartMainServer();
  EXPECT_EQ(fake->starts, 2);
}

// With no server manager, administration calls must be harmless: changes do nothing, numbers come
// back as 0, and lists come back empty.
TEST(ServerAdministrationOff, WithoutAServerNothingHappens) {
  TVARNEXEngineManager engine;
  engine.Initialize("x.lck");
  EXPECT_EQ(engine.ServerManager(), nullptr);
  // The same name is refused when a server exists, so the test for a server has to come before the
  // test of the name.
  EXPECT_NO_THROW(engine.AddServerDatabase("memory", {}));
  // The list starts with an old entry to show that the getter clears it even though there is no
  // server to ask.
  TVARNEXNameList names{"stale"};
  engine.GetServerUserNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(engine.GetServerUpTime(), 0);
  EXPECT_FALSE(engine.DisconnectServerSession(1));
}

}  // namespace
}  // namespace varnex

namespace varnex {
namespace {

class CountingSocket : public TVARNEXClientSocket {
 public:
  void Open(bool) override { open = true; }
  void Close() override {
    // Counts closes of an open connection. Closing a closed socket adds nothing, so setters may
    // call Close freely without upsetting the numbers.
    if (open) ++closes;
    open = false;
  }
  // These tests exchange no data, so a call that gets here is a mistake and should fail loudly.
  TVARNEXSocketWrapper& Wrapper() override { throw std::logic_error("unused"); }
  bool open = false;
  int closes = 0;
};

TEST(ClientSocket, ChangingTheTargetClosesAnOpenConnection) {
  CountingSocket s;
  s.SetHost("db.example");
  s.Open(false);
  s.SetHost("DB.EXAMPLE");  // the same name in another case
  EXPECT_EQ(s.closes, 0);
  // The port differs from the one the socket starts with, so the open connection is dropped and
  // the count goes to 1.
  s.SetPort(12005);
  EXPECT_EQ(s.closes, 1);
  s.Open(false);
  s.SetPort(12005);
  s.SetAddress("127.0.0.1");
  // The reopened connection adds exactly one close to the total.
  EXPECT_EQ(s.closes, 2);
  EXPECT_EQ(s.Address(), "127.0.0.1");
}

}  // namespace
}  // namespace varnex
