// The forms layer's bindings to Qt Widgets: client::TMessages as message boxes, the input
// box, file and colour pickers, progress with a cancel check, the busy cursor, window placement (FormStore) bound to a widget's geometry, and the
// skins applied to the application.
#pragma once

#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "client/ClientMessages.h"

namespace ui {

// Message boxes with German buttons ("OK", "Ja", "Nein"), owned by the parent window.
class TQtMessages : public client::TMessages {
 public:
  explicit TQtMessages(QWidget* parent = nullptr, QString title = {}) : parent_(parent), title_(std::move(title)) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void ShowInformation(std::string_view text) override;
  void ShowError(std::string_view text) override;
  bool AskYesNo(std::string_view question) override;

 private:
  QString Title() const;
  QWidget* parent_;
  QString title_;  // empty: the application's name
};

// A program's --screenshots: saves window as dir/main.png, then triggers each action by its
// object name and saves the dialog it shows as dir/<action>.png (the dialog is then closed).
void SaveScreenshots(QWidget& window, const QString& dir, const QStringList& actions);

// InputBox: the text entered, or the default when cancelled.
QString InputBox(QWidget* parent, const QString& caption, const QString& prompt, const QString& value);

// The open dialog for several files in folder (filter as "Scan Files (*.scan)"); the chosen
// files, none when cancelled.
QStringList OpenFileNames(QWidget* parent, const QString& folder, const QString& filter);
// The colour dialog on a database colour (0x00BBGGRR); the colour chosen, nothing when
// cancelled.
std::optional<qint64> ChooseColor(QWidget* parent, qint64 windows_color);

// Progress of a long loop with its cancel button: Step shows how far it is, lets the window
// repaint and answers false once the user cancelled.
class TProgress {
 public:
  TProgress(QWidget* parent, const QString& caption, int maximum);
  ~TProgress();
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;
  bool Step(int value);
  bool Cancelled() const;
  QProgressDialog& Dialog() { return *dialog_; }

 private:
  std::unique_ptr<QProgressDialog> dialog_;
};

// The hourglass while it lives.
class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// LoadFormStore: the placement stored for the form; nothing when none is stored.
// SaveFormStore: the widget's bounds and state (normal, minimised, maximised).
void LoadFormStore(QWidget& form, std::string_view form_name);
void SaveFormStore(const QWidget& form, std::string_view form_name);

// The skin of a style tag on the whole application (tag 8: the platform's own style).
void ApplySkin(int tag);

}  // namespace ui
