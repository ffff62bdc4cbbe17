#include "client/views/MainFm.h"

#include <cstdio>
#include <exception>

#include "client/ClientRoutines.h"
#include "client/SettingsStore.h"
#include "platform/db/sysutils.h"
#include "platform/registry.h"
#include "ui/Skins.h"

namespace client::views {

const std::array<TViewDef, kViewCount> kViews = {{
    {"PC-Systeme", "TfmPCMain", 0},
    {"Software", "TfmSwMain", 1},
    {"Auswertungen", "TQueryFm", 2},
    {"Abfrage Generator", "TQueryMainfm", 2},
    {"Import Scans", "TfmImportScan", 3},
    {"Inventare", "TfmInventarMain", 3},
    {"Kalender", "TfmKalenderMain", 4},
    {"Dokumente", "TfmDokumentMain", 5},
    {"SNMP", "TfmSnmpMain", 6},
    {"Kontakte", "TfmKontaktMain", 7},
    {"Lizenzen", "TfmLizenzMain", 8},
    {"Vertr\xC3\xA4ge", "TfmVertragMain", 8},
    {"Patchpanel", "TfmPatchPanelMain", 8},
}};

int ViewIndexOfTag(int tag) {
  if (tag >= 1 && tag <= 12) return tag - 1;
  if (tag == 15) return 12;
  return -1;
}

std::uint32_t RightOfTag(int tag) {
  switch (tag) {
    case 1: return VIEWPC;
    case 2: return VIEWSOFT;
    case 3: return VIEWABFRAGEN;
    case 4: return VIEWQUERY;
    case 5: return CANIMPORT;
    case 6: return VIEWINV;
    case 7: return VIEWKALENDER;
    case 8: return VIEWDOC;
    case 9: return VIEWSNMP;
    case 10: return VIEWKONTAKT;
    case 11: return VIEWLIZENZ;
    case 12: return VIEWVERTRAG;
    case 13: return VIEWRSCAN;
    case 14: return RECHTEVERWALTEN;
    case 15: return VIEWPATCHPANEL;
    default: return 0;
  }
}

const std::vector<TActionDef>& Actions() {
  using K = TActionKind;
  static const std::vector<TActionDef> actions = [] {
    std::vector<TActionDef> a = {
        {"acPCSystemsShow", "PC-Systeme", 1, K::View, VIEWPC, ""},
        {"acSoftwareShow", "Software", 2, K::View, VIEWSOFT, ""},
        {"acQueryShow", "Auswertungen", 3, K::View, VIEWABFRAGEN, ""},
        {"acQueryBuilderShow", "Abfrage Generator", 4, K::View, VIEWQUERY, ""},
        {"acImportShow", "Scan Import", 5, K::View, CANIMPORT, ""},
        {"acInventarShow", "Inventar", 6, K::View, VIEWINV, ""},
        // Opens the inventory view, so it needs that view's right.
        {"acFileArchivShow", "File Archiv", 6, K::View, VIEWINV, ""},
        {"acKalenderShow", "Kalender", 7, K::View, VIEWKALENDER, ""},
        {"acDokumenteShow", "Dokumente", 8, K::View, VIEWDOC, ""},
        {"acSnmpShow", "SNMP Ger\xC3\xA4te", 9, K::View, VIEWSNMP, ""},
        {"acKontaktShow", "Kontakte", 10, K::View, VIEWKONTAKT, ""},
        {"acLizenzShow", "Lizenzen", 11, K::View, VIEWLIZENZ, ""},
        {"acVertragShow", "Vertr\xC3\xA4ge", 12, K::View, VIEWVERTRAG, ""},
        {"acPellith", "Pellith", 13, K::Pellith, VIEWRSCAN, ""},
        {"acRechteShow", "Rechte verwalten", 14, K::Rechte, RECHTEVERWALTEN, ""},
        {"acPatchPanelShow", "Patchpanel", 15, K::View, VIEWPATCHPANEL, ""},
        // "Report öffnen" shares tag 1, and so the right, with the PC view.
        {"acShowReport", "Report \xC3\xB6" "ffnen", 1, K::Report, VIEWPC, kReportDialog},
        // Designing reads every table: it needs the right to design reports.
        {"acNewReport", "Report erstellen", 2, K::Report, EDITREPORT, kReportDialog},
        {"acEditReport", "Report bearbeiten", 3, K::Report, EDITREPORT, kReportDialog},
        {"acDBOptimize", "Datenbank optimieren", 1, K::Maintenance, 0, kMaintenanceDialog},
        {"acDBRepair", "Datenbank reparieren", 2, K::Maintenance, 0, kMaintenanceDialog},
        {"acExInvImport", "Inventare", 0, K::ExImport, CANIMPORT, kInvImportDialog},
        {"acExKontaktImport", "Kontakte", 0, K::ExImport, CANIMPORT, kKontaktImportDialog},
        {"acUpdates", "Auf Updates pr\xC3\xBC" "fen", 0, K::Updates, 0, kUpdatesDialog},
        {"acInfo", "Info", 0, K::Info, 0, ""},
        {"acLogin", "DB Logon", 0, K::Login, 0, ""},
        {"acClose", "Beenden", 0, K::Close, 0, ""},
    };
    static const char* const style_names[] = {"acStyle1", "acStyle2", "acStyle3", "acStyle4", "acStyle5",
                                              "acStyle6", "acStyle7", "acStyle8", "acStyle9", "acStyle10"};
    for (const ui::TSkin& s : ui::kSkins) a.push_back({style_names[s.Tag - 1], s.Caption, s.Tag, K::Style, 0, ""});
    return a;
  }();
  return actions;
}

const TActionDef* FindAction(const std::string& name) {
  for (const TActionDef& a : Actions())
    if (name == a.Name) return &a;
  return nullptr;
}

namespace {

// The close hook of the data module for each view, in view order.
using HookMember = TDM::TCloseHook TDM::*;
constexpr std::array<HookMember, kViewCount> kCloseHooks = {
    &TDM::DoClosePCSystem, &TDM::DoCloseSoftware, &TDM::DoCloseQuery,    &TDM::DoCloseQueryB, &TDM::DoCloseImport,
    &TDM::DoCloseInventar, &TDM::DoCloseKalender, &TDM::DoCloseDokumente, &TDM::DoCloseSnmp,  &TDM::DoCloseKontakt,
    &TDM::DoCloseLizenz,   &TDM::DoCloseVertrag,  &TDM::DoClosePatch,
};

std::string CheckedValue(const TActionDef& a) { return std::string(a.Name) + ".Checked"; }

}  // namespace

TMainFm::TMainFm(TDM& dm, IMainFmView& view) : dm_(dm), view_(view), style_tag_(ui::kDefaultSkinTag) {}

TMainFm::~TMainFm() {
  for (HookMember hook : kCloseHooks) dm_.*hook = nullptr;
  dm_.DBSession.OnStartup = nullptr;
  dm_.DBSession.OnShutdown = nullptr;
  dm_.DoConnectionLost = nullptr;
}

void TMainFm::RegisterView(int index, TViewFactory factory) {
  if (index >= 0 && index < kViewCount) factories_[static_cast<size_t>(index)] = std::move(factory);
}

void TMainFm::RegisterDialog(const std::string& name, TDialogFactory factory) {
  dialogs_[name] = {std::move(factory), nullptr};
}

bool TMainFm::DialogRegistered(const std::string& name) const {
  auto it = dialogs_.find(name);
  return it != dialogs_.end() && it->second.factory != nullptr;
}

TSharedDialog* TMainFm::Dialog(const std::string& name) {
  auto it = dialogs_.find(name);
  if (it == dialogs_.end() || !it->second.factory) return nullptr;
  if (!it->second.instance) it->second.instance = it->second.factory();
  return it->second.instance.get();
}

void TMainFm::RunDialog(const std::string& name, int tag) {
  if (TSharedDialog* dialog = Dialog(name)) dialog->Run(tag);
}

bool TMainFm::ViewRegistered(int index) const {
  return index >= 0 && index < kViewCount && factories_[static_cast<size_t>(index)] != nullptr;
}

TViewForm* TMainFm::View(int index) const {
  return index >= 0 && index < kViewCount ? views_[static_cast<size_t>(index)].get() : nullptr;
}

// ---- form events

void TMainFm::FormCreate() {
  view_.SetCaption(kMainCaption);
  view_.SetStatusText(2, kOfflineText);
  view_.SetStatusText(3, kMakerWebAddress);
  dm_.DBSession.OnStartup = [this](varnex::TVARNEXSession*) { SetConnectionText(); };
  dm_.DBSession.OnShutdown = [this](varnex::TVARNEXSession*) { view_.SetStatusText(2, kOfflineText); };
  // Offline without rights: the views' actions are off until "DB Logon".
  dm_.DoConnectionLost = [this] { UpdateActions(); };
  LoadSkin();
  view_.ApplySkin(style_tag_);
  UpdateActions();
}

void TMainFm::SetConnectionText() {
  char text[600];
  if (dm_.DBSession.SessionType() == varnex::stRemote) {
    std::snprintf(text, sizeof text, "Connect to %s:%d", dm_.DBSession.RemoteHost().c_str(),
                  static_cast<int>(dm_.DBSession.RemotePort()));
  } else {
    std::snprintf(text, sizeof text, "Connect to %s", dm_.DatabaseDir().c_str());
  }
  view_.SetStatusText(2, text);
}

bool TMainFm::FormShow() {
  bool connected = false;
  try {
    connected = dm_.ConnectDB();
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
  }
  // A session may start and the database still fail to open.
  if (!connected) view_.SetStatusText(2, kOfflineText);
  const bool go_on = !connected || AfterConnect();
  UpdateActions();
  if (!go_on) view_.QuitProgram();
  return go_on;
}

bool TMainFm::AfterConnect() {
  try {
    if (dm_.CreateDB() == TCreateDBResult::EndProgram) return false;
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
  }
  // The calendar view exists from the first connection on, hidden until asked for.
  if (!View(kKalenderView) && ViewRegistered(kKalenderView)) {
    CreateView(kKalenderView);
    views_[kKalenderView]->InitForm();
  }
  return true;
}

void TMainFm::FormCloseQuery() { dm_.SendGlobalCloseMsg(); }

void TMainFm::FormDestroy() { SaveSkin(); }

// ---- views

void TMainFm::CreateView(int index) {
  auto& slot = views_[static_cast<size_t>(index)];
  slot = factories_[static_cast<size_t>(index)]();
  slot->DoCloseFormMsg = [this](int page) { CloseViewTab(page); };
  // The global close frees the view.
  dm_.*kCloseHooks[static_cast<size_t>(index)] = [this, index] { views_[static_cast<size_t>(index)].reset(); };
}

void TMainFm::ShowView(int index) {
  if (!ViewRegistered(index)) return;
  TViewForm* v = View(index);
  if (v && v->currentPageIndex >= 0) {
    view_.SetTabVisible(v->currentPageIndex, true);
    view_.SetCurrentTab(v->currentPageIndex);
    return;
  }
  // A view created before (the calendar) is docked on its first request.
  const bool created_now = v == nullptr;
  if (created_now) {
    CreateView(index);
    v = View(index);
  }
  const TViewDef& def = kViews[static_cast<size_t>(index)];
  v->currentPageIndex = view_.AddViewTab(*v, def.Caption, def.ImageIndex);
  view_.SetCurrentTab(v->currentPageIndex);
  if (created_now) v->InitForm();
}

void TMainFm::CloseViewTab(int page_index) { view_.SetTabVisible(page_index, false); }

void TMainFm::acShowExecute(int tag) {
  const int index = ViewIndexOfTag(tag);
  if (index >= 0) ShowView(index);
}

// ---- actions

bool TMainFm::ActionEnabled(const TActionDef& a) const {
  const bool right = a.Right == 0 || (dm_.DBRecht & a.Right) != 0;
  switch (a.Kind) {
    case TActionKind::View:
      return right && ViewRegistered(ViewIndexOfTag(a.Tag));
    case TActionKind::Pellith:
    case TActionKind::Rechte:
      return right;
    case TActionKind::Report:
    case TActionKind::Maintenance:
    case TActionKind::ExImport:
    case TActionKind::Updates:
      return right && DialogRegistered(a.Dialog);
    case TActionKind::Info:
    case TActionKind::Login:
    case TActionKind::Close:
    case TActionKind::Style:
      return true;
  }
  return false;
}

bool TMainFm::ActionEnabled(const std::string& name) const {
  const TActionDef* a = FindAction(name);
  return a && ActionEnabled(*a);
}

void TMainFm::UpdateActions() {
  for (const TActionDef& a : Actions())
    view_.SetActionState(a, ActionEnabled(a), a.Kind == TActionKind::Style && a.Tag == style_tag_);
}

void TMainFm::Execute(const std::string& action_name) {
  const TActionDef* a = FindAction(action_name);
  if (!a || !ActionEnabled(*a)) return;
  try {
    switch (a->Kind) {
      case TActionKind::View:
        acShowExecute(a->Tag);
        break;
      case TActionKind::Pellith:
        dm_.StartPellith();
        // The import view needs its own right.
        if (dm_.DBRecht & CANIMPORT) ShowView(kImportView);
        break;
      case TActionKind::Rechte:
        view_.ShowRechte();
        break;
      case TActionKind::Report:
      case TActionKind::Updates:
        RunDialog(a->Dialog, a->Tag);
        break;
      case TActionKind::Maintenance:
        acDBOptimizeExecute(a->Tag);
        break;
      case TActionKind::ExImport:
        dm_.Messages.ShowInformation(kImportBackupMessage);
        RunDialog(a->Dialog, a->Tag);
        break;
      case TActionKind::Info:
        view_.ShowInfo();
        break;
      case TActionKind::Login:
        acLoginExecute();
        break;
      case TActionKind::Close:
        view_.QuitProgram();
        break;
      case TActionKind::Style:
        acSetStyleExecute(a->Tag);
        break;
    }
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
  }
  UpdateActions();
}

void TMainFm::acLoginExecute() {
  if (!view_.ShowLogin()) return;
  // Every connection runs the version check and loads the rights, also after a failed start.
  if (!AfterConnect()) view_.QuitProgram();
}

void TMainFm::acDBOptimizeExecute(int tag) {
  if (!dm_.Messages.AskYesNo(kMaintenanceQuestion)) return;
  dm_.SendGlobalCloseMsg();
  dm_.DBSession.Close();
  try {
    RunDialog(kMaintenanceDialog, tag);
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
  }
  dm_.Messages.ShowInformation(kApplicationClosingMessage);
  view_.QuitProgram();
}

// ---- skins

void TMainFm::acSetStyleExecute(int tag) {
  if (!ui::SkinOfTag(tag)) return;
  style_tag_ = tag;
  view_.ApplySkin(tag);
  SaveSkin();
}

void TMainFm::LoadSkin() {
  using platform::HKEY_CURRENT_USER;
  for (const TActionDef& a : Actions()) {
    if (a.Kind == TActionKind::Style && ReadRegInteger(HKEY_CURRENT_USER, kMainFormKey, CheckedValue(a)) == 1) {
      style_tag_ = a.Tag;
      return;
    }
  }
  // No checked action stored: the skin controller's own settings.
  if (ReadRegInteger(HKEY_CURRENT_USER, kDataFormKey, "NativeStyle") == 1) {
    style_tag_ = ui::kNativeStyleTag;
    return;
  }
  const int tag = ui::SkinTagOfName(ReadRegString(HKEY_CURRENT_USER, kDataFormKey, "SkinName").c_str());
  if (tag) style_tag_ = tag;
}

void TMainFm::SaveSkin() {
  using platform::HKEY_CURRENT_USER;
  const bool native = style_tag_ == ui::kNativeStyleTag;
  // Tag 8 keeps the skin name it had.
  if (!native) WriteRegString(HKEY_CURRENT_USER, kDataFormKey, "SkinName", ui::SkinOfTag(style_tag_)->Name);
  WriteRegInteger(HKEY_CURRENT_USER, kDataFormKey, "NativeStyle", native ? 1 : 0);
  WriteRegInteger(HKEY_CURRENT_USER, kDataFormKey, "UseSkins", native ? 0 : 1);
  for (const TActionDef& a : Actions())
    if (a.Kind == TActionKind::Style)
      WriteRegInteger(HKEY_CURRENT_USER, kMainFormKey, CheckedValue(a), a.Tag == style_tag_ ? 1 : 0);
}

}  // namespace client::views
