/*
 * Turns a TExportTable into a file of the kind asked for. WriteExport looks the kind up, opens a
 * temporary file beside the target, hands the table to one writer and commits at the end. The text
 * writers append to a TTextSink, which passes its buffer on after a row once enough has gathered;
 * the workbook writer opens the temporary file by name through libxlsxwriter. When a writer fails,
 * WriteExport leaves before Commit, so the rename is not reached.
 */
#include "ui/ExportWriters.h"

#include <QFileInfo>

#include <xlsxwriter.h>

#include <charconv>
#include <cmath>
#include <string>

#include "platform/filewrite.h"

namespace ui {

namespace {

// ekXls has no entry; ExportKindInfo turns it into ekXlsx before searching. The leading blanks in
// two captions are trimmed by QtFileFilter.
constexpr TExportKindInfo kKinds[] = {
    {ekText, " Text Files|*.txt", "TxtExport", "txt"},
    {ekHtml, "Html Files|*.html", "HtmlExport", "html"},
    {ekXml, "XML Files|*.xml", "XmlExport", "xml"},
    {ekXlsx, "Excel Files|*.xlsx", "XlsxExport", "xlsx"},
    {ekCsv, " CSV Files|*.csv", "TxtExport", "csv"},
};

// A threshold, not a cap: the size is looked at after a whole row, so the buffer may run past it
// by that row.
constexpr size_t kFlushBytes = 1 << 20;
// Spreadsheet limits of a sheet and a cell.
constexpr size_t kMaxSheetRows = 1048576;
constexpr int kMaxSheetColumns = 16384;
// Counted in UTF-16 units by QString::left; what lies beyond is cut from the cell without an
// error.
constexpr int kMaxCellChars = 32767;

// The temporary file beside the target, renamed over it by Commit; removed otherwise.
class TTempTarget {
 public:
  explicit TTempTarget(const QString& path) : path_(path.toStdString()) {}
  bool Open(QString* error) {
    const QFileInfo info(QString::fromStdString(path_));
    // For "/tmp/list.csv" the prefix is "/tmp/.list.csv.". Staying in the target's folder keeps
    // both names on one file system, which a rename needs.
    const std::string prefix = (info.absolutePath() + "/." + info.fileName() + ".").toStdString();
    return Check(platform::NewFile::CreateUnique(prefix, 0644, &file_, path_), error);
  }
  // The temporary file's path, for writers that open it by name.
  const std::string& TempPath() const { return file_.name(); }
  bool Write(std::string_view data, QString* error) { return Check(file_.Write(data), error); }
  // The order matters: the rename comes only after the data is synced and the file closed, and the
  // first step that fails stops the rest.
  bool Commit(QString* error) {
    return Check(file_.Sync(), error) && Check(file_.Close(), error) && Check(file_.RenameOver(path_), error);
  }

 private:
  static bool Check(const platform::Status& s, QString* error) {
    if (!s.ok()) *error = QString::fromStdString(s.message());
    return s.ok();
  }
  std::string path_;
  platform::NewFile file_;
};

// UTF-8 text written to a temporary target in chunks.
class TTextSink {
 public:
  // The byte-order mark goes into the buffer once, here, so it leads the file even when the table
  // is empty.
  explicit TTextSink(TTempTarget& target) : target_(target) { buffer_ = "\xEF\xBB\xBF"; }
  TTextSink& operator<<(const QString& text) {
    buffer_ += text.toStdString();
    return *this;
  }
  TTextSink& operator<<(const char* text) {
    buffer_ += text;
    return *this;
  }
  // Below the threshold this does nothing and answers true, so the last call must use force or the
  // tail stays in the buffer.
  bool Flush(QString* error, bool force = false) {
    if (!force && buffer_.size() < kFlushBytes) return true;
    const bool ok = target_.Write(buffer_, error);
    buffer_.clear();
    return ok;
  }

 private:
  TTempTarget& target_;
  std::string buffer_;
};

// Surrogates pass this test, being above 0x20; XmlEscape has to deal with them first.
bool XmlChar(char16_t c) { return c >= 0x20 ? c != 0xFFFE && c != 0xFFFF : c == '\t' || c == '\n' || c == '\r'; }

QString XmlEscape(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A proper pair, such as D83D DE00, is copied whole here; the test below would drop each half
    // as a lone surrogate.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      out += c;
      out += text[++i];
      continue;
    }
    if (c.isSurrogate() || !XmlChar(c.unicode())) continue;
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&#39;"); break;
      default: out += c;
    }
  }
  return out;
}

