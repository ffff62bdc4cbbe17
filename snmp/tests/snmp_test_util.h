// Helpers of the scanner's tests: a program folder and user store of the test's own, and
// the data module's rows read back.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "client/tests/client_test_util.h"
#include "engine/components/varnexdb_table.h"
#include "platform/registry.h"
#include "platform/tests/test_support.h"
#include "snmp/Data.h"

namespace tarvish::testing {

// A program folder, a user store and a temp folder of the test's own.
class TarvishFixture : public ::testing::Test {
 protected:
  TarvishFixture()
      : registry_dir_("TRIVOK_REGISTRY_DIR", std::nullopt),
        config_("XDG_CONFIG_HOME", t_.Abs("config")),
        tmp_("TMPDIR", t_.Dir("tmp")) {
    platform::SetRegistryStoreDir(platform::HKEY_CURRENT_USER, "");
  }
  ~TarvishFixture() override { platform::SetRegistryStoreDir(platform::HKEY_CURRENT_USER, ""); }

  std::string App() const { return t_.Abs("app"); }
  std::unique_ptr<TDM> Make() { return std::make_unique<TDM>(App()); }

  platform::testing::TempTree t_;
  client::testing::ScopedEnv registry_dir_, config_, tmp_;
};

// The device row of that MAC address: column name to text; empty when there is none.
inline std::map<std::string, std::string> DeviceRow(TDM& dm, const std::string& mac) {
  varnex::TVARNEXTable t;
  t.SetSessionName(dm.DBSession.SessionName());
  t.SetDatabaseName(dm.myDatabase.DatabaseName());
  t.SetTableName(kTarvishTable);
  t.SetIndexName("MACADR_IDX");
  t.Open();
  std::map<std::string, std::string> row;
  if (!t.FindKey({platform::db::Variant(mac)})) return row;
  for (const char* f : {"SNMP_ID", "MACADR", "IPADR", "SNMPLOCATION", "SNMPNAME", "SNMPCONTACT", "SNMPDESCRIPTION",
                        "SNMPUPTIME", "SNMPID", "SNMPORGANIZATION", "SNMPUSER", "SNMPCOMMUNITY"})
    row[f] = t.FieldByName(f)->AsString();
  return row;
}

// TVENDOR with the (VENDOR_ID, ORGANISATION) rows, with or without an index on VENDOR_ID.
inline void MakeVendorTable(TDM& dm, const std::vector<std::pair<std::string, std::string>>& rows, bool indexed) {
  varnex::TVARNEXTable t;
  t.SetSessionName(dm.DBSession.SessionName());
  t.SetDatabaseName(dm.myDatabase.DatabaseName());
  t.SetTableName(kVendorTable);
  t.FieldDefs().Add("VENDOR_ID", platform::db::ftString, 25);
  t.FieldDefs().Add("ORGANISATION", platform::db::ftString, 50);
  if (indexed) t.IndexDefs().Add("VENDOR_ID_IDX", "VENDOR_ID", {});
  t.CreateTable();
  t.Open();
  for (const auto& [id, organisation] : rows)
    t.AppendRecord({platform::db::Variant(id), platform::db::Variant(organisation)});
}

inline int CountRows(TDM& dm, const std::string& table) {
  varnex::TVARNEXTable t;
  t.SetSessionName(dm.DBSession.SessionName());
  t.SetDatabaseName(dm.myDatabase.DatabaseName());
  t.SetTableName(table);
  t.Open();
  return t.RecordCount();
}

}  // namespace tarvish::testing
