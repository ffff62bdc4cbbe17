// Shared by the forms layer's tests: a user store of the test's own, and a
// small in-memory data set of named rows.
#pragma once

#include <QGuiApplication>
#include <QStringList>

#include <ostream>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/tests/client_test_util.h"
#include "ui/tests/lazy_app.h"
#include "platform/registry.h"
#include "platform/tests/test_support.h"
#include "vector_dataset.h"

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join(", ").toStdString() << '}'; }

namespace ui::testing {

// The user's registry store below a temporary XDG_CONFIG_HOME for the scope.
class ScopedUserStore {
 public:
  ScopedUserStore()
      : registry_dir_("TRIVOK_REGISTRY_DIR", std::nullopt), config_("XDG_CONFIG_HOME", t_.Abs("config")) {
    platform::SetRegistryStoreDir(platform::HKEY_CURRENT_USER, "");
  }
  ~ScopedUserStore() { platform::SetRegistryStoreDir(platform::HKEY_CURRENT_USER, ""); }
  const platform::testing::TempTree& Tree() const { return t_; }

 private:
  platform::testing::TempTree t_;
  client::testing::ScopedEnv registry_dir_;
  client::testing::ScopedEnv config_;
};

// ID (integer), NAME (text 40), COLOR (integer), ACTIVE (boolean), NOTE (memo).
inline std::unique_ptr<platform::db::testing::TVectorDataSet> NamedRows(
    const std::vector<std::vector<platform::db::Variant>>& rows) {
  using namespace platform::db;
  auto ds = std::make_unique<platform::db::testing::TVectorDataSet>(
      nullptr, std::vector<platform::db::testing::Column>{{"ID", ftInteger}, {"NAME", ftString, 40}, {"COLOR", ftInteger},
                                            {"ACTIVE", ftBoolean}, {"NOTE", ftMemo}});
  ds->SetRows(rows);
  ds->Open();
  return ds;
}

}  // namespace ui::testing
