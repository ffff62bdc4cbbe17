// TSqlEdit: a plain-text editor for the engine's SQL with TSqlHighlighter's colours: key
// words bold blue, 'strings' dark red, "quoted" and [bracketed] names dark cyan, numbers
// dark magenta, -- and /* */ comments grey italic (a comment left open runs on to the
// following lines). A monospaced font, no line wrap.
#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace ui {

class TSqlHighlighter : public QSyntaxHighlighter {
 public:
  explicit TSqlHighlighter(QTextDocument* document);
  // The kind of the text at a position of a line, for tests.
  enum Kind { kPlain, kKeyword, kString, kName, kNumber, kComment };
  static Kind KindAt(const QTextBlock& block, int position);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QTextCharFormat formats_[6];
};

class TSqlEdit : public QPlainTextEdit {
 public:
  explicit TSqlEdit(QWidget* parent = nullptr);
  TSqlHighlighter& Highlighter() { return *highlighter_; }

 private:
  TSqlHighlighter* highlighter_;
};

}  // namespace ui
