// Inventory numbers over a real database: the number text, the counter stored, no range
// (message and dialog), the range dialog's OK and Cancel, "Neue Inventarnummer", and two
// sessions drawing at once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "client/views/InventarNr.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;

class InventarNrTest : public testing::TConnectedTest {
 protected:
  // The argument is raw SQL for the six columns in the order of the list, so "'N', 'x', 0, 1, 7,
  // False" means prefix N, suffix x, no digits, step 1 and counter 7. The table is emptied first,
  // so the range is its only row. The check at the end looks at all messages since the last Clear,
  // so a test that has provoked one must clear them before it calls this.
  void SetRange(const std::string& values) {
    dm_->SqlExecute("DELETE FROM TINVENTAR_NR");
    dm_->SqlExecute("INSERT INTO TINVENTAR_NR (PRAEFIX, SUFFIX, STELLEN, INKREMENT, INVENTARNR, AUTO) VALUES (" +
                    values + ")");
    ASSERT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
  }
  int Counter() { return dm_->SqlGetInt("SELECT INVENTARNR FROM TINVENTAR_NR"); }
  // The callback stands where the range dialog would be opened; counting its calls lets a test see
  // that the dialog was asked for without showing one.
  std::string Draw() {
    return GetNextInventarNr(*dm_, [this] { ++dialogs_; });
  }

  int dialogs_ = 0;
};

// Digits are a minimum width for the number itself: 42 with 5 becomes 00042, while 123456 keeps
// its six digits. The sign does not count towards the width, so -7 with 3 gives -007, and behind
// the prefix "INV-" two dashes follow each other.
TEST(FormatInventarNr, PadsNeverCutsAndTakesNegativeDigitsAsNone) {
  struct Case {
    const char* name;
    std::int64_t number;
    int digits;
    const char* expected;
  } const cases[] = {
      {"padded", 42, 5, "INV-00042/A"}, {"wider than digits", 123456, 5, "INV-123456/A"},
      {"no digits", 42, 0, "INV-42/A"},  {"negative digits", 42, -1, "INV-42/A"},
      {"negative number", -7, 3, "INV--007/A"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatInventarNr("INV-", c.number, c.digits, "/A"), c.expected) << c.name;
}

TEST_F(InventarNrTest, DrawsFromTheRangeRow) {
  // The step is added before the number is formatted, and the stored counter is the last number
  // drawn, not the next free one. With counter 7 and step 1 the draws give N8x and N9x and leave
  // 9. A Null or zero step repeats the counter as it is.
  struct Case {
    const char* name;
    const char* row;
    const char* first;
    const char* second;
    int stored;
  } const cases[] = {
      {"five digits, step 1", "'INV-', NULL, 5, 1, 41, True", "INV-00042", "INV-00043", 43},
      {"step 0", "'INV-', NULL, 5, 0, 41, False", "INV-00041", "INV-00041", 41},
      {"step Null", "'INV-', NULL, 5, NULL, 41, False", "INV-00041", "INV-00041", 41},
      {"digits 0", "'N', 'x', 0, 1, 7, False", "N8x", "N9x", 9},
      {"digits Null, all Null", "NULL, NULL, NULL, NULL, NULL, NULL", "0", "0", 0},
      {"wider than digits", "NULL, NULL, 5, 1, 123455, False", "123456", "123457", 123457},
      {"digits -1: no padding, counter rises", "'A', NULL, -1, 2, 10, False", "A12", "A14", 14},
  };
  for (const Case& c : cases) {
    SetRange(c.row);
    EXPECT_EQ(Draw(), c.first) << c.name;
    // The second draw starts from what the first one stored, so a counter that was not written
    // back would show here.
    EXPECT_EQ(Draw(), c.second) << c.name;
    EXPECT_EQ(Counter(), c.stored) << c.name;
  }
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_EQ(dialogs_, 0);
}

TEST_F(InventarNrTest, NoRangeShowsTheMessageAndTheDialog) {
  // The table has no row at this point, so the draw returns an empty text, which callers must take
  // as "no number".
  EXPECT_EQ(Draw(), "");
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), (std::vector<std::string>{kNoNumberRangeMessage}));
  EXPECT_EQ(dialogs_, 1);
  EXPECT_FALSE(AutoInventarNr(*dm_));

  // The dialog makes the row of Nulls; cancel drops a change, OK stores it.
  {
    TfmInventarNr dlg(*dm_);
    ASSERT_TRUE(dlg.Opened());
    EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR_NR"), 1);
    dlg.Table.Edit();
    dlg.Table.FieldByName("PRAEFIX")->SetAsString("X-");
    dlg.Cancel();
  }
  EXPECT_EQ(dm_->SqlGetStr("SELECT PRAEFIX FROM TINVENTAR_NR"), "");
  // SetRange fails on leftover messages, and the draw without a range has left one.
  msgs_.Clear();
  SetRange("'INV-', NULL, 5, 1, 41, True");
  {
    TfmInventarNr dlg(*dm_);
    dlg.Table.Edit();
    dlg.Table.FieldByName("PRAEFIX")->SetAsString("NEU-");
    dlg.Cancel();
  }
  EXPECT_EQ(dm_->SqlGetStr("SELECT PRAEFIX FROM TINVENTAR_NR"), "INV-");
  {
    TfmInventarNr dlg(*dm_);
    dlg.Table.Edit();
    dlg.Table.FieldByName("STELLEN")->SetAsInteger(3);
    EXPECT_TRUE(dlg.OK());
  }
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR_NR"), 1);
  EXPECT_TRUE(AutoInventarNr(*dm_));
  // Only the digits were changed to 3; counter 41 and step 1 still give 42, now padded to 042.
  EXPECT_EQ(Draw(), "INV-042");
}

