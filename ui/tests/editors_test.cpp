// The editor widgets offscreen over an in-memory data set: what each shows of the current
// record and what the user's changes write (Null kept Null, the field's width, a refused
// edit, the drop-downs read again, lookups shown through another data set).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCompleter>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "ui/DataSetModel.h"
#include "ui/widgets/Editors.h"
#include "ui/tests/ui_test_support.h"
#include "ui/tests/xdg_open_stub.h"

namespace ui {
namespace {

namespace db = platform::db;
using db::Variant;
using platform::db::testing::Column;
using platform::db::testing::TVectorDataSet;

QApplication& App() { return ui::testing::LazyApp<QApplication>(); }

// One item: ID, NAME (text 10), DATUM (date), FARBE, STATUS (text 15), LINKS (memo), BILD
// (blob), PCLINK, PREIS.
class EditorsTest : public ::testing::Test {
 protected:
  EditorsTest()
      : ds_(nullptr, std::vector<Column>{{"ID", db::ftInteger}, {"NAME", db::ftString, 10}, {"DATUM", db::ftDate},
                                         {"FARBE", db::ftInteger}, {"STATUS", db::ftString, 15}, {"LINKS", db::ftMemo},
                                         {"BILD", db::ftBlob}, {"PCLINK", db::ftInteger}, {"PREIS", db::ftFloat}}) {
    // Later tests rely on these values: PCLINK 2 is the key of a lookup row, "Neu" is no choice of
    // the radio group, and the Null fields start the empty-state checks.
    ds_.SetRows({{1, "Laptop", Variant::Null(), 255, "Neu", Variant::Null(), Variant::Null(), 2, 10.5}});
    ds_.Open();
    source_.SetDataSet(&ds_);
  }
  // The name must be one of the columns above, since the result is dereferenced at once.
  db::TField& F(const char* name) { return *ds_.FieldByName(name); }

