// Report templates: the expression language, the reader's refusals, the system's templates
// read and written back, and their pages: grouping, page breaks, summaries, PDF read back
// by pdftotext / pdfinfo, codes read back by zbarimg, HTML by xmllint, and a data set that
// fails while it is read.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>

#include "platform/db/sysutils.h"
#include "platform/tests/test_support.h"
#include "ui/PagePrint.h"
#include "ui/ReportHtml.h"
#include "ui/ReportRender.h"
#include "ui/tests/lazy_app.h"
#include "ui/tests/report_support.h"

namespace ui::report {
namespace {

using platform::db::Variant;
using ui::testing::Items;
using ui::testing::OutputOf;
using ui::testing::SystemTemplate;

// Hands out the shared application under its base type. Tests that use no fixture call it for its
// effect alone, before they work with templates.
QGuiApplication& App() { return ui::testing::LazyApp<QApplication>(); }

// Fields NAME and PREIS over three rows; the current row is the second.
class FixedScope : public TScope {
 public:
  // Gives the index that Field() takes, or -1, which makes Bind refuse the text as an unknown
  // field. NAME, PREIS and KAUF match in any case, so [name] works; the alias with a space must
  // match exactly.
  int FindField(const QString& name) const override {
    if (name.compare("NAME", Qt::CaseInsensitive) == 0 || name == "Artikel Name") return 0;
    if (name.compare("PREIS", Qt::CaseInsensitive) == 0) return 1;
    if (name.compare("KAUF", Qt::CaseInsensitive) == 0) return 2;
    return -1;
  }
  // Reads the row that row_ points at. The date is the same for all three rows, and any index
  // other than 0 or 1 yields it.
  TValue Field(int field) const override {
    static const char* const names[] = {"Anna", "M\u00fcller & <Co>", "Zoe"};
    static const double prices[] = {10, 1234.5, 0.25};
    if (field == 0) return TValue::Text(QString::fromUtf8(names[row_]));
    if (field == 1) return TValue::Number(prices[row_]);
    return TValue::Date(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
  }
  int PageNumber() const override { return 2; }
  int TotalPages() const override { return 5; }
  int Line() const override { return row_ + 1; }
  // A fixed moment, so that [Date] and [Time] have one expected text: 24.12.2025 and 08:30:00.
  QDateTime Now() const override { return QDateTime(QDate(2025, 12, 24), QTime(8, 30)); }
  // Moves the scope itself over the rows, so that the callback sees each one through Field(), then
  // puts the current row back. Without the restore, row_ would stay at 3, past the end of both
  // arrays.
  void ForEachAggregateRow(const std::function<void()>& each) const override {
    const int keep = row_;
    for (row_ = 0; row_ < 3; ++row_) each();
    row_ = keep;
  }

 private:
  mutable int row_ = 1;
};

// Some results need a rule to follow. Division by zero gives an empty text, 0.25 with one decimal
// rounds up to 0,3, and mm means the month after dd but minutes after h. Sum runs over all rows,
// 10 + 1234.5 + 0.25 = 1244,75, while a plain PREIS reads the current one. A number plus a string
// joins them to 1x.
TEST(ReportExprTest, TextsEvaluate) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"plain", "plain"},
      {"Name: [NAME]", "Name: M\u00fcller & <Co>"},
      {"[name]/[<Artikel Name>]/[Artikel Name]", "M\u00fcller & <Co>/M\u00fcller & <Co>/M\u00fcller & <Co>"},
      {"[[x]] [Upper('ab') + Lower(\"CD\")]", "[x] ABcd"},
      {"[PREIS * 2 - 1]", "2468"},
      {"[PREIS / 0]", ""},
      {"[-(1 + 2) * 3]", "-9"},
      {"[FormatFloat('#,##0.00', PREIS)]", "1.234,50"},
      {"[FormatFloat('0.0 EUR', 0.25)]", "0,3 EUR"},
      {"[FormatFloat('0.##', 2)]", "2"},
      {"[FormatFloat('0000', 42)]", "0042"},
      {"[FormatFloat('#,##0', 1234567)]", "1.234.567"},
      {"[FormatDateTime('dd.mm.yyyy hh:nn:ss', KAUF)]", "05.03.2024 14:07:09"},
      {"[FormatDateTime('d. mmmm yy, h:mm', KAUF)]", "5. M\u00e4rz 24, 14:07"},
      {"[FormatDateTime('\"Tag\" dd', KAUF)]", "Tag 05"},
      {"[KAUF]", "05.03.2024 14:07"},
      {"Seite [Page] von [TotalPages], Zeile [Line]", "Seite 2 von 5, Zeile 2"},
      {"[Date] [Time]", "24.12.2025 08:30:00"},
      {"[Count()] [Sum(PREIS)] [Trim('  a ')]", "3 1244,75 a"},
      {"['it''s'] [1 + 'x']", "it's 1x"},
  };
  FixedScope scope;
  for (const auto& c : cases) {
    TText text;
    QString error;
    // The order is fixed: Parse checks the syntax without knowing any fields, Bind looks the names
    // up in the scope, and Eval works on the bound text.
    ASSERT_TRUE(TText::Parse(QString::fromUtf8(c.text), &text, &error)) << c.text << ": " << error.toStdString();
    ASSERT_TRUE(text.Bind(scope, &error)) << c.text << ": " << error.toStdString();
    EXPECT_EQ(text.Eval(scope).toStdString(), c.expected) << c.text;
  }
}

