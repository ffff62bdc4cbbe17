/*
 * Puts Qt Widgets behind the small calls the forms use: message boxes, pickers, progress, window
 * placement and skins. The pieces are mostly independent of each other; what they share is
 * application-wide state in QApplication, namely the override cursor, the style and the palette.
 */
#include "ui/widgets/Forms.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

#include "client/SettingsStore.h"
#include "ui/GridModel.h"
#include "ui/Skins.h"

namespace ui {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QString TQtMessages::Title() const { return title_.isEmpty() ? QApplication::applicationDisplayName() : title_; }

void TQtMessages::ShowInformation(std::string_view text) {
  QMessageBox::information(parent_, Title(), Text(text));
}

void TQtMessages::ShowError(std::string_view text) { QMessageBox::critical(parent_, Title(), Text(text)); }

// Enter takes "Ja" as the default button; "Nein" or Escape gives false.
bool TQtMessages::AskYesNo(std::string_view question) {
  QMessageBox box(QMessageBox::Question, Title(), Text(question), QMessageBox::NoButton, parent_);
  QPushButton* yes = box.addButton("Ja", QMessageBox::YesRole);
  box.addButton("Nein", QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.exec();
  return box.clickedButton() == yes;
}

// An emptied text confirmed with OK comes back empty; a cancel looks the same to the caller as an
// unchanged text.
QString InputBox(QWidget* parent, const QString& caption, const QString& prompt, const QString& value) {
  bool ok = false;
  const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
  return ok ? text : value;
}

QStringList OpenFileNames(QWidget* parent, const QString& folder, const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, QString(), folder, filter);
}

std::optional<qint64> ChooseColor(QWidget* parent, qint64 windows_color) {
  const QColor chosen = QColorDialog::getColor(ColorFromWindows(windows_color), parent);
  if (!chosen.isValid()) return std::nullopt;
  return ColorToWindows(chosen);
}

TProgress::TProgress(QWidget* parent, const QString& caption, int maximum)
    : dialog_(std::make_unique<QProgressDialog>(caption, "Abbrechen", 0, maximum, parent)) {
  dialog_->setObjectName("Progress");
  dialog_->setWindowModality(Qt::WindowModal);
  dialog_->setMinimumDuration(500);
  // Otherwise the dialog would reset and hide itself on reaching the maximum; now it stays until
  // TProgress is destroyed.
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
}

TProgress::~TProgress() = default;

// The click on the cancel button is handled while events are processed here, so a loop has to call
// Step regularly to notice it. Other pending events, such as timers, run here too.
bool TProgress::Step(int value) {
  dialog_->setValue(value);
  QApplication::processEvents();
  return !dialog_->wasCanceled();
}

bool TProgress::Cancelled() const { return dialog_->wasCanceled(); }

// Qt keeps override cursors on a stack, so nested instances each undo just their own.
TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TBusyCursor::~TBusyCursor() { QApplication::restoreOverrideCursor(); }

void LoadFormStore(QWidget& form, std::string_view form_name) {
  const QRect g = form.geometry();
  client::TFormPlacement placement;
  // Right and bottom are exclusive: left 100 and width 300 store 400, where QRect::right() would
  // say 399. The width computed on loading is then 300 again.
  placement.Bounds = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  if (!client::LoadFormStore(form_name, &placement)) return;
  const client::TRect& b = placement.Bounds;
  // Empty or inverted bounds are ignored and the form keeps its geometry. A form stored as
  // minimised opens in the normal state.
  if (b.Right > b.Left && b.Bottom > b.Top) form.setGeometry(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
  form.setWindowState(placement.WindowState == client::wsMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
}

void SaveFormStore(const QWidget& form, std::string_view form_name) {
  const QRect g = form.geometry();
  client::TFormPlacement placement;
  placement.Bounds = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  // Maximised is tested first, so a window minimised from the maximised state is stored as
  // maximised.
  placement.WindowState = form.isMaximized() ? client::wsMaximized
                          : form.isMinimized() ? client::wsMinimized
                                               : client::wsNormal;
  client::SaveFormStore(form_name, placement);
}

// The static is set once, on the first call, so the native name survives later switches to Fusion.
// An unknown tag falls back to the native style. The style is set before the palette because
// standardPalette() is asked of the new style.
void ApplySkin(int tag) {
  // The style Qt picked at start is the native one.
  static const QString native = QApplication::style()->name();
  if (tag == kNativeStyleTag || !SkinOfTag(tag)) {
    QApplication::setStyle(QStyleFactory::create(native));
    QApplication::setPalette(QApplication::style()->standardPalette());
    return;
  }
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setPalette(SkinPalette(tag, QApplication::style()->standardPalette()));
}

void SaveScreenshots(QWidget& window, const QString& dir, const QStringList& actions) {
  window.show();
  QApplication::processEvents();
  window.grab().save(dir + "/main.png");
  for (const QString& name : actions) {
    auto* action = window.findChild<QAction*>(name);
    if (!action) continue;
    // The timer is armed before the trigger because an action that runs a modal dialog does not
    // return until that dialog closes. It fires inside the dialog's event loop, and reject() lets
    // the loop go on to the next action.
    QTimer::singleShot(300, [dir, name] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
          d->grab().save(dir + "/" + name + ".png");
          d->reject();
        }
      }
    });
    action->trigger();
  }
}

}  // namespace ui
