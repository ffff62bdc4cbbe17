/*
 * Edits a report template in a dialog and opens the preview, print and file windows around it. The
 * template and the rules for changing it live in TReportDesign, which has no widgets;
 * TReportDesigner turns widget signals into calls on it and then refills its lists and property
 * fields from the result. band_ and object_ hold the selection as indexes into the template, with
 * -1 for none, and filling_ mutes the handlers while code rather than the user changes the
 * widgets. Changes made through the lists or property fields restart a short timer that redraws
 * the preview. TQtReportUi runs the dialog on a copy and hands the template back only when it was
 * accepted and differs.
 */
#include "ui/widgets/ReportDesigner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "ui/PagePrint.h"
#include "ui/ReportHtml.h"
#include "ui/widgets/Preview.h"
#include "ui/widgets/SqlEdit.h"

namespace ui {

namespace {

using report::TBandKind;
using report::TObjectKind;

// The order of a page from top to bottom. It serves twice: Order() takes a kind's position as its
// rank, and the band combo box is filled in this order, so its current index picks the kind to
// add.
constexpr TBandKind kBandKinds[] = {TBandKind::ReportTitle, TBandKind::PageHeader, TBandKind::GroupHeader,
                                    TBandKind::MasterData,  TBandKind::GroupFooter, TBandKind::Summary,
                                    TBandKind::PageFooter};
// The object combo box is filled in this order and its index is used to look the kind up again, so
// both must stay in step.
constexpr TObjectKind kObjectKinds[] = {TObjectKind::Text,    TObjectKind::Field,      TObjectKind::Line,
                                        TObjectKind::Rect,    TObjectKind::Picture,    TObjectKind::Barcode128,
                                        TObjectKind::QRCode};

// Rank of a kind within kBandKinds, for example 3 for MasterData. A kind that is not listed gets 0
// and so sorts with the report title.
int Order(TBandKind kind) {
  for (int i = 0; i < int(std::size(kBandKinds)); ++i)
    if (kBandKinds[i] == kind) return i;
  return 0;
}

// Group headers and footers may occur several times, as groups can be nested; AddBand keeps the
// other kinds to one band each.
bool Repeatable(TBandKind kind) { return kind == TBandKind::GroupHeader || kind == TBandKind::GroupFooter; }

// Fields and pictures are told apart by the field they show, the other kinds by their text, which
// may be empty for a line or a rectangle.
QString ObjectCaption(const report::TObject& o) {
  const QString what = o.kind == TObjectKind::Field || o.kind == TObjectKind::Picture ? o.field : o.text;
  return QStringLiteral("%1 %2").arg(QLatin1String(report::ObjectKindName(o.kind)), what);
}

QString QtFilter(const char* filter) {
  // "Report Formular|*.rep" as Qt writes it.
  const QString f = QString::fromLatin1(filter);
  // The part before the bar is the description and the part after it the pattern, so the example
  // above becomes "Report Formular (*.rep)".
  const qsizetype bar = f.indexOf('|');
  return f.left(bar) + " (" + f.mid(bar + 1) + ")";
}

}  // namespace

// ---- editing

TReportDesign::TReportDesign(report::TReportTemplate report)
    : report_(std::move(report)), original_(report::WriteReportTemplate(report_)) {}

// Compares the written form of the template, not a flag, so an edit that is later undone by hand
// counts as no change.
bool TReportDesign::Changed() const { return report::WriteReportTemplate(report_) != original_; }

// Returns the index of the band to select: the new one, or the existing one when a kind that may
// occur once is already there.
int TReportDesign::AddBand(TBandKind kind) {
  auto& bands = report_.bands;
  if (!Repeatable(kind))
    for (size_t i = 0; i < bands.size(); ++i)
      if (bands[i].kind == kind) return int(i);
  // Skips the bands that rank the same or lower. With title, master data and page footer present,
  // a group header (rank 2) passes the title (0), stops at the master data (3) and is inserted at
  // 1. Because equal ranks are skipped too, a second group header lands after the first.
  size_t at = 0;
  while (at < bands.size() && Order(bands[at].kind) <= Order(kind)) ++at;
  report::TBand band;
  band.kind = kind;
  // SetBand refuses a group header without a condition, so a new one starts with a condition
  // already filled in.
  if (kind == TBandKind::GroupHeader) band.condition = "Line";
  bands.insert(bands.begin() + qsizetype(at), std::move(band));
  return int(at);
}

// An index out of range, such as the -1 of an empty selection, is ignored.
void TReportDesign::RemoveBand(int band) {
  if (band >= 0 && band < int(report_.bands.size())) report_.bands.erase(report_.bands.begin() + band);
}

// Returns the new object's index within the band, or -1 when there is no such band; the dialog can
// store either directly as its selection.
int TReportDesign::AddObject(int band, TObjectKind kind) {
  if (band < 0 || band >= int(report_.bands.size())) return -1;
  report::TObject o;
  o.kind = kind;
  // Each kind starts with a placeholder in the property it uses, so that it has something to show
  // in the list.
  if (kind == TObjectKind::Text || kind == TObjectKind::Barcode128 || kind == TObjectKind::QRCode) o.text = "Text";
  if (kind == TObjectKind::Field || kind == TObjectKind::Picture) o.field = "Line";
  // Zero height makes the new line horizontal.
  if (kind == TObjectKind::Line) o.h = 0;
  QString ignored;
  // The object passes through ParseObject before it is stored, as in SetObject. The message is
  // dropped because the texts are the defaults set above, not something the user typed.
  report::ParseObject(o, &ignored);
  auto& objects = report_.bands[size_t(band)].objects;
  objects.push_back(std::move(o));
  return int(objects.size()) - 1;
}

void TReportDesign::RemoveObject(int band, int object) {
  if (band < 0 || band >= int(report_.bands.size())) return;
  auto& objects = report_.bands[size_t(band)].objects;
  if (object >= 0 && object < int(objects.size())) objects.erase(objects.begin() + object);
}

// The value arrives as a copy and is moved into place only after ParseObject accepts it, so a
// refused edit leaves the stored object as it was. A bad index also returns false, but without a
// message.
bool TReportDesign::SetObject(int band, int object, report::TObject value, QString* error) {
  if (band < 0 || band >= int(report_.bands.size())) return false;
  auto& objects = report_.bands[size_t(band)].objects;
  if (object < 0 || object >= int(objects.size())) return false;
  if (!report::ParseObject(value, error)) return false;
  objects[size_t(object)] = std::move(value);
  return true;
}

// The condition counts only for a group header and is ignored for other bands. It is checked
// before anything is written, so a refusal keeps the old height as well.
bool TReportDesign::SetBand(int band, double height, const QString& condition, QString* error) {
  if (band < 0 || band >= int(report_.bands.size())) return false;
  report::TBand& b = report_.bands[size_t(band)];
  if (b.kind == TBandKind::GroupHeader) {
    report::TExpr parsed;
    if (condition.trimmed().isEmpty() || !report::TExpr::Parse(condition, &parsed, error)) {
      // Fills in a message only when the parser gave none, as with a blank condition, where Parse
      // is not even called. The caller must pass an empty string, or an old message would stay.
      if (error->isEmpty()) *error = "a group header needs its condition";
      return false;
    }
    b.condition = condition;
  }
  b.height = height;
  return true;
}

// ---- the dialog

namespace {

// The hook is a static inside a function, so it is built on first use and can be set from code
// that runs before main.
TQueryBuilderHook& QueryBuilderHook() {
  static TQueryBuilderHook hook;
  return hook;
}

}  // namespace

// The designer reads the hook when it is built to enable its button, so it has to be set before
// the dialog opens.
void SetQueryBuilderHook(TQueryBuilderHook hook) { QueryBuilderHook() = std::move(hook); }

// Builds the widgets first, connects the two lists and their buttons after that, and only then
// selects the first band and fills everything. data may be null; the field list then stays empty.
TReportDesigner::TReportDesigner(report::TReportTemplate report, platform::db::TDataSet* data, QWidget* parent)
    : QDialog(parent), design_(std::move(report)), data_(data) {
  setObjectName("ReportDesigner");
  setWindowTitle(QStringLiteral("Report bearbeiten - %1").arg(design_.Report().name));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  resize(1200, 800);
  if (data_)
    for (platform::db::TField* f : data_->Fields()) fields_ << QString::fromStdString(f->DisplayLabel());

  QPushButton *add_band, *remove_band, *add_object, *remove_object;
  QGroupBox* bands_box = ListBox("Bänder", "Band", &bands_, &band_kind_, &add_band, &remove_band);
  for (const TBandKind k : kBandKinds) band_kind_->addItem(QLatin1String(report::BandKindName(k)));
  QGroupBox* objects_box = ListBox("Objekte", "Objekt", &objects_, &object_kind_, &add_object, &remove_object);
  for (const TObjectKind k : kObjectKinds) object_kind_->addItem(QLatin1String(report::ObjectKindName(k)));

  auto* props_box = new QGroupBox("Eigenschaften", this);
  auto* form = new QFormLayout(props_box);
  // The range is set before the signal is connected: raising the minimum to 1 for the font size
  // changes the value, and that must not reach ApplyProperties while later widgets do not exist
  // yet.
  auto spin = [&](const char* name, double lo, double hi) {
    auto* s = new QDoubleSpinBox(props_box);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setDecimals(1);
    connect(s, &QDoubleSpinBox::valueChanged, this, [this] { ApplyProperties(); });
    return s;
  };
  auto line = [&](const char* name) {
    auto* e = new QLineEdit(props_box);
    e->setObjectName(name);
    // textEdited fires for typing only, not for setText, so filling the fields from the template
    // does not come back as an edit.
    connect(e, &QLineEdit::textEdited, this, [this] { ApplyProperties(); });
    return e;
  };
  title_ = new QLineEdit(design_.Report().title, props_box);
  title_->setObjectName("ReportTitle");
  // The title belongs to the report, not to a band, so it bypasses ApplyProperties, which does
  // nothing while no band is selected.
  connect(title_, &QLineEdit::textEdited, this, [this](const QString& t) {
    design_.SetTitle(t);
    Changed();
  });
  form->addRow("Titel", title_);
  band_height_ = spin("BandHeight", 0, 2000);
  form->addRow("Bandhöhe (mm)", band_height_);
  condition_ = line("GroupCondition");
  form->addRow("Gruppenbedingung", condition_);
  x_ = spin("ObjectX", 0, 2000);
  y_ = spin("ObjectY", 0, 2000);
  // Width and height accept negative values, unlike the position.
  w_ = spin("ObjectW", -2000, 2000);
  h_ = spin("ObjectH", -2000, 2000);
  form->addRow("X (mm)", x_);
  form->addRow("Y (mm)", y_);
  form->addRow("Breite (mm)", w_);
  form->addRow("Höhe (mm)", h_);
  text_ = line("ObjectText");
  form->addRow("Text", text_);
  field_ = line("ObjectField");
  form->addRow("Feld", field_);
  format_ = line("ObjectFormat");
  form->addRow("Format", format_);
  font_size_ = spin("FontSize", 1, 200);
  form->addRow("Schriftgröße", font_size_);
  bold_ = new QCheckBox("Fett", props_box);
  bold_->setObjectName("FontBold");
  connect(bold_, &QCheckBox::toggled, this, [this] { ApplyProperties(); });
  form->addRow(QString(), bold_);
  frame_ = new QCheckBox("Rahmen", props_box);
  frame_->setObjectName("Frame");
  connect(frame_, &QCheckBox::toggled, this, [this] { ApplyProperties(); });
  form->addRow(QString(), frame_);
  align_ = new QComboBox(props_box);
  align_->setObjectName("Align");
  // The rows must follow the numeric order of report::TAlign, as the index is cast to that type
  // and back.
  align_->addItems({"Links", "Mitte", "Rechts"});
  connect(align_, &QComboBox::currentIndexChanged, this, [this] { ApplyProperties(); });
  form->addRow("Ausrichtung", align_);
  error_ = new QLabel(props_box);
  error_->setObjectName("PropertyError");
  error_->setWordWrap(true);
  error_->setStyleSheet("color: #B00000");
  form->addRow(error_);

  auto* fields_box = new QGroupBox("Felder", this);
  field_list_ = new QListWidget(fields_box);
  field_list_->setObjectName("FieldList");
  field_list_->addItems(fields_);
  auto* fl = new QVBoxLayout(fields_box);
  fl->addWidget(field_list_);
  connect(field_list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (object_ < 0) return;
    // An empty field property takes the label itself; otherwise the label is appended to the text
    // in brackets, so "Summe " and a double click on "Betrag" give "Summe [Betrag]".
    if (field_->isEnabled() && field_->text().isEmpty()) field_->setText(item->text());
    else text_->setText(text_->text() + "[" + item->text() + "]");
    // Needed because setText does not emit textEdited, so the new text would otherwise stay in the
    // widget without reaching the template.
    ApplyProperties();
  });