TEST(ReportExprTest, BadTextsAreRefusedWithTheReason) {
  const struct {
    const char* text;
    const char* reason;  // part of the error, at parse or bind time
  } cases[] = {
      {"[NAME", "without \"]\""},
      {"NAME]", "without \"[\""},
      {"[]", "empty"},
      {"[Foo]", "unknown field \"Foo\""},
      {"[System('rm')]", "unknown function \"System\""},
      {"[Upper(1, 2)]", "takes 1 arguments"},
      {"[1 +]", "ends early"},
      {"[(1]", "\")\" missing"},
      {"['open]", "closing quote"},
      {"[<NAME]", "closing \">\""},
      {"[1 2]", "unexpected"},
      {"[((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))]",
       "nested too deeply"},
  };
  FixedScope scope;
  for (const auto& c : cases) {
    TText text;
    QString error;
    // Bind runs only on a text that parsed. Syntax errors come from the first step; an unknown
    // field such as Foo can come only from the second, since Parse is given no scope.
    const bool ok = TText::Parse(QString::fromUtf8(c.text), &text, &error) && text.Bind(scope, &error);
    EXPECT_FALSE(ok) << c.text;
    // Only a part of the message is compared, so the wording around the reason may change without
    // breaking the test.
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.text << ": " << error.toStdString();
  }
}

// Puts one or more band objects, separated by commas, into an otherwise valid template. Whatever
// the reader then refuses must lie in the bands.
QByteArray Wrap(const char* bands) {
  return QByteArray(R"({"format": "Trivok Report", "name": "T", "bands": [)") + bands + "]}";
}

