// Shared by the views' tests: a program folder with its own user store and temp folder, a
// database made by CreateSchema or korvane-initdb, and a main-window view that records what
// the controller asks of it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/DM.h"
#include "client/Schema.h"
#include "client/SchemaTools.h"
#include "client/tests/client_test_util.h"
#include "client/views/MainFm.h"
#include "platform/registry.h"
#include "platform/tests/test_support.h"

namespace client::views::testing {

class TProgramFolder {
 public:
  TProgramFolder()
      : registry_dir_("TRIVOK_REGISTRY_DIR", std::nullopt),
        config_("XDG_CONFIG_HOME", t_.Abs("config")),
        tmp_("TMPDIR", t_.Dir("tmp")) {
    platform::SetRegistryStoreDir(platform::HKEY_CURRENT_USER, "");
  }
  ~TProgramFolder() { platform::SetRegistryStoreDir(platform::HKEY_CURRENT_USER, ""); }
  std::string App() const { return t_.Abs("app"); }
  void MakeDatabase(int version = kCurrentSchemaVersion) const {
    std::filesystem::create_directories(App() + "/Database");
    LocalDatabase db(App() + "/Database");
    CreateSchema(db.Database(), version);
  }
  // The version-3100 base, as the installation makes it.
  int MakeBaseDatabase() const {
    std::filesystem::create_directories(App() + "/Database");
    return client::testing::RunChild({std::string(TRIVOK_BINARY_DIR) + "/bin/korvane-initdb", App() + "/Database"});
  }
  const platform::testing::TempTree& Tree() const { return t_; }

 private:
  platform::testing::TempTree t_;
  client::testing::ScopedEnv registry_dir_;
  client::testing::ScopedEnv config_;
  client::testing::ScopedEnv tmp_;
};

// A database in the folder with the scan files of `scans` ("Scans") imported by tessira, as
// the installation's importer does it.
inline void ImportScans(const TProgramFolder& folder, const platform::testing::TempTree& scans) {
  namespace fs = std::filesystem;
  folder.MakeDatabase();
  // tessira imports into the Database folder beside it.
  const std::string exe = folder.App() + "/tessira";
  std::error_code ec;
  fs::create_hard_link(std::string(TRIVOK_BINARY_DIR) + "/bin/tessira", exe, ec);
  if (ec) fs::copy_file(std::string(TRIVOK_BINARY_DIR) + "/bin/tessira", exe);
  fs::copy(scans.Abs("Scans"), folder.Tree().Dir("Scans"), fs::copy_options::recursive);
  ASSERT_EQ(client::testing::RunChild({exe, folder.Tree().Abs("Scans")}), 0);
}

// A suite over this machine's scan, made once by trivok ("Scans" in scans_); each test's
// database imports it.
class TScannedSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    scans_ = std::make_unique<platform::testing::TempTree>();
    ASSERT_EQ(client::testing::RunChild({std::string(TRIVOK_BINARY_DIR) + "/bin/trivok", scans_->Dir("Scans")}), 0);
  }
  static void TearDownTestSuite() { scans_.reset(); }

 protected:
  // The scan imported, the data module connected with every right.
  void ImportAndConnect() {
    ImportScans(folder_, *scans_);
    if (HasFatalFailure()) return;
    dm_ = std::make_unique<TDM>(msgs_, folder_.App());
    ASSERT_TRUE(dm_->ConnectDB());
    dm_->DBRecht = kAllRights;
  }
  static inline std::unique_ptr<platform::testing::TempTree> scans_;
  TProgramFolder folder_;
  ScriptedMessages msgs_;
  std::unique_ptr<TDM> dm_;
};

// The database folder lost while it lives, as the engine sees a folder gone or unreadable
// (root reads through mode 000, so it is moved away then); back when it ends.
class TLostFolder {
 public:
  explicit TLostFolder(std::string dir) : dir_(std::move(dir)), unreadable_(geteuid() != 0) {
    if (unreadable_)
      std::filesystem::permissions(dir_, std::filesystem::perms::none);
    else
      std::filesystem::rename(dir_, dir_ + ".away");
  }
  ~TLostFolder() {
    if (unreadable_)
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    else
      std::filesystem::rename(dir_ + ".away", dir_);
  }
  TLostFolder(const TLostFolder&) = delete;
  TLostFolder& operator=(const TLostFolder&) = delete;