  auto* query_box = new QGroupBox("Abfrage", this);
  query_ = new TSqlEdit(query_box);
  query_->setObjectName("QueryEdit");
  query_->setPlainText(design_.Report().query);
  // Connected after the query has been put into the editor, so only later changes are stored.
  // Storing it does not restart the preview timer.
  connect(query_, &QPlainTextEdit::textChanged, this, [this] { design_.SetQuery(query_->toPlainText()); });
  query_builder_ = new QPushButton("Query Builder", query_box);
  query_builder_->setObjectName("QBB");
  query_builder_->setEnabled(static_cast<bool>(QueryBuilderHook()));
  connect(query_builder_, &QPushButton::clicked, this, [this] {
    QString sql = query_->toPlainText();
    // The hook works on a local copy, which is taken over only if it returns true. setPlainText
    // then emits textChanged, and the connection above stores the new query.
    if (QueryBuilderHook() && QueryBuilderHook()(this, sql)) query_->setPlainText(sql);
  });
  auto* ql = new QVBoxLayout(query_box);
  ql->addWidget(query_);
  ql->addWidget(query_builder_, 0, Qt::AlignRight);

  preview_ = new QLabel(this);
  preview_->setObjectName("LivePreview");
  preview_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  auto* preview_scroll = new QScrollArea(this);
  preview_scroll->setWidget(preview_);
  preview_scroll->setWidgetResizable(true);
  preview_scroll->setBackgroundRole(QPalette::Dark);
  preview_timer_ = new QTimer(this);
  // Every start() begins the 300 ms again, so a run of quick keystrokes leads to one redraw after
  // the last of them.
  preview_timer_->setSingleShot(true);
  preview_timer_->setInterval(300);
  connect(preview_timer_, &QTimer::timeout, this, [this] { RefreshPreview(); });

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Übernehmen", QDialogButtonBox::AcceptRole)->setObjectName("Accept");
  buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole)->setObjectName("Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* left = new QVBoxLayout;
  left->addWidget(bands_box, 1);
  left->addWidget(objects_box, 1);
  auto* middle = new QVBoxLayout;
  middle->addWidget(props_box);
  middle->addWidget(query_box, 1);
  middle->addWidget(fields_box, 1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(middle, 1);
  columns->addWidget(preview_scroll, 2);
  auto* root = new QVBoxLayout(this);
  root->addLayout(columns, 1);
  root->addWidget(buttons);

  // A new band makes the old object index meaningless, so the object selection is dropped before
  // the object list is refilled.
  connect(bands_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (filling_) return;
    band_ = row;
    object_ = -1;
    FillObjects();
    FillProperties();
  });
  connect(objects_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (filling_) return;
    object_ = row;
    FillProperties();
  });
  connect(add_band, &QPushButton::clicked, this, [this] {
    band_ = design_.AddBand(kBandKinds[band_kind_->currentIndex()]);
    object_ = -1;
    Changed();
  });
  connect(remove_band, &QPushButton::clicked, this, [this] {
    design_.RemoveBand(band_);
    // Keeps the selection on the band that moved up, or on the new last one. Removing index 2 of
    // three bands selects 1; removing the only band gives -1.
    band_ = std::min(band_, int(design_.Report().bands.size()) - 1);
    object_ = -1;
    Changed();
  });
  connect(add_object, &QPushButton::clicked, this, [this] {
    object_ = design_.AddObject(band_, kObjectKinds[object_kind_->currentIndex()]);
    Changed();
  });
  connect(remove_object, &QPushButton::clicked, this, [this] {
    design_.RemoveObject(band_, object_);
    object_ = -1;
    Changed();
  });

  // The selection has to be set before FillBands, which marks the row band_. The first preview is
  // drawn at once instead of through the timer.
  band_ = design_.Report().bands.empty() ? -1 : 0;
  FillBands();
  RefreshPreview();
}

