// The tree lists without widgets: a bound tree over a real catalogue table of a 5200
// database (parents, orphans and cycles at the top level, selection order, images, check
// boxes, moving a node, following the table), and the unbound sorted tree.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <filesystem>

#include "client/DM.h"
#include "client/Schema.h"
#include "client/SchemaTools.h"
#include "engine/components/varnexdb_table.h"
#include "ui/DataSetModel.h"
#include "ui/TreeList.h"
#include "ui/tests/ui_test_support.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// A row's key, its parent and name, read as "name(children...)" depth first.
QString Shape(const TTreeModel& model, const QModelIndex& parent = {}) {
  QStringList parts;
  for (int r = 0; r < model.rowCount(parent); ++r) {
    const QModelIndex i = model.index(r, 0, parent);
    const QString below = Shape(model, i);
    parts << model.data(i).toString() + (below.isEmpty() ? QString() : "(" + below + ")");
  }
  return parts.join(' ');
}

class TreeListTest : public ::testing::Test {
 protected:
  TreeListTest() : tmp_("TMPDIR", store_.Tree().Dir("tmp")) {
    ui::testing::LazyApp<QGuiApplication>();
    fs::create_directories(App() + "/Database");
    {
      client::LocalDatabase db(App() + "/Database");
      client::CreateSchema(db.Database(), client::kCurrentSchemaVersion);
    }
    dm_ = std::make_unique<client::TDM>(msgs_, App());
    EXPECT_TRUE(dm_->ConnectDB());
    table_.SetSessionName(dm_->DBSession.SessionName());
    table_.SetDatabaseName(dm_->myDatabase.DatabaseName());
    table_.SetTableName("TAPPCATALOG");
  }
  ~TreeListTest() override { table_.Close(); }
  std::string App() const { return store_.Tree().Abs("app"); }
  // Rows (id, parent or "NULL", name) in id order; the ids are those the table gives.
  void Insert(const std::vector<std::tuple<int, const char*, const char*>>& rows) {
    for (const auto& [id, parent, name] : rows) {
      dm_->SqlExecute(std::string("INSERT INTO TAPPCATALOG (PARENT_ID, FOLDERNAME) VALUES (") + parent + ", '" + name + "')");
      ASSERT_EQ(dm_->SqlGetInt("SELECT MAX(APPCATALOG_ID) FROM TAPPCATALOG"), id) << name;
    }
  }
  void Bind(TTreeListModel& model) {
    table_.SetIndexName("APPCATALOG_ID_IDX");
    dm_->OpenData(&table_);
    model.SetDataSet(&table_, "APPCATALOG_ID", "PARENT_ID", {{"FOLDERNAME", "Software Katalog"}, {"APPCATALOG_ID", "ID"}});
  }
  QVariant ParentOf(int id) {
    table_.Refresh();
    for (table_.First(); !table_.Eof(); table_.Next())
      if (table_.FieldByName("APPCATALOG_ID")->AsInteger() == id) return FieldToVariant(*table_.FieldByName("PARENT_ID"));
    return QString("missing");
  }

  ui::testing::ScopedUserStore store_;
  client::testing::ScopedEnv tmp_;
  client::ScriptedMessages msgs_;
  std::unique_ptr<client::TDM> dm_;
  varnex::TVARNEXTable table_;
};

// Parents and the root value, a missing parent, and cycles of one, two and three rows: every
// row shows once, cycles and orphans at the top level, rows below a cycle under their parent.
TEST_F(TreeListTest, ParentsOrphansAndCyclesOverTheTable) {
  Insert({{1, "NULL", "Alle"},
          {2, "1", "Office"},
          {3, "2", "Writer"},
          {4, "99", "Waise"},
          {5, "5", "Selbst"},
          {6, "7", "ZweiA"},
          {7, "6", "ZweiB"},
          {8, "6", "UnterZwei"},
          {9, "11", "DreiA"},
          {10, "9", "DreiB"},
          {11, "10", "DreiC"}});
  TTreeListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Bind(model);
  EXPECT_EQ(Shape(model), "Alle(Office(Writer)) Waise Selbst ZweiA(UnterZwei) ZweiB DreiA DreiB DreiC");
  EXPECT_EQ(model.Keys().size(), 11u);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Software Katalog");
  EXPECT_EQ(model.data(model.IndexOfKey(3).siblingAtColumn(1)).toInt(), 3);
  EXPECT_EQ(model.data(model.parent(model.IndexOfKey(3))).toString(), "Office");

  // Another root value: rows with parent 1 are the top level, and the row 1 stays one too.
  model.SetRootValue(1);
  model.Reload();
  EXPECT_EQ(Shape(model).left(21), "Alle Office(Writer) W");
  EXPECT_TRUE(msgs_.All().empty());
}

