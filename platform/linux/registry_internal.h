// Internals of the registry stand-in: the key tree and its text form.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform::reg {

struct Node {
  std::string name;  // as created
  std::map<std::string, std::unique_ptr<Node>> children;  // by NameKey(name)
  std::vector<RegNamedValue> values;  // in creation order
  FILETIME last_write;

  Node() = default;
  Node(const Node& other);
  Node& operator=(const Node& other);

  Node* Child(std::string_view child_name) const;
  Node* AddChild(std::string_view child_name);  // the existing child or a new one
  RegNamedValue* Value(std::string_view value_name);
  const RegNamedValue* Value(std::string_view value_name) const;
};

// One tree per root key.
using Forest = std::map<HKEY, Node>;

// "HKEY_LOCAL_MACHINE" (also "HKLM") and the other root names; 0 when unknown.
HKEY RootFromName(std::string_view name);
const char* RootName(HKEY root);

// Splits a key path at "\". Leading and trailing "\" are dropped; an empty name inside
// (a doubled "\") makes the path invalid (false).
bool SplitKeyPath(std::string_view path, std::vector<std::string>* names);
std::string JoinKeyPath(const std::vector<std::string>& names);

// The node at names below root, or null.
Node* Find(Node& root, const std::vector<std::string>& names);

// The text format (see registry.h).
Status ParseRegistryText(std::string_view text, Forest* out);
std::string FormatRegistryText(HKEY root_key, const Node& root);

FILETIME NowFileTime();

}  // namespace platform::reg
