// Server configuration: checks, lists, password hashes, every change saved, the file against
// openssl and python3, older layouts from a writer of their own, and crash safety.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/tests/config_test_util.h"
#include "engine/server/varnexsv_config.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_osfault.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using ConfigTest = ConfigFixture;

// Builds an account record with the clear password in it; AddUser or ModifyUser turns that text
// into the stored hash. The description is fixed at "d", so tests can tell that it came back. An
// empty password makes sense for ModifyUser, where it keeps the hash already there.
TVARNEXServerUser User(const std::string& password, bool admin = false, int maxConnections = 100) {
  TVARNEXServerUser u;
  u.Password = password;
  u.Description = "d";
  u.IsAdministrator = admin;
  u.MaxConnections = maxConnections;
  return u;
}

// ---- Checks ------------------------------------------------------------------------------

TEST_F(ConfigTest, AddressPatternsAuthoriseAndBlock) {
  // c refers to the fixture's one configuration. A later Open() or Load() destroys that object and
  // builds another, so c must not be used after it.
  auto& c = Open();
  TVARNEXServerConfig s;
  c.GetServer(s);
  EXPECT_EQ(s.AuthorizedAddresses, std::vector<std::string>{"*"});  // the default
  EXPECT_TRUE(c.CheckIPAddress("10.1.2.3"));

  // s is a copy. The lists take effect with ModifyServer, and the assignment drops the default
  // "*", so an address now has to match "192.168.*".
  s.AuthorizedAddresses = {"192.168.*"};
  s.BlockedAddresses = {"192.168.1.*"};
  c.ModifyServer(s);
  const struct {
    const char* address;
    bool passes;
  } cases[] = {{"192.168.2.7", true}, {"192.168.1.7", false}, {"10.0.0.1", false}, {"192.168.1.", false}};
  for (const auto& t : cases) EXPECT_EQ(c.CheckIPAddress(t.address), t.passes) << t.address;

  // Both lists are emptied, so the refusal below can come from the empty authorised list alone and
  // not from a leftover block.
  s.AuthorizedAddresses.clear();
  s.BlockedAddresses.clear();
  c.ModifyServer(s);
  EXPECT_FALSE(c.CheckIPAddress("192.168.2.7"));  // an empty list lets nobody in
}

// The name is looked up without regard to case, while the password must match exactly: another
// case or one trailing blank is enough to refuse it. An unknown name gives false like a wrong
// password does.
TEST_F(ConfigTest, LoginIgnoresCaseOfTheNameOnly) {
  auto& c = Open();
  ASSERT_TRUE(c.AddUser("Sam", User("Pa55word")));
  EXPECT_TRUE(c.LoginUser("sAM", "Pa55word"));
  EXPECT_FALSE(c.LoginUser("Sam", "pa55word"));
  EXPECT_FALSE(c.LoginUser("Sam", "Pa55word "));
  EXPECT_FALSE(c.LoginUser("Nobody", "Pa55word"));
  // This account was never added here: with no file in the new folder, the load made the defaults,
  // using the password the fixture sets.
  EXPECT_TRUE(c.LoginUser("admin", "Admin-Pass"));
}

TEST_F(ConfigTest, PasswordsAreNeverHandedOutAndAnEmptyOneKeepsTheHash) {
  auto& c = Open();
  ASSERT_TRUE(c.AddUser("Sam", User("first")));
  // u starts with a password other than the stored one, so the empty text seen after GetUser shows
  // that the field was overwritten and not just left alone.
  TVARNEXServerUser u = User("x");
  ASSERT_TRUE(c.GetUser("SAM", u));
  EXPECT_EQ(u.Password, "");
  EXPECT_EQ(u.Description, "d");

  // A read-modify-write keeps the password.
  u.Description = "changed";
  u.MaxConnections = 3;
  // u.Password is still the empty text that GetUser put there. ModifyUser takes this as "no new
  // password"; hashing it instead would lock the user out after each edit of a description.
  ASSERT_TRUE(c.ModifyUser("Sam", u));
  EXPECT_TRUE(c.LoginUser("Sam", "first"));

  ASSERT_TRUE(c.ModifyUserPassword("Sam", "second"));
  EXPECT_FALSE(c.LoginUser("Sam", "first"));
  EXPECT_TRUE(c.LoginUser("Sam", "second"));
  // A password that is not empty replaces the hash, so ModifyUser can do the work of
  // ModifyUserPassword together with the other fields.
  u.Password = "third";
  ASSERT_TRUE(c.ModifyUser("Sam", u));
  EXPECT_TRUE(c.LoginUser("Sam", "third"));

  // The hash survives a reload; the other values too.
  auto& again = Open();
  // From here on c is gone; what this object knows about Sam was read from the disk.
  EXPECT_TRUE(again.LoginUser("Sam", "third"));
  ASSERT_TRUE(again.GetUser("Sam", u));
  EXPECT_EQ(u.Description, "changed");
  EXPECT_EQ(u.MaxConnections, 3);
  // Names are unique without regard to case, so "SAM" collides with the stored "Sam".
  EXPECT_FALSE(again.AddUser("SAM", User("y")));
  EXPECT_FALSE(again.ModifyUserPassword("Nobody", "y"));
}

