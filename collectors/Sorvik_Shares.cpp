#include "collectors/Sorvik_Shares.h"

#include "collectors/Sorvik_Routines.h"

namespace sorvik {
namespace {

TNetAPIFunctions DefaultFunctions() {
  TNetAPIFunctions f;
  f.NetShareEnum = [](const std::string& Server, uint32_t* Resume, std::vector<SHARE_INFO_2>* Entries) {
    return platform::NetShareEnum(Server, Entries, Resume);
  };
  return f;
}

// Machine and qualifier go to the calls as texts of at most 256 characters.
std::string Limit(const std::string& s) { return s.substr(0, 256); }

TShareType TypeOf(uint32_t t) {
  switch (t) {
    case 1: return TShareType::stPrnQue;
    case 2: return TShareType::stCommDev;
    case 3: return TShareType::stIPC;
    default: return TShareType::stDisk;
  }
}

template <class L>
const auto* RecordAt(const L& list, int Index) {
  return Index >= 0 && Index < static_cast<int>(list.size()) ? &list[Index].second : nullptr;
}

}  // namespace

std::string GetSharePermissionsStr(uint32_t Permissions) {
  std::string out = "-------";
  const char letters[] = "RWCXDAP";
  for (int i = 0; i < 7; ++i)
    if (Permissions & (1u << i)) out[i] = letters[i];
  return out;
}

TNetAPIFunctions& NetAPI() {
  static TNetAPIFunctions f = DefaultFunctions();
  return f;
}

TScopedNetAPI::TScopedNetAPI(TNetAPIFunctions Functions) : FPrevious(NetAPI()) {
  NetAPI() = std::move(Functions);
}
TScopedNetAPI::~TScopedNetAPI() { NetAPI() = std::move(FPrevious); }

std::string NormalizeMachine(const std::string& Value) {
  if (Value.empty()) return "\\\\.";
  if (Value[0] != '\\') return "\\\\" + Value;
  return Value;
}

TNTShares::TNTShares() : FMachine(NormalizeMachine(GetMachineName())) {}

void TNTShares::RefreshShares() {
  FShares.clear();
  const auto& call = NetAPI().NetShareEnum;
  if (!call) return;
  const std::string server = Limit(FMachine);
  EnumerateNet<SHARE_INFO_2>(
      [&](uint32_t* resume, std::vector<SHARE_INFO_2>* entries) { return call(server, resume, entries); },
      [&](const SHARE_INFO_2& e) {
        TNTShareRecord r;
        r.Name = e.shi2_netname;
        r.Path = e.shi2_path;
        r.Comment = e.shi2_remark;
        r.CurUserCount = e.shi2_current_uses;
        r.MaxUserCount = e.shi2_max_uses;
        // The share password is not kept: nothing needs it, and it must not linger in memory.
        r.ShareType = TypeOf(e.shi2_type & 0xF);
        r.Permissions = e.shi2_permissions;
        FShares.emplace_back(r.Name, std::move(r));
      });
}

void TNTShares::RefreshSessions() {
  FSessions.clear();
  const auto& call = NetAPI().NetSessionEnum;
  if (!call) return;
  const std::string server = Limit(FMachine);
  EnumerateNet<SESSION_INFO_502>(
      [&](uint32_t* resume, std::vector<SESSION_INFO_502>* entries) { return call(server, resume, entries); },
      [&](const SESSION_INFO_502& e) {
        TNTSessionRecord r;
        r.Name = e.cname;
        r.UserName = e.username;
        r.OpenFiles = e.num_opens;
        r.SesiType = e.cltype_name;
        r.ConnectedTime = e.time;
        r.IdleTime = e.idle_time;
        r.Guest = e.user_flags == 1;
        r.Transport = e.transport;
        FSessions.emplace_back(r.Name, std::move(r));
      });
}

void TNTShares::RefreshOpenFiles() {
  FOpenFiles.clear();
  const auto& call = NetAPI().NetFileEnum;
  if (!call) return;
  const std::string server = Limit(FMachine);
  EnumerateNet<FILE_INFO_3>(
      [&](uint32_t* resume, std::vector<FILE_INFO_3>* entries) { return call(server, resume, entries); },
      [&](const FILE_INFO_3& e) {
        TOpenFileRecord r;
        r.Name = e.pathname;
        r.UserName = e.username;
        r.Locks = e.num_locks;
        r.Mode = e.permissions;
        r.ID = e.id;
        FOpenFiles.emplace_back(std::to_string(e.id), std::move(r));
      });
}

const TNTShareRecord* TNTShares::GetShare(int Index) const { return RecordAt(FShares, Index); }
const TNTSessionRecord* TNTShares::GetSession(int Index) const { return RecordAt(FSessions, Index); }
const TOpenFileRecord* TNTShares::GetOpenFile(int Index) const { return RecordAt(FOpenFiles, Index); }

TConnections::TConnections() : FMachine(NormalizeMachine(GetMachineName())) {}

void TConnections::Refresh(bool AClearPrevious) {
  if (AClearPrevious) FConnections.clear();
  const auto& call = NetAPI().NetConnectionEnum;
  if (!call) return;
  const std::string server = Limit(FMachine), qualifier = Limit(FQualifier);
  EnumerateNet<CONNECTION_INFO_1>(
      [&](uint32_t* resume, std::vector<CONNECTION_INFO_1>* entries) {
        return call(server, qualifier, resume, entries);
      },
      [&](const CONNECTION_INFO_1& e) {
        TConnectionRecord r;
        r.Name = e.netname;
        r.UserName = e.username;
        r.ID = e.id;
        r.ConnType = e.type == 0x80000000u ? TShareType::stSpecial : TypeOf(e.type <= 3 ? e.type : 0);
        r.Time = e.time;
        r.OpenFiles = e.num_opens;
        r.Users = e.num_users;
        FConnections.emplace_back(std::to_string(e.id), std::move(r));
      });
}

const TConnectionRecord* TConnections::GetConn(int Index) const { return RecordAt(FConnections, Index); }

}  // namespace sorvik
