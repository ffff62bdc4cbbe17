// The report service over a real database in a program folder of the test's own: the first
// use of a report place imports its file, a missing file leaves no row, tag 0 only links,
// designing answered No leaves TREPORT as it was, damaged and former-pack templates are
// named and show nothing, a free report's query runs only as a single SELECT, and the
// preview of "PC Bericht A" over this machine's row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <set>

#include "client/Schema.h"
#include "client/SchemaTools.h"
#include "engine/components/varnexdb_query.h"
#include "platform/db/fields.h"
#include "ui/PagePrint.h"
#include "ui/ReportService.h"
#include "ui/tests/report_support.h"
#include "ui/tests/ui_test_support.h"
#include "ui/widgets/Preview.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using client::TReportDataMode;
using client::TReportOpenMode;
using client::TReportOpenOption;
using Kind = client::ScriptedMessages::Kind;
using platform::db::Variant;

// Records what the service opens.
struct TRecordingUi : TReportUi {
  // The service paginates before it calls the hook, so page 0 can be read here. Calls that only
  // import a template add no entry, which is why the tests index this list by preview and not by
  // ShowReportEx call.
  std::vector<QStringList> previews;  // the first page's texts of each preview
  // Optional work on the pages while the service still has them, such as writing a PDF. The pages
  // come by reference, so a test does its work inside the hook and does not keep them.
  std::function<void(report::TReportPages&)> on_preview;
  int prints = 0;
  int designs = 0;
  // Stands in for the designer dialog: it may change the template in place, and its result goes
  // back to the service. The default returns false and leaves the template alone; the tests that
  // edit a title return true.
  std::function<bool(report::TReportTemplate&)> design = [](report::TReportTemplate&) { return false; };
  // The paths the two file dialogs answer with. An empty open_name stands for a cancelled dialog.
  QString open_name, save_name;

  // The texts are recorded before on_preview runs, so a failure inside the hook still leaves the
  // entry that the tests count.
  void Preview(report::TReportPages& pages) override {
    previews.push_back(pages.PageTexts(0));
    if (on_preview) on_preview(pages);
  }
  // Checks that there is something to print, counts the call and reports success without touching
  // a printer. The error string stays unset.
  bool Print(report::TReportPages& pages, QString*) override {
    EXPECT_GT(pages.PageCount(), 0);
    ++prints;
    return true;
  }
  bool Design(report::TReportTemplate& t, platform::db::TDataSet*) override {
    ++designs;
    return design(t);
  }
  // The folder check runs at each open, so the tests also hold the service to starting its dialog
  // in the program's Reports folder.
  QString OpenFileName(const QString& folder) override {
    EXPECT_TRUE(folder.endsWith("/Reports"));
    return open_name;
  }
  QString SaveFileName(const QString&) override { return save_name; }
};

// Builds a whole program folder in a temporary tree: database with schema, report files, a
// connected data module and the service over it. The constructor fills it in that order because
// connecting needs the schema and the service needs the connected module.
class ReportServiceTest : public ::testing::Test {
 protected:
  // tmp_ points TMPDIR into the store's tree for the life of the test, so it can only be
  // initialised after store_. The application object comes first in the body because the previews
  // create widgets.
  ReportServiceTest() : tmp_("TMPDIR", store_.Tree().Dir("tmp")) {
    ui::testing::LazyApp<QApplication>();
    fs::create_directories(App() + "/Database");
    {
      // The schema is made through a database object of its own, and the block ends its life
      // before TDM connects to the same folder.
      client::LocalDatabase db(App() + "/Database");
      client::CreateSchema(db.Database(), client::kCurrentSchemaVersion);
    }
    fs::create_directories(App() + "/Reports");
    // Only these four templates are installed. The tests rely on the gaps: 2002 has no file for
    // the missing-file test, and 1001 gets its file from the former-pack test.
    for (const int tag : {1000, 1003, 1004, 2001})
      fs::copy_file(std::string(TRIVOK_SOURCE_DIR) + "/ui/reports/Rep_" + std::to_string(tag) + ".rep",
                    App() + "/Reports/Rep_" + std::to_string(tag) + ".rep");
    dm_ = std::make_unique<client::TDM>(msgs_, App());
    // EXPECT and not ASSERT, since an ASSERT returns from the function and cannot be used in a
    // constructor. A failed connection therefore does not stop the test that follows.
    EXPECT_TRUE(dm_->ConnectDB());
    service_ = std::make_unique<TReportService>(*dm_, ui_);
    // Two rows are enough to tell the data modes apart: All shows both names, Current leaves out
    // the second.
    items_ = ui::testing::Items({{1, "Notebook Anna", "INV-0001", "", "", "", "", 1.0, Variant::Null(), "M"},
                                 {2, "Drucker Flur", "INV-0002", "", "", "", "", 2.0, Variant::Null(), "M"}});
  }
  std::string App() const { return store_.Tree().Abs("app"); }
  std::string File(int tag) const { return App() + "/Reports/Rep_" + std::to_string(tag) + ".rep"; }

