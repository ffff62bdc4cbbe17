// The screen of the X server the program can reach ($DISPLAY), through libX11 and libXrandr
// loaded at run time. Without a reachable server (or without the libraries) there is no
// screen: ReadScreenFacts gives false and the callers keep their headless values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ScreenMode {
  int32_t Width = 0, Height = 0;
  double Refresh = 0;  // Hz
};

struct ScreenMonitor {
  std::string Name;  // RandR monitor name ("HDMI-1", "screen")
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  bool Primary = false;
  std::string Edid;  // the EDID property of its output, empty when none
};

struct ScreenFacts {
  int32_t Width = 0, Height = 0;      // pixels
  int32_t WidthMM = 0, HeightMM = 0;  // millimetres
  int32_t Depth = 0;                  // root depth
  int32_t BitsPerPixel = 0;           // of the root depth's pixmap format (32 for depth 24)
  double Refresh = 0;                 // current mode of the primary output, Hz
  std::vector<ScreenMode> Modes;      // modes of the primary (else first connected) output
  std::vector<ScreenMonitor> Monitors;
};

bool ReadScreenFacts(ScreenFacts* Facts);

}  // namespace platform