 private:
  std::string dir_;
  bool unreadable_;
};

// A database of the current version in a program folder of its own and the data module
// connected to it, with every right.
// A table of the database folder opened and locked by a session of its own, as another user
// holds it; Release gives it back.
class THeldTable {
 public:
  THeldTable(const std::string& database_dir, const std::string& table) {
    other_.SetAutoSessionName(true);
    other_.Open();
    table_.SetSessionName(other_.SessionName());
    table_.SetDatabaseName(database_dir);
    table_.SetTableName(table);
    table_.Open();
    table_.LockTable();
  }
  void Release() {
    if (!table_.Active()) return;
    table_.UnlockTable();
    table_.Close();
  }

 private:
  varnex::TVARNEXSession other_;
  varnex::TVARNEXTable table_;
};

class TConnectedTest : public ::testing::Test {
 protected:
  TConnectedTest() {
    folder_.MakeDatabase();
    dm_ = std::make_unique<TDM>(msgs_, folder_.App());
    EXPECT_TRUE(dm_->ConnectDB());
    dm_->DBRecht = kAllRights;
  }
  TProgramFolder folder_;
  ScriptedMessages msgs_;
  std::unique_ptr<TDM> dm_;
};

struct TFakeMainView : IMainFmView {
  struct Tab {
    TViewForm* view;
    std::string caption;
    int image;
    bool visible = true;
  };
  std::string caption;
  std::map<std::string, std::pair<bool, bool>> actions;  // enabled, checked
  std::map<int, std::string> status;
  std::vector<Tab> tabs;
  int current = -1;
  std::vector<int> skins;
  std::function<bool()> login = [] { return false; };
  int rechte = 0, info = 0, quit = 0;
  std::vector<std::string> links;

  void SetCaption(const std::string& c) override { caption = c; }
  void SetActionState(const TActionDef& a, bool enabled, bool checked) override {
    actions[a.Name] = {enabled, checked};
  }
  void SetStatusText(int panel, const std::string& text) override { status[panel] = text; }
  int AddViewTab(TViewForm& view, const std::string& c, int image) override {
    tabs.push_back({&view, c, image});
    return static_cast<int>(tabs.size()) - 1;
  }
  void SetTabVisible(int page, bool visible) override { tabs.at(static_cast<size_t>(page)).visible = visible; }
  void SetCurrentTab(int page) override { current = page; }
  void ApplySkin(int tag) override { skins.push_back(tag); }
  bool ShowLogin() override { return login(); }
  void ShowRechte() override { ++rechte; }
  void ShowInfo() override { ++info; }
  void OpenLink(const std::string& target) override { links.push_back(target); }
  void QuitProgram() override { ++quit; }
  bool Enabled(const std::string& name) const { return actions.at(name).first; }
};

// A row of TPROPERTYNAMES written through a table (a value list holds line breaks); its id.
inline int AddPropertyName(TDM& dm, int property_id, const std::string& name, const std::string& value_list) {
  varnex::TVARNEXTable names;
  names.SetSessionName(dm.DBSession.SessionName());
  names.SetDatabaseName(dm.myDatabase.DatabaseName());
  names.SetTableName("TPROPERTYNAMES");
  names.Open();
  names.Append();
  names.FieldByName("PROPERTY_ID")->SetAsInteger(property_id);
  names.FieldByName("NAME")->SetAsString(name);
  names.FieldByName("VALUELIST")->SetAsString(value_list);
  names.Post();
  const int id = names.FieldByName("PROPERTYNAMES_ID")->AsInteger();
  names.Close();
  return id;
}

// The standard output of a shell command line, and a path quoted for one.
inline std::string ShellOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}
inline std::string ShellQuoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace client::views::testing
