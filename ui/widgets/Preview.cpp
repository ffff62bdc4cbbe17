/*
 * Shows one page of a page source at a time as an image and sends the same source to PDF, HTML or
 * a printer. The controller keeps the layout, page and zoom; a window slot changes them through it
 * and then calls Refresh, since the controller sends no notice of its own. The source holds a
 * single pagination at a time, so output that paginates for another layout must be followed by a
 * pagination for the screen. Whatever changes the pagination also has to bring the current page
 * back into range.
 */
#include "ui/widgets/Preview.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/PagePrint.h"
#include "ui/ShellOpen.h"
#include "ui/widgets/Forms.h"

namespace ui {

namespace {

constexpr double kMinZoom = 0.25, kMaxZoom = 4.0;
constexpr double kScreenDpi = 96.0;

}  // namespace

TPreviewController::TPreviewController(TPageSource& source, THtmlExport html)
    : source_(source),
      html_(std::move(html)),
      layout_(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
              QPageLayout::Millimeter) {}

bool TPreviewController::SetLayout(const QPageLayout& layout, QString* error) {
  layout_ = layout;
  page_ = 0;
  // PageCount() reads as 0 while paginated_ is false, so after a failure the other methods see a
  // document without pages.
  paginated_ = source_.Paginate(layout_, error);
  return paginated_;
}

void TPreviewController::SetPage(int page) {
  // The inner max keeps the upper bound at 0 when there are no pages; LastPage then asks for -1
  // and gets 0.
  page_ = std::clamp(page, 0, std::max(0, PageCount() - 1));
}

QString TPreviewController::PageCaption() const {
  return QStringLiteral("Seite %1 von %2").arg(PageCount() == 0 ? 0 : page_ + 1).arg(PageCount());
}

void TPreviewController::SetZoom(double zoom) {
  // Rounds to the nearest quarter before clamping: 1.1 becomes 4.4, then 4, then 1.0; 0.1 becomes
  // 0 and is raised to 0.25.
  zoom_ = std::clamp(std::round(zoom * 4) / 4, kMinZoom, kMaxZoom);
}

QImage TPreviewController::RenderPage() const {
  const QRectF paper = layout_.fullRect(QPageLayout::Point);
  // Layout and painting are in points, 72 to the inch. At zoom 1.0 the scale is 96 / 72 = 1.33, so
  // A4 with 595 x 842 points gives an image of 794 x 1123 pixels.
  const double scale = zoom_ * kScreenDpi / 72.0;
  QImage image(std::max(1, int(std::ceil(paper.width() * scale))), std::max(1, int(std::ceil(paper.height() * scale))),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  // Without pages the result is an empty white sheet.
  if (PageCount() == 0) return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.scale(scale, scale);
  const QRectF printable = layout_.paintRect(QPageLayout::Point);
  // The source paints with its origin at the top left of the printable area, so the margins are
  // added here. The clip is set after the move because its rectangle starts at that new origin.
  painter.translate(printable.topLeft());
  painter.setClipRect(QRectF(QPointF(0, 0), printable.size()));
  source_.PaintPage(page_, painter);
  return image;
}

bool TPreviewController::Find(const QString& text, bool from_current) {
  const int count = PageCount();
  // An empty text would match every string, and a count of 0 would break the modulo below.
  if (text.isEmpty() || count == 0) return false;
  // With 5 pages and page_ 3 the steps 1 to 5 visit 4, 0, 1, 2 and 3: the current page comes last,
  // so a text found nowhere else still counts as found.
  for (int step = from_current ? 0 : 1; step <= count; ++step) {
    const int page = (page_ + step) % count;
    const QStringList texts = source_.PageTexts(page);
    if (std::any_of(texts.begin(), texts.end(),
                    [&](const QString& t) { return t.contains(text, Qt::CaseInsensitive); })) {
      page_ = page;
      return true;
    }
  }
  return false;
}

bool TPreviewController::ExportPdf(const QString& path, QString* error) {
  const bool ok = WritePagesToPdf(source_, layout_, path, error);
  // A successful write counts as a pagination for layout_; after a failed one the source is
  // paginated again. SetPage then clamps the page to the new count.
  paginated_ = ok || source_.Paginate(layout_, error);
  SetPage(page_);
  return ok;
}

bool TPreviewController::ExportHtml(const QString& path, QString* error) {
  // Unlike the other outputs this writes to `error` itself, so the pointer must not be null.
  if (!html_) {
    *error = QStringLiteral("HTML export is not available for this page source");
    return false;
  }
  return html_(path, error);
}

bool TPreviewController::Print(QPrinter& printer, QString* error) {
  const bool ok = PrintPages(source_, printer, error);
  // The printer's layout may differ from the preview's: paginate again for the screen.
  QString ignored;
  // Its message goes to a string of its own, so the one from PrintPages stays in `error`.
  paginated_ = source_.Paginate(layout_, &ignored);
  SetPage(page_);
  return ok;
}

// ---- the window

TPreviewWindow::TPreviewWindow(TPageSource& source, QWidget* parent, THtmlExport html, const QPageLayout* layout)
    : QDialog(parent), controller_(source, std::move(html)) {
  setObjectName("PreviewWindow");
  setWindowTitle(source.Title());
  resize(900, 1000);

  auto* bar = new QToolBar(this);
  bar->setObjectName("PreviewToolBar");
  // Adds a button that calls a member function of the window, and returns the action so that a
  // shortcut can be set. The inner lambda copies `slot` because it outlives this constructor.
  auto add = [&](const char* name, const QString& caption, void (TPreviewWindow::*slot)()) {
    QAction* action = bar->addAction(caption, this, [this, slot] { (this->*slot)(); });
    action->setObjectName(name);
    return action;
  };
  add("acFirstPage", "|<", &TPreviewWindow::FirstPage);
  add("acPriorPage", "<", &TPreviewWindow::PriorPage)->setShortcut(QKeySequence(Qt::Key_PageUp));
  page_caption_ = new QLabel(this);
  page_caption_->setObjectName("PageCaption");
  bar->addWidget(page_caption_);
  add("acNextPage", ">", &TPreviewWindow::NextPage)->setShortcut(QKeySequence(Qt::Key_PageDown));
  add("acLastPage", ">|", &TPreviewWindow::LastPage);
  bar->addSeparator();
  add("acZoomOut", "-", &TPreviewWindow::ZoomOut);
  zoom_caption_ = new QLabel(this);
  zoom_caption_->setObjectName("ZoomCaption");
  bar->addWidget(zoom_caption_);
  add("acZoomIn", "+", &TPreviewWindow::ZoomIn);
  bar->addSeparator();
  find_edit_ = new QLineEdit(this);
  find_edit_->setObjectName("FindEdit");
  find_edit_->setPlaceholderText("Suchen");
  find_edit_->setMaximumWidth(200);
  connect(find_edit_, &QLineEdit::returnPressed, this, [this] { FindNext(); });
  bar->addWidget(find_edit_);
  add("acFind", "Suchen", &TPreviewWindow::FindNext);
  // Has no button; adding it to the dialog itself is what makes the shortcut work.
  auto* focus_find = new QAction(this);
  focus_find->setObjectName("acFocusFind");
  focus_find->setShortcut(QKeySequence::Find);
  connect(focus_find, &QAction::triggered, this, [this] {
    find_edit_->setFocus();
    find_edit_->selectAll();
  });
  addAction(focus_find);
  bar->addSeparator();
  add("acPrint", "Drucken", &TPreviewWindow::Print)->setShortcut(QKeySequence::Print);
  add("acExportPdf", "PDF", &TPreviewWindow::ExportPdf);
  if (controller_.HasHtml()) add("acExportHtml", "HTML", &TPreviewWindow::ExportHtml);
  add("acClose", "Schlie\u00DFen", &TPreviewWindow::reject);

  page_view_ = new QLabel(this);
  page_view_->setObjectName("PageView");
  page_view_->setAlignment(Qt::AlignCenter);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("PageScroll");
  scroll_->setWidget(page_view_);
  scroll_->setWidgetResizable(true);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);

  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(bar);
  box->addWidget(scroll_, 1);

  // The defaults for the two questions. They are called at the time of an export or print, so a
  // caller can replace them after construction.
  AskSaveFileName = [this](const QString& caption, const QString& filter) {
    return QFileDialog::getSaveFileName(this, caption, QString(), filter);
  };
  AskPrinter = [this](QPrinter& printer) {
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
  };

  // Comes after all widgets are made, because Refresh writes to the labels. Without a given layout
  // the controller's own default is paginated; a failure leaves its text in error_.
  controller_.SetLayout(layout ? *layout : controller_.Layout(), &error_);
  Refresh();
}

void TPreviewWindow::Refresh() {
  page_view_->setPixmap(QPixmap::fromImage(controller_.RenderPage()));
  page_caption_->setText(controller_.PageCaption());
  zoom_caption_->setText(QStringLiteral("%1 %").arg(int(std::lround(controller_.Zoom() * 100))));
}

void TPreviewWindow::ShowError(const QString& text) {
  TQtMessages(this, windowTitle()).ShowError(text.toStdString());
}

void TPreviewWindow::FirstPage() {
  controller_.SetPage(0);
  Refresh();
}
void TPreviewWindow::PriorPage() {
  controller_.PriorPage();
  Refresh();
}
void TPreviewWindow::NextPage() {
  controller_.NextPage();
  Refresh();
}
void TPreviewWindow::LastPage() {
  controller_.SetPage(controller_.PageCount() - 1);
  Refresh();
}
void TPreviewWindow::ZoomIn() {
  controller_.ZoomIn();
  Refresh();
}
void TPreviewWindow::ZoomOut() {
  controller_.ZoomOut();
  Refresh();
}

void TPreviewWindow::FindNext() {
  // A failed search leaves the page as it was, so there is nothing to draw again.
  if (controller_.Find(find_edit_->text(), false)) Refresh();
}

void TPreviewWindow::Print() {
  QPrinter printer(QPrinter::HighResolution);
  // The dialog starts from the preview's layout; what the user changes there applies to the
  // printer and not to the preview.
  printer.setPageLayout(controller_.Layout());
  if (!AskPrinter(printer)) return;
  QString error;
  TBusyCursor busy;
  if (!controller_.Print(printer, &error)) ShowError(error);
  Refresh();
}

void TPreviewWindow::AfterExport(const QString& path) {
  if (!OpenAfterExport) return;
  TQtMessages messages(this, windowTitle());
  ShellOpen(path.toStdString(), messages);
}

// The common path of both exports, with the controller method that writes the file passed in as
// `write`. An empty path means the user cancelled.
void TPreviewWindow::Export(const QString& caption, const QString& filter,
                            bool (TPreviewController::*write)(const QString&, QString*)) {
  const QString path = AskSaveFileName(caption, filter);
  if (path.isEmpty()) return;
  QString error;
  bool ok;
  {
    // The inner block ends the busy cursor before a message box or the opened file can appear.
    TBusyCursor busy;
    ok = (controller_.*write)(path, &error);
  }
  // Also after a failure, since the export may have paginated again and moved the page.
  Refresh();
  if (!ok) return ShowError(error);
  AfterExport(path);
}

void TPreviewWindow::ExportPdf() { Export("PDF Export", "PDF (*.pdf)", &TPreviewController::ExportPdf); }
void TPreviewWindow::ExportHtml() { Export("HTML Export", "HTML (*.html)", &TPreviewController::ExportHtml); }

void TPreviewWindow::keyPressEvent(QKeyEvent* event) {
  // + and - outside the find edit, which keeps them as text.
  switch (event->key()) {
    case Qt::Key_Plus: return ZoomIn();
    case Qt::Key_Minus: return ZoomOut();
    // The rest stays with QDialog, which closes on Escape.
    default: return QDialog::keyPressEvent(event);
  }
}

}  // namespace ui
