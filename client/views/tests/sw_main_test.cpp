// The software view's logic over a 5200 database with fixture programs: the catalogue
// filters beside direct SQL counts, "Katalog umkehren", the actions on the selection, the
// tag merge, the product search through an xdg-open stub, and the rights.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>
#include <fstream>

#include "client/ClientRoutines.h"
#include "client/SettingsStore.h"
#include "client/views/PCMain.h"
#include "client/views/SwMain.h"
#include "client/views/tests/views_test_support.h"
#include "platform/registry.h"
#include "ui/tests/lazy_app.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;
using Names = std::vector<std::string>;

// Pure text functions, so no fixture and no database here; the tests below rely on the same filter
// texts working in the engine.
TEST(SwMainTexts, FiltersTagsAndAddresses) {
  // The flag only turns the VISIBLE half; programs marked PROGNOTUSE stay out of both lists.
  EXPECT_EQ(CatalogFilter({}, true), "VISIBLE=TRUE AND PROGNOTUSE=FALSE");
  EXPECT_EQ(CatalogFilter({}, false), "VISIBLE=FALSE AND PROGNOTUSE=FALSE");
  // The tags are joined by OR inside one pair of brackets. Without them AND would bind tighter and
  // the second tag would let hidden programs through. The quote in O'Reilly is doubled so that it
  // does not end the literal.
  EXPECT_EQ(CatalogFilter({"Mozilla", "O'Reilly"}, true),
            "VISIBLE=TRUE AND PROGNOTUSE=FALSE\r\nAND(\r\nTEXTSEARCH('Mozilla' IN PROGTAGS)\r\nOR\r\n"
            "TEXTSEARCH('O''Reilly' IN PROGTAGS)\r\n)");
  // With no ids the NOT IN term is left out altogether, since an empty list is no valid
  // expression.
  EXPECT_EQ(InvertedCatalogFilter({}), "VISIBLE=TRUE AND PROGNOTUSE=FALSE");
  EXPECT_EQ(InvertedCatalogFilter({3, 7}), "VISIBLE=TRUE AND PROGNOTUSE=FALSE AND PROGRAMS_ID NOT IN (3,7)");

  struct Case {
    const char* stored;
    std::vector<std::string> chosen;
    const char* merged;
  } const cases[] = {
      {"b,a", {"a", "c"}, "a,b,c"},
      {"", {"x y"}, "\"x y\""},
      {"Zeta,\"x y\",alpha", {"ALPHA"}, "alpha,\"x y\",Zeta"},
      {"a", {"say \"hi\", ok"}, "a,\"say \"\"hi\"\", ok\""},
      {",b", {"a"}, "a,b"},  // the empty first entry dropped
  };
  // "b,a" with a and c gives a,b,c: the shared tag once, then sorted. ALPHA adds nothing to alpha,
  // so case is ignored and the stored spelling wins; byte order would also put Zeta before alpha.
  // Tags with a blank, comma or quote are quoted, with inner quotes doubled.
  for (const Case& c : cases) EXPECT_EQ(MergeTags(c.stored, c.chosen), c.merged) << c.stored;
  // The way back: a tag with quotes and a comma is split again as one entry, not two.
  EXPECT_EQ(SplitCommaText(MergeTags("a", {"say \"hi\", ok"})), (Names{"a", "say \"hi\", ok"}));

  // A blank becomes %20, and &, / and ? are encoded too, so that the name cannot end the q value
  // or start a new parameter.
  EXPECT_EQ(ProductSearchAddress(kProductSearchDefault, "Mozilla Firefox & Co/x?"),
            "https://www.google.com/search?q=Mozilla%20Firefox%20%26%20Co%2Fx%3F");
  EXPECT_EQ(ProductSearchAddress("https://s.example/?q=%s", "a b"), "https://s.example/?q=a%20b");
  // An address is used only with exactly one %s. With none, or with two as in the next case, the
  // default address takes its place.
  EXPECT_EQ(ProductSearchAddress("https://s.example/", "a"), "https://www.google.com/search?q=a");
  EXPECT_EQ(ProductSearchAddress("https://s.example/%s/%s", "a"), "https://www.google.com/search?q=a");
}

