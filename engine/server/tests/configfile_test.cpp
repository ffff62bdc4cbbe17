// The configuration file: its bytes against openssl and python3, older layouts from a writer
// of their own, the backup, damaged files and kill -9 during saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <utime.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/server/tests/config_test_util.h"
#include "engine/server/varnexsv_config.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;
// Writes a file's sections by the layout tables, at any version, apart from the code under
// test: texts with a 32-bit length (before 4.00: one byte, scrambled), optional fields by
// version.
class LayoutWriter {
 public:
  explicit LayoutWriter(std::int64_t version) : FVersion(version) {}
  // Versions are stored times 10000, so 40000 stands for 4.00 and 44900 for 4.49.
  bool Old() const { return FVersion < 40000; }
  std::int64_t Version() const { return FVersion; }

  // The number writers copy the value's bytes as they lie in memory, low byte first on a
  // little-endian machine, with no padding between fields. They return the writer, so a record can
  // be written as one chain.
  LayoutWriter& U8(std::uint8_t v) { return Raw(&v, 1); }
  LayoutWriter& U16(std::uint16_t v) { return Raw(&v, 2); }
  LayoutWriter& I32(std::int32_t v) { return Raw(&v, 4); }
  LayoutWriter& F64(double v) { return Raw(&v, 8); }
  LayoutWriter& Text(const std::string& s) {
    if (Old()) {
      std::string scrambled = s;
      // Works on a copy, as scrambling happens in place and s belongs to the caller. The length
      // byte in front stays readable and limits such a text to 255 bytes.
      ScrambleBuffer(scrambled.data(), scrambled.size(), PreV4ScrambleUp, PreV4ScrambleDown);
      U8(static_cast<std::uint8_t>(s.size()));
      return Raw(scrambled.data(), scrambled.size());
    }
    I32(static_cast<std::int32_t>(s.size()));
    return Raw(s.data(), s.size());
  }
  LayoutWriter& Raw(const void* p, std::size_t n) {
    FBody.insert(FBody.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    return *this;
  }
  Bytes& Body() { return FBody; }

  // The file: version, then the body as it stands (before 4.00) or compressed and encrypted.
  Bytes File(TVARNEXEngineManager& engine, const std::string& password) {
    // The eight version bytes stay in clear in both forms: a reader needs them to know whether the
    // rest is encrypted at all.
    const auto* version = reinterpret_cast<const std::uint8_t*>(&FVersion);
    if (Old()) {
      Bytes out(version, version + 8);
      out.insert(out.end(), FBody.begin(), FBody.end());
      return out;
    }
    TVARNEXByteBuffer packed;
    engine.Compress(FBody.data(), FBody.size(), packed, 9);
    // The Blowfish key is the 16-byte MD5 digest of the password, so the same password in another
    // case gives another key.
    TMD5Digest key;
    MD5String(password, key);
    TBlowfishContext bf;
    BlowfishInit(bf, &key, sizeof key);
    // CBC works on whole blocks of 8 bytes and nothing is padded. Of 21 packed bytes the first 16
    // are encrypted and the last 5 stay as they are, so the size does not change.
    for (std::size_t i = 0; i + 8 <= packed.size(); i += 8) BlowfishEncryptBlockCBC(bf, &packed[i], &packed[i]);
    Bytes out(version, version + 8);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
  }

 private:
  std::int64_t FVersion;
  // The plain body; File() packs a copy, so it can still be compared afterwards.
  Bytes FBody;
};

// One of everything, as a file of the writer's version holds it.
void WriteSample(LayoutWriter& w, const std::string& userPassword = "Secret-1",
                 const std::string& dbPath = "\\srv\\inv", const std::string& fullName = "Sam Full") {
  // A list is a 32-bit count followed by its items. The authorised addresses come first, then the
  // blocked ones, then the flag that denies logins.
  w.I32(2).Text("10.*").Text("192.168.*");
  w.I32(1).Text("10.9.*");
  w.U8(1);
  // In this order: maximum connections, connect timeout, interval and expiry of dead sessions, and
  // their maximum number.
  w.U16(50).U16(120).U16(40).U16(600).U16(8);
  w.Text("/var/tmp/srv/");
  // A user is name, full name, password, description and administrator flag. The connection limit
  // follows from version 40900 on.
  w.I32(1).Text("Sam").Text(fullName).Text(userPassword).Text("user").U8(1);
  if (!w.Old() && w.Version() >= 40900) w.U16(7);
  w.I32(1).Text("Inv");
  if (!w.Old() && w.Version() >= 42200) w.Text("Inventory");
  w.Text(dbPath).I32(1).Text("s*");
  if (w.Old()) {
    // Old files hold the rights in one byte, later ones in four. A wrong width here would shift
    // each field that follows.
    w.U8(3);
  } else {
    w.I32(3);
  }
  // Files before 4.00 end after the databases: they have neither procedures nor events, not even a
  // count of zero.
  if (w.Old()) return;
  // The comparison is strict: 40400 itself still has no procedures section.
  if (w.Version() > 40400) {
    w.I32(1).Text("Purge");
    if (w.Version() >= 42300) w.Text("purges");
    w.I32(1).Text("*").I32(1);
  }
  w.I32(1).Text("Nightly").Text("runs").U8(rtMonthly);
  w.F64(45000).F64(46000).F64(0.25).F64(0.75);
  w.U16(5).U8(1).U8(0);                                 // interval slot
  for (std::uint8_t d : {1, 0, 0, 0, 0, 1, 0}) w.U8(d);  // Sunday, Friday
  // Day of the month and day of the week, then twelve month flags with the even indexes set,
  // starting with January at 0.
  w.U8(36).U8(6);
  for (int m = 0; m < 12; ++m) w.U8(m % 2 == 0 ? 1 : 0);
  w.F64(45500.5);
}

using ConfigFileTest = ConfigFixture;

// ---- Against real tools ------------------------------------------------------------------

int Shell(const std::string& command) { return std::system(command.c_str()); }

TEST_F(ConfigFileTest, OpensWithOpensslAndPythonAndHoldsTheLayout) {
  // The check depends on outside programs, so a machine without them skips it instead of failing.
  if (Shell("command -v openssl >/dev/null && command -v python3 >/dev/null") != 0) GTEST_SKIP() << "no openssl";
  // The sample through the real operations.
  ASSERT_TRUE(Load("PASS"));
  auto& c = *config_;
  TVARNEXServerConfig s;
  s.AuthorizedAddresses = {"10.*", "192.168.*"};
  s.BlockedAddresses = {"10.9.*"};
  s.DenyLogins = true;
  s.MaxConnections = 50;
  s.ConnectTimeout = 120;
  s.DeadSessionInterval = 40;
  s.DeadSessionExpires = 600;
  s.MaxDeadSessions = 8;
  s.TempDirectory = "/var/tmp/srv/";
  c.ModifyServer(s);
  // The sample has Sam as its one user, so the default administrator has to go before the bytes
  // can match.
  ASSERT_TRUE(c.DeleteUser("Admin"));
  ASSERT_TRUE(c.AddUser("Sam", {"Secret-1", 7, true, "user"}));
  bool invalid = false;
  const std::string inv = (dir_ / "inv").string();
  ASSERT_TRUE(c.AddDatabase("Inv", {"Inventory", inv}, invalid));
  ASSERT_TRUE(c.AddDatabaseUser("Inv", "s*", 3));
  ASSERT_TRUE(c.AddProcedure("Purge", {"purges"}));
  ASSERT_TRUE(c.AddProcedureUser("Purge", "*", 1));
  TVARNEXServerEvent e;
  e.Description = "runs";
  e.RunType = rtMonthly;
  e.StartDate = 45000;
  e.EndDate = 46000;
  e.StartTime = 0.25;
  e.EndTime = 0.75;
  e.Interval = 5;
  e.Days[0] = e.Days[5] = true;
  e.DayOfMonth = 36;
  e.DayOfWeek = 6;
  for (int m = 0; m < 12; m += 2) e.Months[m] = true;
  ASSERT_TRUE(c.AddEvent("Nightly", e));
  // Fixes the time of the run at the sample's LastRun; the real clock would make these eight bytes
  // differ each time.
  c.Clock = [] { return 45500.5; };
  ASSERT_TRUE(c.ModifyEventInProgress("Nightly", true));
  ASSERT_TRUE(c.ModifyEventLastRun("Nightly"));

  const Bytes file = ReadBytes(file_);
  std::int64_t version;
  std::memcpy(&version, file.data(), 8);
  EXPECT_EQ(version, 44900);

  const fs::path body = dir_ / "body";
  // Undoes the file step by step: skip the 8 version bytes, decrypt the whole blocks with the MD5
  // of the password, append the unencrypted rest and decompress. For a file of 100 bytes, n is 92
  // and w is 88, so the last 4 bytes are taken from position 97 on.
  const std::string script =
      "set -e; cd '" + dir_.string() + "'; f=Server.scf; n=$(( $(stat -c %s $f) - 8 )); w=$(( n / 8 * 8 ));"
      " tail -c +9 $f | head -c $w | openssl enc -d -bf-cbc -provider legacy -provider default"
      " -K $(printf %s PASS | md5sum | cut -c1-32) -iv 0000000000000000 -nopad > dec;"
      " tail -c +$(( 9 + w )) $f >> dec;"
      " python3 -c \"import zlib,sys; sys.stdout.buffer.write(zlib.decompress(open('dec','rb').read()))\" > body";
  ASSERT_EQ(Shell(script), 0);
  const Bytes decoded = ReadBytes(body);
  const std::string text(decoded.begin(), decoded.end());
  EXPECT_EQ(text.find("Secret-1"), std::string::npos);  // no clear password
  // The salt is random, so the hash cannot be written down beforehand. It is cut out of the
  // decoded body, checked on its own and then placed in the expected bytes.
  const std::size_t at = text.find(PasswordHashPrefix);
  ASSERT_NE(at, std::string::npos);
  // After the prefix come 4 digits, "$", 32 characters of salt, "$" and 64 of key, 102 characters
  // in all.
  const std::string hash = text.substr(at, PasswordHashPrefix.size() + 4 + 1 + 32 + 1 + 64);  // 1000 iterations
  EXPECT_TRUE(VerifyServerPassword(hash, "Secret-1"));

  LayoutWriter expected(44900);
  WriteSample(expected, hash, SlashesToBackslashes(inv), "");  // AddUser leaves the full name empty
  const Bytes& want = expected.Body();
  // Counts the equal bytes from the start, so a failure names the place of the first difference.
  // The size check after it catches extra bytes at the end.
  std::size_t same = 0;
  while (same < decoded.size() && same < want.size() && decoded[same] == want[same]) ++same;
  EXPECT_EQ(same, want.size()) << "first difference at byte " << same;
  EXPECT_EQ(decoded.size(), want.size());
}

// ---- Older layouts -----------------------------------------------------------------------

TEST_F(ConfigFileTest, OlderLayoutsLoadWithTheirDefaultsAndAreRewrittenCurrent) {
  const struct {
    std::int64_t version;
    int userLimit;
    const char* dbDescription;
    bool procedure;
    const char* procDescription;
    bool event;
  } cases[] = {
      {30000, 100, "", false, "", false},     // scrambled, 1-byte texts and rights
      {40000, 100, "", false, "", true},
      {40400, 100, "", false, "", true},      // no procedures
      {40800, 100, "", true, "", true},       // no limits
      {42100, 7, "", true, "", true},         // no database descriptions
      {42200, 7, "Inventory", true, "", true},
      {44900, 7, "Inventory", true, "purges", true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.version);
    LayoutWriter w(t.version);
    WriteSample(w);
    WriteBytes(file_, w.File(engine_, "Config-Pass"));
    // The round before left a backup. With it in place, a layout that cannot be read could still
    // seem to load.
    fs::remove(backup_);
    ASSERT_TRUE(Load()) << error_;
    auto& c = *config_;
    TVARNEXServerConfig s;
    c.GetServer(s);
    EXPECT_EQ(s.AuthorizedAddresses, (std::vector<std::string>{"10.*", "192.168.*"}));
    EXPECT_EQ(s.BlockedAddresses, std::vector<std::string>{"10.9.*"});
    EXPECT_TRUE(s.DenyLogins);
    EXPECT_EQ(s.MaxConnections, 50);
    EXPECT_EQ(s.ConnectTimeout, 120);
    EXPECT_EQ(s.DeadSessionInterval, 40);
    EXPECT_EQ(s.DeadSessionExpires, 600);
    EXPECT_EQ(s.MaxDeadSessions, 8);
    EXPECT_EQ(s.TempDirectory, "/var/tmp/srv/");
    TVARNEXServerUser u;
    ASSERT_TRUE(c.GetUser("sam", u));
    // 100 is what a user gets when the file's version has no limit; 7 is the sample's own value.
    EXPECT_EQ(u.MaxConnections, t.userLimit);
    EXPECT_TRUE(u.IsAdministrator);
    EXPECT_EQ(u.Description, "user");
    EXPECT_TRUE(c.LoginUser("Sam", "Secret-1"));  // a clear password, hashed on reading
    TVARNEXServerDatabase db;
    ASSERT_TRUE(c.GetDatabase("Inv", db));
    EXPECT_EQ(db.Description, t.dbDescription);
    EXPECT_EQ(db.Directory, "\\srv\\inv");
    TVARNEXRights rights = 0;
    ASSERT_TRUE(c.GetDatabaseUser("Inv", "S*", rights));
    EXPECT_EQ(rights, 3u);
    TVARNEXServerProcedure p;
    // The result itself says whether the procedure exists, so versions without that section must
    // give false and not an empty record.
    EXPECT_EQ(c.GetProcedure("Purge", p), t.procedure);
    if (t.procedure) {
      EXPECT_EQ(p.Description, t.procDescription);
    }
    TVARNEXServerEvent e;
    ASSERT_EQ(c.GetEvent("Nightly", e), t.event);
    if (t.event) {
      EXPECT_EQ(e.RunType, rtMonthly);
      EXPECT_EQ(e.StartDate, 45000);
      EXPECT_EQ(e.EndTime, 0.75);
      EXPECT_EQ(e.Interval, 5);
      EXPECT_TRUE(e.Days[0] && e.Days[5] && !e.Days[1]);
      EXPECT_EQ(e.DayOfMonth, 36);
      EXPECT_EQ(e.DayOfWeek, 6);
      EXPECT_TRUE(e.Months[0] && !e.Months[1] && e.Months[10]);
      EXPECT_EQ(e.LastRun, 45500.5);
    }
    // The next save writes the current layout with hashes; it reads back the same.
    ASSERT_TRUE(c.ModifyUserPassword("Sam", "Secret-2"));
    const Bytes saved = ReadBytes(file_);
    std::int64_t version;
    std::memcpy(&version, saved.data(), 8);
    EXPECT_EQ(version, 44900);
    ASSERT_TRUE(Load());
    EXPECT_TRUE(config_->LoginUser("Sam", "Secret-2"));
    ASSERT_TRUE(config_->GetUser("Sam", u));
    // A limit filled in as the default 100 is now stored like a real one, and sections that were
    // missing before do not appear by the move.
    EXPECT_EQ(u.MaxConnections, t.userLimit);
    EXPECT_EQ(config_->GetProcedure("Purge", p), t.procedure);
  }
}

TEST_F(ConfigFileTest, IntervalSlotRepeatsSundayAndMondayAndIsIgnoredOnReading) {
  TVARNEXConfigurationContent content;
  TVARNEXConfigEvent& e = content.Events["E"];
  // The two bytes differ, so a swapped byte order would show: low byte first they are 02 01.
  e.Interval = 0x0102;
  e.Days[0] = e.Days[1] = true;
  Bytes body = WriteConfigurationBody(content);
  // 4+4 address counts, 1, 10, 4 (empty directory), 3 counts, "E", "" -> the record.
  const std::size_t record = 4 + 4 + 1 + 10 + 4 + 4 + 4 + 4 + 4 + (4 + 1) + 4;
  // The sum is 48. The fourth of the equal counts is that of the events themselves, and the single
  // event's record closes the body, so the sizes must add up exactly.
  ASSERT_EQ(body.size(), record + EventRecordSize);
  // Offset 33 is one byte of run type plus four 8-byte dates and times. The slot holds the 16-bit
  // interval and then the flags of Sunday and Monday.
  EXPECT_EQ(Bytes(body.begin() + record + 33, body.begin() + record + 37), (Bytes{0x02, 0x01, 1, 1}));
  // Puts values into the slot's copies that contradict the real flags. Sunday must still come out
  // as set, which shows that the days are read from their own seven bytes.
  body[record + 35] = 0;
  body[record + 36] = 7;
  TVARNEXConfigurationContent read;
  std::string error;
  ASSERT_TRUE(ReadConfigurationBody(body.data(), body.size(), 44900, read, error)) << error;
  // Found as "e" though stored as "E": the map's keys ignore case.
  const TVARNEXConfigEvent& got = read.Events.at("e");
  EXPECT_EQ(got.Interval, 0x0102);
  EXPECT_TRUE(got.Days[0] && got.Days[1] && !got.Days[2]);
}

TEST_F(ConfigFileTest, PasswordInAnotherCaseKeepsTheCipher) {
  ASSERT_TRUE(Load("Secret"));
  // A password that differs in case alone counts as the same one, and the first spelling stays.
  // Taking over the new spelling would change the key, and the next save could no longer be opened
  // with "Secret".
  config_->SetPassword("SECRET");
  EXPECT_EQ(config_->Password(), "Secret");
  ASSERT_TRUE(config_->AddProcedure("P", {""}));
  ASSERT_TRUE(Load("Secret"));
  TVARNEXServerProcedure p;
  EXPECT_TRUE(config_->GetProcedure("P", p));
  // Another password is a damaged file (and here no backup).
  EXPECT_FALSE(Load("Other"));
}

// ---- Damage and the backup ---------------------------------------------------------------

TEST_F(ConfigFileTest, DamagedFileFallsBackToTheBackupOrIsRefused) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(config_->AddUser("First", {"p", 1, false, ""}));
  // Each save first keeps the file before it as the backup, so the backup is one change behind.
  ASSERT_TRUE(config_->AddUser("Second", {"p", 1, false, ""}));  // .scb now holds First only
  EXPECT_EQ(ReadBytes(backup_).size() > 8, true);