  // Bound first, so the application exists before any widget of a test body is constructed, as Qt
  // requires.
  QApplication& app_ = App();
  TVectorDataSet ds_;
  // Declared after the data set it points to and therefore destroyed before it. Editors are locals
  // of the test bodies, so they go before both.
  db::TDataSource source_;
};

TEST_F(EditorsTest, EmptyDateStaysNullAndClearsBackToNull) {
  TDBDateEdit date;
  date.SetField(&source_, "DATUM");
  TDBTextEdit name;
  name.SetField(&source_, "NAME");
  EXPECT_TRUE(date.IsEmpty());
  EXPECT_EQ(date.text().trimmed(), "");

  // Another field changed and posted: the date is still Null.
  name.setText("Notebook");
  // Setting the text has already started the edit and written the field; neither a key press nor a
  // focus change is needed before posting.
  ds_.Post();
  EXPECT_EQ(F("NAME").AsString(), "Notebook");
  EXPECT_TRUE(F("DATUM").IsNull());

  // The first step from the empty state is today; Ctrl+Del empties it again.
  date.setFocus();
  QTest::keyClick(&date, Qt::Key_Up);
  ASSERT_EQ(ds_.State(), db::dsEdit);
  EXPECT_EQ(FieldToVariant(F("DATUM")).toDate(), QDate::currentDate());
  QTest::keyClick(&date, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_TRUE(date.IsEmpty());
  // The step to today and the clearing happen in one edit, so what is posted must be the later
  // Null and not the date in between.
  ds_.Post();
  EXPECT_TRUE(F("DATUM").IsNull());

  // A stored date shows; moving away and back shows the record's value.
  ds_.Edit();
  // Written to the field directly, past the widget, to check the other direction: the editor has
  // to follow the data set, both here and at the Cancel below.
  F("DATUM").SetAsVariant(VariantToValue(QDate(2026, 12, 18), db::ftDate));
  EXPECT_EQ(date.date(), QDate(2026, 12, 18));
  ds_.Cancel();
  EXPECT_TRUE(date.IsEmpty());
}

TEST_F(EditorsTest, ColourShowsAndCtrlDelClearsIt) {
  TDBColorEdit colour;
  colour.SetField(&source_, "FARBE");
  ASSERT_TRUE(colour.Value().has_value());
  // The number carries red in its low byte: 255 is 0x0000FF and shows as "Rot", while blue is
  // 0xFF0000.
  EXPECT_EQ(*colour.Value(), 255);
  EXPECT_EQ(colour.currentText(), "Rot");

  // A colour of the list chosen by the user is written.
  const int blue = colour.findData(qint64{0xFF0000});
  ASSERT_GE(blue, 0);
  colour.setCurrentIndex(blue);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
  // test emits it by hand.
  emit colour.activated(blue);
  EXPECT_EQ(F("FARBE").AsInteger(), 0xFF0000);

  colour.setFocus();
  QTest::keyClick(&colour, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_FALSE(colour.Value().has_value());
  EXPECT_EQ(colour.currentIndex(), -1);
  ds_.Post();
  EXPECT_TRUE(F("FARBE").IsNull());

  // A colour outside the list shows as its own entry.
  ds_.Edit();
  F("FARBE").SetAsInteger(0x123456);
  // value_or turns a missing colour into a failed comparison instead of reading an empty optional.
  // The entry's text below is the stored number in hex digits.
  EXPECT_EQ(colour.Value().value_or(-1), 0x123456);
  EXPECT_EQ(colour.currentText(), "#123456");
}

TEST_F(EditorsTest, TextIsLimitedToTheFieldAndRefusedEditsShowTheStoredValue) {
  TDBTextEdit name;
  name.SetField(&source_, "NAME");
  EXPECT_EQ(name.text(), "Laptop");
  EXPECT_EQ(name.maxLength(), 10);
  name.selectAll();
  QTest::keyClicks(&name, "Arbeitsplatzrechner");
  // The 19 typed characters are cut to the first 10, the width of NAME, and the field receives the
  // same cut text.
  EXPECT_EQ(name.text(), "Arbeitspla");
  EXPECT_EQ(F("NAME").AsString(), "Arbeitspla");
  name.selectAll();
  QTest::keyClick(&name, Qt::Key_Backspace);
  // Emptied text is stored as Null, not as an empty string.
  EXPECT_TRUE(F("NAME").IsNull());
  ds_.Cancel();
  EXPECT_EQ(name.text(), "Laptop");

  // A before-edit handler refuses (the rights guard): nothing changes, the edit shows the
  // stored text again.
  int asked = 0;
  // Throwing EAbort stops the edit before the record leaves dsBrowse. The counter shows that one
  // key press asks just once, so putting the stored text back must not count as another edit.
  ds_.BeforeEdit = [&](db::TDataSet*) {
    ++asked;
    throw db::EAbort();
  };
  name.setFocus();
  QTest::keyClick(&name, Qt::Key_X);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ds_.State(), db::dsBrowse);
  EXPECT_EQ(name.text(), "Laptop");
  EXPECT_EQ(F("NAME").AsString(), "Laptop");
}

TEST_F(EditorsTest, SuggestionsCompleteAnyCaseAndTakeTypedTexts) {
  TDBTextEdit name;
  name.SetField(&source_, "NAME");
  name.SetSuggestions({"Drucker", "Monitor"});
  // The prefix is set on the completer itself, so matching is checked without a popup. Lower-case
  // "mon" has to find "Monitor".
  name.completer()->setCompletionPrefix("mon");
  EXPECT_EQ(name.completer()->currentCompletion(), "Monitor");
  name.setText("Scanner");
  // setText does not emit editingFinished, and that signal is what makes a typed text a
  // suggestion.
  emit name.editingFinished();
  EXPECT_EQ(name.Suggestions(), (QStringList{"Drucker", "Monitor", "Scanner"}));
  name.setText("DRUCKER");
  emit name.editingFinished();
  // "DRUCKER" equals "Drucker" but for case, so it is not added and the count stays at three.
  EXPECT_EQ(name.Suggestions().size(), 3);
}

TEST_F(EditorsTest, ComboRefillsItsListOnEveryDropDown) {
  TDBComboBox combo;
  combo.SetField(&source_, "STATUS");
  QStringList values{"Lager"};
  int calls = 0;
  // The handler captures the list by reference, so changing values below alters what the next
  // drop-down receives, while calls shows it is asked once per drop-down.
  combo.OnDropDown = [&] {
    ++calls;
    return values;
  };
  combo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
  combo.showPopup();
  combo.hidePopup();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(combo.count(), 1);
  values = {"Büro 2", "Lager"};
  combo.showPopup();
  combo.hidePopup();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.itemText(0), "Büro 2");
  // The refill keeps the record's text and writes nothing.
  EXPECT_EQ(combo.currentText(), "Neu");
  EXPECT_EQ(ds_.State(), db::dsBrowse);
  // The edit text alone writes the field; no entry has to be chosen or activated.
  combo.setEditText("Lager");
  EXPECT_EQ(F("STATUS").AsString(), "Lager");
}

TEST_F(EditorsTest, LookupShowsTheOtherDataSetsTextAndStoresTheKey) {
  // Declared before the lookup and the delegate that read it, so it outlives both.
  TVectorDataSet pcs(nullptr, std::vector<Column>{{"PC_ID", db::ftInteger}, {"HOSTNAME", db::ftString, 25}});
  pcs.SetRows({{1, "alpha"}, {2, "beta"}});
  pcs.Open();
  TDBLookupCombo lookup;
  lookup.SetField(&source_, "PCLINK");
  lookup.SetList(&pcs, "PC_ID", "HOSTNAME");
  EXPECT_EQ(lookup.currentText(), "beta");

  // A row added to the list is there at the next drop-down.
  pcs.AppendRecord({3, "gamma"});
  lookup.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&lookup));
  lookup.showPopup();
  lookup.hidePopup();
  // An assertion, because index 2 is used next and exists only if the appended row was read by the
  // drop-down.
  ASSERT_EQ(lookup.count(), 3);
  lookup.setCurrentIndex(2);
  emit lookup.activated(2);
  EXPECT_EQ(F("PCLINK").AsInteger(), 3);
  EXPECT_EQ(pcs.FieldByName("PC_ID")->AsInteger(), 3);  // the list's record as it was
  lookup.setFocus();
  // Plain Delete clears the lookup, whereas the date and colour editors are cleared with Ctrl+Del.
  QTest::keyClick(&lookup, Qt::Key_Delete);
  EXPECT_TRUE(F("PCLINK").IsNull());
  EXPECT_EQ(lookup.currentIndex(), -1);

