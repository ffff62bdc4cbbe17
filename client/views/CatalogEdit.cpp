#include "client/views/CatalogEdit.h"

#include "platform/db/fields.h"
#include "platform/db/sysutils.h"

namespace client::views {

namespace db = platform::db;

std::vector<std::string> SplitTagLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string JoinTagLines(const std::vector<std::string>& tags) {
  std::string text;
  for (const std::string& t : tags) text += t + "\r\n";
  return text;
}

// ---------------------------------------------------------------- TfmCatalogAppEdit

void TfmCatalogAppEdit::Prepare(const std::string& name, const std::vector<std::string>& tags) {
  Name = name;
  Tags = tags;
  TagText.clear();
  Selected = -1;
}

void TfmCatalogAppEdit::AddTag() {
  if (!TagText.empty()) Tags.push_back(TagText);
  TagText.clear();
}

void TfmCatalogAppEdit::ChangeTag() {
  if (!TagText.empty() && Selected >= 0 && Selected < static_cast<int>(Tags.size())) Tags[size_t(Selected)] = TagText;
  TagText.clear();
}

void TfmCatalogAppEdit::DeleteTag() {
  if (Selected >= 0 && Selected < static_cast<int>(Tags.size())) {
    Tags.erase(Tags.begin() + Selected);
    if (Selected >= static_cast<int>(Tags.size())) Selected = static_cast<int>(Tags.size()) - 1;
  }
  TagText.clear();
}

void TfmCatalogAppEdit::SelectTag(int index) {
  if (index < 0 || index >= static_cast<int>(Tags.size())) return;
  Selected = index;
  TagText = Tags[size_t(index)];
}

// ---------------------------------------------------------------- TCatalogs

TCatalogs::TCatalogs(TDM& dm, TCatalogTable spec) : dm_(dm), spec_(spec) {
  Source.SetDataSet(&Table);
  dm_.ApplyRightsGuard(Table);
}

TCatalogs::~TCatalogs() { Close(); }

bool TCatalogs::Open() {
  try {
    Table.Close();
    Table.SetSessionName(dm_.DBSession.SessionName());
    Table.SetDatabaseName(dm_.myDatabase.DatabaseName());
    Table.SetTableName(spec_.Table);
    Table.SetIndexName(spec_.Index);
    Table.Open();
    if (Table.IsEmpty()) {
      // Catalogue 1 belongs to the view, whatever the user may insert.
      dm_.SqlExecute(std::string("INSERT INTO ") + spec_.Table + " (FOLDERNAME) VALUES ('" + spec_.RootName + "')");
      Table.Refresh();
    }
    Table.First();
    return true;
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return false;
  }
}

void TCatalogs::Close() {
  if (Table.Active() && Table.State() != db::dsBrowse) Table.Cancel();
  Table.Close();
}

std::int32_t TCatalogs::CurrentId() const {
  if (!Table.Active() || Table.IsEmpty()) return 0;
  db::TField* key = Table.FieldByName(spec_.KeyField);
  return key->IsNull() ? 0 : key->AsInteger();
}

std::string TCatalogs::CurrentTags() const {
  if (!Table.Active() || Table.IsEmpty()) return {};
  return Table.FieldByName("SEARCHTAGS")->AsString();
}

std::string TCatalogs::TagsOf(std::int32_t id) {
  return dm_.SqlGetStr(std::string("SELECT ") + spec_.Table + ".SEARCHTAGS FROM " + spec_.Table + " WHERE " +
                       spec_.Table + "." + spec_.KeyField + " = " + std::to_string(id));
}

bool TCatalogs::CanNew() const { return Table.Active() && (dm_.DBRecht & CANINSERT) != 0; }
bool TCatalogs::CanEdit() const { return CurrentId() > 1 && (dm_.DBRecht & CANEDIT) != 0; }
bool TCatalogs::CanDelete() const { return CurrentId() > 1 && (dm_.DBRecht & CANDELETE) != 0; }

bool TCatalogs::Store(bool insert) {
  if (!ShowEditor || !ShowEditor(Editor) || Editor.Name.empty()) return false;
  try {
    if (insert) Table.Insert();
    else Table.Edit();
    Table.FieldByName("FOLDERNAME")->SetAsString(Editor.Name);
    Table.FieldByName("SEARCHTAGS")->SetAsString(JoinTagLines(Editor.Tags));
    Table.Post();
    return true;
  } catch (const db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
  if (Table.Active() && Table.State() != db::dsBrowse) Table.Cancel();
  return false;
}

bool TCatalogs::NewCatalog(const std::vector<std::string>& tags, const std::string& name) {
  Editor.Prepare(name, tags);
  return Store(true);
}

bool TCatalogs::EditCatalog() {
  if (CurrentId() <= 1) {
    dm_.Messages.ShowInformation(kCatalogNotEditable);
    return false;
  }
  Editor.Prepare(Table.FieldByName("FOLDERNAME")->AsString(), SplitTagLines(CurrentTags()));
  return Store(false);
}

bool TCatalogs::DeleteCatalog() {
  if (CurrentId() <= 1) {
    dm_.Messages.ShowInformation(kCatalogNotEditable);
    return false;
  }
  if (!dm_.Messages.AskYesNo(kDeleteCatalogQuestion)) return false;
  try {
    Table.Delete();
    return true;
  } catch (const db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
  return false;
}

// ---------------------------------------------------------------- TfmTagEdit

TfmTagEdit::TfmTagEdit(TDM& dm) : dm_(dm) {
  TagSource.SetDataSet(&Tags);
  dm_.ApplyRightsGuard(Tags);
  Tags.OnNewRecord = [this](db::TDataSet* d) { d->FieldByName("TAGCLASS")->SetAsString(tag_class_); };
}

TfmTagEdit::~TfmTagEdit() { Tags.Close(); }

bool TfmTagEdit::Prepare(const std::string& title, const std::string& tag_class) {
  caption_ = title;
  tag_class_ = tag_class;
  try {
    Tags.Close();
    Tags.SetSessionName(dm_.DBSession.SessionName());
    Tags.SetDatabaseName(dm_.myDatabase.DatabaseName());
    Tags.SetTableName("TTAGS");
    Tags.SetIndexName("TAGVALUE_IDX");
    std::string quoted;
    for (char c : tag_class) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    Tags.SetFilterText("TAGCLASS = '" + quoted + "'");
    Tags.SetFiltered(true);
    Tags.Open();
    if (db::TField* value = Tags.FindField("TAGVALUE")) value->SetDisplayLabel("Software Tags");
    return true;
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return false;
  }
}

int TfmTagEdit::Finish(int result, const std::vector<std::string>& chosen, std::vector<std::string>& out) {
  out.clear();
  try {
    if (Tags.Active() && Tags.State() != db::dsBrowse) {
      if (result == 1) Tags.Post();
      else Tags.Cancel();
    }
  } catch (const db::EAbort&) {
    Tags.Cancel();
  } catch (const std::exception& e) {
    Tags.Cancel();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
  if (result == 1) out = chosen;
  Tags.Close();
  return result == 1 && !out.empty() ? 1 : 2;
}

}  // namespace client::views
