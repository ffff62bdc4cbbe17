// A read-only registry provider of leaf keys whose contents functions build at each request;
// every key on the way to a leaf is presented with the next names as sub-keys. A leaf whose
// builder gives false does not exist. Builders run once per check period (fsroot.h).
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fsroot.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace platform {

// Presents leaf keys built by functions and every key on the way to them.
class LeafKeysProvider : public RegistryProvider {
 public:
  explicit LeafKeysProvider(HKEY root = HKEY_LOCAL_MACHINE) : root_(root) {}
  using Builder = std::function<bool(RegKeyContent*)>;
  void Add(std::string path, Builder build) {
    leaves_.push_back(std::make_unique<Leaf>(std::move(path), std::move(build)));
  }

  bool ReadKey(HKEY root, std::string_view path, RegKeyContent* out) override {
    if (root != root_) return false;
    bool found = false;
    for (const std::unique_ptr<Leaf>& owned : leaves_) {
      Leaf& leaf = *owned;
      if (SameName(leaf.path, path)) {
        const RegKeyContent* c = Built(leaf);
        if (c) {
          for (const RegNamedValue& v : c->values) out->values.push_back(v);
          if (FileTimeToU64(c->last_write) != 0) out->last_write = c->last_write;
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
      if (!Built(leaf)) continue;  // a leaf without facts does not exist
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
    std::mutex mu;
    uint64_t checked = 0;  // check period of the last build (fsroot.h)
    bool ok = false;
    RegKeyContent content;
    Leaf(std::string p, Builder b) : path(std::move(p)), build(std::move(b)) {}
  };
  // The leaf's content, built once per check period; nullptr when the leaf has no facts.
  static const RegKeyContent* Built(Leaf& leaf) {
    std::lock_guard<std::mutex> lock(leaf.mu);
    if (FileCheckDue(&leaf.checked)) {
      leaf.content = RegKeyContent();
      leaf.ok = leaf.build(&leaf.content);
    }
    return leaf.ok ? &leaf.content : nullptr;
  }
  HKEY root_;
  std::vector<std::unique_ptr<Leaf>> leaves_;
};

}  // namespace platform