// Builds one of the two list columns and returns its widgets through the pointer arguments. Only
// the value "Band" selects the band names; anything else is named as Object.
QGroupBox* TReportDesigner::ListBox(const QString& caption, const QString& what, QListWidget** list,
                                    QComboBox** kind, QPushButton** add, QPushButton** remove) {
  // Object names: BandList, BandKind, AddBand, RemoveBand and the same for Object.
  const QString english = what == "Band" ? "Band" : "Object";
  auto* box = new QGroupBox(caption, this);
  *list = new QListWidget(box);
  (*list)->setObjectName(english + "List");
  *kind = new QComboBox(box);
  (*kind)->setObjectName(english + "Kind");
  *add = new QPushButton(what + " hinzufügen", box);
  (*add)->setObjectName("Add" + english);
  *remove = new QPushButton(what + " entfernen", box);
  (*remove)->setObjectName("Remove" + english);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(*list, 1);
  layout->addWidget(*kind);
  layout->addWidget(*add);
  layout->addWidget(*remove);
  return box;
}

// Works through the list's currentRowChanged signal, whose handler updates band_ and refills the
// rest. Selecting the row that is already current therefore does nothing.
void TReportDesigner::SelectBand(int band) { bands_->setCurrentRow(band); }
void TReportDesigner::SelectObject(int object) { objects_->setCurrentRow(object); }

