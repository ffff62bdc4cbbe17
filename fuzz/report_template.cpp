// A report template, as TREPORT or a free report file hands it over.
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "ui/ReportTemplate.h"

namespace {

// Every name is the one field, whose value is a number; the aggregates run over two rows.
class AnyField : public ui::report::TScope {
 public:
  int FindField(const QString&) const override { return 0; }
  ui::report::TValue Field(int) const override { return ui::report::TValue::Number(row_ + 1.5); }
  int PageNumber() const override { return 1; }
  int TotalPages() const override { return 1; }
  int Line() const override { return row_ + 1; }
  QDateTime Now() const override { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); }
  void ForEachAggregateRow(const std::function<void()>& each) const override {
    for (row_ = 0; row_ < 2; ++row_) each();
    row_ = 0;
  }

 private:
  mutable int row_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ui::report;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TReportTemplate t;
  QString error;
  if (!ReadReportTemplate(bytes, "fuzz", &t, &error)) {
    if (error.isEmpty()) std::abort();
    return 0;
  }
  // What is written back reads back the same.
  const QByteArray written = WriteReportTemplate(t);
  TReportTemplate again;
  if (!ReadReportTemplate(written, "fuzz", &again, &error) || WriteReportTemplate(again) != written) std::abort();
  // Every text binds and evaluates.
  AnyField scope;
  for (TBand& band : t.bands)
    for (TObject& object : band.objects)
      if (object.parsed.Bind(scope, &error)) (void)object.parsed.Eval(scope);
  return 0;
}
