// Pieces of the benchmarks that run each workload on the engine and on SQLite: the loaded
// databases made once, and the console report of "<workload>/varnex" and "<workload>/sqlite"
// runs with, at the end, a table of each workload's time on our side, SQLite's and the ratio
// ours/SQLite.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varnex::bench {

// The one T of the program, made on first use; reset it before the benchmark library ends.
template <typename T>
std::unique_ptr<T>& LoadedSlot() {
  static std::unique_ptr<T> slot;
  return slot;
}
template <typename T>
T& TheLoaded() {
  auto& slot = LoadedSlot<T>();
  if (!slot) slot = std::make_unique<T>();
  return *slot;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Heading: printed above the table (the durability of both sides, say).
  explicit RatioReporter(std::string Heading) : heading_(std::move(Heading)) {}

  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& r : Runs) {
      const std::string name = r.run_name.function_name;
      const auto slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      Entry& e = entries_[name.substr(0, slash)];
      const std::string side = name.substr(slash + 1);
      if (r.error_occurred) (side == "varnex" ? e.oursError : e.liteError) = r.error_message;
      else if (r.iterations > 0)
        (side == "varnex" ? e.ours : e.lite) = r.real_accumulated_time / static_cast<double>(r.iterations);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%s\n", heading_.c_str());
    std::printf("%-28s %14s %14s %10s\n", "workload", "ours", "SQLite", "ours/SQLite");
    for (const auto& [name, e] : entries_) {
      if (e.ours > 0 && e.lite > 0) {
        std::printf("%-28s %14s %14s %10.2f\n", name.c_str(), Time(e.ours).c_str(), Time(e.lite).c_str(),
                    e.ours / e.lite);
      } else {
        std::printf("%-28s %14s %14s %10s  %s\n", name.c_str(), e.ours > 0 ? Time(e.ours).c_str() : "skipped",
                    e.lite > 0 ? Time(e.lite).c_str() : "skipped", "-",
                    (e.oursError.empty() ? e.liteError : e.oursError).c_str());
      }
    }
  }

 private:
  struct Entry {
    double ours = 0, lite = 0;
    std::string oursError, liteError;
  };
  static std::string Time(double Seconds) {
    char buf[32];
    if (Seconds >= 1) std::snprintf(buf, sizeof buf, "%.3f s", Seconds);
    else if (Seconds >= 1e-3) std::snprintf(buf, sizeof buf, "%.3f ms", Seconds * 1e3);
    else std::snprintf(buf, sizeof buf, "%.3f us", Seconds * 1e6);
    return buf;
  }
  std::string heading_;
  std::map<std::string, Entry> entries_;
};

}  // namespace varnex::bench