// Plays the view's dialogs: a test sets the answers in the fields first, and what the view hands
// over is recorded for the checks. An unset optional is Cancel.
struct TRecordingUi : TSwMainUi {
  std::optional<std::string> text;
  std::optional<std::int32_t> colour;
  std::vector<std::string> tags;
  std::vector<std::string> tag_titles, install_titles, check_titles;
  std::vector<std::int32_t> checked_ids;
  std::optional<std::string> AskText(const std::string&, const std::string&) override { return text; }
  std::optional<std::int32_t> AskColor() override { return colour; }
  // With no tags set the result is 2, which the view takes as Cancel; otherwise it is 1 and the
  // tags are the choice.
  int ShowTagEdit(const std::string& title, const std::string& tag_class, std::vector<std::string>& out) override {
    EXPECT_EQ(tag_class, "SOFTWARE");
    tag_titles.push_back(title);
    out = tags;
    return tags.empty() ? 2 : 1;
  }
  void ShowInstallations(const std::string& ids, const std::string& title) override {
    install_titles.push_back(ids + "|" + title);
  }
  void ShowCheckOS(const std::vector<std::int32_t>& ids, const std::string& title) override {
    checked_ids = ids;
    check_titles.push_back(title);
  }
};

// The tests change the rows through view_ and read them back by SQL through dm_, so a check does
// not depend on the list it is checking.
class SwMainTest : public testing::TConnectedTest {
 protected:
  // The rows must be inserted before InitForm opens the list, and Ui is set before it as well. The
  // final check makes sure that a test starts with no message recorded.
  SwMainTest() {
    ui::testing::LazyApp<QGuiApplication>();
    // Product, version, maker, tags, visible, not used; ids 1..7 in this order.
    Program("Mozilla Firefox", "115", "Mozilla", "Mozilla Firefox,115,Mozilla", true, false);
    Program("Thunderbird", "102", "Mozilla", "Thunderbird,102,Mozilla", true, false);
    Program("LibreOffice", "7.4", "The Document Foundation", "LibreOffice,7.4,The Document Foundation", true, false);
    Program("O'Reilly Reader", "1", "O'Reilly", "O'Reilly Reader,1,O'Reilly", true, false);
    Program("Reilly Tool", "1", "Reilly", "Reilly Tool,1,Reilly", true, false);
    // The one invisible row. It carries the Mozilla tag, so a Mozilla catalogue finds it as soon
    // as the invisible programs are asked for.
    Program("Hidden Tool", "1", "Mozilla", "Hidden Tool,1,Mozilla", false, false);
    // Visible but not used, and tagged Mozilla: it must turn up in neither list, whatever the
    // catalogue.
    Program("Old Tool", "1", "Mozilla", "Old Tool,1,Mozilla", true, true);
    // Programs 4, 5 and 7 get no row here and so count as not installed, which is what HideUnused
    // goes by.
    for (int id : {1, 2, 3, 6}) dm_->SqlExecute("INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID) VALUES (1, " + std::to_string(id) + ")");
    view_.Ui = &ui_;
    EXPECT_TRUE(view_.InitForm());
    EXPECT_TRUE(msgs_.All().empty());
  }
  void Program(const std::string& product, const std::string& version, const std::string& company,
               const std::string& tags, bool visible, bool unused) {
    // SHA is filled with product and version together, which differs for each fixture row. The
    // texts go through QuotedSqlString because O'Reilly would otherwise break the statement.
    dm_->SqlExecute("INSERT INTO TPROGRAMS (SHA, PRODUKT, SWVERSION, COMPANY, PROGTAGS, VISIBLE, PROGNOTUSE) VALUES (" +
                    QuotedSqlString(product + version) + ", " + QuotedSqlString(product) + ", " +
                    QuotedSqlString(version) + ", " + QuotedSqlString(company) + ", " + QuotedSqlString(tags) + ", " +
                    (visible ? "TRUE" : "FALSE") + ", " + (unused ? "TRUE" : "FALSE") + ")");
  }
  // The products the list shows, in its order (by product name).
  Names Shown() {
    // The model reads in batches, so rowCount would count only the rows fetched so far without
    // FetchAll.
    Names names;
    view_.ProgramsModel.FetchAll();
    for (int r = 0; r < view_.ProgramsModel.rowCount(); ++r)
      names.push_back(view_.ProgramsModel.data(view_.ProgramsModel.index(r, view_.ProgramsModel.ColumnOfField("PRODUKT")))
                          .toString()
                          .toStdString());
    return names;
  }
  // Adds a catalogue by way of the editor callback, which sets the name and returns true for OK;
  // the tags go in through NewCatalog. The id is taken from the current record, which is the new
  // one after the insert.
  int Catalogue(const std::string& name, const std::vector<std::string>& tags) {
    view_.Catalogs.ShowEditor = [&](TfmCatalogAppEdit& e) {
      e.Name = name;
      return true;
    };
    EXPECT_TRUE(view_.Catalogs.NewCatalog(tags));
    return view_.Catalogs.CurrentId();
  }
  // The handler is taken off while the selection is rebuilt, so that no filter is applied to a
  // half-made selection. The filter is then applied once for the whole set, with the handler back
  // in place.
  void SelectCatalogues(const std::vector<int>& ids) {
    view_.CatalogTree.OnSelectionChanged = nullptr;
    view_.CatalogTree.ClearSelection();
    for (int id : ids) view_.CatalogTree.Select(view_.CatalogTree.IndexOfKey(id), true);
    view_.CatalogTree.OnSelectionChanged = [this] { view_.ApplyCatalogFilter(); };
    view_.ApplyCatalogFilter();
  }
  std::string Column(const std::string& column, int id) {
    return dm_->SqlGetStr("SELECT " + column + " FROM TPROGRAMS WHERE PROGRAMS_ID = " + std::to_string(id));
  }

