/*
 * Drives the software list: TPROGRAMS narrowed by the tags of the selected catalogs, and actions
 * on chosen programs. A tree selection leads to ApplyCatalogFilter, which builds a filter text
 * from the tags and hands it to SetFilter; InvertCatalog swaps that filter for its complement and
 * keeps the old one in OldFilter. Actions that take ids as comma text reduce them to distinct
 * integers with ParseIds, and most then run one UPDATE through Execute, which checks the rights
 * and rereads the list. InitForm must succeed first, as the filter methods do nothing while the
 * table is closed.
 */
#include "client/views/SwMain.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>

#include "platform/db/fields.h"
#include "platform/db/sysutils.h"
#include "platform/registry.h"
#include "client/ClientRoutines.h"
#include "client/SettingsStore.h"
#include "client/views/PCMain.h"
#include "ui/ShellOpen.h"

namespace client::views {

namespace db = platform::db;

namespace {

// Captions of the list's columns.
const std::pair<const char*, const char*> kProgramCaptions[] = {
    {"SWVERSION", "VERSION"}, {"URLINFOABOUT", "INFO ABOUT"}, {"COMMENT", "KOMMENTAR"}, {"VISIBLE", "SICHTBAR"},
    {"OSXP", "XP"},           {"OSVISTA", "VISTA"},           {"OS7", "7"},             {"OS8", "8"},
    {"OS10", "10"},           {"OS11", "11"},                 {"OS2003", "2003"},       {"OS2008", "2008"},
    {"OS2019", "2019"},       {"PROGTAGS", "TAGS"},           {"CREATEDATE", "DATUM"},  {"PROGRAMCOLOR", "FARBE"},
};
// These stay read-only in the list even for users who hold CANEDIT.
const char* const kReadOnlyColumns[] = {"PRODUKT", "SWVERSION", "PROGRAMS_ID", "ISOS"};
// The actions that update TPROGRAMS and so need CANEDIT.
const char* const kUpdateActions[] = {"acSetVisible", "acSetInvisible", "acSetComment", "acSetColor",
                                      "acHideUnused", "acSetTags",      "acCheckOS"};

// Replaces the first occurrence only; a text without it comes back unchanged.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// The integers of a comma-separated id list, each once in order; anything else is dropped.
std::vector<std::int32_t> ParseIds(const std::string& ids) {
  // "3, x,3,7" gives 3 and 7. A number too large for an int fails the conversion and is dropped
  // like other text.
  std::vector<std::int32_t> out;
  for (const std::string& part : SplitCommaText(ids)) {
    bool ok = false;
    const int id = QString::fromStdString(part).trimmed().toInt(&ok);
    if (ok && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

// The SQL texts take their ids from here, rebuilt from parsed integers, and not from the caller's
// string.
std::string JoinIds(const std::vector<std::int32_t>& ids) {
  std::string text;
  for (std::int32_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

}  // namespace

// Tags are alternatives: two of them give the base condition, then AND( first OR second ). The
// brackets are needed because AND binds more tightly than OR, and without them the second tag
// would also bring in programs of the wrong visibility. Both base conditions demand
// PROGNOTUSE=FALSE, so programs marked by HideUnused show up in neither state.
std::string CatalogFilter(const std::vector<std::string>& tags, bool show_visible) {
  std::string filter = show_visible ? "VISIBLE=TRUE AND PROGNOTUSE=FALSE" : "VISIBLE=FALSE AND PROGNOTUSE=FALSE";
  if (tags.empty()) return filter;
  filter += "\r\nAND(";
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) filter += "\r\nOR";
    filter += "\r\nTEXTSEARCH(" + QuotedSqlString(tags[i]) + " IN PROGTAGS)";
  }
  return filter + "\r\n)";
}

std::string InvertedCatalogFilter(const std::vector<std::int32_t>& ids) {
  // An empty list would give NOT IN (), so the base filter stands alone. Ids 4 and 9 append " AND
  // PROGRAMS_ID NOT IN (4,9)".
  if (ids.empty()) return kVisibleUsedFilter;
  return std::string(kVisibleUsedFilter) + " AND PROGRAMS_ID NOT IN (" + JoinIds(ids) + ")";
}

// Comma text: entries between commas, blanks around them dropped; an entry starting with a
// double quote runs to its closing quote, two quotes inside giving one.
std::vector<std::string> SplitCommaText(const std::string& text) {
  // The text a, "b ""c""", gives three items: a, then b "c", then an empty one for the trailing
  // comma. An empty text gives no items, and a quote that is never closed runs to the end.
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string item;
    if (i < n && text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          // Past the closing quote, anything up to the next comma is dropped.
          ++i;
          break;
        }
        item += text[i++];
      }
      while (i < n && text[i] != ',') ++i;
    } else {
      while (i < n && text[i] != ',') item += text[i++];
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
    }
    items.push_back(item);
    if (i < n && text[i] == ',') {
      ++i;
      // The outer loop ends at the end of the text, so the empty entry after a last comma has to
      // be added here.
      if (i == n) items.emplace_back();
    }
  }
  return items;
}

// Writes what SplitCommaText reads: items holding a blank, tab, comma or quote are quoted, with
// inner quotes doubled. The items a and b c become a,"b c".
std::string JoinCommaText(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    if (i > 0) text += ',';
    const bool quote = item.find_first_of(" ,\"\t") != std::string::npos;
    if (!quote) {
      text += item;
      continue;
    }
    text += '"';
    for (char c : item) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += '"';
  }
  return text;
}