  const Bytes good = ReadBytes(file_);
  const struct {
    const char* name;
    Bytes bytes;
  } damages[] = {
      {"8-byte file", Bytes(good.begin(), good.begin() + 8)},
      {"short", Bytes(good.begin(), good.begin() + 5)},
      {"cut body", Bytes(good.begin(), good.end() - 9)},
      {"flipped byte", [&] { Bytes b = good; b[20] ^= 0x40; return b; }()},
      {"empty", Bytes{}},
  };
  // Each kind of damage must be noticed: a header without a body, less than a header, a missing
  // end, one changed bit in the encrypted part, and nothing at all. An empty file is damage too
  // and must not lead to the defaults.
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    WriteBytes(file_, d.bytes);
    // Drops the messages of the round before, so the two checks below speak of this load.
    log_.clear();
    ASSERT_TRUE(Load()) << error_;
    TVARNEXNameList users;
    config_->GetUserList(users);
    EXPECT_EQ(users, (TVARNEXNameList{"Admin", "First"}));  // the backup's
    EXPECT_TRUE(Logged("corrupted or invalid"));
    EXPECT_TRUE(Logged("Server.scb"));
  }
  // The next save keeps the good backup rather than copying the damaged file over it.
  const Bytes backup = ReadBytes(backup_);
  // The list in memory came from the backup, so this save makes the main file good again. Copying
  // the damaged file to the backup first would leave no good copy if the save were then cut off.
  ASSERT_TRUE(config_->AddUser("Third", {"p", 1, false, ""}));
  EXPECT_EQ(ReadBytes(backup_), backup);
  ASSERT_TRUE(Load());

  // Both damaged: refused with a clear error, no defaults.
  WriteBytes(file_, Bytes(good.begin(), good.begin() + 8));
  // Now the backup lacks its last byte, so neither file can be read.
  WriteBytes(backup_, Bytes(good.begin(), good.end() - 1));
  EXPECT_FALSE(Load());
  EXPECT_NE(error_.find("server not started"), std::string::npos) << error_;
  TVARNEXNameList users;
  config_->GetUserList(users);
  // Starting with the defaults would hide the loss and bring the default administrator to life, so
  // the list stays empty.
  EXPECT_TRUE(users.empty());
}

