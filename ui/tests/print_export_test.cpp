// Offscreen: a grouped grid printed to PDF (pdftotext shows its group captions), the print
// preview's <store>.prn written and read again, a job through a throwaway cupsd's queue, the
// export dialog (cancel writes nothing, the masked column stays out), the pivot grid with its
// spans and stored layout, and its charts; the grabs are not blank.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QChartView>
#include <QHeaderView>
#include <QPrinterInfo>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "client/SettingsStore.h"
#include "ui/GridPrintPreview.h"
#include "ui/PagePrint.h"
#include "ui/tests/export_support.h"
#include "ui/tests/ui_test_support.h"
#include "ui/widgets/Chart.h"
#include "ui/widgets/ExportDlg.h"
#include "ui/widgets/Preview.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using client::ScriptedMessages;
using client::TPrintPrevClass;
using testing::RunTool;

// Built on first use: the fixture's first member calls this, so the application exists before a
// widget is made.
QApplication& App() { return ui::testing::LazyApp<QApplication>(); }

// Samples each third pixel in both directions and stops at eight distinct colours, so the result
// runs from 0 (an empty image) to 8. A plain area gives 1; the checks for more than 2 therefore
// need text or drawing besides paper and one other colour. Thin lines between the sampled pixels
// can be missed.
int Colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height() && seen.size() < 8; y += 3)
    for (int x = 0; x < image.width() && seen.size() < 8; x += 3) seen.insert(image.pixel(x, y));
  return int(seen.size());
}

// The grab, saved as PNG when TRIVOK_SCREENSHOT_DIR names a folder.
QImage Grab(QWidget& w, const char* name) {
  // Renders the widget straight into an image, so it does not depend on what else covers the
  // screen.
  const QImage image = w.grab().toImage();
  // The result of save is not looked at: a folder that cannot be written leaves out the picture
  // but does not fail the test.
  if (const char* dir = std::getenv("TRIVOK_SCREENSHOT_DIR")) image.save(QStringLiteral("%1/%2.png").arg(dir, name));
  return image;
}

// The layout option keeps words that stand side by side on one text line, so a caption such as
// "Standort: Berlin (2)" can be searched as one string. The closing dash sends the text to
// standard output, where RunTool picks it up.
std::string PdfText(const std::string& pdf) { return RunTool("pdftotext -layout " + pdf + " -").Text; }

class PrintExportTest : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, not of this list: store_ must be declared
  // before data_home_, whose path comes from its tree.
  PrintExportTest() : data_home_("XDG_DATA_HOME", store_.Tree().Abs("data")) {
    // The flag on COMMUNITY marks the masked column, and its cells all start with "secret", so one
    // search shows whether it leaked into an output. The values give the totals used below: Berlin
    // 10 + 7 = 17, Hamburg 5, together 22.
    testing::FillModel(source_, {{"NAME", "Name"}, {"STANDORT", "Standort"}, {"COMMUNITY", "Community", true}, {"WERT", "Wert"}},
                       {{"Rechner-01", "Berlin", "secret-a", 10},
                        {"Drucker-02", "Hamburg", "secret-b", 5},
                        {"Monitor-03", "Berlin", "secret-c", 7}});
    grid_.SetSourceModel(&source_);
    grid_.resize(600, 300);
  }
  // The hook is set by a free function and outlives the fixture. A test's lambda may hold
  // references to that test's locals, so it has to go before the next test runs.
  ~PrintExportTest() override { SetPreviewShow(nullptr); }
  std::string Path(const char* name) const { return dir_.path() + "/" + name; }

  // Stays first, since Qt needs its application object before the grid below is constructed and
  // until after it is destroyed.
  QApplication& app_ = App();
  testing::ScopedUserStore store_;
  client::testing::ScopedEnv data_home_;
  platform::testing::TempDir dir_;
  QStandardItemModel source_;
  // Declared after source_, so the grid is destroyed while the model it shows still exists.
  TGrid grid_;
};

