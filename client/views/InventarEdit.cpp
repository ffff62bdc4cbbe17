#include "client/views/InventarEdit.h"

#include <QString>

#include <algorithm>

#include "platform/db/fields.h"

namespace client::views {

using platform::db::TField;

bool IsUnloggedField(const std::string& field_name) {
  const QString name = QString::fromStdString(field_name);
  return std::any_of(std::begin(kUnloggedFields), std::end(kUnloggedFields),
                     [&](const char* f) { return name.compare(QString::fromLatin1(f), Qt::CaseInsensitive) == 0; });
}

std::string BuildTagText(const std::string& description, const std::vector<std::string>& texts) {
  std::vector<QString> list;
  const auto add = [&](const std::string& text) {
    const QString t = QString::fromStdString(text);
    const auto at = std::lower_bound(list.begin(), list.end(), t, [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    if (at == list.end() || at->compare(t, Qt::CaseInsensitive) != 0) list.insert(at, t);
  };
  add(description);
  for (const std::string& t : texts)
    if (!t.empty()) add(t);
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i ? "\r\n" : "") + list[i].toStdString();
  return out;
}

std::string InvTags(platform::db::TDataSet& items) {
  const TField* description = items.FindField("INV_BESCHREIBUNG");
  std::vector<std::string> texts;
  for (int i = 0; i < items.FieldCount(); ++i) {
    const TField* f = items.Fields()[i];
    const bool text = f->DataType() == platform::db::ftString || f->DataType() == platform::db::ftWideString ||
                      f->DataType() == platform::db::ftFixedChar;
    if (text && !f->IsNull() && !IsUnloggedField(f->FieldName())) texts.push_back(f->AsString());
  }
  return BuildTagText(description && !description->IsNull() ? description->AsString() : std::string(), texts);
}

void BuildInvTags(platform::db::TDataSet& items) { items.FieldByName("INV_TAGS")->SetAsString(InvTags(items)); }

}  // namespace client::views
