#include "client/SettingsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "client/ClientRoutines.h"
#include "client/tests/client_test_util.h"
#include "platform/registry.h"
#include "platform/tests/test_support.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using client::testing::ModeOf;
using client::testing::ScopedEnv;
using platform::testing::ReadFileBytes;
using platform::testing::TempTree;

// The user's store in the default place below a test XDG_CONFIG_HOME, as a program finds it.
class SettingsStoreTest : public ::testing::Test {
 protected:
  SettingsStoreTest()
      : registry_dir_("TRIVOK_REGISTRY_DIR", std::nullopt),
        config_("XDG_CONFIG_HOME", t_.Abs("config")),
        data_("XDG_DATA_HOME", t_.Abs("data")) {
    platform::SetRegistryStoreDir(platform::HKEY_CURRENT_USER, "");
  }
  ~SettingsStoreTest() override {
    platform::SetRegistryStoreDir(platform::HKEY_CURRENT_USER, "");
  }

  // What a new process reads of the form's placement (design placement 1 2 3 4 0).
  std::string LoadInNewProcess(const std::string& form) {
    const std::string out = t_.Abs("probe-" + form);
    fs::remove(out);
    EXPECT_EQ(client::testing::RunChild(
                  {client::testing::TestProgram("client_store_probe"), form, out}),
              0);
    return ReadFileBytes(out);
  }

  TempTree t_;
  ScopedEnv registry_dir_, config_, data_;
};

TEST_F(SettingsStoreTest, FormPlacementRoundTripsThroughANewProcess) {
  EXPECT_EQ(LoadInNewProcess("TMainForm"), "none");
  SaveFormStore("TMainForm", {{10, 20, 410, 320}, wsNormal});
  EXPECT_EQ(LoadInNewProcess("TMainForm"), "10 20 410 320 0");
  EXPECT_EQ(LoadInNewProcess("tmainform"), "10 20 410 320 0");  // names without case

  const std::string file = platform::RegistryStoreFile(platform::HKEY_CURRENT_USER);
  EXPECT_EQ(file.rfind(t_.Abs("config") + "/", 0), 0u) << file;
  EXPECT_EQ(ModeOf(file), 0600);
}

TEST_F(SettingsStoreTest, SavedStateDecidesWhatIsRestored) {
  const TFormPlacement design{{1, 2, 3, 4}, wsNormal};
  const struct {
    int saved_state;
    TFormPlacement restored;
  } cases[] = {
      {wsNormal, {{10, 20, 410, 320}, wsNormal}},
      {wsMinimized, design},                            // normal, at the design bounds
      {wsMaximized, {{1, 2, 3, 4}, wsMaximized}},       // maximised, at the design bounds
      {7, design},                                      // unknown: nothing changes
  };
  for (const auto& c : cases) {
    SaveFormStore("TPCForm", {{10, 20, 410, 320}, c.saved_state});
    TFormPlacement form = design;
    EXPECT_TRUE(LoadFormStore("TPCForm", &form));
    EXPECT_EQ(form, c.restored) << "saved state " << c.saved_state;
  }
  // A window that is maximised now and was saved minimised comes back normal.
  SaveFormStore("TPCForm", {{10, 20, 410, 320}, wsMinimized});
  TFormPlacement maxed{{1, 2, 3, 4}, wsMaximized};
  EXPECT_TRUE(LoadFormStore("TPCForm", &maxed));
  EXPECT_EQ(maxed.WindowState, wsNormal);
}

TEST_F(SettingsStoreTest, MissingOrDamagedPlacementLeavesTheDesign) {
  const TFormPlacement design{{1, 2, 3, 4}, wsMaximized};
  TFormPlacement form = design;
  EXPECT_FALSE(LoadFormStore("TNeverSaved", &form));
  EXPECT_EQ(form, design);

  // State 0 with a bound missing, or a bound of another type: nothing changes.
  const std::string key = std::string(kFormStoreKey) + "\\TBroken";
  WriteRegInteger(platform::HKEY_CURRENT_USER, key, "WindowState", 0);
  WriteRegInteger(platform::HKEY_CURRENT_USER, key, "Left", 5);
  WriteRegString(platform::HKEY_CURRENT_USER, key, "Top", "6");
  WriteRegInteger(platform::HKEY_CURRENT_USER, key, "Right", 7);
  EXPECT_TRUE(LoadFormStore("TBroken", &form));
  EXPECT_EQ(form, design);

  // Names that are no single key are never stored nor read.
  SaveFormStore("A\\B", {{1, 1, 1, 1}, wsNormal});
  SaveFormStore("", {{1, 1, 1, 1}, wsNormal});
  EXPECT_FALSE(LoadFormStore("A\\B", &form));
  EXPECT_FALSE(LoadFormStore("A", &form));
  EXPECT_FALSE(LoadFormStore("", &form));
}

