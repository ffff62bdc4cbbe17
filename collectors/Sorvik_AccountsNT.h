// Local accounts and groups of the PC: users, local groups, global groups, member lookups.
//
// Linux: the local account database (passwd, group, shadow) below the fixture root; logon
// times from lastlog and the login history (wtmp). Accounts carry no security identifiers:
// the lookup fails and Sid holds the system's text for that failure. There are no global
// (domain) groups. The account-changing operations are not offered: they answer
// ERROR_NOT_SUPPORTED and change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/Sorvik_Datetime.h"

namespace sorvik {

struct TUserInfo {
  std::string Name, Comment, Sid;
  uint32_t NumberOfSubAuths = 0, SidLength = 0;
  std::string Domain;
  uint32_t SidType = 0;
  std::string FullName;
  TDateTime LastLogon = 0;   // UTC; 0 never
  TDateTime LastLogoff = 0;  // UTC; 0 unknown
  uint32_t LogonCount = 0;   // logins of the login history
  TDateTime Expiration = 0;  // -1 never expires
  bool Disabled = false;
  uint32_t Flags = 0;        // 2 disabled, 0x200 normal account
  std::string _Membership;
};

struct TGroupInfo {
  std::string Name, Comment, Sid;
  uint32_t NumberOfSubAuths = 0, SidLength = 0;
  std::string Domain;
  uint32_t SidType = 0;
};

inline constexpr uint32_t UF_ACCOUNTDISABLE = 0x0002;
inline constexpr uint32_t UF_NORMAL_ACCOUNT = 0x0200;
inline constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr uint32_t ERROR_NONE_MAPPED = 1332;
inline constexpr uint32_t NERR_UserNotFound = 2221;
// The text of a failed account lookup (ERROR_NONE_MAPPED).
inline constexpr const char* kNoSidMappingText =
    "No mapping between account names and security IDs was done.";

class TAccounts {
 public:
  TAccounts();
  ~TAccounts();
  TAccounts(const TAccounts&) = delete;
  TAccounts& operator=(const TAccounts&) = delete;

  void Clear();
  // 0, or the system error code (errno) when the account database cannot be read; the list
  // is then empty.
  uint32_t RefreshUsers();
  void RefreshLocalGroups();
  void RefreshGlobalGroups();

  int UserCount() const { return static_cast<int>(FUsers.size()); }
  int LocalGroupCount() const { return static_cast<int>(FLocalGroups.size()); }
  int GlobalGroupCount() const { return static_cast<int>(FGlobalGroups.size()); }
  // The record at the index (0-based), owned by the list; nullptr at or beyond the count.
  const TUserInfo* GetUser(int Index) const;
  const TGroupInfo* GetLocalGroup(int Index) const;
  const TGroupInfo* GetGlobalGroup(int Index) const;
  // First user by name / by SID text, ignoring case; nullptr when none.
  const TUserInfo* FindUser(const std::string& AName) const;
  const TUserInfo* FindUserSID(const std::string& ASID) const;

  // Local groups of a user, directly (member lists) or as primary group.
  void GetUserLocalGroups(const std::string& AUsername, std::vector<std::string>& AList) const;
  // Always empty: there are no global groups.
  void GetUserGlobalGroups(const std::string& AUsername, std::vector<std::string>& AList) const;
  // Members of a local group as "machine\name".
  void GetLocalGroupUsers(const std::string& AGroupname, std::vector<std::string>& AList) const;
  void GetGlobalGroupUsers(const std::string& AGroupname, std::vector<std::string>& AList) const;
  // True when the user is in a listed local group of domain "BUILTIN" other than "Guests".
  bool IsStandardUser(const std::string& AUsername) const;

  // Not offered: ERROR_NOT_SUPPORTED. Enable/Disable give NERR_UserNotFound for a name not
  // in the user list and 0 when the account already is in the asked state.
  uint32_t CreateAccount(const std::string& AName, const std::string& APwd);
  uint32_t DeleteAccount(const std::string& AName);
  uint32_t EnableAccount(const std::string& AName);
  uint32_t DisableAccount(const std::string& AName);
  uint32_t SetMembership(const std::string& AAccount, const std::string& AGroup, bool Adelete);

  const std::string& Machine() const { return FMachine; }
  void SetMachine(const std::string& Value);
  const std::string& ServerName() const { return FServerName; }

 private:
  uint32_t ChangeDisabled(const std::string& AName, bool ADisable);

  std::vector<TUserInfo> FUsers;
  std::vector<TGroupInfo> FLocalGroups, FGlobalGroups;
  std::string FMachine;
  std::string FServerName = "\\\\.";
};

}  // namespace sorvik
