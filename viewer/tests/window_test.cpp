// drosmet's window offscreen: the list, card and table views, hidden tabs, the export with
// its pages (rendered by chromium when installed), bad files, and this machine's scan.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>
#include <set>

#include "ui/tests/lazy_app.h"
#include "platform/codepage.h"
#include "viewer/HtmlExport.h"
#include "viewer/Main.h"
#include "viewer/tests/viewer_test_util.h"

namespace viewer {
namespace {

using namespace viewer::testing;

QApplication& App() { return ui::testing::LazyApp<QApplication>(); }

// Looks at every third pixel of every third row and stops once 16 different values are found. The
// result is therefore a lower bound on the image's colours, from 0 for a null image up to 16. The
// callers ask for more than 4, well under the cap.
int Colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height() && seen.size() < 16; y += 3)
    for (int x = 0; x < image.width() && seen.size() < 16; x += 3) seen.insert(image.pixel(x, y));
  return static_cast<int>(seen.size());
}

// A file that can't be opened reads as an empty string, so a check that some text is absent would
// pass for a missing page. The tests pair such a check with one for text that must be there.
QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The window's dialogs and its opening of documents are replaced by hooks that record into, or
// answer from, the members below, so a test can run with nobody at the screen.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    window_.ShowMessage = [this](const QString& m) { messages_ << m; };
    // Returning true reports success to the window although nothing is started; the target is kept
    // for the test to compare.
    window_.OpenDocument = [this](const std::string& target, std::string*) {
      opened_.push_back(target);
      return true;
    };
    // Read at the time of the call: save_as_ starts out empty, which stands for a cancelled dialog
    // until a test sets a name.
    window_.ChooseSaveFile = [this] { return save_as_; };
    window_.show();
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and can't be used
    // in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  // Writing again under the same name replaces the file. A test that needs two scans side by side
  // must pass a second name, as with ts.scan.
  std::string Write(const std::vector<Section>& sections, const char* name = "pc1.scan") {
    const std::string path = t_.Abs(name);
    EXPECT_TRUE(scan::WriteScanFile(RawScan(sections), path).ok());
    return path;
  }
  // Setting the current row sends no click, so the handler is called directly afterwards; it must
  // come second to find the new row. Entries count from 0 in list order.
  void Click(int entry) {
    window_.ListBox()->setCurrentRow(entry);
    window_.ListBoxClick();
  }
  QStringList ListTexts() const {
    QStringList l;
    for (int i = 0; i < window_.ListBox()->count(); ++i) l << window_.ListBox()->item(i)->text();
    return l;
  }
  // A closed tab is hidden and still counted, so count() alone doesn't tell what the user sees.
  QStringList VisibleTabs() const {
    QStringList l;
    for (int i = 0; i < window_.PageControl()->count(); ++i)
      if (window_.PageControl()->isTabVisible(i)) l << window_.PageControl()->tabText(i);
    return l;
  }

  // Members are constructed in the order they are declared and a widget needs an existing
  // QApplication, so this one must stay ahead of window_.
  struct AppFirst {
    AppFirst() { App(); }
  } app_first_;
  // Declared before window_ and so destroyed after it: the files outlive the window that loaded
  // them.
  platform::testing::TempTree t_;
  TfmMain window_;
  QStringList messages_;
  std::vector<std::string> opened_;
  QString save_as_;
};

