// The scan-import view's logic with a view of the test's own: the waiting files listed and
// checked, the checked ones imported in order with one log line each, the first failure
// shown with the file's name and stopping the run, a bad file moved to Rejected/, a file
// whose failure may pass kept, and the data module's update hook only after an import.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "client/ScanFiles.h"
#include "client/tests/import_test_util.h"
#include "client/views/ImportScan.h"
#include "client/views/tests/views_test_support.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"

namespace client::views {
namespace {

namespace fs = std::filesystem;
using client::testing::BasicSection;
using client::testing::WriteBytes;
using client::testing::WriteScan;
using client::views::testing::TProgramFolder;
using Kind = ScriptedMessages::Kind;

// Records what the form pushes to its view and answers its questions from the public fields. files
// and checked run in parallel, index by index, so a test that changes one by hand has to keep the
// sizes equal: CheckedFiles reads checked[i] for each index of files.
struct TFakeImportView : IImportScanView {
  std::vector<std::string> files;
  std::vector<bool> checked;
  std::vector<std::string> log;
  std::vector<std::string> chosen;
  int busy = 0, busy_calls = 0;
  void SetFiles(const std::vector<std::string>& names) override {
    files = names;
    // A newly set list starts fully checked, whatever was unchecked before. Tests therefore clear
    // single flags after List(), not before it.
    checked.assign(names.size(), true);
  }
  std::vector<std::string> CheckedFiles() const override {
    std::vector<std::string> out;
    for (size_t i = 0; i < files.size(); ++i)
      if (checked[i]) out.push_back(files[i]);
    return out;
  }
  void SetAllChecked(bool c) override { checked.assign(files.size(), c); }
  void AddLog(const std::string& line) override {
    // Exactly 1 is wanted, so a line logged before the hourglass goes on, after it goes off or
    // inside a nested busy period fails the test.
    EXPECT_EQ(busy, 1) << "logged without the hourglass";
    log.push_back(line);
  }
  void SetBusy(bool b) override {
    // A depth instead of a flag: an unmatched switch in either direction leaves a value other than
    // 0 at the end of the run. busy_calls counts the switch-ons alone, which shows how many busy
    // periods a run used.
    busy += b ? 1 : -1;
    busy_calls += b ? 1 : 0;
  }
  // The argument is ignored. An empty chosen stands for a cancelled dialog.
  std::vector<std::string> ChooseFiles(const std::string&) override { return chosen; }
};

class ImportScanTest : public ::testing::Test {
 protected:
  // The order matters: the database must exist before ConnectDB, the form is built on the
  // connected data module, and the scan folder comes last because its path is asked from the form.
  ImportScanTest() {
    folder_.MakeDatabase();
    dm_ = std::make_unique<TDM>(msgs_, folder_.App());
    EXPECT_TRUE(dm_->ConnectDB());
    dm_->DoUpdateRecords = [this] { ++updates_; };
    form_ = std::make_unique<TfmImportScan>(*dm_, view_);
    fs::create_directories(form_->ScanDir());
  }
  std::string Scan(const std::string& name) const { return form_->ScanDir() + "/" + name; }
  void WriteHost(const std::string& name, const std::string& host) { WriteScan(Scan(name), {BasicSection(host)}); }
  // Counts in the database, not in the form, so an import is judged by what was stored. The host
  // goes into the SQL unescaped and must not contain a quote.
  int PCs(const std::string& host) {
    return dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_ID WHERE HOSTNAME = '" + host + "'");
  }
  // The files in the order the test wants them run.
  void List(std::vector<std::string> names) { view_.SetFiles(names); }

