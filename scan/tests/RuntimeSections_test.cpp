/*
 * Runs the writers for accounts, services, security products and processes directly, without the
 * dispatcher, and parses the sections they put into the context. Accounts and services read a
 * small file tree in a temporary directory, which ScopedFsRoot puts in place of the real root.
 * That tree has to be written before the writer is called. Processes are read from the live host,
 * so there the checks look for the test's own process and for rules that hold on any machine.
 */
#include "scan/RuntimeSections.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "collectors/Sorvik_AccountsNT.h"
#include "platform/fsroot.h"
#include "platform/process.h"
#include "platform/proclist.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanFileReader.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

using testing::Sections;

using testing::FieldValue;
using testing::StringOutput;
using testing::TempDir;

// `rel` must be relative: joined to an absolute path, std::filesystem would drop the temporary
// directory. The stream closes within the statement, so the data is on disk when the function
// returns.
void Write(const TempDir& d, const std::string& rel, const std::string& data) {
  const std::filesystem::path p = std::filesystem::path(d.path()) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

TEST(ScanAccounts, UsersAndGroupsBySubSectionBits) {
  TempDir d;
  // The second entry fills only the first comma-separated part of its comment field, and just that
  // part, "Anna Berg", is expected as FULLNAME.
  Write(d, "etc/passwd", "root:x:0:0:root:/root:/bin/bash\nanna:x:1000:1000:Anna Berg,,,:/home/anna:/bin/sh\n");
  Write(d, "etc/group", "root:x:0:\nusers:x:100:anna\n");
  platform::ScopedFsRoot root(d.path());
  for (bool groups : {true, false}) {
    StringOutput out;
    ScanContext ctx(out);
    ctx.Options = BuiltinScanOptions();
    // The built-in options have Main bit 25 on and bit 26 off. Adding 26 gives three sections;
    // clearing 25 leaves LOCALUSER as the only one.
    if (groups) ctx.Options.Main |= 1u << 26;  // GLOBALGROUPS too
    else ctx.Options.Main &= ~(1u << 25);      // LOCALUSER alone
    ScanAccounts(ctx);
    const auto secs = Sections(ctx);
    ASSERT_EQ(secs.size(), groups ? 3u : 1u);
    const ScanSection& u = secs[0];
    EXPECT_EQ(u.name, "LOCALUSER");
    ASSERT_EQ(u.rows.size(), 2u);
    // Row indexes start at 0 but POS starts at 1, so the second row carries "2".
    EXPECT_EQ(FieldValue(u, "POS", 1), "2");
    EXPECT_EQ(FieldValue(u, "USERNAME", 1), "anna");
    EXPECT_EQ(FieldValue(u, "FULLNAME", 1), "Anna Berg");
    EXPECT_EQ(FieldValue(u, "LASTLOGON", 1), "");  // never logged on
    EXPECT_EQ(FieldValue(u, "LOGONCOUNT", 1), "0");
    EXPECT_EQ(FieldValue(u, "SID", 1), sorvik::kNoSidMappingText);
    if (groups) {
      EXPECT_EQ(secs[1].name, "LOCALGROUPS");
      EXPECT_EQ(FieldValue(secs[1], "NAME", 1), "users");
      EXPECT_EQ(FieldValue(secs[1], "GROUPDOMAIN", 1), "");
      EXPECT_EQ(secs[2].name, "GLOBALGROUPS");
      // A section that is switched on is written even when it has no rows.
      EXPECT_TRUE(secs[2].rows.empty());
    }
  }
}

TEST(ScanAccounts, MissingAccountFileIsTheStepsError) {
  TempDir d;
  // The directory is empty, so the account files cannot be found.
  platform::ScopedFsRoot root(d.path());
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = BuiltinScanOptions();
  try {
    ScanAccounts(ctx);
    ADD_FAILURE() << "no error";
  } catch (const EScanError& e) {
    EXPECT_STREQ(e.what(), "Accounts scan error");
  }
  // The error has to come before any output, so no half-written group stays in the stream.
  EXPECT_TRUE(Sections(ctx).empty());
}

TEST(ScanServices, UnitRowsWithEmptyVersionFields) {
  TempDir d;
  // The tree contains no link that enables the unit, and WantedBy alone does not count, hence
  // "Disabled". The unit names no Type and is reported as "Own Process". The command line is kept
  // as written, with $EXTRA_OPTS not expanded.
  Write(d, "usr/lib/systemd/system/cron.service",
        "[Unit]\nDescription=Regular background program processing daemon\n"
        "[Service]\nExecStart=/usr/sbin/cron -f $EXTRA_OPTS\n[Install]\nWantedBy=multi-user.target\n");
  platform::ScopedFsRoot root(d.path());
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = BuiltinScanOptions();
  ScanServices(ctx);
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 1u);
  ASSERT_EQ(secs[0].rows.size(), 1u);
  EXPECT_EQ(secs[0].fields.size(), 11u);
  EXPECT_EQ(FieldValue(secs[0], "DRIVERTYPE"), "Own Process");
  EXPECT_EQ(FieldValue(secs[0], "STARTTYPE"), "Disabled");
  EXPECT_EQ(FieldValue(secs[0], "SERVICENAME"), "cron.service");
  EXPECT_EQ(FieldValue(secs[0], "BINARYPATHNAME"), "/usr/sbin/cron -f $EXTRA_OPTS");
  EXPECT_EQ(FieldValue(secs[0], "DRIVERVERSION"), "");
}