  // The stored templates: tag and bytes of each row.
  std::vector<std::pair<int, std::string>> Stored() {
    std::vector<std::pair<int, std::string>> rows;
    // ExecQuery belongs to the data module and is reused here, so it is closed before its SQL is
    // replaced and again after reading. Stored() leaves no result set open for the service or the
    // next call.
    auto& q = dm_->ExecQuery;
    q.Close();
    q.SQL().SetText("SELECT ReportTag, FR3_STREAM FROM TREPORT ORDER BY ReportTag");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      // The cast is unchecked and relies on FR3_STREAM being a blob column. The bytes are copied
      // by range, so a zero byte would not cut the string short and the comparison with the file
      // is exact.
      const auto bytes = static_cast<platform::db::TBlobField*>(q.FieldByName("FR3_STREAM"))->AsBytes();
      rows.emplace_back(q.FieldByName("ReportTag")->AsInteger(), std::string(bytes.begin(), bytes.end()));
    }
    q.Close();
    return rows;
  }
  // The bytes of TREPORT's files.
  std::map<std::string, std::string> TableFiles() const {
    // Keyed by file name, so two snapshots compare equal whatever order the directory iterator
    // gives. The rfind call with position 0 is a prefix test and picks up each file whose name
    // starts with TREPORT.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(App() + "/Database"))
      if (e.path().filename().string().rfind("TREPORT", 0) == 0)
        files[e.path().filename().string()] = platform::testing::ReadFileBytes(e.path().string());
    return files;
  }

  // Members are built in this order and destroyed in reverse. The service refers to dm_ and ui_,
  // and dm_ is built with msgs_ and the folder in store_, so each must stay declared after what it
  // uses.
  ui::testing::ScopedUserStore store_;
  client::testing::ScopedEnv tmp_;
  client::ScriptedMessages msgs_;
  std::unique_ptr<client::TDM> dm_;
  TRecordingUi ui_;
  std::unique_ptr<TReportService> service_;
  std::unique_ptr<platform::db::testing::TVectorDataSet> items_;
};

