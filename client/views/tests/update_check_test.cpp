// The update check against a local HTTPS server (Python's http.server with ssl, its
// certificate made by openssl req -x509): the information file's builds and bad contents,
// the request's User-Agent beside curl -v -A, no server and an unverified certificate, the
// automatic check's day rule, and the download: refused names and addresses, the cap, a
// cancel, unsigned and wrongly signed files deleted, a correctly signed helper started.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/tests/loopback.h"
#include "client/ClientRoutines.h"
#include "client/SettingsStore.h"
#include "client/views/UpdateCheck.h"
#include "client/views/tests/https_test_server.h"
#include "client/views/tests/views_test_support.h"
#include "platform/registry.h"

namespace client::views {
namespace {

namespace fs = std::filesystem;
using client::testing::ModeOf;
using client::testing::RunChild;
using client::views::testing::ReadAll;
using client::views::testing::TLocalHttpsServer;
using client::views::testing::TProgramFolder;
using client::views::testing::WriteFile;

// The tool's exit code; the command holds no outside input.
int Tool(std::vector<std::string> args) { return RunChild(std::move(args)); }

// A port nothing listens on.
int ClosedPort() { return platform::testing::FreeLoopbackPort(); }

// Stands in for the dialog: it keeps what the form sends it and counts the calls. ProcessEvents
// also runs on_process, which lets a test act from inside a running download without a second
// thread.
struct TFakeUpdateView : IUpdateCheckView {
  std::vector<std::string> log;
  std::string status;
  bool update_enabled = false;
  int cancels = 0, quits = 0, processed = 0;
  std::function<void()> on_process;
  void ClearLog() override { log.clear(); }
  void AddLog(const std::string& line) override { log.push_back(line); }
  void SetStatus(const std::string& s) override { status = s; }
  void SetUpdateEnabled(bool e) override { update_enabled = e; }
  void ProcessEvents() override {
    ++processed;
    if (on_process) on_process();
  }
  void CloseCancel() override { ++cancels; }
  void QuitProgram() override { ++quits; }
  // Matches part of a line, so a test can look for a fragment without fixing the whole text.
  bool Logged(const std::string& part) const {
    for (const std::string& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

// Each test gets its own server, machine settings and program folder. Tests steer the form through
// the settings under kUpdateSettingsKey and the files below root_, then read view_, msgs_ and the
// server's request list.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = folder_.Tree().Dir("machine");
    // TProgramFolder redirects the user store only, so the machine store is pointed at the
    // temporary tree here. TearDown sets it back to the default, or the next test would read these
    // settings.
    platform::SetRegistryStoreDir(platform::HKEY_LOCAL_MACHINE, machine_);
    root_ = folder_.Tree().Dir("www");
    fs::create_directories(root_ + "/info");
    fs::create_directories(root_ + "/dl");
    server_ = std::make_unique<TLocalHttpsServer>(root_, folder_.Tree().Dir("tls"));
    // A fatal failure here keeps the test body from running, but TearDown still runs.
    ASSERT_GT(server_->Port(), 0);
    port_ = server_->Port();
    cert_ = server_->Cert();
    SetMachine("Server", server_->Host());
    // The server's certificate is made for the test, so the form can verify it only through this
    // CAFile. Blanking the value is how a test gets a certificate failure.
    SetMachine("CAFile", cert_);
  }
  void TearDown() override {
    server_.reset();
    platform::SetRegistryStoreDir(platform::HKEY_LOCAL_MACHINE, "");
  }
  void SetMachine(const char* name, const std::string& value) {
    WriteRegString(platform::HKEY_LOCAL_MACHINE, kUpdateSettingsKey, name, value);
  }
  void SetInfo(const std::string& text) { WriteFile(root_ + "/info/trivok.info", text); }
  std::string Info(int build, const std::string& file_name = "helper.sh", const std::string& url = "") {
    return "[Trivok 5.5]\nBuild=" + std::to_string(build) + "\nVersion=5.6.0.1\nUpdateMsg=Neue Berichte\nUrl=" +
           (url.empty() ? Url("helper.sh") : url) + "\nFileName=" + file_name + "\nNewsUrl=https://news.example\n";
  }
  std::string Url(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/dl/" + name;
  }
  std::vector<std::string> Requests() const { return server_->Requests(); }
  // A key pair of the publisher (or of someone else), the public half's path.
  std::string MakeKey(const std::string& name) {
    // The private key stays under tls/ by its name, which is how Sign finds it later; callers get
    // the public half for the PublisherKey setting.
    const std::string priv = folder_.Tree().Abs("tls/" + name + ".key"), pub = folder_.Tree().Abs("tls/" + name + ".pub");
    EXPECT_EQ(Tool({"/usr/bin/openssl", "genpkey", "-algorithm", "ed25519", "-out", priv}), 0);
    EXPECT_EQ(Tool({"/usr/bin/openssl", "pkey", "-in", priv, "-pubout", "-out", pub}), 0);
    return pub;
  }
  void Sign(const std::string& file, const std::string& key_name) {
    EXPECT_EQ(Tool({"/usr/bin/openssl", "pkeyutl", "-sign", "-rawin", "-inkey",
                    folder_.Tree().Abs("tls/" + key_name + ".key"), "-in", file, "-out", file + ".sig"}),
              0);
  }
  // The helper a correct download starts: it leaves a mark.
  std::string MakeHelper() {
    marker_ = folder_.Tree().Abs("started.mark");
    const std::string path = root_ + "/dl/helper.sh";
    // The script writes its mark only when it gets no arguments, so the mark proves both the start
    // and the empty argument list.
    WriteFile(path, "#!/bin/sh\n[ $# -eq 0 ] && echo started > '" + marker_ + "'\n");
    return path;
  }
  // Check, then "Update".
  void CheckAndDownload() {
    // The download needs the address and file name that a successful check leaves in the form. The
    // assertion below ends only this helper; the calling test goes on after a failure.
    form_.CheckClick();
    ASSERT_TRUE(form_.NewUpdateExist) << ::testing::PrintToString(view_.log);
    form_.acDownloadExecute();
  }
  std::string TempFile(const std::string& name) { return dm_.GetTempDir() + "/" + name; }

  // The order of declaration matters: dm_ is built from msgs_ and folder_, and form_ from dm_ and
  // view_, so each must follow what it refers to.
  TProgramFolder folder_;
  ScriptedMessages msgs_;
  TDM dm_{msgs_, folder_.App()};
  TFakeUpdateView view_;
  TfmUpdateCheck form_{dm_, view_};
  std::string machine_, root_, cert_, marker_;
  std::unique_ptr<TLocalHttpsServer> server_;
  int port_ = 0;
};

// One form goes through all cases. The newer build comes second, so the cases after it also show
// that a later check takes back NewUpdateExist and the enabled button.
TEST_F(UpdateCheckTest, TheInformationFileDecidesWhetherAnUpdateExists) {
  struct Case {
    const char* name;
    std::string ini;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"same build", Info(5500), false},
      {"next build", Info(5501), true},
      {"bad build", "[Trivok 5.5]\nBuild=55x1\n", false},
      {"missing section", "[Trivok 5.4]\nBuild=9999\n", false},
      {"binary", std::string("\x00\xff\xfe[Trivok 5.5]\x01\x02\nBuild=\x80\x81", 22), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetInfo(c.ini);
    form_.CheckClick();
    ASSERT_FALSE(view_.log.empty());
    EXPECT_EQ(view_.log.front(), kUpdateChecking);
    EXPECT_EQ(form_.NewUpdateExist, c.newer);
    EXPECT_EQ(view_.update_enabled, c.newer);
    if (c.newer) {
      // The whole log is compared, so lines left over from the previous case would fail here too.
      // The version and the message come from the information file.
      EXPECT_EQ(view_.log, (std::vector<std::string>{kUpdateChecking, "Neuere Version: 5.6.0.1", "Neue Berichte", "",
                                                     kUpdateClickHint}));
      EXPECT_EQ(form_.DownLoadUrl, Url("helper.sh"));
      EXPECT_EQ(form_.SetupFileName, "helper.sh");
    } else {
      EXPECT_EQ(view_.log, (std::vector<std::string>{kUpdateChecking, kUpdateNewest}));
    }
    // The information file does not stay.
    EXPECT_FALSE(fs::exists(TempFile(kUpdateIniName)));
  }
  // Two of the earlier files carried a NewsUrl; after the last case none is left in the form.
  EXPECT_EQ(form_.NewsUrlStr, "");
  EXPECT_TRUE(msgs_.All().empty());

  // One request per check, with the agent's text: the same header curl -v -A sends.
  const std::vector<std::string> ours = Requests();
  // Five cases give five requests, so a bad file is not asked for a second time.
  ASSERT_EQ(ours.size(), cases.size());
  const std::string expected = std::string("GET /info/trivok.info ") + kUpdateUserAgent;
  for (const std::string& r : ours) EXPECT_EQ(r, expected);
  ASSERT_EQ(Tool({"/usr/bin/curl", "-s", "-v", "-o", "/dev/null", "--cacert", cert_, "-A", kUpdateUserAgent,
                  "https://127.0.0.1:" + std::to_string(port_) + kUpdateInfoPath}),
            0);
  // curl's own request is the sixth. Since it must equal the same expected text, the form's header
  // is measured against a real client's and not only against the constant.
  ASSERT_EQ(Requests().size(), cases.size() + 1);
  EXPECT_EQ(Requests().back(), expected);
}

// A failed check leaves two log lines, the second with the error, and shows no message box.
TEST_F(UpdateCheckTest, NoServerOrAnUnknownCertificateEndsQuietlyWithCurlsError) {
  SetInfo(Info(5501));
  struct Case {
    const char* name;
    std::function<void()> set;
    const char* error_part;
  };
  // The settings carry over from case to case, so the second case must first put the live server
  // back before it blanks CAFile. "onnect" leaves out the first letter to match the word with or
  // without a capital.
  const std::vector<Case> cases = {
      {"no server", [&] { SetMachine("Server", "127.0.0.1:" + std::to_string(ClosedPort())); }, "onnect"},
      {"certificate not trusted",
       [&] {
         SetMachine("Server", "127.0.0.1:" + std::to_string(port_));
         SetMachine("CAFile", "");
       },
       "certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    form_.CheckClick();
    EXPECT_FALSE(form_.NewUpdateExist);
    EXPECT_FALSE(view_.update_enabled);
    ASSERT_EQ(view_.log.size(), 2u) << ::testing::PrintToString(view_.log);
    EXPECT_NE(view_.log[1].find(c.error_part), std::string::npos) << view_.log[1];
    EXPECT_TRUE(msgs_.All().empty());
  }
}

// The stored day decides whether the callback is run at all; the server's request list shows
// whether it was.
TEST_F(UpdateCheckTest, AutomaticCheckAtMostEveryTwoDays) {
  SetInfo(Info(5501));
  // Read once, so that every comparison below uses the same day even if midnight passes during the
  // test.
  const std::int32_t today = UpdateDayNumber(std::time(nullptr));
  auto silent = [&] { return form_.SilentCheck(); };
  auto check = [] { return ReadRegInteger(platform::HKEY_CURRENT_USER, kUpdateKey, kUpdateCheckValue); };
  // First start: the day is written, nothing asked.
  EXPECT_FALSE(dm_.AutoCheckUpdate(today, silent));
  EXPECT_EQ(check(), today);
  EXPECT_TRUE(Requests().empty());
  // A day old: no request, nothing written.
  WriteRegInteger(platform::HKEY_CURRENT_USER, kUpdateKey, kUpdateCheckValue, today - 1);
  EXPECT_FALSE(dm_.AutoCheckUpdate(today, silent));
  EXPECT_EQ(check(), today - 1);
  EXPECT_TRUE(Requests().empty());
  // Three days old: one request, the day becomes today, the newer build is reported.
  WriteRegInteger(platform::HKEY_CURRENT_USER, kUpdateKey, kUpdateCheckValue, today - 3);
  EXPECT_TRUE(dm_.AutoCheckUpdate(today, silent));
  EXPECT_EQ(check(), today);
  // The list counts from the start of the test, so one request in total means the two earlier
  // calls sent none.
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_TRUE(view_.Logged("Neuere Version: 5.6.0.1"));
}

// The first of January of year one is day 1, which makes 1 January 1970 day 719163. The leap day
// of 2024 comes 19782 days later, at 738945.
TEST(UpdateCheckRules, DayNumberCountsFromTheFirstOfJanuaryOfYearOne) {
  std::tm tm{};
  tm.tm_year = 70;
  tm.tm_mday = 1;
  // Noon is far enough from midnight that an hour of summer time cannot move the date. This also
  // covers the second mktime call, which reuses the tm_isdst that the first one filled in.
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  EXPECT_EQ(UpdateDayNumber(std::mktime(&tm)), 719163);  // 25569 + 693594
  // tm_year counts from 1900 and tm_mon from 0, so this is 29 February 2024.
  tm.tm_year = 124;
  tm.tm_mon = 1;
  tm.tm_mday = 29;
  EXPECT_EQ(UpdateDayNumber(std::mktime(&tm)), 45351 + 693594);
}

// Each file offers build 5501, so the check itself succeeds and the refusal has to come from the
// download step.
TEST_F(UpdateCheckTest, RefusedNamesAndAddressesDownloadNothing) {
  MakeHelper();
  struct Case {
    const char* name;
    std::string ini;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"parent path", Info(5501, "../../x"), kNameRefused},
      {"absolute path", Info(5501, "/tmp/x"), kNameRefused},
      {"dot dot", Info(5501, ".."), kNameRefused},
      {"blank", Info(5501, "a b"), kNameRefused},
      {"plain http", Info(5501, "helper.sh", "http://127.0.0.1:" + std::to_string(port_) + "/dl/helper.sh"),
       kUrlRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetInfo(c.ini);
    const std::size_t before = Requests().size();
    CheckAndDownload();
    EXPECT_TRUE(view_.Logged(c.log)) << ::testing::PrintToString(view_.log);
    EXPECT_EQ(Requests().size(), before + 1);  // the check's request alone
    // A refused name or address leaves the dialog open, unlike a refused signature, which closes
    // it.
    EXPECT_EQ(view_.cancels, 0);
  }
  EXPECT_FALSE(fs::exists(folder_.Tree().Abs("x")));
  // A directory iterator equals the end iterator only when the folder is empty, so neither the
  // information file nor part of a download was left behind.
  EXPECT_EQ(fs::directory_iterator(dm_.GetTempDir()) == fs::directory_iterator(), true);
}

// The cases build on each other and must keep their order: no key is set, then the key is set but
// no .sig exists, then a foreign .sig lies there, then the publisher's own replaces it and the
// file grows afterwards.
TEST_F(UpdateCheckTest, OnlyACorrectlySignedDownloadIsStarted) {
  const std::string helper = MakeHelper();
  SetInfo(Info(5501));
  const std::string local = TempFile("helper.sh");
  MakeKey("other");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"no publisher key", [] {}, "PublisherKey"},
      {"unsigned", [&] { SetMachine("PublisherKey", MakeKey("publisher")); }, "signature is missing: "},
      {"signed by someone else", [&] { Sign(helper, "other"); }, "does not match"},
      {"changed after signing",
       [&] {
         Sign(helper, "publisher");
         WriteFile(helper, ReadAll(helper) + "# more\n");
       },
       "does not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Reset for each case so that the count of 1 below belongs to this download alone.
    view_.cancels = 0;
    CheckAndDownload();
    EXPECT_TRUE(view_.Logged(std::string(kSignatureRefused))) << ::testing::PrintToString(view_.log);
    EXPECT_TRUE(view_.Logged(c.why)) << ::testing::PrintToString(view_.log);
    EXPECT_EQ(view_.cancels, 1);
    EXPECT_FALSE(fs::exists(local));
    EXPECT_FALSE(fs::exists(local + ".sig"));
    // The user is not asked about a file whose signature failed; the question comes only after
    // verification.
    EXPECT_EQ(msgs_.Count(ScriptedMessages::Kind::kQuestion), 0u);
  }
  EXPECT_EQ(view_.quits, 0);
  EXPECT_FALSE(fs::exists(marker_));

  // Signed by the publisher: asked, answered No: not started.
  WriteFile(helper, ReadAll(helper).substr(0, ReadAll(helper).size() - 7));
  // The seven bytes cut off above are "# more\n" from the last case, so the helper is back to its
  // first content before it is signed.
  Sign(helper, "publisher");
  view_.cancels = 0;
  msgs_.Answer(false);
  CheckAndDownload();
  // The single entry also covers the four refused cases: this is the first question of the whole
  // test.
  EXPECT_EQ(msgs_.Texts(ScriptedMessages::Kind::kQuestion), (std::vector<std::string>{kUpdateQuestion}));
  EXPECT_EQ(view_.cancels, 1);
  EXPECT_EQ(view_.quits, 0);
  // Yes: started without arguments, mode 0700, and the program ends.
  msgs_.Answer(true);
  CheckAndDownload();
  EXPECT_EQ(view_.quits, 1) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(ModeOf(local), 0700);
  // The helper is a process of its own and may write its mark after acDownloadExecute has
  // returned, so the test polls up to a deadline.
  const auto end = std::chrono::steady_clock::now() + platform::testing::kChildDeadline;
  while (!fs::exists(marker_) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadAll(marker_), "started\n");
  EXPECT_FALSE(fs::exists(local + ".sig"));
}

// Both ways of stopping a transfer must delete the partial file and leave the dialog open.
TEST_F(UpdateCheckTest, ADownloadAboveTheCapOrCancelledIsStoppedAndDeleted) {
  MakeHelper();
  WriteFile(root_ + "/dl/helper.sh", std::string(4096, 'x'));
  SetInfo(Info(5501));
  WriteRegInteger(platform::HKEY_LOCAL_MACHINE, kUpdateSettingsKey, "MaxDownloadSize", 1000);
  CheckAndDownload();
  EXPECT_TRUE(view_.Logged("larger than 1000 bytes")) << ::testing::PrintToString(view_.log);
  EXPECT_FALSE(fs::exists(TempFile("helper.sh")));
  EXPECT_FALSE(form_.FIsLoading);

  // "Abbrechen" while it loads (a file that takes a while).
  WriteFile(root_ + "/dl/helper.sh", std::string(8 << 20, 'x'));
  // Replaces the cap of 1000 bytes, which could otherwise end the 8 MiB transfer before the cancel
  // does.
  WriteRegInteger(platform::HKEY_LOCAL_MACHINE, kUpdateSettingsKey, "MaxDownloadSize", 0);
  // The click counts as a cancel only while FIsLoading is set. At other times the same click
  // closes the dialog, which would spoil the check that cancels stays 0.
  view_.on_process = [&] {
    if (form_.FIsLoading) form_.AbbrechenClick();
  };
  CheckAndDownload();
  EXPECT_EQ(view_.log.back(), kProcessStopped);
  // One message in all, so the download stopped by the cap earlier showed none.
  EXPECT_EQ(msgs_.Texts(ScriptedMessages::Kind::kInformation), (std::vector<std::string>{kProcessStopped}));
  EXPECT_FALSE(fs::exists(TempFile("helper.sh")));
  EXPECT_EQ(view_.cancels, 0);
  // Outside a download it closes the dialog.
  view_.on_process = nullptr;
  form_.AbbrechenClick();
  EXPECT_EQ(view_.cancels, 1);
}

TEST(UpdateCheckRules, PlainBaseNamesAndStatusText) {
  // Only "." and ".." as whole names are refused for their dots; "...x" is an ordinary file name.
  for (const char* ok : {"TrivokSetup.exe", "a", "a-b_c.1", "...x"}) EXPECT_TRUE(IsPlainBaseName(ok)) << ok;
  // Besides separators, blanks and line breaks, letters outside ASCII are refused: the last entry
  // is an a-umlaut in UTF-8.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a b", "../../x", "/x", "x\n", "\xC3\xA4"})
    EXPECT_FALSE(IsPlainBaseName(bad)) << bad;
  EXPECT_TRUE(IsHttpsUrl("HTTPS://host/x"));
  for (const char* bad : {"http://host/x", "https://", "ftp://x", "file:///etc/passwd", ""}) EXPECT_FALSE(IsHttpsUrl(bad)) << bad;
}

}  // namespace
}  // namespace client::views
