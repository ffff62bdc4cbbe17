#include "client/views/InventarEdit.h"

#include <QString>

#include <algorithm>

#include "client/views/InventarNr.h"
#include "platform/db/fields.h"
#include "platform/localeinfo.h"
#include "ui/DataSetModel.h"
#include "ui/ReportExpr.h"

namespace client::views {

using platform::db::TField;
using platform::db::Variant;

namespace {

bool IsText(const TField& f) {
  return f.DataType() == platform::db::ftString || f.DataType() == platform::db::ftWideString ||
         f.DataType() == platform::db::ftFixedChar;
}

bool IsDate(const TField& f) {
  return f.DataType() == platform::db::ftDate || f.DataType() == platform::db::ftDateTime ||
         f.DataType() == platform::db::ftTimeStamp;
}

std::string Picture(platform::DWORD type, const char* fallback) {
  const std::string picture = platform::GetLocaleInfo(platform::LOCALE_USER_DEFAULT, type);
  return picture.empty() ? fallback : picture;
}

std::string Format(const std::string& picture, platform::db::TDateTime value) {
  return ui::report::FormatDateTime(QString::fromStdString(picture), ui::FromDateTime(value)).toStdString();
}

}  // namespace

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
    if (IsText(*f) && !f->IsNull() && !IsUnloggedField(f->FieldName())) texts.push_back(f->AsString());
  }
  return BuildTagText(description && !description->IsNull() ? description->AsString() : std::string(), texts);
}

void BuildInvTags(platform::db::TDataSet& items) { items.FieldByName("INV_TAGS")->SetAsString(InvTags(items)); }

void ApplyInsertDefaults(TDM& dm, platform::db::TDataSet& items, platform::db::TDateTime now,
                         const std::function<void()>& show_range_dialog) {
  items.FieldByName("INV_NAME")->SetAsString(kNewItemName);
  items.FieldByName("INV_ERSTELLT")->SetAsDateTime(now);
  items.FieldByName("UID")->SetAsString(dm.GetGUID());
  items.FieldByName("INV_STATUS_RADIO")->SetAsString(kNewItemStatus);
  if (AutoInventarNr(dm)) {
    const std::string number = GetNextInventarNr(dm, show_range_dialog);
    if (!number.empty()) items.FieldByName("INV_NUMMER")->SetAsString(number);
  }
}

std::string UserDateText(platform::db::TDateTime value) {
  return Format(Picture(platform::LOCALE_SSHORTDATE, "dd.MM.yyyy"), value);
}

std::string UserDateTimeText(platform::db::TDateTime value) {
  return UserDateText(value) + " " + Format(Picture(platform::LOCALE_STIMEFORMAT, "HH:mm:ss"), value);
}

std::vector<std::string> ChangeLogLines(platform::db::TDataSet& items, platform::db::TDateTime now) {
  const std::string stamp = UserDateTimeText(now);
  const bool inserting = items.State() == platform::db::dsInsert;
  std::vector<std::string> lines;
  for (int i = 0; i < items.FieldCount(); ++i) {
    const TField& f = *items.Fields()[i];
    if (f.FieldKind() != platform::db::fkData || IsUnloggedField(f.FieldName()) || !(IsText(f) || IsDate(f))) continue;
    // A field that cannot be read is left out.
    try {
      const Variant before = inserting ? Variant::Null() : f.OldValue();
      const bool was = !before.IsNull(), is = !f.IsNull();
      const auto line = [&](const std::string& from, const std::string& to) {
        lines.push_back(stamp + " [" + f.FieldName() + "] = " + from + " -> " + to);
      };
      if (IsText(f)) {
        if (!was && is) line("New", f.AsString());
        else if (was && !is) line(before.AsString(), "Delete");
        else if (was && is && before.AsString() != f.AsString()) line(before.AsString(), f.AsString());
      } else if (was && is) {
        const std::string from = UserDateText(before.AsDateTime()), to = UserDateText(f.AsDateTime());
        if (before.AsDateTime() != f.AsDateTime()) line(from, to);
      }
    } catch (const std::exception&) {
    }
  }
  return lines;
}

void AppendChangeLog(platform::db::TDataSet& items, platform::db::TDateTime now) {
  const std::vector<std::string> lines = ChangeLogLines(items, now);
  if (lines.empty()) return;
  TField* log = items.FieldByName("INV_CHANGE_LOG");
  std::string text = log->IsNull() ? std::string() : log->AsString();
  for (const std::string& l : lines) text += (text.empty() ? "" : "\r\n") + l;
  log->SetAsString(text);
}

}  // namespace client::views

