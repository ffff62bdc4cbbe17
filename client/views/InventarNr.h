// Inventory numbers: the next number drawn from the one range row of TINVENTAR_NR
// (GetNextInventarNr) and the logic of the range's dialog TfmInventarNr.
//
// Drawing is an edit and post of the range's first row: the engine's record lock or its
// "record changed" error decides between two clients drawing at once; the loser sees the
// engine's message and gets no number, and nothing is tried again with a stale value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/DM.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"

namespace client::views {

inline constexpr const char* kInventarNrCaption = "Inventar Nummer";
inline constexpr const char* kInventarNrGroup = "Inventarnummer";
inline constexpr const char* kInventarNrFormName = "fmInventarNr";
inline constexpr const char* kNoNumberRangeMessage = "Sie m\xC3\xBCssen den Nummerkreis noch einstellen!";
inline constexpr const char* kOverwriteNumberQuestion = "Soll die bestehende Nummer \xC3\xBC" "berschrieben werden?";
inline constexpr const char* kNewNumberCaption = "Neue Inventarnummer";
inline constexpr const char* kSetNumberCaption = "Nummer einstellen";

// Prefix, the number with at least `digits` digits (zero-padded on the left, never cut; a
// negative count is 0) and suffix. Built without a format string.
std::string FormatInventarNr(const std::string& prefix, std::int64_t number, int digits, const std::string& suffix);

// Draws the next number: INVENTARNR += INKREMENT (Null counts as 0) on the first row,
// posted, then formatted. No row: the message, then show_dialog (the range's dialog), and
// an empty text. A refused post or a failed read: the engine's message, an empty text and
// the stored row unchanged.
std::string GetNextInventarNr(TDM& dm, const std::function<void()>& show_dialog);

// The first row's AUTO: a number is drawn for every new item. False without a row or on an
// error (shown).
bool AutoInventarNr(TDM& dm);

// "Neue Inventarnummer" on an item's number field: when it holds a number, asks
// kOverwriteNumberQuestion and stops on No; else or on Yes the field gets the drawn number
// (the data set put into edit mode first, so its rights guard applies). False when nothing
// was set.
bool NewInventarNr(TDM& dm, platform::db::TField& number, const std::function<void()>& show_dialog);

// The range dialog's logic: TINVENTAR_NR opened on creation, a row of Nulls inserted and
// posted when it is empty, so the dialog always edits the first row. OK posts what is
// pending; Cancel (and the end) drops it.
class TfmInventarNr {
 public:
  explicit TfmInventarNr(TDM& dm);
  ~TfmInventarNr();
  TfmInventarNr(const TfmInventarNr&) = delete;
  TfmInventarNr& operator=(const TfmInventarNr&) = delete;
  // False when the table could not be opened (the message was shown).
  bool Opened() const { return Table.Active(); }
  // Posts pending changes; false when refused (the engine's message shown, the dialog stays).
  bool OK();
  void Cancel();

  varnex::TVARNEXTable Table;
  platform::db::TDataSource Source;

 private:
  TDM& dm_;
};

}  // namespace client::views
