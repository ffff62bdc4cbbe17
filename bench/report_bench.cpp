// "Inventar Liste" over 10,000 items to PDF (the pages per second as a counter), and the same
// pages to our HTML writer beside it. Runs offscreen; never part of the test suite.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/PagePrint.h"
#include "ui/ReportHtml.h"
#include "ui/ReportRender.h"
#include "vector_dataset.h"

namespace {

constexpr int kItems = 10000;

platform::db::testing::TVectorDataSet& Items() {
  using namespace platform::db;
  static auto* ds = [] {
    auto* d = new testing::TVectorDataSet(
        nullptr, {{"INVENTAR_ID", ftInteger}, {"INV_NAME", ftString, 100}, {"INV_NUMMER", ftString, 75},
                  {"INV_MODEL", ftString, 100}, {"INV_STANDORT", ftString, 75}, {"INV_ANSCHAFFUNGSWERT", ftFloat}});
    static const char* const sites[] = {"Berlin", "Hamburg", "München", "Köln"};
    std::vector<std::vector<Variant>> rows;
    for (int i = 0; i < kItems; ++i)
      rows.push_back({i + 1, "Notebook " + std::to_string(i + 1), "INV-" + std::to_string(100000 + i), "T14 Gen 3",
                      sites[i % 4], 1000.0 + i % 500});
    d->SetRows(rows);
    d->Open();
    return d;
  }();
  return *ds;
}

ui::report::TReportTemplate Liste() {
  QFile f(QStringLiteral(TRIVOK_SOURCE_DIR "/ui/reports/Rep_1003.rep"));
  f.open(QIODevice::ReadOnly);
  ui::report::TReportTemplate t;
  QString error;
  if (!ui::report::ReadReportTemplate(f.readAll(), "Rep_1003.rep", &t, &error)) std::abort();
  return t;
}

std::string Out(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

void BM_Report_InventarListe_Pdf(benchmark::State& state) {
  ui::report::TReportPages pages(Liste(), &Items());
  const QString path = QString::fromStdString(Out("report_bench.pdf"));
  int page_count = 0;
  for (auto _ : state) {
    QString error;
    if (!ui::WritePagesToPdf(pages, pages.PageLayout(), path, &error)) state.SkipWithError("PDF failed");
    page_count = pages.PageCount();
  }
  state.counters["pages"] = page_count;
  state.counters["pages_per_s"] = benchmark::Counter(double(page_count), benchmark::Counter::kIsIterationInvariantRate);
  std::filesystem::remove(path.toStdString());
}
BENCHMARK(BM_Report_InventarListe_Pdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Report_InventarListe_Html(benchmark::State& state) {
  ui::report::TReportPages pages(Liste(), &Items());
  const QString path = QString::fromStdString(Out("report_bench.html"));
  int page_count = 0;
  for (auto _ : state) {
    QString error;
    if (!ui::report::WriteReportHtml(pages, pages.PageLayout(), path, &error)) state.SkipWithError("HTML failed");
    page_count = pages.PageCount();
  }
  state.counters["pages_per_s"] = benchmark::Counter(double(page_count), benchmark::Counter::kIsIterationInvariantRate);
  std::filesystem::remove(path.toStdString());
}
BENCHMARK(BM_Report_InventarListe_Html)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
