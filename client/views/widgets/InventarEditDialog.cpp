/*
 * Builds the item editor's widgets in one long constructor and binds them by field name to the
 * data sets of form_, which holds the item and decides what may be done with it. User input
 * travels through bound editors or through actions that call form_; caption and enabled states are
 * then read back from it. Dialogs that form_ needs are handed to it as callbacks set during
 * construction. Open prepares an item, PageChanged brings a page's grid up to date once its tab is
 * entered, and done asks form_ whether the window may close. actions_ is the shared register
 * through which actions are found and enabled.
 */
#include "client/views/widgets/InventarEditDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/views/InventarNr.h"
#include "client/views/widgets/DokumentAddDialog.h"
#include "client/views/widgets/DokumentSucheDialog.h"
#include "client/views/widgets/InventarNrDialog.h"
#include "client/views/widgets/InventarSucheDialog.h"
#include "client/views/widgets/PropertyEditDialog.h"
#include "client/views/widgets/ScannerDialog.h"
#include "ui/widgets/Editors.h"
#include "client/views/widgets/Dialogs.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/Grid.h"

namespace client::views {

namespace {

QStringList ToQt(const std::vector<std::string>& list) {
  QStringList out;
  for (const std::string& s : list) out << QString::fromStdString(s);
  return out;
}

// The value column of the property grid: a drop-down of the row's value list, which offers
// nothing else, or a free text when the name has none.
class TPropertyValueDelegate : public QStyledItemDelegate {
 public:
  // Both callbacks get the row as the view counts it, so whoever supplies them has to map it to
  // the data set's record.
  TPropertyValueDelegate(std::function<QStringList(int row)> list, std::function<void(int row, const QString&)> store,
                         QObject* parent)
      : QStyledItemDelegate(parent), list_(std::move(list)), store_(std::move(store)) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QStringList list = list_(index.row());
    // An empty list means free text, so Qt's default editor for the cell is used.
    if (list.isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    // The name lets the open drop-down be found with findChild.
    box->setObjectName("PropertyValueList");
    box->addItems(list);
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // MatchFixedString ignores case, so a stored "ja" selects the entry "Ja". A value that is
      // not in the list gives index -1 and the box opens with nothing selected.
      box->setCurrentIndex(box->findText(index.data(Qt::EditRole).toString(), Qt::MatchFixedString));
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  // The model argument is left unused: the text goes through store_, so form_ does the writing
  // instead of the grid's model. The two casts match the editors createEditor can hand out for
  // text, the combo box and the line edit.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) store_(index.row(), box->currentText());
    else if (auto* line = qobject_cast<QLineEdit*>(editor)) store_(index.row(), line->text());
  }