TEST_F(PrintExportTest, GroupedGridPrintsItsGroupCaptionsAndRowsButNoMaskedColumn) {
  // Column 1 is STANDORT. The group captions expected below are made of its header, the value and
  // the number of rows in the group.
  grid_.Model().SetGroupColumn(1);
  grid_.SetSummaries({{"WERT", "sum"}});
  const std::unique_ptr<TPageSource> pages = PrintSource(grid_, TPrintPrevClass::cGrid, "Inventar");
  ASSERT_TRUE(pages);
  QString error;
  ASSERT_TRUE(WritePagesToPdf(*pages, PageLayoutOf({}), QString::fromStdString(Path("grid.pdf")), &error))
      << error.toStdString();
  const std::string text = PdfText(Path("grid.pdf"));
  // "22" is the sum of WERT, 10 + 5 + 7, printed as the summary; "(2)" counts Rechner-01 and
  // Monitor-03.
  for (const char* want : {"Inventar", "Standort: Berlin (2)", "Standort: Hamburg (1)", "Rechner-01", "Monitor-03",
                           "Drucker-02", "Seite 1 von 1", "22"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  // Checks cell contents here and the header on the next line, because a column could be dropped
  // in one place and not the other.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("Community"), std::string::npos);
  // Berlin's rows before Hamburg's.
  EXPECT_LT(text.find("Monitor-03"), text.find("Standort: Hamburg"));

  // Many rows run over several pages, the captions on each.
  for (int i = 0; i < 150; ++i) source_.appendRow({new QStandardItem(QStringLiteral("Zeile-%1").arg(i)), new QStandardItem("Kiel"),
                                                   new QStandardItem("secret"), new QStandardItem("1")});
  // Groups the grid again over its now 153 rows before a new page source is made from it.
  grid_.Model().Rebuild();
  const std::unique_ptr<TPageSource> more = PrintSource(grid_, TPrintPrevClass::cGrid, "Inventar");
  // The page count and texts are read directly here, so the pages have to be laid out first;
  // above, WritePagesToPdf was handed a source that had not been paginated.
  ASSERT_TRUE(more->Paginate(PageLayoutOf({}), &error));
  ASSERT_GT(more->PageCount(), 1);
  // Index 1 is the second page. The list is searched for a whole entry, so this finds the column
  // header "Standort" and not a group caption like "Standort: Kiel (150)".
  EXPECT_TRUE(more->PageTexts(1).contains("Standort"));
  // Where the last page break falls depends on the font. The summary can end up alone on the last
  // page, so either it or the last row is accepted.
  EXPECT_TRUE(more->PageTexts(more->PageCount() - 1).contains("Zeile-149") ||
              more->PageTexts(more->PageCount() - 1).contains(grid_.SummaryText({"WERT", "sum"})));
  // A pivot grid is no grid.
  TPivotGrid pivot;
  // The class asked for must fit the widget: a mismatch yields a null source and not an empty
  // document. The same holds for cSchedular as long as no scheduler print is plugged in.
  EXPECT_FALSE(PrintSource(pivot, TPrintPrevClass::cGrid, "x"));
  EXPECT_FALSE(PrintSource(grid_, TPrintPrevClass::cSchedular, "x"));
  // The scheduler's print, once plugged in, serves cSchedular.
  SetSchedulerPrint([](QWidget&, const QString& title) {
    TExportTable table;
    table.Title = title;
    return std::make_unique<TTablePageSource>(std::move(table));
  });
  const std::unique_ptr<TPageSource> calendar = PrintSource(grid_, TPrintPrevClass::cSchedular, "Kalender");
  ASSERT_TRUE(calendar);
  EXPECT_EQ(calendar->Title(), "Kalender");
  // An empty function unplugs the hook, which would otherwise stay set for later tests in the same
  // process.
  SetSchedulerPrint({});
}

TEST_F(PrintExportTest, PreviewWritesThePrnAndTheNextPreviewKeepsTheMargins) {
  std::vector<QMarginsF> seen;
  // Takes the place of the preview window. It records the margins that PrintPreview gave the
  // printer, then changes the page setup as a user would and reports success.
  SetPreviewShow([&](TPageSource& source, QPrinter& printer, QString* error) {
    seen.push_back(printer.pageLayout().margins(QPageLayout::Millimeter));
    if (!source.Paginate(printer.pageLayout(), error)) return false;
    EXPECT_TRUE(source.PageTexts(0).contains("Rechner-01"));
    printer.setPageOrientation(QPageLayout::Landscape);
    // Four different values (left, top, right, bottom), so two sides swapped while writing or
    // reading the file would show up.
    printer.setPageMargins(QMarginsF(20, 15, 25, 12), QPageLayout::Millimeter);
    return true;
  });
  ScriptedMessages messages;
  // Without a stored file the first preview must start from the default margins of 10 mm, checked
  // as seen[0] below.
  EXPECT_FALSE(fs::exists(client::PrintSettingsFile("InvGrid")));
  ASSERT_TRUE(PrintPreview(grid_, "InvGrid", TPrintPrevClass::cGrid, "Inventar", messages));
  const std::string prn = client::PrintSettingsFile("InvGrid");
  ASSERT_TRUE(fs::exists(prn));
  EXPECT_EQ(fs::path(prn).filename(), "InvGrid.prn");
  ASSERT_TRUE(PrintPreview(grid_, "InvGrid", TPrintPrevClass::cGrid, "Inventar", messages));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], QMarginsF(10, 10, 10, 10));
  EXPECT_EQ(seen[1], QMarginsF(20, 15, 25, 12));
  // Parses the file directly, so the stored orientation is checked apart from what the next
  // preview makes of it.
  const std::optional<TPrintSettings> stored = ParsePrintSettings(QByteArray::fromStdString(testing::ReadFile(prn)));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Orientation, QPageLayout::Landscape);
  EXPECT_TRUE(messages.All().empty());

  // A damaged file: the message, nothing shown, and the next try starts afresh.
  std::ofstream(prn) << "{\"version\": 1, \"paper\":";
  EXPECT_FALSE(PrintPreview(grid_, "InvGrid", TPrintPrevClass::cGrid, "Inventar", messages));
  EXPECT_EQ(messages.Texts(ScriptedMessages::Kind::kError), std::vector<std::string>{kPrintFileError});
  // The count is still two: with the damaged file the hook was not called at all.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(PrintPreview(grid_, "InvGrid", TPrintPrevClass::cGrid, "Inventar", messages));
  // The stub recorded 10 mm again, so neither the damaged text nor the earlier 20/15/25/12 margins
  // carried over.
  EXPECT_EQ(seen.back(), QMarginsF(10, 10, 10, 10));
  // A window that fails writes no settings.
  fs::remove(prn);
  SetPreviewShow([](TPageSource&, QPrinter&, QString*) { return false; });
  EXPECT_FALSE(PrintPreview(grid_, "InvGrid", TPrintPrevClass::cGrid, "Inventar", messages));
  EXPECT_FALSE(fs::exists(prn));
  // One error for the damaged file and one for the failed window, although the stub left its error
  // text unset.
  EXPECT_EQ(messages.Count(ScriptedMessages::Kind::kError), 2u);
}