  // True if the row with this id meets the condition. The condition is put in without brackets, so
  // a bare OR in it would escape the id test.
  bool Count(const std::string& condition, int id) {
    return dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS WHERE " + condition + " AND PROGRAMS_ID = " + std::to_string(id)) == 1;
  }

  TRecordingUi ui_;
  // Declared after ui_ so that it is destroyed first, while its Ui pointer is still valid.
  TfmSwMain view_{*dm_};
};

// The steps build on one another: selection, invisible mode and inversion carry over from one
// block to the next.
TEST_F(SwMainTest, CatalogueFiltersBesideSqlCounts) {
  // The start: "Zeige alle Programme", every visible used program.
  EXPECT_EQ(view_.CatalogTree.SelectedKeys(), (std::vector<QVariant>{1}));
  EXPECT_EQ(view_.Filter(), "VISIBLE=TRUE AND PROGNOTUSE=FALSE");
  // Five of the seven rows: Hidden Tool fails on VISIBLE and Old Tool on PROGNOTUSE.
  EXPECT_EQ(Shown(), (Names{"LibreOffice", "Mozilla Firefox", "O'Reilly Reader", "Reilly Tool", "Thunderbird"}));
  EXPECT_EQ(int(Shown().size()), dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS WHERE VISIBLE = TRUE AND PROGNOTUSE = FALSE"));

  // Two catalogues: the union; a tag with a quote matches literally (not "Reilly" alone).
  const int mozilla = Catalogue("Mozilla", {"Mozilla"});
  // The lower-case tag must still find LibreOffice, as the text search ignores case.
  const int office = Catalogue("Office", {"libreoffice", "O'Reilly"});
  SelectCatalogues({mozilla});
  EXPECT_EQ(Shown(), (Names{"Mozilla Firefox", "Thunderbird"}));
  // Counted by COMPANY and not by tags, so that the check does not lean on the text search it
  // verifies.
  EXPECT_EQ(int(Shown().size()), dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS WHERE VISIBLE = TRUE AND PROGNOTUSE = FALSE AND "
                                                "COMPANY = 'Mozilla'"));
  SelectCatalogues({office, mozilla});
  EXPECT_EQ(Shown(), (Names{"LibreOffice", "Mozilla Firefox", "O'Reilly Reader", "Thunderbird"}));
  EXPECT_EQ(int(Shown().size()),
            dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS WHERE VISIBLE = TRUE AND PROGNOTUSE = FALSE AND "
                           "(COMPANY = 'Mozilla' OR PRODUKT = 'LibreOffice' OR COMPANY = 'O''Reilly')"));

  // "Zeige Unsichtbar": the hidden programs of the catalogues.
  view_.ShowInvisible(true);
  // The catalogue selection stays and only VISIBLE is turned, which leaves program 6 by its
  // Mozilla tag.
  EXPECT_EQ(Shown(), (Names{"Hidden Tool"}));
  EXPECT_TRUE(view_.ActionChecked("acShowInvisible"));
  // The two actions follow the list on show: the invisible list offers only the way back to
  // visible.
  EXPECT_TRUE(view_.ActionEnabled("acSetVisible"));
  EXPECT_FALSE(view_.ActionEnabled("acSetInvisible"));

  // "Katalog umkehren": the visible programs outside the catalogues ("Zeige Unsichtbar" off
  // first); off again, the catalogues' filter back.
  ASSERT_EQ(view_.Catalogs.CurrentId(), office);
  view_.InvertCatalog(true);
  EXPECT_FALSE(view_.ActionChecked("acShowInvisible"));
  EXPECT_TRUE(view_.ActionChecked("acInvertCatalog"));
  // The four programs of the visible list are excluded, which leaves one of five. Had the ids been
  // taken while the invisible list was up, only 6 would be excluded and all five would remain.
  EXPECT_EQ(Shown(), (Names{"Reilly Tool"}));
  view_.InvertCatalog(false);
  EXPECT_EQ(Shown(), (Names{"LibreOffice", "Mozilla Firefox", "O'Reilly Reader", "Thunderbird"}));

  // With no program shown the plain filter, never "NOT IN ()"; another selection unchecks it.
  const int none = Catalogue("Nichts", {"Gibtsnicht"});
  SelectCatalogues({none});
  EXPECT_TRUE(Shown().empty());
  view_.InvertCatalog(true);
  EXPECT_EQ(view_.Filter(), "VISIBLE=TRUE AND PROGNOTUSE=FALSE");
  EXPECT_EQ(Shown().size(), 5u);
  // A new selection runs ApplyCatalogFilter, which drops the inversion; the list must not stay
  // inverted against the old catalogue.
  SelectCatalogues({mozilla});
  EXPECT_FALSE(view_.Inverted());
  EXPECT_EQ(Shown(), (Names{"Mozilla Firefox", "Thunderbird"}));
  // Catalogue 1 has nothing to invert.
  view_.Catalogs.Table.First();
  // First makes catalogue 1 current although the tree still has Mozilla selected. The action is
  // off, and a direct call does nothing either and reports no error.
  EXPECT_FALSE(view_.ActionEnabled("acInvertCatalog"));
  view_.InvertCatalog(true);
  EXPECT_FALSE(view_.Inverted());
  EXPECT_TRUE(msgs_.Texts(Kind::kError).empty());
}

