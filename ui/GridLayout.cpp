/*
 * Converts grid and pivot layouts to compact JSON and back, and moves that text to and from the
 * settings store. The Format functions write the keys the Parse functions ask for, so the two
 * sides must change together. Parsing is all or nothing: a layout is filled in a local variable,
 * and the first missing, mistyped or out-of-range value gives nullopt instead of a partial layout.
 * The Load and Save functions only join these conversions to the client calls.
 */
#include "ui/GridLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>
#include <string>

#include "client/SettingsStore.h"

namespace ui {

namespace {

// A missing key reads as an undefined value, which is no string, so absent and mistyped fields
// fail alike. `out` may have been written even when the answer is false.
bool ReadString(const QJsonValue& v, QString* out) {
  if (!v.isString()) return false;
  *out = v.toString();
  // A lone surrogate cannot be written back.
  return out->isValidUtf16();
}

bool ReadInt(const QJsonValue& v, int low, int high, int* out) {
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  // JSON numbers arrive as doubles. The range, both ends included, is tested first, because
  // converting a double too large for the integer type is undefined. Then 120.0 passes, while
  // 120.5 differs from its truncated 120 and is refused.
  if (!(d >= low && d <= high) || d != static_cast<double>(static_cast<long long>(d))) return false;
  *out = static_cast<int>(d);
  return true;
}

// Field and kind must both be there, and the kind is compared with regard to case: "Sum" is
// refused.
bool ReadSummary(const QJsonValue& v, TGridSummary* s) {
  if (!v.isObject()) return false;
  if (!ReadString(v.toObject()["field"], &s->Field) || !ReadString(v.toObject()["kind"], &s->Kind)) return false;
  return !s->Field.isEmpty() && (s->Kind == "count" || s->Kind == "sum");
}

// An array of non-empty field names.
bool ReadFields(const QJsonValue& v, std::vector<QString>* out) {
  // An empty array is fine, a missing one is not. On failure `out` may already hold some names;
  // the parsers then drop the whole layout.
  if (!v.isArray()) return false;
  for (const QJsonValue& f : v.toArray()) {
    QString field;
    if (!ReadString(f, &field) || field.isEmpty()) return false;
    out->push_back(field);
  }
  return true;
}

// Keeps the order of the fields, which is part of the layout.
QJsonArray FieldArray(const std::vector<QString>& fields) {
  QJsonArray a;
  for (const QString& f : fields) a.append(f);
  return a;
}

QJsonArray SummaryArray(const std::vector<TGridSummary>& summaries) {
  QJsonArray a;
  for (const TGridSummary& s : summaries) a.append(QJsonObject{{"field", s.Field}, {"kind", s.Kind}});
  return a;
}

}  // namespace

QByteArray FormatGridLayout(const TGridLayout& layout) {
  QJsonObject root;
  root["version"] = kGridLayoutVersion;
  QJsonArray columns;
  for (const TGridColumnLayout& c : layout.Columns) {
    columns.append(QJsonObject{{"field", c.Field}, {"position", c.Position}, {"width", c.Width}, {"visible", c.Visible}});
  }
  root["columns"] = columns;
  // The only key that may be absent. The other keys are written even when their lists are empty,
  // since ParseGridLayout refuses a text without them.
  if (!layout.SortField.isEmpty()) root["sort"] = QJsonObject{{"field", layout.SortField}, {"descending", layout.SortDescending}};
  root["group"] = FieldArray(layout.Group);
  root["summaries"] = SummaryArray(layout.Summaries);
  root["filterRow"] = layout.FilterRow;
  // An array of pairs keeps the order and allows any field text.
  QJsonArray filters;
  for (const auto& [field, pattern] : layout.Filters) filters.append(QJsonArray{field, pattern});
  root["filters"] = filters;
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}


// Reads what FormatGridLayout writes. Each column is checked by itself; field names and positions
// are not compared between columns.
std::optional<TGridLayout> ParseGridLayout(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject root = doc.object();
  int version = 0;
  // A version above the current one is refused, so a layout with an unknown form is not read
  // halfway.
  if (!ReadInt(root["version"], 1, kGridLayoutVersion, &version)) return std::nullopt;
  TGridLayout layout;
  if (!root["columns"].isArray()) return std::nullopt;
  for (const QJsonValue& v : root["columns"].toArray()) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    TGridColumnLayout c;
    if (!ReadString(o["field"], &c.Field) || c.Field.isEmpty()) return std::nullopt;
    if (!ReadInt(o["position"], 0, 100000, &c.Position)) return std::nullopt;
    if (!ReadInt(o["width"], 0, kMaxColumnWidth, &c.Width)) return std::nullopt;
    if (!o["visible"].isBool()) return std::nullopt;
    c.Visible = o["visible"].toBool();
    layout.Columns.push_back(c);
  }
  // Without the key the layout keeps its default of no sort. A key that is present must be
  // complete: "sort": null is refused.
  if (root.contains("sort")) {
    if (!root["sort"].isObject()) return std::nullopt;
    const QJsonObject s = root["sort"].toObject();
    if (!ReadString(s["field"], &layout.SortField) || layout.SortField.isEmpty() || !s["descending"].isBool())
      return std::nullopt;
    layout.SortDescending = s["descending"].toBool();
  }
  if (!ReadFields(root["group"], &layout.Group)) return std::nullopt;
  if (!root["summaries"].isArray()) return std::nullopt;
  for (const QJsonValue& v : root["summaries"].toArray()) {
    TGridSummary s;
    if (!ReadSummary(v, &s)) return std::nullopt;
    layout.Summaries.push_back(s);
  }
  if (!root["filterRow"].isBool()) return std::nullopt;
  layout.FilterRow = root["filterRow"].toBool();
  if (!root["filters"].isArray()) return std::nullopt;
  for (const QJsonValue& v : root["filters"].toArray()) {
    const QJsonArray pair = v.toArray();
    QString field, pattern;
    // toArray gives an empty array for other values, so taking the pair beforehand does no harm.
    // The pattern may be empty, the field may not.
    if (!v.isArray() || pair.size() != 2 || !ReadString(pair[0], &field) || !ReadString(pair[1], &pattern) ||
        field.isEmpty())
      return std::nullopt;
    layout.Filters.emplace_back(field, pattern);
  }
  return layout;
}