TEST_F(ConfigTest, PasswordHashes) {
  // The text holds the scheme, the iteration count, the salt and the key, separated by "$". Two
  // hashes of one password differ by their salt, so a check has to derive the key again from the
  // stored salt and count; comparing two hash texts would fail.
  const std::string h = HashServerPassword("secret", 500);
  EXPECT_TRUE(h.starts_with("pbkdf2-sha256$500$"));
  EXPECT_NE(h, HashServerPassword("secret", 500));  // salted
  EXPECT_TRUE(VerifyServerPassword(h, "secret"));
  EXPECT_FALSE(VerifyServerPassword(h, "Secret"));
  EXPECT_TRUE(VerifyServerPassword("clear", "clear"));  // an older file's text
  // A clear text must match in full length; a mere beginning of it is refused.
  EXPECT_FALSE(VerifyServerPassword("clear", "clea"));
  // Damaged hash texts are refused, never read past their end.
  for (const char* bad : {"pbkdf2-sha256$", "pbkdf2-sha256$0$00$00", "pbkdf2-sha256$10$zz$00",
                          "pbkdf2-sha256$10$0011$0011", "pbkdf2-sha256$x$0011$"}) {
    // The password tried is empty on purpose: a damaged text whose key part is missing or empty
    // must not count as equal to it. The cases cover missing fields, a count of zero, a salt that
    // is not hexadecimal, a key that is too short and a count that is not a number.
    EXPECT_FALSE(VerifyServerPassword(bad, "")) << bad;
  }
}

// CheckUserMaxConnections is more than a question: when it returns true it has also taken one of
// the user's connections, and DisconnectUser gives one back. With a limit of 1 the count goes 0 to
// 1, the second call is refused, and after DisconnectUser the next call succeeds again.
TEST_F(ConfigTest, ConnectionLimitCountsPerUser) {
  auto& c = Open();
  ASSERT_TRUE(c.AddUser("One", User("p", false, 1)));
  EXPECT_TRUE(c.CheckUserMaxConnections("one"));
  EXPECT_FALSE(c.CheckUserMaxConnections("One"));
  // The three spellings of the name share one counter; a counter per spelling would leave this
  // connection taken.
  c.DisconnectUser("ONE");
  EXPECT_TRUE(c.CheckUserMaxConnections("One"));
  c.DisconnectUser("One");
  c.DisconnectUser("One");  // never below zero
  EXPECT_TRUE(c.CheckUserMaxConnections("One"));
  EXPECT_FALSE(c.CheckUserMaxConnections("Nobody"));
}

