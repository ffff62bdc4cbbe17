#include "collectors/ORU_Engines.h"

#include <gtest/gtest.h>

#include "collectors/tests/peer.h"
#include "platform/fsroot.h"
#include "platform/registry.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

TEST(Engines, UniqueTextAndTypeNames) {
  TStrings l;
  AddUniqueText(l, "Direct3D HAL");
  AddUniqueText(l, "direct3d hal");
  AddUniqueText(l, "Direct3D HAL 2");
  EXPECT_EQ(l, (TStrings{"Direct3D HAL", "Direct3D HAL 2"}));
  const std::pair<int, const char*> types[] = {{0, "Disk"},     {5, "CD/DVD"},
                                               {4, "Optical Disk"}, {7, "Optical Disk"},
                                               {11, "Graphics"}, {15, "Optical Card Reader"},
                                               {16, ""},         {-1, ""}};
  for (const auto& [t, name] : types) EXPECT_EQ(TSorvik_ASPI32::GetTypeStr(t), name) << t;
}

TEST(Engines, DirectXVersion) {
  EXPECT_EQ(DirectXVersionText({0x04, 0x09, 0x00, 0x00}), "4.9");
  EXPECT_EQ(DirectXVersionText({0x0c, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00}), "c.101");
  EXPECT_EQ(DirectXVersionText({1, 2, 3}), "");
}

struct IECase {
  const char* name;
  const char* registry;
  const char* want;
};

