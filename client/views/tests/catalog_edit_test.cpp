// The catalogue editor's list, a view's catalogue table (catalogue 1 made once, new, edit and
// delete with the rights and refusals) and the tag list over TTAGS, over a 5200 database.
#include <gtest/gtest.h>

#include "client/views/CatalogEdit.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;
using Tags = std::vector<std::string>;

// The steps share one editor, so each row starts from the list the row before it left; reordering
// or removing a row changes what the later ones must expect.
TEST(CatalogAppEdit, TagListButtons) {
  TfmCatalogAppEdit e;
  e.Prepare("Office", {"Writer"});
  e.TagText = "x";
  // A second Prepare with the same arguments must drop the text left in the field.
  e.Prepare("Office", {"Writer"});
  EXPECT_EQ(e.TagText, "");
  struct Step {
    const char* what;
    int select;  // -2: no click
    const char* field;
    Tags tags;
    const char* field_after;
  } const steps[] = {
      {"A", -2, "Calc", {"Writer", "Calc"}, ""},
      {"A", -2, "", {"Writer", "Calc"}, ""},                  // empty field ignored
      {"C", -2, "Impress", {"Writer", "Calc"}, ""},           // nothing selected
      {"D", -2, "", {"Writer", "Calc"}, ""},
      {"C", 1, "O'Base, \"x\"", {"Writer", "O'Base, \"x\""}, ""},  // stored as typed
      {"C", 0, "", {"Writer", "O'Base, \"x\""}, ""},          // the click's text cleared: empty
      {"D", 0, "", {"O'Base, \"x\""}, ""},
      {"S", 0, "", {"O'Base, \"x\""}, "O'Base, \"x\""},       // a click copies into the field
  };
  for (const Step& s : steps) {
    // The click comes before the typing because selecting copies the tag into the field. In the
    // row with select 1, "Calc" lands there first, is overwritten by the typed text, and ChangeTag
    // then replaces entry 1.
    if (s.select != -2) e.SelectTag(s.select);
    // The S row keeps the field untouched, so the text copied by the click can be checked.
    if (std::string(s.what) != "S") e.TagText = s.field;
    switch (s.what[0]) {
      case 'A': e.AddTag(); break;
      case 'C': e.ChangeTag(); break;
      case 'D': e.DeleteTag(); break;
      default: break;
    }
    EXPECT_EQ(e.Tags, s.tags) << s.what << " " << s.field;
    EXPECT_EQ(e.TagText, s.field_after) << s.what << " " << s.field;
  }
  // Both line endings split, the empty line is dropped and the blank inside "b b" stays.
  EXPECT_EQ(SplitTagLines("a\r\nb b\n\r\nc"), (Tags{"a", "b b", "c"}));
  // The last entry gets a line end too, which is why the stored tags expected below end in \r\n.
  EXPECT_EQ(JoinTagLines({"a", "b"}), "a\r\nb\r\n");
}

// Compares the whole table as one string, so an extra, missing or changed row shows up in any
// check.
class CatalogsTest : public testing::TConnectedTest {
 protected:
  // Names and tags of the stored catalogues in key order.
  std::string Stored() {
    // Each row becomes id:name[tags] with nothing between rows, as in "1:Zeige alle
    // Programme[]2:Browser[...]". The query reads the table itself and not the state held by
    // TCatalogs.
    std::string out;
    auto& q = dm_->ExecQuery;
    q.Close();
    q.SQL().SetText("SELECT APPCATALOG_ID, FOLDERNAME, SEARCHTAGS FROM TAPPCATALOG ORDER BY APPCATALOG_ID");
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
      out += std::to_string(q.FieldByName("APPCATALOG_ID")->AsInteger()) + ":" + q.FieldByName("FOLDERNAME")->AsString() +
             "[" + q.FieldByName("SEARCHTAGS")->AsString() + "]";
    q.Close();
    return out;
  }
};