TEST_F(PrintExportTest, PreviewShowsTheGridsPagesInThePreviewWindow) {
  SetPreviewShow(nullptr);
  QStringList shown;
  // Queued beforehand because PrintPreview blocks in the window's modal loop. That loop runs this
  // callback, which reads the window and closes it.
  QTimer::singleShot(0, [&] {
    auto* window = dynamic_cast<TPreviewWindow*>(QApplication::activeModalWidget());
    if (!window) return;
    shown = window->Controller().Source().PageTexts(0);
    shown << window->Controller().PageCaption() << window->windowTitle();
    EXPECT_GT(Colours(Grab(*window, "GridPrintPreview")), 2);
    // Ends the modal loop, so that PrintPreview returns. Closing the preview this way still counts
    // as success: the call below gives true and the settings file is written.
    window->reject();
  });
  ScriptedMessages messages;
  ASSERT_TRUE(PrintPreview(grid_, "InvGrid", TPrintPrevClass::cGrid, "Inventar", messages));
  EXPECT_TRUE(shown.contains("Rechner-01")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains("Seite 1 von 1"));
  EXPECT_TRUE(shown.contains("Inventar"));
  EXPECT_TRUE(fs::exists(client::PrintSettingsFile("InvGrid")));
}

// A cupsd of the test's own with one queue, "TrivokTest", whose backend writes each job to
// Output(). Its programs are the system's but the backend, which lies in its own ServerBin.
class TestCupsd {
 public:
  // Lays out a complete server folder, writes both configuration files, starts the daemon and
  // waits for its socket. It reports no failure itself; Running() must be asked afterwards.
  explicit TestCupsd(const std::string& dir) : dir_(dir), socket_(dir + "/cups.sock") {
    for (const char* d : {"spool", "cache", "state", "log", "ppd", "out", "bin/backend"}) fs::create_directories(dir_ + "/" + d);
    // ServerBin replaces the system folder as a whole, so the system's daemons and filters are
    // linked in beside the test's backend.
    for (const char* d : {"daemon", "filter"}) fs::create_symlink(std::string("/usr/lib/cups/") + d, dir_ + "/bin/" + d);
    // CUPS calls a backend without arguments to list its devices, which ends at once here. For a
    // job the sixth argument, if present, names the file to print; otherwise the data arrives on
    // standard input.
    std::ofstream(dir_ + "/bin/backend/capture") << "#!/bin/sh\n[ $# -eq 0 ] && exit 0\nif [ -n \"$6\" ]; then cat \"$6\"; "
                                                    "else cat; fi > " << Output() << "\n";
    // Executable for everyone but writable by the owner alone, because cupsd refuses to run
    // programs that group or others may write.
    fs::permissions(dir_ + "/bin/backend/capture", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                        fs::perms::others_read | fs::perms::others_exec);
    // Listens only on a socket inside the folder, so it needs no port and does not meet a system
    // cupsd. The policy asks for no login, so lpadmin can add the queue without a prompt.
    std::ofstream(dir_ + "/cupsd.conf") << "Listen " << socket_
                                        << "\nLogLevel warn\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    std::ofstream files(dir_ + "/cups-files.conf");
    files << "ServerBin " << dir_ << "/bin\nServerRoot " << dir_ << "\nRequestRoot " << dir_ << "/spool\nCacheDir " << dir_
          << "/cache\nStateDir " << dir_ << "/state\nErrorLog " << dir_ << "/log/error_log\nAccessLog " << dir_
          << "/log/access_log\nPageLog " << dir_ << "/log/page_log\n";
    // Only a daemon started by root can switch to another user; otherwise it keeps running as the
    // user of the test.
    if (geteuid() == 0) files << "User lp\nGroup lp\n";
    // Closed by hand, since this stream is a named object that would hold back its text until the
    // constructor ends, after cupsd has started reading. The streams above are temporaries and
    // close with their statement.
    files.close();
    std::error_code ec;
    // Opens the folders and configuration files to the user that cupsd's helpers run as. The bin
    // folder is not in the list, so the backend keeps the stricter rights set above. Errors go to
    // ec and do not throw.
    for (const char* d : {"", "/spool", "/cache", "/state", "/log", "/ppd", "/out", "/cupsd.conf", "/cups-files.conf"})
      fs::permissions(dir_ + d, fs::perms::all, ec);
    pid_ = fork();
    if (pid_ == 0) {
      // Staying in the foreground (-f) keeps the daemon under the forked process id, which the
      // destructor signals and waits for.
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir_ + "/cupsd.conf").c_str(), "-s",
            (dir_ + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. Leaves without running the exit handlers and buffers copied
      // from the test process.
      _exit(127);
    }
    // Waits at most 100 times 50 ms, about five seconds, for the socket to appear.
    for (int i = 0; i < 100 && !fs::exists(socket_, ec); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string Output() const { return dir_ + "/out/printed.out"; }
  ~TestCupsd() {
    // If fork failed the id is -1, and kill with -1 would signal every process the user may reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waits until the daemon has ended, so it is not left as a zombie and no longer writes when
    // the folder is removed.
    waitpid(pid_, nullptr, 0);
  }
  bool Running() const { return fs::exists(socket_); }
  const std::string& Socket() const { return socket_; }

 private:
  std::string dir_, socket_;
  pid_t pid_ = -1;
};

TEST_F(PrintExportTest, AJobThroughTheTestsCupsQueueHoldsTheGridsRows) {
  if (access("/usr/sbin/cupsd", X_OK) != 0 || access("/usr/sbin/lpadmin", X_OK) != 0)
    GTEST_SKIP() << "cupsd or lpadmin not installed";
  // Its own folder: cupsd's user must reach it.
  const platform::testing::TempDir folder;
  const std::string spool = folder.path();
  // Declared after its folder, so the daemon is stopped before the folder is deleted.
  const TestCupsd cupsd(spool);
  ASSERT_TRUE(cupsd.Running());
  // Set before the first tool call, so lpadmin and lpstat inherit it and talk to the test's
  // daemon.
  const client::testing::ScopedEnv server("CUPS_SERVER", cupsd.Socket());
  const std::string out = cupsd.Output();
  // The scheme "capture" picks the backend script of that name. The -E after the queue name
  // enables the queue and lets it accept jobs.
  ASSERT_EQ(RunTool("lpadmin -p TrivokTest -E -v capture:/job").Status, 0);
  // libcups takes CUPS_SERVER at its first call: ctest runs each test in a process of its own.
  ASSERT_FALSE(QPrinterInfo::printerInfo("TrivokTest").isNull()) << "Qt does not see the test's queue";

  QPrinter printer(QPrinter::HighResolution);
  TPrintSettings settings;
  settings.Printer = "TrivokTest";
  ApplyPrintSettings(settings, printer);
  // Stops here unless the test's own queue is selected, so the job cannot go to another printer.
  ASSERT_EQ(printer.printerName(), "TrivokTest");
  const std::unique_ptr<TPageSource> pages = PrintSource(grid_, TPrintPrevClass::cGrid, "Inventar");
  QString error;
  ASSERT_TRUE(PrintPages(*pages, printer, &error)) << error.toStdString();

  // The queue writes the job to its file once it is done.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    // The output file could be read half written, so its text is taken only once the queue lists
    // the job as completed. After 30 seconds without that, text stays empty and the row checks
    // below fail.
    if (!RunTool("lpstat -W completed -o TrivokTest").Text.empty()) {
      text = PdfText(out);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (const char* want : {"Rechner-01", "Drucker-02", "Monitor-03"}) EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST_F(PrintExportTest, ExportDialogWritesTheChosenFileOpensItAndCancelWritesNothing) {
  TfmExportDlg dialog;
  ScriptedMessages messages;
  dialog.Messages = &messages;
  int answer = QDialog::Accepted;
  QString chosen;
  std::vector<QString> asked_folders, opened;
  // Captures answer by reference, as SaveFileName does with chosen, so each later ShowEx takes the
  // values assigned just before it.
  dialog.RunModal = [&] { return answer; };
  dialog.SaveFileName = [&](const QString& folder, const QString& filter, const QString& name) {
    asked_folders.push_back(folder);
    EXPECT_EQ(filter, "CSV Files (*.csv)");
    EXPECT_EQ(name, "TxtExport.csv");
    return chosen;
  };
  dialog.OpenFile = [&](const QString& path) { opened.push_back(path); };
  EXPECT_EQ(dialog.SelectedItem(), 0);
  // Item 4 is the CSV export, as the filter and name expected by the stub above show.
  dialog.SelectItem(4);

  // "Abbrechen": no save dialog.
  answer = QDialog::Rejected;
  EXPECT_EQ(dialog.ShowEx(grid_), QDialog::Rejected);
  EXPECT_TRUE(asked_folders.empty());
  // The save dialog cancelled: nothing written, nothing opened.
  answer = QDialog::Accepted;
  // The result is that of the export dialog itself, so it stays Accepted although no file name was
  // chosen.
  EXPECT_EQ(dialog.ShowEx(grid_), QDialog::Accepted);
  ASSERT_EQ(asked_folders.size(), 1u);
  EXPECT_TRUE(asked_folders[0].endsWith("/Exports"));
  // The proposed folder already exists when the save dialog is asked for a name.
  EXPECT_TRUE(fs::is_directory(asked_folders[0].toStdString()));
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(dir_.Names().empty());

  // A file chosen without extension: the kind's is added, the file opened after.
  chosen = QString::fromStdString(Path("liste"));
  // With "export all" off only the selected row is written: row 1, Drucker-02.
  grid_.View().selectRow(1);
  dialog.ExportAll().setChecked(false);
  EXPECT_EQ(dialog.ShowEx(grid_), QDialog::Accepted);
  ASSERT_EQ(opened, std::vector<QString>{QString::fromStdString(Path("liste.csv"))});
  // The file starts with a UTF-8 byte-order mark, quotes each field, separates by semicolons and
  // ends lines with CR LF.
  EXPECT_EQ(testing::ReadFile(Path("liste.csv")), "\xEF\xBB\xBF\"Name\";\"Standort\";\"Wert\"\r\n\"Drucker-02\";\"Hamburg\";\"5\"\r\n");
  dialog.ExportAll().setChecked(true);
  grid_.View().setColumnHidden(1, true);
  // Moves WERT from the last place to the first. With STANDORT hidden and COMMUNITY masked, the
  // export must follow what the view shows: "Wert", then "Name".
  grid_.View().horizontalHeader()->moveSection(3, 0);
  EXPECT_EQ(dialog.ShowEx(grid_), QDialog::Accepted);
  const std::string all = testing::ReadFile(Path("liste.csv"));
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the file.
  EXPECT_EQ(all.rfind("\xEF\xBB\xBF\"Wert\";\"Name\"\r\n\"10\";\"Rechner-01\"\r\n", 0), 0u) << all;
  EXPECT_EQ(all.find("secret"), std::string::npos);

  // A folder that cannot hold the file: the message, no file, nothing opened.
  chosen = QString::fromStdString(Path("liste.csv") + "/x.csv");
  // liste.csv is a file, so nothing can be created beneath it.
  EXPECT_EQ(dialog.ShowEx(grid_), QDialog::Accepted);
  EXPECT_EQ(messages.Count(ScriptedMessages::Kind::kError), 1u);
  // Still the two files opened by the successful exports before.
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"liste.csv"});

  // The captions and a grab that is not blank.
  EXPECT_EQ(dialog.windowTitle(), "Tabellen Export");
  EXPECT_EQ(dialog.findChild<QCheckBox*>("cbExportAll")->text(), "Alles exportieren");
  EXPECT_EQ(dialog.findChild<QCheckBox*>("cbExpand")->text(), "Tabelle automatisch expandieren");
  dialog.show();
  EXPECT_GT(Colours(Grab(dialog, "ExportDialog")), 2);
}

TEST_F(PrintExportTest, PivotGridSpansItsHeadersKeepsItsLayoutAndChartsItsValues) {
  TPivotGrid pivot;
  pivot.resize(600, 300);
  pivot.SetSourceModel(&source_);
  QString error;
  EXPECT_FALSE(pivot.SetLayout({{"NOPE"}, {}, {}, {}, true}, &error));
  EXPECT_TRUE(error.contains("NOPE"));
  // The masked column is no field of a pivot.
  EXPECT_FALSE(pivot.SetLayout({{"COMMUNITY"}, {}, {{"WERT", "sum"}}, {}, true}, &error));
  EXPECT_TRUE(error.contains("COMMUNITY"));
  // The masked column is accepted in the fourth list, though it was refused as a row field just
  // above.
  const TPivotLayout good{{"STANDORT", "NAME"}, {}, {{"WERT", "sum"}}, {"COMMUNITY"}, true};
  ASSERT_TRUE(pivot.SetLayout(good, &error)) << error.toStdString();
  // Row headers: "Berlin" spans its two names; the totals row "Gesamt" spans both header columns.
  EXPECT_EQ(pivot.HeaderColumns(), 2);
  EXPECT_EQ(pivot.HeaderRows(), 1);
  // The checks after the next SetLayout on this pivot read through the same reference, so the grid
  // must refill this model and not replace it.
  const QStandardItemModel& cells = pivot.Cells();
  EXPECT_EQ(cells.item(1, 0)->text(), "Berlin");
  // Row 0 is the header. "Berlin" starts in row 1 and covers rows 1 and 2, for Monitor-03 and
  // Rechner-01.
  EXPECT_EQ(pivot.View().rowSpan(1, 0), 2);
  EXPECT_EQ(cells.item(cells.rowCount() - 1, 0)->text(), "Gesamt");
  EXPECT_EQ(pivot.View().columnSpan(cells.rowCount() - 1, 0), 2);
  // Without column keys the value column and the total column hold the same sum, 10 + 5 + 7 = 22.
  // The cells are formatted by locale, so the expected text is too.
  EXPECT_EQ(cells.item(cells.rowCount() - 1, 2)->text(), QLocale().toString(22));
  EXPECT_EQ(cells.item(cells.rowCount() - 1, 3)->text(), QLocale().toString(22));

  pivot.SavePivotStore("InvPivot");
  TPivotGrid again;
  again.SetSourceModel(&source_);
  ASSERT_TRUE(again.LoadPivotStore("InvPivot"));
  EXPECT_EQ(again.Layout(), good);
  const std::string broken = "{";
  // Stores unreadable text under a second name; the failed load must leave the grid's current
  // layout as it was.
  client::SavePivotStore("Broken", &broken);
  EXPECT_FALSE(again.LoadPivotStore("Broken"));
  EXPECT_EQ(again.Layout(), good);

  // Column keys spanned over their data fields.
  ASSERT_TRUE(pivot.SetLayout({{"NAME"}, {"STANDORT"}, {{"WERT", "sum"}, {"WERT", "count"}}, {}, true}, &error));
  EXPECT_EQ(pivot.HeaderRows(), 2);
  EXPECT_EQ(cells.item(0, 1)->text(), "Berlin");
  // Two data fields per key, sum and count, give a second header row, and "Berlin" covers columns
  // 1 and 2.
  EXPECT_EQ(pivot.View().columnSpan(0, 1), 2);
  pivot.show();
  EXPECT_GT(Colours(Grab(pivot, "PivotGrid")), 2);

  // The chart: a pie of one column key or the totals, bars over every key.
  ASSERT_TRUE(pivot.SetLayout({{"NAME"}, {"STANDORT"}, {{"WERT", "sum"}}, {}, true}, &error));
  TPivotChart chart;
  chart.resize(600, 400);
  chart.SetPivot(pivot.Pivot());
  EXPECT_EQ(chart.SeriesBox().count(), 3);  // Gesamt, Berlin, Hamburg
  using Slices = std::vector<std::pair<QString, double>>;
  // Before a series is chosen the chart shows the totals over both places.
  EXPECT_EQ(chart.Slices(), (Slices{{"Drucker-02", 5}, {"Monitor-03", 7}, {"Rechner-01", 10}}));
  // The index counts the column keys and not the box entries: 0 is Berlin, although the box also
  // offers the totals. Drucker-02 stands in Hamburg, so its slice is 0.
  chart.SetSeries(0);
  EXPECT_EQ(chart.Slices(), (Slices{{"Drucker-02", 0}, {"Monitor-03", 7}, {"Rechner-01", 10}}));
  chart.show();
  EXPECT_GT(Colours(Grab(chart, "PivotChartPie")), 2);
  chart.SetKind(TChartKind::Bar);
  // Bars take a value for each pair of name and column key: 3 names times 2 places make 6.
  EXPECT_EQ(chart.Slices().size(), 6u);
  EXPECT_GT(Colours(Grab(chart, "PivotChartBars")), 2);

  // The export dialog over the pivot: its text export with the pivot's quotes.
  TfmExportDlg dialog;
  std::vector<QString> opened;
  dialog.RunModal = [] { return int(QDialog::Accepted); };
  dialog.SaveFileName = [&](const QString&, const QString& filter, const QString& name) {
    // No item is selected in this dialog, so the text export is what its starting choice leads to.
    EXPECT_EQ(filter, "Text Files (*.txt)");
    EXPECT_EQ(name, "TxtExport.txt");
    return QString::fromStdString(Path("pivot.txt"));
  };
  dialog.OpenFile = [&](const QString& path) { opened.push_back(path); };
  EXPECT_EQ(dialog.ShowEx(pivot), QDialog::Accepted);
  EXPECT_EQ(opened.size(), 1u);
  const std::string txt = testing::ReadFile(Path("pivot.txt"));
  EXPECT_EQ(txt.rfind("\xEF\xBB\xBF'Name','Berlin','Hamburg','Gesamt'\r\n", 0), 0u) << txt;
  // The totals row reads Berlin 10 + 7 = 17, Hamburg 5, and 22 overall.
  EXPECT_NE(txt.find("'Gesamt','17','5','22'"), std::string::npos) << txt;

  // The pivot's print holds its totals.
  const std::unique_ptr<TPageSource> pages = PrintSource(pivot, TPrintPrevClass::cPivot, "Pivot");
  ASSERT_TRUE(pages);
  ASSERT_TRUE(WritePagesToPdf(*pages, PageLayoutOf({}), QString::fromStdString(Path("pivot.pdf")), &error));
  const std::string text = PdfText(Path("pivot.pdf"));
  EXPECT_NE(text.find("Gesamt"), std::string::npos) << text;
  EXPECT_NE(text.find("Hamburg"), std::string::npos) << text;
}

}  // namespace
}  // namespace ui
