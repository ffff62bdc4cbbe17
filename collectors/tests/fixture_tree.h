// A throw-away fixture root: files and links written below a fresh temp folder.
#pragma once

#include <string>

#include "platform/tests/test_support.h"

namespace sorvik::test {

// The shared temporary tree with the link arguments in (target, rel) order.
class FixtureTree : public platform::testing::TempTree {
 public:
  void Link(const std::string& target, const std::string& rel) const { TempTree::Link(rel, target); }
};

}  // namespace sorvik::test
