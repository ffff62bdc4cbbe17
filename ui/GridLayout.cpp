#include "ui/GridLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

#include "client/SettingsStore.h"

namespace ui {

QByteArray FormatGridLayout(const TGridLayout& layout) {
  QJsonObject root;
  root["version"] = kGridLayoutVersion;
  QJsonArray columns;
  for (const TGridColumnLayout& c : layout.Columns) {
    columns.append(QJsonObject{{"field", c.Field}, {"position", c.Position}, {"width", c.Width}, {"visible", c.Visible}});
  }
  root["columns"] = columns;
  if (!layout.SortField.isEmpty()) root["sort"] = QJsonObject{{"field", layout.SortField}, {"descending", layout.SortDescending}};
  QJsonArray group;
  for (const QString& g : layout.Group) group.append(g);
  root["group"] = group;
  QJsonArray summaries;
  for (const TGridSummary& s : layout.Summaries) summaries.append(QJsonObject{{"field", s.Field}, {"kind", s.Kind}});
  root["summaries"] = summaries;
  root["filterRow"] = layout.FilterRow;
  // An array of pairs keeps the order and allows any field text.
  QJsonArray filters;
  for (const auto& [field, pattern] : layout.Filters) filters.append(QJsonArray{field, pattern});
  root["filters"] = filters;
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

namespace {

bool ReadString(const QJsonValue& v, QString* out) {
  if (!v.isString()) return false;
  *out = v.toString();
  // A lone surrogate cannot be written back.
  return out->isValidUtf16();
}

bool ReadInt(const QJsonValue& v, int low, int high, int* out) {
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  if (!(d >= low && d <= high) || d != static_cast<double>(static_cast<long long>(d))) return false;
  *out = static_cast<int>(d);
  return true;
}

}  // namespace

std::optional<TGridLayout> ParseGridLayout(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject root = doc.object();
  int version = 0;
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
  if (root.contains("sort")) {
    if (!root["sort"].isObject()) return std::nullopt;
    const QJsonObject s = root["sort"].toObject();
    if (!ReadString(s["field"], &layout.SortField) || layout.SortField.isEmpty() || !s["descending"].isBool())
      return std::nullopt;
    layout.SortDescending = s["descending"].toBool();
  }
  if (!root["group"].isArray()) return std::nullopt;
  for (const QJsonValue& v : root["group"].toArray()) {
    QString g;
    if (!ReadString(v, &g) || g.isEmpty()) return std::nullopt;
    layout.Group.push_back(g);
  }
  if (!root["summaries"].isArray()) return std::nullopt;
  for (const QJsonValue& v : root["summaries"].toArray()) {
    if (!v.isObject()) return std::nullopt;
    TGridSummary s;
    if (!ReadString(v.toObject()["field"], &s.Field) || !ReadString(v.toObject()["kind"], &s.Kind)) return std::nullopt;
    if (s.Field.isEmpty() || (s.Kind != "count" && s.Kind != "sum")) return std::nullopt;
    layout.Summaries.push_back(s);
  }
  if (!root["filterRow"].isBool()) return std::nullopt;
  layout.FilterRow = root["filterRow"].toBool();
  if (!root["filters"].isArray()) return std::nullopt;
  for (const QJsonValue& v : root["filters"].toArray()) {
    const QJsonArray pair = v.toArray();
    QString field, pattern;
    if (!v.isArray() || pair.size() != 2 || !ReadString(pair[0], &field) || !ReadString(pair[1], &pattern) ||
        field.isEmpty())
      return std::nullopt;
    layout.Filters.emplace_back(field, pattern);
  }
  return layout;
}

std::optional<TGridLayout> LoadGridLayout(std::string_view store_name) {
  std::string text;
  if (!client::LoadGridStore(store_name, &text)) return std::nullopt;
  return ParseGridLayout(QByteArray::fromStdString(text));
}

void SaveGridLayout(std::string_view store_name, const TGridLayout& layout) {
  const std::string text = FormatGridLayout(layout).toStdString();
  client::SaveGridStore(store_name, &text);
}

}  // namespace ui