// Keeps a sorted list without duplicates, ignoring case; the spelling added first wins, and the
// record's own tags come first. "Office,browser" merged with OFFICE and Admin gives
// "Admin,browser,Office".
std::string MergeTags(const std::string& progtags, const std::vector<std::string>& chosen) {
  std::vector<QString> list;
  const auto add = [&](const std::string& item) {
    const QString q = QString::fromStdString(item);
    // The binary search relies on the list being sorted, which inserting at the found position
    // preserves.
    auto at = std::lower_bound(list.begin(), list.end(), q,
                               [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (at != list.end() && at->compare(q, Qt::CaseInsensitive) == 0) return;
    list.insert(at, q);
  };
  for (const std::string& item : SplitCommaText(progtags)) add(item);
  for (const std::string& item : chosen) add(item);
  // An empty entry sorts to the front and can occur only once, so checking the first item is
  // enough.
  if (!list.empty() && list.front().isEmpty()) list.erase(list.begin());
  std::vector<std::string> items;
  for (const QString& q : list) items.push_back(q.toStdString());
  return JoinCommaText(items);
}

std::string ProductSearchAddress(const std::string& address_template, const std::string& product) {
  std::string address = address_template;
  const size_t at = address.find("%s");
  // The template must hold exactly one "%s"; with none, as in an empty text, or with two, the
  // default address is used.
  if (at == std::string::npos || address.find("%s", at + 2) != std::string::npos) address = kProductSearchDefault;
  // Encoding keeps characters such as & or # in a product name from being read as parts of the
  // address: "A B" becomes "A%20B".
  const std::string words = QUrl::toPercentEncoding(QString::fromStdString(product)).toStdString();
  return Replace(address, "%s", words);
}

// ---------------------------------------------------------------- TfmSwMain

TfmSwMain::TfmSwMain(TDM& dm)
    : Catalogs(dm, kAppCatalogTable), dm_(dm), alive_(std::make_shared<bool>(true)) {
  ProgramsSource.SetDataSet(&Programs);
  ProgramsModel.OnError = [this](const std::string& message) {
    dm_.Messages.ShowError(message);
  };
  CatalogTree.OnError = ProgramsModel.OnError;
  CatalogTree.OnSelectionChanged = [this] { ApplyCatalogFilter(); };
  // After an import: the list read again while the view lives; the hook before keeps running.
  std::function<void()> before = dm_.DoUpdateRecords;
  // The hook stays in the data module after this view is gone. It therefore holds a weak pointer
  // and calls Refresh only while alive_ exists; the earlier hook runs either way.
  std::weak_ptr<bool> alive = alive_;
  dm_.DoUpdateRecords = [this, before, alive] {
    if (before) before();
    if (alive.lock()) Refresh();
  };
}

TfmSwMain::~TfmSwMain() {
  // Expires the token first, so the import hook no longer reaches this object. The selection
  // handler goes next, before the catalogs close, so that changes in the tree cannot start a
  // filter during teardown.
  alive_.reset();
  CatalogTree.OnSelectionChanged = nullptr;
  FormCloseQuery();
  ProgramsModel.SetDataSet(nullptr);
  CatalogTree.SetDataSet(nullptr, {}, {}, {});
}

bool TfmSwMain::InitForm() {
  // Keeps selection changes during the setup from filtering a list that is not ready.
  CatalogFilterActiv = false;
  ShowVisibleProg = true;
  inverted_ = false;
  if (!Catalogs.Open()) return false;
  CatalogTree.SetDataSet(&Catalogs.Table, kAppCatalogTable.KeyField, "PARENT_ID",
                         {{"FOLDERNAME", kSoftwareTreeCaption}});
  try {
    Programs.Close();
    Programs.SetSessionName(dm_.DBSession.SessionName());
    Programs.SetDatabaseName(dm_.myDatabase.DatabaseName());
    Programs.SetTableName("TPROGRAMS");
    Programs.SetIndexName("PRODUKT_IDX");
    Programs.SetFilterOptions(db::foCaseInsensitive);
    Programs.DisableControls();
    Programs.Open();
    for (const auto& [field, caption] : kProgramCaptions)
      if (db::TField* f = Programs.FindField(field)) f->SetDisplayLabel(caption);
    Programs.EnableControls();
  } catch (const std::exception& e) {
    // The failure path has to balance DisableControls too, otherwise the list would stay frozen at
    // the next attempt.
    Programs.EnableControls();
    Programs.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return false;
  }
  for (const char* f : kReadOnlyColumns) ProgramsModel.SetReadOnlyField(f, true);
  ProgramsModel.ReadOnly = (dm_.DBRecht & CANEDIT) == 0;
  ProgramsModel.SetDataSet(&Programs);
  // Has to be set before the selection below, since ApplyCatalogFilter returns at once while it is
  // false.
  CatalogFilterActiv = true;
  // The view starts on "Zeige alle Programme".
  CatalogTree.ClearSelection();
  CatalogTree.Select(CatalogTree.IndexOfKey(1), true);
  return true;
}

void TfmSwMain::FormCloseQuery() {
  CatalogFilterActiv = false;
  // An edit not yet posted is discarded, not saved.
  if (Programs.Active() && Programs.State() != db::dsBrowse) Programs.Cancel();
  Programs.Close();
  Catalogs.Close();
}

void TfmSwMain::Refresh() {
  // A lost database was said once; the list keeps what it shows.
  if (!Programs.Active() || !dm_.DBSession.Active()) return;
  try {
    Programs.Refresh();
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
}

// Update actions are decided first and need both an open list and CANEDIT. Of the two visibility
// actions only the one that changes something is offered: acSetVisible while hidden programs are
// shown, acSetInvisible otherwise. A name not handled here is enabled whenever the list is open.
bool TfmSwMain::ActionEnabled(const std::string& name) const {
  const bool open = Programs.Active();
  for (const char* a : kUpdateActions)
    if (name == a) {
      if (!open || (dm_.DBRecht & CANEDIT) == 0) return false;
      if (name == "acSetVisible") return !ShowVisibleProg;
      if (name == "acSetInvisible") return ShowVisibleProg;
      return true;
    }
  if (name == "acNewCatalog" || name == "acCatalogFromSelection") return Catalogs.CanNew();
  if (name == "acEditCatalog") return Catalogs.CanEdit();
  if (name == "acDeleteCatalog") return Catalogs.CanDelete();
  // Catalog 1 is the entry for all programs, so there is nothing to invert for it.
  if (name == "acInvertCatalog") return open && Catalogs.CurrentId() > 1;
  if (name == "acClose") return true;
  return open;
}

bool TfmSwMain::ActionChecked(const std::string& name) const {
  if (name == "acShowInvisible") return !ShowVisibleProg;
  if (name == "acInvertCatalog") return inverted_;
  return false;
}

void TfmSwMain::SetFilter(const std::string& filter) {
  // The list is read once, with the new filter.
  Programs.DisableControls();
  try {
    Programs.SetFiltered(false);
    Programs.SetFilterText(filter);
    Programs.SetFiltered(true);
  } catch (const std::exception& e) {
    // Both paths enable the controls again; here that happens before the message appears.
    Programs.EnableControls();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return;
  }
  Programs.EnableControls();
}

void TfmSwMain::ApplyCatalogFilter() {
  if (!CatalogFilterActiv || !Programs.Active()) return;
  const std::vector<QVariant> keys = CatalogTree.SelectedKeys();
  // With nothing selected the filter in force stays.
  if (keys.empty()) return;
  std::string text;
  // A first key without a value means the tags come from the current catalog record instead.
  if (!keys.front().isValid()) {
    text = Catalogs.CurrentTags();
  } else {
    for (const QVariant& key : keys) {
      std::string tags = Catalogs.TagsOf(key.toInt());
      // The tags of several catalogs are joined line by line; without the break, "a" and "b" would
      // merge into the single tag "ab".
      if (!tags.empty() && tags.back() != '\n') tags += "\r\n";
      text += tags;
    }
  }
  SetFilter(CatalogFilter(SplitTagLines(text), ShowVisibleProg));
  // The new filter replaces an inverted one, so the inverted state ends with it.
  inverted_ = false;
}

void TfmSwMain::ShowInvisible(bool checked) {
  ShowVisibleProg = !checked;
  ApplyCatalogFilter();
}

std::vector<std::int32_t> TfmSwMain::ShownIds() {
  std::vector<std::int32_t> ids;
  Programs.DisableControls();
  // Remembers the current record, because the walk below moves through the whole filtered list; an
  // empty list has no record to mark.
  const db::TBookmark here = Programs.IsEmpty() ? db::TBookmark() : Programs.GetBookmark();
  try {
    db::TField* id = Programs.FieldByName("PROGRAMS_ID");
    for (Programs.First(); !Programs.Eof(); Programs.Next()) ids.push_back(id->AsInteger());
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
  }
  if (!here.empty() && Programs.BookmarkValid(here)) Programs.GotoBookmark(here);
  Programs.EnableControls();
  return ids;
}

void TfmSwMain::InvertCatalog(bool checked) {
  if (!Programs.Active() || Catalogs.CurrentId() <= 1) return;
  // The complement is built on kVisibleUsedFilter, so a view of hidden programs switches back to
  // visible ones first. ApplyCatalogFilter also clears inverted_, which is why the comparison with
  // checked comes afterwards.
  if (!ShowVisibleProg) {
    ShowVisibleProg = true;
    ApplyCatalogFilter();
  }
  if (checked == inverted_) return;
  if (checked) {
    const std::vector<std::int32_t> ids = ShownIds();
    // Must be saved before SetFilter overwrites it; unchecking puts this text back.
    OldFilter = Programs.Filter();
    SetFilter(InvertedCatalogFilter(ids));
  } else {
    SetFilter(OldFilter);
  }
  inverted_ = checked;
}

// A text such as "x," counts as empty, because what matters is whether ParseIds finds a number.
bool TfmSwMain::HasIds(const std::string& ids, const char* message) {
  if (!ParseIds(ids).empty()) return true;
  dm_.Messages.ShowInformation(message);
  return false;
}

bool TfmSwMain::Execute(const std::string& sql) {
  // Checked here as well as in ActionEnabled, so a direct call without CANEDIT changes nothing.
  if ((dm_.DBRecht & CANEDIT) == 0) {
    dm_.Messages.ShowError(kNoRightsMessage);
    return false;
  }
  dm_.SqlExecute(sql);
  Refresh();
  return true;
}

void TfmSwMain::SetVisible(const std::string& ids, bool visible) {
  if (!HasIds(ids, kSelectRecordsMessage)) return;
  Execute(std::string("UPDATE \"TPROGRAMS\" SET VISIBLE = ") + (visible ? "True" : "False") +
          " WHERE TPROGRAMS.PROGRAMS_ID IN (" + JoinIds(ParseIds(ids)) + ")");
}

void TfmSwMain::SetComment(const std::string& ids) {
  if (!HasIds(ids, kMarkRecordsMessage) || !Ui) return;
  const std::optional<std::string> text = Ui->AskText(kCommentCaption, kCommentPrompt);
  // An empty answer counts as a cancel, so this action cannot clear a comment.
  if (!text || text->empty()) return;
  Execute("UPDATE \"TPROGRAMS\" SET COMMENT = " + QuotedSqlString(*text) + " WHERE TPROGRAMS.PROGRAMS_ID IN (" +
          JoinIds(ParseIds(ids)) + ")");
}

void TfmSwMain::SetColor(const std::string& ids) {
  if (!HasIds(ids, kSelectRecordsMessage) || !Ui) return;
  const std::optional<std::int32_t> colour = Ui->AskColor();
  // Colour 0 is treated like a cancelled choice.
  if (!colour || *colour == 0) return;
  try {
    // Saves an edit still open in the list before the UPDATE and the reread that follows. If the
    // post fails, the edit is dropped and no colour is set.
    if (Programs.State() != db::dsBrowse) Programs.Post();
  } catch (const std::exception& e) {
    Programs.Cancel();
    dm_.Messages.ShowError(e.what());
    return;
  }
  Execute("UPDATE \"TPROGRAMS\" SET PROGRAMCOLOR = " + std::to_string(*colour) + " WHERE TPROGRAMS.PROGRAMS_ID IN (" +
          JoinIds(ParseIds(ids)) + ")");
}

void TfmSwMain::HideUnused() {
  if (!dm_.Messages.AskYesNo(kCleanProgramsQuestion)) return;
  // One row in TPC_PROGRAMS is enough to keep a program, whatever its ACTIVE value. The statement
  // only sets the mark and never takes it back from programs installed again.
  Execute(
      "UPDATE \"TPROGRAMS\" SET PROGNOTUSE=TRUE WHERE TPROGRAMS.PROGRAMS_ID NOT IN (SELECT TPC_PROGRAMS.PROGRAMS_ID "
      "FROM TPC_PROGRAMS)");
}

void TfmSwMain::SetTagsFromList(const std::string& ids) {
  if (!HasIds(ids, kMarkRecordsMessage) || !Ui) return;
  // This action writes through the table and not through Execute, so it needs its own check, made
  // before the tag dialog opens.
  if ((dm_.DBRecht & CANEDIT) == 0) {
    dm_.Messages.ShowError(kNoRightsMessage);
    return;
  }
  const std::vector<std::int32_t> list = ParseIds(ids);
  std::vector<std::string> chosen;
  const std::string title = std::to_string(list.size()) + " Programme ausgew\xC3\xA4hlt";
  if (Ui->ShowTagEdit(title, kSoftwareTagClass, chosen) != 1 || chosen.empty()) return;
  Programs.DisableControls();
  try {
    // Each program is edited separately, because the chosen tags are merged with the ones it
    // already has. Ids that Locate does not find are skipped, and records posted before an error
    // keep their new tags.
    for (std::int32_t id : list) {
      if (!Programs.Locate("PROGRAMS_ID", db::Variant(id), {})) continue;
      db::TField* tags = Programs.FieldByName("PROGTAGS");
      const std::string merged = MergeTags(tags->AsString(), chosen);
      Programs.Edit();
      tags->SetAsString(merged);
      Programs.Post();
    }
  } catch (const std::exception& e) {
    if (Programs.State() != db::dsBrowse) Programs.Cancel();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
  Programs.EnableControls();
}

void TfmSwMain::NewCatalogFromSelection(const std::vector<std::string>& products) {
  if (products.empty()) {
    dm_.Messages.ShowInformation(kMarkRecordsMessage);
    return;
  }
  if (!dm_.Messages.AskYesNo(kCatalogFromSelectionQuestion)) return;
  if (Catalogs.NewCatalog(products)) ApplyCatalogFilter();
}

void TfmSwMain::ShowInstallations(const std::string& ids) {
  if (!HasIds(ids, kMarkRecordsMessage) || !Ui) return;
  const std::vector<std::int32_t> list = ParseIds(ids);
  // The ids are passed on without duplicates, so the count fits the list: "5,5,8" gives "5,8" and
  // "2 Programme auf ".
  Ui->ShowInstallations(JoinIds(list), std::to_string(list.size()) + " Programme auf ");
}

void TfmSwMain::CheckOS(const std::string& ids) {
  if (!HasIds(ids, kMarkRecordsMessage) || !Ui) return;
  if ((dm_.DBRecht & CANEDIT) == 0) {
    dm_.Messages.ShowError(kNoRightsMessage);
    return;
  }
  const std::vector<std::int32_t> list = ParseIds(ids);
  Ui->ShowCheckOS(list, "Compare " + std::to_string(list.size()) + " Programs..");
  // TCheckOSfm posts its flags through a table object of its own, so this list is reread to show
  // them.
  Refresh();
}

void TfmSwMain::ProductGoogle() {
  if (!Programs.Active() || Programs.IsEmpty()) return;
  const std::string product = Programs.FieldByName("PRODUKT")->AsString();
  if (product.empty()) return;
  std::string address;
  {
    // A missing key or a failed read leaves the address empty, and ProductSearchAddress then takes
    // the default.
    platform::TRegistry reg(platform::KEY_READ);
    if (reg.OpenKeyReadOnly(kGuiKey)) {
      try {
        address = reg.ReadString(kProductSearchValue);
      } catch (const std::exception&) {
      }
    }
  }
  ui::ShellOpen(ProductSearchAddress(address, product), dm_.Messages);
}

void TfmSwMain::NewCatalog() {
  if (Catalogs.NewCatalog()) ApplyCatalogFilter();
}

void TfmSwMain::EditCatalog() {
  if (Catalogs.EditCatalog()) ApplyCatalogFilter();
}

void TfmSwMain::DeleteCatalog() {
  // Filters again only if a current catalog remains after the deletion.
  if (Catalogs.DeleteCatalog() && Catalogs.CurrentId() > 0) ApplyCatalogFilter();
}

}  // namespace client::views
