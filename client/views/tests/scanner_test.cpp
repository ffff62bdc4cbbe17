// The document scanner without widgets: the mode and source tables, a frame's bytes as an
// image, the PDF writer read back by pdfinfo and pdfimages, and scans through SANE's test
// backend (a private SANE_CONFIG_DIR) beside scanimage --batch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <cstring>
#include <chrono>

#include "client/ClientRoutines.h"
#include "client/views/ScanPdf.h"
#include "client/views/ScannerDlg.h"
#include "client/views/tests/sane_test_support.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedMessages::Kind;

std::string Shell(const std::string& command) { return testing::ShellOutput(command); }
std::string Quoted(const std::string& path) { return testing::ShellQuoted(path); }

// "Pages: n" of pdfinfo; -1 when it cannot read the file.
int PdfPages(const std::string& pdf) {
  std::smatch m;
  // The matches in m point into this string, so it is a named variable that lives until stoi has
  // read the number. Without a readable file there is no "Pages:" line and the result is -1.
  const std::string info = Shell("pdfinfo " + Quoted(pdf) + " 2>/dev/null");
  return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

// The "type" column of every image line of pdfimages -list.
std::vector<std::string> PdfImageTypes(const std::string& pdf) {
  std::vector<std::string> types;
  std::istringstream lines(Shell("pdfimages -list " + Quoted(pdf)));
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    // Two lines come before the first image, so rows count from n = 2.
    if (n < 2) continue;  // header and rule
    std::istringstream cols(line);
    // The columns are read in the order they are printed; page, num, type, comp and bpc are only
    // read to get past them.
    std::string page, num, type, width, height, color, comp, bpc, enc;
    cols >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
    // One image becomes a text such as "jpeg 170x220 gray": encoding, size, colour.
    types.push_back(enc + " " + width + "x" + height + " " + color);
  }
  return types;
}

TEST(ScannerTables, ModesAndSourcesMapAsTheDialogOffersThem) {
  const std::pair<const char*, const char*> modes[] = {
      {"Lineart", "Black&White"}, {"Gray", "GrayScale"}, {"Color", "RGB"}, {"color", "RGB"},
      {"Halftone", ""},           {"Color16", ""},       {"", ""}};
  // Upper and lower case do not matter ("color" gives "RGB"), and a mode the dialog does not offer
  // gives an empty name.
  for (const auto& [mode, shown] : modes) EXPECT_EQ(PixelTypeOfMode(mode), shown) << mode;
  const std::pair<const char*, TSourceKind> sources[] = {{"ADF", TSourceKind::Feeder},
                                                          {"Automatic Document Feeder", TSourceKind::Feeder},
                                                          {"ADF Duplex", TSourceKind::Duplex},
                                                          {"Flatbed", TSourceKind::Flatbed},
                                                          {"Transparency Unit", TSourceKind::Flatbed}};
  // "ADF Duplex" also contains "ADF", so the duplex test has to win over the feeder test. A source
  // that is neither, such as "Transparency Unit", counts as flatbed.
  for (const auto& [source, kind] : sources) EXPECT_EQ(SourceKindOf(source), kind) << source;
  // The table is read by index, so an entry put in before this one would shift the names behind
  // it.
  EXPECT_STREQ(kPixelTypeNames[9], "LAB");
}

