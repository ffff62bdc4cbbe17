/*
 * Binds input widgets to one field of a data set's current record. Reading runs from TFieldLink
 * through OnRead to the widget's Show, and user input runs back through Write, mostly on each
 * change and not when the focus leaves. Two flags keep these paths apart: showing_ stops a widget
 * from writing back what Show puts into it, and writing_ stops the link from reading again during
 * its own write. Each constructor sets OnRead, so that a later Bind can fill the widget at once. A
 * write that fails ends in a read, which brings the stored value back.
 */
#include "ui/widgets/Editors.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QClipboard>
#include <QCompleter>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QRadioButton>
#include <QStringListModel>
#include <QVBoxLayout>

#include "platform/db/fields.h"
#include "ui/DataSetModel.h"
#include "ui/ShellOpen.h"

namespace ui {

namespace db = platform::db;

namespace {

// Memo text as the widgets show it (LF) and as it is stored (CR LF).
QString FromStored(QString text) { return text.replace("\r\n", "\n"); }
// Goes down to LF first, so that text already holding CR LF does not get a second CR.
QString ToStored(QString text) { return text.replace("\r\n", "\n").replace('\n', "\r\n"); }

// An emptied widget stores Null, not an empty string.
db::Variant TextValue(const QString& text) {
  return text.isEmpty() ? db::Variant::Null() : db::Variant(text.toStdString());
}

// The width a text field allows; 0 for any other field.
int TextWidth(const db::TField* field) {
  if (!field) return 0;
  switch (field->DataType()) {
    case db::ftString: case db::ftFixedChar: case db::ftWideString:
      return field->Size();
    default:
      return 0;
  }
}

// The error text goes to the callback if there is one; the result is false either way.
bool OpenTarget(const QString& target, const std::function<void(const std::string&)>& on_error) {
  std::string error;
  if (ShellOpen(target.toStdString(), &error)) return true;
  if (on_error) on_error(error);
  return false;
}

}  // namespace

// ---- TFieldLink

void TFieldLink::Bind(db::TDataSource* source, std::string field_name) {
  // The name is set before the source, so that any read set off by the change of source already
  // looks for the new field.
  field_name_ = std::move(field_name);
  SetDataSource(source);
  Read();
}

// Looks the field up on each call instead of keeping a pointer, so closing or changing the data
// set leaves nothing stale here. Callers must expect nullptr.
db::TField* TFieldLink::Field() const {
  db::TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || field_name_.empty()) return nullptr;
  return ds->FindField(field_name_);
}

QVariant TFieldLink::Value() const {
  const db::TField* f = Field();
  return f ? FieldToVariant(*f) : QVariant();
}

bool TFieldLink::CanModify() const {
  const db::TField* f = Field();
  return f && !ReadOnly && f->CanModify();
}

// A null field leads to a read, as does the link's own field; a change to another field is
// ignored. During Write nothing is read, or the text would be set anew under the user's cursor.
void TFieldLink::RecordChanged(db::TField* field) {
  if (writing_) return;
  if (!field || field == Field()) Read();
}

void TFieldLink::Read() {
  if (OnRead) OnRead();
}

// Returns true only if the data set went into edit mode and the field took the value. In all other
// cases Read puts the stored value back into the widget. EAbort ends the write without a message,
// and its handler has to stand before the general one to be reached.
bool TFieldLink::Write(const db::Variant& value) {
  db::TField* f = Field();
  if (!f) return false;
  bool ok = false;
  writing_ = true;
  try {
    if (Edit()) {
      f->SetAsVariant(value);
      ok = true;
    }
  } catch (const db::EAbort&) {
  } catch (const std::exception& e) {
    if (OnError) OnError(e.what());
  }
  writing_ = false;
  if (!ok) Read();
  return ok;
}

// Converts to the field's own type first, so without a field there is nothing to convert to and
// the result is false.
bool TFieldLink::WriteQt(const QVariant& value) {
  const db::TField* f = Field();
  return f && Write(VariantToValue(value, f->DataType()));
}

// ---- TDBTextEdit

