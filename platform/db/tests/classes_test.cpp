/*
 * Tests the base classes of the data layer: component ownership and notification, collections,
 * string lists and streams. Small subclasses make hidden behaviour visible by logging
 * notifications, counting live objects or recording updates. The file tests work in a directory of
 * their own and rely on block scopes to close streams before the next step.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/classes.h"
#include "platform/db/dbconsts.h"

using namespace platform::db;

namespace {

// Records the notifications it receives and drops its reference on removal.
class Watcher : public TComponent {
 public:
  using TComponent::TComponent;
  TComponent* ref = nullptr;
  std::vector<std::string> log;
  void Watch(TComponent* c) {
    ref = c;
    c->FreeNotification(this);
  }

 protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    log.push_back((op == TOperation::opInsert ? "+" : "-") + c->Name());
    if (op == TOperation::opRemove && c == ref) ref = nullptr;
  }
};

class Counted : public TComponent {
 public:
  // The counter belongs to the test, so it can still be read after the objects are gone.
  Counted(TComponent* owner, int* alive) : TComponent(owner), alive_(alive) { ++*alive_; }
  ~Counted() override { --*alive_; }

 private:
  int* alive_;
};

TEST(Component, OwnerFreesItsComponentsAndRemovalNotifies) {
  int alive = 0;
  auto* owner = new Watcher();
  auto* a = new Counted(owner, &alive);
  a->SetName("A");
  new Counted(a, &alive);  // owned by A, freed with it
  EXPECT_EQ(owner->ComponentCount(), 1);
  // The lookup ignores case: "a" finds the component named "A".
  EXPECT_EQ(owner->FindComponent("a"), a);
  EXPECT_THROW(owner->Components(5), EListError);
  Watcher other;  // no owner: learns of A's end through FreeNotification
  other.Watch(a);
  delete a;
  // Deleting A also freed the component it owned, so the count fell from 2 to 0.
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(other.ref, nullptr);
  EXPECT_EQ(owner->ComponentCount(), 0);
  // The name was still readable when the removal was announced.
  EXPECT_EQ(owner->log.back(), "-A");
  new Counted(owner, &alive);
  new Counted(owner, &alive);
  delete owner;
  EXPECT_EQ(alive, 0);
}

TEST(Component, FreeNotificationIsMutualAndDuplicateNamesFail) {
  Watcher owner;
  auto* x = new Watcher(&owner);
  x->SetName("X");
  auto* y = new Watcher(&owner);
  // Names must be unique within one owner, and "x" counts as equal to "X".
  EXPECT_THROW(y->SetName("x"), EComponentError);
  x->Watch(y);
  y->Watch(x);
  delete y;  // x must not keep y, and y's end must not touch freed memory
  EXPECT_EQ(x->ref, nullptr);
  delete x;
  EXPECT_EQ(owner.ComponentCount(), 0);
}

class Item : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  std::string name;
  void Touch() { Changed(false); }
  std::string DisplayName() const override { return name; }
};

// Records what each Update call was given: an item if only that one changed, nullptr if the list
// as a whole did.
class ItemList : public TCollection {
 public:
  std::vector<TCollectionItem*> updates;

 protected:
  TCollectionItem* NewItem() override { return new Item(this); }
  void Update(TCollectionItem* item) override { updates.push_back(item); }
};

TEST(Collection, UpdateBracketAndIndexes) {
  ItemList c;
  // The cast is valid because NewItem creates nothing but Item objects.
  auto* a = static_cast<Item*>(c.Add());
  auto* b = static_cast<Item*>(c.Add());
  EXPECT_EQ(c.updates.size(), 2u);
  c.updates.clear();
  c.BeginUpdate();
  c.Add();
  a->Touch();
  // Index 2 is the item added inside the bracket, so a and b remain.
  c.Delete(2);
  EXPECT_TRUE(c.updates.empty());
  c.EndUpdate();
  // The add, the touch and the delete are reported as one update of the whole list.
  EXPECT_EQ(c.updates, std::vector<TCollectionItem*>{nullptr});
  c.updates.clear();
  a->Touch();
  EXPECT_EQ(c.updates, std::vector<TCollectionItem*>{a});
  b->SetIndex(0);
  EXPECT_EQ(c.Items(0), b);
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(c.FindItemID(a->ID()), a);
  EXPECT_THROW(c.Items(2), EListError);
  delete b;
  EXPECT_EQ(c.Count(), 1);
  // An item deleted directly leaves its collection, and a moves up from index 1 to 0.
  EXPECT_EQ(a->Index(), 0);
}

TEST(StringList, SortedCaseInsensitiveFindWithObjects) {
  TStringList l;
  int changes = 0;
  l.OnChange = [&](TStringList*) { ++changes; };
  l.SetSorted(true);
  int o1 = 1, o2 = 2;
  l.AddObject("beta", &o2);
  l.AddObject("Äpfel", &o1);
  l.Add("alpha");
  EXPECT_EQ(l.Add("ALPHA"), 0);  // dupIgnore: the existing entry
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Get(0), "alpha");
  int at;
  EXPECT_TRUE(l.Find("BETA", at));
  EXPECT_EQ(l.GetObject(at), &o2);
  // The order is alpha, beta, Äpfel, and the case of the umlaut is ignored as well.
  EXPECT_EQ(l.IndexOf("äPFEL"), 2);
  EXPECT_FALSE(l.Find("b", at));
  // A failed Find still sets the index at which the text would be inserted, here between alpha and
  // beta.
  EXPECT_EQ(at, 1);
  // A sorted list chooses the position itself, so inserting at a given index is refused.
  EXPECT_THROW(l.Insert(0, "x"), EListError);
  l.Duplicates = TDuplicates::dupError;
  EXPECT_THROW(l.Add("Beta"), EListError);
  changes = 0;
  l.BeginUpdate();
  l.Add("gamma");
  l.Delete(0);
  l.EndUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_THROW(l.Get(9), EListError);
}

TEST(StringList, NameValuePairsAndText) {
  TStringList l;
  l.SetText("A=1\r\nb=2\n");
  // Both kinds of line ending separate lines, and the last one adds no empty entry.
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Values("B"), "2");
  // Setting an empty value removes the whole entry; setting an unknown name appends one.
  l.SetValue("a", "");
  EXPECT_EQ(l.Text(), "b=2\n");
  l.SetValue("C", "3");
  EXPECT_EQ(l.DelimitedText(';'), "b=2;C=3");
  TStringList copy;
  copy.Assign(&l);
  EXPECT_EQ(copy.Names(1), "C");
}

TEST(Streams, MemoryStreamReadWriteSeekAndErrors) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  m.Seek(-3, TSeekOrigin::soEnd);
  char buf[8] = {};
  // Three bytes from the end of five is position 2, so only 3 of the 8 requested bytes are left.
  // The zeroed buffer supplies the terminator for the string comparison.
  EXPECT_EQ(m.Read(buf, 8), 3);
  EXPECT_STREQ(buf, "llo");
  m.SetPosition(1);
  // Unlike Read, ReadBuffer treats a short read as an error: 4 bytes remain and 5 are wanted.
  EXPECT_THROW(m.ReadBuffer(buf, 5), EReadError);
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
  TMemoryStream copy;
  // A count of 0 copies the whole source, even though its position is already at the end.
  copy.CopyFrom(m, 0);
  EXPECT_EQ(copy.Bytes(), (std::vector<uint8_t>{'h', 'e'}));
}

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run in parallel out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("db_stream_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "f.bin").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(FileStreamTest, CreateWriteReadAndMissingFile) {
  {
    TFileStream f(path_, fmCreate);
    f.WriteBuffer("abc", 3);
  }
  TMemoryStream m;
  m.LoadFromFile(path_);
  EXPECT_EQ(m.Size(), 3);
  try {
    TFileStream f((dir_ / "missing").string(), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("missing"), std::string::npos);
  }
}

TEST_F(FileStreamTest, ShareDenyWriteKeepsWritersOut) {
  { TFileStream f(path_, fmCreate); }
  {
    TFileStream reader(path_, fmOpenRead | fmShareDenyWrite);
    // The first reader's denial decides; that this open denies nothing itself does not help.
    EXPECT_THROW(TFileStream(path_, fmOpenReadWrite | fmShareDenyNone), EFOpenError);
    TFileStream second_reader(path_, fmOpenRead | fmShareDenyWrite);  // readers share
    // Another process sees the same denial (the locks belong to the open file).
    pid_t pid = fork();
    if (pid == 0) {
      bool refused = false;
      try {
        TFileStream w(path_, fmOpenWrite | fmShareDenyNone);
      } catch (const EFOpenError&) {
        refused = true;
      }
      // The child leaves through _exit so that it neither runs further tests nor removes the
      // directory the parent still uses. The exit code carries the result.
      _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  {
    TFileStream writer(path_, fmOpenReadWrite | fmShareDenyNone);
    // The denial works in the other direction too: nobody can shut out writers while one is open.
    EXPECT_THROW(TFileStream(path_, fmOpenRead | fmShareDenyWrite), EFOpenError);
    TFileStream plain_reader(path_, fmOpenRead | fmShareDenyNone);
  }
  TFileStream after(path_, fmOpenRead | fmShareDenyWrite);  // all released
}

}  // namespace