// The blocks share one database, and each one's writes last: program 1 stays invisible from the
// first block on, which the later lists depend on.
TEST_F(SwMainTest, ActionsOnTheSelection) {
  // Invisible and visible again: between the two lists.
  view_.SetVisible("1,2", false);
  EXPECT_EQ(Shown(), (Names{"LibreOffice", "O'Reilly Reader", "Reilly Tool"}));
  view_.ShowInvisible(true);
  // Programs 1 and 2 join Hidden Tool here; only 2 is brought back in the next step.
  EXPECT_EQ(Shown(), (Names{"Hidden Tool", "Mozilla Firefox", "Thunderbird"}));
  view_.SetVisible("2", true);
  view_.ShowInvisible(false);
  EXPECT_EQ(Shown(), (Names{"LibreOffice", "O'Reilly Reader", "Reilly Tool", "Thunderbird"}));

  // A comment with a quote and a comma as typed; an empty one and Cancel change nothing.
  ui_.text = "it's \"new\", really";
  view_.SetComment("3,4");
  EXPECT_EQ(Column("COMMENT", 3), "it's \"new\", really");
  EXPECT_EQ(Column("COMMENT", 4), "it's \"new\", really");
  // An empty text and an unset one are different answers of the dialog, but both must leave the
  // stored comment alone.
  ui_.text = "";
  view_.SetComment("3");
  ui_.text.reset();
  view_.SetComment("3");
  EXPECT_EQ(Column("COMMENT", 3), "it's \"new\", really");

  // Colours: black changes nothing.
  ui_.colour = 0x0000FF;
  view_.SetColor("3");
  EXPECT_EQ(dm_->SqlGetInt("SELECT PROGRAMCOLOR FROM TPROGRAMS WHERE PROGRAMS_ID = 3"), 0x0000FF);
  ui_.colour = 0;
  view_.SetColor("3");
  EXPECT_EQ(dm_->SqlGetInt("SELECT PROGRAMCOLOR FROM TPROGRAMS WHERE PROGRAMS_ID = 3"), 0x0000FF);

  // "Nicht verwendete Produkte ausblenden": exactly those without TPC_PROGRAMS rows; only Yes.
  msgs_.Answer(false);
  // Answered with No: only program 7, marked by the fixture, is counted.
  view_.HideUnused();
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS WHERE PROGNOTUSE = TRUE"), 1);
  msgs_.Answer(true);
  view_.HideUnused();
  // Programs 4 and 5 are newly marked and 7 was so before. Program 6 is invisible but installed,
  // so it must stay unmarked.
  for (int id = 1; id <= 7; ++id)
    EXPECT_EQ(Count("PROGNOTUSE = TRUE", id), id == 4 || id == 5 || id == 7) << id;
  // Of the installed programs 1, 2, 3 and 6, the first and the last are invisible, which leaves
  // two.
  EXPECT_EQ(Shown(), (Names{"LibreOffice", "Thunderbird"}));

  // Tags from the list: merged sorted, unique and quoted; Cancel leaves them.
  dm_->SqlExecute("UPDATE TPROGRAMS SET PROGTAGS = 'b,a' WHERE PROGRAMS_ID = 3");
  ui_.tags = {"a", "c", "x y"};
  // There is no program 99: the title counts the ids handed in, 2, and not the rows found. The
  // missing one must not stop the merge for program 3.
  view_.SetTagsFromList("3,99");
  EXPECT_EQ(ui_.tag_titles, (Names{"2 Programme ausgew\xC3\xA4hlt"}));
  EXPECT_EQ(Column("PROGTAGS", 3), "a,b,c,\"x y\"");
  // Without tags the recording dialog returns 2, so this call is the Cancel case.
  ui_.tags.clear();
  view_.SetTagsFromList("3");
  EXPECT_EQ(Column("PROGTAGS", 3), "a,b,c,\"x y\"");

  // Installations and the OS check get the ids and their titles.
  view_.ShowInstallations("3,2");
  // The title ends in a blank because the installations dialog adds the number of PCs to it.
  EXPECT_EQ(ui_.install_titles, (Names{"3,2|2 Programme auf "}));
  view_.CheckOS("2");
  EXPECT_EQ(ui_.check_titles, (Names{"Compare 1 Programs.."}));

  // An empty selection: the Part's two messages.
  msgs_.Clear();
  // SetColor gets a blank, which must count as empty too. Visibility and colour answer with one
  // message, comment and new catalogue with the other, in the order of the calls.
  view_.SetVisible("", true);
  view_.SetComment("");
  view_.SetColor(" ");
  view_.NewCatalogFromSelection({});
  EXPECT_EQ(msgs_.Texts(Kind::kInformation),
            (Names{kSelectRecordsMessage, kMarkRecordsMessage, kSelectRecordsMessage, kMarkRecordsMessage}));
  EXPECT_TRUE(msgs_.Texts(Kind::kError).empty());
}

