// Archiving a sparse file of 1 GiB - 1 byte: the SHA-1 of FileSHA1Text beside sha1sum, and
// the store into an archive table (StoreFileInArchivTable) beside cp, each in MB/s; the
// store's peak resident memory (ru_maxrss) as a counter. Target: hash and store within
// twice the time of sha1sum plus cp, peak memory below 64 MiB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/side_by_side.h"
#include "client/ClientRoutines.h"
#include "client/DM.h"
#include "client/Schema.h"
#include "client/SchemaTools.h"

namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kSize = 1073741823;

struct TArchive {
  TArchive() {
    char tmpl[] = "/tmp/trivok-archive-bench-XXXXXX";
    root = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("TMPDIR", root.c_str(), 1);
    file = root + "/big.bin";
    fs::create_directories(root + "/app/Database");
    {
      client::LocalDatabase db(root + "/app/Database");
      client::CreateSchema(db.Database(), client::kCurrentSchemaVersion);
    }
    if (std::system(("truncate -s " + std::to_string(kSize) + " " + file).c_str()) != 0) file.clear();
    dm = std::make_unique<client::TDM>(messages, root + "/app");
    dm->ConnectDB();
    dm->CreateArchivVarnexTable("TARCHIV_00", "", "");
  }
  ~TArchive() {
    dm.reset();
    fs::remove_all(root);
  }
  std::string root, file;
  client::ConsoleMessages messages;
  std::unique_ptr<client::TDM> dm;
};

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

void Run(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Hash_Ours(benchmark::State& state) {
  TArchive& a = varnex::bench::TheLoaded<TArchive>();
  for (auto _ : state)
    if (client::FileSHA1Text(a.file).size() != 40) state.SkipWithError("no hash");
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Hash_Ours)->Name("Hash/FileSHA1Text")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Hash_Sha1sum(benchmark::State& state) {
  TArchive& a = varnex::bench::TheLoaded<TArchive>();
  Run(state, "sha1sum " + a.file + " >/dev/null");
}
BENCHMARK(BM_Hash_Sha1sum)->Name("Hash/sha1sum")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Store_Ours(benchmark::State& state) {
  TArchive& a = varnex::bench::TheLoaded<TArchive>();
  for (auto _ : state) {
    const std::int32_t id = a.dm->StoreFileInArchivTable("TARCHIV_00", a.file);
    state.PauseTiming();
    a.dm->DeleteFileInArchivTable("TARCHIV_00", id);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_Store_Ours)->Name("Store/archive")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Store_Cp(benchmark::State& state) {
  TArchive& a = varnex::bench::TheLoaded<TArchive>();
  Run(state, "cp --sparse=never " + a.file + " " + a.root + "/copy.bin && rm " + a.root + "/copy.bin");
}
BENCHMARK(BM_Store_Cp)->Name("Store/cp")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  varnex::bench::LoadedSlot<TArchive>().reset();
  benchmark::Shutdown();
  return 0;
}