TEST_F(ConfigFileTest, AFileOfAnyDateOrKindIsNeverTakenForMissing) {
  ASSERT_TRUE(Load());
  // Empties the user list and saves it. Defaults would bring "Admin" back, so an empty list after
  // the next load proves that the file itself was read.
  ASSERT_TRUE(config_->DeleteUser("Admin"));
  // Dated 1975, outside the DOS time range.
  struct utimbuf old {};
  old.actime = old.modtime = 5 * 365 * 86400;
  ASSERT_EQ(utime(file_.c_str(), &old), 0);
  ASSERT_TRUE(Load());
  TVARNEXNameList users;
  config_->GetUserList(users);
  EXPECT_TRUE(users.empty());  // not the defaults
  // A folder in the file's place is refused, not replaced by the defaults.
  std::filesystem::remove(file_);
  std::filesystem::create_directory(file_);
  // A path that exists but cannot be read as a file is an error; the defaults are for a path where
  // nothing exists.
  EXPECT_FALSE(Load());
}

TEST_F(ConfigFileTest, HugeCountsEndTheReadAtOnce) {
  // Sections 1-5 then 2^31 - 1 users in a few bytes.
  LayoutWriter w(44900);
  // Empty lists, small numbers and an empty directory text bring the reader in valid form to the
  // user count.
  w.I32(0).I32(0).U8(0).U16(1).U16(1).U16(1).U16(1).U16(1).Text("");
  w.I32(0x7FFFFFFF).Text("a");
  TVARNEXConfigurationContent content;
  std::string error;
  // The count promises 2147483647 users, but 5 bytes follow. The reader has to stop where the data
  // ends and not reserve memory or loop by the count.
  EXPECT_FALSE(ReadConfigurationBody(w.Body().data(), w.Body().size(), 44900, content, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(content.Users.empty());
  // The same through the file: refused, as there is no backup.
  WriteBytes(file_, w.File(engine_, "Config-Pass"));
  EXPECT_FALSE(Load());
  const struct {
    const char* name;
    std::function<void(LayoutWriter&)> tail;
  } bodies[] = {
      {"negative count", [](LayoutWriter& b) { b.I32(-1); }},
      {"negative length", [](LayoutWriter& b) { b.I32(1).I32(-5); }},
      {"text past the end", [](LayoutWriter& b) { b.I32(1).I32(1000).Raw("ab", 2); }},
      {"field cut short", [](LayoutWriter& b) { b.I32(0).I32(0).U8(0).U16(1); }},
  };
  // Each tail is the whole body, starting at the first address count. "Text past the end", for
  // example, claims 1000 bytes and supplies 2.
  for (const auto& b : bodies) {
    LayoutWriter bw(44900);
    b.tail(bw);
    EXPECT_FALSE(ReadConfigurationBody(bw.Body().data(), bw.Body().size(), 44900, content, error)) << b.name;
  }
}

// ---- Crash safety ------------------------------------------------------------------------

TEST_F(ConfigFileTest, KilledDuringSavesTheNextLoadAlwaysSucceeds) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(config_->AddUser("U", {"p", 1, false, ""}));
  // The parent gives up its configuration before forking, so parent and child do not both hold one
  // on the same file.
  config_.reset();
  // A fixed seed repeats the same row of delays on each run, though where a kill lands still
  // depends on the machine.
  std::mt19937 random(7);
  int fromBackup = 0, midSave = 0;
  for (int round = 0; round < 200; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child builds its own engine and configuration and never leaves this block: it ends by
    // _exit or by the kill, so it cannot run on into the parent's part of the test.
    if (child == 0) {
      TVARNEXEngineManager engine;
      TVARNEXFileServerConfiguration c(engine, nullptr);
      c.ConfigFile = file_.string();
      c.HashIterations = 1;
      c.SetPassword("Config-Pass");
      std::string error;
      // _exit skips the exit handlers copied from the parent. Code 3 marks a failed load, which
      // the parent tells from the kill by WIFSIGNALED.
      if (!c.ReadFromFile(error)) _exit(3);
      TVARNEXServerConfig s;
      c.GetServer(s);
      // Saves without end until the signal comes; the changing number and text length make the
      // files differ from save to save.
      for (int i = 0;; ++i) {
        s.MaxDeadSessions = static_cast<std::int32_t>(i % 1000);
        s.TempDirectory.assign(static_cast<std::size_t>(i % 4096), 'x');  // files of many sizes
        c.ModifyServer(s);
      }
    }
    // Waits between 0.5 and 15 milliseconds, so the kills spread over loading and the different
    // moments of saving.
    usleep(std::uniform_int_distribution<useconds_t>(500, 15000)(random));
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so it can no longer write while the files are
    // examined, and leaves no zombie process behind.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child could not load";
    // A temporary file left behind shows that the kill hit a save halfway. The load that follows
    // has to succeed with that file lying there.
    if (fs::exists(dir_ / "Server.scf.tmp") || fs::exists(dir_ / "Server.scb.tmp")) ++midSave;
    log_.clear();
    ASSERT_TRUE(Load()) << "round " << round << ": " << error_;
    fromBackup += Logged("corrupted or invalid") ? 1 : 0;
    TVARNEXNameList users;
    config_->GetUserList(users);
    // The child changes server settings alone, so the two users must come through each round
    // unchanged.
    ASSERT_EQ(users, (TVARNEXNameList{"Admin", "U"})) << "round " << round;
    config_.reset();
  }
  EXPECT_EQ(fromBackup, 0);  // the rename leaves the file whole every time
  EXPECT_GT(midSave, 0);     // some kills came in the middle of a save
}

}  // namespace
}  // namespace varnex
