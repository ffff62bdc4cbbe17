// The licence list over 500 licences (two items and two programs each, every program on ten of
// 50 PCs: 10,000 installations): the list opened with INSTALLATIONEN from one GROUP BY, beside
// the same counts read by one COUNT per licence, and the key picker's memory table over the
// product keys of the 50 PCs. The times are printed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/client_bench_support.h"
#include "bench/side_by_side.h"
#include "client/DM.h"
#include "client/Schema.h"
#include "client/SchemaTools.h"
#include "client/views/LizenzEdit.h"
#include "client/views/LizenzMain.h"

namespace {

namespace fs = std::filesystem;
constexpr int kLicences = 500, kPCs = 50, kInstallsPerProgram = 10;

struct TLoaded {
  TLoaded() {
    root = client::bench::MakeProgramFolder("lizenz-bench");
    const std::string app = root + "/app";
    dm = std::make_unique<client::TDM>(messages, app);
    dm->ConnectDB();
    dm->DBRecht = client::kAllRights;
    const auto import = [&](const char* table, const std::vector<std::string>& fields, const std::string& rows) {
      const std::string csv = root + "/" + table + ".csv";
      std::ofstream(csv) << rows;
      varnex::TVARNEXTable t;
      t.SetSessionName(dm->DBSession.SessionName());
      t.SetDatabaseName(dm->myDatabase.DatabaseName());
      t.SetTableName(table);
      t.ImportTable(csv, ',', false, &fields);
    };
    std::string licences, items, programs, pcs, installs, os;
    for (int l = 1; l <= kLicences; ++l) {
      licences += "\"Lizenz " + std::to_string(l) + "\"," + std::to_string(l % 20) + "\n";
      for (int i = 0; i < 2; ++i) {
        items += "\"Nachweis " + std::to_string(l) + "-" + std::to_string(i) + "\",2," + std::to_string(l) + "\n";
        const int p = (l - 1) * 2 + i + 1;
        programs += "\"sha" + std::to_string(p) + "\",\"Programm " + std::to_string(p) + "\"," + std::to_string(l) + "\n";
        for (int k = 0; k < kInstallsPerProgram; ++k)
          installs += std::to_string(1 + (p + k) % kPCs) + "," + std::to_string(p) + "\n";
      }
    }
    for (int pc = 1; pc <= kPCs; ++pc) {
      pcs += "\"PC-" + std::to_string(pc) + "\"\n";
      os += std::to_string(pc) + ",\"Windows 10\",\"Pro " + std::to_string(pc % 3) + "\",\"KEY-" + std::to_string(pc) +
            "\"\n";
    }
    import("TLIZENZ", {"LIZENZNAME", "LIZENZANZAHL"}, licences);
    import("TINVENTAR", {"INV_NAME", "INV_ANZAHL", "LIZENZ_ID"}, items);
    import("TPROGRAMS", {"SHA", "PRODUKT", "LIZENZ_ID"}, programs);
    import("TPC_ID", {"HOSTNAME"}, pcs);
    import("TPC_PROGRAMS", {"PC_ID", "PROGRAMS_ID"}, installs);
    import("TPC_OS", {"PC_ID", "OSNAME", "OSEDITION", "PRODUCTKEY"}, os);
    list = std::make_unique<client::views::TfmLizenzMain>(*dm);
  }
  ~TLoaded() {
    list.reset();
    dm.reset();
    fs::remove_all(root);
  }
  std::string root;
  client::ConsoleMessages messages;
  std::unique_ptr<client::TDM> dm;
  std::unique_ptr<client::views::TfmLizenzMain> list;
};

// The list as the view opens it: the counts by one GROUP BY, then every row read.
void BM_LicenceList_GroupBy(benchmark::State& state) {
  TLoaded& d = varnex::bench::TheLoaded<TLoaded>();
  long total = 0;
  for (auto _ : state) {
    if (!d.list->InitForm()) {
      state.SkipWithError("list not opened");
      break;
    }
    total = 0;
    for (d.list->List.First(); !d.list->List.Eof(); d.list->List.Next())
      total += d.list->List.FieldByName("INSTALLATIONEN")->AsInteger();
  }
  if (total != 2L * kLicences * kInstallsPerProgram) state.SkipWithError("wrong installation count");
  state.counters["licences"] = d.list->List.RecordCount();
}
BENCHMARK(BM_LicenceList_GroupBy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The GROUP BY alone.
void BM_InstallCounts(benchmark::State& state) {
  TLoaded& d = varnex::bench::TheLoaded<TLoaded>();
  size_t n = 0;
  for (auto _ : state) n = client::views::ReadInstallCounts(*d.dm).size();
  if (n != static_cast<size_t>(kLicences)) state.SkipWithError("not one count per licence");
}
BENCHMARK(BM_InstallCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same counts by one COUNT per licence, as a per-row calculated field would read them.
void BM_LicenceList_CountPerRow(benchmark::State& state) {
  TLoaded& d = varnex::bench::TheLoaded<TLoaded>();
  long total = 0;
  for (auto _ : state) {
    total = 0;
    for (int l = 1; l <= kLicences; ++l)
      total += d.dm->SqlGetInt(
          "SELECT COUNT(TPC_ID.PC_ID) AS ANZAHL FROM TPROGRAMS INNER JOIN TPC_PROGRAMS ON (TPROGRAMS.PROGRAMS_ID = "
          "TPC_PROGRAMS.PROGRAMS_ID) INNER JOIN TPC_ID ON (TPC_PROGRAMS.PC_ID = TPC_ID.PC_ID) WHERE "
          "TPROGRAMS.LIZENZ_ID = " + std::to_string(l));
  }
  if (total != 2L * kLicences * kInstallsPerProgram) state.SkipWithError("wrong installation count");
}
BENCHMARK(BM_LicenceList_CountPerRow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeyPickerRows(benchmark::State& state) {
  TLoaded& d = varnex::bench::TheLoaded<TLoaded>();
  size_t n = 0;
  for (auto _ : state) n = client::views::ReadMSKeyRows(*d.dm).size();
  if (n != static_cast<size_t>(kPCs)) state.SkipWithError("not one row per PC");
}
BENCHMARK(BM_KeyPickerRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  varnex::bench::LoadedSlot<TLoaded>().reset();
  benchmark::Shutdown();
  return 0;
}
