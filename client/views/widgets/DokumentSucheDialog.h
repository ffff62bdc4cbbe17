// The document selection dialog "Dokument Beziehungen", a thin widget over TfmDokumentSuche:
// the documents (FILENAME, BESCHREIBUNG, UPLOADTIME) in a read-only grid below "Suche
// Dokumente (Wildcard = *)" with its find panel always shown and rows pinned to the top.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "client/views/DokumentSuche.h"

namespace ui {
class TGrid;
}

namespace client::views {

class TDokumentSucheDialog : public QDialog {
 public:
  explicit TDokumentSucheDialog(TDM& dm, QWidget* parent = nullptr);
  // The ids form: on OK the chosen DOKUMENT_IDs appended to aList. The modal result (0 when
  // the table could not be opened).
  int ShowEx(std::vector<std::string>& aList, const std::string& aName, TMultiSelect aMultiSelect);
  // The UID form: on OK the chosen documents linked to the item aUID.
  int ShowEx(const std::string& aUID, const std::string& aName);
  // The first half without the modal loop; false when not opened.
  bool Open(const std::string& aName, TMultiSelect aMultiSelect);
  TfmDokumentSuche& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  void done(int result) override;

 private:
  TfmDokumentSuche form_;
  ui::TGrid* grid_;
  std::vector<std::string>* list_ = nullptr;
  std::string uid_;
  TMultiSelect multi_ = TMultiSelect::msOn;
};

}  // namespace client::views