// Two users and two databases show how an entry is chosen and what it permits. Opening a database
// through CheckForDatabase needs drRead, while GetDatabaseRights reports the bits as they are,
// with or without it.
TEST_F(ConfigTest, DatabaseRightsByPatternAndTheReadRule) {
  auto& c = Open();
  ASSERT_TRUE(c.AddUser("Sam", User("p")));
  ASSERT_TRUE(c.AddUser("Ann", User("p")));
  // Starts as true so that the check after AddDatabase proves the call resets it on success.
  bool invalid = true;
  const std::string inv = (dir_ / "inv").string(), books = (dir_ / "books").string();
  ASSERT_TRUE(c.AddDatabase("Inv", {"inventory", inv}, invalid));
  EXPECT_FALSE(invalid);
  ASSERT_TRUE(c.AddDatabase("Books", {"", books}, invalid));
  ASSERT_TRUE(c.AddDatabaseUser("Inv", "*", RightBit(drRead)));
  // Ann matches "a*" before "*": insert without read.
  ASSERT_TRUE(c.AddDatabaseUser("Books", "a*", RightBit(drInsert) | RightBit(drUpdate)));
  // Patterns are entry names too and are compared without regard to case, so "A*" is already there
  // as "a*". The next call fails for another reason: its database does not exist.
  EXPECT_FALSE(c.AddDatabaseUser("Books", "A*", 0));
  EXPECT_FALSE(c.AddDatabaseUser("Nope", "*", 0));

  std::string path;
  EXPECT_TRUE(c.CheckForDatabase("Sam", "inv", path));
  EXPECT_EQ(path, SlashesToBackslashes(inv));
  EXPECT_TRUE(c.CheckForDatabase("Ann", "Inv", path));
  TVARNEXRights rights = 0;
  // Sam has access through "*", yet there is no entry called "Sam". Administration calls work on
  // the entries, access checks on the patterns.
  EXPECT_FALSE(c.GetDatabaseUser("Inv", "Sam", rights));  // entries by name, not by pattern
  EXPECT_TRUE(c.GetDatabaseUser("Inv", "*", rights));
  EXPECT_EQ(rights, RightBit(drRead));

  EXPECT_FALSE(c.CheckForDatabase("Ann", "Books", path));  // rights without drRead
  // The rights are not empty, although the database just refused to open for her: the missing
  // drRead decides that, not a value of zero.
  EXPECT_EQ(c.GetDatabaseRights("Ann", "Books"), RightBit(drInsert) | RightBit(drUpdate));
  // "Sam" does not match "a*" and Books has no other entry, so nothing is granted.
  EXPECT_EQ(c.GetDatabaseRights("Sam", "Books"), 0u);
  // "Admin" matches "a*" as well, which would give insert and update. The administrator flag goes
  // before the entries and yields all eleven low bits.
  EXPECT_EQ(c.GetDatabaseRights("Admin", "Books"), 0x7FFu);
  EXPECT_TRUE(c.CheckForDatabase("Admin", "Books", path));

  TVARNEXNameList list;
  // With true the list is cut down to what the user may open, by the same read rule, so Books is
  // missing for Ann. With false she gets both names.
  c.GetDatabaseList("Ann", true, list);
  EXPECT_EQ(list, TVARNEXNameList{"Inv"});
  c.GetDatabaseList("Admin", true, list);
  // Books comes first although it was added second: the list is ordered by name, not by time of
  // entry.
  EXPECT_EQ(list, (TVARNEXNameList{"Books", "Inv"}));
  c.GetDatabaseList("Ann", false, list);
  EXPECT_EQ(list.size(), 2u);
  // The entry is found as "A*" but keeps its first spelling, as the list below shows. The new
  // rights count at once, without a reload.
  ASSERT_TRUE(c.ModifyDatabaseUser("Books", "A*", RightBit(drRead)));
  EXPECT_TRUE(c.CheckForDatabase("Ann", "Books", path));
  EXPECT_TRUE(c.GetDatabaseUserList("Books", list));
  EXPECT_EQ(list, TVARNEXNameList{"a*"});
  EXPECT_FALSE(c.GetDatabaseUserList("Nope", list));
}

// Procedures follow the pattern scheme of the databases, with prExecute as the right that matters.
TEST_F(ConfigTest, ProcedureRightsByPattern) {
  auto& c = Open();
  ASSERT_TRUE(c.AddUser("Sam", User("p")));
  ASSERT_TRUE(c.AddProcedure("Purge", {"purges"}));
  EXPECT_FALSE(c.AddProcedure("PURGE", {""}));
  ASSERT_TRUE(c.AddProcedureUser("Purge", "s*", RightBit(prExecute)));
  EXPECT_TRUE(c.CheckForProcedure("Sam", "purge"));
  EXPECT_FALSE(c.CheckForProcedure("Tom", "Purge"));
  EXPECT_TRUE(c.CheckForProcedure("Admin", "Purge"));
  // Being an administrator replaces the entry, not the procedure itself: an unknown name is
  // refused for administrators too.
  EXPECT_FALSE(c.CheckForProcedure("Admin", "Nope"));
  TVARNEXNameList list;
  c.GetProcedureList("Tom", true, list);
  EXPECT_TRUE(list.empty());
  c.GetProcedureList("Sam", true, list);
  EXPECT_EQ(list, TVARNEXNameList{"Purge"});
  TVARNEXRights rights = 0;
  EXPECT_TRUE(c.GetProcedureUser("Purge", "S*", rights));
  EXPECT_EQ(rights, RightBit(prExecute));
  ASSERT_TRUE(c.DeleteProcedureUser("Purge", "s*"));
  // Access ended with the entry; Sam's account alone grants nothing.
  EXPECT_FALSE(c.CheckForProcedure("Sam", "Purge"));
}

