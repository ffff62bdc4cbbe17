// Shares, sessions, open files and connections of a computer, from the network management
// enumerations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/netshare.h"

namespace sorvik {

enum class TShareType : uint8_t { stDisk, stPrnQue, stCommDev, stIPC, stSpecial };
inline constexpr const char* ShareTypeNames[] = {"Disk", "Print", "Device", "IPC", "Special"};

// Every record starts zero, empty or false before it is filled.
struct TNTShareRecord {
  std::string Name;
  TShareType ShareType = TShareType::stDisk;
  std::string Comment;
  uint32_t Permissions = 0;  // 1 read, 2 write, 4 create, 8 execute, 16 delete, 32 attr, 64 perm
  uint32_t MaxUserCount = 0;  // 4294967295: no limit
  uint32_t CurUserCount = 0;
  std::string Path;
  std::string Password;
  bool SecurityDesc = false;
};

struct TNTSessionRecord {
  std::string Name;  // client computer
  std::string UserName;
  std::string SesiType;
  uint32_t OpenFiles = 0;
  uint32_t ConnectedTime = 0;  // seconds
  uint32_t IdleTime = 0;       // seconds
  bool Guest = false;
  std::string Transport;
};

struct TOpenFileRecord {
  std::string Name;
  std::string UserName;
  std::string Sharename;
  uint32_t Locks = 0;
  uint32_t Mode = 0;  // 1 read, 2 write, 4 create
  uint32_t ID = 0;
};

struct TConnectionRecord {
  std::string Name;
  std::string UserName;
  uint32_t ID = 0;
  TShareType ConnType = TShareType::stDisk;
  uint32_t Time = 0;  // seconds connected
  uint32_t OpenFiles = 0;
  uint32_t Users = 0;
};

// "-------" with position 1..7 replaced by R, W, C, X, D, A, P for the bits 1..64.
std::string GetSharePermissionsStr(uint32_t Permissions);

// ---- the network management enumerations -------------------------------------------------
// Entries as the Windows calls give them at the levels used. Each call answers 0 (all read),
// 234 (more data: call again with the resume handle it left) or another error code, and
// fills Entries with what it read.

struct SESSION_INFO_502 {
  std::string cname, username;
  uint32_t num_opens = 0, time = 0, idle_time = 0, user_flags = 0;
  std::string cltype_name, transport;
};
struct FILE_INFO_3 {
  uint32_t id = 0, permissions = 0, num_locks = 0;
  std::string pathname, username;
};
struct CONNECTION_INFO_1 {
  uint32_t id = 0, type = 0, num_opens = 0, num_users = 0, time = 0;
  std::string username, netname;
};
// The platform's SHARE_INFO_2.
using SHARE_INFO_2 = platform::SHARE_INFO_2;

template <class T>
using TNetEnumFunction =
    std::function<uint32_t(const std::string& Server, uint32_t* ResumeHandle, std::vector<T>* Entries)>;
// The bound functions; an empty one is not bound and is never called. Shares come from the
// platform (Samba's configuration); sessions, open files and connections have no source
// here and stay unbound.
struct TNetAPIFunctions {
  TNetEnumFunction<SHARE_INFO_2> NetShareEnum;
  TNetEnumFunction<SESSION_INFO_502> NetSessionEnum;
  TNetEnumFunction<FILE_INFO_3> NetFileEnum;
  std::function<uint32_t(const std::string& Server, const std::string& Qualifier,
                         uint32_t* ResumeHandle, std::vector<CONNECTION_INFO_1>* Entries)>
      NetConnectionEnum;
};
TNetAPIFunctions& NetAPI();
// For tests: other functions while the object lives.
class TScopedNetAPI {
 public:
  explicit TScopedNetAPI(TNetAPIFunctions Functions);
  ~TScopedNetAPI();
  TScopedNetAPI(const TScopedNetAPI&) = delete;
  TScopedNetAPI& operator=(const TScopedNetAPI&) = delete;

 private:
  TNetAPIFunctions FPrevious;
};

// The common loop: calls Call(&resume, &entries) from resume handle 0, hands every entry of
// a call answering 0 or 234 to Add in order, and calls again after 234. Stops at success, at
// any other answer and at a call that read nothing.
template <class T, class CallF, class AddF>
void EnumerateNet(CallF&& Call, AddF&& Add) {
  uint32_t resume = 0;
  while (true) {
    std::vector<T> entries;
    const uint32_t rc = Call(&resume, &entries);
    if ((rc != 0 && rc != 234) || entries.empty()) return;
    for (const T& e : entries) Add(e);
    if (rc == 0) return;
  }
}

// "" becomes "\\."; a value that does not start with "\" gets "\\" in front.
std::string NormalizeMachine(const std::string& Value);

// The shares, sessions and open files of a computer (Machine: the local computer name at
// first). Records are owned by the object; what the Get operations return stays valid until
// the next refresh of that list or the destruction.
class TNTShares {
 public:
  TNTShares();
  const std::string& Machine() const { return FMachine; }
  void SetMachine(const std::string& Value) { FMachine = NormalizeMachine(Value); }

  // Each replaces its list; a failing or unbound enumeration leaves it empty.
  void RefreshShares();
  void RefreshSessions();
  void RefreshOpenFiles();
  int ShareCount() const { return static_cast<int>(FShares.size()); }
  int SessionCount() const { return static_cast<int>(FSessions.size()); }
  int OpenFileCount() const { return static_cast<int>(FOpenFiles.size()); }
  // The record of item Index, or null when Index is not below the count.
  const TNTShareRecord* GetShare(int Index) const;
  const TNTSessionRecord* GetSession(int Index) const;
  const TOpenFileRecord* GetOpenFile(int Index) const;
  // The item texts: share name, client name, file identifier in decimal.
  const std::string& ShareText(int Index) const { return FShares.at(Index).first; }

 private:
  std::vector<std::pair<std::string, TNTShareRecord>> FShares;
  std::vector<std::pair<std::string, TNTSessionRecord>> FSessions;
  std::vector<std::pair<std::string, TOpenFileRecord>> FOpenFiles;
  std::string FMachine;
};

// The connections of a computer to a share (Qualifier: a share name) or from a client
// (Qualifier: "\\name").
class TConnections {
 public:
  TConnections();
  const std::string& Machine() const { return FMachine; }
  void SetMachine(const std::string& Value) { FMachine = NormalizeMachine(Value); }
  const std::string& Qualifier() const { return FQualifier; }
  void SetQualifier(const std::string& Value) { FQualifier = Value; }
  // Frees the previous records when AClearPrevious is set, then adds the connections.
  void Refresh(bool AClearPrevious);
  int ConnectionCount() const { return static_cast<int>(FConnections.size()); }
  const TConnectionRecord* GetConn(int Index) const;

 private:
  std::vector<std::pair<std::string, TConnectionRecord>> FConnections;
  std::string FMachine, FQualifier;
};

}  // namespace sorvik
