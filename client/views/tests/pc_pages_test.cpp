// The PC view's section pages over this machine's scan (made by trivok, imported by tessira)
// with a second PC beside it: each page opens only its own data sets for the current PC, and
// its rows are that PC's rows of the section tables; moving to another PC reads the shown
// page again and no other; the note saved with CHANGEDATE.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "client/views/PCMain.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;

class PCPagesTest : public testing::TScannedSuite {
 protected:
  void SetUp() override {
    ImportAndConnect();
    if (HasFatalFailure()) return;
    ASSERT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_ID"), 1);
    // A second PC, after this machine in host-name order, with a CPU and a note.
    dm_->SqlExecute("INSERT INTO TPC_ID (HOSTNAME, ACTIVE) VALUES ('ZZ-OTHER', True)");
    dm_->SqlExecute("INSERT INTO TPC_CPU (PC_ID, \"POS\", CPUNAME) VALUES (2, 1, 'Other Cpu')");
    dm_->SqlExecute("INSERT INTO TPC_NOTIZ (PC_ID, NOTIZ) VALUES (2, 'second')");
    dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, PCLINK_ID) VALUES ('Monitor', 1)");
    form_ = std::make_unique<TfmPCMain>(*dm_);
    form_->Now = [] { return 45000.5; };
    ASSERT_TRUE(form_->InitForm());
    ASSERT_EQ(form_->CurrentPCId(), 1);
  }
  void TearDown() override {
    form_.reset();
    dm_.reset();
  }

  // Every page data set that is open.
  int OpenCount() {
    int n = 0;
    for (int p = 0; p < kPCPageCount; ++p)
      for (platform::db::TDataSet* ds : form_->PageDataSets(p)) n += ds->Active() ? 1 : 0;
    return n;
  }
  // The rows of a direct statement.
  int Rows(const std::string& sql) {
    varnex::TVARNEXQuery& q = dm_->ExecQuery;
    q.Close();
    q.SQL().SetText(sql);
    q.Open();
    const int n = q.RecordCount();
    q.Close();
    return n;
  }
  std::map<const TPCLevel*, int> Opens() {
    std::map<const TPCLevel*, int> opens;
    for (int p = 0; p < kPCPageCount; ++p)
      for (TPCDetail* d : form_->PageDetails(p)) opens[&d->Level] = d->Opens;
    return opens;
  }

  std::unique_ptr<TfmPCMain> form_;
};

TEST(PCPages, LevelsAndDataSetsPerPage) {
  // Page 3 six, pages 1, 2, 4, 5 and 9 three, page 7 two, the others one; the master and the
  // overview make 31.
  const int expected[kPCPageCount] = {0, 3, 3, 6, 3, 3, 1, 2, 1, 3, 1, 1, 0, 1};
  size_t levels = 0;
  for (int p = 0; p < kPCPageCount; ++p) {
    int n = 0;
    for (const TPCLevel& l : std::vector<TPCLevel>(kPCLevels, kPCLevels + kPCLevelCount)) n += l.Page == p ? 1 : 0;
    EXPECT_EQ(n, expected[p]) << kPCPageCaptions[p];
    levels += static_cast<size_t>(n);
  }
  EXPECT_EQ(levels + 1 /* note */ + 2, 31u);
  EXPECT_EQ(PCLevelSQL(kPCLevels[0]).rfind("SELECT PC_ID, VER,", 0), 0u);
  EXPECT_NE(PCLevelSQL(kPCLevels[1]).find("SELECT PC_ID, \"POS\", PORTSLOTTYPE"), std::string::npos);
}

// Each page opens its own data sets, and only them; leaving it closes them. Their rows are the
// current PC's rows of the section tables.
TEST_F(PCPagesTest, EachPageOpensItsDataSetsWithTheCurrentPCsRows) {
  const int expected[kPCPageCount] = {0, 3, 3, 6, 3, 3, 1, 2, 1, 3, 1, 1, 1, 1};
  EXPECT_TRUE(form_->Overview().Query.Active());
  EXPECT_EQ(OpenCount(), 0);
  for (int p = 1; p < kPCPageCount; ++p) {
    form_->SetPage(p);
    EXPECT_EQ(OpenCount(), expected[p]) << kPCPageCaptions[p];
    for (platform::db::TDataSet* ds : form_->PageDataSets(p)) EXPECT_TRUE(ds->Active()) << kPCPageCaptions[p];
    for (TPCDetail* d : form_->PageDetails(p)) {
      const std::string table = d->Level.Table;
      std::string direct;
      if (!table.empty())
        direct = "SELECT * FROM " + table + " WHERE PC_ID = 1";
      else if (p == kPCSoftwarePage)
        direct = "SELECT DISTINCT P.PRODUKT, P.SWVERSION, P.COMPANY, P.COMMENT, I.LIZENZKEY, P.VISIBLE, "
                 "P.PROGRAMCOLOR FROM TPC_PROGRAMS I INNER JOIN TPROGRAMS P ON I.PROGRAMS_ID = P.PROGRAMS_ID "
                 "WHERE I.PC_ID = 1";
      else
        direct = "SELECT * FROM TINVENTAR WHERE PCLINK_ID = 1";
      EXPECT_EQ(d->Query.RecordCount(), Rows(direct)) << d->Level.Caption;
      for (d->Query.First(); !d->Query.Eof(); d->Query.Next()) {
        if (const platform::db::TField* f = d->Query.FindField("PC_ID")) {
          EXPECT_EQ(f->AsInteger(), 1) << d->Level.Caption;
        }
      }
    }
  }
  EXPECT_TRUE(msgs_.All().empty());
  // This machine's scan has these sections.
  for (const char* table : {"TPC_CPU", "TPC_OS", "TPC_MEMORY", "TPC_DISK"})
    EXPECT_GT(dm_->SqlGetInt(std::string("SELECT COUNT(*) FROM ") + table + " WHERE PC_ID = 1"), 0) << table;
  form_->SetPage(kPCOverviewPage);
  EXPECT_EQ(OpenCount(), 0);
  // The overview card of this machine.
  EXPECT_EQ(form_->Overview().Query.FieldByName("HOSTNAME")->AsString(),
            dm_->SqlGetStr("SELECT HOSTNAME FROM TPC_ID WHERE PC_ID = 1"));
  EXPECT_EQ(form_->Overview().Query.FieldByName("CPUNAME")->AsString(),
            dm_->SqlGetStr("SELECT CPUNAME FROM TPC_CPU WHERE PC_ID = 1"));
  EXPECT_NE(form_->Overview().Query.FindField("OSPRODUCTTYPE"), nullptr);
}

