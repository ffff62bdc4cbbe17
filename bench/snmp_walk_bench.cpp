// A walk of snmpd's whole tree on loopback: through the scanner's manager alone and through
// the data module into a walk table, next to snmpwalk (GETNEXT, as the manager) and
// snmpbulkwalk (GETBULK) of the same tree on the same agent.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "platform/registry.h"
#include "platform/tests/test_support.h"
#include "snmp/Data.h"
#include "snmp/tests/snmp_peers.h"

namespace {

using namespace tarvish;
using tarvish::testing::kCommunity;

// Walks one SNMP agent in four ways and times each walk. The agent is started once, on the first
// call of Agent(), and shared by all the benchmarks, which ask it for its port and its folders.
// Two benchmarks walk inside this process and two start a command-line tool through the shell.
constexpr const char* kRoot = "1.3.6.1";

// The constructor sets the environment variables and the registry folder before it starts snmpd,
// so the process started there can inherit them. The folder is declared before snmpd and so is
// destroyed after it, when the agent no longer needs its files.
struct TAgent {
  platform::testing::TempTree dir;
  std::unique_ptr<tarvish::testing::TSnmpd> snmpd;
  TAgent() {
    setenv("XDG_CONFIG_HOME", dir.Abs("config").c_str(), 1);
    setenv("TMPDIR", dir.Dir("tmp").c_str(), 1);
    platform::SetRegistryStoreDir(platform::HKEY_CURRENT_USER, "");
    snmpd = std::make_unique<tarvish::testing::TSnmpd>(dir.Dir("snmpd"));
  }
};
TAgent& Agent() {
  static TAgent a;
  return a;
}

void BM_ManagerWalk(benchmark::State& state) {
  TSnmpManager m;
  m.Community = kCommunity;
  m.SnmpVersion = snmpverV2c;
  m.RemoteHost = "127.0.0.1";
  m.RemotePort = Agent().snmpd->Port();
  m.Timeout = 60;
  std::int64_t objects = 0;
  // Counts over all iterations; the counter at the end divides by their number to give the objects
  // of one walk.
  m.OnResponse = [&](const TSnmpResponse&) { ++objects; };
  for (auto _ : state) {
    m.Activate();
    m.Walk(kRoot);
  }
  state.counters["objects"] = benchmark::Counter(static_cast<double>(objects) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ManagerWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ManagerWalkIntoTable(benchmark::State& state) {
  TDM dm(Agent().dir.Dir("app"));
  // Makes sure there is a row for the Edit below. The community, port, version and start OID reach
  // the walk only through this posted row.
  dm.EnsureSettingsRow();
  auto& c = dm.SnmpConfigTable;
  c.Edit();
  c.FieldByName("COMMUNITY")->SetAsString(kCommunity);
  c.FieldByName("SNMPPORT")->SetAsInteger(Agent().snmpd->Port());
  c.FieldByName("SNMPVERSION")->SetAsInteger(snmpverV2c);
  c.FieldByName("SNMPWALKSTARTOID")->SetAsString(kRoot);
  c.Post();
  int n = 0;
  for (auto _ : state) {
    // A new device table each time: every object is an insert.
    char mac[32];
    // The counter fills the last two bytes, so n = 300 gives 02-00-00-00-01-2C. Names stay
    // distinct for 65,536 iterations.
    std::snprintf(mac, sizeof mac, "02-00-00-00-%02X-%02X", n / 256, n % 256);
    ++n;
    dm.SnmpWalkFromList({std::string(mac) + "=127.0.0.1"});
  }
}
BENCHMARK(BM_ManagerWalkIntoTable)->Unit(benchmark::kMillisecond)->Iterations(5);

void Tool(benchmark::State& state, const char* tool) {
  // Built before the loop. ToolEnv() stands directly before the tool's name, so the shell applies
  // it to that command.
  const std::string command = Agent().snmpd->ToolEnv() + tool + " -v2c -c " + kCommunity + " -On 127.0.0.1:" +
                              std::to_string(Agent().snmpd->Port()) + " " + kRoot + " > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("the tool failed");
}
void BM_Snmpwalk(benchmark::State& state) { Tool(state, "snmpwalk"); }
void BM_Snmpbulkwalk(benchmark::State& state) { Tool(state, "snmpbulkwalk"); }
BENCHMARK(BM_Snmpwalk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Snmpbulkwalk)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
