// The viewer's core: loading scan files (good, damaged and hostile), the section model and
// the export's index and navigation pages.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>

#include <fstream>
#include <sstream>

#include "scan/ScanFormat.h"
#include "ui/DataSetModel.h"
#include "viewer/HtmlExport.h"
#include "viewer/ScanSections.h"
#include "viewer/tests/viewer_test_util.h"

namespace viewer {
namespace {

using namespace viewer::testing;

// Binary mode keeps line ends as they were written; a file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Keeps the load order, so one comparison covers both the names and their sequence.
QStringList Captions(const TLoadedScan& loaded) {
  QStringList c;
  for (const TSectionEntry& s : loaded.Sections) c << s.Caption;
  return c;
}

TEST(ViewerCore, DisplayNameReplacesTheFirstUnderscore) {
  struct Case { const char* name; const char* want; };
  // Covers one underscore, two of which the second stays, none, and one at the very start.
  for (const Case& c : {Case{"NET_OPENFILES", "NET OPENFILES"}, {"A_B_C", "A B_C"}, {"BIOS", "BIOS"}, {"_X", " X"}})
    EXPECT_EQ(DisplayName(c.name), c.want) << c.name;
}

TEST(ViewerCore, LoadsEverySectionOfAScanFile) {
  platform::testing::TempTree t;
  const std::string path = t.Abs("pc1.scan");
  // The file comes from the scan library's own writer, so the test covers the whole way out to
  // disk and back in.
  ASSERT_TRUE(scan::WriteScanFile(RawScan(PcSections()), path).ok());
  const TLoadedScan loaded = LoadScanFile(path);
  EXPECT_EQ(loaded.Error, "");
  // These are captions in file order, with DisplayName already applied, hence the blank in the
  // last one.
  EXPECT_EQ(Captions(loaded), (QStringList{"BIOS", "CPU", "PROGRAMS", "NET OPENFILES"}));
  EXPECT_EQ(loaded.Sections[2].Section.rows.size(), 3u);
}

TEST(ViewerCore, BadFilesGiveTheReadErrorOrKeepTheSectionsBeforeTheDamage) {
  platform::testing::TempTree t;
  const std::string good = Compress(RawScan(PcSections()));
  ASSERT_FALSE(good.empty());
  // A body length past the end: the sections before CPU stay.
  std::string past = RawScan({PcSections()[0]}) + RawScan({PcSections()[1]});
  // The two streams are joined, so the size of the BIOS part alone is the offset at which the CPU
  // section starts.
  const size_t cpu = RawScan({PcSections()[0]}).size();
  past[cpu + scan::kSectionLengthOffset + 1] = 0x7f;  // body length now about 32 KiB
  // A zlib bomb: 8 MiB of zeros in one body, a few KiB compressed, read with a 1 MiB cap.
  const std::string bomb = Compress(RawScan({{"BIG", "POS=i,X=s", {{"1", std::string(8 << 20, 'A')}}}}));
  // Makes sure that the file itself is small: the limit on the inflated size, not the size on
  // disk, has to reject it.
  ASSERT_LT(bomb.size(), 100000u);
  scan::ScanFileWriter bad_row;
  // The second value has no quotation marks, which the reader must refuse.
  bad_row.WriteScanSection("OS", 1, "POS=i,A=s\r\n\"1\",x\r\n");
  scan::ScanFileWriter hostile;  // a name that would lead an export page out of its folder
  hostile.WriteScanSection("../../X", 1, "POS=i\r\n");
  struct Case { const char* name; std::string bytes; QString error; QStringList captions; };
  // Each case gives the start of the expected message and the captions that must survive. Files
  // that cannot be inflated in full leave no sections at all, while damage inside an inflated
  // stream keeps BIOS, which comes before it.
  const std::vector<Case> cases = {
      {"not zlib", "this is no scan file", kFileReadError, {}},
      {"empty file", "", kFileReadError, {}},
      {"truncated", good.substr(0, good.size() / 2), kFileReadError, {}},
      {"trailing data", good + "x", kFileReadError, {}},
      {"zlib bomb", bomb, kFileReadError, {}},
      {"body past the end", Compress(past), "Corrupt section \"CPU\": the body length ", {"BIOS"}},
      {"hostile name", Compress(RawScan({PcSections()[0]}) + hostile.Stream()),
       "Corrupt section \"../../X\": the section name is not allowed", {"BIOS"}},
      {"unquoted value", Compress(RawScan({PcSections()[0]}) + bad_row.Stream()), "Corrupt section \"OS\": ", {"BIOS"}},
  };
  for (const Case& c : cases) {
    // All cases share one path; each overwrites the file of the case before.
    const std::string path = t.Abs("f.scan");
    WriteBytes(path, c.bytes);
    // The cap is 1 MiB, 1048576 bytes, against the 8388608 bytes of the bomb's one value; the
    // other cases stay far below it.
    const TLoadedScan loaded = LoadScanFile(path, size_t{1} << 20);
    // An empty string is the start of any text, so the second half also demands that a message is
    // there exactly when one is expected.
    EXPECT_TRUE(loaded.Error.startsWith(c.error) && loaded.Error.isEmpty() == c.error.isEmpty())
        << c.name << ": " << loaded.Error.toStdString();
    EXPECT_EQ(Captions(loaded), c.captions) << c.name;
  }
  // A missing file gives the same message as an unreadable one.
  EXPECT_EQ(LoadScanFile(t.Abs("missing.scan")).Error, kFileReadError);
}

TEST(ViewerCore, SectionModelReversesRowsAndShowsTimeStampsAndCheckBoxes) {
  QGuiApplication::setApplicationName("viewer_test");
  const std::vector<Section> pc = PcSections();
  QString error;
  scan::ScanSection bios;
  // Parses the body directly, so the model is tested without a file or compression.
  ASSERT_TRUE(scan::ParseScanSectionBody("BIOS", SectionBody(pc[0]), &bios).ok());
  const auto model = TSectionModel::Make(bios, &error);
  ASSERT_NE(model, nullptr) << error.toStdString();
  const QDateTime want(QDate(2021, 7, 29), QTime(1, 0));
  // The expected text is formatted with the same default locale as in the model, so the test does
  // not depend on the machine's settings.
  EXPECT_EQ(model->index(0, 2).data().toString(), QLocale().toString(want, QLocale::ShortFormat));
  // The raw value must be the date-time itself, not its text, or sorting would go by spelling.
  EXPECT_EQ(model->index(0, 2).data(ui::RawValueRole).toDateTime(), want);
  EXPECT_EQ(model->index(0, 3).data(Qt::CheckStateRole), Qt::Checked);
  EXPECT_TRUE(model->IsCheckBoxColumn(3));
  EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole), "BIOSVENDOR");
  EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);

  scan::ScanSection programs;
  ASSERT_TRUE(scan::ParseScanSectionBody("PROGRAMS", SectionBody(pc[2]), &programs).ok());
  const auto rows = TSectionModel::Make(programs, &error);
  ASSERT_EQ(rows->rowCount(), 3);
  QStringList order;
  for (int r = 0; r < 3; ++r) order << rows->index(r, 1).data().toString();
  // The markup comes out of the model unchanged: escaping belongs to the HTML export, not to the
  // data.
  EXPECT_EQ(order, (QStringList{"Fixture OS", "<script>alert(1)</script>", "Editor"}));  // reversed
  // Row 2 of the model is the first row of the file, so this also shows that the check boxes are
  // reversed along with the names.
  EXPECT_EQ(rows->index(2, 3).data(Qt::CheckStateRole), Qt::Unchecked);
  // An export has no check state to draw, so the ticked box has to arrive as a character.
  EXPECT_EQ(rows->CellText(0, 3), QString("\u2611"));

  // Time stamps: before 1899, without a colon, empty, and one that is none.
  struct Case { const char* text; QDateTime want; };
  // The first value lies before the base date, so its day count is negative, yet 43200000 ms must
  // still count forward to 12:00. Without a colon the result is the base date at midnight. The
  // last one, 86399999 ms, is the final millisecond of a day and must not be rounded into the
  // next.
  for (const Case& c : {Case{"693593:43200000", QDateTime(QDate(1899, 12, 29), QTime(12, 0))},
                        {"737425", QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
                        {"737425:86399999", QDateTime(QDate(2020, 1, 1), QTime(23, 59, 59, 999))}})
    EXPECT_EQ(TimestampToDateTime(c.text), c.want) << c.text;
  // Empty text is no time stamp for this function; TSectionModel::Make tests for it first and
  // never passes it on.
  EXPECT_FALSE(TimestampToDateTime("").has_value());
  scan::ScanSection bad;
  // The parser accepts "x:1" as a quoted value; it is the model that has to refuse it, as the next
  // check shows.
  ASSERT_TRUE(scan::ParseScanSectionBody("OS", "POS=i,INSTALLDATE=ts\r\n\"1\",\"x:1\"\r\n", &bad).ok());
  EXPECT_EQ(TSectionModel::Make(bad, &error), nullptr);
  EXPECT_EQ(error, "'x:1' is not a valid time stamp (section OS, field INSTALLDATE)");
  // The same section with an empty value must give a model: a missing date is not an error.
  scan::ScanSection empty_ts;
  ASSERT_TRUE(scan::ParseScanSectionBody("OS", "POS=i,INSTALLDATE=ts\r\n\"1\",\"\"\r\n", &empty_ts).ok());
  ASSERT_NE(TSectionModel::Make(empty_ts, &error), nullptr);
}

