// Report templates: our own JSON format, read strictly (anything not understood is refused
// with the template's name and the place), written back by the editor.
//
// A template holds data bindings and the expression language of ReportExpr.h only: it
// cannot run a program, open a file or a connection, or write anything. The one query of a
// free report file is run by the report service only when the engine prepares it as a
// single SELECT. Templates of the former report pack (XML "TfrxReport", or any other
// binary) are refused with their own message.
//
// Format (lengths in millimetres; every key but "format" and "bands" may be left out):
//
//   {
//     "format": "Trivok Report", "version": 1,
//     "name": "Inventar Liste",            shown in the editor and errors
//     "title": "Inventar Liste",           window and PDF title (text, no expressions)
//     "page": {"size": "A4" | "A5" | "Letter" | [width, height],
//              "orientation": "portrait" | "landscape",
//              "margins": [left, top, right, bottom]},              default 10 each
//     "query": "SELECT ...",               free report files only: the data of the report
//     "bands": [
//       {"kind": "ReportTitle" | "PageHeader" | "GroupHeader" | "MasterData" |
//                "GroupFooter" | "PageFooter" | "Summary",
//        "height": 8,
//        "condition": "<Standort>",         GroupHeader: a new group starts when it changes
//        "objects": [ object, ... ]},
//       ...]
//   }
//
//   object: {"type": "Text" | "Field" | "Line" | "Rect" | "Picture" | "Barcode128" | "QRCode",
//            "x": 0, "y": 0, "w": 40, "h": 5,
//            "text": "Name: [Name]"       Text; Barcode128 and QRCode: the value encoded
//            "field": "Name",             Field, Picture (a blob field holding an image)
//            "format": "0.00",            Field: FormatFloat or FormatDateTime by the value
//            "font": {"family": "DejaVu Sans", "size": 9, "bold": false, "italic": false},
//            "align": "left" | "center" | "right",
//            "frame": false,              Text, Field: a thin frame round the box
//            "color": "#000000",          text and line colour
//            "fill": "#RRGGBB",           Rect, Text, Field: the box's background
//            "lineWidth": 0.2}            Line, Rect, frames
//
// A line runs from (x, y) to (x + w, y + h). At most one band of each kind but the group
// bands; the n-th GroupFooter closes the n-th GroupHeader, which nest in their order.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPageLayout>
#include <QString>

#include <vector>

#include "ui/ReportExpr.h"

namespace ui::report {

inline constexpr const char* kFormatName = "Trivok Report";

enum class TBandKind { ReportTitle, PageHeader, GroupHeader, MasterData, GroupFooter, PageFooter, Summary };
enum class TObjectKind { Text, Field, Line, Rect, Picture, Barcode128, QRCode };
enum class TAlign { Left, Center, Right };

const char* BandKindName(TBandKind kind);
const char* ObjectKindName(TObjectKind kind);

struct TFontSpec {
  QString family = QStringLiteral("DejaVu Sans");
  double size = 9;
  bool bold = false;
  bool italic = false;
  bool operator==(const TFontSpec&) const = default;
};

struct TObject {
  TObjectKind kind = TObjectKind::Text;
  double x = 0, y = 0, w = 40, h = 5;
  QString text;
  QString field;
  QString format;
  TFontSpec font;
  TAlign align = TAlign::Left;
  bool frame = false;
  QColor color = Qt::black;
  QColor fill;  // invalid: none
  double line_width = 0.2;
  // Parsed by the reader: Text, Barcode128 and QRCode from `text`, Field from `field`.
  TText parsed;
};

struct TBand {
  TBandKind kind = TBandKind::MasterData;
  double height = 5;
  QString condition;  // GroupHeader
  std::vector<TObject> objects;
};

struct TReportTemplate {
  QString name;
  QString title;
  QPageSize page_size{QPageSize::A4};
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  QMarginsF margins{10, 10, 10, 10};
  QString query;
  std::vector<TBand> bands;

  QPageLayout PageLayout() const;
  // The band of a kind that occurs once, null when absent.
  const TBand* Find(TBandKind kind) const;
};

// Reads a template; `what` names it in errors ("Rep_1003.rep", "Report 1003").
bool ReadReportTemplate(const QByteArray& bytes, const QString& what, TReportTemplate* out, QString* error);
// The template as our JSON, which ReadReportTemplate reads back to the same template.
QByteArray WriteReportTemplate(const TReportTemplate& t);
// Parses `text` and `field` of an object (after the editor changed them); false with why.
bool ParseObject(TObject& object, QString* error);

}  // namespace ui::report
