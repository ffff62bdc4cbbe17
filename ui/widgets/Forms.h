// The forms layer's bindings to Qt Widgets: client::TMessages as message boxes, the input
// box, the busy cursor, window placement (FormStore) bound to a widget's geometry, and the
// skins applied to the application.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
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

// InputBox: the text entered, or the default when cancelled.
QString InputBox(QWidget* parent, const QString& caption, const QString& prompt, const QString& value);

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