TEST(Engines, RegistryVersions) {
  const IECase cases[] = {
      {"update text", "[HKLM\\SOFTWARE\\Microsoft\\Internet Explorer]\n\"Version\"=\"9.11\"\n"
                      "\"svcVersion\"=\"11.0\"\n\"svcUpdateVersion\"=\"11.0.220\"\n",
       "11.0 (11.0.220)"},
      {"minor version", "[HKLM\\SOFTWARE\\Microsoft\\Internet Explorer]\n\"Version\"=\"6.0\"\n"
                        "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
                        "\"MinorVersion\"=\";SP1; ;Q1\"\n",
       "6.0 (SP1,Q1)"},
      {"separators only", "[HKLM\\SOFTWARE\\Microsoft\\Internet Explorer]\n\"Version\"=\"6.0\"\n"
                          "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
                          "\"MinorVersion\"=\"; ;\"\n",
       "6.0 ()"},
      {"no settings key", "[HKLM\\SOFTWARE\\Microsoft\\Internet Explorer]\n\"Version\"=\"5.5\"\n",
       "5.5 ()"},
      {"nothing", "", ""},
  };
  for (const IECase& c : cases) {
    platform::ScopedRegistryFixture reg(c.registry, platform::ScopedRegistryFixture::From::kText);
    TSorvik_Engines e;
    e.RefreshData();
    EXPECT_EQ(e.IE(), c.want) << c.name;
  }

  platform::ScopedRegistryFixture reg(
      "[HKLM\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0]\n\"Version\"=\"2.0.50727\"\n"
      "[HKLM\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]\n\"Version\"=\"4.8.09032\"\n"
      "[HKLM\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4.0]\n\"Version\"=\"4.0.0.0\"\n"
      "[HKLM\\SOFTWARE\\Microsoft\\DirectX]\n\"InstalledVersion\"=hex:09,00,00,00,00,00,00,00\n"
      "[HKLM\\SOFTWARE\\Microsoft\\Direct3D\\Drivers\\A]\n\"Description\"=\"HAL\"\n"
      "[HKLM\\SOFTWARE\\Microsoft\\Direct3D\\Drivers\\B]\n\"Description\"=\"hal\"\n"
      "[HKLM\\SOFTWARE\\Microsoft\\DirectMusic\\SoftwareSynths\\S]\n\"Description\"=\"Synth\"\n"
      "[HKCR\\CLSID\\{X}\\ProgId]\n@=\"WindowsInstaller.Installer\"\n"
      "[HKCR\\CLSID\\{X}\\InprocServer32]\n@=dword:00000001\n",
      platform::ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(reg.status().ok()) << reg.status().message();
  platform::testing::TempTree empty;  // no package database
  platform::ScopedFsRoot root(empty.path());
  TSorvik_Engines e;
  e.RefreshData();  // an unreadable Installer server path is no error
  EXPECT_TRUE(e.DataAvailable());
  EXPECT_EQ(e.NET(), "4.8.09032");
  EXPECT_EQ(e.DirectX().Version(), "9.0");
  EXPECT_EQ(e.DirectX().Direct3D(), TStrings{"HAL"});
  EXPECT_EQ(e.DirectX().DirectMusic(), TStrings{"Synth"});
  EXPECT_EQ(e.MSI(), "");
  EXPECT_EQ(e.ASPI32().ASPI(), "");
  EXPECT_EQ(e.ASPI32().Configuration().AdapterCount, 0);
  EXPECT_EQ(e.ODBC(), "");
  EXPECT_EQ(e.OpenGL(), "");

  platform::testing::TempDir dir;
  const std::string file = dir.path() + "/engines.sif";
  bool header = true;
  e.SaveToStorage(file, header);
  TSorvik_Engines back;
  bool read_header = true;
  EXPECT_TRUE(back.LoadFromStorage(file, read_header));
  EXPECT_EQ(back.NET(), e.NET());
  EXPECT_EQ(back.IE(), e.IE());
  EXPECT_EQ(back.DirectX().Version(), "9.0");
  EXPECT_EQ(back.DirectX().Direct3D(), TStrings{"HAL"});
  EXPECT_TRUE(back.DataAvailable());
}

// OpenGL is the upstream version of the Mesa GL driver package, else of its EGL driver.
TEST(Engines, OpenGLFromTheMesaDriverPackage) {
  const std::string glx_installed =
      "Package: libglx-mesa0\nStatus: install ok installed\nArchitecture: amd64\n"
      "Multi-Arch: same\nVersion: 22.3.6-1+deb12u1\n\n";
  const std::string egl_installed =
      "Package: libegl-mesa0\nStatus: install ok installed\nVersion: 1:23.1.0-2\n\n";
  struct Case {
    const char* name;
    std::string status;
    const char* want;
  } cases[] = {
      {"GLX driver", "Package: libgl1\nStatus: install ok installed\nVersion: 1.6.0-1\n\n" + glx_installed,
       "22.3.6"},
      {"GLX before EGL", egl_installed + glx_installed, "22.3.6"},
      {"EGL only, epoch dropped", egl_installed, "23.1.0"},
      {"GLX removed, its configuration kept",
       "Package: libglx-mesa0\nStatus: deinstall ok config-files\nVersion: 22.3.6-1\n\n" + egl_installed,
       "23.1.0"},
      {"a name that only starts alike", "Package: libglx-mesa0-dbg\nStatus: install ok installed\nVersion: 9-1\n",
       ""},
      {"dispatcher only", "Package: libgl1\nStatus: install ok installed\nVersion: 1.6.0-1\n", ""},
      {"no version", "Package: libglx-mesa0\nStatus: install ok installed\n", ""},
      {"no package database", "", ""},
  };
  platform::ScopedRegistryFixture reg("", platform::ScopedRegistryFixture::From::kText);
  for (const Case& c : cases) {
    platform::testing::TempTree t;
    if (!c.status.empty()) t.Write("var/lib/dpkg/status", c.status);
    platform::ScopedFsRoot root(t.path());
    TSorvik_Engines e;
    e.RefreshData();
    EXPECT_EQ(e.OpenGL(), c.want) << c.name;
  }
}

// On this machine: the version dpkg-query gives for the installed Mesa GL driver.
TEST(EnginesLive, OpenGLAgreesWithDpkgQuery) {
  const std::string peer = test::PeerOutput(
      "for p in libglx-mesa0 libegl-mesa0; do v=$(dpkg-query -W -f '${db:Status-Status} ${Version}\\n' "
      "\"$p\" 2>/dev/null | awk '$1 == \"installed\" {print $2; exit}'); "
      "[ -n \"$v\" ] && { echo \"$v\" | sed -e 's/^[0-9]*://' -e 's/-[^-]*$//'; break; }; done");
  if (peer.empty()) GTEST_SKIP() << "no Mesa driver package installed";
  platform::ScopedRegistryFixture reg("", platform::ScopedRegistryFixture::From::kText);
  TSorvik_Engines e;
  e.RefreshData();
  EXPECT_EQ(e.OpenGL(), peer);
}

}  // namespace
}  // namespace sorvik