TEST_F(InventarNrTest, NewNumberAsksBeforeOverwriting) {
  SetRange("'INV-', NULL, 5, 1, 41, False");
  varnex::TVARNEXTable items;
  items.SetSessionName(dm_->DBSession.SessionName());
  items.SetDatabaseName(dm_->myDatabase.DatabaseName());
  items.SetTableName("TINVENTAR");
  dm_->ApplyRightsGuard(items);
  dm_->OpenData(&items);
  items.Append();
  items.FieldByName("INV_NAME")->SetAsString("Drucker");
  items.Post();
  platform::db::TField& number = *items.FieldByName("INV_NUMMER");

  EXPECT_TRUE(NewInventarNr(*dm_, number, nullptr));  // empty: no question
  EXPECT_EQ(number.AsString(), "INV-00042");
  items.Post();
  msgs_.Answer(false);
  EXPECT_FALSE(NewInventarNr(*dm_, number, nullptr));
  // A "No" ends the call before a number is drawn, so the counter stays at 42 and no number is
  // lost.
  EXPECT_EQ(Counter(), 42);
  msgs_.Answer(true);
  EXPECT_TRUE(NewInventarNr(*dm_, number, nullptr));
  EXPECT_EQ(number.AsString(), "INV-00043");
  items.Post();
  EXPECT_EQ(msgs_.Texts(Kind::kQuestion), (std::vector<std::string>{kOverwriteNumberQuestion, kOverwriteNumberQuestion}));

  // Without CANEDIT the item is not changed and no number is drawn.
  dm_->DBRecht = kAllRights & ~CANEDIT;
  // The scripted "Yes" makes sure that the refusal comes from the missing right and not from the
  // answer.
  msgs_.Answer(true);
  EXPECT_FALSE(NewInventarNr(*dm_, number, nullptr));
  EXPECT_EQ(Counter(), 43);
  EXPECT_EQ(items.State(), platform::db::dsBrowse);
  items.Close();
}

TEST_F(InventarNrTest, TwoSessionsNeverDrawTheSameNumber) {
  SetRange("NULL, NULL, NULL, 1, 0, False");
  ScriptedMessages other_msgs;
  // The second session has its own TDM and its own message script on the same folder, so the two
  // threads share the database but no client object.
  TDM other(other_msgs, folder_.App());
  ASSERT_TRUE(other.ConnectDB());
  constexpr int kDraws = 40;
  std::vector<std::string> a, b;
  std::atomic<bool> go{false};
  // Both threads spin until go is set, so that neither finishes its draws while the other is still
  // starting. The range row exists, so no dialog callback is needed.
  const auto run = [&](TDM& dm, std::vector<std::string>& out) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kDraws; ++i) out.push_back(GetNextInventarNr(dm, nullptr));
  };
  std::thread t1(run, std::ref(*dm_), std::ref(a));
  std::thread t2(run, std::ref(other), std::ref(b));
  go = true;
  t1.join();
  t2.join();
  std::set<std::string> drawn;
  int failed = 0;
  for (const auto* list : {&a, &b})
    for (const std::string& n : *list) {
      // An empty text is a draw that failed, which this test allows as long as it was reported;
      // only a repeated number is an error.
      if (n.empty()) {
        ++failed;
        continue;
      }
      EXPECT_TRUE(drawn.insert(n).second) << "drawn twice: " << n;
    }
  // Every failure showed the engine's message; every success moved the counter once.
  EXPECT_EQ(msgs_.Count(Kind::kError) + other_msgs.Count(Kind::kError), static_cast<size_t>(failed));
  // The counter starts at 0 with step 1, so it must equal the number of successful draws: with 3
  // of the 80 failed, 77. A lost update would leave it lower.
  EXPECT_EQ(Counter(), static_cast<int>(drawn.size()));
  // Without this the test would pass even if each draw had failed.
  EXPECT_GT(drawn.size(), 0u);
}

}  // namespace
}  // namespace client::views