 private:
  std::function<QStringList(int row)> list_;
  std::function<void(int row, const QString&)> store_;
};

}  // namespace

// The order of the steps matters: the page actions are added to actions_ while the pages are
// built, and the closing UpdateActions needs all of them. The lambdas keep dm by reference, so it
// must outlive the dialog.
TInventarEditDialog::TInventarEditDialog(TDM& dm, QWidget* parent)
    : QDialog(parent), form_(dm), pages_(new QTabWidget(this)) {
  setObjectName(kInventarEditFormName);
  setWindowTitle(kNewItemName);
  resize(1060, 660);
  pages_->setUsesScrollButtons(false);
  form_.ShowRangeDialog = [this, &dm] { ShowInventarNrDlg(dm, this); };
  platform::db::TDataSource* src = &form_.ItemSource;
  auto* layout = new QVBoxLayout(this);

  // The tool bar.
  auto* bar = new QToolBar(this);
  // Creates an action and enters it in actions_. An action made any other way would be missed by
  // Action() and UpdateActions.
  const auto action = [&](const char* name, const QString& caption, const QKeySequence& keys = {}) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!keys.isEmpty()) a->setShortcut(keys);
    actions_.push_back(a);
    return a;
  };
  QAction* add = action("acAddInv", "Neues Inventar", QKeySequence("Ctrl+N"));
  connect(add, &QAction::triggered, this, [this] {
    form_.AddInv();
    ShowCaption();
    // Bound editors carry their field name as object name, which is how the name field is found
    // here and the PC link in UpdateActions.
    if (auto* name = findChild<QWidget*>("INV_NAME")) name->setFocus();
  });
  bar->addAction(add);
  QAction* clone = action("acInvClone", "Inventar klonen");
  bar->addAction(clone);
  QAction* event = action("acNewEvent", "Neuer Termin", QKeySequence("Ctrl+T"));
  connect(event, &QAction::triggered, this, [this] {
    // The hook is looked up at the click because it is assigned after construction. The pointer is
    // tested here; whether it points to a filled function is tested in UpdateActions, which keeps
    // the action disabled otherwise.
    if (EventDialog) form_.NewCalendarEvent(*EventDialog);
  });
  bar->addAction(event);
  auto* label_menu = new QMenu("Label", this);
  label_menu->setObjectName("LabelMenu");
  // The report number is base plus tag: the label's preview is 10 + 2 = 12, named acReport12, and
  // the sheet's print is 20 + 3 = 23. Only tag 3, the print, gets the shortcut.
  for (const auto& [base, caption, print_key] :
       {std::tuple{10, "Inventar Label", "Ctrl+L"}, std::tuple{20, "Inventar Blatt", "Ctrl+B"}}) {
    QMenu* sub = label_menu->addMenu(caption);
    for (const auto& [tag, text] : {std::pair{1, "Bearbeiten"}, std::pair{2, "Vorschau"}, std::pair{3, "Druck"}}) {
      QAction* r = action(QString("acReport%1").arg(base + tag).toLatin1().constData(), text,
                          tag == 3 ? QKeySequence(print_key) : QKeySequence());
      // Besides carrying the number, the data marks the action as connected: UpdateActions takes
      // valid data as the sign of a report.
      r->setData(base + tag);
      // The number is copied into the lambda, since base and tag are gone once the loop has moved
      // on.
      connect(r, &QAction::triggered, this, [this, t = base + tag] { form_.Report(t); });
      sub->addAction(r);
    }
  }
  auto* label_button = new QToolButton(bar);
  label_button->setText("Label");
  label_button->setMenu(label_menu);
  label_button->setPopupMode(QToolButton::InstantPopup);
  bar->addWidget(label_button);
  QAction* del = action("acDelInv", QString::fromUtf8("Inventar l\xC3\xB6schen"));
  connect(del, &QAction::triggered, this, [this] {
    // A successful delete closes the editor with 2, the result that is not "Übernehmen". If
    // DeleteInv returns false the editor stays open.
    if (form_.DeleteInv()) done(2);
  });
  bar->addAction(del);
  QAction* google = action("acGoogleImage", "Google Bilder");
  google->setToolTip("Bilder suche");
  connect(google, &QAction::triggered, this, [this] { form_.PictureSearch(); });
  bar->addAction(google);
  // Adding the actions to the dialog itself lets shortcuts such as Ctrl+L work although their
  // actions sit in a popup menu. The page actions created further down are not included; they have
  // no shortcuts and are reached through their buttons.
  for (QAction* a : actions_) addAction(a);
  layout->addWidget(bar);

  // The main fields.
  auto* head = new QGridLayout;
  int row = 0, col = 0;
  // Fills the head from left to right with two fields per row, each taking a label column and an
  // editor column. The fourth call, for the number, therefore lands in row 1, columns 2 and 3. The
  // order of the calls below is the order on screen.
  const auto place = [&](const QString& caption, QWidget* w) {
    head->addWidget(new QLabel(caption, this), row, col * 2);
    head->addWidget(w, row, col * 2 + 1);
    if (++col == 2) col = 0, ++row;
  };
  const auto text = [&](const char* field, const QString& caption, bool suggestions) {
    auto* e = new ui::TDBTextEdit(this);
    e->setObjectName(field);
    e->SetField(src, field);
    // Suggestions are read once, here; the combo boxes below fetch their list at each drop-down
    // instead.
    if (suggestions) e->SetSuggestions(ToQt(form_.TextSuggestions(field)));
    place(caption, e);
    return e;
  };
  // Serves the head and the pages: with a form layout the box becomes a row of it, with nullptr it
  // goes through place into the head.
  const auto combo = [&](QWidget* parent, QFormLayout* on, const char* field, const QString& caption) {
    auto* c = new ui::TDBComboBox(parent);
    c->setObjectName(field);
    c->SetField(src, field);
    // The list is asked for when the box drops down, so entries added while the editor is open can
    // appear. The field name is copied into the lambda.
    c->OnDropDown = [this, f = std::string(field)] { return ToQt(form_.ComboList(f)); };
    if (on) on->addRow(caption, c);
    else place(caption, c);
    return c;
  };
  text("INV_NAME", "Name", true);
  text("INV_MODEL", "Model", true);
  combo(this, nullptr, "INV_GRUPPE", "Gruppe");
  {
    // The number field and its two buttons share one container widget, because place takes a
    // single widget per cell.
    auto* box = new QWidget(this);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    auto* number = new ui::TDBTextEdit(box);
    number->setObjectName("INV_NUMMER");
    number->SetField(src, "INV_NUMMER");
    auto* draw = new QPushButton("+", box);
    draw->setObjectName("NewNumberButton");
    draw->setToolTip(kNewNumberCaption);
    auto* set = new QPushButton("...", box);
    set->setObjectName("SetNumberButton");
    set->setToolTip(kSetNumberCaption);
    draw->setFixedWidth(32);
    set->setFixedWidth(32);
    h->addWidget(number, 1);
    h->addWidget(draw);
    h->addWidget(set);
    // Drawing a number works on the field of the item being edited. The callback passed along lets
    // NewInventarNr open the range dialog with this editor as its parent.
    connect(draw, &QPushButton::clicked, this, [this, &dm] {
      if (platform::db::TField* f = form_.Items.FindField("INV_NUMMER"))
        NewInventarNr(dm, *f, [this, &dm] { ShowInventarNrDlg(dm, this); });
    });
    connect(set, &QPushButton::clicked, this, [this, &dm] { ShowInventarNrDlg(dm, this); });
    place("Inventar Nr.", box);
  }
  text("INV_SERIENNUMMER", "Serien Nr.", false);
  combo(this, nullptr, "INV_HERSTELLER", "Hersteller");
  combo(this, nullptr, "INV_LIEFERANT", "Lieferant");
  combo(this, nullptr, "INV_ANWENDER", "Anwender");
  {
    auto* count = new ui::TDBSpinEdit(this);
    count->setObjectName("INV_ANZAHL");
    count->SetField(src, "INV_ANZAHL");
    place("Anzahl", count);
    auto* color = new ui::TDBColorEdit(this);
    color->setObjectName("INV_COLOR");
    color->setToolTip(QString::fromUtf8("Farbmarkierung (Zur\xC3\xBC" "cksetzen = STRG+Entf)"));
    color->SetField(src, "INV_COLOR");
    place("Farbe", color);
    auto* pc = new ui::TDBLookupCombo(this);
    pc->setObjectName("PCLINK_ID");
    pc->SetField(src, "PCLINK_ID");
    pc->SetList(&form_.PCList, "PC_ID", "HOSTNAME");
    place("PC Link", pc);
  }
  QStringList status;
  for (const char* s : kInventarStatusValues) status << QString::fromUtf8(s);
  auto* radio = new ui::TDBRadioGroup("Status", status, 2, this);
  radio->setObjectName("INV_STATUS_RADIO");
  radio->SetField(src, "INV_STATUS_RADIO");
  auto* top = new QHBoxLayout;
  top->addLayout(head, 3);
  top->addWidget(radio, 1);
  layout->addLayout(top);

  // The pages.
  const auto page = [&](int index) {
    // addTab appends, while captions and later calls to widget(index) go by the pg constants. The
    // blocks below must therefore run in the order of those constants, or contents and captions
    // end up on the wrong tabs.
    auto* w = new QWidget(pages_);
    pages_->addTab(w, QString::fromUtf8(kInventarPageCaptions[index]));
    return w;
  };
  const auto form_page = [&](int index) { return new QFormLayout(page(index)); };
  const auto line = [&](QFormLayout* on, const char* field, const QString& caption) {
    auto* e = new ui::TDBTextEdit(on->parentWidget());
    e->setObjectName(field);
    e->SetField(src, field);
    on->addRow(caption, e);
  };
  // Puts a grid on a new page and returns the page's layout, so that the caller can append a
  // button row below it. The model gets its data set before the grid gets the model.
  const auto grid = [&](int index, ui::TDataSetModel& model, platform::db::TDataSet& ds, const char* name) {
    auto* w = page(index);
    auto* v = new QVBoxLayout(w);
    auto* g = new ui::TGrid(w);
    g->setObjectName(name);
    // The property values are the one grid edited in place; the others change through actions and
    // dialogs.
    model.ReadOnly = index != pgPropertys;
    model.SetDataSet(&ds);
    g->SetSourceModel(&model);
    g->SetFilterRowVisible(false);
    v->addWidget(g);
    return v;
  };
  // A page's actions as a row of buttons below its grid.
  using TPageSlot = void (TfmInventarEdit::*)();
  // Must be called after the page exists, since the buttons are parented to widget(index). In the
  // calls below this holds because grid(...) is evaluated as an argument.
  const auto buttons = [&](int index, QVBoxLayout* v,
                           std::initializer_list<std::tuple<const char*, const char*, TPageSlot>> list) {
    auto* bar = new QHBoxLayout;
    for (const auto& [name, caption, slot] : list) {
      QAction* a = action(name, QString::fromUtf8(caption));
      auto* b = new QPushButton(a->text(), pages_->widget(index));
      b->setObjectName(QString(name) + "Button");
      bar->addWidget(b);
      // The click goes through the action, so a button and a direct trigger of the action run the
      // same code.
      connect(b, &QPushButton::clicked, a, &QAction::trigger);
      // setEnabled on the action emits changed, which carries the state set by UpdateActions over
      // to the button.
      connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
      // The slot is copied by an init capture, as a structured binding cannot be captured by name
      // before C++20. The caption is refreshed afterwards, because the slot may have changed what
      // form_ reports as its caption.
      connect(a, &QAction::triggered, this, [this, slot = slot] {
        (form_.*slot)();
        ShowCaption();
      });
    }
    bar->addStretch();
    v->addLayout(bar);
  };
  {
    QFormLayout* f = form_page(pgAdresse);
    QWidget* p = f->parentWidget();
    combo(p, f, "INV_STANDORT", "Standort");
    combo(p, f, "INV_HAUS", "Haus");
    combo(p, f, "INV_RAUM", "Raum");
    line(f, "INV_REMOTE_ADR", "Remote Adresse");
    line(f, "INV_REMOTE_USER", "Remote Anmeldung");
    combo(p, f, "INV_ABTEILUNG", "Abteilung");
    auto* home = new ui::TDBHyperlinkEdit(p);
    home->setObjectName("INV_HOMEPAGE");
    home->SetField(src, "INV_HOMEPAGE");
    f->addRow("Homepage", home);
    combo(p, f, "INV_UNTERNEHMEN", "Unternehmen");
  }
  grid(pgKontakt, contacts_, form_.Contacts, "KontaktViewGrid");
  {
    QFormLayout* f = form_page(pgKosten);
    QWidget* p = f->parentWidget();
    auto* date = new ui::TDBDateEdit(p);
    date->setObjectName("INV_KAUFDATUM");
    date->SetField(src, "INV_KAUFDATUM");
    auto* price = new ui::TDBCurrencyEdit(p);
    price->setObjectName("INV_ANSCHAFFUNGSWERT");
    price->SetField(src, "INV_ANSCHAFFUNGSWERT");
    auto* both = new QHBoxLayout;
    both->addWidget(date);
    both->addWidget(price);
    f->addRow("Datum / Preis", both);
    auto* costs = new ui::TDBCurrencyEdit(p);
    costs->setObjectName("INV_KOSTEN");
    costs->SetField(src, "INV_KOSTEN");
    f->addRow("Laufende Kosten", costs);
    auto* period = new ui::TDBSpinEdit(p);
    period->setObjectName("INV_KOSTENPERIODE");
    period->SetField(src, "INV_KOSTENPERIODE");
    f->addRow("Kosten Periode", period);
    line(f, "INV_RECHNUNGNR", "Rechnungs Nr.");
    line(f, "INV_ANLAGENNUMMER", "Anlagen Nr.");
    auto* rest = new ui::TDBCurrencyEdit(p);
    rest->setObjectName("INV_RESTWERT");
    rest->SetField(src, "INV_RESTWERT");
    f->addRow("Restwert", rest);
    combo(p, f, "INV_KOSTENSTELLE", "Kostenstelle");
  }
  {
    QFormLayout* f = form_page(pgGarantie);
    QWidget* p = f->parentWidget();
    auto* months = new ui::TDBSpinEdit(p);
    months->setObjectName("GARANTIE_ZEIT");
    months->SetField(src, "GARANTIE_ZEIT");
    f->addRow("Garantie", months);
    auto* end = new QLabel(p);
    end->setObjectName("GARANTIE_ENDE");
    f->addRow("Garantieende", end);
    // Works out the label's text anew from form_; without an end date the label is emptied instead
    // of keeping the previous item's date.
    const auto show_end = [this, end] {
      const auto at = form_.GarantieEnde();
      end->setText(at ? QString::fromStdString(UserDateText(*at)) : QString());
    };
    // The end of the warranty depends on the purchase date and on the number of months, so a link
    // on each field runs the same refresh. The links are members because they have to go on
    // working after the constructor returns.
    for (const auto& [link, field] : {std::pair<ui::TFieldLink*, const char*>{&bought_link_, "INV_KAUFDATUM"},
                                      std::pair<ui::TFieldLink*, const char*>{&months_link_, "GARANTIE_ZEIT"}}) {
      link->Bind(src, field);
      link->OnRead = show_end;
    }
    auto* longer = new ui::TDBDateEdit(p);
    longer->setObjectName("INV_GARANTIE_VERLAENGERT");
    longer->SetField(src, "INV_GARANTIE_VERLAENGERT");
    f->addRow(QString::fromUtf8("Verl\xC3\xA4ngerung"), longer);
    auto* info = new ui::TDBMemo(p);
    info->setObjectName("INV_GARANTIE_INFO");
    info->SetField(src, "INV_GARANTIE_INFO");
    f->addRow("Informationen", info);
  }
  {
    auto* v = new QVBoxLayout(page(pgBild));
    v->addWidget(new QLabel("Rechts Klick", pages_->widget(pgBild)));
    auto* image = new ui::TDBImage(pages_->widget(pgBild));
    image->setObjectName("INV_BILD");
    image->SetField(src, "INV_BILD");
    v->addWidget(image, 1);
  }
  {
    auto* v = new QVBoxLayout(page(pgBeschreibung));
    auto* memo = new ui::TDBMemo(pages_->widget(pgBeschreibung));
    memo->setObjectName("INV_BESCHREIBUNG");
    memo->SetField(src, "INV_BESCHREIBUNG");
    v->addWidget(memo, 1);
    v->addWidget(new QLabel(QString::fromUtf8("Inhalte der Beschreibung werden in den Katalog TAGS ber\xC3\xBC"
                                              "cksichtigt...."),
                            pages_->widget(pgBeschreibung)));
  }
  {
    auto* v = new QVBoxLayout(page(pgVerknuepfung));
    auto* links = new ui::TDBLinkList(pages_->widget(pgVerknuepfung));
    links->setObjectName("INV_LINK");
    links->SetField(src, "INV_LINK");
    // The link list does not know the message service, so its errors are passed on to the one in
    // dm.
    links->OnError = [&dm](const std::string& m) { dm.Messages.ShowError(m); };
    v->addWidget(links, 1);
  }
  {
    buttons(pgBeziehungen, grid(pgBeziehungen, relations_, form_.Relations, "BeziehungViewGrid"),
            {{"acNeueBeziehung", "Neue Beziehung", &TfmInventarEdit::NeueBeziehung},
             {"acGeheZuBeziehung", "Beziehung \xC3\xB6" "ffnen", &TfmInventarEdit::GeheZuBeziehung},
             {"acDelBeziehung", "L\xC3\xB6sche Beziehung", &TfmInventarEdit::DelBeziehung}});
    // The parameters arrive as (multi, ids, licence) and are passed on in that order. The search
    // window is made at the first call and then kept, so later calls reuse the same grid.
    form_.ShowInventarSuche = [this, &dm](std::vector<std::string>& list, const std::string& uid,
                                          const std::string& name, TMultiSelect multi, bool ids, bool licence) {
      if (!suche_) suche_ = std::make_unique<TInventarSucheDialog>(dm, this);
      return suche_->ShowEx(list, uid, name, multi, ids, licence);
    };
  }
  {
    // The documents page: its actions as buttons below the grid; a double click opens.
    buttons(pgDokumente, grid(pgDokumente, documents_, form_.Documents, "DokumentViewGrid"),
            {{"acDokAddFile", "Neue Datei", &TfmInventarEdit::DokAddFile},
             {"acDokScan", "Dokument scannen", &TfmInventarEdit::DokScan},
             {"acDokLink", "Dokument verkn\xC3\xBCpfen", &TfmInventarEdit::DokLink},
             {"acDokOpen", "Dokument \xC3\xB6" "ffnen", &TfmInventarEdit::DokOpen},
             {"acDokLinkDel", "Verkn\xC3\xBCpfung l\xC3\xB6schen", &TfmInventarEdit::DokLinkDel}});
    auto* g = pages_->widget(pgDokumente)->findChild<ui::TGrid*>("DokumentViewGrid");
    connect(&g->View(), &QAbstractItemView::doubleClicked, this, [this, g](const QModelIndex& index) {
      // The grid's filter and sorting make view rows differ from the data set's rows, so the
      // clicked row is mapped first. DokOpen takes no argument and works on the current record,
      // hence GotoRow before it; -1 or a failed move opens nothing.
      const int source = index.isValid() ? g->Model().SourceRow(index.row()) : -1;
      if (source >= 0 && documents_.GotoRow(source)) form_.DokOpen();
    });
    // This dialog is made anew for each call, unlike the scanner and the document search below,
    // which are kept after first use.
    form_.ShowDokumentAdd = [this, &dm](const std::string& file, const std::string& uid) {
      TDokumentAddDialog add(dm, this);
      return add.ShowEx(file, uid);
    };
    form_.ShowScanner = [this, &dm](std::string& file) {
      if (!scanner_) scanner_ = std::make_unique<TScannerDialog>(dm, this);
      const int result = scanner_->ShowEx();
      // The file name is handed back for result 1 alone; with another result the caller's string
      // stays as it was.
      if (result == 1) file = scanner_->Form().sFileName;
      return result;
    };
    form_.ShowDokumentSuche = [this, &dm](const std::string& uid, const std::string& name) {
      if (!dok_suche_) dok_suche_ = std::make_unique<TDokumentSucheDialog>(dm, this);
      return dok_suche_->ShowEx(uid, name);
    };
  }
  {
    auto* v = new QVBoxLayout(page(pgVeraenderung));
    auto* log = new ui::TDBMemo(pages_->widget(pgVeraenderung));
    log->setObjectName("INV_CHANGE_LOG");
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->SetField(src, "INV_CHANGE_LOG");
    v->addWidget(log, 1);
  }
  {
    QVBoxLayout* v = grid(pgPropertys, properties_, form_.PropertyValues, "PropertyViewGrid");
    auto* g = pages_->widget(pgPropertys)->findChild<ui::TGrid*>("PropertyViewGrid");
    property_grid_ = g;
    // The grid as a whole is editable, so the key columns are locked one by one to keep a row
    // attached to its item and its property name.
    for (const char* f : {"PROPERTYVALUES_ID", "PROPERTYNAMES_ID", "INV_ID"}) properties_.SetReadOnlyField(f, true);
    // Moves the data set to the record behind a view row. Both delegate callbacks need this first,
    // because CurrentValueList and SetPropertyValue act on the current record.
    const auto at_row = [this](int row) {
      const int source = property_grid_->Model().SourceRow(row);
      return source >= 0 && properties_.GotoRow(source);
    };
    // If the row cannot be reached, the list is empty, which gives a free text editor, and storing
    // does nothing. The delegate is attached in PageChanged, when the column of VALUE is known.
    value_delegate_ = new TPropertyValueDelegate([this, at_row](int row) { return at_row(row) ? ToQt(form_.CurrentValueList()) : QStringList(); },
                                      [this, at_row](int row, const QString& text) {
                                        if (at_row(row)) form_.SetPropertyValue(text.toStdString());
                                      },
                                      g);
    auto* bar = new QHBoxLayout;
    auto* edit = new QPushButton("Bearbeiten", pages_->widget(pgPropertys));
    edit->setObjectName("PropertyEditButton");
    auto* remove = new QPushButton(QString::fromUtf8("Propertys l\xC3\xB6schen"), pages_->widget(pgPropertys));
    remove->setObjectName("PropertyDeleteButton");
    bar->addWidget(edit);
    bar->addWidget(remove);
    bar->addStretch();
    v->addLayout(bar);
    QAction* open_edit = action("acOpenPropertyEdit", "Bearbeiten");
    QAction* del_props = action("acDelPropertys", QString::fromUtf8("Propertys l\xC3\xB6schen"));
    connect(edit, &QPushButton::clicked, open_edit, &QAction::trigger);
    connect(remove, &QPushButton::clicked, del_props, &QAction::trigger);
    connect(open_edit, &QAction::triggered, this, [this] { form_.OpenPropertyEdit(); });
    connect(del_props, &QAction::triggered, this, [this] { form_.DelPropertys(); });
    connect(del_props, &QAction::changed, remove, [remove, del_props] { remove->setEnabled(del_props->isEnabled()); });
    // form_ passes the two IDs and the editor lives for this call alone.
    form_.ShowPropertyEdit = [this, &dm](int PID, int IID) {
      TPropertyEditDialog editor(dm, this);
      editor.ShowEx(PID, IID);
    };
  }
  grid(pgVertraege, contracts_, form_.Contracts, "VertragViewGrid");
  layout->addWidget(pages_, 1);
  // Connected after the last page is added: the first addTab already emits currentChanged, and
  // PageChanged would then run on a half-built dialog.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int p) { PageChanged(p); });
  auto* next = new QShortcut(QKeySequence("Ctrl+PgDown"), this);
  // The modulo makes the step wrap: with twelve pages, index 11 leads to (11 + 1) % 12 = 0.
  connect(next, &QShortcut::activated, this,
          [this] { pages_->setCurrentIndex((pages_->currentIndex() + 1) % pages_->count()); });
  auto* prev = new QShortcut(QKeySequence("Ctrl+PgUp"), this);
  // Adding the count before subtracting keeps the operand from going negative: from index 0 it is
  // (0 + 12 - 1) % 12 = 11.
  connect(prev, &QShortcut::activated, this,
          [this] { pages_->setCurrentIndex((pages_->currentIndex() + pages_->count() - 1) % pages_->count()); });

  QPushButton* ok = AddButtonRow(*this, *layout, "\xC3\x9C" "bernehmen", "OkButton");
  ok->setToolTip("\xC3\x9C" "bernehmen und schlie\xC3\x9F" "en");
  // Goes through the overridden done, so form_.Finish has its say before the window closes.
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  ui::LoadFormStore(*this, kInventarEditFormName);
  UpdateActions();
}

