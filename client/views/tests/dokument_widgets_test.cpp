// The documents' dialogs offscreen over a real database: the add dialog's list, keywords and
// "Archivieren", its file question cancelled, the selection dialog's columns and choice, and
// the item editor's documents page by the rights.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "client/views/tests/sane_test_support.h"
#include "client/views/tests/views_test_support.h"
#include "client/views/tests/widgets_test_support.h"
#include "client/views/widgets/DokumentAddDialog.h"
#include "client/views/widgets/DokumentSucheDialog.h"
#include "client/views/widgets/InventarEditDialog.h"
#include "client/views/widgets/ScannerDialog.h"
#include "ui/widgets/Grid.h"

namespace client::views {
namespace {

// The fixture adds the Qt side to the connected database. The dialogs run their real logic against
// dm_, and their questions to the user are answered by hooks or by timers that fire inside a modal
// loop.
class DokumentWidgetsTest : public testing::TConnectedTest {
 protected:
  // Qt needs its application object before the first widget is built, so this runs ahead of each
  // test body.
  DokumentWidgetsTest() { App(); }
  std::string File(const std::string& rel, const std::string& data) {
    return folder_.Tree().Write("files/" + rel, data);
  }
};

TEST_F(DokumentWidgetsTest, AddDialogStoresTheListedFiles) {
  {
    TDokumentAddDialog cancelled(*dm_);
    // With no file given and none chosen, ShowEx returns 0 without entering its modal loop;
    // otherwise the test would hang here.
    cancelled.AskFiles = [] { return QStringList(); };
    EXPECT_EQ(cancelled.ShowEx(std::string(), std::string()), 0);
  }
  TDokumentAddDialog dialog(*dm_);
  // The second path does not exist and must be dropped, which is why the grid shows two rows and
  // not three.
  dialog.AskFiles = [&] { return QStringList{QString::fromStdString(File("b.txt", "b")), "/no/such/file"}; };
  ASSERT_TRUE(dialog.Open({File("a.txt", "a")}, "{ITEM}", false));
  dialog.AddFiles();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Archiv Dateien verschlagworten");
  ASSERT_EQ(dialog.Grid().Model().rowCount(), 2);
  EXPECT_EQ(dialog.Grid().Model().headerData(0, Qt::Horizontal).toString(), "Dateiname");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("Beschreibung")->maxLength(), 100);
  dialog.findChild<QLineEdit*>("Beschreibung")->setText("Lieferschein");
  dialog.findChild<QPlainTextEdit*>("Keywords")->setPlainText("Dell\nMonitor");
  ExpectNotBlank(dialog, "dokument-add");
  // Storing runs within the click, so the result and the rows can be checked right after it.
  dialog.findChild<QPushButton*>("ArchivierenButton")->click();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TDOKUMENT WHERE INVUID = '{ITEM}'"), 2);
  // The line breaks of the text field are stored as CR LF. The empty line is the place of the
  // file's own keywords, which were left blank here.
  EXPECT_EQ(dm_->SqlGetStr("SELECT DOK_TAGS FROM TDOKUMENT WHERE FILENAME = 'a.txt'"),
            "Lieferschein\r\nDell\r\nMonitor\r\n\r\na.txt");
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(DokumentWidgetsTest, SelectionDialogReturnsTheChosenDocuments) {
  {
    TfmDokumentAdd add(*dm_);
    ASSERT_TRUE(add.Prepare(""));
    for (const char* name : {"Rechnung.pdf", "Vertrag.pdf", "Handbuch.pdf"}) add.AddFile(File(name, name));
    add.Archivieren();
  }
  TDokumentSucheDialog dialog(*dm_);
  std::vector<std::string> list;
  // Open fills the dialog without a modal loop, so its state can be examined directly.
  ASSERT_TRUE(dialog.Open("Wartung", TMultiSelect::msOn));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Neue Beziehung zu Wartung");
  ASSERT_EQ(dialog.Grid().Model().rowCount(), 3);
  EXPECT_TRUE(dialog.Grid().FindPanel()->isVisible());
  EXPECT_EQ(dialog.Grid().View().selectionMode(), QAbstractItemView::ExtendedSelection);
  ExpectNotBlank(dialog, "dokument-suche");
  // ShowEx shows the dialog again in its own modal loop, so the plain window is closed first.
  dialog.hide();
  // The UID form through the modal loop: the second row linked.
  QTimer::singleShot(50, [&] {
    // This runs inside the loop of ShowEx. The row must be selected there, after the documents
    // have been loaded, and the click on OK is what ends the loop.
    dialog.Grid().View().selectRow(1);
    dialog.findChild<QPushButton*>("OkButton")->click();
  });
  EXPECT_EQ(dialog.ShowEx("{ITEM}", "PC 1"), 1);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TDOKUMENT WHERE INVUID = '{ITEM}'"), 1);
  QTimer::singleShot(50, [&] {
    dialog.Grid().View().selectAll();
    dialog.findChild<QPushButton*>("OkButton")->click();
  });
  // list was empty, so it now holds the ids of all three rows.
  EXPECT_EQ(dialog.ShowEx(list, "Vertrag", TMultiSelect::msOn), 1);
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(DokumentWidgetsTest, EditorsDocumentsPageFollowsTheRights) {
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, UID) VALUES ('Laptop', '{L}')");
  const int id = dm_->SqlGetInt("SELECT MAX(INVENTAR_ID) FROM TINVENTAR");
  // Each row gives the rights and which of adding, opening and unlinking they allow. With the two
  // view rights alone, a document can be opened but not changed.
  for (const auto& [rights, add, open, del] : {std::tuple{kAllRights, true, true, true},
                                               std::tuple{VIEWDOC | VIEWINV, false, true, false}}) {
    // The rights are set before the editor is built, so its actions are judged by them from the
    // start.
    dm_->DBRecht = rights;
    TInventarEditDialog editor(*dm_);
    ASSERT_TRUE(editor.Open(id));
    editor.Pages().setCurrentIndex(pgDokumente);
    EXPECT_EQ(editor.Action("acDokAddFile")->isEnabled(), add);
    EXPECT_EQ(editor.Action("acDokLink")->isEnabled(), add);
    EXPECT_EQ(editor.Action("acDokOpen")->isEnabled(), open);
    EXPECT_EQ(editor.Action("acDokLinkDel")->isEnabled(), del);
    EXPECT_EQ(editor.Action("acDokScan")->isEnabled(), add);
    EXPECT_NE(editor.findChild<QPushButton*>("acDokAddFileButton"), nullptr);
    editor.done(2);
  }
}

// The scanner dialog with SANE's test device: two flatbed pages as thumbnails, a name with a
// point refused, "Rechnung" saved; without a device only the choice and no scan.
TEST_F(DokumentWidgetsTest, ScannerDialogScansTwoPagesAndSaves) {
  // Restricts SANE to its test backend, so the result does not depend on scanners at the machine.
  // It has to happen before the dialog looks for devices.
  testing::SetSaneBackends("test\n");
  TScannerDialog dialog(*dm_);
  dialog.Open();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Scanner Dialog");
  auto* source = dialog.findChild<QComboBox*>("Quelle");
  auto* scan = dialog.findChild<QPushButton*>("ScanButton");
  auto* save = dialog.findChild<QPushButton*>("SaveButton");
  // Entry 0 is only the prompt to choose; devices start at index 1.
  ASSERT_GE(source->count(), 2);
  EXPECT_EQ(source->itemText(0), "Scanner Auswahl");
  EXPECT_EQ(source->itemText(1), "test:0");
  // Without a chosen device there is nothing to scan from, so the button stays off until the index
  // changes.
  EXPECT_FALSE(scan->isEnabled());
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("ScannerDialogOeffnen")->isEnabled());
  source->setCurrentIndex(1);
  ASSERT_TRUE(scan->isEnabled());
  auto* color = dialog.findChild<QComboBox*>("Farbe");
  ASSERT_EQ(color->count(), 2);
  EXPECT_EQ(color->itemText(0), "GrayScale");
  EXPECT_EQ(color->itemText(1), "RGB");
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("DuplexModus")->isEnabled());
  color->setCurrentIndex(1);
  // A low resolution keeps the pages small and the scans short.
  dialog.findChild<QSpinBox*>("Aufloesung")->setValue(25);
  // Passed to the device under its SANE option name; the pattern gives the thumbnails visible
  // content.
  dialog.Form().ExtraOptions["test-picture"] = "Color pattern";
  auto* preview = dialog.findChild<QListWidget*>("Vorschau");
  for (int page = 1; page <= 2; ++page) {
    scan->click();
    // Scanning goes on after the click returns. The loop waits for the thumbnail and then for the
    // button, because a click on a disabled button does nothing and the second page would be
    // missing.
    QTRY_COMPARE_WITH_TIMEOUT(preview->count(), page, 10000);
    QTRY_VERIFY(scan->isEnabled());
  }
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(preview->iconSize(), QSize(110, 110));
  ExpectNotBlank(dialog, "scanner");
  // The first name contains a point and is refused with one error, after which the dialog asks
  // again and gets the second.
  std::vector<QString> names{"Rechnung.pdf", "Rechnung"};
  dialog.AskName = [&]() -> std::optional<QString> {
    // Ends the questions should both names be refused, instead of asking forever.
    if (names.empty()) return std::nullopt;
    const QString n = names.front();
    names.erase(names.begin());
    return n;
  };
  save->click();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(msgs_.Count(ScriptedMessages::Kind::kError), 1u);
  // The extension is added by the form, which is why the name itself must come without one.
  EXPECT_EQ(dialog.Form().sFileName, dialog.Form().FilePath + "/Rechnung.pdf");
  // Both scans have to end up as pages of one PDF; pdfinfo pads its label with spaces, so they
  // belong to the text searched for.
  EXPECT_NE(testing::ShellOutput("pdfinfo " + testing::ShellQuoted(dialog.Form().sFileName)).find("Pages:           2"),
            std::string::npos);
  // Saving clears the thumbnails, so the next document starts without the old pages.
  EXPECT_EQ(preview->count(), 0);

  // A cancelled name question keeps the dialog open.
  dialog.Open();
  dialog.show();
  // No source is chosen again after reopening; the earlier choice has to survive for this click to
  // scan.
  scan->click();
  QTRY_COMPARE_WITH_TIMEOUT(preview->count(), 1, 10000);
  dialog.AskName = [] { return std::optional<QString>(); };
  QTRY_VERIFY(save->isEnabled());
  save->click();
  EXPECT_TRUE(dialog.isVisible());
  dialog.done(2);
  EXPECT_EQ(dialog.result(), 2);

  // The backend list is now empty. A new dialog is built afterwards, so it finds no device and
  // offers only the prompt.
  testing::SetSaneBackends("\n");
  TScannerDialog none(*dm_);
  none.Open();
  EXPECT_EQ(none.findChild<QComboBox*>("Quelle")->count(), 1);
  EXPECT_FALSE(none.findChild<QPushButton*>("ScanButton")->isEnabled());
}

}  // namespace
}  // namespace client::views