TEST_F(SwMainTest, NewCatalogueFromTheSelection) {
  view_.Catalogs.ShowEditor = [](TfmCatalogAppEdit& e) {
    // The editor opens with the preset name and with the selected products as tags, in the order
    // of the selection and not sorted.
    EXPECT_EQ(e.Name, kNewCatalogName);
    EXPECT_EQ(e.Tags, (Names{"Thunderbird", "LibreOffice"}));
    return true;
  };
  msgs_.Answer(false);
  view_.NewCatalogFromSelection({"Thunderbird", "LibreOffice"});
  // After No the table still holds only catalogue 1; the next one therefore gets id 2.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TAPPCATALOG"), 1);
  msgs_.Answer(true);
  view_.NewCatalogFromSelection({"Thunderbird", "LibreOffice"});
  // One tag per line, and the last one is ended by a line break too.
  EXPECT_EQ(dm_->SqlGetStr("SELECT SEARCHTAGS FROM TAPPCATALOG WHERE APPCATALOG_ID = 2"), "Thunderbird\r\nLibreOffice\r\n");
  SelectCatalogues({2});
  EXPECT_EQ(Shown(), (Names{"LibreOffice", "Thunderbird"}));
}

// Without CANEDIT: the list refuses edits, the update actions are off and refuse.
TEST_F(SwMainTest, WithoutEditRightsNothingChanges) {
  // view_ was opened before the right was taken away, so a second view is opened under the reduced
  // rights.
  dm_->DBRecht = kAllRights & ~CANEDIT;
  TfmSwMain view(*dm_);
  view.Ui = &ui_;
  ASSERT_TRUE(view.InitForm());
  EXPECT_TRUE(view.ProgramsModel.ReadOnly);
  const QModelIndex comment = view.ProgramsModel.index(0, view.ProgramsModel.ColumnOfField("COMMENT"));
  EXPECT_FALSE(view.ProgramsModel.flags(comment) & Qt::ItemIsEditable);
  // The flags only keep an editor from opening; setData has to refuse by itself for callers that
  // do not ask them.
  EXPECT_FALSE(view.ProgramsModel.setData(comment, "x"));
  for (const char* a : {"acSetVisible", "acSetInvisible", "acSetComment", "acSetColor", "acHideUnused", "acSetTags",
                        "acCheckOS"})
    EXPECT_FALSE(view.ActionEnabled(a)) << a;
  EXPECT_TRUE(view.ActionEnabled("acRefresh"));
  ui_.text = "x";
  ui_.tags = {"a"};
  // Called directly, past the disabled actions: each method checks the right itself, which gives
  // one message per call, four in all.
  view.SetVisible("1", false);
  view.SetComment("1");
  view.SetTagsFromList("1");
  view.CheckOS("1");
  EXPECT_EQ(msgs_.Texts(Kind::kError), (Names(4, kNoRightsMessage)));
  EXPECT_TRUE(Count("VISIBLE = TRUE", 1));
  EXPECT_EQ(Column("COMMENT", 1), "");
  EXPECT_EQ(Column("PROGTAGS", 1), "Mozilla Firefox,115,Mozilla");
  EXPECT_TRUE(ui_.check_titles.empty());

  // With the right, the grid edits post.
  dm_->DBRecht = kAllRights;
  TfmSwMain editing(*dm_);
  ASSERT_TRUE(editing.InitForm());
  // The right opens the comment for editing but not the product name.
  EXPECT_FALSE(editing.ProgramsModel.flags(editing.ProgramsModel.index(0, editing.ProgramsModel.ColumnOfField("PRODUKT"))) &
               Qt::ItemIsEditable);
  const int row = 0;  // "LibreOffice"
  EXPECT_TRUE(editing.ProgramsModel.setData(editing.ProgramsModel.index(row, editing.ProgramsModel.ColumnOfField("COMMENT")),
                                            "O'k"));
  EXPECT_EQ(Column("COMMENT", 3), "O'k");
}