TInventarEditDialog::~TInventarEditDialog() = default;

// Searches actions_ by object name and returns nullptr for an unknown name, so callers test the
// result.
QAction* TInventarEditDialog::Action(const char* name) const {
  for (QAction* a : actions_)
    if (a->objectName() == name) return a;
  return nullptr;
}

void TInventarEditDialog::ShowCaption() { setWindowTitle(QString::fromStdString(form_.Caption())); }

// Run after construction, after an item is opened and after a page change. An action is enabled if
// it is connected to something and form_ allows it as well.
void TInventarEditDialog::UpdateActions() {
  for (QAction* a : actions_) {
    const std::string name = a->objectName().toStdString();
    // Wired by its own window later: the clone; the reports carry their tag; the event needs the
    // calendar.
    const bool wired = a->data().isValid() || name == "acAddInv" || name == "acDelInv" || name == "acGoogleImage" ||
                       name == "acOpenPropertyEdit" || name == "acDelPropertys" || name == "acNeueBeziehung" ||
                       name == "acGeheZuBeziehung" || name == "acDelBeziehung" || name == "acDokAddFile" ||
                       name == "acDokLink" || name == "acDokOpen" || name == "acDokLinkDel" || name == "acDokScan" ||
                       (name == "acNewEvent" && EventDialog && *EventDialog);
    a->setEnabled(wired && form_.ActionEnabled(name));
  }
  // The picture search is hidden when form_ does not offer it, in addition to being enabled or
  // disabled above.
  if (QAction* google = Action("acGoogleImage")) google->setVisible(form_.PictureSearchVisible());
  if (auto* pc = findChild<QWidget*>("PCLINK_ID")) pc->setEnabled(form_.PCLinkEnabled());
}