// With the pivot format the cells a and b give 'a','b'. A group row is its bare caption, without
// quotes or separators.
bool WriteText(const TExportTable& table, TTextSink& out, const TTextFormat& format, QString* error) {
  auto line = [&](const QStringList& cells) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
      if (i > 0) out << format.Separator;
      out << format.QuoteBegin << cells[i] << format.QuoteEnd;
    }
    out << "\r\n";
  };
  line(table.Headers);
  for (const TExportRow& row : table.Rows) {
    if (row.Group)
      out << row.Cells.value(0) << "\r\n";
    else
      line(row.Cells);
    if (!out.Flush(error)) return false;
  }
  if (!table.Footer.isEmpty()) line(table.Footer);
  return true;
}

bool WriteCsv(const TExportTable& table, TTextSink& out, QString* error) {
  // The header count fixes the width of each line. Missing cells come out as empty quoted ones: a
  // group row X in a three-column table gives "X";"";"".
  const qsizetype width = table.Headers.size();
  auto line = [&](const QStringList& cells) {
    for (qsizetype i = 0; i < width; ++i) {
      if (i > 0) out << ";";
      out << CsvQuote(cells.value(i));
    }
    out << "\r\n";
  };
  line(table.Headers);
  for (const TExportRow& row : table.Rows) {
    line(row.Cells);
    if (!out.Flush(error)) return false;
  }
  if (!table.Footer.isEmpty()) line(table.Footer);
  return true;
}

bool WriteHtml(const TExportTable& table, TTextSink& out, QString* error) {
  const QString title = XmlEscape(table.Title);
  out << "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
         "<meta charset=\"utf-8\"/>\n<title>"
      << title << "</title>\n</head>\n<body>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n";
  auto cells = [&](const QStringList& texts, const char* tag) {
    out << "<tr>";
    for (const QString& t : texts) out << "<" << tag << ">" << XmlEscape(t) << "</" << tag << ">";
    out << "</tr>\n";
  };
  out << "<thead>\n";
  cells(table.Headers, "th");
  out << "</thead>\n<tbody>\n";
  for (const TExportRow& row : table.Rows) {
    // The caption cell spans the table; the lower bound of 1 keeps the colspan valid when there
    // are no headers.
    if (row.Group)
      out << "<tr><td colspan=\"" << QString::number(std::max<qsizetype>(1, table.Headers.size()))
          << "\"><b>" << XmlEscape(row.Cells.value(0)) << "</b></td></tr>\n";
    else
      cells(row.Cells, "td");
    if (!out.Flush(error)) return false;
  }
  out << "</tbody>\n";
  if (!table.Footer.isEmpty()) {
    out << "<tfoot>\n";
    cells(table.Footer, "td");
    out << "</tfoot>\n";
  }
  out << "</table>\n</body>\n</html>\n";
  return true;
}

// Captions are written as element text, not as element names, so a caption with blanks or digits
// still gives well-formed XML.
bool WriteXml(const TExportTable& table, TTextSink& out, QString* error) {
  auto cells = [&](const QStringList& texts, const char* tag) {
    for (const QString& t : texts) out << "<" << tag << ">" << XmlEscape(t) << "</" << tag << ">";
  };
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<table title=\"" << XmlEscape(table.Title)
      << "\">\n<columns>";
  cells(table.Headers, "column");
  out << "</columns>\n<rows>\n";
  for (const TExportRow& row : table.Rows) {
    if (row.Group) {
      out << "<group>" << XmlEscape(row.Cells.value(0)) << "</group>\n";
    } else {
      out << "<row>";
      cells(row.Cells, "cell");
      out << "</row>\n";
    }
    if (!out.Flush(error)) return false;
  }
  out << "</rows>\n";
  if (!table.Footer.isEmpty()) {
    out << "<footer>";
    cells(table.Footer, "cell");
    out << "</footer>\n";
  }
  out << "</table>\n";
  return true;
}