// An update on a lost database: the engine's message once (no second one from reading the
// list again), offline, the filter and the list's rows and headers kept, read-only.
TEST_F(SwMainTest, AnUpdateOnALostDatabaseSaysSoOnce) {
  // Taken before the loss, as the view has to show the same afterwards without the database.
  const std::string filter = view_.Filter();
  const Names shown = Shown();
  ASSERT_FALSE(shown.empty());
  const int column = view_.ProgramsModel.ColumnOfField("PRODUKT");
  const QString header = view_.ProgramsModel.headerData(column, Qt::Horizontal).toString();
  {
    // Only the update runs while the guard is alive; the checks follow after its scope.
    testing::TLostFolder lost(folder_.App() + "/Database");
    view_.SetVisible("1,2", false);
  }
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_FALSE(dm_->DBSession.Active());
  EXPECT_EQ(view_.Filter(), filter);
  EXPECT_TRUE(view_.ProgramsModel.Kept());
  // Shown calls FetchAll again, which must leave the kept rows alone although the session is
  // closed.
  EXPECT_EQ(Shown(), shown);
  EXPECT_EQ(view_.ProgramsModel.headerData(column, Qt::Horizontal).toString(), header);
  EXPECT_FALSE(view_.ProgramsModel.flags(view_.ProgramsModel.index(0, view_.ProgramsModel.ColumnOfField("COMMENT"))) &
               Qt::ItemIsEditable);
}