TEST_F(ConfigTest, DatabaseDirectories) {
  auto& c = Open();
  bool invalid = false;
  // A missing directory is created with its parents; the path is stored with "\".
  const std::string deep = (dir_ / "a" / "b" / "c").string();
  ASSERT_TRUE(c.AddDatabase("Deep", {"", deep}, invalid));
  EXPECT_TRUE(fs::is_directory(deep));
  TVARNEXServerDatabase db;
  ASSERT_TRUE(c.GetDatabase("deep", db));
  EXPECT_EQ(db.Directory, SlashesToBackslashes(deep));
  std::string path;
  ASSERT_TRUE(c.CheckForDatabase("Admin", "Deep", path));
  EXPECT_EQ(path, SlashesToBackslashes(deep));

  // A directory that cannot be made: nothing changes.
  WriteBytes(dir_ / "plain", {1});
  // "plain" is an ordinary file, so no folder can be created below it. The call reports this
  // through invalid as well as by its result, which separates a bad directory from a duplicate
  // name.
  EXPECT_FALSE(c.AddDatabase("Bad", {"", (dir_ / "plain" / "sub").string()}, invalid));
  EXPECT_TRUE(invalid);
  EXPECT_FALSE(c.GetDatabase("Bad", db));
  // The new description "x" is valid, but it must not be stored when the directory fails; the
  // check of db.Description below would show a half-made change.
  EXPECT_FALSE(c.ModifyDatabase("Deep", {"x", (dir_ / "plain" / "sub").string()}, invalid));
  EXPECT_TRUE(invalid);
  ASSERT_TRUE(c.GetDatabase("Deep", db));
  EXPECT_EQ(db.Description, "");
  // An empty directory is accepted and nothing is created for it. invalid is still true from the
  // failed call above, so this also shows that it is reset.
  EXPECT_TRUE(c.AddDatabase("NoPath", {"", ""}, invalid));
  EXPECT_FALSE(invalid);

  // Relative paths expand against the current directory.
  const std::string cwd = SlashesToBackslashes(CurrentDirectory());
  // "." is dropped and "x/.." cancels itself out, which leaves data\inv below the current
  // directory.
  EXPECT_EQ(ExpandServerPath("data/./x/../inv"), AddTrailingBackslash(cwd) + "data\\inv");
  EXPECT_EQ(ExpandServerPath("/srv/db"), "\\srv\\db");
  // A ".." at the root has nothing to go up to and is dropped, so the path stays below the root.
  EXPECT_EQ(ExpandServerPath("\\..\\srv"), "\\srv");
}

TEST_F(ConfigTest, TemporaryDirectoryIsMadeOrFallsBackToTheSystemOne) {
  auto& c = Open();
  TVARNEXServerConfig s;
  c.GetServer(s);
  EXPECT_EQ(s.TempDirectory, TempDirectory());  // the default, with its trailing "/"
  s.TempDirectory = (dir_ / "tmp" / "srv").string() + "/";
  // ModifyServer stores the text as given; CheckTemporaryDirectory is the step that creates the
  // folder, along with its missing parent "tmp".
  c.ModifyServer(s);
  c.CheckTemporaryDirectory();
  EXPECT_TRUE(fs::is_directory(dir_ / "tmp" / "srv"));
  // Blanks count as no directory. The check then puts the system's folder into the settings
  // themselves, so s has to be fetched again to see it.
  s.TempDirectory = "  ";
  c.ModifyServer(s);
  c.CheckTemporaryDirectory();
  c.GetServer(s);
  EXPECT_EQ(s.TempDirectory, TempDirectory());
}

