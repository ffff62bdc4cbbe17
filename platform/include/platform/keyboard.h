// The keyboard's lock keys, as GetKeyboardState reports them.
//
// The lock LEDs of the input devices (/sys/class/leds/input*::capslock, ::numlock,
// ::scrolllock, below the fixture root) give the toggled bit (1) of VK_CAPITAL, VK_NUMLOCK and
// VK_SCROLL; "held down" (0x80) cannot be seen on Linux. Every other key, and a lock key
// without a LED, reads 0.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

inline constexpr uint8_t VK_CAPITAL = 0x14, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;

void GetKeyboardState(std::array<uint8_t, 256>& State);

}  // namespace platform
