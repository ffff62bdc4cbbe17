// The preview over a small page source: navigation, zoom and find in the controller; the
// window's keys, PDF export (and its cancel), HTML offered only when the source has it, and
// printing to a PDF printer.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPrinter>
#include <QTest>

#include <filesystem>
#include <set>

#include "ui/tests/lazy_app.h"
#include "ui/tests/report_support.h"
#include "ui/widgets/Preview.h"

namespace ui {
namespace {

using ui::testing::Colours;

// Page i holds "Page i" and, on the last page, "Omega".
class Pages : public TPageSource {
 public:
  explicit Pages(int count) : count_(count) {}
  bool Paginate(const QPageLayout&, QString* error) override {
    ++paginations;
    if (fail) *error = QStringLiteral("no data");
    return !fail;
  }
  int PageCount() const override { return count_; }
  void PaintPage(int index, QPainter& painter) const override {
    painter.fillRect(QRectF(0, 0, 100, 20), Qt::black);
    painter.drawText(QPointF(20, 60), PageTexts(index).join(' '));
  }
  QStringList PageTexts(int index) const override {
    QStringList texts{QStringLiteral("Page %1").arg(index + 1)};
    if (index == count_ - 1) texts << "Omega";
    return texts;
  }
  QString Title() const override { return QStringLiteral("Pages"); }
  int paginations = 0;
  bool fail = false;

 private:
  int count_;
};

TEST(PreviewControllerTest, NavigationZoomAndFind) {
  ui::testing::LazyApp<QApplication>();
  Pages pages(4);
  TPreviewController c(pages);
  QString error;
  ASSERT_TRUE(c.SetLayout(c.Layout(), &error));
  EXPECT_EQ(c.PageCaption(), "Seite 1 von 4");
  c.PriorPage();
  EXPECT_EQ(c.Page(), 0);
  c.SetPage(9);
  EXPECT_EQ(c.Page(), 3);
  c.NextPage();
  EXPECT_EQ(c.Page(), 3);

  // Find wraps round from the last page; from_current includes the current page.
  EXPECT_TRUE(c.Find("page 2", false));
  EXPECT_EQ(c.Page(), 1);
  EXPECT_TRUE(c.Find("PAGE 2", true));
  EXPECT_EQ(c.Page(), 1);
  EXPECT_TRUE(c.Find("omega", false));
  EXPECT_EQ(c.Page(), 3);
  EXPECT_FALSE(c.Find("nowhere", false));
  EXPECT_EQ(c.Page(), 3);
  EXPECT_FALSE(c.Find("", false));

  const QSize at100 = c.RenderPage().size();
  for (int i = 0; i < 20; ++i) c.ZoomIn();
  EXPECT_DOUBLE_EQ(c.Zoom(), 4.0);
  for (int i = 0; i < 20; ++i) c.ZoomOut();
  EXPECT_DOUBLE_EQ(c.Zoom(), 0.25);
  c.SetZoom(2.0);
  const QImage page = c.RenderPage();
  EXPECT_NEAR(page.width(), 2 * at100.width(), 2);
  EXPECT_GT(Colours(page), 2);  // paper, the black bar, antialiased text

  // A failing source: no pages, its error, and a blank paper.
  pages.fail = true;
  EXPECT_FALSE(c.SetLayout(c.Layout(), &error));
  EXPECT_EQ(error, "no data");
  EXPECT_EQ(c.PageCount(), 0);
  EXPECT_EQ(c.PageCaption(), "Seite 0 von 0");
  EXPECT_FALSE(c.Find("Page", true));
  EXPECT_EQ(Colours(c.RenderPage()), 1);
}

class PreviewWindowTest : public ::testing::Test {
 protected:
  PreviewWindowTest() {
    dir_ = std::filesystem::temp_directory_path() / ("preview_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  ~PreviewWindowTest() override { std::filesystem::remove_all(dir_); }
  QApplication& app_ = ui::testing::LazyApp<QApplication>();
  std::filesystem::path dir_;
};

TEST_F(PreviewWindowTest, KeysMovePagesZoomFindAndClose) {
  Pages pages(3);
  TPreviewWindow w(pages);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.windowTitle(), "Pages");
  EXPECT_EQ(w.findChild<QAction*>("acExportHtml"), nullptr);

  QTest::keyClick(&w, Qt::Key_PageDown);
  QTest::keyClick(&w, Qt::Key_PageDown);
  EXPECT_EQ(w.Controller().Page(), 2);
  QTest::keyClick(&w, Qt::Key_PageUp);
  EXPECT_EQ(w.Controller().Page(), 1);
  QTest::keyClick(&w, Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(w.Controller().Zoom(), 1.25);
  QTest::keyClick(&w, Qt::Key_Minus);
  QTest::keyClick(&w, Qt::Key_Minus);
  EXPECT_DOUBLE_EQ(w.Controller().Zoom(), 0.75);

  auto* find = w.findChild<QLineEdit*>("FindEdit");
  ASSERT_NE(find, nullptr);
  QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(find->hasFocus());
  QTest::keyClicks(find, "page 1");
  QTest::keyClick(find, Qt::Key_Return);
  EXPECT_EQ(w.Controller().Page(), 0);
  EXPECT_EQ(find->text(), "page 1");  // + and - typed stay text

  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(PreviewWindowTest, ExportsPdfAndHtmlAndPrintsOrWritesNothingWhenCancelled) {
  Pages pages(2);
  std::vector<QString> html_paths;
  TPreviewWindow w(pages, nullptr, [&](const QString& path, QString*) {
    html_paths.push_back(path);
    return true;
  });
  w.OpenAfterExport = false;
  QString next_name;
  w.AskSaveFileName = [&](const QString&, const QString&) { return next_name; };
  ASSERT_NE(w.findChild<QAction*>("acExportHtml"), nullptr);

  w.ExportPdf();  // cancelled
  w.ExportHtml();
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_TRUE(html_paths.empty());

  next_name = QString::fromStdString((dir_ / "out.pdf").string());
  w.ExportPdf();
  ASSERT_TRUE(std::filesystem::exists(dir_ / "out.pdf"));
  EXPECT_GT(std::filesystem::file_size(dir_ / "out.pdf"), 100u);
  EXPECT_EQ(w.Controller().PageCount(), 2);
  next_name = QString::fromStdString((dir_ / "out.html").string());
  w.ExportHtml();
  EXPECT_EQ(html_paths, std::vector<QString>{next_name});

  // Ctrl+P prints through the printer the print dialog hands back: here a PDF file.
  const std::string printed = (dir_ / "printed.pdf").string();
  bool asked = false;
  w.AskPrinter = [&](QPrinter& printer) {
    asked = true;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(printed));
    return true;
  };
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(asked);
  ASSERT_TRUE(std::filesystem::exists(printed));
  // At the printer's 1200 dpi a unit is still a point: "Page 1" starts 20 pt into the
  // printable area, which begins at the 10 mm margin.
  std::string bbox;
  if (FILE* p = popen(("pdftotext -bbox -f 1 -l 1 '" + printed + "' -").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) bbox.append(buffer, n);
    pclose(p);
  }
  const size_t word = bbox.find("<word xMin=\"");
  ASSERT_NE(word, std::string::npos) << bbox;
  EXPECT_NEAR(std::stod(bbox.substr(word + 12)), 28.35 + 20, 3) << bbox;
}

}  // namespace
}  // namespace ui