TEST_F(ConfigTest, EventsKeepTheirValuesAndRunState) {
  TVARNEXDateTime now = 46000.5;
  auto& c = Open();
  // The clock is replaced by a fixed value, held by reference, so that LastRun can be compared
  // exactly below. The configuration built by the next Open() does not have this clock.
  c.Clock = [&] { return now; };
  TVARNEXServerEvent e;
  e.Description = "nightly";
  e.RunType = rtWeekly;
  e.StartDate = 45000;
  e.EndDate = 47000;
  e.StartTime = 0.25;
  e.EndTime = 0.75;
  e.Interval = 2;
  e.Days[1] = e.Days[5] = true;
  e.DayOfMonth = 36;
  e.DayOfWeek = 6;
  e.Months[0] = e.Months[11] = true;
  e.LastRun = 123;  // not taken: a new event never ran
  ASSERT_TRUE(c.AddEvent("Nightly", e));
  EXPECT_FALSE(c.AddEvent("NIGHTLY", e));
  // A run is marked as in progress first and its LastRun recorded while the mark is set. The mark
  // is what makes ClaimEventRun refuse a second start of the same event.
  ASSERT_TRUE(c.ModifyEventInProgress("nightly", true));
  ASSERT_TRUE(c.ModifyEventLastRun("Nightly"));
  EXPECT_FALSE(c.ClaimEventRun("Nightly", now));  // already in progress
  ASSERT_TRUE(c.ModifyEventInProgress("Nightly", false));

  auto& again = Open();
  TVARNEXServerEvent got;
  ASSERT_TRUE(again.GetEvent("Nightly", got));
  EXPECT_EQ(got.Description, "nightly");
  EXPECT_EQ(got.RunType, rtWeekly);
  EXPECT_EQ(got.StartDate, 45000);
  EXPECT_EQ(got.EndDate, 47000);
  EXPECT_EQ(got.StartTime, 0.25);
  EXPECT_EQ(got.EndTime, 0.75);
  EXPECT_EQ(got.Interval, 2);
  EXPECT_TRUE(std::equal(std::begin(got.Days), std::end(got.Days), std::begin(e.Days)));
  EXPECT_EQ(got.DayOfMonth, 36);
  EXPECT_EQ(got.DayOfWeek, 6);
  EXPECT_TRUE(std::equal(std::begin(got.Months), std::end(got.Months), std::begin(e.Months)));
  // This is the clock's value and not the 123 passed to AddEvent, so the run state belongs to the
  // configuration and not to the caller's record.
  EXPECT_EQ(got.LastRun, now);  // the run's start
  EXPECT_FALSE(got.InProgress);
  EXPECT_TRUE(again.ClaimEventRun("Nightly", now));
  // The file keeps the interval in 16 bits. Values outside that range become 65535; simply cutting
  // 70000 down to 16 bits would give 4464 and run the event at a wrong pace.
  for (int interval : {-1, 70000}) {
    e.Interval = interval;
    ASSERT_TRUE(again.ModifyEvent("Nightly", e));
    ASSERT_TRUE(again.GetEvent("Nightly", got));
    EXPECT_EQ(got.Interval, 65535) << interval;
  }
  EXPECT_FALSE(again.ModifyEventLastRun("Gone"));
}

TEST_F(ConfigTest, DeletedAdministratorStaysDeleted) {
  auto& c = Open();
  ASSERT_TRUE(c.AddUser("Boss", User("p", true)));
  ASSERT_TRUE(c.DeleteUser("ADMIN"));
  EXPECT_FALSE(c.DeleteUser("Admin"));
  TVARNEXNameList users;
  // The reload finds a file, so no defaults are made. Treating a list without "Admin" as a fresh
  // start would bring the deleted account back.
  Open().GetUserList(users);
  EXPECT_EQ(users, TVARNEXNameList{"Boss"});
}

