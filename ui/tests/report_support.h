// Shared by the report tests: the system's templates, an item table like TINVENTAR's
// report columns, and the poppler and zbar tools as readers of what was written.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/ReportTemplate.h"
#include "vector_dataset.h"

namespace ui::testing {

inline QByteArray SystemTemplateBytes(int tag) {
  QFile f(QStringLiteral(TRIVOK_SOURCE_DIR "/ui/reports/Rep_%1.rep").arg(tag));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << tag;
  return f.readAll();
}

inline report::TReportTemplate SystemTemplate(int tag) {
  report::TReportTemplate t;
  QString error;
  EXPECT_TRUE(report::ReadReportTemplate(SystemTemplateBytes(tag), QStringLiteral("Rep_%1.rep").arg(tag), &t, &error))
      << error.toStdString();
  return t;
}

// Items: INVENTAR_ID, INV_NAME, INV_NUMMER, INV_SERIENNUMMER, INV_MODEL, INV_STANDORT,
// INV_GRUPPE, INV_ANSCHAFFUNGSWERT (float), INV_KAUFDATUM (date), INV_UNTERNEHMEN.
inline std::unique_ptr<platform::db::testing::TVectorDataSet> Items(
    const std::vector<std::vector<platform::db::Variant>>& rows) {
  using namespace platform::db;
  auto ds = std::make_unique<platform::db::testing::TVectorDataSet>(
      nullptr, std::vector<platform::db::testing::Column>{{"INVENTAR_ID", ftInteger},
                                            {"INV_NAME", ftString, 100},
                                            {"INV_NUMMER", ftString, 75},
                                            {"INV_SERIENNUMMER", ftString, 75},
                                            {"INV_MODEL", ftString, 100},
                                            {"INV_STANDORT", ftString, 75},
                                            {"INV_GRUPPE", ftString, 75},
                                            {"INV_ANSCHAFFUNGSWERT", ftFloat},
                                            {"INV_KAUFDATUM", ftDate},
                                            {"INV_UNTERNEHMEN", ftString, 100}});
  ds->SetRows(rows);
  ds->Open();
  return ds;
}

// Distinct colours of an image, up to eight: a blank grab has one or two.
inline int Colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height() && seen.size() < 8; y += 2)
    for (int x = 0; x < image.width() && seen.size() < 8; x += 2) seen.insert(image.pixel(x, y));
  return int(seen.size());
}

// Everything a command prints on its standard output (the command holds only our own paths).
inline std::string OutputOf(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

}  // namespace ui::testing