  // The grid's lookup column: the same key shown as the other data set's text, stored
  // as the key.
  ds_.Post();
  ds_.Edit();
  F("PCLINK").SetAsInteger(1);
  ds_.Post();
  TDataSetModel model;
  model.SetDataSet(&ds_);
  TColumnDelegate columns;
  const int column = model.ColumnOfField("PCLINK");
  columns.SetLookup(column, &pcs, "PC_ID", "HOSTNAME");
  const QModelIndex cell = model.index(0, column);
  EXPECT_EQ(columns.Text(cell), "alpha");
  // Created without a parent, so no widget would delete the editor; the unique_ptr does. The calls
  // below follow the order a view uses: create, fill from the model, write back.
  std::unique_ptr<QWidget> editor(columns.createEditor(nullptr, QStyleOptionViewItem(), cell));
  auto* box = qobject_cast<QComboBox*>(editor.get());
  ASSERT_NE(box, nullptr);
  columns.setEditorData(box, cell);
  EXPECT_EQ(box->currentText(), "alpha");
  box->setCurrentIndex(box->findText("gamma"));
  columns.setModelData(box, &model, cell);
  EXPECT_EQ(F("PCLINK").AsInteger(), 3);
  // The index is fetched again because a plain QModelIndex should not be kept across a change of
  // the model.
  EXPECT_EQ(columns.Text(model.index(0, column)), "gamma");
}