// Returns nullptr for pages whose layout is not kept; both callers rely on that to skip them.
ui::TGrid* TInventarEditDialog::StoredGrid(int page) const {
  // The layouts kept in the user's store: the related items' and the contacts' grids.
  if (page != pgKontakt && page != pgBeziehungen) return nullptr;
  return pages_->widget(page)->findChild<ui::TGrid*>(page == pgKontakt ? "KontaktViewGrid" : "BeziehungViewGrid");
}

void TInventarEditDialog::SaveShownLayout() {
  // form_.Page() is used and not the tab widget's index: during a page change the tabs already
  // show the new page, while form_ still holds the one being left.
  ui::TGrid* g = StoredGrid(form_.Page());
  // A grid whose data set was never opened has no columns; saving it would replace the stored
  // layout with an empty one.
  if (g && g->Model().columnCount() > 0) g->SaveGridStore(g->objectName().toStdString());
}

// The order counts: save the layout of the page being left, let form_ switch, rebuild the columns,
// and then apply the stored layout and the special columns, which need those columns to exist.
void TInventarEditDialog::PageChanged(int page) {
  SaveShownLayout();
  form_.SetPage(page);
  // The page's model takes the columns the opened data set shows.
  for (ui::TDataSetModel* m : {&contacts_, &relations_, &documents_, &properties_, &contracts_}) {
    platform::db::TDataSet* ds = m->DataSet();
    // Data sets that are not open yet are left alone; they get their turn at a later page change.
    if (!ds || !ds->Active()) continue;
    // The model is detached and then given the same data set again, so that it starts over with
    // the set's present columns.
    m->SetDataSet(nullptr);
    m->SetDataSet(ds);
  }
  if (ui::TGrid* g = StoredGrid(page)) g->LoadGridStore(g->objectName().toStdString());
  // Repeated on each entry to the page, because the columns were set up anew above. They are
  // looked up by field name, and a missing one, index below 0, is passed over.
  if (page == pgPropertys) {
    // The name shown through the names' table.
    if (const int c = property_grid_->Model().ColumnOfField("PROPERTYNAMES_ID"); c >= 0)
      property_grid_->Columns().SetLookup(c, &form_.PropertyNames, "PROPERTYNAMES_ID", "NAME");
    if (const int c = property_grid_->Model().ColumnOfField("VALUE"); c >= 0)
      property_grid_->View().setItemDelegateForColumn(c, value_delegate_);
  }
  UpdateActions();
}

