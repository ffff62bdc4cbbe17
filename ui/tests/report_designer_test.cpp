// The minimal template editor: bands added where their kind belongs, objects checked before
// they replace the old ones, "changed" against the template it started from; the dialog
// offscreen with the data set's fields, a live preview that follows an edit, and a bad
// text shown and not taken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <set>

#include "ui/tests/lazy_app.h"
#include "ui/tests/report_support.h"
#include "ui/widgets/ReportDesigner.h"

namespace ui {
namespace {

using ui::testing::Colours;

using report::TBandKind;
using report::TObjectKind;

TEST(ReportDesignTest, BandsGoInTheirPlaceAndObjectsAreCheckedFirst) {
  report::TReportTemplate t;
  t.name = "Neu";
  TReportDesign design(t);
  EXPECT_FALSE(design.Changed());
  EXPECT_EQ(design.AddBand(TBandKind::MasterData), 0);
  EXPECT_EQ(design.AddBand(TBandKind::PageFooter), 1);
  EXPECT_EQ(design.AddBand(TBandKind::ReportTitle), 0);
  EXPECT_EQ(design.AddBand(TBandKind::GroupHeader), 1);
  EXPECT_EQ(design.AddBand(TBandKind::Summary), 3);
  EXPECT_EQ(design.AddBand(TBandKind::MasterData), 2);  // one master data band
  std::vector<TBandKind> kinds;
  for (const auto& b : design.Report().bands) kinds.push_back(b.kind);
  EXPECT_EQ(kinds, (std::vector<TBandKind>{TBandKind::ReportTitle, TBandKind::GroupHeader, TBandKind::MasterData,
                                           TBandKind::Summary, TBandKind::PageFooter}));
  EXPECT_TRUE(design.Changed());

  const int o = design.AddObject(2, TObjectKind::Text);
  report::TObject text = design.Report().bands[2].objects[size_t(o)];
  text.text = "Name: [INV_NAME";
  QString error;
  EXPECT_FALSE(design.SetObject(2, o, text, &error));
  EXPECT_TRUE(error.contains("without")) << error.toStdString();
  EXPECT_EQ(design.Report().bands[2].objects[size_t(o)].text, "Text");
  text.text = "Name: [INV_NAME]";
  EXPECT_TRUE(design.SetObject(2, o, text, &error));
  EXPECT_FALSE(design.SetBand(1, 5, "", &error));  // a group header keeps a condition
  EXPECT_TRUE(design.SetBand(1, 7, "<INV_STANDORT>", &error));

  // What the editor makes, the reader takes.
  report::TReportTemplate again;
  ASSERT_TRUE(report::ReadReportTemplate(report::WriteReportTemplate(design.Report()), "neu", &again, &error))
      << error.toStdString();
  EXPECT_EQ(again.bands[1].condition, "<INV_STANDORT>");
  design.RemoveObject(2, o);
  design.RemoveBand(1);
  EXPECT_EQ(design.Report().bands.size(), 4u);
}

TEST(ReportDesignerTest, EditsWithTheFieldListAndALivePreview) {
  ui::testing::LazyApp<QApplication>();
  auto items = ui::testing::Items({{1, "Notebook Anna", "INV-0001", "", "", "", "", 1.0,
                                    platform::db::Variant::Null(), "M"}});
  report::TReportTemplate empty;
  empty.name = "Neu";
  TReportDesigner designer(empty, items.get());
  designer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
  EXPECT_TRUE(designer.Fields().contains("INV_NAME"));
  EXPECT_EQ(Colours(designer.PreviewImage()), 1);  // no bands: a blank page

  designer.findChild<QPushButton*>("AddBand")->click();  // the first kind: ReportTitle
  designer.SelectBand(0);
  designer.findChild<QPushButton*>("AddObject")->click();  // a Text
  designer.SelectObject(0);
  auto* text = designer.findChild<QLineEdit*>("ObjectText");
  ASSERT_TRUE(text->isEnabled());
  text->clear();
  QTest::keyClicks(text, "Titel ");
  auto* fields = designer.findChild<QListWidget*>("FieldList");
  const auto found = fields->findItems("INV_NAME", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  emit fields->itemDoubleClicked(found[0]);
  EXPECT_EQ(designer.Design().Report().bands[0].objects[0].text, "Titel [INV_NAME]");
  designer.RefreshPreview();
  EXPECT_GT(Colours(designer.PreviewImage()), 2);

  QTest::keyClicks(text, "[Nirgends(");
  EXPECT_FALSE(designer.findChild<QLabel*>("PropertyError")->text().isEmpty());
  EXPECT_EQ(designer.Design().Report().bands[0].objects[0].text, "Titel [INV_NAME]");
  EXPECT_TRUE(designer.Design().Changed());
}

// The query editor's button QBB opens the hosting program's query builder; its SQL replaces
// the query only when the builder hands one back.
TEST(ReportDesignerTest, QueryBuilderButtonGoesThroughTheHook) {
  ui::testing::LazyApp<QApplication>();
  report::TReportTemplate t;
  t.name = "Frei";
  t.query = "SELECT * FROM ITEMS";
  {
    TReportDesigner designer(t, nullptr);
    EXPECT_FALSE(designer.findChild<QPushButton*>("QBB")->isEnabled());
  }
  std::vector<QString> seen;
  bool take = false;
  SetQueryBuilderHook([&](QWidget*, QString& sql) {
    seen.push_back(sql);
    sql = "SELECT NAME FROM ITEMS";
    return take;
  });
  TReportDesigner designer(t, nullptr);
  auto* button = designer.findChild<QPushButton*>("QBB");
  ASSERT_TRUE(button->isEnabled());
  button->click();
  EXPECT_EQ(designer.Design().Report().query, "SELECT * FROM ITEMS");
  take = true;
  button->click();
  EXPECT_EQ(designer.Design().Report().query, "SELECT NAME FROM ITEMS");
  EXPECT_EQ(seen, (std::vector<QString>{"SELECT * FROM ITEMS", "SELECT * FROM ITEMS"}));
  SetQueryBuilderHook(nullptr);
}

}  // namespace
}  // namespace ui
