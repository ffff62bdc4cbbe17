// The layout of a grid as it is stored (GridStore): columns by field name with position,
// width and visibility, the sort, the grouping, the summaries and the filter row. Stored as
// JSON text:
//
//   {"version": 1,
//    "columns": [{"field": "NAME", "position": 0, "width": 120, "visible": true}, ...],
//    "sort": {"field": "NAME", "descending": false},      (absent: no sort)
//    "group": ["ABTEILUNG"],                               (empty: no grouping)
//    "summaries": [{"field": "PREIS", "kind": "sum"}],     (kind "count" or "sum")
//    "filterRow": true,
//    "filters": {"NAME": "Del*"}}
//
// The reader takes outside text: anything it does not understand makes it answer "no
// layout", and the grid keeps its design.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

namespace ui {

struct TGridColumnLayout {
  QString Field;
  int Position = 0;
  int Width = 0;
  bool Visible = true;
  bool operator==(const TGridColumnLayout&) const = default;
};

struct TGridSummary {
  QString Field;
  QString Kind;  // "count" or "sum"
  bool operator==(const TGridSummary&) const = default;
};

struct TGridLayout {
  std::vector<TGridColumnLayout> Columns;
  QString SortField;  // empty: no sort
  bool SortDescending = false;
  std::vector<QString> Group;
  std::vector<TGridSummary> Summaries;
  bool FilterRow = true;
  std::vector<std::pair<QString, QString>> Filters;  // field, pattern
  bool operator==(const TGridLayout&) const = default;
};

inline constexpr int kGridLayoutVersion = 1;
// Widths beyond this are refused as damaged.
inline constexpr int kMaxColumnWidth = 100000;

QByteArray FormatGridLayout(const TGridLayout& layout);
std::optional<TGridLayout> ParseGridLayout(const QByteArray& text);

// The layout stored under the store name (client::LoadGridStore); empty when there is none
// or it is damaged.
std::optional<TGridLayout> LoadGridLayout(std::string_view store_name);
void SaveGridLayout(std::string_view store_name, const TGridLayout& layout);

// The layout of a pivot grid as it is stored (PivotStore\<name>), JSON text:
//
//   {"version": 1,
//    "rows": ["ABTEILUNG"], "columns": ["JAHR"],          (fields in their order)
//    "data": [{"field": "PREIS", "kind": "sum"}],          (kind "count" or "sum")
//    "hidden": ["NOTIZ"],
//    "grandTotals": true}                                   ("Gesamt" row and column)
//
// A field stands in one place at most; the reader refuses anything else, and the pivot grid
// keeps its design.
struct TPivotLayout {
  std::vector<QString> Rows, Columns;
  std::vector<TGridSummary> Data;
  std::vector<QString> Hidden;
  bool GrandTotals = true;
  bool operator==(const TPivotLayout&) const = default;
};

inline constexpr int kPivotLayoutVersion = 1;

QByteArray FormatPivotLayout(const TPivotLayout& layout);
std::optional<TPivotLayout> ParsePivotLayout(const QByteArray& text);
// Through client::LoadPivotStore / SavePivotStore.
std::optional<TPivotLayout> LoadPivotLayout(std::string_view store_name);
void SavePivotLayout(std::string_view store_name, const TPivotLayout& layout);

}  // namespace ui
