// The registry store's text format. Each tree that parses must survive its own
// formatting: the store's text of it parses back to a tree with the same text.
#include "fuzz/fuzz_target.h"
#include "platform/linux/registry_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::reg;
  Forest forest;
  if (!ParseRegistryText(fuzz::Bytes(data, size), &forest).ok()) return 0;
  for (const auto& [root, node] : forest) {
    const std::string text = FormatRegistryText(root, node);
    Forest again;
    if (!ParseRegistryText(text, &again).ok() || again.size() > 1) __builtin_trap();
    // An empty tree may be written as no tree at all.
    const Node empty;
    const Node& back = again.count(root) ? again.at(root) : empty;
    if (FormatRegistryText(root, back) != text) __builtin_trap();
  }
  return 0;
}
