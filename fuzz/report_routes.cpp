// The request path of the report web server (reportserver/ReportRoutes), over a fixed
// listing: only "/" lists, and only a listed name selects its own file.
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "reportserver/ReportRoutes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<reportserver::TTemplateFile> listing = {
      {"Inventar", "/r/Inventar.rep"}, {"PC Bericht", "/r/PC Bericht.rep"}, {"a", "/r/a.rep"}};
  const std::string path(fuzz::Bytes(data, size));
  const reportserver::TRoute route = reportserver::Route(path, listing);
  switch (route.kind) {
    case reportserver::TRouteKind::List:
      if (path != "/") std::abort();
      break;
    case reportserver::TRouteKind::Report:
      if (!route.file || path != "/report/" + route.file->name || route.file->path != "/r/" + route.file->name + ".rep")
        std::abort();
      break;
    case reportserver::TRouteKind::NotFound:
      if (route.file) std::abort();
      break;
  }
  const std::string page = reportserver::TemplateListPage(listing);
  (void)reportserver::LogSafe(path);
  return page.empty() ? 1 : 0;
}
