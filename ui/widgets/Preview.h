// The preview window of any page source: zoom, page navigation, find over the page texts,
// print (Qt PrintSupport), export to PDF and, when the source offers it, to HTML.
//
// TPreviewController holds the state and does the work without widgets; TPreviewWindow is
// the thin dialog over it. Keys: PgUp / PgDn page, Ctrl+F find, Ctrl+P print, + / - zoom,
// Escape closes.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPageLayout>
#include <QString>

#include <functional>

#include "ui/PageSource.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QPrinter;

namespace ui {

// Writes the source as HTML to a path; false with the error.
using THtmlExport = std::function<bool(const QString& path, QString* error)>;

class TPreviewController {
 public:
  // A4 portrait with 10 mm margins until SetLayout.
  explicit TPreviewController(TPageSource& source, THtmlExport html = {});

  TPageSource& Source() { return source_; }
  // Paginates for `layout`; false with the source's error (then no pages).
  bool SetLayout(const QPageLayout& layout, QString* error);
  const QPageLayout& Layout() const { return layout_; }

  // ---- pages (0-based); moves are clamped to the pages there are
  int PageCount() const { return paginated_ ? source_.PageCount() : 0; }
  int Page() const { return page_; }
  void SetPage(int page);
  void NextPage() { SetPage(page_ + 1); }
  void PriorPage() { SetPage(page_ - 1); }
  // "Seite 2 von 5"
  QString PageCaption() const;

  // ---- zoom: 1.0 is the paper's size on the screen at 96 dpi; steps of 25 % from 25 % to 400 %
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  void ZoomIn() { SetZoom(zoom_ + 0.25); }
  void ZoomOut() { SetZoom(zoom_ - 0.25); }
  // The current page as painted on the screen at the zoom: the whole paper, white.
  QImage RenderPage() const;

  // ---- find: the next page from the current one (the current page too when `from_current`,
  // then on, wrapping round) with a text containing `text`, any case; the page becomes current.
  bool Find(const QString& text, bool from_current);

  // ---- output
  bool ExportPdf(const QString& path, QString* error);
  bool HasHtml() const { return bool(html_); }
  bool ExportHtml(const QString& path, QString* error);
  bool Print(QPrinter& printer, QString* error);

 private:
  TPageSource& source_;
  THtmlExport html_;
  QPageLayout layout_;
  bool paginated_ = false;
  int page_ = 0;
  double zoom_ = 1.0;
};

class TPreviewWindow : public QDialog {
 public:
  // Paginates at once; a failed pagination is shown as the error, with no pages.
  explicit TPreviewWindow(TPageSource& source, QWidget* parent = nullptr, THtmlExport html = {},
                          const QPageLayout* layout = nullptr);
  TPreviewController& Controller() { return controller_; }
  // The error of the last pagination, empty when fine.
  const QString& LastError() const { return error_; }

  // Seams for tests: the file name of the next save (empty: cancelled), and whether a
  // written file is opened afterwards (ShellOpen) and prints ask the print dialog.
  std::function<QString(const QString& caption, const QString& filter)> AskSaveFileName;
  std::function<bool(QPrinter& printer)> AskPrinter;
  bool OpenAfterExport = true;

  void FirstPage();
  void PriorPage();
  void NextPage();
  void LastPage();
  void ZoomIn();
  void ZoomOut();
  void FindNext();
  void Print();
  void ExportPdf();
  void ExportHtml();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Refresh();
  void ShowError(const QString& text);
  void AfterExport(const QString& path);
  void Export(const QString& caption, const QString& filter,
              bool (TPreviewController::*write)(const QString&, QString*));

  TPreviewController controller_;
  QString error_;
  QLabel* page_view_ = nullptr;
  QLabel* page_caption_ = nullptr;
  QLabel* zoom_caption_ = nullptr;
  QLineEdit* find_edit_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

}  // namespace ui