// The restriction is a flag in the step table. The test reads that flag and does not call the
// writer.
TEST(ScanServices, OnlyForAdministrators) {
  for (const ScanStepEntry& e : ScanSteps())
    if (e.step == ScanStep::kScanServices) {
      EXPECT_TRUE(e.admin_only);
    }
}

TEST(ScanSecurity, NoSecurityCenterGivesAnEmptySection) {
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = BuiltinScanOptions();
  ScanSecurity(ctx);
  const auto secs = Sections(ctx);
  // The declaration line with its 11 columns is written even without products, so a reader can
  // tell an empty result from a step that was not run.
  ASSERT_EQ(secs.size(), 1u);
  EXPECT_EQ(secs[0].name, "ANTIVIRUS");
  EXPECT_EQ(secs[0].fields.size(), 11u);
  EXPECT_TRUE(secs[0].rows.empty());
  EXPECT_EQ(SecurityProductTypeText(sorvik::TSecurityProductType::sptAntiSpyware), "AntiSpyware");
  EXPECT_EQ(SecurityProductTypeText(sorvik::TSecurityProductType::sptFirewall), "Firewall");
}

TEST(ScanProcesses, ProcessesWithAnImageAndARunningNumber) {
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = BuiltinScanOptions();
  ScanProcesses(ctx);
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 1u);
  const ScanSection& p = secs[0];
  EXPECT_EQ(p.name, "PROZESSFILES");
  // The test process is the one entry sure to be present during the scan, so its image path serves
  // as the known value.
  std::string self;
  ASSERT_TRUE(platform::ProcessImagePath(platform::CurrentProcessId(), &self).ok());
  bool found = false;
  for (size_t i = 0; i < p.rows.size(); ++i) {
    // POS counts the rows written, so processes that are left out leave no gaps in the numbering.
    EXPECT_EQ(FieldValue(p, "POS", i), std::to_string(i + 1));
    EXPECT_NE(FieldValue(p, "IMAGENAME", i), "");  // kernel threads have none and are left out
    found = found || FieldValue(p, "IMAGENAME", i) == self;
  }
  EXPECT_TRUE(found);
}

TEST(LogonTimeText, NeverIsEmptyElseLocalDateAndTime) {
  // A zero TDateTime stands for "never logged on" and gives an empty text.
  EXPECT_EQ(LogonTimeText(0), "");
  const std::string t = LogonTimeText(sorvik::UnixToDateTime(1640333700));
  // Only the shape is checked, because the result depends on the host's time zone and date format.
  EXPECT_TRUE(std::regex_match(t, std::regex("[0-9./-]+ [0-9]{2}:[0-9]{2}:[0-9]{2}"))) << t;
}

}  // namespace
}  // namespace scan