TEST_F(EditorsTest, LinkListButtonsNeedTextAndSelection) {
  TDBLinkList links;
  links.SetField(&source_, "LINKS");
  QPushButton* add = links.findChild<QPushButton*>("LinkAdd");
  QPushButton* change = links.findChild<QPushButton*>("LinkChange");
  QPushButton* remove = links.findChild<QPushButton*>("LinkDelete");
  // Checked together since the pointers are used below without further tests; the object names are
  // what the lookups depend on.
  ASSERT_TRUE(add && change && remove && links.findChild<QPushButton*>("LinkOpen"));
  EXPECT_EQ(add->text(), "&A");

  add->click();  // no text: nothing
  EXPECT_EQ(ds_.State(), db::dsBrowse);
  links.Edit().setText("/srv/a.pdf");
  add->click();
  links.Edit().setText("https://example.org");
  add->click();
  // Entries are joined by CR LF, with no break after the last one.
  EXPECT_EQ(F("LINKS").AsString(), "/srv/a.pdf\r\nhttps://example.org");
  // Posted so that the two entries become the stored state to which the Cancel at the end returns.
  ds_.Post();

  // C and D without a selected entry change nothing.
  links.List().clearSelection();
  // Qt keeps the current row apart from the selection, so both are emptied to leave no entry for
  // the buttons to act on.
  links.List().setCurrentRow(-1);
  links.Edit().setText("/srv/b.pdf");
  change->click();
  remove->click();
  EXPECT_EQ(ds_.State(), db::dsBrowse);
  EXPECT_EQ(links.Entries(), (QStringList{"/srv/a.pdf", "https://example.org"}));

  links.List().setCurrentRow(0);
  change->click();
  // The entry is replaced in place: row 0 takes the edit's text and row 1 keeps its position, so
  // it can be removed next.
  EXPECT_EQ(F("LINKS").AsString(), "/srv/b.pdf\r\nhttps://example.org");
  links.List().setCurrentRow(1);
  remove->click();
  EXPECT_EQ(F("LINKS").AsString(), "/srv/b.pdf");
  ds_.Cancel();
  EXPECT_EQ(links.Entries(), (QStringList{"/srv/a.pdf", "https://example.org"}));
}

TEST_F(EditorsTest, LinkOpenAndHyperlinkPassTheTextAsOneArgument) {
  // Set up before anything is opened, so that both opens below are recorded by it.
  const testing::XdgOpenStub xdg_open;
  const auto wait_lines = [&](size_t lines) { return xdg_open.WaitLines(lines); };
  TDBLinkList links;
  links.SetField(&source_, "LINKS");
  links.Edit().setText("/srv/mein ordner/a;b.pdf");
  links.findChild<QPushButton*>("LinkOpen")->click();
  // One pair of brackets encloses the whole text, so neither the space nor the semicolon has split
  // it.
  EXPECT_EQ(wait_lines(1), "[/srv/mein ordner/a;b.pdf]\n");
  EXPECT_EQ(ds_.State(), db::dsBrowse);  // opening stores nothing

  TDBHyperlinkEdit home;
  home.SetField(&source_, "LINKS");
  home.setText("https://e.org/?a=1&b");
  home.Open();
  // The record accumulates: the second wait expects the first line as well as the new one.
  EXPECT_EQ(wait_lines(2), "[/srv/mein ordner/a;b.pdf]\n[https://e.org/?a=1&b]\n");
}