// Each case holds one mistake, and the message must lead to it: bands and objects are counted from
// 1, so the second PageHeader is reported at band 2. Unknown keys are errors and are not skipped,
// which keeps scripts and file references from being dropped unnoticed.
TEST(ReportTemplateTest, RefusesWhatItDoesNotUnderstandNamingTheTemplateAndPlace) {
  const struct {
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6\">", "former report pack"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<TfrxReport>", "former report pack"},
      {"TPF0\x0BTfrxReport\x0A", "former report pack"},
      {"not json", "no report template"},
      {"[1, 2]", "not a JSON object"},
      {R"({"format": "Other", "bands": []})", "\"format\" must be"},
      {R"({"format": "Trivok Report", "script": "begin end.", "bands": []})", "unknown key \"script\""},
      {R"({"format": "Trivok Report", "version": 2, "bands": []})", "\"version\""},
      {R"({"format": "Trivok Report"})", "\"bands\" must be a list"},
      {R"({"format": "Trivok Report", "page": {"size": "B9"}, "bands": []})", "page: unknown paper \"B9\""},
      {R"({"format": "Trivok Report", "page": {"margins": [100, 10, 100, 10]}, "bands": []})", "no room"},
      {Wrap(R"({"kind": "Sidebar"})"), "band 1: unknown kind \"Sidebar\""},
      {Wrap(R"({"kind": "MasterData", "onBeforePrint": "x"})"), "band 1: unknown key \"onBeforePrint\""},
      {Wrap(R"({"kind": "MasterData", "height": -1})"), "\"height\" must be a number"},
      {Wrap(R"({"kind": "PageHeader"}, {"kind": "PageHeader"})"), "band 2: a second PageHeader"},
      {Wrap(R"({"kind": "GroupHeader"}, {"kind": "MasterData"})"), "needs its \"condition\""},
      {Wrap(R"({"kind": "MasterData", "condition": "<A>"})"), "only a group header"},
      {Wrap(R"({"kind": "GroupHeader", "condition": "<A>"})"), "groups without a MasterData band"},
      {Wrap(R"({"kind": "MasterData"}, {"kind": "GroupFooter"})"), "more group footers"},
      {Wrap(R"({"kind": "MasterData", "objects": [{"type": "Script", "text": "x"}]})"),
       "band 1 (MasterData), object 1: unknown type \"Script\""},
      {Wrap(R"({"kind": "MasterData", "objects": [{"type": "Text", "text": "[a"}]})"), "object 1: \"[\" without"},
      {Wrap(R"({"kind": "MasterData", "objects": [{"type": "Text", "file": "/etc/passwd"}]})"),
       "unknown key \"file\""},
      {Wrap(R"({"kind": "MasterData", "objects": [{"type": "Field"}]})"), "\"field\" missing"},
      {Wrap(R"({"kind": "MasterData", "objects": [{"type": "Text", "color": "red"}]})"), "colour"},
      {Wrap(R"({"kind": "MasterData", "objects": [{"type": "Text", "font": {"size": 0}}]})"), "font: \"size\""},
      {Wrap(R"({"kind": "MasterData", "objects": [{"type": "Rect", "w": -3}]})"), "negative size"},
  };
  for (const auto& c : cases) {
    TReportTemplate t;
    QString error;
    EXPECT_FALSE(ReadReportTemplate(c.bytes, "Rep_9.rep", &t, &error)) << c.bytes.toStdString();
    // The name given to the reader opens the message in each case, also for bytes that are not
    // JSON at all.
    EXPECT_TRUE(error.startsWith("Report template \"Rep_9.rep\"")) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.bytes.toStdString() << "\n" << error.toStdString();
  }
}

TEST(ReportTemplateTest, SystemTemplatesReadAndWriteBackUnchanged) {
  App();
  // Reading and writing must reach a fixed point: what was written once, read and written again
  // gives the same bytes. The shipped file itself is not compared, so its layout and spacing may
  // differ from what the writer makes.
  for (const int tag : {1000, 1001, 1003, 1004, 2001, 2002, 3001, 3002}) {
    const TReportTemplate t = SystemTemplate(tag);
    EXPECT_FALSE(t.title.isEmpty()) << tag;
    const QByteArray written = WriteReportTemplate(t);
    TReportTemplate again;
    QString error;
    ASSERT_TRUE(ReadReportTemplate(written, "again", &again, &error)) << tag << error.toStdString();
    EXPECT_EQ(WriteReportTemplate(again), written) << tag;
    EXPECT_EQ(again.bands.size(), t.bands.size());
  }
}

// The columns follow the order that Items() declares. The values add up to 1299 + 349.5 + 799 =
// 2447.5, which the list prints as 2.447,50, so a changed price changes the expected sum too.
std::vector<std::vector<Variant>> ThreeItems() {
  const double day = platform::db::EncodeDate(2023, 6, 1);
  return {{1, "Notebook Anna", "INV-0001", "SN-A1", "T14", "Berlin", "IT", 1299.0, day, "Malvorn"},
          {2, "Drucker Flur", "INV-0002", "SN-B2", "M404", "Berlin", "IT", 349.5, day, "Malvorn"},
          {3, "Beamer Saal", "INV-0003", "SN-C3", "EB-W", "Hamburg", "Medien", 799.0, day, "Malvorn"}};
}

// Gives each test an application object and a temporary folder for the files that the command line
// tools read back.
class ReportPdfTest : public ::testing::Test {
 protected:
  // Returns the path even when writing failed, because a function with a result cannot use ASSERT.
  // The reading tool then finds no text and the later checks fail too. A name used twice in one
  // test overwrites the earlier file.
  std::string Pdf(TReportPages& pages, const char* name) {
    const std::string path = tree_.Abs(name);
    QString error;
    EXPECT_TRUE(WritePagesToPdf(pages, pages.PageLayout(), QString::fromStdString(path), &error))
        << error.toStdString();
    return path;
  }
  QGuiApplication& app_ = App();
  platform::testing::TempTree tree_;
};

TEST_F(ReportPdfTest, InventarListeHoldsTheItemsTitleAndSums) {
  auto items = Items(ThreeItems());
  // Moves to the second item. A report over all rows has to visit the others and return here, and
  // the report over the current record below depends on this position.
  items->Next();  // the current record stays where it was
  TReportPages pages(SystemTemplate(1003), items.get());
  const std::string pdf = Pdf(pages, "liste.pdf");
  EXPECT_EQ(items->FieldByName("INVENTAR_ID")->AsInteger(), 2);

  const std::string text = OutputOf("pdftotext -layout '" + pdf + "' -");
  for (const char* name : {"Notebook Anna", "Drucker Flur", "Beamer Saal", "INV-0003", "Inventar Liste",
                           "Anzahl: 3", "Summe: 2.447,50", "1.299,00", "Seite 1 von 1"})
    EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
  const std::string info = OutputOf("pdfinfo '" + pdf + "'");
  EXPECT_NE(info.find("Malvorn Trivok PDF Report"), std::string::npos) << info;
  // The line breaks around the text tie the match to the whole line, so a count such as 10 does
  // not pass for 1.
  EXPECT_NE(info.find("\nPages:           1\n"), std::string::npos) << info;

  // Only the current record.
  TReportPages current(SystemTemplate(1003), items.get(), true);
  const std::string one = OutputOf("pdftotext '" + Pdf(current, "current.pdf") + "' -");
  EXPECT_NE(one.find("Drucker Flur"), std::string::npos);
  EXPECT_EQ(one.find("Notebook Anna"), std::string::npos);
}

TEST_F(ReportPdfTest, CodesDecodeToEachItemsNumber) {
  auto items = Items(ThreeItems());
  for (const int tag : {1004, 1000}) {
    TReportPages pages(SystemTemplate(tag), items.get());
    const std::string pdf = Pdf(pages, "codes.pdf");
    const std::string png = tree_.Abs("codes");
    ASSERT_EQ(std::system(("pdftoppm -r 200 -png -f 1 -l 1 '" + pdf + "' '" + png + "'").c_str()), 0);
    // zbarimg puts the kind of code before the content, so the check covers both the right
    // symbology and the right number. The order in which the codes are found does not matter.
    const std::string decoded = OutputOf("zbarimg --quiet '" + png + "-1.png'");
    const char* kind = tag == 1004 ? "QR-Code:" : "CODE-128:";
    for (const char* number : {"INV-0001", "INV-0002", "INV-0003"})
      EXPECT_NE(decoded.find(std::string(kind) + number), std::string::npos) << tag << " " << number << "\n" << decoded;
  }
}

TEST_F(ReportPdfTest, GroupsPageBreaksAndPageFooters) {
  const QByteArray bytes = R"json({"format": "Trivok Report", "name": "Gruppen", "bands": [
    {"kind": "ReportTitle", "height": 10, "objects": [{"type": "Text", "text": "Titel"}]},
    {"kind": "PageHeader", "height": 6, "objects": [{"type": "Text", "text": "Kopf [Page]"}]},
    {"kind": "GroupHeader", "height": 6, "condition": "<INV_STANDORT>",
     "objects": [{"type": "Text", "w": 80, "text": "Standort [INV_STANDORT] ([Count()])"}]},
    {"kind": "MasterData", "height": 6, "objects": [{"type": "Field", "w": 80, "field": "INV_NAME"}]},
    {"kind": "GroupFooter", "height": 6,
     "objects": [{"type": "Text", "w": 80, "text": "Summe [INV_STANDORT]: [Sum(<INV_ANSCHAFFUNGSWERT>)]"}]},
    {"kind": "Summary", "height": 6, "objects": [{"type": "Text", "w": 80, "text": "Gesamt [Count()]"}]},
    {"kind": "PageFooter", "height": 6, "objects": [{"type": "Text", "w": 80, "text": "Seite [Page]/[TotalPages]"}]}
  ]})json";
  TReportTemplate t;
  QString error;
  ASSERT_TRUE(ReadReportTemplate(bytes, "Gruppen", &t, &error)) << error.toStdString();
  std::vector<std::vector<Variant>> rows;
  // Sixty rows for Berlin, then thirty for Hamburg. The value of 1.5 gives group sums of 60 * 1.5
  // = 90 and 30 * 1.5 = 45. A group ends where the condition's value changes, so the rows of one
  // place have to stand together.
  for (int i = 0; i < 90; ++i)
    rows.push_back({i + 1, "Item " + std::to_string(i + 1), "N" + std::to_string(i), "", "",
                    i < 60 ? "Berlin" : "Hamburg", "", 1.5, Variant::Null(), ""});
  auto items = Items(rows);
  TReportPages pages(t, items.get());
  ASSERT_TRUE(pages.Paginate(t.PageLayout(), &error)) << error.toStdString();
  // With a single page the header and footer checks below would say nothing about page breaks.
  ASSERT_GE(pages.PageCount(), 2);
  QStringList all;
  for (int p = 0; p < pages.PageCount(); ++p) {
    const QStringList texts = pages.PageTexts(p);
    // On the first page the title stands before the page header; later pages begin with the
    // header, such as "Kopf 2".
    EXPECT_EQ(texts.first(), p == 0 ? "Titel" : QStringLiteral("Kopf %1").arg(p + 1)) << p;
    // The footer of the first page already holds the total, so the number of pages has to be known
    // before any page text is final.
    EXPECT_EQ(texts.last(), QStringLiteral("Seite %1/%2").arg(p + 1).arg(pages.PageCount())) << p;
    all << texts;
  }
  // One text for each row: a page break neither drops a row nor repeats it.
  EXPECT_EQ(all.filter("Item ").size(), 90);
  // The header prints its group's count before the group's rows, so the aggregate must cover the
  // whole group by then. It counts 60 and 30, not the 90 rows of the report.
  const qsizetype berlin = all.indexOf("Standort Berlin (60)"), hamburg = all.indexOf("Standort Hamburg (30)");
  ASSERT_GE(berlin, 0);
  ASSERT_GT(hamburg, berlin);
  // The sum must follow the last row directly. This holds only while no page break falls between
  // the two, because the footer and header texts would then come in between; changed heights or
  // row counts can move the break.
  EXPECT_EQ(all.indexOf("Summe Berlin: 90"), all.indexOf("Item 60") + 1);
  EXPECT_EQ(all.indexOf("Summe Hamburg: 45"), all.indexOf("Item 90") + 1);
  EXPECT_EQ(all.indexOf("Gesamt 90"), all.indexOf("Summe Hamburg: 45") + 1);

  // A field the data set does not have: the template and the place are named, no pages.
  t.bands[3].objects[0].field = "INV_FEHLT";
  // The field was replaced in a template already read, so the object is parsed again before use.
  // That succeeds even for a field that does not exist, because the data set only comes in at
  // Paginate.
  ASSERT_TRUE(ParseObject(t.bands[3].objects[0], &error));
  TReportPages missing(t, items.get());
  EXPECT_FALSE(missing.Paginate(t.PageLayout(), &error));
  // Index 3 in the list of bands is band 4 in the message.
  EXPECT_EQ(error, "Report template \"Gruppen\", band 4 (MasterData), object 1: unknown field \"INV_FEHLT\"");
  EXPECT_EQ(missing.PageCount(), 0);
}