TEST_F(WindowTest, CardForOneRowTableForSeveralOrNoneAndTabsHideInsteadOfClosing) {
  EXPECT_TRUE(window_.LoadScanFile(QString::fromStdString(Write(PcSections()))));
  EXPECT_EQ(ListTexts(), (QStringList{"BIOS", "CPU", "PROGRAMS", "NET OPENFILES"}));
  // The first section is shown at once: one row, a card, the POS field hidden.
  ASSERT_EQ(window_.PageControl()->count(), 1);
  // The cast yields null for any other kind of view, so the check below it proves that a card was
  // chosen. Tab numbers follow the order of opening, which in this test equals the list order.
  auto* bios = dynamic_cast<TfmCardView*>(window_.ViewOfTab(0));
  ASSERT_NE(bios, nullptr);
  QAbstractItemModelTester tester(&bios->Model());
  const QFrame* card = bios->Cards().Card(0);
  ASSERT_NE(card, nullptr);
  // The number in a label's name is the field's position in the section, with the hidden POS as 0.
  // BIOSVENDOR is thus Value1 and SMBIOS, a yes/no field, the check box Value3.
  EXPECT_EQ(card->findChild<QLabel*>("Value0"), nullptr);
  EXPECT_EQ(card->findChild<QLabel*>("Value1")->text(), "Fixture BIOS Inc.");
  EXPECT_TRUE(card->findChild<QCheckBox*>("Value3")->isChecked());
  Click(1);
  auto* cpu = dynamic_cast<TfmCardView*>(window_.ViewOfTab(1));
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->Cards().Card(0)->findChild<QLabel*>("Value4"), nullptr);  // an empty row left out
  // HT holds "0", which is a value: its check box is present and unticked, unlike the empty NOTE.
  EXPECT_FALSE(cpu->Cards().Card(0)->findChild<QCheckBox*>("Value3")->isChecked());

  Click(2);
  auto* programs = dynamic_cast<TfmTableView*>(window_.ViewOfTab(2));
  ASSERT_NE(programs, nullptr);
  QTableView& v = programs->Grid().View();
  // The column is hidden, not removed, so the model's columns keep the field positions: 1 is
  // PRODUKT and 3 is ISOS.
  EXPECT_TRUE(v.isColumnHidden(0));
  EXPECT_EQ(v.model()->index(0, 1).data().toString(), "Fixture OS");  // reversed
  EXPECT_EQ(v.model()->index(1, 1).data().toString(), "<script>alert(1)</script>");
  EXPECT_EQ(v.model()->index(0, 3).data(Qt::CheckStateRole), Qt::Checked);
  EXPECT_EQ(v.editTriggers(), QAbstractItemView::NoEditTriggers);
  Click(3);
  auto* files = dynamic_cast<TfmTableView*>(window_.ViewOfTab(3));
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->Model().rowCount(), 0);
  EXPECT_EQ(window_.PageControl()->tabText(3), "NET OPENFILES");

  // Closing hides; the next click shows the same view again.
  emit window_.PageControl()->tabCloseRequested(1);
  EXPECT_EQ(VisibleTabs(), (QStringList{"BIOS", "PROGRAMS", "NET OPENFILES"}));
  Click(1);
  EXPECT_EQ(VisibleTabs(), (QStringList{"BIOS", "CPU", "PROGRAMS", "NET OPENFILES"}));
  // Still four views after closing and reopening CPU; a view built anew would have made five.
  EXPECT_EQ(window_.ViewCount(), 4);
  EXPECT_EQ(window_.ViewOfTab(window_.PageControl()->currentIndex()), cpu);
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(WindowTest, ExportWritesTheVisibleTabsEscapedAndOpensTheIndex) {
  ASSERT_TRUE(window_.LoadScanFile(QString::fromStdString(Write(PcSections()))));
  EXPECT_FALSE(window_.Export());  // a cancelled dialog (no name) writes nothing
  EXPECT_TRUE(opened_.empty());
  Click(1);
  Click(2);
  emit window_.PageControl()->tabCloseRequested(2);
  const QString out = QString::fromStdString(t_.Abs("out"));
  QDir().mkpath(out);
  // Starting from an empty folder makes the file list below exactly what Export wrote.
  EXPECT_TRUE(QDir(out).isEmpty());
  save_as_ = out + "/pc1.html";
  ASSERT_TRUE(window_.Export()) << messages_.join("\n").toStdString();
  // PROGRAMS was closed and NET_OPENFILES never opened, so neither has a page. The base name pc1
  // comes with the prefix index_ or a section suffix.
  EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
            (QStringList{"index_pc1.html", "pc1_BIOS.html", "pc1_CPU.html", "pc1_nav.html"}));
  EXPECT_EQ(ReadText(out + "/index_pc1.html"), IndexPageText("pc1", "pc1_BIOS.html"));
  EXPECT_EQ(opened_, (std::vector<std::string>{(out + "/index_pc1.html").toStdString()}));
  const QString bios = ReadText(out + "/pc1_BIOS.html");
  EXPECT_TRUE(bios.contains("Fixture BIOS Inc.")) << bios.toStdString();
  // The angle brackets limit the match to POS as the whole text of an element.
  EXPECT_FALSE(bios.contains(">POS<"));

  // The table's page: every row, a cell <script> as text.
  Click(2);
  ASSERT_TRUE(window_.Export());
  const QString programs = ReadText(out + "/pc1_PROGRAMS.html");
  EXPECT_TRUE(programs.contains("&lt;script&gt;alert(1)&lt;/script&gt;")) << programs.toStdString();
  EXPECT_FALSE(programs.contains("<script>"));
  // Both spellings are valid for a quote in HTML text, so either is accepted.
  EXPECT_TRUE(programs.contains("2 &quot;beta&quot;") || programs.contains("2 \"beta\""));
  EXPECT_LT(programs.indexOf("Fixture OS"), programs.indexOf("Editor"));

  // Every tab hidden: nothing written or opened.
  for (int i = 0; i < window_.PageControl()->count(); ++i) emit window_.PageControl()->tabCloseRequested(i);
  // The earlier exports left pages here and entries in opened_. Both are cleared so that finding
  // them empty proves this call did nothing.
  QDir(out).removeRecursively();
  QDir().mkpath(out);
  opened_.clear();
  EXPECT_FALSE(window_.Export());
  EXPECT_TRUE(QDir(out).isEmpty());
  EXPECT_TRUE(opened_.empty());
}