bool WriteXlsx(const TExportTable& table, const std::string& path, QString* error) {
  // The 2 stands for the header and footer lines and is added even without a footer, so at most
  // 1048574 rows fit.
  if (table.Rows.size() + 2 > kMaxSheetRows || table.Headers.size() > kMaxSheetColumns) {
    *error = QStringLiteral("Too many rows or columns for a worksheet");
    return false;
  }
  lxw_workbook_options options{};
  // In this mode libxlsxwriter keeps only the current row in memory, so rows must be written from
  // top to bottom. The running r below does that.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  if (!book) {
    *error = QStringLiteral("Cannot create the workbook");
    return false;
  }
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Export");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_error failed = LXW_NO_ERROR;
  // Shares `failed` with the code below: after the first error later calls write nothing, and that
  // error is the one reported. Empty texts leave their cell unwritten.
  auto put = [&](lxw_row_t r, const QStringList& texts, lxw_format* format) {
    for (qsizetype c = 0; c < texts.size() && failed == LXW_NO_ERROR; ++c) {
      const QString& t = texts[c];
      double number = 0;
      if (t.isEmpty()) continue;
      if (PlainNumber(t, &number))
        failed = worksheet_write_number(sheet, r, lxw_col_t(c), number, format);
      else
        failed = worksheet_write_string(sheet, r, lxw_col_t(c), t.left(kMaxCellChars).toStdString().c_str(), format);
    }
  };
  lxw_row_t r = 0;
  put(r++, table.Headers, bold);
  for (const TExportRow& row : table.Rows) put(r++, row.Cells, row.Group ? bold : nullptr);
  if (!table.Footer.isEmpty()) put(r++, table.Footer, bold);
  // Closing writes the file and frees the book, so it happens after a failed cell too. Its own
  // error counts only if none came earlier.
  const lxw_error closed = workbook_close(book);
  if (failed == LXW_NO_ERROR) failed = closed;
  if (failed != LXW_NO_ERROR) {
    *error = QStringLiteral("Cannot write the workbook: %1").arg(QString::fromUtf8(lxw_strerror(failed)));
    return false;
  }
  return true;
}

}  // namespace

const TExportKindInfo* ExportKindInfo(int kind) {
  if (kind == ekXls) kind = ekXlsx;
  for (const TExportKindInfo& k : kKinds)
    if (k.Kind == kind) return &k;
  return nullptr;
}

QString QtFileFilter(const char* filter) {
  // " CSV Files|*.csv" becomes "CSV Files (*.csv)".
  const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
  return QStringLiteral("%1 (%2)").arg(parts.value(0).trimmed(), parts.value(1));
}

QString CsvQuote(const QString& text) {
  // The text a"b becomes "a""b". Quoting each cell lets separators and line breaks stand inside
  // it.
  QString quoted = text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool PlainNumber(const QString& text, double* value) {
  // 17 characters leave room for 15 digits, a sign and a point.
  if (text.isEmpty() || text.size() > 17) return false;
  int digits = 0;
  for (QChar c : text) {
    // QChar::isDigit also accepts digits of other scripts; the bound keeps only ASCII ones, which
    // from_chars can read.
    if (c.isDigit() && c.unicode() < 128)
      ++digits;
    else if (c != QLatin1Char('-') && c != QLatin1Char('.'))
      return false;
  }
  // A double keeps 15 significant decimal digits; a longer number, such as a 16-digit identifier,
  // stays text so that no digit changes.
  if (digits == 0 || digits > 15) return false;
  const std::string s = text.toStdString();
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed: "1-2" stops after the 1 and is refused. Negative zero would
  // lose its sign in a cell.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || (v == 0 && s[0] == '-'))
    return false;
  char back[32];
  // Writing the value back must give the same text. "007" comes back as "7" and "2.50" as "2.5",
  // so both stay text and keep their look.
  const auto written = std::to_chars(back, back + sizeof back, v);
  if (std::string_view(back, size_t(written.ptr - back)) != s) return false;
  *value = v;
  return true;
}

bool WriteExport(const TExportTable& table, int kind, const QString& path, QString* error,
                 const TTextFormat& text) {
  // The kind is checked before a file is created.
  const TExportKindInfo* info = ExportKindInfo(kind);
  if (!info) {
    *error = QStringLiteral("Unknown export kind %1").arg(kind);
    return false;
  }
  TTempTarget target(path);
  if (!target.Open(error)) return false;
  // Tests info->Kind rather than `kind`, because kind 3 has been mapped to the workbook by now.
  if (info->Kind == ekXlsx) {
    if (!WriteXlsx(table, target.TempPath(), error)) return false;
  } else {
    TTextSink out(target);
    bool ok = false;
    switch (info->Kind) {
      case ekText: ok = WriteText(table, out, text, error); break;
      case ekHtml: ok = WriteHtml(table, out, error); break;
      case ekXml: ok = WriteXml(table, out, error); break;
      default: ok = WriteCsv(table, out, error); break;
    }
    // The forced flush writes what the flushes after the rows left behind, the footer and closing
    // tags among it. It has to come before Commit.
    if (!ok || !out.Flush(error, true)) return false;
  }
  return target.Commit(error);
}

}  // namespace ui
