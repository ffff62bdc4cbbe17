// Item properties: the property set editor's logic (TPropertyEditFm: sets in TPROPERTY, their
// names with value lists in TPROPERTYNAMES as details of the current set) and the rules of
// the item editor's page "Propertys" (values in TPROPERTYVALUES, one row per item and name).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/DM.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"
#include "ui/DataSetModel.h"

namespace client::views {

inline constexpr const char* kPropertyEditCaption = "Property Editor";
inline constexpr const char* kPropertyEditFormName = "PropertyEditFm";
inline constexpr const char* kNewSetCaption = "Neues Property Set";
inline constexpr const char* kChangeSetCaption = "\xC3\x84ndere Property Set";
inline constexpr const char* kSetNamePrompt = "Set Name";
inline constexpr const char* kDeletePropertiesQuestion = "M\xC3\xB6" "chten Sie alle Propertys l\xC3\xB6schen?";

class TPropertyEditFm {
 public:
  explicit TPropertyEditFm(TDM& dm);
  ~TPropertyEditFm();
  TPropertyEditFm(const TPropertyEditFm&) = delete;
  TPropertyEditFm& operator=(const TPropertyEditFm&) = delete;

  // The first half of ShowEx: both tables opened, the set PID made current (the first set
  // when there is none such). False when they could not be opened (the message was shown).
  bool Prepare(int PID, int IID);
  // The second half: result 1 gives the item every name of the current set it lacks
  // (AssignSet); with either result pending changes of both tables are posted and both
  // close. Returns the result.
  int Finish(int result);

  // Set actions (an empty name changes nothing).
  void InsertSet(const std::string& name);
  void RenameSet(const std::string& name);
  void PostSet();
  void CancelSet();
  std::string SetName() const;
  // Name actions: a new name of the current set; the current name deleted (its value rows
  // stay).
  void NewName();
  void DeleteName();

  // A value row for each name of the current set that the item has none for.
  void AssignSet(int IID);

  varnex::TVARNEXTable Sets, Names;
  platform::db::TDataSource SetSource, NameSource;
  ui::TDataSetModel SetModel, NameModel;

 private:
  // Unbinds the models and closes both tables.
  void CloseTables();
  void PostPending(platform::db::TDataSet& ds);
  void StoreSetName(bool insert, const std::string& name);
  TDM& dm_;
  int item_ = 0;
};

// The allowed values of a property name: the lines of its VALUELIST that are not empty;
// none: any value.
std::vector<std::string> PropertyValueList(TDM& dm, int property_names_id);
// The value stored for a typed text: any text when the list is empty, else the list's entry
// it names (any case); nothing when the list refuses it.
std::optional<std::string> AcceptPropertyValue(const std::vector<std::string>& list, const std::string& text);
// "Propertys löschen": with CANDELETE and a Yes to kDeletePropertiesQuestion, every value
// row of the item goes. False when nothing was deleted (no right: the rights message).
bool DeleteProperties(TDM& dm, int IID);

}  // namespace client::views