TEST_F(SettingsStoreTest, GridAndPivotLayouts) {
  const std::string layout = "{\"columns\":[\"NAME\",\"HOSTNAME\"],\n\"widths\":[120,80]}\t\x01";
  std::string got = "design";
  EXPECT_FALSE(LoadGridStore("RechteViewGrid", &got));
  EXPECT_EQ(got, "design");
  SaveGridStore("RechteViewGrid", &layout);
  SaveGridStore("PCViewGrid", &layout);
  SaveGridStore("NoGrid", nullptr);  // no grid view: nothing stored
  EXPECT_TRUE(LoadGridStore("RechteViewGrid", &got));
  EXPECT_EQ(got, layout);
  EXPECT_FALSE(LoadGridStore("NoGrid", &got));

  SavePivotStore("SoftPivot", &layout);
  SavePivotStore("Bad\\Name", &layout);
  SavePivotStore("NoPivot", nullptr);
  std::string pivot;
  EXPECT_TRUE(LoadPivotStore("SoftPivot", &pivot));
  EXPECT_EQ(pivot, layout);
  EXPECT_FALSE(LoadPivotStore("NoPivot", &pivot));
  EXPECT_FALSE(LoadPivotStore("Bad\\Name", &pivot));

  // Deleting GridStore resets every grid layout; the pivot layouts stay.
  auto reg = OpenRegistryFull();
  ASSERT_TRUE(reg->DeleteKey(std::string("\\") + kGridStoreKey));
  for (const char* name : {"RechteViewGrid", "PCViewGrid"})
    EXPECT_FALSE(LoadGridStore(name, &got)) << name;
  EXPECT_TRUE(LoadPivotStore("SoftPivot", &pivot));
}

TEST_F(SettingsStoreTest, PrintSettingsFiles) {
  const std::string dir = t_.Abs("data/Trivok_PRN");
  EXPECT_EQ(PrintSettingsFile("InventarGrid"), dir + "/InventarGrid.prn");
  std::string data;
  EXPECT_FALSE(LoadPrintSettings("InventarGrid", &data));
  const std::string bytes("page\0setup\n", 11);
  ASSERT_TRUE(SavePrintSettings("InventarGrid", bytes));
  EXPECT_TRUE(LoadPrintSettings("InventarGrid", &data));
  EXPECT_EQ(data, bytes);
  EXPECT_EQ(ModeOf(dir + "/InventarGrid.prn"), 0600);
  ASSERT_TRUE(SavePrintSettings("InventarGrid", "short"));
  EXPECT_TRUE(LoadPrintSettings("InventarGrid", &data));
  EXPECT_EQ(data, "short");
  EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "InventarGrid.prn");  // no temp left

  for (const char* bad : {"", "../up", "a/b", ".."}) {
    EXPECT_EQ(PrintSettingsFile(bad), "") << bad;
    EXPECT_FALSE(SavePrintSettings(bad, "x")) << bad;
  }
}

TEST_F(SettingsStoreTest, ConnectionSettingsAreReadNeverWritten) {
  TConnectionSettings s = ReadConnectionSettings();
  EXPECT_EQ(s.RemoteUser, "Trivok");
  EXPECT_EQ(s.RemotePassword, "qpvn://kd.ulmortexa.z");
  EXPECT_EQ(s.RemoteEncryptionPassword, "quorvanedix");
  EXPECT_EQ(s.TablePassword, "kw%pr48\u00A7ln3mz&ve0971xbj=wqu5ya");
  std::string bytes;
  ASSERT_TRUE(TablePasswordForEngine(s, &bytes));
  EXPECT_EQ(bytes, "kw%pr48\xA7ln3mz&ve0971xbj=wqu5ya");  // one byte for the section sign
  // Reading wrote nothing: there is no store file yet.
  EXPECT_FALSE(fs::exists(platform::RegistryStoreFile(platform::HKEY_CURRENT_USER)));

  const auto cu = platform::HKEY_CURRENT_USER;
  WriteRegString(cu, kUserKey, kRemotePasswordValue, "r3mote");
  WriteRegString(cu, kUserKey, kTablePasswordValue, "\xC5\x82");  // "ł": not in Windows-1252
  WriteRegInteger(cu, kUserKey, kRemoteEncryptionPasswordValue, 5);  // no string: the default
  const std::string file = platform::RegistryStoreFile(cu);
  const std::string before = ReadFileBytes(file);
  s = ReadConnectionSettings();
  EXPECT_EQ(s.RemoteUser, "Trivok");
  EXPECT_EQ(s.RemotePassword, "r3mote");
  EXPECT_EQ(s.RemoteEncryptionPassword, "quorvanedix");
  EXPECT_FALSE(TablePasswordForEngine(s, &bytes));
  EXPECT_EQ(ReadFileBytes(file), before);
}

}  // namespace
}  // namespace client