TEST_F(EditorsTest, ImageStoresPngAndLeavesANonPictureAlone) {
  // A blob that is no picture shows empty and stays as it is.
  ds_.Edit();
  // The cast is valid because BILD was declared as ftBlob.
  static_cast<db::TBlobField&>(F("BILD")).SetAsBytes({'n', 'o', 'p', 'e'});
  ds_.Post();
  TDBImage image;
  image.SetField(&source_, "BILD");
  EXPECT_TRUE(image.Image().isNull());
  TDBTextEdit name;
  name.SetField(&source_, "NAME");
  name.setText("Drucker");
  ds_.Post();
  // Posting a change of NAME must not write the empty picture back over the four bytes.
  EXPECT_EQ(static_cast<db::TBlobField&>(F("BILD")).AsBytes(), (std::vector<uint8_t>{'n', 'o', 'p', 'e'}));

  // Loading any format Qt reads stores PNG.
  const platform::testing::TempTree t;
  QImage red(8, 6, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(t.Abs("red.bmp")), "BMP"));
  EXPECT_FALSE(image.LoadFromFile(QString::fromStdString(t.Abs("missing.bmp"))));
  // A failed load must not start an edit, so the record is still in dsBrowse.
  EXPECT_EQ(ds_.State(), db::dsBrowse);
  ASSERT_TRUE(image.LoadFromFile(QString::fromStdString(t.Abs("red.bmp"))));
  ds_.Post();
  const std::vector<uint8_t> stored = static_cast<db::TBlobField&>(F("BILD")).AsBytes();
  // Guards the iterator range below, which reads bytes 1 to 3, where a PNG signature holds the
  // letters "PNG".
  ASSERT_GT(stored.size(), 8u);
  EXPECT_EQ(std::string(stored.begin() + 1, stored.begin() + 4), "PNG");
  EXPECT_EQ(image.Image().size(), QSize(8, 6));

  // Paste and clear from the context menu.
  QImage blue(3, 3, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  QApplication::clipboard()->setImage(blue);
  QAction* paste = image.findChild<QAction*>("ImagePaste");
  QAction* clear = image.findChild<QAction*>("ImageClear");
  ASSERT_TRUE(paste && clear && image.findChild<QAction*>("ImageLoad"));
  EXPECT_TRUE(image.actions().contains(paste));
  paste->trigger();
  // The pasted picture is 3 x 3 and the loaded one 8 x 6, so the size alone tells which is shown.
  EXPECT_EQ(image.Image().size(), QSize(3, 3));
  clear->trigger();
  EXPECT_TRUE(image.Image().isNull());
  // Paste and clear fall into one edit, and the later clear decides: Null is stored.
  ds_.Post();
  EXPECT_TRUE(F("BILD").IsNull());
}

TEST_F(EditorsTest, RadioGroupMemoSpinAndCurrency) {
  TDBRadioGroup status("Status", {"Bestellt", "Am Platz", "Im Lager"}, 2);
  status.SetField(&source_, "STATUS");
  EXPECT_EQ(status.ItemIndex(), -1);  // "Neu" is none of them
  // Buttons are numbered from 0, so Radio2 is the third choice, and its caption is what the field
  // stores.
  status.findChild<QRadioButton*>("Radio2")->click();
  EXPECT_EQ(F("STATUS").AsString(), "Im Lager");
  ds_.Cancel();
  EXPECT_EQ(status.ItemIndex(), -1);

  TDBMemo memo;
  memo.SetField(&source_, "LINKS");
  memo.setPlainText("eins\nzwei");
  // The widget's single line feed becomes CR LF in the field and is turned back when shown, as the
  // last memo check expects.
  EXPECT_EQ(F("LINKS").AsString(), "eins\r\nzwei");
  // Posted first, so that cancelling the emptied text has two stored lines to restore.
  ds_.Post();
  memo.setPlainText("");
  EXPECT_TRUE(F("LINKS").IsNull());
  ds_.Cancel();
  EXPECT_EQ(memo.toPlainText(), "eins\nzwei");

  TDBSpinEdit spin;
  spin.SetField(&source_, "PCLINK");
  EXPECT_EQ(spin.value(), 2);
  spin.setValue(7);
  EXPECT_EQ(F("PCLINK").AsInteger(), 7);
  TDBCurrencyEdit price;
  price.SetField(&source_, "PREIS");
  EXPECT_DOUBLE_EQ(price.value(), 10.5);
  price.setValue(12.25);
  EXPECT_DOUBLE_EQ(F("PREIS").AsFloat(), 12.25);
  // Spin and currency editors wrote to the same record in one edit, so a single Cancel brings both
  // back, to 2 and 10.5.
  ds_.Cancel();
  EXPECT_EQ(spin.value(), 2);
  EXPECT_DOUBLE_EQ(price.value(), 10.5);
}

}  // namespace
}  // namespace ui
