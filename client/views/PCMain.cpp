#include "client/views/PCMain.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/components/varnexdb_params.h"
#include "platform/db/fields.h"

namespace client::views {

using platform::db::TField;
using platform::db::Variant;

const char* const kPCMasterSQL =
    "SELECT TPC_ID.PC_ID, TPC_ID.TRIVOKOID, TPC_ID.SYSTEMUUID, TPC_ID.HOSTNAME, TPC_ID.REG_USER, TPC_ID.REG_DOMAIN, "
    "TPC_ID.SCANIP, TPC_ID.LOGONUSER, TPC_ID.TRIVOKVER, TPC_ID.SRVCOMMENT, TPC_ID.SCANDATE, TPC_ID.OU, TPC_ID.ACTIVE, "
    "TPC_OS.OSNAME, TPC_OS.OSEDITION, TPC_OS.PRODUCTKEY, TPC_CPU.MARKETINGNAME, TPC_CPU.CPUNAME, "
    "TPC_BIOS.SYSTEMMANUFACTURER, TPC_BIOS.SYSTEMMODEL, TPC_BIOS.SYSTEMSERIAL, TPC_BIOS.WINDOWSPRODUCTKEY, "
    "TINVENTAR.INVENTAR_ID, TINVENTAR.INV_STATUS_RADIO, TINVENTAR.INV_NUMMER, TINVENTAR.INV_UNTERNEHMEN, "
    "TINVENTAR.INV_ABTEILUNG, TINVENTAR.INV_ANWENDER, TINVENTAR.INV_STANDORT, TINVENTAR.INV_HAUS, TINVENTAR.INV_RAUM, "
    "TINVENTAR.INV_KOSTENSTELLE, TINVENTAR.INV_LIEFERANT, TINVENTAR.INV_COLOR "
    "FROM TPC_ID "
    "LEFT OUTER JOIN TPC_BIOS ON (TPC_ID.PC_ID = TPC_BIOS.PC_ID) "
    "LEFT OUTER JOIN TPC_CPU ON (TPC_ID.PC_ID = TPC_CPU.PC_ID) "
    "LEFT OUTER JOIN TPC_OS ON (TPC_ID.PC_ID = TPC_OS.PC_ID) "
    "LEFT OUTER JOIN TINVENTAR ON (TPC_ID.PC_ID = TINVENTAR.PC_ID) "
    "ORDER BY TPC_ID.HOSTNAME";

const TInventarAction kPCActions[] = {
    {"acClose", "Schlie\xC3\x9F" "en", 0},
    {"acRefresh", "Aktualisieren", 0},
    {"acPrintPreview", "Druckvorschau", 0},
    {"acExpandGroups", "Gruppe ein/ausklappen", 0},
    {"acReport11", "Bearbeiten", EDITREPORT},
    {"acReport12", "Vorschau", 0},
    {"acReport13", "Druck", 0},
    {"acReport21", "Bearbeiten", EDITREPORT},
    {"acReport22", "Vorschau", 0},
    {"acReport23", "Druck", 0},
    {"acOpenInventar", "Inventar \xC3\xB6" "ffnen", VIEWINV},
    {"acAutoInventarLink", "Setze Inventarlink (auto)", CANEDIT},
    {"acChangeInventarLink", "\xC3\x84" "ndere Inventar Link", CANEDIT},
    {"acRunApp", "Anwendungen", 0},
    {"acDeactivate", "PC deaktivieren", CANEDIT},
    {"acRename", "PC Umbenennen", CANEDIT},
    {"acUnlink", "Inventarlink aufl\xC3\xB6sen", CANEDIT},
    {"acDeletePC", "PC l\xC3\xB6schen", CANDELETE},
};
const size_t kPCActionCount = std::size(kPCActions);

TfmPCMain::TfmPCMain(TDM& dm) : dm_(dm) {
  Master.SetSessionName(dm.DBSession.SessionName());
  Master.SetDatabaseName(dm.myDatabase.DatabaseName());
  Master.SQL().SetText(kPCMasterSQL);
  MasterSource.SetDataSet(&Master);
  MasterModel.ReadOnly = true;
  AskPrefix = [] { return std::optional<std::string>(); };
}

TfmPCMain::~TfmPCMain() {
  MasterModel.SetDataSet(nullptr);
  try {
    Master.Close();
  } catch (const std::exception&) {
  }
}

bool TfmPCMain::InitForm() {
  try {
    Master.Close();
    Master.Open();
  } catch (const std::exception& e) {
    Master.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    MasterModel.SetDataSet(nullptr);
    return false;
  }
  static const std::pair<const char*, const char*> kCaptions[] = {
      {"SCANIP", "IP"},      {"REG_USER", "USER"}, {"REG_DOMAIN", "DOMAIN"}, {"SRVCOMMENT", "COMMENT"},
      {"OSNAME", "OS"}, {"MARKETINGNAME", "CPU MARKETINGNAME"}};
  for (const auto& [field, caption] : kCaptions)
    if (TField* f = Master.FindField(field)) f->SetDisplayLabel(caption);
  MasterModel.SetDataSet(&Master);
  MasterModel.Reload();
  return true;
}

std::int32_t TfmPCMain::CurrentPCId() const {
  const TField* f = Master.Active() && !Master.IsEmpty() ? Master.FindField("PC_ID") : nullptr;
  return f && !f->IsNull() ? f->AsInteger() : 0;
}

void TfmPCMain::Refresh() {
  if (!dm_.DBSession.Active()) return;
  const std::int32_t current = CurrentPCId();
  if (!InitForm()) return;
  if (current != 0) LocatePC(current);
}

bool TfmPCMain::LocatePC(std::int32_t PC_ID) {
  if (!Master.Active()) return false;
  // The row of the PC, else the current row stays.
  const platform::db::TBookmark here = Master.GetBookmark();
  for (Master.First(); !Master.Eof(); Master.Next())
    if (CurrentPCId() == PC_ID) return true;
  Master.GotoBookmark(here);
  return false;
}

bool TfmPCMain::ActionEnabled(const std::string& name) const {
  for (const TInventarAction& a : kPCActions)
    if (name == a.Name) return a.Right == 0 || (dm_.DBRecht & a.Right) != 0;
  return false;
}

bool TfmPCMain::Check(const std::string& ids, std::uint32_t right) {
  if (ids.empty()) {
    dm_.Messages.ShowInformation(kSelectRecordsMessage);
    return false;
  }
  if ((dm_.DBRecht & right) == 0) {
    dm_.Messages.ShowError(kNoRightsMessage);
    return false;
  }
  return true;
}

bool TfmPCMain::Execute(const std::string& sql) {
  try {
    dm_.ExecQuery.Close();
    dm_.ExecQuery.SQL().SetText(sql);
    dm_.ExecQuery.ExecSQL();
    dm_.ExecQuery.Close();
  } catch (const std::exception& e) {
    dm_.ExecQuery.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return false;
  }
  return true;
}

void TfmPCMain::Deactivate(const std::string& PC_IDs) {
  const std::string ids = CleanIdList(PC_IDs);
  if (!Check(ids, CANEDIT) || !dm_.Messages.AskYesNo(kDeactivateQuestion)) return;
  if (Execute("UPDATE \"TPC_ID\" SET ACTIVE = False WHERE TPC_ID.PC_ID IN (" + ids + ")"))
    Execute("UPDATE \"TPC_PROGRAMS\" SET ACTIVE = False WHERE TPC_PROGRAMS.PC_ID IN (" + ids + ")");
  Refresh();
}

void TfmPCMain::Rename(const std::string& PC_IDs) {
  const std::string ids = CleanIdList(PC_IDs);
  if (!Check(ids, CANEDIT) || !dm_.Messages.AskYesNo(kRenameQuestion)) return;
  const std::optional<std::string> prefix = AskPrefix();
  if (!prefix || prefix->empty()) return;
  // The longest host name of the selection decides.
  std::string longest;
  try {
    varnex::TVARNEXQuery& q = dm_.ExecQuery;
    q.Close();
    q.SQL().SetText("SELECT HOSTNAME FROM TPC_ID WHERE TPC_ID.PC_ID IN (" + ids + ")");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string host = q.Fields()[0]->IsNull() ? std::string() : q.Fields()[0]->AsString();
      if (QString::fromStdString(host).size() > QString::fromStdString(longest).size()) longest = host;
    }
    q.Close();
  } catch (const std::exception& e) {
    dm_.ExecQuery.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return;
  }
  const std::string renamed = *prefix + longest;
  if (QString::fromStdString(renamed).size() > kHostNameWidth) {
    std::string text = kRenameTooLongMessage;
    text.replace(text.find("%s"), 2, renamed);
    dm_.Messages.ShowError(text);
    return;
  }
  try {
    varnex::TVARNEXQuery& q = dm_.ExecQuery;
    q.Close();
    q.SQL().SetText("UPDATE \"TPC_ID\" SET HOSTNAME = :PREFIX || HOSTNAME WHERE TPC_ID.PC_ID IN (" + ids + ")");
    q.ParamByName("PREFIX")->SetAsString(*prefix);
    q.ExecSQL();
    q.Close();
  } catch (const std::exception& e) {
    dm_.ExecQuery.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
  Refresh();
}

void TfmPCMain::Unlink(const std::string& INVENTAR_IDs) {
  const std::string ids = CleanIdList(INVENTAR_IDs);
  if (ids.empty()) return;
  if (!Check(ids, CANEDIT) || !dm_.Messages.AskYesNo(kUnlinkItemQuestion)) return;
  Execute("UPDATE \"TINVENTAR\" SET PC_ID = Null WHERE TINVENTAR.INVENTAR_ID IN (" + ids + ")");
  Refresh();
}

void TfmPCMain::DeletePCs(const std::string& PC_IDs) {
  const std::string ids = CleanIdList(PC_IDs);
  if (!Check(ids, CANDELETE) || !dm_.Messages.AskYesNo(kDeletePCQuestion)) return;
  size_t at = 0;
  while (at < ids.size()) {
    const size_t comma = std::min(ids.find(',', at), ids.size());
    const std::int32_t id = static_cast<std::int32_t>(std::stol(ids.substr(at, comma - at)));
    try {
      dm_.ExecDeletePC(id);
    } catch (const std::exception& e) {
      dm_.Messages.ShowError(e.what());
      dm_.CheckLostDatabase(e);
      break;
    }
    at = comma + 1;
  }
  Refresh();
}

bool TfmPCMain::ShowPC(std::int32_t PC_ID) {
  bool found = false;
  try {
    found = LocatePC(PC_ID);
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    return false;
  }
  if (!found) dm_.Messages.ShowInformation(kRecordNotFoundMessage);
  return found;
}

namespace {
bool Inactive(const QVariant& active) { return active.isValid() && !active.isNull() && !active.toBool(); }
}  // namespace

QVariant PCMasterFont(const QVariant& active, const QVariant& inventar_id, bool host_column) {
  QFont font;
  if (Inactive(active)) {
    font.setItalic(true);
    font.setStrikeOut(true);
  } else if (host_column && inventar_id.isValid() && !inventar_id.isNull()) {
    font.setBold(true);
    font.setUnderline(true);
  } else {
    return {};
  }
  return font;
}

QVariant PCMasterForeground(const QVariant& active, const QVariant& inv_color) {
  if (Inactive(active) || !inv_color.isValid() || inv_color.isNull()) return {};
  // A Windows colour value: 0x00BBGGRR.
  const unsigned v = inv_color.toUInt();
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

}  // namespace client::views