// Fails like a lost database once `rows` records were read.
class FailingItems : public platform::db::testing::TVectorDataSet {
 public:
  using TVectorDataSet::TVectorDataSet;
  // Negative means never fail. Reads are counted only while this is set, so setting it after
  // Open() leaves the reads of opening out of the count.
  int fail_after = -1;

 protected:
  // Only steps to the next record count; other modes go straight to the base class. With
  // fail_after at 50 the first fifty steps pass, the next one throws, and so does each one after
  // it, as with a connection that does not come back.
  platform::db::TGetResult GetRecord(platform::db::TRecordBuffer buffer, platform::db::TGetMode mode,
                                     bool do_check) override {
    if (mode == platform::db::gmNext && fail_after >= 0 && reads_++ >= fail_after)
      throw platform::db::EDatabaseError("Die Datenbank ist nicht mehr erreichbar");
    return TVectorDataSet::GetRecord(buffer, mode, do_check);
  }

 private:
  int reads_ = 0;
};

TEST_F(ReportPdfTest, DataSetFailingMidRenderGivesItsMessageAndNoPdf) {
  using namespace platform::db;
  FailingItems items(nullptr, {{"INV_NAME", ftString, 100}, {"INV_NUMMER", ftString, 75}});
  std::vector<std::vector<Variant>> rows;
  // More rows than fail_after lets through, so the error comes in the middle of the walk and not
  // after its end.
  for (int i = 0; i < 200; ++i) rows.push_back({"Item " + std::to_string(i), "N"});
  items.SetRows(rows);
  items.Open();
  items.fail_after = 50;
  TReportTemplate t;
  QString error;
  ASSERT_TRUE(ReadReportTemplate(Wrap(R"({"kind": "MasterData", "objects": [{"type": "Field", "field": "INV_NAME"}]})"),
                                 "T", &t, &error));
  TReportPages pages(t, &items);
  const std::string path = tree_.Abs("failed.pdf");
  // The exception must not leave the writer: it becomes a false result with the data set's own
  // message, without the template prefix that an unknown field gets.
  EXPECT_FALSE(WritePagesToPdf(pages, t.PageLayout(), QString::fromStdString(path), &error));
  EXPECT_EQ(error, "Die Datenbank ist nicht mehr erreichbar");
  // A failed export leaves no half-written PDF behind that could be taken for a complete report.
  EXPECT_FALSE(std::filesystem::exists(path));
  // Disabled controls must be enabled again on the error path too, or views on this data set would
  // stop following it.
  EXPECT_FALSE(items.ControlsDisabled());
}

