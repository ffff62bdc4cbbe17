#include "scan/BasicInfoSections.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <utmpx.h>

#include <cstring>
#include <fstream>

#include "platform/fsroot.h"
#include "platform/netif.h"
#include "platform/registry.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanFileReader.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

using testing::StringOutput;
using testing::TempDir;

// Runs one writer and reads back the one section it wrote.
ScanSection RunWriter(ScanContext& ctx, const SectionWriter& writer) {
  writer(ctx);
  ScanFileReader r;
  r.OpenRaw(ctx.ScanStream.Stream());
  ScanSection sec;
  platform::Status s;
  EXPECT_TRUE(r.Next(&sec, &s)) << s.message();
  EXPECT_FALSE(r.Next(&sec, &s));
  EXPECT_EQ(sec.rows.size(), 1u);
  return sec;
}

std::string Value(const ScanSection& s, const char* field) {
  const int i = s.FieldIndex(field);
  return i < 0 || s.rows.empty() ? "<absent>" : s.rows[0][static_cast<size_t>(i)];
}

// A fixture machine: host name, login history, registry and interface list.
struct FixtureMachine {
  explicit FixtureMachine(std::vector<platform::InterfaceAddress> ifs, const char* registry)
      : root(dir.path()), addresses(std::move(ifs)),
        reg(registry, platform::ScopedRegistryFixture::From::kText) {
    Write("proc/sys/kernel/hostname", "ws-042.corp.example\n");
    utmpx u;
    std::memset(&u, 0, sizeof u);
    u.ut_type = USER_PROCESS;
    std::strncpy(u.ut_user, "anna", sizeof u.ut_user);
    std::strncpy(u.ut_line, "tty2", sizeof u.ut_line);
    u.ut_tv.tv_sec = 1700000000;
    Write("var/log/wtmp", std::string(reinterpret_cast<const char*>(&u), sizeof u));
  }
  void Write(const std::string& rel, const std::string& data) {
    const std::filesystem::path p = std::filesystem::path(dir.path()) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  testing::TempDir dir;
  platform::ScopedFsRoot root;
  platform::ScopedInterfaceAddresses addresses;
  platform::ScopedRegistryFixture reg;
};

platform::InterfaceAddress If(const char* name, const char* address, unsigned flags,
                              bool ipv4 = true) {
  return platform::InterfaceAddress{name, ipv4, address, flags};
}

TEST(ScanBasicInfo, ValuesOfAFixtureMachine) {
  struct Case {
    const char* name;
    std::vector<platform::InterfaceAddress> ifs;
    const char* registry;
    const char* scanip;
    const char* oid;
  };
  const char* with_uid =
      "[HKEY_LOCAL_MACHINE\\Software\\Malvorn\\ENB\\Client]\n"
      "\"ENBClientUID\"=\"{0F6C2A52-7E43-4B0C-9F0A-2B3C4D5E6F70}\"\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters]\n"
      "\"srvcomment\"=dword:00000001\n";
  const Case cases[] = {
      {"two addresses",
       {If("lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK), If("eth0", "192.0.2.2", IFF_UP),
        If("eth0", "fe80::1", IFF_UP, false), If("wlan0", "198.51.100.7", IFF_UP)},
       with_uid, "192.0.2.2,198.51.100.7", "{0F6C2A52-7E43-4B0C-9F0A-2B3C4D5E6F70}"},
      {"one address, no client id", {If("eth0", "192.0.2.2", IFF_UP)}, "", "192.0.2.2", ""},
      {"no network", {If("lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK), If("eth1", "10.0.0.1", 0)},
       "", "", ""},
  };
  for (const Case& c : cases) {
    FixtureMachine m(c.ifs, c.registry);
    ASSERT_TRUE(m.reg.status().ok()) << m.reg.status().message();
    StringOutput out;
    ScanContext ctx(out);
    ctx.Options = BuiltinScanOptions();
    const ScanSection s = RunWriter(ctx, ScanBasicInfo);
    EXPECT_EQ(Value(s, "HOSTNAME"), "WS-042") << c.name;
    EXPECT_EQ(Value(s, "SCANIP"), c.scanip) << c.name;
    EXPECT_EQ(Value(s, "TRIVOKOID"), c.oid) << c.name;
    EXPECT_EQ(Value(s, "REG_USER"), "anna") << c.name;
    EXPECT_EQ(Value(s, "SRVCOMMENT"), "") << c.name;  // a value of the wrong type reads as empty
  }
}

TEST(ScanBasicInfo, CarriesTheScanStateAndTheOptionalField) {
  for (bool with_oid : {true, false}) {
    FixtureMachine m({}, "");
    StringOutput out;
    ScanContext ctx(out);
    ctx.Options = TScanOptions{};
    if (with_oid) ctx.Options.Extra = 1u << 13;
    ctx.ScanSystemUUID = "4C4C4544-0042-3510-8052-B4C04F4E3132";
    ctx.ScanDomain = "corp.example";
    ctx.IsAdmin = false;
    const ScanSection s = RunWriter(ctx, ScanBasicInfo);
    EXPECT_EQ(s.name, "SYSTEM19");
    EXPECT_EQ(s.fields.size(), with_oid ? 11u : 10u);
    EXPECT_EQ(Value(s, "TRIVOKOID"), with_oid ? "" : "<absent>");
    EXPECT_EQ(Value(s, "SYSTEMUUID"), ctx.ScanSystemUUID);
    EXPECT_EQ(Value(s, "REG_DOMAIN"), "corp.example");
    EXPECT_EQ(Value(s, "ISADMIN"), "0");
    EXPECT_EQ(Value(s, "TRIVOKVER"), "5.5.0.0");
    EXPECT_EQ(Value(s, "SRVCOMMENT"), "");
  }
}

TEST(ScanDialog, TwoEmptyValues) {
  StringOutput out;
  ScanContext ctx(out);
  const ScanSection s = RunWriter(ctx, ScanDialog);
  EXPECT_EQ(s.name, "SCANDIALOG");
  ASSERT_EQ(s.fields.size(), 2u);
  EXPECT_EQ(s.fields[0].name, "STANDORT");
  EXPECT_EQ(s.fields[1].name, "BESCHREIBUNG");
  EXPECT_EQ(s.rows[0], (std::vector<std::string>{"", ""}));
}

}  // namespace
}  // namespace scan