// Nothing stored and a damaged text both give nullopt; the caller cannot tell them apart.
std::optional<TGridLayout> LoadGridLayout(std::string_view store_name) {
  std::string text;
  if (!client::LoadGridStore(store_name, &text)) return std::nullopt;
  return ParseGridLayout(QByteArray::fromStdString(text));
}

// Gives no result back, so a caller does not learn from here whether the text was stored.
void SaveGridLayout(std::string_view store_name, const TGridLayout& layout) {
  const std::string text = FormatGridLayout(layout).toStdString();
  client::SaveGridStore(store_name, &text);
}

// Writes each key unconditionally, since ParsePivotLayout requires them all.
QByteArray FormatPivotLayout(const TPivotLayout& layout) {
  QJsonObject root;
  root["version"] = kPivotLayoutVersion;
  root["rows"] = FieldArray(layout.Rows);
  root["columns"] = FieldArray(layout.Columns);
  root["data"] = SummaryArray(layout.Data);
  root["hidden"] = FieldArray(layout.Hidden);
  root["grandTotals"] = layout.GrandTotals;
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Checks the form of the lists first and then, across all four, that no field stands twice.
std::optional<TPivotLayout> ParsePivotLayout(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject root = doc.object();
  int version = 0;
  if (!ReadInt(root["version"], 1, kPivotLayoutVersion, &version)) return std::nullopt;
  TPivotLayout layout;
  if (!ReadFields(root["rows"], &layout.Rows) || !ReadFields(root["columns"], &layout.Columns) ||
      !ReadFields(root["hidden"], &layout.Hidden) || !root["data"].isArray() || !root["grandTotals"].isBool())
    return std::nullopt;
  for (const QJsonValue& v : root["data"].toArray()) {
    TGridSummary s;
    if (!ReadSummary(v, &s)) return std::nullopt;
    layout.Data.push_back(s);
  }
  layout.GrandTotals = root["grandTotals"].toBool();
  // One place per field, without regard to case.
  std::set<QString> seen;
  // insert answers false in `second` when the upper-case name is already there, so "Preis" in the
  // rows and "PREIS" in the hidden fields refuse the layout.
  for (const auto* list : {&layout.Rows, &layout.Columns, &layout.Hidden})
    for (const QString& f : *list)
      if (!seen.insert(f.toUpper()).second) return std::nullopt;
  // The data fields have another element type and need their own loop, but share the set. One
  // field with both a count and a sum is therefore refused too.
  for (const TGridSummary& d : layout.Data)
    if (!seen.insert(d.Field.toUpper()).second) return std::nullopt;
  return layout;
}

// As with the grid, an absent and a damaged layout look the same to the caller.
std::optional<TPivotLayout> LoadPivotLayout(std::string_view store_name) {
  std::string text;
  if (!client::LoadPivotStore(store_name, &text)) return std::nullopt;
  return ParsePivotLayout(QByteArray::fromStdString(text));
}

void SavePivotLayout(std::string_view store_name, const TPivotLayout& layout) {
  const std::string text = FormatPivotLayout(layout).toStdString();
  client::SavePivotStore(store_name, &text);
}

}  // namespace ui
