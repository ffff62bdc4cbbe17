// The software view offscreen over this machine's scan (made by trivok, imported by
// tessira): the list of the dpkg programs with zlib1g, the footer "Programs" equal to the
// SQL count, the catalogue tree with "Zeige alle Programme", the actions by the rights; the
// catalogue editor's buttons, the installations dialog's pages and the OS dialog; grabs that
// are not blank.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "client/views/tests/views_test_support.h"
#include "client/views/tests/widgets_test_support.h"
#include "client/views/widgets/SwMainView.h"

namespace client::views {
namespace {

// Each test imports the scan and connects anew. The views are locals of the test bodies and so are
// gone before TearDown releases the data module they refer to.
class SwMainWidgetsTest : public testing::TScannedSuite {
 protected:
  void SetUp() override {
    // The application must exist before a test creates its first widget.
    App();
    ImportAndConnect();
  }
  void TearDown() override { dm_.reset(); }
};

// What a person sees first: the tab "Software" of the main window.
TEST_F(SwMainWidgetsTest, ThisMachinesProgramsWithTheCatalogueTree) {
  TMainWindow main(*dm_, false);
  main.resize(1200, 720);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  // Goes through the main window's action and not straight to the widget, so docking and the tab
  // are covered as well.
  main.Form().Execute("acSoftwareShow");
  auto* dock = dynamic_cast<TSwMainDock*>(main.Form().View(kSoftwareView));
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(main.Pages().tabText(main.Pages().currentIndex()), "Software");
  TSwMainWidget& view = *dock->View();
  auto& model = view.Form().ProgramsModel;  // read whole, beyond its first batch
  const int used = dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS WHERE VISIBLE = TRUE AND PROGNOTUSE = FALSE");
  // Keeps the comparisons below from passing on an empty or nearly empty import.
  ASSERT_GT(used, 10);
  // No FetchAll here, unlike in the tests without widgets: the widget itself must have read the
  // list to its end, or the footer would count too few.
  EXPECT_EQ(model.rowCount(), used);
  bool zlib = false;
  const int product = model.ColumnOfField("PRODUKT");
  for (int r = 0; r < model.rowCount() && !zlib; ++r) zlib = model.index(r, product).data().toString() == "zlib1g";
  EXPECT_TRUE(zlib);
  // The number is formatted by the locale, so a count above 999 may carry a group separator; plain
  // digits would not match then.
  EXPECT_EQ(view.Grid().FooterLabel(product)->text(), "Programs: " + QLocale().toString(used));
  EXPECT_TRUE(view.Grid().FindPanelAlwaysShown());
  EXPECT_TRUE(view.Grid().View().isColumnHidden(model.ColumnOfField("PROGRAMS_ID")));
  EXPECT_EQ(model.headerData(model.ColumnOfField("SWVERSION"), Qt::Horizontal).toString(), "VERSION");

  auto& tree = view.Form().CatalogTree;
  EXPECT_EQ(tree.data(tree.index(0, 0)).toString(), "Zeige alle Programme");
  EXPECT_EQ(tree.headerData(0, Qt::Horizontal).toString(), "Software Katalog");
  EXPECT_EQ(view.Tree().selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(tree.data(tree.index(0, 0), ui::TreeImageRole).toInt(), 1);
  EXPECT_FALSE(view.Action("acEditCatalog")->isEnabled());  // catalogue 1
  EXPECT_TRUE(view.Action("acSetInvisible")->isEnabled());
  // The list starts with the visible programs, so only making them invisible makes sense.
  EXPECT_FALSE(view.Action("acSetVisible")->isEnabled());
  ExpectNotBlank(main, "software_view");
  EXPECT_TRUE(msgs_.All().empty());

  // The global close frees the view through the main window; the action makes a new one.
  QPointer<TSwMainWidget> widget = dock->View();
  ASSERT_TRUE(dm_->DoCloseSoftware);
  // This deletes the widget, so view, model and tree must not be used from here on. The QPointer
  // turns null by itself and shows that the widget was really destroyed and not just hidden.
  dm_->SendGlobalCloseMsg();
  EXPECT_EQ(main.Form().View(kSoftwareView), nullptr);
  EXPECT_TRUE(widget.isNull());
  main.Form().Execute("acSoftwareShow");
  ASSERT_NE(main.Form().View(kSoftwareView), nullptr);
  // The callback is set again by the new view, so a further global close would reach it.
  EXPECT_TRUE(dm_->DoCloseSoftware);
}

TEST_F(SwMainWidgetsTest, WithoutEditTheListIsReadOnly) {
  // Taken away before the view is built, as the read-only state is looked at right after InitForm.
  dm_->DBRecht = kAllRights & ~CANEDIT;
  TSwMainWidget view(*dm_);
  ASSERT_TRUE(view.InitForm());
  for (const char* a : {"acSetVisible", "acSetInvisible", "acSetComment", "acSetColor", "acHideUnused", "acSetTags",
                        "acCheckOS"})
    EXPECT_FALSE(view.Action(a)->isEnabled()) << a;
  EXPECT_TRUE(view.Action("acRefresh")->isEnabled());
  const QModelIndex cell = view.Grid().Model().index(0, view.Form().ProgramsModel.ColumnOfField("COMMENT"));
  EXPECT_FALSE(view.Grid().Model().flags(cell) & Qt::ItemIsEditable);
}

TEST_F(SwMainWidgetsTest, CatalogueEditorButtons) {
  TCatalogAppEditDialog dialog;
  TfmCatalogAppEdit editor;
  // Prepare fills the editor and Load shows it in the dialog. The buttons then change editor.Tags
  // at once, while the name is carried over only by Store.
  editor.Prepare("Neuer Katalog", {"zlib1g"});
  dialog.Load(editor);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.TagEdit()->setText("libc6");
  // Enter must add the tag without also closing the dialog, hence the check that it is still
  // visible.
  QTest::keyClick(dialog.TagEdit(), Qt::Key_Return);  // Enter is "A"
  EXPECT_EQ(editor.Tags, (std::vector<std::string>{"zlib1g", "libc6"}));
  EXPECT_TRUE(dialog.isVisible());
  // visualItemRect is in viewport coordinates, so the click goes to the viewport. It copies the
  // tag into the edit field, where it can be changed.
  QTest::mouseClick(dialog.TagList()->viewport(), Qt::LeftButton, {},
                    dialog.TagList()->visualItemRect(dialog.TagList()->item(0)).center());
  EXPECT_EQ(dialog.TagEdit()->text(), "zlib1g");
  dialog.TagEdit()->setText("zlib1g-dev");
  // Replaces the selected entry in place: zlib1g-dev takes position 0 and libc6 stays behind it.
  dialog.findChild<QPushButton*>("ButtonC")->click();
  EXPECT_EQ(editor.Tags, (std::vector<std::string>{"zlib1g-dev", "libc6"}));
  // Row 1 is libc6, so the button has to remove exactly this one.
  dialog.TagList()->setCurrentRow(1);
  dialog.findChild<QPushButton*>("ButtonD")->click();
  EXPECT_EQ(editor.Tags, (std::vector<std::string>{"zlib1g-dev"}));
  dialog.NameEdit()->setText("Bibliotheken");
  dialog.Store();
  EXPECT_EQ(editor.Name, "Bibliotheken");
  ExpectNotBlank(dialog, "catalog_edit");
}

// The tag list of the class: a new tag through the navigator, two chosen, "Übernehmen".
TEST_F(SwMainWidgetsTest, TagListChoosesTags) {
  dm_->SqlExecute("INSERT INTO TTAGS (TAGCLASS, TAGVALUE) VALUES ('SOFTWARE', 'Browser')");
  // A tag of another class, which must not appear in the list opened for software.
  dm_->SqlExecute("INSERT INTO TTAGS (TAGCLASS, TAGVALUE) VALUES ('INVENTAR', 'Drucker')");
  TTagEditDialog dialog(*dm_);
  ASSERT_TRUE(dialog.Open("2 Programme ausgew\xC3\xA4hlt", kSoftwareTagClass));
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("2 Programme ausgew\xC3\xA4hlt"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.findChild<QAction*>("acTagAdd")->trigger();
  // The field is set between add and post, while the new record is open. The class is not set
  // here: the form has to supply it, or the count at the end would be 1.
  dialog.Form().Tags.FieldByName("TAGVALUE")->SetAsString("Mail");
  dialog.findChild<QAction*>("acTagPost")->trigger();
  auto& grid = dialog.Grid();
  // Browser and the new Mail; Drucker belongs to the other class.
  ASSERT_EQ(grid.Model().rowCount(), 2);
  grid.View().selectAll();
  ExpectNotBlank(dialog, "tag_edit");
  dialog.accept();
  EXPECT_EQ(dialog.Result(), (std::vector<std::string>{"Browser", "Mail"}));
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TTAGS WHERE TAGCLASS = 'SOFTWARE'"), 2);
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(SwMainWidgetsTest, InstallationsAndOperatingSystemDialogs) {
  const int zlib = dm_->SqlGetInt("SELECT PROGRAMS_ID FROM TPROGRAMS WHERE PRODUKT = 'zlib1g'");
  // A missing zlib1g would give no usable id, and the dialogs below would then have nothing to
  // show.
  ASSERT_GT(zlib, 0);
  TSoftwareInstallDialog installs(*dm_);
  installs.resize(900, 500);
  ASSERT_TRUE(installs.Open(std::to_string(zlib), "1 Programme auf "));
  // Two blanks before the number: one ends the title handed in, the other comes from the dialog's
  // own text.
  EXPECT_EQ(installs.windowTitle(), "1 Programme auf  1 PCs");
  installs.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&installs));
  EXPECT_EQ(installs.Form().GridModel.rowCount(), 1);
  ExpectNotBlank(installs, "software_install");
  installs.Pages().setCurrentIndex(1);
  // Changing the page empties the model of the page left behind: the grid has no columns on the
  // pivot page, and the pivot model none on the chart page.
  EXPECT_EQ(installs.Form().GridModel.columnCount(), 0);
  EXPECT_EQ(installs.Pivot().Pivot().RowKeys().size(), 1u);
  installs.Pages().setCurrentIndex(2);
  EXPECT_EQ(installs.Form().PivotModel.columnCount(), 0);
  EXPECT_FALSE(installs.Chart().Slices().empty());
  installs.accept();
  // Closing the dialog must also close its query, which would otherwise stay open on the tables.
  EXPECT_FALSE(installs.Form().Query.Active());

  TCheckOSDialog check(*dm_);
  check.Prepare({zlib}, "Compare 1 Programs..");
  check.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&check));
  EXPECT_EQ(check.windowTitle(), "Compare 1 Programs..");
  ExpectNotBlank(check, "check_os");
  check.accept();
  // One id was handed in, so the progress ends at 1.
  EXPECT_EQ(check.Progress().value(), 1);
  EXPECT_EQ(check.result(), QDialog::Accepted);
  EXPECT_TRUE(msgs_.All().empty());
}

}  // namespace
}  // namespace client::views