// Another PC: the overview and the shown page read again for it, the other pages not at all.
TEST_F(PCPagesTest, MovingToAnotherPCReadsTheShownPageOnly) {
  form_->SetPage(2);
  const std::map<const TPCLevel*, int> before = Opens();
  ASSERT_TRUE(form_->ShowPC(2));
  const std::map<const TPCLevel*, int> after = Opens();
  for (const auto& [level, opens] : after)
    EXPECT_EQ(opens - before.at(level), level->Page == 2 || level->Page == kPCOverviewPage ? 1 : 0) << level->Caption;
  TPCDetail& cpu = *form_->PageDetails(2)[0];
  ASSERT_EQ(cpu.Query.RecordCount(), 1);
  EXPECT_EQ(cpu.Query.FieldByName("CPUNAME")->AsString(), "Other Cpu");
  EXPECT_EQ(form_->PageDetails(2)[2]->Query.RecordCount(), 0);
  EXPECT_EQ(form_->Overview().Query.FieldByName("HOSTNAME")->AsString(), "ZZ-OTHER");
  // The note page shows the other PC's note.
  form_->SetPage(kPCNotizPage);
  EXPECT_EQ(form_->NoteText(), "second");
}

// Leaving the note page saves what was typed, with CHANGEDATE; moving to another PC too; a
// PC without a note gets a row of its own.
TEST_F(PCPagesTest, TheNoteIsSavedWithItsChangeDate) {
  form_->SetPage(kPCNotizPage);
  EXPECT_EQ(form_->NoteText(), "");
  form_->SetNoteText("first line");
  form_->SetPage(1);
  EXPECT_EQ(dm_->SqlGetStr("SELECT NOTIZ FROM TPC_NOTIZ WHERE PC_ID = 1"), "first line");
  EXPECT_EQ(dm_->SqlGetValue("SELECT CHANGEDATE FROM TPC_NOTIZ WHERE PC_ID = 1").AsDouble(), 45000.5);
  form_->Now = [] { return 45001.25; };
  form_->SetPage(kPCNotizPage);
  EXPECT_EQ(form_->NoteText(), "first line");
  form_->SetNoteText("changed");
  ASSERT_TRUE(form_->ShowPC(2));
  EXPECT_EQ(dm_->SqlGetStr("SELECT NOTIZ FROM TPC_NOTIZ WHERE PC_ID = 1"), "changed");
  EXPECT_EQ(dm_->SqlGetValue("SELECT CHANGEDATE FROM TPC_NOTIZ WHERE PC_ID = 1").AsDouble(), 45001.25);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_NOTIZ"), 2);
  EXPECT_EQ(form_->NoteText(), "second");
  // Closing posts what is pending.
  form_->SetNoteText("closing");
  form_->FormCloseQuery();
  EXPECT_EQ(dm_->SqlGetStr("SELECT NOTIZ FROM TPC_NOTIZ WHERE PC_ID = 2"), "closing");
  EXPECT_TRUE(msgs_.All().empty());
}

// Without the rights to write, typing changes nothing and says why.
TEST_F(PCPagesTest, TheNoteNeedsTheRightToWrite) {
  dm_->DBRecht = VIEWPC;
  form_->SetPage(kPCNotizPage);
  form_->SetNoteText("not allowed");
  form_->SetPage(1);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_NOTIZ WHERE PC_ID = 1"), 0);
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
}

// A page whose data cannot be read: the message once, the page empty, the session ended.
TEST_F(PCPagesTest, APageOnALostDatabaseShowsTheMessageOnce) {
  {
    testing::TLostFolder lost(folder_.App() + "/Database");
    form_->SetPage(3);
  }
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  for (platform::db::TDataSet* ds : form_->PageDataSets(3)) EXPECT_FALSE(ds->Active());
  EXPECT_FALSE(dm_->DBSession.Active());
  // Another page asks nothing more.
  form_->SetPage(4);
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
}

}  // namespace
}  // namespace client::views