TEST(ScannerTables, FramesBecomeImagesOrAreRefused) {
  std::string error;
  // Gray 1 bit: 1 is black.
  QImage line = FrameToImage({0, 1, 8, 2, 1}, std::string("\xF0\x0F", 2), 300, &error);
  ASSERT_FALSE(line.isNull()) << error;
  // The frame's numbers are format, bytes per line, pixels per line, lines and depth: here one
  // byte holds the 8 pixels of each of 2 lines.
  EXPECT_EQ(line.size(), QSize(8, 2));
  // 0xF0 makes the left four pixels of the first line black and the right four white; 0x0F turns
  // this round in the second line.
  EXPECT_EQ(qGray(line.pixel(0, 0)), 0);
  EXPECT_EQ(qGray(line.pixel(7, 0)), 255);
  EXPECT_EQ(qGray(line.pixel(7, 1)), 0);
  // 300 dpi are 300 / 0.0254 = 11811 dots per metre.
  EXPECT_EQ(line.dotsPerMeterX(), 11811);
  // RGB 16 bits: the high byte of each sample; padding bytes at the line's end skipped.
  std::string rgb16(8, '\0');
  // The high bytes are FF, 80 and 01. The three samples take 6 of the line's 8 bytes, the other 2
  // are padding.
  const std::uint16_t samples[3] = {0xFF00, 0x8000, 0x0100};
  // Copying the memory keeps the machine's own byte order, in which SANE delivers 16-bit samples.
  std::memcpy(rgb16.data(), samples, sizeof samples);
  QImage color = FrameToImage({1, 8, 1, 1, 16}, rgb16, 0, &error);
  ASSERT_FALSE(color.isNull()) << error;
  EXPECT_EQ(color.pixel(0, 0), qRgb(0xFF, 0x80, 0x01));
  // Unknown height: the complete lines of the bytes.
  EXPECT_EQ(FrameToImage({0, 4, 4, -1, 8}, std::string(10, 'x'), 0, &error).height(), 2);

  // Each row breaks one rule, and why is the exact error text. Four RGB pixels of 8 bits need 12
  // bytes, so a line of 8 is too short; 3 bytes do not fill a line of 4. Only -1 stands for an
  // unknown height, so -2 is out of range.
  struct Bad {
    TScanFrame frame;
    size_t bytes;
    const char* why;
  } bad[] = {
      {{2, 4, 4, 1, 8}, 4, "unsupported frame format"}, {{0, 4, 4, 1, 4}, 4, "unsupported depth"},
      {{1, 4, 4, 1, 1}, 4, "unsupported depth"},        {{0, 4, 0, 1, 8}, 4, "frame size out of range"},
      {{0, 0, 4, 1, 8}, 4, "frame size out of range"},  {{0, 4, 4, -2, 8}, 4, "frame size out of range"},
      {{1, 8, 4, 1, 8}, 8, "too few bytes per line"},   {{0, 4, 4, 3, 8}, 3, "no complete line"},
      {{0, 4, 200000, 1, 8}, 4, "frame size out of range"},
  };
  for (const Bad& b : bad) {
    // Without this the text left by the row before could pass for the error of this one.
    error.clear();
    EXPECT_TRUE(FrameToImage(b.frame, std::string(b.bytes, 'x'), 0, &error).isNull()) << b.why;
    EXPECT_EQ(error, b.why);
  }
}

