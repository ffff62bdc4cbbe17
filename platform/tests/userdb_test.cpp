#include "platform/userdb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fsroot.h"
#include "test_support.h"

namespace platform {
namespace {

// A password field starting with "!" (locked by passwd -l) or "*" (no password can match, as
// for system accounts) is a locked account; a hash or an empty field is not.
TEST(UserDb, StarAndBangPasswordsCountAsLocked) {
  testing::TempDir tmp;
  std::filesystem::create_directories(tmp.path() + "/etc");
  std::ofstream(tmp.path() + "/etc/shadow") << "root:$6$salt$hash:19000:0:99999:7:::\n"
                                               "daemon:*:19000:0:99999:7:::\n"
                                               "anna:!$6$salt$hash:19000:0:99999:7::20000:\n"
                                               "never:!!:19000::::::\n"
                                               "guest::19000:0:99999:7:::\n";
  ScopedFsRoot root(tmp.path());
  std::vector<ShadowStatus> entries;
  ASSERT_TRUE(ListShadowStatus(&entries).ok());
  ASSERT_EQ(entries.size(), 5u);
  const std::pair<const char*, bool> expected[] = {
      {"root", false}, {"daemon", true}, {"anna", true}, {"never", true}, {"guest", false}};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].locked, expected[i].second) << entries[i].name;
  }
  EXPECT_EQ(entries[2].expire_day, 20000);
  EXPECT_EQ(entries[0].expire_day, -1);
}

}  // namespace
}  // namespace platform
