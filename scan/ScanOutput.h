// Where a scan reports progress and messages: the console for trivok, a log for the service.
#pragma once

#include <string_view>

namespace scan {

class ScanOutput {
 public:
  virtual ~ScanOutput() = default;
  // Text without a line break, flushed at once (progress dots, "Start trivok ").
  virtual void Text(std::string_view text) = 0;
  // Text followed by a line break.
  virtual void Line(std::string_view text) = 0;
};

// Writes to standard output and flushes after every call.
class ConsoleScanOutput : public ScanOutput {
 public:
  void Text(std::string_view text) override;
  void Line(std::string_view text) override;
};

}  // namespace scan
