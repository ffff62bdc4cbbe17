// The documents' dialogs offscreen over a real database: the add dialog's list, keywords and
// "Archivieren", its file question cancelled, the selection dialog's columns and choice, and
// the item editor's documents page by the rights.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "client/views/tests/views_test_support.h"
#include "client/views/tests/widgets_test_support.h"
#include "client/views/widgets/DokumentAddDialog.h"
#include "client/views/widgets/DokumentSucheDialog.h"
#include "client/views/widgets/InventarEditDialog.h"
#include "ui/widgets/Grid.h"

namespace client::views {
namespace {

class DokumentWidgetsTest : public testing::TConnectedTest {
 protected:
  DokumentWidgetsTest() { App(); }
  std::string File(const std::string& rel, const std::string& data) {
    return folder_.Tree().Write("files/" + rel, data);
  }
};

TEST_F(DokumentWidgetsTest, AddDialogStoresTheListedFiles) {
  {
    TDokumentAddDialog cancelled(*dm_);
    cancelled.AskFiles = [] { return QStringList(); };
    EXPECT_EQ(cancelled.ShowEx(std::string(), std::string()), 0);
  }
  TDokumentAddDialog dialog(*dm_);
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
  dialog.findChild<QPushButton*>("ArchivierenButton")->click();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TDOKUMENT WHERE INVUID = '{ITEM}'"), 2);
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
  ASSERT_TRUE(dialog.Open("Wartung", TMultiSelect::msOn));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Neue Beziehung zu Wartung");
  ASSERT_EQ(dialog.Grid().Model().rowCount(), 3);
  EXPECT_TRUE(dialog.Grid().FindPanel()->isVisible());
  EXPECT_EQ(dialog.Grid().View().selectionMode(), QAbstractItemView::ExtendedSelection);
  ExpectNotBlank(dialog, "dokument-suche");
  dialog.hide();
  // The UID form through the modal loop: the second row linked.
  QTimer::singleShot(50, [&] {
    dialog.Grid().View().selectRow(1);
    dialog.findChild<QPushButton*>("OkButton")->click();
  });
  EXPECT_EQ(dialog.ShowEx("{ITEM}", "PC 1"), 1);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TDOKUMENT WHERE INVUID = '{ITEM}'"), 1);
  QTimer::singleShot(50, [&] {
    dialog.Grid().View().selectAll();
    dialog.findChild<QPushButton*>("OkButton")->click();
  });
  EXPECT_EQ(dialog.ShowEx(list, "Vertrag", TMultiSelect::msOn), 1);
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(DokumentWidgetsTest, EditorsDocumentsPageFollowsTheRights) {
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, UID) VALUES ('Laptop', '{L}')");
  const int id = dm_->SqlGetInt("SELECT MAX(INVENTAR_ID) FROM TINVENTAR");
  for (const auto& [rights, add, open, del] : {std::tuple{kAllRights, true, true, true},
                                               std::tuple{VIEWDOC | VIEWINV, false, true, false}}) {
    dm_->DBRecht = rights;
    TInventarEditDialog editor(*dm_);
    ASSERT_TRUE(editor.Open(id));
    editor.Pages().setCurrentIndex(pgDokumente);
    EXPECT_EQ(editor.Action("acDokAddFile")->isEnabled(), add);
    EXPECT_EQ(editor.Action("acDokLink")->isEnabled(), add);
    EXPECT_EQ(editor.Action("acDokOpen")->isEnabled(), open);
    EXPECT_EQ(editor.Action("acDokLinkDel")->isEnabled(), del);
    EXPECT_NE(editor.findChild<QPushButton*>("acDokAddFileButton"), nullptr);
    editor.done(2);
  }
}

}  // namespace
}  // namespace client::views
