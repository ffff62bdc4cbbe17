#include "ui/GridPrintPreview.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinterInfo>

#include "client/SettingsStore.h"
#include "platform/filewrite.h"
#include "ui/PagePrint.h"
#include "ui/widgets/ExportDlg.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/PivotGrid.h"
#include "ui/widgets/Preview.h"

namespace ui {

namespace {

TPrintSourceFactory& SchedulerPrint() {
  static TPrintSourceFactory factory;
  return factory;
}

bool DefaultPreview(TPageSource& source, QPrinter& printer, QString* error) {
  const QPageLayout layout = printer.pageLayout();
  TPreviewWindow window(source, QApplication::activeWindow(), {}, &layout);
  if (!window.LastError().isEmpty()) {
    *error = window.LastError();
    return false;
  }
  window.setWindowTitle(source.Title());
  window.AskPrinter = [&](QPrinter& target) {
    // From the printer of the settings; what the dialog chooses is kept for the next time.
    ApplyPrintSettings(PrintSettingsOf(printer.pageLayout(), printer.printerName()), target);
    QPrintDialog dialog(&target, &window);
    if (dialog.exec() != QDialog::Accepted) return false;
    ApplyPrintSettings(PrintSettingsOf(target.pageLayout(), target.printerName()), printer);
    return true;
  };
  window.exec();
  return true;
}

TPreviewShow& PreviewShow() {
  static TPreviewShow show = DefaultPreview;
  return show;
}

}  // namespace

void SetSchedulerPrint(TPrintSourceFactory factory) { SchedulerPrint() = std::move(factory); }

void SetPreviewShow(TPreviewShow show) { PreviewShow() = show ? std::move(show) : DefaultPreview; }

std::unique_ptr<TPageSource> PrintSource(QWidget& control, client::TPrintPrevClass kind, const QString& title) {
  switch (kind) {
    case client::TPrintPrevClass::cGrid:
      if (auto* grid = dynamic_cast<TGrid*>(&control))
        return std::make_unique<TTablePageSource>(GridViewTable(*grid, false, false, title));
      return nullptr;
    case client::TPrintPrevClass::cPivot:
      if (auto* pivot = dynamic_cast<TPivotGrid*>(&control))
        return std::make_unique<TTablePageSource>(PivotExportTable(pivot->Pivot(), title));
      return nullptr;
    case client::TPrintPrevClass::cSchedular:
      return SchedulerPrint() ? SchedulerPrint()(control, title) : nullptr;
  }
  return nullptr;
}

void ApplyPrintSettings(const TPrintSettings& settings, QPrinter& printer) {
  if (!settings.Printer.isEmpty() && !QPrinterInfo::printerInfo(settings.Printer).isNull())
    printer.setPrinterName(settings.Printer);
  printer.setPageLayout(PageLayoutOf(settings));
}

bool PrintPreview(QWidget& control, std::string_view store_name, client::TPrintPrevClass kind, const QString& title,
                  client::TMessages& messages) {
  TPrintSettings settings;
  std::string text;
  if (client::LoadPrintSettings(store_name, &text)) {
    const std::optional<TPrintSettings> stored = ParsePrintSettings(QByteArray::fromStdString(text));
    if (!stored) {
      (void)platform::RemoveFile(client::PrintSettingsFile(store_name));
      messages.ShowError(kPrintFileError);
      return false;
    }
    settings = *stored;
  }
  std::unique_ptr<TPageSource> source;
  {
    TBusyCursor busy;
    source = PrintSource(control, kind, title);
  }
  if (!source) {
    messages.ShowError(kPrintFileError);
    return false;
  }
  QPrinter printer(QPrinter::HighResolution);
  ApplyPrintSettings(settings, printer);
  QString error;
  if (!PreviewShow()(*source, printer, &error)) {
    messages.ShowError(kPrintFileError);
    return false;
  }
  const TPrintSettings chosen = PrintSettingsOf(printer.pageLayout(), printer.printerName());
  if (!client::SavePrintSettings(store_name, FormatPrintSettings(chosen).toStdString())) {
    messages.ShowError(kPrintFileError);
    return false;
  }
  return true;
}

}  // namespace ui
