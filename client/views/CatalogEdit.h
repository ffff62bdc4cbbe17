// The catalogues of the views' trees: the shared catalogue editor's logic (TfmCatalogAppEdit),
// the catalogue table of a view (TCatalogs: its first row, new, edit and delete by the
// editor rule), and the tag list over TTAGS (TfmTagEdit).
//
// A catalogue table has a key, PARENT_ID, FOLDERNAME and SEARCHTAGS (one tag per line, each
// line ending with a line break). Row 1 is the catalogue that shows everything: it is made
// when the table is empty and can be neither edited nor deleted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/DM.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"

namespace client::views {

inline constexpr const char* kCatalogEditCaption = "Katalog bearbeiten";
inline constexpr const char* kNewCatalogName = "Neuer Katalog";
inline constexpr const char* kCatalogNotEditable = "Dieser Katalog kann nicht bearbeitet werden!";
inline constexpr const char* kDeleteCatalogQuestion = "M\xC3\xB6" "chten Sie den Katalog wirklich l\xC3\xB6schen?";

// The tag lines of a SEARCHTAGS text (CR LF or LF; empty lines left out).
std::vector<std::string> SplitTagLines(const std::string& text);
// The lines as SEARCHTAGS: each followed by CR LF.
std::string JoinTagLines(const std::vector<std::string>& tags);

// The editor: a name, the tag list, the tag field; the caller fills name and list first.
class TfmCatalogAppEdit {
 public:
  std::string Name;
  std::vector<std::string> Tags;
  std::string TagText;  // the tag field
  int Selected = -1;    // the selected list item, -1 for none

  // Fills the editor for showing: the field cleared, no item selected.
  void Prepare(const std::string& name, const std::vector<std::string>& tags);
  // "A" (and Enter): the field's text appended. "C": the selected item replaced by it.
  // "D": the selected item deleted. A and C ignore an empty field, C and D need a selected
  // item; each clears the field.
  void AddTag();
  void ChangeTag();
  void DeleteTag();
  // A click on an item: selected, and its text in the field.
  void SelectTag(int index);
};

// A view's catalogue table and its key.
struct TCatalogTable {
  const char* Table;
  const char* Index;
  const char* KeyField;
  const char* RootName;  // the name of catalogue 1
};
inline constexpr TCatalogTable kAppCatalogTable{"TAPPCATALOG", "APPCATALOG_ID_IDX", "APPCATALOG_ID",
                                                "Zeige alle Programme"};

// The catalogue table of a view, opened under the editor rule (inserting, editing and
// deleting need CANINSERT, CANEDIT and CANDELETE). ShowEditor shows the shared editor
// modally and answers true for "Übernehmen".
class TCatalogs {
 public:
  TCatalogs(TDM& dm, TCatalogTable spec);
  ~TCatalogs();
  TCatalogs(const TCatalogs&) = delete;
  TCatalogs& operator=(const TCatalogs&) = delete;

  // Opens the table and makes catalogue 1 when it is empty; false (the error shown) when
  // it could not be opened.
  bool Open();
  void Close();
  const TCatalogTable& Spec() const { return spec_; }

  // The current catalogue's key (0 when none) and its tags.
  std::int32_t CurrentId() const;
  std::string CurrentTags() const;
  // The stored tags of a catalogue (its SEARCHTAGS read anew).
  std::string TagsOf(std::int32_t id);

  // The bar's actions: new needs CANINSERT, edit and delete a current catalogue above 1 and
  // CANEDIT or CANDELETE.
  bool CanNew() const;
  bool CanEdit() const;
  bool CanDelete() const;
  // A new catalogue with the name "Neuer Katalog" (or name) and the tags; true when one was
  // stored (a non-empty name and "Übernehmen").
  bool NewCatalog(const std::vector<std::string>& tags = {}, const std::string& name = kNewCatalogName);
  // The current catalogue in the editor; catalogue 1 answers kCatalogNotEditable.
  bool EditCatalog();
  // Asked, then the current row deleted (catalogue 1 stays).
  bool DeleteCatalog();

  std::function<bool(TfmCatalogAppEdit&)> ShowEditor;
  TfmCatalogAppEdit Editor;
  varnex::TVARNEXTable Table;
  platform::db::TDataSource Source;

 private:
  bool Store(bool insert);
  TDM& dm_;
  TCatalogTable spec_;
};

// The tag list: the rows of TTAGS of one class; ShowEx is Prepare, the dialog, Finish.
inline constexpr const char* kSoftwareTagClass = "SOFTWARE";
class TfmTagEdit {
 public:
  explicit TfmTagEdit(TDM& dm);
  ~TfmTagEdit();
  TfmTagEdit(const TfmTagEdit&) = delete;
  TfmTagEdit& operator=(const TfmTagEdit&) = delete;

  // The caption, the table filtered to the class (a new row gets it) and opened under the
  // editor rule. False when it could not be opened.
  bool Prepare(const std::string& title, const std::string& tag_class);
  // 1 ("Übernehmen") with the chosen values: they are the result, and an empty one makes
  // the answer 2 (Cancel). A pending change is posted on 1 and cancelled on 2; the table
  // closes. The answer.
  int Finish(int result, const std::vector<std::string>& chosen, std::vector<std::string>& out);
  const std::string& Caption() const { return caption_; }
  const std::string& TagClass() const { return tag_class_; }

  varnex::TVARNEXTable Tags;
  platform::db::TDataSource TagSource;

 private:
  TDM& dm_;
  std::string caption_, tag_class_;
};

}  // namespace client::views
