// Local accounts and groups of the PC (the part the scan core uses).
#pragma once

#include <cstdint>
#include <string>

namespace sorvik {

struct TUserInfo {
  std::string Name, Comment, Sid, Domain, FullName;
  uint32_t SidType = 0;
  double LastLogon = 0;   // local date-time
  double LastLogoff = 0;
  double Expiration = 0;
  uint32_t LogonCount = 0;
  bool Disabled = false;
  uint32_t Flags = 0;
};

struct TGroupInfo {
  std::string Name, Comment, Sid, Domain;
  uint32_t SidType = 0;
};

// Accounts of the local PC. Refresh failures are exceptions; an index beyond a count gives
// an empty record.
class TAccounts {
 public:
  TAccounts();
  ~TAccounts();
  void RefreshUsers();
  void RefreshLocalGroups();
  void RefreshGlobalGroups();
  int UserCount() const;
  TUserInfo GetUser(int Index) const;
  int LocalGroupCount() const;
  TGroupInfo GetLocalGroup(int Index) const;
  int GlobalGroupCount() const;
  TGroupInfo GetGlobalGroup(int Index) const;
};

}  // namespace sorvik