// One story in order: each part works on the catalogues and the current row left by the part
// before.
TEST_F(CatalogsTest, NewEditDeleteByTheRules) {
  TCatalogs c(*dm_, kAppCatalogTable);
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(Stored(), "1:Zeige alle Programme[]");
  c.Close();
  ASSERT_TRUE(c.Open());  // made once
  EXPECT_EQ(Stored(), "1:Zeige alle Programme[]");
  EXPECT_FALSE(c.CanEdit());
  EXPECT_FALSE(c.CanDelete());
  EXPECT_FALSE(c.EditCatalog());
  EXPECT_FALSE(c.DeleteCatalog());
  // Two messages for four refusals: EditCatalog and DeleteCatalog each tell the user, while
  // CanEdit and CanDelete stay silent.
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), (std::vector<std::string>{kCatalogNotEditable, kCatalogNotEditable}));

  // New: the editor answers; Cancel and an empty name store nothing.
  std::function<void(TfmCatalogAppEdit&)> user;
  bool ok = false;
  // Stands in for the dialog. It captures user and ok by reference, so the parts below change the
  // editor's behaviour by assigning them.
  c.ShowEditor = [&](TfmCatalogAppEdit& e) {
    EXPECT_EQ(e.TagText, "");
    if (user) user(e);
    return ok;
  };
  user = [](TfmCatalogAppEdit& e) {
    EXPECT_EQ(e.Name, kNewCatalogName);
    e.TagText = "Mozilla";
    e.AddTag();
  };
  // ok is still false here, so the added tag is thrown away with the Cancel.
  EXPECT_FALSE(c.NewCatalog());
  ok = true;
  user = [](TfmCatalogAppEdit& e) { e.Name.clear(); };
  EXPECT_FALSE(c.NewCatalog());
  EXPECT_EQ(Stored(), "1:Zeige alle Programme[]");
  user = [](TfmCatalogAppEdit& e) {
    e.TagText = "O'Reilly";
    e.AddTag();
  };
  // The tags passed in come first and the one added in the editor follows. The apostrophe in
  // O'Reilly must reach the table unchanged.
  ASSERT_TRUE(c.NewCatalog({"Mozilla Firefox"}));
  EXPECT_EQ(Stored(), "1:Zeige alle Programme[]2:Neuer Katalog[Mozilla Firefox\r\nO'Reilly\r\n]");
  // The new catalogue becomes the current one, so the EditCatalog below works on it without a
  // selection.
  EXPECT_EQ(c.CurrentId(), 2);
  EXPECT_EQ(c.TagsOf(2), "Mozilla Firefox\r\nO'Reilly\r\n");

  // Edit: the stored name and tags in the editor, written back.
  user = [](TfmCatalogAppEdit& e) {
    EXPECT_EQ(e.Name, "Neuer Katalog");
    EXPECT_EQ(e.Tags, (Tags{"Mozilla Firefox", "O'Reilly"}));
    e.Name = "Browser";
    // Positions count from 0, so this removes O'Reilly and keeps Mozilla Firefox.
    e.SelectTag(1);
    e.DeleteTag();
  };
  ASSERT_TRUE(c.EditCatalog());
  EXPECT_EQ(Stored(), "1:Zeige alle Programme[]2:Browser[Mozilla Firefox\r\n]");

  // Without the rights: the guard's message and nothing stored or deleted.
  dm_->DBRecht = kAllRights & ~(CANINSERT | CANEDIT | CANDELETE);
  // Drops the earlier messages, so the error count below covers these three refusals.
  msgs_.Clear();
  user = nullptr;
  EXPECT_FALSE(c.CanNew());
  EXPECT_FALSE(c.CanEdit());
  EXPECT_FALSE(c.CanDelete());
  EXPECT_FALSE(c.NewCatalog());
  EXPECT_FALSE(c.EditCatalog());
  // Yes is prepared, so the refusal must come from the missing right and not from the answer.
  msgs_.Answer(true);
  EXPECT_FALSE(c.DeleteCatalog());
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>(3, kNoRightsMessage)));
  EXPECT_EQ(Stored(), "1:Zeige alle Programme[]2:Browser[Mozilla Firefox\r\n]");

  // Delete: only Yes goes on.
  dm_->DBRecht = kAllRights;
  msgs_.Answer(false);
  EXPECT_FALSE(c.DeleteCatalog());
  msgs_.Answer(true);
  EXPECT_TRUE(c.DeleteCatalog());
  EXPECT_EQ(Stored(), "1:Zeige alle Programme[]");
}

// Tags of two classes are stored, but the list must show and extend only the class given to
// Prepare.
TEST_F(CatalogsTest, TagListOfTheClass) {
  dm_->SqlExecute("INSERT INTO TTAGS (TAGCLASS, TAGVALUE) VALUES ('SOFTWARE', 'Browser')");
  dm_->SqlExecute("INSERT INTO TTAGS (TAGCLASS, TAGVALUE) VALUES ('INVENTAR', 'Drucker')");
  TfmTagEdit t(*dm_);
  ASSERT_TRUE(t.Prepare("2 Programme ausgew\xC3\xA4hlt", kSoftwareTagClass));
  EXPECT_EQ(t.Caption(), "2 Programme ausgew\xC3\xA4hlt");
  EXPECT_EQ(t.Tags.RecordCount(), 1);
  t.Tags.Append();
  // TAGCLASS is not set here; the query below shows that the new row still gets SOFTWARE.
  t.Tags.FieldByName("TAGVALUE")->SetAsString("it's, \"quoted\"");
  t.Tags.Post();
  EXPECT_EQ(dm_->SqlGetStr("SELECT TAGCLASS FROM TTAGS WHERE TAGVALUE = 'it''s, \"quoted\"'"), "SOFTWARE");
  // Filled beforehand to show that Finish empties the list even when it turns OK into Cancel.
  std::vector<std::string> out{"old"};
  EXPECT_EQ(t.Finish(1, {}, out), 2);  // nothing chosen: Cancel
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(t.Tags.Active());
  ASSERT_TRUE(t.Prepare("x", kSoftwareTagClass));
  // Browser and the tag just added; Drucker belongs to the other class.
  EXPECT_EQ(t.Tags.RecordCount(), 2);
  EXPECT_EQ(t.Finish(1, {"Browser"}, out), 1);
  EXPECT_EQ(out, (std::vector<std::string>{"Browser"}));
  // With answer 2 the chosen tag is ignored and the result of the call before is cleared.
  EXPECT_EQ(t.Finish(2, {"Browser"}, out), 2);
  EXPECT_TRUE(out.empty());

  // The editor rule: without CANINSERT no new tag.
  dm_->DBRecht = kAllRights & ~CANINSERT;
  ASSERT_TRUE(t.Prepare("x", kSoftwareTagClass));
  EXPECT_ANY_THROW(t.Tags.Append());
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{kNoRightsMessage}));
  t.Finish(2, {}, out);
  // Browser, Drucker and the quoted tag make 3, so the refused Append left no row.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TTAGS"), 3);
}

}  // namespace
}  // namespace client::views