TEST_F(ReportServiceTest, FirstUseImportsTheFileAndTheSecondShowsIt) {
  // No row for 1000 exists yet: this call stores the file and reports the import, and shows
  // nothing. The same call has to be made again to get a preview.
  service_->ShowReportEx(1000, items_.get(), TReportDataMode::All, TReportOpenMode::rPreview);
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), std::vector<std::string>{kReportImportedMessage});
  EXPECT_TRUE(ui_.previews.empty());
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first, 1000);
  // The row holds the file byte for byte; the import does not read the template and write it out
  // again.
  EXPECT_EQ(stored[0].second, platform::testing::ReadFileBytes(File(1000)));

  service_->ShowReportEx(1000, items_.get(), TReportDataMode::All, TReportOpenMode::rPreview);
  ASSERT_EQ(ui_.previews.size(), 1u);
  EXPECT_TRUE(ui_.previews[0].contains("Notebook Anna")) << ui_.previews[0].join("|").toStdString();
  EXPECT_TRUE(ui_.previews[0].contains("Drucker Flur"));
  // This is the third call but the second preview, hence index 1. The data set still stands on its
  // first record, so the second item must be missing.
  service_->ShowReportEx(1000, items_.get(), TReportDataMode::Current, TReportOpenMode::rPreview);
  EXPECT_FALSE(ui_.previews[1].contains("Drucker Flur"));
  service_->ShowReportEx(1000, items_.get(), TReportDataMode::All, TReportOpenMode::rPrint);
  EXPECT_EQ(ui_.prints, 1);
  EXPECT_EQ(msgs_.Count(Kind::kError), 0u);
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(ReportServiceTest, MissingFileIsNamedWithItsPathAndLeavesNoRow) {
  // The fixture copies no file for 2002, so the import fails. The message must carry the full
  // path, and the failed attempt must not leave an empty row that a later call would take for a
  // stored template.
  service_->ShowReportEx(2002, items_.get(), TReportDataMode::All, TReportOpenMode::rPreview);
  EXPECT_EQ(msgs_.Texts(Kind::kError),
            std::vector<std::string>{"Die Reportvorlage (" + File(2002) + ") konnte nicht gefunden werden, Abbruch."});
  EXPECT_TRUE(Stored().empty());
  EXPECT_TRUE(ui_.previews.empty());
}

TEST_F(ReportServiceTest, TagZeroOnlyLinksTheDataSet) {
  // Tag 0 names no report place. The data set and mode are only remembered for later, so there is
  // no message, no import, no preview and no designer.
  service_->ShowReportEx(0, items_.get(), TReportDataMode::Current, TReportOpenMode::rPreview);
  EXPECT_EQ(service_->LinkedDataSet(), items_.get());
  EXPECT_EQ(service_->LinkedMode(), TReportDataMode::Current);
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_TRUE(ui_.previews.empty());
  EXPECT_EQ(ui_.designs, 0);
  EXPECT_TRUE(Stored().empty());
}

TEST_F(ReportServiceTest, DesignAnsweredNoLeavesTheTableAsItWasAndYesStoresTheTemplate) {
  service_->ShowReportEx(1003, items_.get(), TReportDataMode::All, TReportOpenMode::rDesign);  // imports
  // Both snapshots are taken after the import. Comparing the files as well as the rows also
  // catches a rewrite of the table that ends with the same content.
  const auto before = Stored();
  const auto files = TableFiles();
  // Without this, an empty map would equal another empty map and the file comparison below would
  // prove nothing.
  ASSERT_FALSE(files.empty());
  ui_.design = [](report::TReportTemplate& t) {
    t.title = "Neue Liste";
    return true;
  };
  // The answer is scripted before the call because the question comes up inside ShowReportEx, once
  // the designer hook has returned true.
  msgs_.Answer(false);
  service_->ShowReportEx(1003, items_.get(), TReportDataMode::All, TReportOpenMode::rDesign);
  EXPECT_EQ(ui_.designs, 1);
  EXPECT_EQ(msgs_.Texts(Kind::kQuestion), std::vector<std::string>{kReportChangedQuestion});
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(TableFiles(), files);

  msgs_.Answer(true);
  service_->ShowReportEx(1003, items_.get(), TReportDataMode::All, TReportOpenMode::rDesign);
  const auto after = Stored();
  ASSERT_EQ(after.size(), 1u);
  // The stored bytes are parsed and only the title is compared, since the saved template is
  // written anew and need not match the imported file byte for byte.
  report::TReportTemplate t;
  QString error;
  ASSERT_TRUE(report::ReadReportTemplate(QByteArray::fromStdString(after[0].second), "stored", &t, &error));
  EXPECT_EQ(t.title, "Neue Liste");
  service_->ShowReportEx(1003, items_.get(), TReportDataMode::All, TReportOpenMode::rPreview);
  ASSERT_EQ(ui_.previews.size(), 1u);
  EXPECT_EQ(ui_.previews[0].first(), "Inventar Liste");  // the title band's text
}

