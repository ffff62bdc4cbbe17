/*
 * Checks the account collector against a small made-up file tree and then against the real
 * machine. The fixture writes passwd, group, shadow, lastlog and wtmp files whose entries overlap
 * on purpose, so the tests show which source supplies each field. A scoped root directs the
 * platform's reads to that tree, and must be in place before the first refresh. The last test sets
 * no such root and compares with getent.
 */
#include <gtest/gtest.h>
#include <lastlog.h>
#include <unistd.h>
#include <utmpx.h>

#include <cstring>

#include "collectors/Sorvik_AccountsNT.h"
#include "collectors/tests/fixture_tree.h"
#include "collectors/tests/peer.h"
#include "platform/fsroot.h"

namespace sorvik {
namespace {

// Builds one raw wtmp record. The zero fill leaves no stray bytes in unused fields, and the text
// fields are fixed-width, so a name that fills its field has no terminator.
std::string Utmp(short type, const char* user, const char* line, int64_t t) {
  utmpx u;
  std::memset(&u, 0, sizeof u);
  u.ut_type = type;
  std::strncpy(u.ut_user, user, sizeof u.ut_user);
  std::strncpy(u.ut_line, line, sizeof u.ut_line);
  u.ut_tv.tv_sec = static_cast<int32_t>(t);
  return std::string(reinterpret_cast<const char*>(&u), sizeof u);
}

struct AccountFixture {
  AccountFixture() {
    // The account "locked" has an empty comment field and primary group 100, which the group file
    // calls "users".
    tree.Write("etc/passwd",
               "root:x:0:0:root:/root:/bin/bash\n"
               "anna:x:1000:1000:Anna Berg,Room 4,,:/home/anna:/bin/bash\n"
               "locked:x:1001:100::/home/locked:/bin/sh\n");
    tree.Write("etc/group",
               "root:x:0:\nusers:x:100:anna\nanna:x:1000:\nsudo:x:27:anna,locked\n");
    tree.Write("etc/shadow",
               "root:$6$hash:19000:0:99999:7:::\n"
               "anna:$6$hash:19000:0:99999:7::20000:\n"
               "locked:!$6$hash:19000:0:99999:7:::\n");
    // lastlog: anna (uid 1000) at 1700000000.
    std::string ll(sizeof(struct lastlog) * 1001, '\0');
    // The file is an array indexed by uid, so uid 1000 needs 1001 records. Root's record is all
    // zero, and uid 1001 lies past the end, which leaves only wtmp to date that account's login.
    struct lastlog rec {};
    rec.ll_time = 1700000000;
    std::memcpy(&ll[sizeof rec * 1000], &rec, sizeof rec);
    tree.Write("var/log/lastlog", ll);
    // The first login of anna on tty1 ends after an hour, while the later one on tty2 has no end
    // record.
    tree.Write("var/log/wtmp", Utmp(USER_PROCESS, "anna", "tty1", 1690000000) +
                                   Utmp(DEAD_PROCESS, "", "tty1", 1690003600) +
                                   Utmp(USER_PROCESS, "locked", "pts/0", 1695000000) +
                                   Utmp(USER_PROCESS, "anna", "tty2", 1700000000));
  }
  test::FixtureTree tree;
};

TEST(Accounts, UsersAndGroupsOfTheAccountFiles) {
  AccountFixture fx;
  platform::ScopedFsRoot root(fx.tree.path());
  TAccounts a;
  EXPECT_EQ(a.RefreshUsers(), 0u);
  a.RefreshLocalGroups();
  a.RefreshGlobalGroups();
  ASSERT_EQ(a.UserCount(), 3);
  EXPECT_EQ(a.GetUser(3), nullptr);
  const TUserInfo* anna = a.FindUser("ANNA");
  ASSERT_NE(anna, nullptr);
  EXPECT_EQ(anna->FullName, "Anna Berg");
  EXPECT_EQ(anna->Comment, "Room 4");
  // The shadow file counts expiry in days, hence the factor 86400; an empty field gives -1, as for
  // "locked" below.
  EXPECT_EQ(anna->Expiration, UnixToDateTime(20000LL * 86400));
  EXPECT_EQ(anna->LastLogon, UnixToDateTime(1700000000));
  // Two login records name anna; the DEAD_PROCESS record adds nothing.
  EXPECT_EQ(anna->LogonCount, 2u);
  EXPECT_EQ(anna->LastLogoff, 0);  // the last login has not ended
  EXPECT_FALSE(anna->Disabled);
  EXPECT_EQ(anna->Sid, kNoSidMappingText);
  const TUserInfo* locked = a.GetUser(2);
  EXPECT_TRUE(locked->Disabled);
  EXPECT_EQ(locked->Flags, UF_NORMAL_ACCOUNT | UF_ACCOUNTDISABLE);
  EXPECT_EQ(locked->Expiration, -1);
  EXPECT_EQ(locked->LastLogon, UnixToDateTime(1695000000));  // from the login history
  EXPECT_EQ(a.GetUser(0)->LastLogon, 0);

  ASSERT_EQ(a.LocalGroupCount(), 4);
  EXPECT_EQ(a.GetLocalGroup(3)->Name, "sudo");
  EXPECT_EQ(a.GlobalGroupCount(), 0);
  std::vector<std::string> list;
  a.GetUserLocalGroups("anna", list);
  // The group "anna" names no members and appears because it is her primary group. The order is
  // that of the group file.
  EXPECT_EQ(list, (std::vector<std::string>{"users", "anna", "sudo"}));
  a.SetMachine("WS1");
  a.GetLocalGroupUsers("users", list);
  // The group line names only anna; "locked" belongs through its primary group 100.
  EXPECT_EQ(list, (std::vector<std::string>{"WS1\\anna", "WS1\\locked"}));
  EXPECT_FALSE(a.IsStandardUser("anna"));  // no BUILTIN groups here
}

TEST(Accounts, ChangesAreNotOfferedAndUnknownNamesAreErrors) {
  AccountFixture fx;
  platform::ScopedFsRoot root(fx.tree.path());
  TAccounts a;
  ASSERT_EQ(a.RefreshUsers(), 0u);
  // Asking for the state an account already has succeeds, while a real change is refused.
  EXPECT_EQ(a.EnableAccount("anna"), 0u);  // already enabled: nothing to do
  EXPECT_EQ(a.DisableAccount("locked"), 0u);
  EXPECT_EQ(a.DisableAccount("anna"), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(a.EnableAccount("nobody-here"), NERR_UserNotFound);
  EXPECT_EQ(a.CreateAccount("x", "pw"), ERROR_NOT_SUPPORTED);
  // A prefixed name gets the same refusal, not an unknown-user error.
  EXPECT_EQ(a.DeleteAccount("DOM\\anna"), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(a.SetMembership("WS1\\anna", "sudo", false), ERROR_NOT_SUPPORTED);
}

TEST(Accounts, MissingPasswdFileIsAnError) {
  test::FixtureTree empty;
  platform::ScopedFsRoot root(empty.path());
  TAccounts a;
  EXPECT_NE(a.RefreshUsers(), 0u);
  EXPECT_EQ(a.UserCount(), 0);
}

TEST(Accounts, AgreeWithGetentOnThisMachine) {
  // Limiting getent to the files source keeps network accounts out of the comparison.
  const std::string users = test::PeerOutput("getent -s files passwd | cut -d: -f1");
  const std::string groups = test::PeerOutput("getent -s files group | cut -d: -f1");
  if (users.empty()) GTEST_SKIP() << "no getent";
  TAccounts a;
  ASSERT_EQ(a.RefreshUsers(), 0u);
  a.RefreshLocalGroups();
  std::string mine;
  // Joined in list order without a final newline, so order is compared as well as names.
  for (int i = 0; i < a.UserCount(); ++i) mine += (i ? "\n" : "") + a.GetUser(i)->Name;
  EXPECT_EQ(mine, users);
  mine.clear();
  for (int i = 0; i < a.LocalGroupCount(); ++i) mine += (i ? "\n" : "") + a.GetLocalGroup(i)->Name;
  EXPECT_EQ(mine, groups);
}

}  // namespace
}  // namespace sorvik
