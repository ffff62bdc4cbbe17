// TMainFm: the client's main window as a controller without widgets. It holds the actions and
// their rights, opens each view once in a tab of its own (view dispatch by index), runs the
// start-up sequence and the close, keeps the status panels and the skin. The window itself
// is a thin widget behind IMainFmView (widgets/MainWindow.h); tests drive the controller with
// a view of their own and stub views registered by index.
//
// Views and shared dialogs that are not built yet are not registered: their actions exist
// and stay disabled.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/DM.h"
#include "client/views/EventDialog.h"

namespace client::views {

inline constexpr const char* kMainCaption = "Trivok Korvane 5.5";
inline constexpr const char* kApplicationTitle = "Malvorns Trivok";
inline constexpr const char* kMainFormName = "MainFm";
inline constexpr const char* kOfflineText = "Offline";
// The maker's web site (status panel 3 and the info dialog); a setting of the deployment.
inline constexpr const char* kMakerWebAddress = "https://www.malvorn.de";
inline constexpr const char* kMaintenanceQuestion =
    "Alle Fenster werden geschlossen und die Datenbankverbindung getrennt. Achten Sie darauf, dass es keinen "
    "weiteren Datenbank Zugriff gibt.";
inline constexpr const char* kApplicationClosingMessage = "Die Anwendung wird jetzt geschlossen!";
inline constexpr const char* kImportBackupMessage = "Sichern Sie vor dem Import immer die Datenbank!";

// ---- Views by index
inline constexpr int kViewCount = 13;
inline constexpr int kQueryView = 2, kQueryBuilderView = 3, kImportView = 4, kInventarView = 5, kKalenderView = 6;
struct TViewDef {
  const char* Caption;    // tab caption
  const char* FormClass;  // the view's form
  int ImageIndex;         // tab image
};
extern const std::array<TViewDef, kViewCount> kViews;

// The view of an action tag (1..12 -> 0..11, 15 -> 12); -1 for any other tag.
int ViewIndexOfTag(int tag);
// The right of a view action's tag (the shared update handler); 0 for any other tag.
std::uint32_t RightOfTag(int tag);

// ---- Actions
enum class TActionKind { View, Pellith, Rechte, Report, Maintenance, ExImport, Updates, Info, Login, Close, Style };
struct TActionDef {
  const char* Name;
  const char* Caption;
  int Tag;
  TActionKind Kind;
  std::uint32_t Right;  // 0: none
  const char* Dialog;   // the shared dialog it needs ("" for none)
};
const std::vector<TActionDef>& Actions();
const TActionDef* FindAction(const std::string& name);

// The views' message when an action needs selected rows and none is.
inline constexpr const char* kMarkRecordsMessage = "Markieren Sie bitte einen oder mehrere Datens\xC3\xA4tze!";

// Names of the shared dialogs an action needs.
inline constexpr const char* kReportDialog = "Report";
inline constexpr const char* kMaintenanceDialog = "Maintenance";
inline constexpr const char* kUpdatesDialog = "Updates";
inline constexpr const char* kInventarEditDialog = "InventarEdit";
inline constexpr const char* kInventarSucheDialog = "InventarSuche";
inline constexpr const char* kInvImportDialog = "InvImport";
inline constexpr const char* kKontaktImportDialog = "KontaktImport";

// A view docked in the main window.
class TViewForm {
 public:
  virtual ~TViewForm() = default;
  int currentPageIndex = -1;  // its tab; -1 until docked
  // Set by the main window: hides the view's tab (argument: its page index).
  std::function<void(int)> DoCloseFormMsg;
  virtual void InitForm() {}
};
using TViewFactory = std::function<std::unique_ptr<TViewForm>()>;
// A shared dialog: made on its first request and kept until the program ends.
class TSharedDialog {
 public:
  virtual ~TSharedDialog() = default;
  // Runs it for the action's tag.
  virtual void Run(int tag) = 0;
};
using TDialogFactory = std::function<std::unique_ptr<TSharedDialog>()>;

// What the controller asks of the window.
class IMainFmView {
 public:
  virtual ~IMainFmView() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetActionState(const TActionDef& action, bool enabled, bool checked) = 0;
  virtual void SetStatusText(int panel, const std::string& text) = 0;
  // Docks the view in a new tab; its page index.
  virtual int AddViewTab(TViewForm& view, const std::string& caption, int image_index) = 0;
  virtual void SetTabVisible(int page, bool visible) = 0;
  virtual void SetCurrentTab(int page) = 0;
  virtual void ApplySkin(int tag) = 0;
  // The logon dialog, modal; true when it connected.
  virtual bool ShowLogin() = 0;
  virtual void ShowRechte() = 0;
  virtual void ShowInfo() = 0;
  virtual void OpenLink(const std::string& target) = 0;
  virtual void QuitProgram() = 0;
};

class TMainFm {
 public:
  TMainFm(TDM& dm, IMainFmView& view);
  ~TMainFm();
  TMainFm(const TMainFm&) = delete;
  TMainFm& operator=(const TMainFm&) = delete;

  void RegisterView(int index, TViewFactory factory);
  // A factory by name; the dialog it makes is kept, one instance, until this goes (after the
  // views).
  void RegisterDialog(const std::string& name, TDialogFactory factory);
  // The shared dialog, made on its first request; null when not registered.
  TSharedDialog* Dialog(const std::string& name);
  bool DialogRegistered(const std::string& name) const;
  bool ViewRegistered(int index) const;

  // ---- form events
  // Caption, "Offline" in panel 2, the session's start-up and shut-down texts, the skin.
  void FormCreate();
  // The start-up: ConnectDB; when connected the version check (CreateDB, which loads the
  // rights) and the calendar view, created hidden. A failed connection shows its message
  // and the window stays, "Offline". False when the program is to end.
  bool FormShow();
  // Every view closes (SendGlobalCloseMsg); the window always closes.
  void FormCloseQuery();
  // Stores the skin.
  void FormDestroy();

  // ---- actions
  void Execute(const std::string& action_name);
  void acShowExecute(int tag);
  // The view dispatcher: shows the view's tab, creating and docking the view on first use.
  void ShowView(int index);
  // The close hook of the views: hides the tab.
  void CloseViewTab(int page_index);
  void acSetStyleExecute(int tag);
  void acLoginExecute();
  void acDBOptimizeExecute(int tag);
  // One pass over every action's enabled and checked state.
  void UpdateActions();
  bool ActionEnabled(const TActionDef& action) const;
  bool ActionEnabled(const std::string& name) const;

  int StyleTag() const { return style_tag_; }
  TViewForm* View(int index) const;
  TDM& DM() { return dm_; }

  // Set by the calendar view when it is made; the other forms open its event dialog through it.
  TOpenEventDialog OpenEventDialog;

 private:
  void CreateView(int index);
  void RunDialog(const std::string& name, int tag);
  // CreateDB after a connection; false when the program is to end.
  bool AfterConnect();
  void LoadSkin();
  void SaveSkin();
  void SetConnectionText();

  TDM& dm_;
  IMainFmView& view_;
  struct TDialogEntry {
    TDialogFactory factory;
    std::unique_ptr<TSharedDialog> instance;
  };
  // Before the views, so that the dialogs go after them.
  std::map<std::string, TDialogEntry> dialogs_;
  std::array<TViewFactory, kViewCount> factories_;
  std::array<std::unique_ptr<TViewForm>, kViewCount> views_;
  int style_tag_;
};

}  // namespace client::views