TDBTextEdit::TDBTextEdit(QWidget* parent) : TDBField<QLineEdit>(parent) {
  auto* completer = new QCompleter(new QStringListModel(this), this);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  setCompleter(completer);
  link_.OnRead = [this] { Show(); };
  // textChanged also fires for setText, so showing_ is what tells typing from Show.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!showing_) link_.Write(TextValue(text));
  });
  // Finished entries are added to the suggestions for as long as the widget lives. Case is
  // ignored: after "Berlin", "berlin" is not added.
  connect(this, &QLineEdit::editingFinished, this, [this] {
    const QString t = text();
    if (!t.isEmpty() && !suggestions_.contains(t, Qt::CaseInsensitive)) SetSuggestions(suggestions_ << t);
  });
}

void TDBTextEdit::SetSuggestions(const QStringList& list) {
  suggestions_ = list;
  // The cast relies on the model given to the completer in the constructor; another completer or
  // model would break it.
  static_cast<QStringListModel*>(completer()->model())->setStringList(list);
}

QStringList TDBTextEdit::Suggestions() const { return suggestions_; }

void TDBTextEdit::Show() {
  // The flag covers setMaxLength too, because a shorter limit can cut the old text and send
  // textChanged. The limit comes before the text, which would otherwise be measured against the
  // previous field's width. 32767 is QLineEdit's own default.
  showing_ = true;
  const int width = TextWidth(link_.Field());
  setMaxLength(width > 0 ? width : 32767);
  setText(link_.Value().toString());
  showing_ = false;
}

// ---- TDBComboBox

TDBComboBox::TDBComboBox(QWidget* parent) : TDBField<QComboBox>(parent) {
  // Making the box editable creates its line edit and completer, so this comes first. NoInsert
  // keeps Enter from adding typed text to the list.
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  if (completer()) completer()->setCaseSensitivity(Qt::CaseInsensitive);
  link_.OnRead = [this] { Show(); };
  connect(this, &QComboBox::editTextChanged, this, [this](const QString& text) {
    if (!showing_) link_.Write(TextValue(text));
  });
}

void TDBComboBox::showPopup() {
  if (OnDropDown) {
    // clear() also empties the edit text, which would be written as Null without the flag. The
    // typed text is put back last because the match ignores case: "nord" selects "Nord", and
    // setEditText then restores "nord".
    showing_ = true;
    const QString text = currentText();
    clear();
    addItems(OnDropDown());
    setCurrentIndex(findText(text, Qt::MatchFixedString));
    setEditText(text);
    showing_ = false;
  }
  QComboBox::showPopup();
}

void TDBComboBox::Show() {
  showing_ = true;
  const int width = TextWidth(link_.Field());
  lineEdit()->setMaxLength(width > 0 ? width : 32767);
  setEditText(link_.Value().toString());
  showing_ = false;
}

// ---- TDBCheckBox

TDBCheckBox::TDBCheckBox(const QString& caption, QWidget* parent) : TDBField<QCheckBox>(caption, parent) {
  link_.OnRead = [this] { Show(); };
  // clicked comes from the user only and not from setChecked, so Show needs no flag.
  connect(this, &QCheckBox::clicked, this, [this](bool on) { link_.Write(db::Variant(on)); });
}

// A Null field or no field at all shows as unchecked.
void TDBCheckBox::Show() { setChecked(link_.Value().toBool()); }

// ---- TDBSpinEdit

TDBSpinEdit::TDBSpinEdit(QWidget* parent) : TDBField<QSpinBox>(parent) {
  setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  link_.OnRead = [this] { Show(); };
  connect(this, &QSpinBox::valueChanged, this, [this](int value) {
    if (!showing_) link_.Write(db::Variant(static_cast<int32_t>(value)));
  });
}

void TDBSpinEdit::Show() {
  // Narrowing the range can move the present value and send valueChanged, so setRange runs under
  // the flag as well. Null shows as 0.
  showing_ = true;
  const db::TField* f = link_.Field();
  if (f && (f->DataType() == db::ftSmallint)) setRange(-32768, 32767);
  else if (f && f->DataType() == db::ftWord) setRange(0, 65535);
  setValue(link_.Value().toInt());
  showing_ = false;
}

// ---- TDBDateEdit

TDBDateEdit::TDBDateEdit(QWidget* parent) : TDBField<QDateEdit>(parent) {
  setCalendarPopup(true);
  setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  // The smallest date stands for the empty state and shows as a blank.
  setMinimumDate(QDate(100, 1, 1));
  setSpecialValueText(" ");
  link_.OnRead = [this] { Show(); };
  // Choosing the minimum date, also through Clear, stores Null.
  connect(this, &QDateEdit::dateChanged, this, [this](QDate value) {
    if (showing_) return;
    link_.Write(value == minimumDate() ? db::Variant::Null() : VariantToValue(value, db::ftDate));
  });
}