// For changes to the structure or the title: the lists are rebuilt around band_ and object_, which
// the caller must have updated first, and the preview follows after the timer's delay.
void TReportDesigner::Changed() {
  FillBands();
  preview_timer_->start();
}

void TReportDesigner::FillBands() {
  // clear() and setCurrentRow() emit currentRowChanged; without the flag the handler would
  // overwrite band_ and object_ while the list is being rebuilt.
  filling_ = true;
  bands_->clear();
  for (const report::TBand& b : design_.Report().bands)
    bands_->addItem(QStringLiteral("%1 (%2 mm)").arg(QLatin1String(report::BandKindName(b.kind))).arg(b.height));
  bands_->setCurrentRow(band_);
  // Released before the next two calls, since each of them sets and clears the same flag itself.
  filling_ = false;
  FillObjects();
  FillProperties();
}

void TReportDesigner::FillObjects() {
  filling_ = true;
  objects_->clear();
  if (band_ >= 0 && band_ < int(design_.Report().bands.size()))
    for (const report::TObject& o : design_.Report().bands[size_t(band_)].objects) objects_->addItem(ObjectCaption(o));
  objects_->setCurrentRow(object_);
  filling_ = false;
}

// Shows the selected band and object, or neutral values in disabled widgets when there is none.
// The setters emit valueChanged and toggled, so without filling_ ApplyProperties would write
// half-filled properties back into the template.
void TReportDesigner::FillProperties() {
  filling_ = true;
  const auto& bands = design_.Report().bands;
  const report::TBand* band = band_ >= 0 && band_ < int(bands.size()) ? &bands[size_t(band_)] : nullptr;
  const report::TObject* o =
      band && object_ >= 0 && object_ < int(band->objects.size()) ? &band->objects[size_t(object_)] : nullptr;
  band_height_->setEnabled(band);
  condition_->setEnabled(band && band->kind == TBandKind::GroupHeader);
  band_height_->setValue(band ? band->height : 0);
  condition_->setText(band ? band->condition : QString());
  for (QWidget* w : std::initializer_list<QWidget*>{x_, y_, w_, h_, font_size_, bold_, frame_, align_, format_})
    w->setEnabled(o);
  text_->setEnabled(o && (o->kind == TObjectKind::Text || o->kind == TObjectKind::Barcode128 ||
                          o->kind == TObjectKind::QRCode));
  field_->setEnabled(o && (o->kind == TObjectKind::Field || o->kind == TObjectKind::Picture));
  x_->setValue(o ? o->x : 0);
  y_->setValue(o ? o->y : 0);
  w_->setValue(o ? o->w : 0);
  h_->setValue(o ? o->h : 0);
  text_->setText(o ? o->text : QString());
  field_->setText(o ? o->field : QString());
  format_->setText(o ? o->format : QString());
  font_size_->setValue(o ? o->font.size : 9);
  bold_->setChecked(o && o->font.bold);
  frame_->setChecked(o && o->frame);
  align_->setCurrentIndex(o ? int(o->align) : 0);
  error_->clear();
  filling_ = false;
}