TEST_F(ReportServiceTest, FormerPackAndDamagedTemplatesAreNamedAndShowNothing) {
  const struct {
    int tag;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {1001, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9\"/>", "former report pack"},
      {1004, "{\"format\": \"Trivok Report\", \"bands\": [{\"kind\": \"MasterData\", \"script\": 1}]}",
       "unknown key \"script\""},
  };
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the service reads the file. For 1004 it replaces the copy the fixture made.
    std::ofstream(File(c.tag), std::ios::binary) << c.bytes;
    service_->ShowReportEx(c.tag, items_.get(), TReportDataMode::All, TReportOpenMode::rPreview);  // imports
    const auto stored = Stored();
    service_->ShowReportEx(c.tag, items_.get(), TReportDataMode::All, TReportOpenMode::rPreview);
    service_->ShowReportEx(c.tag, items_.get(), TReportDataMode::All, TReportOpenMode::rDesign);
    ASSERT_FALSE(msgs_.Texts(Kind::kError).empty());
    const std::string error = msgs_.Texts(Kind::kError).back();
    // The template is named after its tag, as in "Report 1001", and not after its file, because by
    // now it comes from the table.
    EXPECT_NE(error.find("\"Report " + std::to_string(c.tag) + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(Stored(), stored);
  }
  EXPECT_TRUE(ui_.previews.empty());
  EXPECT_EQ(ui_.designs, 0);
}

TEST_F(ReportServiceTest, FreeReportQueryRunsOnlyAsOneSelect) {
  // Two rows make damage visible: a DELETE changes the count, an UPDATE loses the name 'anna', and
  // a DROP or SELECT INTO breaks or replaces the table.
  dm_->SqlExecute("INSERT INTO TRECHTE (USERNAME, VIEWPC) VALUES ('anna', TRUE)");
  dm_->SqlExecute("INSERT INTO TRECHTE (USERNAME, VIEWPC) VALUES ('bert', FALSE)");
  // Writes a template around the query and makes it the open dialog's answer. The SQL is pasted
  // into a JSON string as it stands, so it may hold single quotes but no double quotes or
  // backslashes.
  auto free_report = [&](const char* name, const std::string& sql) {
    const std::string path = App() + "/Reports/" + name;
    std::ofstream(path) << R"({"format": "Trivok Report", "name": "Frei", "query": ")" << sql
                        << R"(", "bands": [{"kind": "MasterData", "height": 5,
         "objects": [{"type": "Field", "field": "USERNAME"}]}]})";
    ui_.open_name = QString::fromStdString(path);
  };
  // Looking at the first word is not enough for these: the second hides a DELETE behind a
  // semicolon, and the last begins with SELECT yet writes a table.
  for (const char* bad : {"DELETE FROM TRECHTE", "SELECT USERNAME FROM TRECHTE; DELETE FROM TRECHTE",
                          "UPDATE TRECHTE SET USERNAME = 'x'", "DROP TABLE TRECHTE",
                          "SELECT * INTO TRECHTE FROM TREPORT"}) {
    free_report("bad.rep", bad);
    service_->OpenReport(TReportOpenOption::ShowReport);
    ASSERT_FALSE(msgs_.Texts(Kind::kError).empty()) << bad;
    EXPECT_EQ(msgs_.Texts(Kind::kError).back(),
              "Die Abfrage des Reports \"bad.rep\" ist keine einzelne SELECT-Anweisung und wird nicht ausgef\xC3\xBChrt.")
        << bad;
    EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TRECHTE"), 2) << bad;
    EXPECT_EQ(dm_->SqlGetStr("SELECT USERNAME FROM TRECHTE WHERE USERNAME = 'anna'"), "anna") << bad;
  }
  EXPECT_TRUE(ui_.previews.empty());

  // A closing semicolon does not make a second statement, so this query has to run. It is also
  // expected back unchanged after the template is saved.
  free_report("good.rep", "SELECT USERNAME FROM TRECHTE ORDER BY USERNAME;");
  service_->OpenReport(TReportOpenOption::ShowReport);
  ASSERT_EQ(ui_.previews.size(), 1u);
  EXPECT_EQ(ui_.previews[0], (QStringList{"anna", "bert"}));

  // Designed and saved back into its file; cancelling the open dialog does nothing.
  ui_.design = [](report::TReportTemplate& t) {
    t.title = "Benutzer";
    return true;
  };
  // Agrees to the save question. A free report goes back into the file it was opened from, so the
  // test reads good.rep and not TREPORT.
  msgs_.Answer(true);
  service_->OpenReport(TReportOpenOption::DesignExistReport);
  report::TReportTemplate t;
  QString error;
  ASSERT_TRUE(report::ReadReportTemplate(
      QByteArray::fromStdString(platform::testing::ReadFileBytes(App() + "/Reports/good.rep")), "good", &t, &error));
  EXPECT_EQ(t.title, "Benutzer");
  EXPECT_EQ(t.query, "SELECT USERNAME FROM TRECHTE ORDER BY USERNAME;");
  ui_.open_name.clear();
  // The count is remembered so that the cancelled dialog can be shown to open no further designer.
  const size_t designs = size_t(ui_.designs);
  service_->OpenReport(TReportOpenOption::DesignExistReport);
  EXPECT_EQ(size_t(ui_.designs), designs);
}

