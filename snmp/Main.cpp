#include "snmp/Main.h"

#include "client/ClientRoutines.h"
#include "engine/components/varnexdb_defs.h"
#include "platform/logfile.h"

namespace tarvish {

std::string MaskedCommunity(const std::string& community) { return community.empty() ? "" : kMaskedCommunity; }

// ---- TConfigEditFm

const std::vector<TConfigEditFm::TBox>& TConfigEditFm::Boxes() {
  static const std::vector<TBox> boxes = {
      {"COMMUNITY", "Community", "SNMP", false},
      {"SNMPPORT", "Port", "SNMP", false},
      {"SNMPVERSION", "Version", "SNMP", false},
      {"SNMPWALKSTARTOID", "Start OID", "SNMP", false},
      {"SNMPWALKLIMIT", "Max Level", "SNMP", false},
      {"SNMPUSER", "User", "SNMP", false},
      {"OID_DESCRIPTION", "Description", "SNMP OID", true},
      {"OID_ID", "ObjectID", "SNMP OID", true},
      {"OID_UPTIME", "UpTime", "SNMP OID", true},
      {"OID_CONTACT", "Contact", "SNMP OID", true},
      {"OID_NAME", "Name", "SNMP OID", true},
      {"OID_LOCATION", "Location", "SNMP OID", true},
  };
  return boxes;
}

const std::vector<std::pair<int, const char*>>& TConfigEditFm::Versions() {
  static const std::vector<std::pair<int, const char*>> v = {
      {snmpverV1, "snmpverV1"}, {snmpverV2c, "snmpverV2c"}, {snmpverV3, "snmpverV3"}};
  return v;
}

TConfigEditFm::TConfigEditFm(TDM& dm) : dm_(dm) {}

void TConfigEditFm::FormShow() {
  dm_.EnsureSettingsRow();
  Password = ReadSnmpPassword();
}

std::string TConfigEditFm::Value(const std::string& column) const {
  return dm_.SnmpConfigTable.FieldByName(column)->AsString();
}

void TConfigEditFm::SetValue(const std::string& column, const std::string& value) {
  auto& t = dm_.SnmpConfigTable;
  if (Value(column) == value) return;
  if (t.State() == platform::db::dsBrowse) t.Edit();
  platform::db::TField* f = t.FieldByName(column);
  if (f->DataType() == platform::db::ftString) {
    f->SetAsString(value);
  } else {
    try {
      f->SetAsInteger(value.empty() ? 0 : std::stoi(value));
    } catch (const std::exception&) {
      // A box that holds no number leaves the value as it was.
    }
  }
}

bool TConfigEditFm::FormClose(bool ok, client::TMessages& messages) {
  if (!ok) return true;
  for (const TBox& b : Boxes()) {
    if (b.Required && Value(b.Column).empty()) {
      messages.ShowError(std::string("Das Feld ") + b.Caption + " muss einen Wert haben");
      return false;
    }
  }
  try {
    if (dm_.SnmpConfigTable.State() != platform::db::dsBrowse) dm_.SnmpConfigTable.Post();
  } catch (const std::exception& e) {
    messages.ShowError(e.what());
    return false;
  }
  if (Password != ReadSnmpPassword()) WriteSnmpPassword(Password);
  dm_.InitSnmpMGR();
  return true;
}

// ---- TMainFm

const std::vector<TMainFm::TAction>& TMainFm::Actions() {
  static const std::vector<TAction> actions = {
      {"acConfigEdit", "Einstellungen", "Bearbeiten"}, {"acClose", "Beenden", "Bearbeiten"},
      {"acAutoTarvish", "Auto Scan", "Scannen"},       {"acIPScan", "IP Scan", "Scannen"},
      {"acIPScanSelect", "Auswahl Scannen", "Scannen"}, {"acWalkSelectet", "SNMP Walk", "Scannen"},
      {"acCancelScan", "Abbrechen", ""},
  };
  return actions;
}

TMainFm::TMainFm(TDM& dm, client::TMessages& messages, std::string log_file) : dm_(dm), messages_(messages) {
  LogFileName = log_file.empty() ? client::GetAppDir() + "/Snmp.log" : std::move(log_file);
  dm_.SNMPMsg = [this](const std::string& m) { ShowSnmpMsg(m); };
  dm_.SNMPProzess = [this](bool r) { ShowSnmpRun(r); };
  dm_.SNMPRequest = [this](std::int32_t id) { ShowSnmpRequest(id); };
  dm_.EnsureSettingsRow();
  dm_.InitSnmpMGR();
}

TMainFm::~TMainFm() {
  dm_.SNMPMsg = nullptr;
  dm_.SNMPProzess = nullptr;
  dm_.SNMPRequest = nullptr;
}

std::string TMainFm::ShowConnection() const {
  if (!dm_.myDatabase.Connected()) return kMainCaption;
  if (dm_.RemoteSession)
    return "Malvorns SNMP Connect to " + dm_.DBSession.RemoteHost() + ":" + std::to_string(dm_.DBSession.RemotePort());
  return "Malvorns SNMP Connect to " + dm_.DatabaseDir();
}

bool TMainFm::Enabled(const std::string& name) const {
  if (name == "acCancelScan") return Running;
  if (name == "acClose") return !Running;
  for (const TAction& a : Actions())
    if (name == a.Name && std::string(a.Menu) == "Scannen") return !Running;
  return true;
}

std::vector<std::string> TMainFm::SelectionLines() {
  std::vector<std::string> lines = GetIDListFromSelected(SelectedRows ? SelectedRows() : decltype(SelectedRows())());
  if (ClearSelection) ClearSelection();
  return lines;
}

bool TMainFm::Execute(const std::string& name) {
  if (!Enabled(name)) return true;
  if (name == "acAutoTarvish" || name == "acIPScan") {
    dm_.BreakJob = false;
    dm_.StartTarvish(name == "acAutoTarvish" ? TScanType::fromBroadcast : TScanType::fromList);
  } else if (name == "acIPScanSelect" || name == "acWalkSelectet") {
    const std::vector<std::string> lines = SelectionLines();
    if (lines.empty()) {
      messages_.ShowInformation(kMsgNoSelection);
      return true;
    }
    dm_.BreakJob = false;
    if (name == "acIPScanSelect")
      dm_.StartTarvish(TScanType::fromSelect, lines);
    else
      dm_.SnmpWalkFromList(lines);
  } else if (name == "acCancelScan") {
    dm_.BreakJob = true;  // the running scan sees it; the grid is read again when it ends
    return true;
  } else if (name == "acConfigEdit") {
    if (ShowConfig) ShowConfig();
  } else if (name == "acClose") {
    if (CloseWindow) CloseWindow();
  } else {
    return false;
  }
  if (OnRowsChanged) OnRowsChanged();
  return true;
}

void TMainFm::WriteSnmpLog(const std::string& text) {
  const std::string line = platform::FormatLogLine(text);
  LogLines.push_back(line);
  if (OnLogLine) OnLogLine(line);
  (void)platform::AppendLogLine(LogFileName, text);
}

void TMainFm::State() {
  if (OnState) OnState();
  if (dm_.ProcessMessages) dm_.ProcessMessages();
}

void TMainFm::ShowSnmpMsg(const std::string& msg) {
  StatusMessage = msg;
  WriteSnmpLog(msg);
  State();
}

void TMainFm::ShowSnmpRun(bool running) {
  Running = running;
  State();
}

void TMainFm::ShowSnmpRequest(std::int32_t id) {
  StatusRequest = std::to_string(id);
  if (OnState) OnState();
}

}  // namespace tarvish
