// drosmet loading a scan with a 5,000-row section and showing that section, beside a
// 20-line Python reader of the same file:
//   Load/ours       the sections read through the scan reader (LoadScanFile)
//   Show/ours       a window loading the file and showing the 5,000-row section as a table
//   Load/python3    python3 inflating the file and splitting every section's rows (started
//                   for each run, so its start-up of about 20 ms counts)
// Run by hand (build/bin/drosmet_bench, offscreen); no test runs it.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "scan/ScanFileWriter.h"
#include "ui/tests/lazy_app.h"
#include "viewer/Main.h"

namespace {

constexpr int kRows = 5000;

QApplication& App() { return ui::testing::LazyApp<QApplication>(); }

// A PC's scan: BIOS and CPU of one row, PROGRAMS of kRows rows of 11 fields.
const std::string& ScanPath() {
  static const std::string path = [] {
    std::string t = (std::filesystem::temp_directory_path() / "drosmet_bench-XXXXXX").string();
    const std::string dir = mkdtemp(t.data());
    scan::ScanFileWriter w;
    w.WriteScanSection("BIOS", 1, "POS=i,BIOSVENDOR=s,BIOSDATE=ts\r\n\"1\",\"Bench BIOS\",\"738000:3600000\"\r\n");
    w.WriteScanSection("CPU", 1, "POS=i,CPUNAME=s,CORES=i,HT=b\r\n\"1\",\"Bench CPU\",\"8\",\"1\"\r\n");
    std::string body =
        "POS=i,SHA=s,PRODUKT=s,SWVERSION=s,UNINSTALL=s,COMPANY=s,INSTALLSOURCE=s,INSTALLDATE=s,URLINFOABOUT=s,"
        "LIZENZKEY=s,ISOS=b\r\n";
    for (int r = 1; r <= kRows; ++r) {
      const std::string n = std::to_string(r);
      body += "\"" + n + "\",\"SHA-" + n + "\",\"Program " + n + " \"\"Edition\"\"\",\"1." + n + "\",\"/usr/bin/p" + n +
              " --remove\",\"Vendor " + std::to_string(r % 97) + "\",\"/var/cache\",\"20240101\",\"https://example.org/" + n +
              "\",\"\",\"" + (r % 50 ? "0" : "1") + "\"\r\n";
    }
    w.WriteScanSection("PROGRAMS", 1, body);
    const std::string file = dir + "/bench.scan";
    if (!scan::WriteScanFile(w.Stream(), file).ok()) std::abort();
    return file;
  }();
  return path;
}

void LoadOurs(benchmark::State& state) {
  App();
  for (auto _ : state) {
    const viewer::TLoadedScan loaded = viewer::LoadScanFile(ScanPath());
    if (!loaded.Error.isEmpty() || loaded.Sections.size() != 3) state.SkipWithError("the scan did not load");
    benchmark::DoNotOptimize(loaded.Sections.data());
  }
}

void ShowOurs(benchmark::State& state) {
  App();
  for (auto _ : state) {
    viewer::TfmMain window;
    window.ShowMessage = [&state](const QString& m) { state.SkipWithError(m.toStdString().c_str()); };
    window.show();
    window.LoadScanFile(QString::fromStdString(ScanPath()));
    window.ListBox()->setCurrentRow(2);
    window.ListBoxClick();
    QCoreApplication::processEvents();
    if (!window.ViewOfTab(window.PageControl()->currentIndex()) ||
        window.ViewOfTab(window.PageControl()->currentIndex())->Model().rowCount() != kRows)
      state.SkipWithError("the section is not shown");
  }
}

// The Python reader: 20 lines.
constexpr const char* kPythonReader = R"(import struct, sys, zlib
raw = zlib.decompress(open(sys.argv[1], "rb").read())
pos, sections = 0, {}
while pos + 36 <= len(raw):
    n = raw[pos]
    name = raw[pos + 1:pos + 1 + n].decode("cp1252")
    (length,) = struct.unpack_from("<i", raw, pos + 32)
    body = raw[pos + 36:pos + 36 + length].decode("cp1252")
    pos += 36 + length
    lines = body.split("\r\n")
    fields = [f.split("=") for f in lines[0].split(",")]
    rows = []
    for line in lines[1:-1]:
        values = [v.replace('""', '"') for v in line[1:-1].split('","')]
        rows.append(values)
    sections[name] = (fields, rows)
if len(sections["PROGRAMS"][1]) != 5000:
    sys.exit(1)
)";

void LoadPython(benchmark::State& state) {
  static const std::string script = [] {
    const std::string p = std::filesystem::path(ScanPath()).parent_path() / "reader.py";
    std::ofstream(p) << kPythonReader;
    return p;
  }();
  const std::string command = "python3 " + script + " " + ScanPath();
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("the Python reader failed");
}

}  // namespace

BENCHMARK(LoadOurs)->Name("Load/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ShowOurs)->Name("Show/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadPython)->Name("Load/python3")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::path(ScanPath()).parent_path());
  return 0;
}