TEST_F(ConfigTest, DefaultAdministratorPasswordIsRandomAndWrittenOnce) {
  // Built by hand because Load() sets DefaultAdminPassword; left unset, it makes the configuration
  // invent a password of its own.
  config_ = std::make_unique<TVARNEXFileServerConfiguration>(engine_, nullptr);
  config_->ConfigFile = file_.string();
  config_->HashIterations = 1000;
  std::string error;
  ASSERT_TRUE(config_->ReadFromFile(error));
  const fs::path pwFile = dir_ / "Server.adm";
  ASSERT_TRUE(fs::exists(pwFile));
  EXPECT_EQ(fs::status(pwFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  Bytes text = ReadBytes(pwFile);
  // Sixteen characters of password at least, plus one closing byte, which the next line cuts off.
  ASSERT_GE(text.size(), 17u);
  const std::string password(text.begin(), text.end() - 1);
  EXPECT_TRUE(config_->LoginUser("Admin", password));
  EXPECT_FALSE(config_->LoginUser("Admin", DefaultEnginePassword));
  // Defaults again (the file is still missing): the same password, the file unchanged.
  config_ = std::make_unique<TVARNEXFileServerConfiguration>(engine_, nullptr);
  config_->ConfigFile = file_.string();
  config_->HashIterations = 1000;
  ASSERT_TRUE(config_->ReadFromFile(error));
  EXPECT_TRUE(config_->LoginUser("Admin", password));
  // The second start must reuse the password file. A new password each time would make the one an
  // administrator has already read useless.
  EXPECT_EQ(ReadBytes(pwFile), text);
}

TEST_F(ConfigTest, ChangesFromManyThreadsAreAllSaved) {
  auto& c = Open();
  constexpr int kThreads = 4, kEach = 10;
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while the threads run; i is local to each
    // thread. Together they make 40 different names.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "u" + std::to_string(t) + "_" + std::to_string(i);
        if (!c.AddUser(name, User("p"))) ++refused;
        if (!c.LoginUser(name, "p") || !c.CheckIPAddress("10.0.0.1")) ++refused;
        // Reads and writes the whole server record while other threads do the same. The last
        // writer wins, so no final value of MaxDeadSessions is expected; what counts is that these
        // saves lose no user.
        TVARNEXServerConfig s;
        c.GetServer(s);
        s.MaxDeadSessions = i;
        c.ModifyServer(s);
      }
    });
  }
  // The threads use c until they end, and the Open() below destroys it, so the join has to come
  // first.
  for (auto& th : threads) th.join();
  EXPECT_EQ(refused.load(), 0);
  TVARNEXNameList users;
  Open().GetUserList(users);
  // The 40 added users and the default administrator make 41.
  EXPECT_EQ(users.size(), 1u + kThreads * kEach);
}

// ---- Every change is saved ---------------------------------------------------------------

