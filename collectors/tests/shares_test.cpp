#include "collectors/Sorvik_Shares.h"

#include <gtest/gtest.h>

#include "platform/fsroot.h"

namespace sorvik {
namespace {

const std::string kFixtures = std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/";

TEST(Shares, SambaConfiguration) {
  platform::ScopedFsRoot root(kFixtures + "net-samba");
  TNTShares shares;
  shares.RefreshShares();
  struct Expected {
    const char* name;
    TShareType type;
    const char* comment;
    const char* path;
    uint32_t max;
  };
  const Expected expected[] = {
      {"homes", TShareType::stDisk, "Home Directories", "", 7},
      {"printers", TShareType::stPrnQue, "All Printers", "/var/spool/samba", 7},
      {"Daten", TShareType::stDisk, "Gemeinsame Daten", "/srv/daten", 30},
      {"IPC$", TShareType::stIPC, "", "/tmp", 7},
      {"scans", TShareType::stDisk, "", "/srv/scans", 7},
      {"Musik", TShareType::stDisk, "Musik von Anna", "/home/anna/Musik", 4294967295u},
  };
  ASSERT_EQ(shares.ShareCount(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < shares.ShareCount(); ++i) {
    const TNTShareRecord* r = shares.GetShare(i);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Name, expected[i].name);
    EXPECT_EQ(shares.ShareText(i), expected[i].name);
    EXPECT_EQ(r->ShareType, expected[i].type) << r->Name;
    EXPECT_EQ(r->Comment, expected[i].comment) << r->Name;
    EXPECT_EQ(r->Path, expected[i].path) << r->Name;
    EXPECT_EQ(r->MaxUserCount, expected[i].max) << r->Name;
    EXPECT_EQ(r->Permissions, 0u);
    EXPECT_EQ(r->CurUserCount, 0u);
    EXPECT_EQ(r->Password, "");
  }
  EXPECT_EQ(shares.GetShare(shares.ShareCount()), nullptr);
  EXPECT_EQ(shares.GetShare(-1), nullptr);

  // Another computer is no local server.
  shares.SetMachine("\\\\OTHERPC");
  shares.RefreshShares();
  EXPECT_EQ(shares.ShareCount(), 0);
}

TEST(Shares, WithoutSamba) {
  platform::ScopedFsRoot root(kFixtures + "net-eth");
  TNTShares shares;
  shares.RefreshShares();
  shares.RefreshSessions();
  shares.RefreshOpenFiles();
  EXPECT_EQ(shares.ShareCount(), 0);
  EXPECT_EQ(shares.SessionCount(), 0);
  EXPECT_EQ(shares.OpenFileCount(), 0);
  TConnections c;
  c.SetQualifier("Daten");
  c.Refresh(true);
  EXPECT_EQ(c.ConnectionCount(), 0);
  EXPECT_EQ(c.GetConn(0), nullptr);
}

TEST(Shares, EnumerationLoopAndTypes) {
  std::vector<uint32_t> resumes;
  TNetAPIFunctions f;
  f.NetShareEnum = [&](const std::string& server, uint32_t* resume, std::vector<SHARE_INFO_2>* out) {
    EXPECT_EQ(server, "\\\\.");
    resumes.push_back(*resume);
    SHARE_INFO_2 e;
    if (*resume == 0) {
      e.shi2_netname = "C$";
      e.shi2_type = 0x80000000u;
      e.shi2_passwd = "secret";
      e.shi2_permissions = 127;
      out->push_back(e);
      *resume = 77;
      return 234u;
    }
    e.shi2_netname = "IPC$";
    e.shi2_type = 0x80000003u;
    out->push_back(e);
    e.shi2_netname = "weird";
    e.shi2_type = 9;
    out->push_back(e);
    return 0u;
  };
  f.NetConnectionEnum = [&](const std::string&, const std::string& q, uint32_t*,
                            std::vector<CONNECTION_INFO_1>* out) {
    CONNECTION_INFO_1 c;
    c.id = 5;
    c.netname = q;
    for (uint32_t t : {0u, 1u, 3u, 0x80000000u, 0x80000003u}) {
      c.type = t;
      out->push_back(c);
    }
    return 0u;
  };
  bool with_session = false;
  f.NetSessionEnum = [&](const std::string&, uint32_t*, std::vector<SESSION_INFO_502>* out) {
    if (with_session) {
      SESSION_INFO_502 e;
      e.cname = "\\\\PC7";
      e.username = "anna";
      e.num_opens = 3;
      e.time = 60;
      e.idle_time = 5;
      e.user_flags = 1;
      e.cltype_name = "Linux";
      e.transport = "tcp";
      out->push_back(e);
    }
    return 0u;
  };
  TScopedNetAPI scoped(f);
  TNTShares shares;
  shares.SetMachine("");
  shares.RefreshShares();
  EXPECT_EQ(resumes, (std::vector<uint32_t>{0, 77}));
  ASSERT_EQ(shares.ShareCount(), 3);
  EXPECT_EQ(shares.GetShare(0)->ShareType, TShareType::stDisk);
  EXPECT_EQ(shares.GetShare(0)->Password, "");
  EXPECT_EQ(shares.GetShare(0)->Permissions, 127u);
  EXPECT_EQ(shares.GetShare(1)->ShareType, TShareType::stIPC);
  EXPECT_EQ(shares.GetShare(2)->ShareType, TShareType::stDisk);
  shares.RefreshSessions();
  EXPECT_EQ(shares.SessionCount(), 0);
  with_session = true;
  shares.RefreshSessions();
  ASSERT_EQ(shares.SessionCount(), 1);
  const TNTSessionRecord& s = *shares.GetSession(0);
  EXPECT_EQ(s.Name, "\\\\PC7");
  EXPECT_EQ(s.UserName, "anna");
  EXPECT_EQ(s.OpenFiles, 3u);
  EXPECT_EQ(s.SesiType, "Linux");
  EXPECT_EQ(s.ConnectedTime, 60u);
  EXPECT_EQ(s.IdleTime, 5u);
  EXPECT_TRUE(s.Guest);
  EXPECT_EQ(s.Transport, "tcp");

  TConnections c;
  c.SetQualifier("Daten");
  c.Refresh(true);
  c.Refresh(false);
  ASSERT_EQ(c.ConnectionCount(), 10);
  const TShareType types[] = {TShareType::stDisk, TShareType::stPrnQue, TShareType::stIPC,
                              TShareType::stSpecial, TShareType::stDisk};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.GetConn(i)->ConnType, types[i]) << i;
  EXPECT_EQ(c.GetConn(0)->Name, "Daten");
  c.Refresh(true);
  EXPECT_EQ(c.ConnectionCount(), 5);
}

TEST(Shares, MachineAndPermissionTexts) {
  const std::pair<const char*, const char*> machines[] = {
      {"", "\\\\."}, {"PC1", "\\\\PC1"}, {"\\\\PC1", "\\\\PC1"}, {"\\x", "\\x"}};
  TNTShares s;
  for (const auto& [in, out] : machines) {
    s.SetMachine(in);
    EXPECT_EQ(s.Machine(), out) << in;
  }
  EXPECT_EQ(GetSharePermissionsStr(0), "-------");
  EXPECT_EQ(GetSharePermissionsStr(127), "RWCXDAP");
  EXPECT_EQ(GetSharePermissionsStr(5), "R-C----");
  EXPECT_EQ(GetSharePermissionsStr(3), "RW-----");
  EXPECT_EQ(GetSharePermissionsStr(0xFFFFFF80u), "-------");
}

}  // namespace
}  // namespace sorvik
