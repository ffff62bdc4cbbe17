// A PostgreSQL 15 cluster on loopback for the benchmarks that compare with it: made by initdb
// in a temporary folder with the user "bench" (scram-sha-256, the given password), started
// by pg_ctl (as user postgres when run as root), stopped and removed at the end. Without
// /usr/lib/postgresql/15/bin, started stays false.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

constexpr const char* PgBin = "/usr/lib/postgresql/15/bin";

struct Postgres {
  explicit Postgres(const char* Password) {
    if (!std::filesystem::exists(std::filesystem::path(PgBin) / "initdb")) return;
    char tmpl[] = "/tmp/varnexsrv_pg_XXXXXX";
    dir = mkdtemp(tmpl);
    const bool root = geteuid() == 0;
    const std::string as = root ? "runuser -u postgres -- " : "";
    if (root && std::system(("chown postgres " + dir.string()).c_str()) != 0) return;
    std::ofstream(dir / "pw") << Password << "\n";
    if (root && std::system(("chown postgres " + (dir / "pw").string()).c_str()) != 0) return;
    port = 20000 + static_cast<int>(getpid() % 20000);
    const std::string data = (dir / "data").string();
    const std::string init = as + PgBin + "/initdb -D " + data + " -U bench -A scram-sha-256 --pwfile=" +
                             (dir / "pw").string() + " >/dev/null 2>&1";
    if (std::system(init.c_str()) != 0) return;
    const std::string start = as + PgBin + "/pg_ctl -D " + data + " -w -l " + (dir / "log").string() +
                              " -o \"-p " + std::to_string(port) + " -k " + dir.string() +
                              " -c listen_addresses=127.0.0.1 -c max_connections=200\" start >/dev/null 2>&1";
    started = std::system(start.c_str()) == 0;
    conninfo = "host=127.0.0.1 port=" + std::to_string(port) + " dbname=postgres user=bench password=" +
               Password + " sslmode=disable";
  }
  ~Postgres() {
    if (started) {
      const std::string as = geteuid() == 0 ? "runuser -u postgres -- " : "";
      const std::string stop =
          as + PgBin + "/pg_ctl -D " + (dir / "data").string() + " -m fast -w stop >/dev/null 2>&1";
      [[maybe_unused]] const int rc = std::system(stop.c_str());
    }
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  int port = 0;
  bool started = false;
  std::string conninfo;
};

}  // namespace bench
