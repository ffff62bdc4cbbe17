// The item editor's documents page: new files, scans and chosen documents linked to the item,
// a document opened, a link removed.
#include <exception>

#include "client/views/InventarEdit.h"
#include "client/views/InventarSuche.h"
#include "ui/ShellOpen.h"

namespace client::views {

using platform::db::TField;

namespace {

std::string FieldText(const platform::db::TDataSet& ds, const char* name) {
  // Closed, empty, missing and null all give "", which the methods below use as the sign that no
  // document is selected.
  const TField* f = ds.Active() && !ds.IsEmpty() ? ds.FindField(name) : nullptr;
  return f && !f->IsNull() ? f->AsString() : std::string();
}

}  // namespace

void TfmInventarEdit::DokAddFile() {
  // The item is saved first, because the document is linked through its UID and a refused save
  // must not leave a link to an unstored item.
  if (!Items.Active() || !SavePending() || !ShowDokumentAdd) return;
  // Result 2 is the cancelled dialog; any other reopens the page so that new links show.
  if (ShowDokumentAdd("", ItemUID()) != 2) OpenPage(pgDokumente);
}

void TfmInventarEdit::DokScan() {
  if (!Items.Active() || !SavePending() || !ShowScanner || !ShowDokumentAdd) return;
  std::string file;
  if (ShowScanner(file) != 1 || file.empty()) return;
  if (ShowDokumentAdd(file, ItemUID()) != 2) OpenPage(pgDokumente);
}

void TfmInventarEdit::DokLink() {
  if (!Items.Active() || !SavePending() || !ShowDokumentSuche) return;
  if (ShowDokumentSuche(ItemUID(), FieldText(Items, "INV_NAME")) == 1) OpenPage(pgDokumente);
}

void TfmInventarEdit::DokOpen() {
  const std::string table = FieldText(Documents, "FILETABLENAME");
  if (table.empty()) return;
  TDM::TArchivFileUi ui;
  // A set OpenDokumentFile takes the place of the shell.
  ui.OpenFile = [this](const std::string& path) {
    if (OpenDokumentFile)
      OpenDokumentFile(path);
    else
      ui::ShellOpen(path, dm_.Messages);
  };
  try {
    dm_.LoadArchivFileFromDB(ui, table, TLoadFileOption::Open, Documents.FieldByName("FILETABLE_ID")->AsInteger(),
                             FieldText(Documents, "FILENAME"));
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
}

void TfmInventarEdit::DokLinkDel() {
  if (FieldText(Documents, "FILEHASH").empty()) return;
  if (!dm_.Messages.AskYesNo(kDeleteRelationQuestion)) return;
  // Removing a link edits the document's own row, hence the edit right.
  if ((dm_.DBRecht & CANEDIT) == 0) {
    dm_.Messages.ShowError(kNoRightsMessage);
    return;
  }
  try {
    TField* inv = Documents.FieldByName("INVUID");
    std::string list = inv->IsNull() ? std::string() : inv->AsString();
    // False means the item was not in the list, so no edit begins.
    if (!RemoveUidFromList(list, ItemUID())) return;
    Documents.Edit();
    // The last UID gone leaves null, not an empty text.
    if (list.empty())
      inv->Clear();
    else
      inv->SetAsString(list);
    Documents.Post();
  } catch (const std::exception& e) {
    // Without the cancel the row would stay in edit state with the shortened list.
    if (Documents.State() == platform::db::dsEdit) Documents.Cancel();
    ShowFailure(e);
  }
}

}  // namespace client::views