void TDBDateEdit::Clear() { setDate(minimumDate()); }

// Delete and Backspace clear the whole date only with Ctrl or when all the text is selected;
// otherwise they edit the section under the cursor as usual.
void TDBDateEdit::keyPressEvent(QKeyEvent* event) {
  const bool del = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
  const bool all = lineEdit()->selectedText() == lineEdit()->text();
  if (del && ((event->modifiers() & Qt::ControlModifier) || all)) {
    Clear();
    event->accept();
    return;
  }
  // The first step from the empty state starts at today.
  if (IsEmpty() && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
    setDate(QDate::currentDate());
    event->accept();
    return;
  }
  QDateEdit::keyPressEvent(event);
}

void TDBDateEdit::Show() {
  showing_ = true;
  const QVariant v = link_.Value();
  // A date and time value is cut to its date. Null gives an invalid date and so the blank minimum.
  QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
  setDate(d.isValid() ? d : minimumDate());
  showing_ = false;
}

// ---- TDBCurrencyEdit

TDBCurrencyEdit::TDBCurrencyEdit(QWidget* parent) : TDBField<QDoubleSpinBox>(parent) {
  setDecimals(2);
  setRange(-1e12, 1e12);
  setSuffix(" " + QLocale().currencySymbol());
  setButtonSymbols(QAbstractSpinBox::NoButtons);
  link_.OnRead = [this] { Show(); };
  connect(this, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    if (!showing_) link_.Write(db::Variant(value));
  });
}

void TDBCurrencyEdit::Show() {
  // setValue rounds to two decimals. Without the flag a stored 1.239 would be written back as 1.24
  // just by being shown.
  showing_ = true;
  setValue(link_.Value().toDouble());
  showing_ = false;
}

// ---- TDBColorEdit

TDBColorEdit::TDBColorEdit(QWidget* parent) : TDBField<TColorBox>(parent) {
  // Needs no flag: SetValue does not call OnChosen, which is left to the user's own choices.
  link_.OnRead = [this] { Show(); };
  OnChosen = [this](qint64 value) { link_.Write(db::Variant(static_cast<int32_t>(value))); };
}

void TDBColorEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
    // The box is emptied only after the write succeeded; after a refusal Write has already shown
    // the stored colour again.
    if (link_.Write(db::Variant::Null())) SetValue(std::nullopt);
    event->accept();
    return;
  }
  TColorBox::keyPressEvent(event);
}

void TDBColorEdit::Show() {
  const QVariant v = link_.Value();
  SetValue(v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt);
}

// ---- TDBHyperlinkEdit

TDBHyperlinkEdit::TDBHyperlinkEdit(QWidget* parent) : TDBTextEdit(parent) {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::Text, p.color(QPalette::Link));
  setPalette(p);
  auto* open = new QAction(style()->standardIcon(QStyle::SP_DirLinkIcon), QString::fromUtf8("\xC3\x96" "ffnen"), this);
  open->setObjectName("OpenLink");
  connect(open, &QAction::triggered, this, [this] { Open(); });
  addAction(open, QLineEdit::TrailingPosition);
}

void TDBHyperlinkEdit::Open() {
  if (!text().isEmpty()) OpenTarget(text(), Link().OnError);
}

void TDBHyperlinkEdit::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ControlModifier)) {
    Open();
    event->accept();
    return;
  }
  TDBTextEdit::keyPressEvent(event);
}

void TDBHyperlinkEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  Open();
  TDBTextEdit::mouseDoubleClickEvent(event);
}

// ---- TDBImage

TDBImage::TDBImage(QWidget* parent) : TDBField<QLabel>(parent) {
  setAlignment(Qt::AlignCenter);
  setMinimumSize(64, 64);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  // With this menu policy the widget's own actions are its context menu, so addAction is all that
  // is needed to list them there.
  const auto add = [this](const char* name, const char* caption, auto slot) {
    auto* a = new QAction(QString::fromUtf8(caption), this);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    addAction(a);
  };
  add("ImageLoad", "Laden ...", [this] {
    QStringList filters;
    // Offers just the formats that this Qt installation can read.
    for (const QByteArray& f : QImageReader::supportedImageFormats()) filters << "*." + QString::fromLatin1(f);
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), "Bilder (" + filters.join(' ') + ")");
    if (!path.isEmpty()) LoadFromFile(path);
  });
  add("ImagePaste", "Einf\xC3\xBCgen", [this] { Paste(); });
  add("ImageClear", "L\xC3\xB6schen", [this] { ClearImage(); });
  link_.OnRead = [this] { Show(); };
}

