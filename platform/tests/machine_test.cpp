#include "platform/machine.h"

#include <gtest/gtest.h>

#include "platform/fsroot.h"

namespace platform {
namespace {

TEST(MachineName, FirstLabelUpperCaseCutTo15) {
  struct Case { const char* fixture; bool ok; const char* name; };
  for (const Case& c : {Case{"host-dotted", true, "WEB-01"},
                        Case{"host-long", true, "AVERYVERYVERYLO"},
                        Case{"host-bad", false, ""}}) {
    ScopedFsRoot root(std::string(TRIVOK_SOURCE_DIR "/platform/tests/fixtures/") + c.fixture);
    std::string name;
    Status s = MachineName(&name);
    EXPECT_EQ(s.ok(), c.ok) << c.fixture << ": " << s.message();
    EXPECT_EQ(name, c.name) << c.fixture;
  }
}

TEST(MachineName, LiveNameIsShortAndUpperCase) {
  std::string name;
  ASSERT_TRUE(MachineName(&name).ok());
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z');
}

}  // namespace
}  // namespace platform