// Writes all the property widgets back at once: first the band, then, if that was accepted, the
// selected object. A refusal by either one shows its reason and skips the captions and the
// preview.
void TReportDesigner::ApplyProperties() {
  if (filling_ || band_ < 0) return;
  QString error;
  bool ok = design_.SetBand(band_, band_height_->value(), condition_->text(), &error);
  const auto& objects = design_.Report().bands[size_t(band_)].objects;
  if (ok && object_ >= 0 && object_ < int(objects.size())) {
    // Starts from a copy of the stored object, so properties without a widget here keep their
    // values.
    report::TObject o = objects[size_t(object_)];
    o.x = x_->value();
    o.y = y_->value();
    o.w = w_->value();
    o.h = h_->value();
    // Text and field are taken over only when the kind uses them; the others keep what is stored.
    if (text_->isEnabled()) o.text = text_->text();
    if (field_->isEnabled()) o.field = field_->text();
    o.format = format_->text();
    o.font.size = font_size_->value();
    o.font.bold = bold_->isChecked();
    o.frame = frame_->isChecked();
    o.align = report::TAlign(align_->currentIndex());
    ok = design_.SetObject(band_, object_, std::move(o), &error);
  }
  error_->setText(ok ? QString() : error);
  if (!ok) return;
  // Only the captions change: the lists keep their rows and the edits their focus.
  filling_ = true;
  const report::TBand& b = design_.Report().bands[size_t(band_)];
  if (QListWidgetItem* item = bands_->item(band_))
    item->setText(QStringLiteral("%1 (%2 mm)").arg(QLatin1String(report::BandKindName(b.kind))).arg(b.height));
  if (object_ >= 0)
    if (QListWidgetItem* item = objects_->item(object_)) item->setText(ObjectCaption(b.objects[size_t(object_)]));
  filling_ = false;
  preview_timer_->start();
}

