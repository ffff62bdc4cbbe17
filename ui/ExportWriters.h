// The export kinds of the export dialog and their writers over a TExportTable.
//
//   kind | file              | layout
//   -----+-------------------+---------------------------------------------------------------
//    0   | text (.txt)       | one line per row, cells joined by the separator, each between the
//        |                   | quote texts (grid: tab, no quotes; pivot: "," and "'" around)
//    1   | HTML (.html)      | one XHTML table: thead with the captions, tbody (a group row is
//        |                   | one cell spanning the columns), tfoot with the summaries
//    2   | XML (.xml)        | <table title><columns><column/>…</columns><rows><row><cell/>…
//        |                   | </row> | <group>caption</group> …</rows><footer><cell/>…</footer>
//    4   | XLSX workbook     | one sheet "Export": captions bold in row 1, group rows bold in
//        |                   | column A; a cell whose text is a plain number is a number
//    5   | CSV (.csv)        | ";" between cells, every cell in double quotes, quotes inside
//        |                   | doubled; a group row as its caption in the first cell
//
// Kind 3 (the XLS item) writes kind 4: there is no BIFF writer. Text files (0, 1, 2, 5) are
// UTF-8 with a byte-order mark; characters XML cannot hold (control characters but tab, line
// feed and carriage return) are left out of HTML and XML.
//
// Every writer writes a temporary file in the target's folder and renames it over the target
// at the end: on any failure the target is as it was and no temporary file is left.
#pragma once

#include <QString>

#include <string_view>

#include "ui/ExportTable.h"

namespace ui {

enum TExportKind : int { ekText = 0, ekHtml = 1, ekXml = 2, ekXls = 3, ekXlsx = 4, ekCsv = 5 };

struct TExportKindInfo {
  int Kind;
  const char* Filter;     // as the save dialog's filter is written: "Caption|*.ext"
  const char* FileName;   // proposed file name without extension
  const char* Extension;
};

// The settings of a kind (kind 3 has those of kind 4); null for an unknown kind.
const TExportKindInfo* ExportKindInfo(int kind);
// "Caption|*.ext" as a Qt file-dialog filter: "Caption (*.ext)".
QString QtFileFilter(const char* filter);

// The text export's separator and quotes.
struct TTextFormat {
  QString Separator = QStringLiteral("\t");
  QString QuoteBegin, QuoteEnd;
};
inline TTextFormat PivotTextFormat() { return {QStringLiteral(","), QStringLiteral("'"), QStringLiteral("'")}; }

// Writes `table` as `kind` to `path`; false with `error` (naming the file) on failure.
bool WriteExport(const TExportTable& table, int kind, const QString& path, QString* error,
                 const TTextFormat& text = {});

// One cell of a CSV line: in double quotes, quotes inside doubled.
QString CsvQuote(const QString& text);
// True, with the number, for a text that is a plain number written the shortest way ("30",
// "-2.5"; not "007", "1e5", "-0" or "2.50"): a spreadsheet cell holds it as a number.
bool PlainNumber(const QString& text, double* value);

}  // namespace ui
