// The software view's logic (view 1, "Software"): the program list PROGRAMS_VIEW over
// TPROGRAMS, the catalogue tree over TAPPCATALOG and its filter, and the actions on the
// selected programs.
//
// Rights: without CANEDIT the list is read-only and every action that updates TPROGRAMS is
// disabled; the catalogue and tag tables follow the editor rule.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/DM.h"
#include "client/views/CatalogEdit.h"
#include "client/views/MainFm.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"
#include "ui/DataSetModel.h"
#include "ui/TreeList.h"

namespace client::views {

inline constexpr const char* kSwMainCaption = "Software";
inline constexpr const char* kSoftwareGridStore = "SoftwareOverViewGrid";
inline constexpr const char* kSoftwareTreeCaption = "Software Katalog";
inline constexpr const char* kProgramsFooter = "Programs";
inline constexpr const char* kCleanProgramsQuestion = "Programmliste bereinigen?";
inline constexpr const char* kCatalogFromSelectionQuestion =
    "M\xC3\xB6" "chten Sie aus der Auswahl einen neuen Katalog erstellen?";
inline constexpr const char* kCommentCaption = "Your Comment";
inline constexpr const char* kCommentPrompt = "Text:";
// The product search: value ProductSearch of GUI, an address with one %s.
inline constexpr const char* kProductSearchValue = "ProductSearch";
inline constexpr const char* kProductSearchDefault = "https://www.google.com/search?q=%s";
inline constexpr const char* kVisibleUsedFilter = "VISIBLE=TRUE AND PROGNOTUSE=FALSE";
// The catalogue filter of the tags (the lines of the selected catalogues' SEARCHTAGS): the
// visible (or hidden) used programs, and with tags those matching any of them.
std::string CatalogFilter(const std::vector<std::string>& tags, bool show_visible);
// "Katalog umkehren": the visible used programs outside the ids; no ids, the plain filter.
std::string InvertedCatalogFilter(const std::vector<std::int32_t>& ids);
// PROGTAGS with the chosen tags: read as comma text (quoted entries, blanks and commas
// inside quotes), sorted without regard to case, duplicates dropped, written back as comma
// text (entries with blanks, commas or quotes quoted, quotes doubled).
std::string MergeTags(const std::string& progtags, const std::vector<std::string>& chosen);
std::vector<std::string> SplitCommaText(const std::string& text);
std::string JoinCommaText(const std::vector<std::string>& items);
// The search address with the product name percent-encoded into its one %s (an address
// without exactly one %s: the default).
std::string ProductSearchAddress(const std::string& address_template, const std::string& product);

// What the view asks of its window.
struct TSwMainUi {
  virtual ~TSwMainUi() = default;
  // The input box; nullopt on Cancel.
  virtual std::optional<std::string> AskText(const std::string& caption, const std::string& prompt) = 0;
  // The colour dialog; the chosen colour as a Windows value, nullopt on Cancel.
  virtual std::optional<std::int32_t> AskColor() = 0;
  // The tag list (title, class): the answer (1 OK) and the chosen tags.
  virtual int ShowTagEdit(const std::string& title, const std::string& tag_class, std::vector<std::string>& tags) = 0;
  virtual void ShowInstallations(const std::string& ids, const std::string& title) = 0;
  // The operating-system check over the ids; afterwards the list is read again.
  virtual void ShowCheckOS(const std::vector<std::int32_t>& ids, const std::string& title) = 0;
};

class TfmSwMain {
 public:
  explicit TfmSwMain(TDM& dm);
  ~TfmSwMain();
  TfmSwMain(const TfmSwMain&) = delete;
  TfmSwMain& operator=(const TfmSwMain&) = delete;

  // Opens the catalogues (catalogue 1 made when none) and the program list; a failure shows
  // its message and leaves the view empty.
  bool InitForm();
  // Closes the list and the catalogues (the layout is the window's).
  void FormCloseQuery();
  // "Aktualisieren" and DoUpdateRecords: the list read again.
  void Refresh();

  bool ActionEnabled(const std::string& name) const;
  bool ActionChecked(const std::string& name) const;

  // ---- the catalogue filter (the tree's selection in selection order)
  void ApplyCatalogFilter();
  std::string Filter() const { return Programs.Filter(); }
  // "Zeige Unsichtbar".
  void ShowInvisible(bool checked);
  // "Katalog umkehren".
  void InvertCatalog(bool checked);
  bool Inverted() const { return inverted_; }

  // ---- the actions on the selected programs: PROGRAMS_IDs comma-separated
  void SetVisible(const std::string& ids, bool visible);
  void SetComment(const std::string& ids);
  void SetColor(const std::string& ids);
  void HideUnused();
  void SetTagsFromList(const std::string& ids);
  // The selected rows' product names.
  void NewCatalogFromSelection(const std::vector<std::string>& products);
  void ShowInstallations(const std::string& ids);
  void CheckOS(const std::string& ids);
  // The current row's product through the search address.
  void ProductGoogle();
  // The catalogue bar.
  void NewCatalog();
  void EditCatalog();
  void DeleteCatalog();

  TSwMainUi* Ui = nullptr;
  bool CatalogFilterActiv = false;
  bool ShowVisibleProg = true;
  std::string OldFilter;

  varnex::TVARNEXTable Programs;  // PROGRAMS_VIEW
  platform::db::TDataSource ProgramsSource;
  ui::TDataSetModel ProgramsModel;
  TCatalogs Catalogs;
  ui::TTreeListModel CatalogTree;

 private:
  bool HasIds(const std::string& ids, const char* message);
  bool Execute(const std::string& sql);
  void SetFilter(const std::string& filter);
  std::vector<std::int32_t> ShownIds();
  TDM& dm_;
  bool inverted_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace client::views