void TReportDesigner::RefreshPreview() {
  // Stops a pending redraw, since this one already covers the latest changes.
  preview_timer_->stop();
  report::TReportPages pages(design_.Report(), data_);
  QString error;
  // When the report cannot be paginated, the reason takes the place of the page.
  if (!pages.Paginate(pages.PageLayout(), &error)) {
    preview_->setPixmap(QPixmap());
    preview_->setText(error);
    return;
  }
  TPreviewController controller(pages);
  controller.SetLayout(pages.PageLayout(), &error);
  controller.SetZoom(0.75);
  preview_->setText(QString());
  // The image becomes the label's own pixmap here, so nothing refers to the local pages and
  // controller once they are gone.
  preview_->setPixmap(QPixmap::fromImage(controller.RenderPage()));
}

QImage TReportDesigner::PreviewImage() const { return preview_->pixmap().toImage(); }

// ---- the service's windows

void TQtReportUi::Preview(report::TReportPages& pages) {
  const QPageLayout layout = pages.PageLayout();
  // The window uses pages and layout by reference or pointer. That holds because exec() blocks
  // until the window is closed, so both outlive it.
  TPreviewWindow window(
      pages, parent_,
      [&pages, layout](const QString& path, QString* error) { return report::WriteReportHtml(pages, layout, path, error); },
      &layout);
  window.exec();
}

bool TQtReportUi::Print(report::TReportPages& pages, QString* error) {
  QPrinter printer(QPrinter::HighResolution);
  // Set before the dialog opens, so that it starts from the report's own page size and margins.
  printer.setPageLayout(pages.PageLayout());
  QPrintDialog dialog(&printer, parent_);
  // Cancelling is not an error: it returns true and leaves the message untouched. False is left
  // for PrintPages to report.
  if (dialog.exec() != QDialog::Accepted) return true;
  return PrintPages(pages, printer, error);
}

// The designer gets its own copy, so the caller's report is untouched unless the dialog is
// accepted with a real change. False covers both cancelling and accepting without changes.
bool TQtReportUi::Design(report::TReportTemplate& report, platform::db::TDataSet* data) {
  TReportDesigner designer(report, data, parent_);
  if (designer.exec() != QDialog::Accepted || !designer.Design().Changed()) return false;
  report = designer.Design().Report();
  return true;
}

QString TQtReportUi::OpenFileName(const QString& folder) {
  return QFileDialog::getOpenFileName(parent_, QString(), folder, QtFilter(kReportFileFilter));
}

QString TQtReportUi::SaveFileName(const QString& folder) {
  QString path = QFileDialog::getSaveFileName(parent_, QString(), folder, QtFilter(kReportFileFilter));
  // An empty path means the dialog was cancelled and must stay empty, or the caller would be given
  // a file named just ".rep".
  if (!path.isEmpty() && !path.endsWith(".rep")) path += ".rep";
  return path;
}

}  // namespace ui