  // Members are destroyed in reverse order: the form goes before the data module, and both go
  // before the view, the messages and the folder they were built with.
  TProgramFolder folder_;
  ScriptedMessages msgs_;
  TFakeImportView view_;
  std::unique_ptr<TDM> dm_;
  std::unique_ptr<TfmImportScan> form_;
  int updates_ = 0;
};

TEST(ImportLogLine, SecondsWithThreeSignificantDigits) {
  EXPECT_EQ(ImportLogLine("pc1.scan", 0.012345), "Import pc1.scan (0.0123 Sec.)");
  EXPECT_EQ(ImportLogLine("pc1.scan", 12.5), "Import pc1.scan (12.5 Sec.)");
  // Three significant digits, not three decimals: 0.012345 keeps 0.0123, 12.5 needs no padding,
  // and 1234 has four digits before the point and so turns to 1.23e+03.
  EXPECT_EQ(ImportLogLine("pc1.scan", 1234.0), "Import pc1.scan (1.23e+03 Sec.)");
}

TEST_F(ImportScanTest, ListsTheWaitingFilesAllCheckedAndImportsTheCheckedOnes) {
  WriteHost("alpha.scan", "ALPHA");
  WriteHost("beta.SCAN", "BETA");
  WriteHost("gamma.scan", "GAMMA");
  // The next three must stay out of the list: a .scan without content, another extension and a
  // name with a leading dot. beta.SCAN above shows that the extension counts in any case.
  WriteBytes(Scan("empty.scan"), "");
  WriteBytes(Scan("notes.txt"), "x");
  WriteHost(".hidden.scan", "HIDDEN");
  form_->acRefreshExecute();
  std::vector<std::string> listed = view_.files;
  // Sorted here because a directory listing has no promised order.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"alpha.scan", "beta.SCAN", "gamma.scan"}));
  EXPECT_EQ(view_.checked, std::vector<bool>(3, true));

  form_->acUncheckAllExecute();
  EXPECT_EQ(view_.CheckedFiles(), std::vector<std::string>{});
  form_->acCheckAllExecute();
  // Deliberately not alphabetical, so the log lines checked below prove that the run follows the
  // view's list.
  List({"gamma.scan", "alpha.scan", "beta.SCAN"});
  view_.checked[2] = false;
  form_->acImportExecute();

  ASSERT_EQ(view_.log.size(), 2u);
  // The duration differs from run to run, so the pattern fixes its characters alone; e, + and -
  // allow for the scientific form.
  const std::regex line(R"(Import (\S+) \([0-9.e+-]+ Sec\.\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(view_.log[0], m, line)) << view_.log[0];
  EXPECT_EQ(m[1], "gamma.scan");
  ASSERT_TRUE(std::regex_match(view_.log[1], m, line)) << view_.log[1];
  EXPECT_EQ(m[1], "alpha.scan");
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_EQ(PCs("ALPHA"), 1);
  EXPECT_EQ(PCs("GAMMA"), 1);
  EXPECT_EQ(PCs("BETA"), 0);
  EXPECT_FALSE(fs::exists(Scan("alpha.scan")));
  EXPECT_FALSE(fs::exists(Scan("gamma.scan")));
  // The list is read again: the unchecked file waits, checked.
  EXPECT_EQ(view_.files, std::vector<std::string>{"beta.SCAN"});
  // Two files were imported but the hook ran once: it belongs to the run, not to the file. The
  // single busy period below covers both files in the same way.
  EXPECT_EQ(updates_, 1);
  EXPECT_EQ(view_.busy, 0);
  EXPECT_EQ(view_.busy_calls, 1);
}

TEST_F(ImportScanTest, NothingToImportCallsNoHook) {
  // An empty folder, and a checked file gone before the run.
  form_->acImportExecute();
  // The name is listed and checked but has no file behind it. The run passes over it without a log
  // line or a message.
  List({"gone.scan"});
  form_->acImportExecute();
  EXPECT_TRUE(view_.log.empty());
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_EQ(updates_, 0);
  // A missing folder lists nothing and leaves the list alone.
  List({"gone.scan"});
  // fs::remove takes a directory only when it is empty, so this line also needs the earlier runs
  // to have left nothing in the scan folder.
  fs::remove(form_->ScanDir());
  form_->acRefreshExecute();
  EXPECT_EQ(view_.files, std::vector<std::string>{"gone.scan"});
}

TEST_F(ImportScanTest, TheFirstBadFileIsShownWithItsNameStopsTheRunAndIsRejected) {
  WriteHost("a.scan", "HOST-A");
  WriteBytes(Scan("b.scan"), "not a zlib stream");
  WriteHost("c.scan", "HOST-C");
  List({"a.scan", "b.scan", "c.scan"});
  form_->acImportExecute();

  EXPECT_EQ(view_.log.size(), 1u);
  const auto errors = msgs_.Texts(Kind::kError);
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 tests a prefix: the message has to start with the bare file name, and
  // what follows the decompression error is left open.
  EXPECT_EQ(errors[0].rfind("b.scan: Decompression error", 0), 0u) << errors[0];
  EXPECT_EQ(errors[0].find(form_->ScanDir() + "/b.scan:"), std::string::npos) << "the name without its folder";
  EXPECT_FALSE(fs::exists(Scan("b.scan")));
  EXPECT_TRUE(fs::exists(form_->ScanDir() + "/" + kRejectedFolderName + "/b.scan"));
  // Not reached: it waits for the next run.
  EXPECT_TRUE(fs::exists(Scan("c.scan")));
  EXPECT_EQ(PCs("HOST-C"), 0);
  EXPECT_EQ(PCs("HOST-A"), 1);
  EXPECT_EQ(view_.files, std::vector<std::string>{"c.scan"});
  // The hook still runs after a failed run, because a.scan had been imported before b.scan stopped
  // it.
  EXPECT_EQ(updates_, 1);
  EXPECT_EQ(view_.busy, 0);
}

TEST_F(ImportScanTest, AFailureThatMayPassKeepsTheFile) {
  WriteHost("a.scan", "HOST-A");
  // Another program holds TPC_ID exclusively.
  varnex::TVARNEXSession session;
  // The lock is taken through a session and database of their own, apart from the data module's,
  // so that the import meets it as a foreign one.
  session.SetSessionName("OtherProgram");
  varnex::TVARNEXDatabase database(&session);
  database.SetDatabaseName("OtherDB");
  database.SetDirectory(dm_->DatabaseDir());
  database.SetConnected(true);
  varnex::TVARNEXTable table;
  table.SetSessionName("OtherProgram");
  table.SetDatabaseName("OtherDB");
  table.SetTableName("TPC_ID");
  table.SetExclusive(true);
  table.Open();
  form_->acRefreshExecute();
  form_->acImportExecute();
  // Closed before the checks so that the retry below finds TPC_ID free.
  table.Close();

  ASSERT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_EQ(msgs_.Texts(Kind::kError)[0].rfind("a.scan: ", 0), 0u) << msgs_.Texts(Kind::kError)[0];
  EXPECT_TRUE(fs::exists(Scan("a.scan")));
  EXPECT_FALSE(fs::exists(form_->ScanDir() + "/" + kRejectedFolderName));
  EXPECT_EQ(updates_, 0);
  EXPECT_TRUE(view_.log.empty());
  // Once the lock is gone the same file imports.
  msgs_.Clear();
  // No refresh comes before this run, so it also proves that the failed file was still listed and
  // checked in the view.
  form_->acImportExecute();
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_EQ(PCs("HOST-A"), 1);
  EXPECT_FALSE(fs::exists(Scan("a.scan")));
}

TEST_F(ImportScanTest, FilesPickedInAnyFolderAreImportedAndDeleted) {
  const std::string elsewhere = folder_.Tree().Dir("elsewhere");
  WriteScan(elsewhere + "/far.scan", {BasicSection("FAR")});
  // far.scan lies outside the scan folder and missing.scan does not exist; one log line below
  // shows that the missing one is passed over. The log names the file without its folder.
  view_.chosen = {elsewhere + "/far.scan", elsewhere + "/missing.scan"};
  form_->acOpenDialogExecute();
  EXPECT_EQ(view_.log.size(), 1u);
  EXPECT_EQ(view_.log.at(0).rfind("Import far.scan (", 0), 0u);
  EXPECT_FALSE(fs::exists(elsewhere + "/far.scan"));
  EXPECT_EQ(PCs("FAR"), 1);
  // Cancelled: nothing happens.
  view_.chosen.clear();
  form_->acOpenDialogExecute();
  // Still 1 from the first call: a cancelled dialog does not even switch the hourglass on.
  EXPECT_EQ(view_.busy_calls, 1);
}

}  // namespace
}  // namespace client::views