TEST_F(WindowTest, BadFilesShowTheirMessageAndKeepWhatWasRead) {
  ASSERT_TRUE(window_.LoadScanFile(QString::fromStdString(Write(PcSections()))));
  const std::string junk = t_.Abs("junk.scan");
  WriteBytes(junk, "PK\3\4 not a zlib stream");
  EXPECT_FALSE(window_.LoadScanFile(QString::fromStdString(junk)));
  EXPECT_EQ(messages_, QStringList{kFileReadError});
  // The failed load also drops the scan loaded before it: list, tabs and views are all empty.
  EXPECT_EQ(window_.ListBox()->count(), 0);
  EXPECT_EQ(window_.PageControl()->count(), 0);
  EXPECT_EQ(window_.ViewCount(), 0);

  // A damaged second section: its message, the first listed and shown.
  messages_.clear();
  scan::ScanFileWriter w;
  w.WriteScanSection("BIOS", 1, SectionBody(PcSections()[0]));
  // The quote before x is never closed, which damages this section while BIOS ahead of it stays
  // readable.
  w.WriteScanSection("CPU", 1, "POS=i,CPUNAME=s\r\n\"1\",\"x\r\n");
  const std::string damaged = t_.Abs("damaged.scan");
  ASSERT_TRUE(scan::WriteScanFile(w.Stream(), damaged).ok());
  EXPECT_FALSE(window_.LoadScanFile(QString::fromStdString(damaged)));
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith("Corrupt section \"CPU\"")) << messages_[0].toStdString();
  EXPECT_EQ(ListTexts(), QStringList{"BIOS"});
  EXPECT_EQ(window_.PageControl()->count(), 1);

  // A time stamp that is none: that section's view is not built, the message says why.
  messages_.clear();
  // The load itself succeeds, since the bad value comes to light when the view is built. OS stands
  // first, so it is the section shown at once.
  ASSERT_TRUE(window_.LoadScanFile(QString::fromStdString(
      Write({{"OS", "POS=i,INSTALLDATE=ts", {{"1", "12:x"}}}, PcSections()[0]}, "ts.scan"))));
  EXPECT_EQ(messages_, QStringList{"'12:x' is not a valid time stamp (section OS, field INSTALLDATE)"});
  EXPECT_EQ(window_.PageControl()->count(), 0);
  Click(1);
  EXPECT_EQ(window_.PageControl()->count(), 1);

  // The command line: an existing file is loaded, anything else ignored.
  window_.OpenParam(QStringList{QString::fromStdString(t_.Abs("nothing.scan"))});
  EXPECT_EQ(ListTexts(), (QStringList{"OS", "BIOS"}));
  window_.OpenParam(QStringList{QString::fromStdString(Write(PcSections()))});
  EXPECT_EQ(window_.ListBox()->count(), 4);

  // "Open" loads the chosen file, a cancelled dialog changes nothing; "Close" closes the window.
  window_.ChooseOpenFile = [this] { return QString::fromStdString(t_.Abs("ts.scan")); };
  window_.OpenAction()->trigger();
  // The list goes from the four entries of pc1.scan to two, which shows that the chosen file was
  // loaded.
  EXPECT_EQ(ListTexts(), (QStringList{"OS", "BIOS"}));
  window_.ChooseOpenFile = [] { return QString(); };
  window_.OpenAction()->trigger();
  EXPECT_EQ(ListTexts(), (QStringList{"OS", "BIOS"}));
  EXPECT_EQ(window_.OpenAction()->toolTip(), "Open ENB Scan Files");
  EXPECT_EQ(window_.ExportAction()->toolTip(), "Export Data");
  EXPECT_EQ(window_.CloseAction()->toolTip(), "Close Application");
  window_.CloseAction()->trigger();
  EXPECT_FALSE(window_.isVisible());
}

