// The editor widgets of the forms: each shows one field of a data set's current record and
// writes what the user changes into it, through a TFieldLink on a platform::db::TDataSource.
//
// A change puts the data set into edit mode (its before-edit handlers, such as the rights
// guard, may refuse: the widget then shows the stored value again) and sets the field at
// once; the data set's post or cancel decides what is stored. A value the program sets is
// never written back. Null stays Null until the user changes the widget: an empty date edit
// and a colour drop-down without a colour write nothing.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <functional>
#include <string>
#include <vector>

#include "platform/db/datalinks.h"
#include "ui/widgets/Columns.h"

class QButtonGroup;

namespace ui {

// The link of one widget to one field.
class TFieldLink : public platform::db::TDataLink {
 public:
  void Bind(platform::db::TDataSource* source, std::string field_name);
  const std::string& FieldName() const { return field_name_; }
  // The field of the current record; null while the data set is closed or lacks it.
  platform::db::TField* Field() const;
  // The field's value as Qt shows it (invalid for Null or no field).
  QVariant Value() const;
  // The widget may change the field.
  bool CanModify() const;
  // Puts the data set into edit mode and sets the field; false when refused (a
  // before-edit handler's EAbort silently, a database error through OnError), and then
  // OnRead shows the stored value again.
  bool Write(const platform::db::Variant& value);
  bool WriteQt(const QVariant& value);
  // Show the field's value (the record moved, the data set opened, closed or changed it).
  std::function<void()> OnRead;
  std::function<void(const std::string& message)> OnError;

 protected:
  void ActiveChanged() override { Read(); }
  void RecordChanged(platform::db::TField* field) override;
  void EditingChanged() override {}

 private:
  void Read();
  std::string field_name_;
  bool writing_ = false;
};

// A widget of type Base bound to one field.
template <class Base>
class TDBField : public Base {
 public:
  using Base::Base;
  void SetField(platform::db::TDataSource* source, const std::string& field_name) { link_.Bind(source, field_name); }
  TFieldLink& Link() { return link_; }

 protected:
  TFieldLink link_;
  bool showing_ = false;  // a value shown, not typed: nothing is written
};

// The text edit with suggestions: a completer over SetSuggestions' list (any case); a text
// the user typed that is not in the list joins it when editing ends. Typed or pasted text
// is limited to the field's width.
class TDBTextEdit : public TDBField<QLineEdit> {
 public:
  explicit TDBTextEdit(QWidget* parent = nullptr);
  void SetSuggestions(const QStringList& list);
  QStringList Suggestions() const;

 private:
  void Show();
  QStringList suggestions_;
};

// The combo box whose list is filled again each time its drop-down opens (OnDropDown gives
// the list); its text is editable, limited to the field's width.
class TDBComboBox : public TDBField<QComboBox> {
 public:
  explicit TDBComboBox(QWidget* parent = nullptr);
  std::function<QStringList()> OnDropDown;
  void showPopup() override;

 private:
  void Show();
};

// Check box of a boolean field (Null shows unchecked).
class TDBCheckBox : public TDBField<QCheckBox> {
 public:
  explicit TDBCheckBox(const QString& caption, QWidget* parent = nullptr);

 private:
  void Show();
};

// Integer spin edit (a 16-bit field: its range).
class TDBSpinEdit : public TDBField<QSpinBox> {
 public:
  explicit TDBSpinEdit(QWidget* parent = nullptr);

 private:
  void Show();
};

// Date edit with its calendar and an empty state (Null): an empty field shows no date;
// Delete or Backspace with the whole text selected, or Ctrl+Del, empties it (writes Null).
class TDBDateEdit : public TDBField<QDateEdit> {
 public:
  explicit TDBDateEdit(QWidget* parent = nullptr);
  bool IsEmpty() const { return date() == minimumDate(); }
  void Clear();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Show();
};

// Currency edit: two decimals and the user's currency sign.
class TDBCurrencyEdit : public TDBField<QDoubleSpinBox> {
 public:
  explicit TDBCurrencyEdit(QWidget* parent = nullptr);

 private:
  void Show();
};

// The colour drop-down of a colour field (0x00BBGGRR); Ctrl+Del clears it (Null).
class TDBColorEdit : public TDBField<TColorBox> {
 public:
  explicit TDBColorEdit(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Show();
};

// Hyperlink edit: the text shown as a link; Ctrl+Enter, a double click or its "Öffnen"
// action opens it through ShellOpen (a failure through OnError).
class TDBHyperlinkEdit : public TDBTextEdit {
 public:
  explicit TDBHyperlinkEdit(QWidget* parent = nullptr);
  void Open();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// Picture of a blob field: its context menu loads a file of any format Qt reads, pastes the
// clipboard's picture or clears it; what is written is PNG. A blob that is no picture shows
// empty and stays as it is until the user changes the picture.
class TDBImage : public TDBField<QLabel> {
 public:
  explicit TDBImage(QWidget* parent = nullptr);
  const QImage& Image() const { return image_; }
  // False (nothing changed) when the file is no picture.
  bool LoadFromFile(const QString& path);
  bool Paste();
  void ClearImage();
  void SetImage(const QImage& image);

 private:
  void Show();
  QImage image_;
};

// Radio group over fixed texts: the field holds the chosen text; a stored text that is none
// of them checks no button.
class TDBRadioGroup : public TDBField<QGroupBox> {
 public:
  TDBRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);
  QStringList Items() const { return items_; }
  // The checked item, -1 for none.
  int ItemIndex() const;

 private:
  void Show();
  QStringList items_;
  QButtonGroup* buttons_;
};

// Memo of a memo field (word wrap on or off).
class TDBMemo : public TDBField<QPlainTextEdit> {
 public:
  explicit TDBMemo(QWidget* parent = nullptr);

 private:
  void Show();
};

// A list of texts kept in a memo field, one per line, with its edit and the buttons "A"
// ("Neu": add the edit's text), "C" ("Ändern": replace the selected entry), "O" ("Öffnen":
// open the edit's text through ShellOpen, nothing stored) and "D" ("Löschen": delete the
// selected entry). A and C need a text, C and D a selected entry; without them nothing
// changes. After A, C and D the field holds the list's entries, CR LF between them. A click
// copies an entry into the edit, a double click also opens it.
class TDBLinkList : public TDBField<QWidget> {
 public:
  explicit TDBLinkList(QWidget* parent = nullptr);
  QListWidget& List() { return *list_; }
  QLineEdit& Edit() { return *edit_; }
  QStringList Entries() const;
  void Add();
  void Change();
  void Open();
  void Remove();
  std::function<void(const std::string& message)> OnError;

 private:
  void Show();
  void Store();
  QListWidget* list_;
  QLineEdit* edit_;
};

// Lookup combo: the field holds a key of the list data set (key field), shown as its text
// field; the list is read again each time it drops down. Delete clears the field (Null).
class TDBLookupCombo : public TDBField<QComboBox> {
 public:
  explicit TDBLookupCombo(QWidget* parent = nullptr);
  void SetList(platform::db::TDataSet* list, const std::string& key_field, const std::string& text_field);
  void showPopup() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Fill();
  void Show();
  platform::db::TDataSet* list_ = nullptr;
  std::string key_field_, text_field_;
};

}  // namespace ui