TEST_F(ReportPdfTest, HtmlHoldsTheTextsEscapedAndIsWellFormed) {
  // The name holds an ampersand and angle brackets, which would break the markup or vanish as a
  // tag if written as they are.
  auto items = Items({{1, "M\u00fcller & <Co>", "INV-1", "", "", "", "", 1.0, Variant::Null(), ""}});
  for (const int tag : {1003, 1004}) {
    TReportPages pages(SystemTemplate(tag), items.get());
    const std::string path = tree_.Abs("report.html");
    QString error;
    ASSERT_TRUE(WriteReportHtml(pages, pages.PageLayout(), QString::fromStdString(path), &error)) << error.toStdString();
    const std::string html = platform::testing::ReadFileBytes(path);
    EXPECT_NE(html.find("M\u00fcller &amp; &lt;Co&gt;"), std::string::npos);
    // Looks for the raw form as well, since one escaped copy does not rule out an unescaped one
    // elsewhere on the page.
    EXPECT_EQ(html.find("<Co>"), std::string::npos);
    if (tag == 1004) {
      // The codes are embedded as PNG data, so the HTML needs no image files next to it.
      EXPECT_NE(html.find("data:image/png;base64,"), std::string::npos);
    }
    // xmllint returns a nonzero status for a document that is not well-formed XML; --noout keeps
    // it from printing the document.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << tag;
  }
}

}  // namespace
}  // namespace ui::report
