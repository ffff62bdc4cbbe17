// The report web server's config.xml (reportserver/WebConfig), as the file beside the program.
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "reportserver/WebConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  reportserver::TWebConfig config;
  if (!reportserver::ParseWebConfig(text, "/app", &config).ok()) return 0;
  // What it accepts keeps the safe form: a port, a folder, and no open address without an
  // account and TLS.
  if (config.port < 1 || config.port > 65535 || config.report_folder.empty()) std::abort();
  if (!reportserver::IsLoopbackAddress(config.address) && (config.accounts.empty() || !config.Tls())) std::abort();
  for (const reportserver::TWebAccount& a : config.accounts)
    if (a.name.empty() || a.hash.size() < 16 || a.iterations < 1) std::abort();
  return 0;
}
