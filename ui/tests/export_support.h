// Shared by the export, pivot and print tests: a small table model with field names, a
// masked column, and the output of the real tools that read what we wrote.
#pragma once

#include <QStandardItemModel>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/DataSetModel.h"
#include "ui/ExportTable.h"

namespace ui::testing {

struct TToolOutput {
  int Status = -1;  // the exit code, -1 when it did not exit normally
  std::string Text;
};

// The stdout of a fixed command line (paths of the test's own folder, no outside input).
inline TToolOutput RunTool(const std::string& command) {
  TToolOutput out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.Text.append(buffer, n);
    const int status = pclose(p);
    out.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return out;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Columns by field name with their captions; a column flagged masked answers MaskedColumnRole.
struct TFixtureColumn {
  const char* Field;
  const char* Caption;
  bool Masked = false;
};

inline void FillModel(QStandardItemModel& model, const std::vector<TFixtureColumn>& columns,
                      const std::vector<std::vector<QVariant>>& rows) {
  model.clear();
  model.setColumnCount(int(columns.size()));
  for (int c = 0; c < int(columns.size()); ++c) {
    model.setHeaderData(c, Qt::Horizontal, QString::fromUtf8(columns[size_t(c)].Caption));
    model.setHeaderData(c, Qt::Horizontal, QString::fromUtf8(columns[size_t(c)].Field), FieldNameRole);
    if (columns[size_t(c)].Masked) model.setHeaderData(c, Qt::Horizontal, true, MaskedColumnRole);
  }
  for (const auto& row : rows) {
    QList<QStandardItem*> items;
    for (const QVariant& v : row) {
      auto* item = new QStandardItem;
      item->setData(v, Qt::DisplayRole);
      item->setData(v, RawValueRole);
      items << item;
    }
    model.appendRow(items);
  }
}

}  // namespace ui::testing