// Returns the editor to the first page and loads the item. If Prepare fails, caption and actions
// keep their old state and the caller must not show the window.
bool TInventarEditDialog::Open(int ID) {
  // The editor is reused for several items. Without the block, going back to the first tab would
  // run PageChanged before the new item is prepared. Blocking silences the tab widget's own
  // signal, while the visible page still changes.
  pages_->blockSignals(true);
  pages_->setCurrentIndex(pgAdresse);
  pages_->blockSignals(false);
  if (!form_.Prepare(ID)) return false;
  ShowCaption();
  UpdateActions();
  return true;
}

// Gives 0 if the item could not be prepared; otherwise exec returns the 1 or 2 that done settled
// on.
int TInventarEditDialog::ShowEx(int ID, const std::string& /*FormTitel*/) {
  if (!Open(ID)) return 0;
  return exec();
}

// Takes in each way of closing and reduces it to 1 or 2: Escape arrives as 0 and becomes 2. The
// grid layout is saved even if Finish then refuses, whereas the form's own store is written only
// when the window really closes.
void TInventarEditDialog::done(int result) {
  // Escape and the window's close count as "Abbrechen"; a refused save keeps the editor open.
  const int r = result == 1 ? 1 : 2;
  SaveShownLayout();
  if (!form_.Finish(r)) return;
  ui::SaveFormStore(*this, kInventarEditFormName);
  QDialog::done(r);
}

}  // namespace client::views
