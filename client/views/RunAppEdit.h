// External programs started for a PC: the entries of TRUNAPP, their parameter text with the
// PC's values put in, the start without a shell.
#pragma once

#include <string>
#include <vector>

#include "client/DM.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"

namespace client::views {

inline constexpr const char* kRunAppEditFormName = "fmRunAppEdit";
inline constexpr const char* kRunAppEditCaption = "Anwendung ausf\xC3\xBChren";
inline constexpr const char* kRunAppParamHint = "Parametervariablen: #ip, #host, #serial, #user";
inline constexpr const char* kDeleteRunAppQuestion = "M\xC3\xB6" "chten Sie diesen Eintrag wirklich l\xC3\xB6schen?";

// The current PC's values (HOSTNAME, SCANIP, SYSTEMSERIAL, LOGONUSER).
struct TAppParams {
  std::string HostName, IP, Serial, User;
};

// One argument with "#IP", "#HOST", "#USER" and "#SERIAL" (any case) replaced, in that order,
// every occurrence; each step goes over the text the step before left.
std::string ExpandAppArgument(std::string argument, const TAppParams& params);
// The parameter text split by SplitParameters first, then each argument expanded: a value
// never becomes a further argument.
std::vector<std::string> AppArguments(const std::string& app_param, const TAppParams& params);

// The dialog's logic over TRUNAPP: ShowEx is Prepare, the dialog, Finish.
class TfmRunAppEdit {
 public:
  explicit TfmRunAppEdit(TDM& dm);
  ~TfmRunAppEdit();
  TfmRunAppEdit(const TfmRunAppEdit&) = delete;
  TfmRunAppEdit& operator=(const TfmRunAppEdit&) = delete;

  // Keeps the PC's values, the caption its host name; the table opened. False when it
  // could not be opened.
  bool Prepare(const TAppParams& params);
  // 1 ("Übernehmen") posts a pending change, 2 ("Abbrechen") cancels it; the table closes.
  void Finish(int result);
  const std::string& Caption() const { return caption_; }
  const TAppParams& MyAppParams() const { return params_; }

  // "Neue Anwendung".
  void NeueAnwendung();
  // "Anwendung löschen": asked, then the current entry deleted.
  void AnwendungLoeschen();
  // The browse button's chosen file: APPLICATION, and NAME (the file's name) when empty.
  void ChooseApplication(const std::string& file);
  // "Anwendung starten": the pending change posted (a refused post shows its message and
  // starts nothing), then APPLICATION with the expanded arguments; a failed start shows the
  // system's error text. True when started.
  bool AnwendungStarten();

  varnex::TVARNEXTable RunApps;
  platform::db::TDataSource RunAppSource;

 private:
  bool PostPending();
  void ShowFailure(const std::exception& e);
  TDM& dm_;
  TAppParams params_;
  std::string caption_ = kRunAppEditCaption;
};

}  // namespace client::views
