// The SQL editor's colours: key words, strings, quoted names, numbers and comments, also a
// comment running over lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBlock>

#include "ui/tests/lazy_app.h"
#include "ui/widgets/SqlEdit.h"

namespace ui {
namespace {

TEST(SqlEdit, ColoursTheEnginesSql) {
  ui::testing::LazyApp<QApplication>();
  TSqlEdit edit;
  edit.setPlainText("select \"A\".x, 'it''s -- no' FROM [T] -- rest\n"
                    "WHERE x = 42 /* open\n"
                    "still */ AND y");
  QTextDocument& doc = *edit.document();
  using K = TSqlHighlighter;
  struct Case {
    int line;
    const char* at;  // the text the position starts
    int offset;
    K::Kind kind;
  } const cases[] = {
      {0, "select", 0, K::kKeyword},  {0, "\"A\"", 1, K::kName},  {0, ".x", 1, K::kPlain},
      {0, "'it", 4, K::kString},      {0, "-- no", 0, K::kString}, {0, "FROM", 0, K::kKeyword},
      {0, "[T]", 1, K::kName},        {0, "-- rest", 3, K::kComment}, {1, "42", 0, K::kNumber},
      {1, "/* open", 4, K::kComment}, {2, "still", 0, K::kComment}, {2, "AND", 0, K::kKeyword},
      {2, "y", 0, K::kPlain},
  };
  for (const Case& c : cases) {
    const QTextBlock block = doc.findBlockByNumber(c.line);
    const int pos = static_cast<int>(block.text().indexOf(QString::fromUtf8(c.at)));
    ASSERT_GE(pos, 0) << c.at;
    EXPECT_EQ(K::KindAt(block, pos + c.offset), c.kind) << c.at;
  }
}

}  // namespace
}  // namespace ui