TEST(ScannerTables, ThePdfHoldsOneJpegPagePerImage) {
  platform::testing::TempDir dir;
  std::vector<QImage> pages;
  for (int i = 0; i < 6; ++i) {
    // The width grows by one per page, so a page in the wrong place shows in the list. Even pages
    // are gray and odd ones RGB; 170 gray bytes are no multiple of 4, so QImage pads these lines
    // and the writer must not take the padding for pixels.
    QImage page(170 + i, 220, i % 2 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    page.fill(i % 2 ? QColor(200, 30, 30) : QColor(90, 90, 90));
    page.setDotsPerMeterX(3937);  // 100 dpi
    page.setDotsPerMeterY(3937);
    pages.push_back(page);
  }
  const std::string pdf = dir.path() + "/six.pdf";
  std::string error;
  ASSERT_TRUE(WriteScanPdf(pages, pdf, &error)) << error;
  EXPECT_EQ(PdfPages(pdf), 6);
  EXPECT_NE(Shell("pdfinfo " + Quoted(pdf)).find("Creator:         Malvorn's Trivok 3.0"), std::string::npos);
  const std::vector<std::string> types = PdfImageTypes(pdf);
  ASSERT_EQ(types.size(), 6u);
  EXPECT_EQ(types[0], "jpeg 170x220 gray");
  EXPECT_EQ(types[1], "jpeg 171x220 rgb");
  // 170 pixels at 100 dpi are 122.4 points.
  const std::string info = Shell("pdfinfo " + Quoted(pdf));
  // The height follows the same way: 220 / 100 * 72 = 158.4 points.
  EXPECT_NE(info.find("Page size:       122.4 x 158.4 pts"), std::string::npos) << info;
  struct stat st {};
  ASSERT_EQ(::stat(pdf.c_str(), &st), 0);
  // A scan may be read and written by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A program folder with SANE's test backend as the only one.
class ScannerTest : public testing::TConnectedTest {
 protected:
  // The configuration folder is shared by the whole process, so the backend list is written again
  // for each test; otherwise the test that empties it would affect the ones after it.
  ScannerTest() { testing::SetSaneBackends("test\n"); }
  // The pages scanimage writes with these options in --batch.
  int BatchPages(const std::string& options) {
    // Each call gets a folder of its own, since the pages are counted as the files found there.
    const std::string out = folder_.Tree().Dir("batch" + std::to_string(++batches_));
    // scanimage itself replaces %d by the page number, and its messages are dropped.
    Shell("cd " + Quoted(out) + " && scanimage -d test " + options + " --batch=p%d.pnm >/dev/null 2>&1");
    return static_cast<int>(std::distance(fs::directory_iterator(out), fs::directory_iterator()));
  }
  int batches_ = 0;
};

TEST_F(ScannerTest, TheTestDeviceScansFromItsFeederAndFlatbedIntoOnePdf) {
  TScannerDlgFm scanner(*dm_);
  scanner.Prepare();
  // The first entry is only the prompt, so three entries mean at least two devices; the cancel
  // test uses the second.
  ASSERT_GE(scanner.Sources.size(), 3u);
  EXPECT_EQ(scanner.Sources[0], "Scanner Auswahl");
  EXPECT_EQ(scanner.Sources[1], "test:0");
  // GetArchiveCacheDir ends with a separator and FilePath does not, so the last character is cut
  // off.
  EXPECT_EQ(scanner.FilePath, GetArchiveCacheDir("ScanTmp").substr(0, GetArchiveCacheDir("ScanTmp").size() - 1));
  EXPECT_FALSE(scanner.ScanEnabled());
  ASSERT_TRUE(scanner.SelectSource(1));
  EXPECT_TRUE(scanner.ScanEnabled());
  EXPECT_EQ(scanner.Colors, (std::vector<std::string>{"GrayScale", "RGB"}));
  EXPECT_EQ(scanner.CurrentColor, 0);
  EXPECT_TRUE(scanner.FeederAvailable);
  EXPECT_FALSE(scanner.DuplexAvailable);
  EXPECT_FALSE(scanner.Feeder);
  EXPECT_EQ(scanner.MaxResolution, 1200);

  // The feeder until it is empty, then one page of the flatbed, in colour.
  ASSERT_TRUE(scanner.StartScan("GrayScale", 50, true, false));
  // StartScan returns while the scan is still running. The pages are looked at only after WaitScan
  // and TakeResult.
  scanner.WaitScan();
  EXPECT_EQ(scanner.TakeResult(), std::optional<bool>(true));
  // The expected number comes from scanimage with the same source and resolution, so no page count
  // of the backend is written down here. More than one page shows that the feeder was really run
  // on.
  const int fed = BatchPages("--source 'Automatic Document Feeder' --resolution 50");
  ASSERT_GT(fed, 1);
  EXPECT_EQ(static_cast<int>(scanner.Pages.size()), fed);
  ASSERT_TRUE(scanner.StartScan("RGB", 50, false, false));
  EXPECT_FALSE(scanner.StartScan("RGB", 50, false, false));  // one scan at a time
  scanner.WaitScan();
  EXPECT_EQ(scanner.TakeResult(), std::optional<bool>(true));
  // The new page is added behind those of the feeder; a scan does not replace what was scanned
  // before.
  ASSERT_EQ(static_cast<int>(scanner.Pages.size()), fed + 1);
  EXPECT_EQ(scanner.Pages.back().format(), QImage::Format_RGB888);
  EXPECT_TRUE(msgs_.All().empty());

  // A name with a point is refused; "Rechnung" gives ScanTmp/Rechnung.pdf.
  EXPECT_FALSE(scanner.Save("Rechnung.pdf"));
  EXPECT_EQ(msgs_.Texts(Kind::kError),
            std::vector<std::string>{"\"Rechnung.pdf\" ist kein g\xC3\xBCltiger Dateiname, Abbruch!"});
  // A refused name leaves no file name behind that the caller could take for a saved scan.
  EXPECT_TRUE(scanner.sFileName.empty());
  ASSERT_TRUE(scanner.Save("Rechnung"));
  EXPECT_EQ(scanner.sFileName, scanner.FilePath + "/Rechnung.pdf");
  EXPECT_EQ(PdfPages(scanner.sFileName), fed + 1);
  const std::vector<std::string> types = PdfImageTypes(scanner.sFileName);
  ASSERT_EQ(static_cast<int>(types.size()), fed + 1);
  for (const std::string& t : types) EXPECT_EQ(t.substr(0, 5), "jpeg ") << t;
  // The colour page was scanned last and must be last in the file too.
  EXPECT_EQ(types.back().substr(types.back().size() - 3), "rgb");

  // Closing clears the pages; the file name stays for the caller.
  scanner.Close();
  EXPECT_TRUE(scanner.Pages.empty());
  EXPECT_FALSE(scanner.ScanEnabled());
  EXPECT_EQ(scanner.sFileName, scanner.FilePath + "/Rechnung.pdf");
}

TEST_F(ScannerTest, AFailingDeviceKeepsThePagesScannedBefore) {
  TScannerDlgFm scanner(*dm_);
  scanner.Prepare();
  ASSERT_TRUE(scanner.SelectSource(1));
  ASSERT_TRUE(scanner.StartScan("GrayScale", 50, false, false));
  scanner.WaitScan();
  ASSERT_EQ(scanner.TakeResult(), std::optional<bool>(true));
  // ExtraOptions are passed on to the device; this one makes the backend's read report the given
  // status.
  scanner.ExtraOptions["read-return-value"] = "SANE_STATUS_IO_ERROR";
  ASSERT_TRUE(scanner.StartScan("GrayScale", 50, false, false));
  scanner.WaitScan();
  EXPECT_EQ(scanner.TakeResult(), std::optional<bool>(false));
  // A result is handed out once; the second call finds none.
  EXPECT_EQ(scanner.TakeResult(), std::nullopt);
  EXPECT_EQ(msgs_.Texts(Kind::kError), std::vector<std::string>{"Scan Fehler: Error during device I/O"});
  EXPECT_EQ(scanner.Pages.size(), 1u);
  // An empty feeder: the paper message, nothing scanned.
  msgs_.Clear();
  scanner.ExtraOptions["read-return-value"] = "SANE_STATUS_NO_DOCS";
  ASSERT_TRUE(scanner.StartScan("GrayScale", 50, true, false));
  scanner.WaitScan();
  EXPECT_EQ(scanner.TakeResult(), std::optional<bool>(false));
  // An empty feeder is shown as information and not as an error, though the scan still counts as
  // failed.
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), std::vector<std::string>{kNoPaperMessage});
  EXPECT_EQ(scanner.Pages.size(), 1u);
}