// True says that the file held an image, not that the field took it.
bool TDBImage::LoadFromFile(const QString& path) {
  QImage image(path);
  if (image.isNull()) return false;
  SetImage(image);
  return true;
}

bool TDBImage::Paste() {
  const QImage image = QApplication::clipboard()->image();
  if (image.isNull()) return false;
  SetImage(image);
  return true;
}

// Show is called here because the link ignores change reports during its own write.
void TDBImage::ClearImage() {
  if (link_.Write(db::Variant::Null())) {
    image_ = QImage();
    Show();
  }
}

// Whatever format the image came in, the field gets PNG bytes. An image that cannot be encoded
// leaves the field as it was.
void TDBImage::SetImage(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return;
  const std::vector<uint8_t> bytes(png.begin(), png.end());
  if (link_.Write(db::Variant::FromBytes(bytes))) Show();
}

// Reads the image back from the field, so what is shown is what was stored. Bytes that are no
// image, or no bytes at all, give an empty label. The picture is scaled to the label's size at
// this moment, with its proportions kept.
void TDBImage::Show() {
  image_ = QImage();
  const QVariant v = link_.Value();
  if (v.typeId() == QMetaType::QByteArray) image_ = QImage::fromData(v.toByteArray());
  if (image_.isNull()) {
    setPixmap(QPixmap());
    return;
  }
  setPixmap(QPixmap::fromImage(image_.scaled(size().expandedTo(QSize(64, 64)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// ---- TDBRadioGroup

TDBRadioGroup::TDBRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : TDBField<QGroupBox>(caption, parent), items_(items), buttons_(new QButtonGroup(this)) {
  auto* grid = new QGridLayout(this);
  // Rounds up and fills column by column: five items in two columns give (5 + 2 - 1) / 2 = 3, so
  // items 0 to 2 go left and 3 and 4 go right. A column count below 1 puts all of them in one
  // column.
  const int per_column = columns < 1 ? static_cast<int>(items.size()) : (static_cast<int>(items.size()) + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    b->setObjectName("Radio" + QString::number(i));
    buttons_->addButton(b, i);
    grid->addWidget(b, per_column ? i % per_column : i, per_column ? i / per_column : 0);
  }
  link_.OnRead = [this] { Show(); };
  // The button's id is its index in items_, but the field stores the item's text. Renaming an item
  // therefore loses the match with values already stored.
  connect(buttons_, &QButtonGroup::idClicked, this, [this](int id) { link_.Write(TextValue(items_[id])); });
}

int TDBRadioGroup::ItemIndex() const { return buttons_->checkedId(); }

void TDBRadioGroup::Show() {
  const int at = static_cast<int>(items_.indexOf(link_.Value().toString()));
  // An exclusive group does not let its checked button be unchecked. With the rule lifted, a value
  // that matches no item (at is -1) can leave all buttons clear.
  buttons_->setExclusive(false);
  for (QAbstractButton* b : buttons_->buttons()) b->setChecked(buttons_->id(b) == at);
  buttons_->setExclusive(true);
}

// ---- TDBMemo

TDBMemo::TDBMemo(QWidget* parent) : TDBField<QPlainTextEdit>(parent) {
  link_.OnRead = [this] { Show(); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!showing_) link_.Write(TextValue(ToStored(toPlainText())));
  });
}

void TDBMemo::Show() {
  showing_ = true;
  const QString text = FromStored(link_.Value().toString());
  // Setting the text again would move the cursor and drop the undo history, so equal text is left
  // alone. Both sides are in LF form for the comparison.
  if (text != toPlainText()) setPlainText(text);
  showing_ = false;
}

// ---- TDBLinkList

TDBLinkList::TDBLinkList(QWidget* parent) : TDBField<QWidget>(parent), list_(new QListWidget(this)), edit_(new QLineEdit(this)) {
  list_->setObjectName("LinkList");
  edit_->setObjectName("LinkEdit");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(list_);
  auto* row = new QHBoxLayout;
  row->addWidget(edit_, 1);
  // The click handler copies slot, since the parameter is gone once this lambda returns; the
  // captured references are used only while the constructor runs.
  const auto button = [&](const char* name, const char* caption, const char* hint, void (TDBLinkList::*slot)()) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(name);
    b->setToolTip(QString::fromUtf8(hint));
    connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
    row->addWidget(b);
  };
  button("LinkAdd", "&A", "Neu", &TDBLinkList::Add);
  button("LinkChange", "&C", "\xC3\x84ndern", &TDBLinkList::Change);
  button("LinkOpen", "&O", "\xC3\x96" "ffnen", &TDBLinkList::Open);
  button("LinkDelete", "&D", "L\xC3\xB6schen", &TDBLinkList::Remove);
  column->addLayout(row);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { edit_->setText(item->text()); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    edit_->setText(item->text());
    Open();
  });
  link_.OnRead = [this] { Show(); };
}

QStringList TDBLinkList::Entries() const {
  QStringList entries;
  for (int i = 0; i < list_->count(); ++i) entries << list_->item(i)->text();
  return entries;
}

void TDBLinkList::Add() {
  if (edit_->text().isEmpty()) return;
  list_->addItem(edit_->text());
  edit_->clear();
  Store();
}

void TDBLinkList::Change() {
  QListWidgetItem* item = list_->currentItem();
  // An item can stay current after its selection is gone, so both are checked before it is
  // changed.
  if (edit_->text().isEmpty() || !item || !item->isSelected()) return;
  item->setText(edit_->text());
  edit_->clear();
  Store();
}

void TDBLinkList::Open() {
  // Opens what stands in the edit line, not the selected entry; the click handlers copy an entry
  // there first.
  if (!edit_->text().isEmpty()) OpenTarget(edit_->text(), OnError);
}

void TDBLinkList::Remove() {
  QListWidgetItem* item = list_->currentItem();
  if (!item || !item->isSelected()) return;
  // Deleting the item also takes it out of the list widget, so Store no longer sees it.
  delete item;
  edit_->clear();
  Store();
}

// Writes the whole list as one text: "a" and "b" become "a\r\nb", and an empty list becomes Null.
// If the write fails, the read that follows fills the list from the field again and so undoes the
// change.
void TDBLinkList::Store() { link_.Write(TextValue(Entries().join("\r\n"))); }

void TDBLinkList::Show() {
  list_->clear();
  // Accepts any kind of line break and skips empty lines, so these are gone from the field after
  // the next Store.
  for (const QString& line : link_.Value().toString().split(QRegularExpression("\r\n|\n|\r"), Qt::SkipEmptyParts))
    list_->addItem(line);
}

// ---- TDBLookupCombo

TDBLookupCombo::TDBLookupCombo(QWidget* parent) : TDBField<QComboBox>(parent) {
  link_.OnRead = [this] { Show(); };
  // The entry's data is the key; WriteQt converts it to the type of the bound field, which may
  // differ from the list's key field.
  connect(this, &QComboBox::activated, this, [this](int at) { link_.WriteQt(itemData(at)); });
}

void TDBLookupCombo::SetList(db::TDataSet* list, const std::string& key_field, const std::string& text_field) {
  list_ = list;
  key_field_ = key_field;
  text_field_ = text_field;
  Fill();
}

void TDBLookupCombo::Fill() {
  // While the flag is set Show returns at once, so a read arriving during the refill does not
  // select in a half-filled list. It is cleared before the call to Show below, which would
  // otherwise do nothing.
  showing_ = true;
  clear();
  if (list_)
    for (const auto& [key, text] : LookupPairs(*list_, key_field_, text_field_)) addItem(text, key);
  showing_ = false;
  Show();
}

// Reads the list again at each opening, so new rows appear, and selects the stored key again.
void TDBLookupCombo::showPopup() {
  Fill();
  QComboBox::showPopup();
}

void TDBLookupCombo::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    if (link_.Write(db::Variant::Null())) setCurrentIndex(-1);
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}

void TDBLookupCombo::Show() {
  if (showing_) return;
  // A Null key or one missing from the list gives -1, which shows the box blank and leaves the
  // field untouched.
  setCurrentIndex(KeyIndex(*this, link_.Value()));
}

}  // namespace ui
