// A page source written to PDF: one page per source page, title and creator set, and a
// failed write leaves the old file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include <filesystem>
#include <fstream>

#include "ui/PagePrint.h"
#include "ui/tests/lazy_app.h"

namespace ui {
namespace {

class NumberedPages : public TPageSource {
 public:
  explicit NumberedPages(int pages) : pages_(pages) {}
  bool Paginate(const QPageLayout& layout, QString*) override {
    paginated_for_ = layout.pageSize().id();
    return true;
  }
  int PageCount() const override { return pages_; }
  void PaintPage(int index, QPainter& painter) const override {
    painter.drawText(QPointF(20, 40), QStringLiteral("Page %1").arg(index + 1));
  }
  QStringList PageTexts(int index) const override { return {QStringLiteral("Page %1").arg(index + 1)}; }
  QString Title() const override { return QStringLiteral("Numbers"); }
  QPageSize::PageSizeId paginated_for_ = QPageSize::Custom;

 private:
  int pages_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PagePrintTest, WritesEveryPageWithTitleAndKeepsOldFileOnFailure) {
  ui::testing::LazyApp<QApplication>();
  const auto dir = std::filesystem::temp_directory_path() / ("pageprint_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "out.pdf").string();

  NumberedPages pages(3);
  QString error;
  const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10));
  ASSERT_TRUE(WritePagesToPdf(pages, a4, QString::fromStdString(path), &error)) << error.toStdString();
  EXPECT_EQ(pages.paginated_for_, QPageSize::A4);
  const std::string pdf = ReadAll(path);
  EXPECT_EQ(pdf.rfind("%PDF-1.6", 0), 0u);
  EXPECT_NE(pdf.find("/Count 3"), std::string::npos);
  for (const char* text : {kPdfTitle, kPdfCreator}) {
    // Info strings are UTF-16 big-endian after a byte-order mark.
    std::string utf16 = "\xFE\xFF";
    for (const char* c = text; *c; ++c) utf16 += std::string{'\0', *c};
    EXPECT_NE(pdf.find(utf16), std::string::npos) << text;
  }

  // A folder that is a file: the write fails and the earlier PDF stays whole.
  const std::string blocked = (dir / "out.pdf" / "x.pdf").string();
  EXPECT_FALSE(WritePagesToPdf(pages, a4, QString::fromStdString(blocked), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ReadAll(path), pdf);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ui
