/*
 * Colours SQL one line at a time with a small hand-written scanner. Qt calls highlightBlock for
 * each changed line, and the block state carries an open block comment from one line to the next.
 * Each format also holds its Kind as a property, which KindAt reads back from the line's layout.
 */
#include "ui/widgets/SqlEdit.h"

#include <QFontDatabase>
#include <QSet>
#include <QTextBlock>
#include <QTextLayout>

namespace ui {

namespace {

// Entries must be upper case, since highlightBlock converts a word to upper case before looking it
// up.
const QSet<QString>& Keywords() {
  static const QSet<QString> words = {
      "SELECT", "DISTINCT", "TOP", "FROM", "WHERE", "GROUP", "BY", "HAVING", "ORDER", "ASC", "DESC",
      "INNER", "LEFT", "RIGHT", "OUTER", "JOIN", "ON", "AND", "OR", "NOT", "IN", "IS", "NULL",
      "LIKE", "BETWEEN", "AS", "UNION", "ALL", "INTO", "INSERT", "VALUES", "UPDATE", "SET", "DELETE",
      "CREATE", "TABLE", "INDEX", "DROP", "ALTER", "CASE", "WHEN", "THEN", "ELSE", "END", "COUNT",
      "SUM", "AVG", "MIN", "MAX", "TRUE", "FALSE", "EXISTS", "CAST", "UPPER", "LOWER", "TRIM"};
  return words;
}

// Block states: 1 inside an open /* comment.
constexpr int kInComment = 1;

}  // namespace

TSqlHighlighter::TSqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  formats_[kKeyword].setForeground(QColor(0, 0, 160));
  formats_[kKeyword].setFontWeight(QFont::Bold);
  formats_[kString].setForeground(QColor(160, 0, 0));
  formats_[kName].setForeground(QColor(0, 128, 128));
  formats_[kNumber].setForeground(QColor(128, 0, 128));
  formats_[kComment].setForeground(QColor(128, 128, 128));
  formats_[kComment].setFontItalic(true);
  // The index stored here is the Kind itself, so formats_ must have one entry per enum value, in
  // the same order.
  for (int k = 0; k < 6; ++k) formats_[k].setProperty(QTextFormat::UserProperty, k);
}

TSqlHighlighter::Kind TSqlHighlighter::KindAt(const QTextBlock& block, int position) {
  for (const QTextLayout::FormatRange& r : block.layout()->formats())
    if (position >= r.start && position < r.start + r.length)
      return static_cast<Kind>(r.format.property(QTextFormat::UserProperty).toInt());
  return kPlain;
}

void TSqlHighlighter::highlightBlock(const QString& text) {
  const int n = static_cast<int>(text.size());
  int i = 0;
  // Reset first, so a line counts as closed unless a branch below finds a comment still open. When
  // the state changes, Qt highlights the following line again.
  setCurrentBlockState(0);
  if (previousBlockState() == kInComment) {
    const int end = static_cast<int>(text.indexOf("*/"));
    if (end < 0) {
      setFormat(0, n, formats_[kComment]);
      setCurrentBlockState(kInComment);
      return;
    }
    setFormat(0, end + 2, formats_[kComment]);
    i = end + 2;
  }
  while (i < n) {
    const QChar c = text[i];
    if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      setFormat(i, n - i, formats_[kComment]);
      return;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const int end = static_cast<int>(text.indexOf("*/", i + 2));
      if (end < 0) {
        setFormat(i, n - i, formats_[kComment]);
        setCurrentBlockState(kInComment);
        return;
      }
      setFormat(i, end + 2 - i, formats_[kComment]);
      i = end + 2;
    } else if (c == '\'' || c == '"' || c == '[') {
      const QChar close = c == '[' ? QChar(']') : c;
      int j = i + 1;
      while (j < n) {
        if (text[j] == close) {
          // A bracket closes at the first ], a quote only if it is not doubled. In 'it''s' the
          // pair at 3 and 4 is skipped and the quote at 6 ends the string, 7 characters long.
          if (close == ']' || j + 1 >= n || text[j + 1] != close) break;
          ++j;  // a doubled quote stays inside
        }
        ++j;
      }
      // Without a closing mark the colour runs to the end of the line; unlike a comment, it does
      // not carry over to the next.
      const int end = j < n ? j + 1 : n;
      setFormat(i, end - i, formats_[c == '\'' ? kString : kName]);
      i = end;
    } else if (c.isDigit()) {
      int j = i;
      while (j < n && (text[j].isDigit() || text[j] == '.')) ++j;
      setFormat(i, j - i, formats_[kNumber]);
      i = j;
    } else if (c.isLetter() || c == '_') {
      int j = i;
      while (j < n && (text[j].isLetterOrNumber() || text[j] == '_')) ++j;
      // The whole word is compared, so "order" matches but "orders" stays plain. Digits inside a
      // word, as in col1, are consumed here and not coloured as numbers.
      if (Keywords().contains(text.mid(i, j - i).toUpper())) setFormat(i, j - i, formats_[kKeyword]);
      i = j;
    } else {
      ++i;
    }
  }
}

// The document is the highlighter's parent and deletes it; highlighter_ is just a reference to it.
TSqlEdit::TSqlEdit(QWidget* parent) : QPlainTextEdit(parent), highlighter_(new TSqlHighlighter(document())) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setLineWrapMode(QPlainTextEdit::NoWrap);
}

}  // namespace ui