// Selection in selection order with image 1 on the selected nodes; it and the check boxes
// keep their keys through a reload and drop a deleted row's.
TEST_F(TreeListTest, SelectionOrderImagesAndChecks) {
  Insert({{1, "NULL", "Alle"}, {2, "NULL", "Office"}, {3, "NULL", "Grafik"}, {4, "3", "Foto"}});
  TTreeListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Bind(model);
  int changes = 0;
  model.OnSelectionChanged = [&] { ++changes; };
  model.Select(model.IndexOfKey(4), true);
  model.Select(model.IndexOfKey(2), true);
  model.Select(model.IndexOfKey(1), true);
  model.Select(model.IndexOfKey(2), true);  // already selected: stays in its place
  EXPECT_EQ(model.SelectedKeys(), (std::vector<QVariant>{4, 2, 1}));
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(model.data(model.IndexOfKey(4), TreeImageRole).toInt(), 1);
  EXPECT_EQ(model.data(model.IndexOfKey(3), TreeImageRole).toInt(), 0);

  QPixmap a(4, 4), b(4, 4);
  a.fill(Qt::red);
  b.fill(Qt::blue);
  model.SetImages(QIcon(a), QIcon(b));
  const auto colour = [&](int key) {
    return model.data(model.IndexOfKey(key), Qt::DecorationRole).value<QIcon>().pixmap(4, 4).toImage().pixelColor(1, 1);
  };
  EXPECT_EQ(colour(4), QColor(Qt::blue));
  EXPECT_EQ(colour(3), QColor(Qt::red));

  EXPECT_FALSE(model.data(model.IndexOfKey(1), Qt::CheckStateRole).isValid());
  model.SetCheckable(true);
  EXPECT_TRUE(model.setData(model.IndexOfKey(4), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(model.setData(model.IndexOfKey(2), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model.data(model.IndexOfKey(4), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model.CheckedKeys(), (std::vector<QVariant>{2, 4}));  // in the shown order
  EXPECT_TRUE(model.flags(model.IndexOfKey(1)) & Qt::ItemIsUserCheckable);

  // The table changes under the model: a deleted row leaves selection and checks.
  dm_->SqlExecute("DELETE FROM TAPPCATALOG WHERE APPCATALOG_ID = 2");
  table_.Refresh();
  EXPECT_EQ(Shape(model), "Alle Grafik(Foto)");
  EXPECT_EQ(model.SelectedKeys(), (std::vector<QVariant>{4, 1}));
  EXPECT_EQ(model.CheckedKeys(), (std::vector<QVariant>{4}));
  model.ClearSelection();
  EXPECT_TRUE(model.SelectedKeys().empty());

  // The current record is the node's row and back.
  ASSERT_TRUE(model.GotoNode(model.IndexOfKey(3)));
  EXPECT_EQ(table_.FieldByName("FOLDERNAME")->AsString(), "Grafik");
  EXPECT_EQ(model.KeyOf(model.CurrentNode()), QVariant(3));
}

// Moving a node stores its parent; onto itself or below itself is refused; to the top level
// stores Null. A drop is taken only onto a node.
TEST_F(TreeListTest, MovingNodesStoresTheParent) {
  Insert({{1, "NULL", "Alle"}, {2, "NULL", "Office"}, {3, "2", "Writer"}, {4, "NULL", "Grafik"}});
  TTreeListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.AllowMove = true;
  std::vector<std::string> errors;
  model.OnError = [&](const std::string& e) { errors.push_back(e); };
  Bind(model);

  EXPECT_TRUE(model.MoveNode(model.IndexOfKey(2), model.IndexOfKey(4)));
  EXPECT_EQ(ParentOf(2), QVariant(4));
  EXPECT_EQ(Shape(model), "Alle Grafik(Office(Writer))");
  EXPECT_FALSE(model.MoveNode(model.IndexOfKey(4), model.IndexOfKey(3)));  // below itself
  EXPECT_FALSE(model.MoveNode(model.IndexOfKey(4), model.IndexOfKey(4)));
  EXPECT_EQ(ParentOf(4), QVariant());
  EXPECT_TRUE(model.MoveNode(model.IndexOfKey(3), {}));
  EXPECT_EQ(ParentOf(3), QVariant());
  EXPECT_EQ(Shape(model), "Alle Writer Grafik(Office)");  // in key order

  // Drag and drop: the dragged keys onto a node move; between rows or below itself nothing.
  std::unique_ptr<QMimeData> drag(model.mimeData({model.IndexOfKey(3)}));
  EXPECT_FALSE(model.canDropMimeData(drag.get(), Qt::MoveAction, 0, 0, {}));
  EXPECT_FALSE(model.canDropMimeData(drag.get(), Qt::MoveAction, 1, 0, model.IndexOfKey(4)));
  EXPECT_FALSE(model.canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, model.IndexOfKey(3)));
  EXPECT_FALSE(model.canDropMimeData(drag.get(), Qt::CopyAction, -1, -1, model.IndexOfKey(1)));
  EXPECT_TRUE(model.canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, model.IndexOfKey(1)));
  EXPECT_FALSE(model.dropMimeData(drag.get(), Qt::MoveAction, -1, -1, model.IndexOfKey(1)));  // the view removes nothing
  EXPECT_EQ(ParentOf(3), QVariant(1));
  QMimeData foreign;
  foreign.setData("application/x-trivok-tree-keys", QByteArray("\x00\x00", 2));
  EXPECT_FALSE(model.canDropMimeData(&foreign, Qt::MoveAction, -1, -1, model.IndexOfKey(1)));

  // A refused post is cancelled and the tree stays as stored.
  table_.BeforePost = [](platform::db::TDataSet*) { throw platform::db::EAbort(); };
  EXPECT_FALSE(model.MoveNode(model.IndexOfKey(4), model.IndexOfKey(1)));
  EXPECT_EQ(table_.State(), platform::db::dsBrowse);
  EXPECT_EQ(Shape(model), "Alle(Writer) Grafik(Office)");
  EXPECT_TRUE(errors.empty());
  model.AllowMove = false;
  EXPECT_FALSE(model.flags(model.IndexOfKey(1)) & Qt::ItemIsDragEnabled);
}

// The unbound tree: texts sorted among their siblings in any case, numbers kept, children
// cleared with their selection.
TEST(SortedTreeTest, SortedTextsAndClearedChildren) {
  ui::testing::LazyApp<QGuiApplication>();
  TSortedTreeModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const QModelIndex user = model.AddNode({}, "Benutzer", 1);
  const QModelIndex maker = model.AddNode({}, "Hersteller", 3);
  model.AddNode({}, "abteilung", 9);
  for (const char* name : {"mueller", "Meier", "Zander", "adam", "Meier"}) model.AddNode(user, name);
  EXPECT_EQ(Shape(model), "abteilung Benutzer(adam Meier Meier mueller Zander) Hersteller");
  EXPECT_EQ(model.NumberOf(model.index(2, 0)), 3);
  EXPECT_EQ(model.data(model.index(1, 1)).toInt(), 1);
  EXPECT_EQ(model.TextOf(maker), "Hersteller");

  const QModelIndex zander = model.index(4, 0, model.index(1, 0));
  model.Select(zander, true);
  model.Select(model.index(2, 0), true);
  ASSERT_EQ(model.SelectedKeys().size(), 2u);
  model.ClearChildren(model.index(1, 0));
  EXPECT_EQ(Shape(model), "abteilung Benutzer Hersteller");
  EXPECT_EQ(model.SelectedIndexes(), QModelIndexList{model.index(2, 0)});
  model.AddNode(model.index(1, 0), "neu");
  EXPECT_EQ(Shape(model), "abteilung Benutzer(neu) Hersteller");
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace ui