TEST_F(ScannerTest, ClosingCancelsARunningScan) {
  TScannerDlgFm scanner(*dm_);
  scanner.Prepare();
  ASSERT_TRUE(scanner.SelectSource(2));
  // A slow scan: small reads with a delay each.
  scanner.ExtraOptions = {{"read-limit", "yes"},           {"read-limit-size", "64"},
                          {"read-delay", "yes"},           {"read-delay-duration", "200000"}};
  // Reads of 64 bytes with 200000 microseconds each give about 320 bytes a second, so a colour
  // page at 300 dpi cannot be finished before Close.
  ASSERT_TRUE(scanner.StartScan("RGB", 300, true, false));
  ::usleep(300000);
  // The scan must still be running here, or Close would have nothing to cancel.
  EXPECT_TRUE(scanner.Scanning());
  const auto start = std::chrono::steady_clock::now();
  scanner.Close();
  // Close waits for the scan to end, and the limit shows that it stops early instead of reading
  // the page to its end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(scanner.Scanning());
  EXPECT_TRUE(scanner.Pages.empty());
}

TEST_F(ScannerTest, WithoutADeviceOnlyTheChoiceIsListed) {
  // A dll.conf that names no backend leaves SANE without a device.
  testing::SetSaneBackends("\n");
  TScannerDlgFm scanner(*dm_);
  scanner.Prepare();
  EXPECT_EQ(scanner.Sources, std::vector<std::string>{"Scanner Auswahl"});
  // The prompt can be selected, but there is no device behind it, so scanning stays disabled and
  // StartScan refuses by itself.
  EXPECT_TRUE(scanner.SelectSource(0));
  EXPECT_FALSE(scanner.ScanEnabled());
  EXPECT_FALSE(scanner.StartScan("RGB", 300, false, false));
}

}  // namespace
}  // namespace client::views
