#include "collectors/Sorvik_AccountsNT.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "collectors/RtlUtils.h"
#include "platform/machine.h"
#include "platform/sessions.h"
#include "platform/userdb.h"

namespace sorvik {
namespace {

uint32_t ErrorCodeOf(const platform::Status& s) {
  if (s.IsNotFound()) return ENOENT;
  if (s.IsAccessDenied()) return EACCES;
  return EIO;
}

// First GECOS field: the full name; the other fields: the comment.
void SplitGecos(const std::string& gecos, std::string* full, std::string* comment) {
  size_t c = gecos.find(',');
  *full = gecos.substr(0, c);
  *comment = c == std::string::npos ? std::string() : gecos.substr(c + 1);
  while (!comment->empty() && comment->back() == ',') comment->pop_back();
}

// Account lookup: there are no identifiers, so every lookup fails the same way.
template <typename Rec>
void LookupAccount(Rec& r) {
  r.Sid = kNoSidMappingText;
}

struct LoginFacts {
  int64_t last_login = 0, last_logout = 0;
  uint32_t count = 0;
};

// Logins per user from the login history: count, last login and the logout that ended it.
std::map<std::string, LoginFacts> LoginHistory() {
  std::map<std::string, LoginFacts> out;
  std::vector<platform::LoginEvent> ev;
  if (!platform::ReadLoginHistory(&ev).ok()) return out;
  std::map<std::string, std::string> line_user;  // open logins by line
  for (const platform::LoginEvent& e : ev) {
    using K = platform::LoginEvent::Kind;
    if (e.kind == K::kLogin) {
      LoginFacts& f = out[e.record.user];
      ++f.count;
      f.last_login = e.record.time;
      f.last_logout = 0;
      line_user[e.record.line] = e.record.user;
    } else if (e.kind == K::kLogout) {
      auto it = line_user.find(e.record.line);
      if (it == line_user.end()) continue;
      out[it->second].last_logout = e.record.time;
      line_user.erase(it);
    }
  }
  return out;
}

}  // namespace

TAccounts::TAccounts() = default;
TAccounts::~TAccounts() { Clear(); }

void TAccounts::Clear() {
  FUsers.clear();
  FLocalGroups.clear();
  FGlobalGroups.clear();
}

void TAccounts::SetMachine(const std::string& Value) {
  FMachine = Value;
  FServerName = Value.empty() ? "\\\\." : "\\\\" + Value;
}

uint32_t TAccounts::RefreshUsers() {
  FUsers.clear();
  std::vector<platform::LocalUser> users;
  platform::Status s = platform::ListLocalUsers(&users);
  if (!s.ok()) return ErrorCodeOf(s);
  std::map<std::string, platform::ShadowStatus> shadow;
  std::vector<platform::ShadowStatus> sh;
  if (platform::ListShadowStatus(&sh).ok())
    for (auto& e : sh) shadow.emplace(e.name, e);
  const std::map<std::string, LoginFacts> logins = LoginHistory();
  for (const platform::LocalUser& u : users) {
    TUserInfo r;
    r.Name = u.name;
    SplitGecos(u.gecos, &r.FullName, &r.Comment);
    int64_t last = 0;
    (void)platform::ReadLastLogTime(u.uid, &last);
    auto lf = logins.find(u.name);
    if (lf != logins.end()) {
      if (last == 0) last = lf->second.last_login;
      if (lf->second.last_logout >= lf->second.last_login && lf->second.last_logout > 0)
        r.LastLogoff = UnixToDateTime(lf->second.last_logout);
      r.LogonCount = lf->second.count;
    }
    if (last > 0) r.LastLogon = UnixToDateTime(last);
    r.Flags = UF_NORMAL_ACCOUNT;
    r.Expiration = -1;
    auto sp = shadow.find(u.name);
    if (sp != shadow.end()) {
      if (sp->second.locked) r.Flags |= UF_ACCOUNTDISABLE;
      if (sp->second.expire_day >= 0) r.Expiration = UnixToDateTime(sp->second.expire_day * 86400);
    }
    r.Disabled = (r.Flags & UF_ACCOUNTDISABLE) != 0;
    LookupAccount(r);
    FUsers.push_back(std::move(r));
  }
  return 0;
}

void TAccounts::RefreshLocalGroups() {
  FLocalGroups.clear();
  std::vector<platform::LocalGroup> groups;
  if (!platform::ListLocalGroups(&groups).ok()) return;
  for (const platform::LocalGroup& g : groups) {
    TGroupInfo r;
    r.Name = g.name;
    LookupAccount(r);
    FLocalGroups.push_back(std::move(r));
  }
}

void TAccounts::RefreshGlobalGroups() { FGlobalGroups.clear(); }

const TUserInfo* TAccounts::GetUser(int Index) const {
  return Index >= 0 && Index < UserCount() ? &FUsers[static_cast<size_t>(Index)] : nullptr;
}
const TGroupInfo* TAccounts::GetLocalGroup(int Index) const {
  return Index >= 0 && Index < LocalGroupCount() ? &FLocalGroups[static_cast<size_t>(Index)]
                                                 : nullptr;
}
const TGroupInfo* TAccounts::GetGlobalGroup(int Index) const {
  return Index >= 0 && Index < GlobalGroupCount() ? &FGlobalGroups[static_cast<size_t>(Index)]
                                                  : nullptr;
}

const TUserInfo* TAccounts::FindUser(const std::string& AName) const {
  for (const TUserInfo& u : FUsers)
    if (SameText(u.Name, AName)) return &u;
  return nullptr;
}

const TUserInfo* TAccounts::FindUserSID(const std::string& ASID) const {
  for (const TUserInfo& u : FUsers)
    if (SameText(u.Sid, ASID)) return &u;
  return nullptr;
}

void TAccounts::GetUserLocalGroups(const std::string& AUsername,
                                   std::vector<std::string>& AList) const {
  AList.clear();
  std::vector<platform::LocalUser> users;
  std::vector<platform::LocalGroup> groups;
  if (!platform::ListLocalGroups(&groups).ok()) return;
  uint32_t primary = UINT32_MAX;
  if (platform::ListLocalUsers(&users).ok())
    for (const auto& u : users)
      if (u.name == AUsername) {
        primary = u.gid;
        break;
      }
  for (const platform::LocalGroup& g : groups) {
    bool member = g.gid == primary;
    for (const std::string& m : g.members) member = member || m == AUsername;
    if (member) AList.push_back(g.name);
  }
}

void TAccounts::GetUserGlobalGroups(const std::string&, std::vector<std::string>& AList) const {
  AList.clear();
}

void TAccounts::GetLocalGroupUsers(const std::string& AGroupname,
                                   std::vector<std::string>& AList) const {
  AList.clear();
  std::vector<platform::LocalGroup> groups;
  std::vector<platform::LocalUser> users;
  if (!platform::ListLocalGroups(&groups).ok()) return;
  std::string machine = FMachine;
  if (machine.empty()) (void)platform::MachineName(&machine);
  for (const platform::LocalGroup& g : groups) {
    if (g.name != AGroupname) continue;
    std::vector<std::string> names = g.members;
    if (platform::ListLocalUsers(&users).ok())
      for (const auto& u : users)
        if (u.gid == g.gid && std::find(names.begin(), names.end(), u.name) == names.end())
          names.push_back(u.name);
    for (const std::string& n : names) AList.push_back(machine + "\\" + n);
    return;
  }
}

void TAccounts::GetGlobalGroupUsers(const std::string&, std::vector<std::string>& AList) const {
  AList.clear();
}

bool TAccounts::IsStandardUser(const std::string& AUsername) const {
  if (FLocalGroups.empty()) return false;
  std::vector<std::string> mine;
  GetUserLocalGroups(AUsername, mine);
  for (const TGroupInfo& g : FLocalGroups) {
    if (!SameText(g.Domain, "BUILTIN") || SameText(g.Name, "Guests")) continue;
    for (const std::string& m : mine)
      if (SameText(m, g.Name)) return true;
  }
  return false;
}

uint32_t TAccounts::CreateAccount(const std::string&, const std::string&) {
  return ERROR_NOT_SUPPORTED;
}
uint32_t TAccounts::DeleteAccount(const std::string&) { return ERROR_NOT_SUPPORTED; }
uint32_t TAccounts::SetMembership(const std::string&, const std::string&, bool) {
  return ERROR_NOT_SUPPORTED;
}

uint32_t TAccounts::ChangeDisabled(const std::string& AName, bool ADisable) {
  const TUserInfo* u = FindUser(AName);
  if (!u) return NERR_UserNotFound;
  if (((u->Flags & UF_ACCOUNTDISABLE) != 0) == ADisable) return 0;
  return ERROR_NOT_SUPPORTED;
}
uint32_t TAccounts::EnableAccount(const std::string& AName) { return ChangeDisabled(AName, false); }
uint32_t TAccounts::DisableAccount(const std::string& AName) { return ChangeDisabled(AName, true); }

}  // namespace sorvik