// The item table itself (engine fields: money, date, graphic, memo) through the service:
// "Inventar Liste" as PDF holds the three names and its title, "QRCode" decodes to the numbers.
TEST_F(ReportServiceTest, ItemReportsOverTheItemTable) {
  for (const char* values : {"'Notebook Anna', 'INV-0001', 1299.00", "'Drucker Flur', 'INV-0002', 349.50",
                             "'Beamer Saal', 'INV-0003', 799.00"})
    dm_->SqlExecute(std::string("INSERT INTO TINVENTAR (INV_NAME, INV_NUMMER, INV_ANSCHAFFUNGSWERT) VALUES (") +
                    values + ")");
  varnex::TVARNEXQuery items;
  // The query finds the data module's connection by session and database name, so it reads the
  // rows inserted above.
  items.SetSessionName(dm_->DBSession.SessionName());
  items.SetDatabaseName(dm_->myDatabase.DatabaseName());
  items.SQL().SetText("SELECT * FROM TINVENTAR ORDER BY INVENTAR_ID");
  items.Open();

  std::string pdf;
  // The hook captures pdf by reference, so each round sets the path before its calls. The import
  // call shows no preview and therefore writes no file.
  ui_.on_preview = [&](report::TReportPages& pages) {
    QString error;
    EXPECT_TRUE(WritePagesToPdf(pages, pages.PageLayout(), QString::fromStdString(pdf), &error)) << error.toStdString();
  };
  for (const int tag : {1003, 1004}) {
    pdf = store_.Tree().Abs("items-" + std::to_string(tag) + ".pdf");
    service_->ShowReportEx(tag, &items, TReportDataMode::All, TReportOpenMode::rPreview);  // imports
    service_->ShowReportEx(tag, &items, TReportDataMode::All, TReportOpenMode::rPreview);
    ASSERT_TRUE(fs::exists(pdf)) << tag;
  }
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list when there are no errors.
  EXPECT_EQ(msgs_.Count(Kind::kError), 0u) << msgs_.Texts(Kind::kError).front();
  const std::string liste = store_.Tree().Abs("items-1003.pdf");
  const std::string text = ui::testing::OutputOf("pdftotext -layout '" + liste + "' -");
  // 1299.00 + 349.50 + 799.00 is 2447.50, which the report prints with German separators.
  for (const char* expected : {"Notebook Anna", "Drucker Flur", "Beamer Saal", "Summe: 2.447,50"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  const std::string info = ui::testing::OutputOf("pdfinfo '" + liste + "'");
  EXPECT_NE(info.find("Title:           Malvorn Trivok PDF Report"), std::string::npos) << info;
  EXPECT_NE(info.find("\nPages:           1\n"), std::string::npos) << info;

  // pdftoppm adds the page number to this prefix, so page 1 of a document of fewer than ten pages
  // becomes qr-1.png.
  const std::string png = store_.Tree().Abs("qr");
  ASSERT_EQ(std::system(("pdftoppm -r 200 -png -f 1 -l 1 '" + store_.Tree().Abs("items-1004.pdf") + "' '" + png + "'")
                            .c_str()),
            0);
  const std::string decoded = ui::testing::OutputOf("zbarimg --quiet '" + png + "-1.png'");
  for (const char* number : {"QR-Code:INV-0001", "QR-Code:INV-0002", "QR-Code:INV-0003"})
    EXPECT_NE(decoded.find(number), std::string::npos) << number << "\n" << decoded;
}

// What a person sees first: the preview of "PC Bericht A" over this machine's row (saved as
// PNG when TRIVOK_SCREENSHOT_DIR names a folder), and the same page as PDF.
TEST_F(ReportServiceTest, PreviewOfPcBerichtAShowsThisMachine) {
  const std::string host = dm_->HostName;
  dm_->SqlExecute("INSERT INTO TPC_ID (HOSTNAME, LOGONUSER, SCANIP, TRIVOKVER, SCANDATE) VALUES ('" + host + "', '" +
                  dm_->UserName + "', '127.0.0.1', '5.5.0.0', CURRENT_TIMESTAMP)");
  varnex::TVARNEXQuery pc;
  pc.SetSessionName(dm_->DBSession.SessionName());
  pc.SetDatabaseName(dm_->myDatabase.DatabaseName());
  pc.SQL().SetText("SELECT * FROM TPC_ID WHERE HOSTNAME = '" + host + "'");
  pc.Open();
  ASSERT_EQ(pc.RecordCount(), 1);

  const std::string pdf = store_.Tree().Abs("pc.pdf");
  // Starts at 0, so the check after the calls also fails when the hook never ran or gave up before
  // the grab.
  int colours = 0;
  ui_.on_preview = [&](report::TReportPages& pages) {
    // The window gets a pointer to this layout. It is declared first so that it outlives the
    // window.
    const QPageLayout layout = pages.PageLayout();
    TPreviewWindow window(pages, nullptr, {}, &layout);
    window.resize(900, 1000);
    window.show();
    // Inside the lambda a failed ASSERT leaves only the hook. The test goes on and then fails on
    // the colours as well.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    colours = ui::testing::Colours(image);
    if (const char* dir = std::getenv("TRIVOK_SCREENSHOT_DIR")) {
      EXPECT_TRUE(image.save(QString("%1/report-pc-bericht-a.png").arg(dir)));
    }
    QString error;
    // Exports through the preview window's own controller, the way a user would, where the item
    // test calls WritePagesToPdf directly.
    EXPECT_TRUE(window.Controller().ExportPdf(QString::fromStdString(pdf), &error)) << error.toStdString();
  };
  service_->ShowReportEx(2001, &pc, TReportDataMode::All, TReportOpenMode::rPreview);  // imports
  service_->ShowReportEx(2001, &pc, TReportDataMode::All, TReportOpenMode::rPreview);
  ASSERT_EQ(ui_.previews.size(), 1u);
  // A blank grab has one or two colours, so more than two means that something was drawn.
  EXPECT_GT(colours, 2);
  const std::string text = ui::testing::OutputOf("pdftotext -f 1 -l 1 '" + pdf + "' -");
  EXPECT_NE(text.find("PC Bericht A"), std::string::npos) << text;
  EXPECT_NE(text.find(host), std::string::npos) << host << "\n" << text;
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
}

}  // namespace
}  // namespace ui