TEST(ViewerCore, IndexAndNavigationPages) {
  // The file name keeps its blank; encoding takes place when a link to it is made.
  EXPECT_EQ(PageFileName("pc1", "NET OPENFILES"), "pc1_NET OPENFILES.html");
  // Compares the whole text, so a change to the template has to be made here too.
  EXPECT_EQ(IndexPageText("pc1", "pc1_BIOS.html"),
            "<head><title>pc1</title></head><frameset cols=\"170,*\"><frame src=\"pc1_nav.html\" "
            "name=\"Navigation\"><frame src=\"pc1_BIOS.html\" name=\"Daten\"></frameset></html>");
  // A hostile base is text, not markup, and a link stays one attribute.
  const QString hostile = IndexPageText("a\"<b>&", "a\"<b>&_CPU.html");
  EXPECT_FALSE(hostile.contains("<b>"));
  // In the title the quotation mark becomes an entity, while in the src attribute below it is
  // percent-encoded to %22, as part of a file name.
  EXPECT_TRUE(hostile.contains("<title>a&quot;&lt;b&gt;&amp;</title>"));
  EXPECT_TRUE(hostile.contains("src=\"a%22%3Cb%3E%26_CPU.html\""));

  const QString nav = NavPageText({{"pc1_BIOS.html", "BIOS"}, {"pc1_NET OPENFILES.html", "NET OPENFILES"}});
  EXPECT_TRUE(nav.startsWith("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\""));
  EXPECT_TRUE(nav.contains("<title>Navigation</title>"));
  EXPECT_TRUE(nav.contains("<table cellspacing=\"0\" border=\"0\">"));
  EXPECT_TRUE(nav.contains("<tr><td class=\"nav-Menu\">Menu</td></tr>"));
  EXPECT_TRUE(nav.contains("<tr><td><a href=\"pc1_BIOS.html\" target=\"Daten\">BIOS</a></td></tr>"));
  // The blank is encoded in the link but stays plain in the caption that the user reads.
  EXPECT_TRUE(nav.contains("<tr><td><a href=\"pc1_NET%20OPENFILES.html\" target=\"Daten\">NET OPENFILES</a></td></tr>"));
  EXPECT_TRUE(nav.contains(QString("class=\"nav-Info\"><a href=\"%1\" target=\"Daten\">").arg(kMakerWebAddress)));
  EXPECT_TRUE(nav.contains("\"Trebuchet MS\", verdana, arial, helvetica, sans-serif"));
  EXPECT_TRUE(nav.trimmed().endsWith("</table></body></html>"));

  platform::testing::TempTree t;
  QString error;
  ASSERT_TRUE(WriteIndexPages(QString::fromStdString(t.path()), "pc1", {{"pc1_BIOS.html", "BIOS"}}, &error));
  // The files must hold exactly what the text functions return, with nothing added in writing.
  EXPECT_EQ(QString::fromStdString(ReadAll(t.Abs("index_pc1.html"))), IndexPageText("pc1", "pc1_BIOS.html"));
  EXPECT_EQ(QString::fromStdString(ReadAll(t.Abs("pc1_nav.html"))), NavPageText({{"pc1_BIOS.html", "BIOS"}}));
  // An unwritable folder: the error names the file, nothing is left.
  EXPECT_FALSE(WriteIndexPages(QString::fromStdString(t.Abs("missing")), "pc1", {{"pc1_BIOS.html", "BIOS"}}, &error));
  // The index page is written first, so its name is the one in the error, and the navigation page
  // is not tried.
  EXPECT_TRUE(error.contains("index_pc1.html")) << error.toStdString();
}

}  // namespace
}  // namespace viewer
