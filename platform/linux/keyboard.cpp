/*
 * Fills the key state table with the toggle state of the three lock keys, read from the keyboard
 * LEDs in sysfs; the other entries stay 0.
 */
#include "platform/keyboard.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/fsroot.h"

namespace platform {

void GetKeyboardState(std::array<uint8_t, 256>& State) {
  State.fill(0);
  const std::pair<const char*, uint8_t> kLeds[] = {
      {"::capslock", VK_CAPITAL}, {"::numlock", VK_NUMLOCK}, {"::scrolllock", VK_SCROLL}};
  // With the error code a missing directory gives an empty loop instead of an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(RootedPath("/sys/class/leds"), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("input", 0) != 0) continue;
    for (const auto& [suffix, vk] : kLeds) {
      const std::string s = suffix;
      if (name.size() < s.size() || name.compare(name.size() - s.size(), s.size(), s) != 0) continue;
      std::string text;
      if (!ReadWholeFile(entry.path().string() + "/brightness", &text).ok()) continue;
      // Value 1 is the toggle bit. Nothing resets it, so one lit LED among several keyboards is
      // enough.
      if (!text.empty() && text[0] != '0') State[vk] = 1;
    }
  }
}

}  // namespace platform