TEST_F(ConfigTest, EveryChangeWritesTheFileButTheRunFlag) {
  auto& c = Open();
  bool invalid = false;
  const std::string dbDir = (dir_ / "db").string();
  TVARNEXServerEvent ev;
  TVARNEXServerConfig server;
  c.GetServer(server);
  // The order matters: entries need their database or procedure to exist first, and the deletions
  // come last. Each step must really change the content, hence the changed descriptions, rights
  // and interval.
  const struct {
    const char* name;
    std::function<bool()> change;
  } changes[] = {
      {"AddUser", [&] { return c.AddUser("U", User("p")); }},
      {"ModifyUser", [&] { return c.ModifyUser("U", User("", true)); }},
      {"ModifyUserPassword", [&] { return c.ModifyUserPassword("U", "q"); }},
      {"AddDatabase", [&] { return c.AddDatabase("D", {"", dbDir}, invalid); }},
      {"ModifyDatabase", [&] { return c.ModifyDatabase("D", {"desc", dbDir}, invalid); }},
      {"AddDatabaseUser", [&] { return c.AddDatabaseUser("D", "U", 1); }},
      {"ModifyDatabaseUser", [&] { return c.ModifyDatabaseUser("D", "U", 3); }},
      {"DeleteDatabaseUser", [&] { return c.DeleteDatabaseUser("D", "U"); }},
      {"AddProcedure", [&] { return c.AddProcedure("P", {""}); }},
      {"ModifyProcedure", [&] { return c.ModifyProcedure("P", {"desc"}); }},
      {"AddProcedureUser", [&] { return c.AddProcedureUser("P", "U", 1); }},
      {"ModifyProcedureUser", [&] { return c.ModifyProcedureUser("P", "U", 0); }},
      {"DeleteProcedureUser", [&] { return c.DeleteProcedureUser("P", "U"); }},
      {"AddEvent", [&] { return c.AddEvent("E", ev); }},
      {"ModifyEvent", [&] { ev.Interval = 4; return c.ModifyEvent("E", ev); }},
      {"ModifyEventLastRun", [&] { c.ModifyEventInProgress("E", true); return c.ModifyEventLastRun("E"); }},
      {"ModifyServer", [&] { server.MaxDeadSessions = 9; c.ModifyServer(server); return true; }},
      {"DeleteEvent", [&] { return c.DeleteEvent("E"); }},
      {"DeleteProcedure", [&] { return c.DeleteProcedure("P"); }},
      {"DeleteDatabase", [&] { return c.DeleteDatabase("D"); }},
      {"DeleteUser", [&] { return c.DeleteUser("U"); }},
  };
  Bytes before;  // no file yet: the defaults are written with the first change
  for (const auto& t : changes) {
    // The content tells the write, and the backup holds the file before it.
    ASSERT_TRUE(t.change()) << t.name;
    EXPECT_FALSE(c.IsDirty()) << t.name;
    const Bytes after = ReadBytes(file_);
    EXPECT_NE(after, before) << t.name;
    if (!before.empty()) {
      EXPECT_EQ(ReadBytes(dir_ / "Server.scb"), before) << t.name;  // cmp
    }
    // The file just written is what the next step has to find in the backup.
    before = after;
  }
  // The table ended by deleting its event, so one is added again for the flag.
  ASSERT_TRUE(c.AddEvent("E", ev));
  const Bytes saved = ReadBytes(file_);
  const auto mtime = fs::last_write_time(file_);
  // The flag lives in memory alone. The equal bytes and the equal file time together show that the
  // file was not even rewritten with the same content.
  ASSERT_TRUE(c.ModifyEventInProgress("E", true));
  EXPECT_EQ(ReadBytes(file_), saved);
  EXPECT_EQ(fs::last_write_time(file_), mtime);
  // Nothing to do: false and no write.
  EXPECT_FALSE(c.DeleteUser("U"));
  EXPECT_FALSE(c.ModifyProcedure("P", {""}));
  EXPECT_EQ(ReadBytes(file_), saved);
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ConfigTest, AFailedSaveIsLoggedAndStaysDirty) {
  auto& c = Open();
  ASSERT_TRUE(c.AddUser("U", User("p")));
  const Bytes good = ReadBytes(file_);
  {
    // The faults apply within this block; at its end the scoped object puts the former services
    // back.
    TVARNEXFaultInjectingOSServices faults;
    TVARNEXScopedOSServices use(faults);
    faults.FailFrom(TVARNEXFaultOp::Rename, 1);
    // The result tells whether the change was accepted, not whether it reached the disk. A failed
    // save shows in IsDirty and in the log.
    ASSERT_TRUE(c.AddUser("V", User("p")));  // in force all the same
    EXPECT_TRUE(c.IsDirty());
    EXPECT_TRUE(Logged("Server could not save configuration file to disk - "));
    EXPECT_TRUE(c.LoginUser("V", "p"));
  }
  // The new content goes to a temporary file and takes the real name by the rename, so a failure
  // before or at that point leaves the old file whole.
  EXPECT_EQ(ReadBytes(file_), good);
  EXPECT_FALSE(fs::exists(dir_ / "Server.scf.tmp"));
  // A write or sync that fails leaves no temporary file either.
  for (TVARNEXFaultOp op : {TVARNEXFaultOp::Write, TVARNEXFaultOp::Sync}) {
    TVARNEXFaultInjectingOSServices faults;
    TVARNEXScopedOSServices use(faults);
    faults.FailFrom(op, 1);
    // The operation's number keeps the two names apart; a duplicate would be refused before any
    // save is tried.
    ASSERT_TRUE(c.AddProcedure("P" + std::to_string(static_cast<int>(op)), {""}));
    EXPECT_TRUE(c.IsDirty());
    EXPECT_FALSE(fs::exists(dir_ / "Server.scb.tmp"));
    EXPECT_FALSE(fs::exists(dir_ / "Server.scf.tmp"));
  }
  EXPECT_EQ(ReadBytes(file_), good);
  // With the faults gone, one explicit save writes what had piled up in memory, user "V" included.
  ASSERT_TRUE(c.WriteToFile());
  EXPECT_FALSE(c.IsDirty());
  TVARNEXNameList users;
  Open().GetUserList(users);
  EXPECT_EQ(users, (TVARNEXNameList{"Admin", "U", "V"}));
}

}  // namespace
}  // namespace varnex
