// Shares, sessions, open files and connections of a computer (the part the scan core uses).
#pragma once

#include <cstdint>
#include <string>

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

// The shares of a computer (machine = the computer name of the OS facts).
class TNTShares {
 public:
  TNTShares();
  ~TNTShares();
  void RefreshShares();
  int ShareCount() const;
  // The share's record; an index beyond the count leaves Rec as it was.
  void GetShare(int Index, TNTShareRecord& Rec) const;
};

// The network connections of a computer (machine = the computer name of the OS facts).
class TConnections {
 public:
  TConnections();
  ~TConnections();
  void Refresh(bool AClearPrevious);
  int ConnectionCount() const;
  // The connection's record; an index beyond the count leaves Rec as it was.
  void GetConn(int Index, TConnectionRecord& Rec) const;
};

}  // namespace sorvik