// An update refused because another user holds the table: the engine's message once, the list
// and its filter as they were, nothing written; the same update goes through once it is free.
TEST_F(SwMainTest, AnUpdateOnATableHeldElsewhereSaysSoOnce) {
  const std::string filter = view_.Filter();
  const Names shown = Shown();
  ASSERT_FALSE(shown.empty());
  const int visible = dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS WHERE VISIBLE = TRUE");
  {
    testing::THeldTable held(dm_->DatabaseDir(), "TPROGRAMS");
    view_.SetVisible("1,2", false);
    // Checked while the table is still held: reading the list goes on working, and only the update
    // is refused.
    EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
    EXPECT_EQ(view_.Filter(), filter);
    EXPECT_EQ(Shown(), shown);
    held.Release();
  }
  // In contrast to a lost database, a refused update leaves the session open.
  EXPECT_TRUE(dm_->DBSession.Active());
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS WHERE VISIBLE = TRUE"), visible);
  view_.SetVisible("1,2", false);
  // Still the one message from the first attempt, so the second update went through silently; it
  // takes programs 1 and 2 out of the count.
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS WHERE VISIBLE = TRUE"), visible - 2);
}

// "Produkt Google": the stored address with the percent-encoded name reaches xdg-open.
TEST_F(SwMainTest, ProductSearchThroughXdgOpen) {
  const std::string bin = folder_.Tree().Dir("bin");
  const std::string log = folder_.Tree().Abs("xdg.log");
  {
    std::ofstream stub(bin + "/xdg-open");
    // The stub writes each argument on a line of its own, so the first line of the log is the
    // whole address only if it came as one argument.
    stub << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log << "'\n";
  }
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  // The stub's directory goes in front so that it is found before an installed xdg-open; the rest
  // of PATH stays.
  client::testing::ScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kGuiKey, true));
    reg.WriteString(kProductSearchValue, "https://search.example/?q=%s&x=1");
  }
  // ProductGoogle takes the name from the current record, so the cursor has to be placed first.
  view_.Programs.Locate("PRODUKT", platform::db::Variant("O'Reilly Reader"), {});
  view_.ProductGoogle();
  // The stub runs as a process of its own. The wait ends when the log exists, or after 100 times
  // 20 ms, about two seconds.
  for (int i = 0; i < 100 && !std::filesystem::exists(log); ++i) usleep(20000);
  // The shell creates the log before printf writes to it, so an existing file may still be empty.
  usleep(50000);
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "https://search.example/?q=O%27Reilly%20Reader&x=1");
  EXPECT_TRUE(msgs_.All().empty());
}

}  // namespace
}  // namespace client::views
