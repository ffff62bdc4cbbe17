// A read-only registry provider of leaf keys whose contents functions build at each request;
// every key on the way to a leaf is presented with the next names as sub-keys. A leaf whose
// builder gives false does not exist.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"

namespace platform {

// Presents leaf keys built by functions and every key on the way to them.
class LeafKeysProvider : public RegistryProvider {
 public:
  explicit LeafKeysProvider(HKEY root = HKEY_LOCAL_MACHINE) : root_(root) {}
  using Builder = std::function<bool(RegKeyContent*)>;
  void Add(std::string path, Builder build) { leaves_.push_back({std::move(path), std::move(build)}); }

  bool ReadKey(HKEY root, std::string_view path, RegKeyContent* out) override {
    if (root != root_) return false;
    bool found = false;
    for (const Leaf& leaf : leaves_) {
      if (SameName(leaf.path, path)) {
        RegKeyContent c;
        if (leaf.build(&c)) {
          for (RegNamedValue& v : c.values) out->values.push_back(std::move(v));
          found = true;
        }
        continue;
      }
      // path is an ancestor of the leaf: name the next component as a sub-key.
      const size_t skip = path.empty() ? 0 : path.size() + 1;
      if (leaf.path.size() <= skip) continue;
      if (!path.empty() && (!SameName(leaf.path.substr(0, path.size()), path) ||
                            leaf.path[path.size()] != '\\'))
        continue;
      RegKeyContent probe;
      if (!leaf.build(&probe)) continue;  // a leaf without facts does not exist
      const std::string next = leaf.path.substr(skip, leaf.path.find('\\', skip) - skip);
      if (std::none_of(out->subkeys.begin(), out->subkeys.end(),
                       [&](const std::string& s) { return SameName(s, next); }))
        out->subkeys.push_back(next);
      found = true;
    }
    return found;
  }

 private:
  struct Leaf {
    std::string path;
    Builder build;
  };
  HKEY root_;
  std::vector<Leaf> leaves_;
};

}  // namespace platform
