// Saving the software collectors into a compound file and loading them back.
#include <gtest/gtest.h>

#include <string>

#include "collectors/ORU_MSProduct.h"
#include "collectors/ORU_Software.h"
#include "collectors/ORU_Startup.h"
#include "platform/registry.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

constexpr char kRegistry[] =
    "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A]\n"
    "\"DisplayName\"=\"Tool\"\n\"DisplayVersion\"=\"1.0\"\n\"Publisher\"=\"Maker\"\n"
    "\"InstallDate\"=\"20230715\"\n\"NoRepair\"=dword:00000001\n"
    "\"URLUpdateInfo\"=\"https://update\"\n"
    "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tool.exe]\n"
    "\"Path\"=\"C:\\Tool\"\n"
    "[HKLM\\SOFTWARE\\Microsoft\\Office\\14.0\\Registration\\{G}]\n\"ProductID\"=\"123-OEM\"\n"
    "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n\"Agent\"=\"/no/agent -x\"\n";

TEST(SoftwareStorage, SaveAndLoadRoundTrip) {
  platform::ScopedRegistryFixture reg(kRegistry, platform::ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(reg.status().ok()) << reg.status().message();
  platform::testing::TempDir dir;
  const std::string file = dir.path() + "/data.sif";

  TSorvik_Software sw;
  TSorvik_MSProduct ms;
  TSorvik_Startup st;
  sw.RefreshData();
  ms.RefreshData();
  st.RefreshData();
  // The indexes used below rely on these counts, so a wrong one ends the test. The startup list
  // has just a lower bound: no file root is redirected here, so folders and units of the machine
  // running the test can add rows to the Run entry.
  ASSERT_EQ(sw.Count(), 1);
  ASSERT_EQ(ms.ProductCount(), 1);
  ASSERT_GE(st.Count(), 1u);
  // The same flag goes by reference through all three saves into one file, so each call sees what
  // the one before left. It starts true and has to come back false.
  bool header = true;
  sw.SaveToStorage(file, header);
  ms.SaveToStorage(file, header);
  st.SaveToStorage(file, header);
  EXPECT_FALSE(header);

  TSorvik_Software sw2;
  TSorvik_MSProduct ms2;
  TSorvik_Startup st2;
  bool read_header = true;
  EXPECT_TRUE(sw2.LoadFromStorage(file, read_header));
  EXPECT_TRUE(ms2.LoadFromStorage(file, read_header));
  EXPECT_TRUE(st2.LoadFromStorage(file, read_header));
  EXPECT_FALSE(sw2.LiveData());

  ASSERT_EQ(sw2.Count(), 1);
  const TInstallRecord a = sw.GetIR(0), b = sw2.GetIR(0);
  EXPECT_EQ(b.Name, a.Name);
  EXPECT_EQ(b.Version, a.Version);
  EXPECT_EQ(b.Company, a.Company);
  EXPECT_EQ(b.InstallDate, a.InstallDate);
  EXPECT_TRUE(b.NoRepair);
  EXPECT_EQ(b.UpdateLink, "");  // links are not stored
  EXPECT_EQ(sw2.AppPaths(), sw.AppPaths());
  EXPECT_TRUE(sw2.DataAvailable());

  ASSERT_EQ(ms2.ProductCount(), 1);
  // The registry text has no product name; "Office 14.0" is made from the key during the refresh
  // and must survive storage, while the registry path comes back empty.
  EXPECT_EQ(ms2.GetProduct(0).Name, "Office 14.0");
  EXPECT_EQ(ms2.GetProduct(0).ProductID, "123-OEM");
  EXPECT_EQ(ms2.GetProduct(0).RegistryPath, "");

  // Compared with the first collector rather than a fixed number, because the count depends on the
  // machine.
  ASSERT_EQ(st2.Count(), st.Count());
  const TAutorun x = st.GetAutorun(0), y = st2.GetAutorun(0);
  EXPECT_EQ(y.Name, x.Name);
  EXPECT_EQ(y.Path, x.Path);
  EXPECT_EQ(y.CmdLine, x.CmdLine);
  EXPECT_EQ(y.Location, x.Location);
  EXPECT_EQ(y.SHA1, "");  // not stored

  // A file without the collectors' areas loads nothing, and no file is no compound file.
  TSorvik_Software none;
  bool h = false;
  // A missing file still counts as a successful load with an empty list, so the result alone does
  // not tell whether data was there.
  EXPECT_TRUE(none.LoadFromStorage(dir.path() + "/missing.sif", h));
  EXPECT_EQ(none.Count(), 0);
}

}  // namespace
}  // namespace sorvik
