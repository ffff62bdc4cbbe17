#include "audit/ztMain.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "client/ClientRoutines.h"
#include "platform/fsroot.h"
#include "platform/proclist.h"
#include "platform/registry.h"

namespace audit {
namespace {

std::string ProgramKey(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

}  // namespace

bool ProcessRunning(const std::string& name) {
  const std::string want = ProgramKey(name);
  std::vector<uint32_t> pids;
  if (!platform::ListProcessIds(&pids).ok()) return false;
  for (uint32_t pid : pids) {
    std::string exe, comm;
    if (platform::ProcessImagePath(pid, &exe).ok()) {
      const auto slash = exe.rfind('/');
      if (ProgramKey(exe.substr(slash == std::string::npos ? 0 : slash + 1)) == want) return true;
    }
    if (platform::ReadRootedFile("/proc/" + std::to_string(pid) + "/comm", &comm).ok()) {
      while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
      // comm holds at most 15 characters.
      if (!comm.empty() && ProgramKey(comm) == (want.size() > 15 ? want.substr(0, 15) : want)) return true;
    }
  }
  return false;
}

// ---- TfmIpRange

void TfmIpRange::SetBox(int index, int value) { Boxes.at(static_cast<std::size_t>(index)) = std::clamp(value, 0, 255); }

void TfmIpRange::PresetIpRange(const TNetworkCalc& calc) {
  const TIpBox box = audit::PresetIpRange(calc);
  for (int k = 0; k < 4; ++k) {
    Boxes[static_cast<std::size_t>(k)] = box.From[static_cast<std::size_t>(k)];
    Boxes[static_cast<std::size_t>(k + 4)] = box.To[static_cast<std::size_t>(k)];
  }
}

TIpBox TfmIpRange::Box() const {
  TIpBox box;
  for (std::size_t k = 0; k < 4; ++k) {
    box.From[k] = Boxes[k];
    box.To[k] = Boxes[k + 4];
  }
  return box;
}

bool TfmIpRange::FormCloseQuery(bool ok, client::TMessages& messages) {
  if (!ok) return true;
  ipRange.clear();
  try {
    ipRange = BuildIpList(Box());
  } catch (const std::length_error& e) {
    messages.ShowError(e.what());
    return false;
  }
  return true;
}

// ---- TScanConfigFm

TScanConfigFm::TScanConfigFm(TDM& dm) : dm_(dm) {
  edFTPServer = client::ReadRegString(platform::HKEY_CURRENT_USER, kConfigKey, "edFTPServer.Text");
  auto reg = client::OpenRegistryRead();
  if (reg->OpenKeyReadOnly(kConfigKey) && reg->ValueExists("PortSpinEdit.Value"))
    PortSpinEdit = std::clamp(client::ReadRegInteger(platform::HKEY_CURRENT_USER, kConfigKey, "PortSpinEdit.Value"), 0,
                              65535);
  dm_.FTPServer = edFTPServer;
  dm_.FTPPort = PortSpinEdit;
}

void TScanConfigFm::FormShow() {
  if (edFTPServer.empty()) edFTPServer = client::ReadComputerName();
}

void TScanConfigFm::FormClose() {
  PortSpinEdit = std::clamp(PortSpinEdit, 0, 65535);
  client::WriteRegString(platform::HKEY_CURRENT_USER, kConfigKey, "edFTPServer.Text", edFTPServer);
  client::WriteRegInteger(platform::HKEY_CURRENT_USER, kConfigKey, "PortSpinEdit.Value", PortSpinEdit);
  dm_.FTPServer = edFTPServer;
  dm_.FTPPort = PortSpinEdit;
}

// ---- TztMainFm

const std::vector<TztMainFm::TAction>& TztMainFm::Actions() {
  static const std::vector<TAction> actions = {
      {"acIpAdd", "IPs hinzuf\xC3\xBCgen", "submenu"},
      {"acAddIpFromFile", "IP Text Liste importieren", "submenu"},
      {"acConfig", "Einstellungen", "submenu"},
      {"acClose", "Schlie\xC3\x9F" "en", "submenu"},
      {"acScanSelectedIp", "Client installieren", "bar popup"},
      {"acReScanSelected", "Client erneut installieren", "bar popup"},
      {"acUninstallSelected", "Client deinstallieren", "bar popup"},
      {"acScanSelectedHost", "Hostnamen aufl\xC3\xB6sen", "popup"},
      {"acScanAll", "Alles Ausw\xC3\xA4hlen und  Clients installieren", ""},
      {"acResetSelected", "Auswahl zur\xC3\xBC" "cksetzen", ""},
      {"acExcludeSelected", "Auswahl ausschlie\xC3\x9F" "en", ""},
      {"acNetMonitor", "Auto Scan", ""},
      {"acLocalIPList", "Lokale IP", ""},
  };
  return actions;
}

TztMainFm::TztMainFm(TDM& dm, client::TMessages& messages) : dm_(dm), messages_(messages) {
  dm_.OnScanMsg = [this](const std::string& m) { ShowScanMsg(m); };
  dm_.OnThreadMsg = [this](int n) { ShowThreadCount(n); };
}

TztMainFm::~TztMainFm() {
  dm_.OnScanMsg = nullptr;
  dm_.OnThreadMsg = nullptr;
}

void TztMainFm::ShowScanMsg(const std::string& Msg) {
  LastMessage = Msg;
  if (OnStatus) OnStatus();
}

void TztMainFm::ShowThreadCount(int Count) {
  myThreadCount = Count;
  if (OnStatus) OnStatus();
}

std::vector<std::string> TztMainFm::ReadIpListFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Die Datei " + path + " kann nicht gelesen werden");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 64) throw std::runtime_error("Zeile " + std::to_string(lines.size() + 1) + " ist zu lang");
    if (lines.size() >= kMaxIpListCount)
      throw std::runtime_error("Die Liste hat mehr als " + std::to_string(kMaxIpListCount) + " Zeilen");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool TztMainFm::Execute(const std::string& name) {
  try {
    if (name == "acIpAdd") {
      IpRange.PresetIpRange(dm_.NetworkCalc);
      if (ShowIpRange && ShowIpRange(IpRange)) dm_.AddIpFromList(IpRange.ipRange);
    } else if (name == "acAddIpFromFile") {
      const std::string path = OpenIpListFile ? OpenIpListFile() : "";
      if (!path.empty()) dm_.AddIpFromList(ReadIpListFile(path));
    } else if (name == "acConfig") {
      if (ShowConfig) ShowConfig();
    } else if (name == "acClose") {
      StopFlag().store(true);
      if (CloseWindow) CloseWindow();
    } else if (name == "acScanSelectedIp" || name == "acReScanSelected") {
      StartJobsForSelection(svInstallAuto);
    } else if (name == "acUninstallSelected") {
      StartJobsForSelection(svUninstall);
    } else if (name == "acScanSelectedHost") {
      StartJobsForSelection(svGetHostName);
    } else if (name == "acScanAll") {
      if (SelectAll) SelectAll();
      StartJobsForSelection(svInstallAuto);
    } else if (name == "acResetSelected") {
      SetSelectionStatus(0, "Refresh");
    } else if (name == "acExcludeSelected") {
      SetSelectionStatus(6, "Exclude for Scanns");
    } else if (name == "acNetMonitor") {
      NetMonitorOn = !NetMonitorOn;
      if (NetMonitorOn &&
          !messages_.AskYesNo("Die Aktivierung der Netzwerkmonitor Funktion ben\xC3\xB6tigt administrative Rechte. "
                              "W\xC3\xA4hrend des Monitoring sind andere Funktionen deaktiviert! Monitor jetzt aktivieren?")) {
        NetMonitorOn = false;
        return true;
      }
      try {
        dm_.ScanJobAutoUpdate.Open();
      } catch (const std::exception& e) {
        messages_.ShowError(std::string("Die Tabelle kann nicht ge\xC3\xB6" "ffnet werden.\n\nFehlermeldung: ") + e.what());
        NetMonitorOn = false;
      }
    } else if (name == "acLocalIPList") {
      // no effect
    } else {
      return false;
    }
  } catch (const std::exception& e) {
    messages_.ShowError(e.what());
  }
  return true;
}

void TztMainFm::StartJobsForSelection(TInstMethode Methode) {
  const auto rows = SelectedRows ? SelectedRows() : std::vector<std::pair<int, std::string>>{};
  if (rows.empty()) {
    messages_.ShowInformation(kMsgNoSelection);
    return;
  }
  dm_.SetPassiveMode = true;
  std::vector<std::string> jobs;
  for (const auto& [rec, ip] : rows) {
    if (StopFlag().load()) break;
    jobs.push_back(std::to_string(rec) + "=" + ip);
  }
  if (ClearSelection) ClearSelection();
  dm_.AddScanJobFromList(jobs, Methode);
}

void TztMainFm::SetSelectionStatus(int Status, const std::string& Msg) {
  const auto rows = SelectedRows ? SelectedRows() : std::vector<std::pair<int, std::string>>{};
  for (const auto& [rec, ip] : rows) {
    if (StopFlag().load()) break;
    dm_.UpdateScanTable({rec, std::nullopt, std::nullopt, std::nullopt, Msg, static_cast<std::int16_t>(Status), 0});
  }
  if (ClearSelection) ClearSelection();
}

bool TztMainFm::FormCloseQuery() {
  if (myThreadCount > 0) {
    messages_.ShowInformation(kMsgWaitForThreads);
    return false;
  }
  return true;
}

void TztMainFm::Timer1Timer() {
  if (timer_done_) return;
  timer_done_ = true;
  if (!IsRunning("mardoc")) messages_.ShowInformation(kMsgStartMardoc);
}

}  // namespace audit
