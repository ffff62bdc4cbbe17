// PrintPreview: the print preview of a grid, a pivot grid or the scheduler, with its printer
// settings kept per store name in <store>.prn (client::LoadPrintSettings / SavePrintSettings,
// the file replaced as a whole; format in GridPrint.h).
//
//   1. <store>.prn read when it exists; a damaged one shows "Printfile load Error, try again",
//      is removed (so the next try starts from the defaults) and nothing is shown;
//   2. the page source of the control: cGrid a TGrid (its current layout), cPivot a
//      TPivotGrid, cSchedular what SetSchedulerPrint plugged in;
//   3. the preview window (widgets/Preview.h) on the settings' page layout; its print dialog
//      starts from the settings' printer, and what is chosen there is kept;
//   4. afterwards the settings written back to <store>.prn.
// Every failure shows the one message and writes no settings.
#pragma once

#include <QPrinter>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>

#include "client/ClientMessages.h"
#include "client/DM.h"
#include "ui/GridPrint.h"

namespace ui {

inline constexpr const char* kPrintFileError = "Printfile load Error, try again";

// Makes the page source of a control with the report title; null when the control is not
// of the kind.
using TPrintSourceFactory = std::function<std::unique_ptr<TPageSource>(QWidget& control, const QString& title)>;
// The scheduler's print, plugged in by the calendar view.
void SetSchedulerPrint(TPrintSourceFactory factory);

// The page source PrintPreview shows for the control; null when there is none.
std::unique_ptr<TPageSource> PrintSource(QWidget& control, client::TPrintPrevClass kind, const QString& title);

// Shows the source's pages on the printer's page layout; may change the printer and its layout
// (what is printed with); false with `error` when it could not show them.
using TPreviewShow = std::function<bool(TPageSource& source, QPrinter& printer, QString* error)>;
// What PrintPreview shows the pages with; an unset one restores the default, the preview
// window (TPreviewWindow).
void SetPreviewShow(TPreviewShow show);

// The printer with the settings: their paper, orientation and margins, their printer when it
// is installed.
void ApplyPrintSettings(const TPrintSettings& settings, QPrinter& printer);

bool PrintPreview(QWidget& control, std::string_view store_name, client::TPrintPrevClass kind, const QString& title,
                  client::TMessages& messages);

}  // namespace ui
