// The document selection dialog's logic (TfmDokumentSuche, "Dokument Beziehungen"): every
// document of TDOKUMENT, one or several chosen; their ids returned, or the chosen documents
// linked to one inventory item through its UID in their INVUID.
#pragma once

#include <string>
#include <vector>

#include "client/DM.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"
#include "ui/DataSetModel.h"

namespace client::views {

inline constexpr const char* kDokumentSucheFormName = "fmDokumentSuche";
inline constexpr const char* kDokumentSucheCaption = "Neue Beziehung zu %s";

class TfmDokumentSuche {
 public:
  explicit TfmDokumentSuche(TDM& dm);
  ~TfmDokumentSuche();
  TfmDokumentSuche(const TfmDokumentSuche&) = delete;
  TfmDokumentSuche& operator=(const TfmDokumentSuche&) = delete;

  // ShowEx's first half: the caption, the filter cleared, the table opened; multi-selection
  // on for msOn. False when the table could not be opened.
  bool Prepare(const std::string& aName, TMultiSelect aMultiSelect);
  // The ids form: result 1 appends the chosen DOKUMENT_IDs to aList (for msOff the first
  // only). The table closes; the result.
  int Finish(int result, const std::vector<std::string>& chosen, std::vector<std::string>& aList);
  // The UID form: result 1 adds aUID (when not empty) to the INVUID of every chosen document
  // that is found (sorted, once). The table closes; the result.
  int FinishLink(int result, const std::vector<std::string>& chosen, const std::string& aUID);

  std::string Caption;
  TMultiSelect MultiSelect = TMultiSelect::msOn;
  varnex::TVARNEXTable Documents;
  platform::db::TDataSource Source;
  ui::TDataSetModel Model;

 private:
  int Close(int result);
  TDM& dm_;
};

}  // namespace client::views