// chromium renders the exported frameset (the navigation beside the first page).
TEST_F(WindowTest, ChromiumRendersTheExport) {
  const QString chromium = QStandardPaths::findExecutable("chromium");
  if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed: the export's rendering is not checked";
  ASSERT_TRUE(window_.LoadScanFile(QString::fromStdString(Write(PcSections()))));
  Click(2);
  const QString out = QString::fromStdString(t_.Abs("web"));
  QDir().mkpath(out);
  save_as_ = out + "/pc1.html";
  ASSERT_TRUE(window_.Export());
  const QString png = out + "/shot.png";
  // The profile lies in the test's own folder, apart from the user's. The window size must match
  // the picture size checked below.
  QStringList args = {"--headless", "--disable-gpu", "--hide-scrollbars", "--user-data-dir=" + out + "/profile",
                      "--window-size=900,500", "--screenshot=" + png,
                      QUrl::fromLocalFile(out + "/index_pc1.html").toString()};
  if (::geteuid() == 0) args.prepend("--no-sandbox");  // chromium's sandbox refuses root
  QProcess p;
  // Error output is merged in so that the failure messages below can show it.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(chromium, args);
  ASSERT_TRUE(p.waitForFinished(90000)) << "chromium did not finish";
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  // A missing or unreadable picture gives a null image, so the next check also covers a run that
  // exited with 0 but wrote no screenshot.
  const QImage shot(png);
  ASSERT_FALSE(shot.isNull()) << p.readAll().toStdString();
  EXPECT_EQ(shot.size(), QSize(900, 500));
  EXPECT_GT(Colours(shot), 4);  // text on white, not a blank page
  if (const char* dir = std::getenv("TRIVOK_SCREENSHOT_DIR")) shot.save(QString(dir) + "/drosmet-export.png");
}

// This machine's scan from trivok: the list, and its CPU section as a card holding the file's values.
TEST_F(WindowTest, ThisMachinesScanWithItsCpuCard) {
  const std::string scans = t_.Abs("Scans");
  std::filesystem::create_directories(scans);
  QProcess trivok;
  trivok.start(QString(TRIVOK_BINARY_DIR) + "/bin/trivok", {QString::fromStdString(scans)});
  // Fails if trivok can't be started or runs longer than 120 seconds. A run that ends without a
  // scan leads to the skip below.
  ASSERT_TRUE(trivok.waitForFinished(120000));
  QStringList files = QDir(QString::fromStdString(scans)).entryList({"*.scan"}, QDir::Files);
  if (files.isEmpty()) GTEST_SKIP() << "trivok wrote no scan of this machine";
  const QString path = QString::fromStdString(scans) + "/" + files.front();
  ASSERT_TRUE(window_.LoadScanFile(path)) << messages_.join("\n").toStdString();
  const int cpu = ListTexts().indexOf("CPU");
  ASSERT_GE(cpu, 0) << ListTexts().join(",").toStdString();
  Click(cpu);
  // The CPU section's place differs between machines, so the tab is found through the current
  // index and not by a fixed number.
  auto* view = dynamic_cast<TfmCardView*>(window_.ViewOfTab(window_.PageControl()->currentIndex()));
  ASSERT_NE(view, nullptr) << "the CPU section is not one row";
  std::vector<scan::ScanSection> sections;
  // The file is read a second time, apart from the window, to have values to compare the card
  // with.
  ASSERT_TRUE(scan::ReadScanFile(path.toStdString(), &sections).ok());
  const scan::ScanSection* file_cpu = nullptr;
  for (const auto& s : sections)
    if (s.name == "CPU") file_cpu = &s;
  ASSERT_NE(file_cpu, nullptr);
  // Goes from the card to the file: Column finds the field, as the place in this loop may differ
  // when fields are left out of the card.
  for (const ui::TCardRow& row : view->Cards().RowsOfCard(0)) {
    const auto c = static_cast<size_t>(row.Column);
    // The file holds Windows-1252 bytes: a registered sign is the single byte AE there but two
    // bytes in UTF-8, so the value is converted before it is compared.
    const QString value = QString::fromStdString(platform::Ansi1252ToUtf8(file_cpu->rows[0][c]));
    EXPECT_EQ(row.Caption.toStdString(), file_cpu->fields[c].name);
    if (row.CheckBox) {
      EXPECT_EQ(row.Checked, value == "1") << row.Caption.toStdString();
    } else if (file_cpu->fields[c].type != "ts") {
      // Time stamps are left out of this comparison; for them the caption alone is checked.
      EXPECT_EQ(row.Text, value) << row.Caption.toStdString();
    }
  }
  window_.resize(1100, 700);
  // Lets the pending resize and layout events run before the picture is taken.
  QCoreApplication::processEvents();
  const QImage image = window_.grab().toImage();
  EXPECT_GT(Colours(image), 4);
  if (const char* dir = std::getenv("TRIVOK_SCREENSHOT_DIR")) image.save(QString(dir) + "/drosmet.png");
}

}  // namespace
}  // namespace viewer
