/*
 * Checks an object list that grows in steps of 256 and a stack that returns the last entry first.
 * A list built with true owns its objects and deletes those it drops; the default list just refers
 * to them, so lists can share entries. Named objects write their name to a log when destroyed,
 * which shows what was freed and in what order. That log has to outlive the owner, whose
 * destructor may still add to it.
 */
#include "engine/support/varnexlb_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnex {
namespace {

struct Named : TVARNEXBaseObject {
  Named(std::string name, std::vector<std::string>* freed = nullptr, int key = 0)
      : name(std::move(name)), freed(freed), key(key) {}
  ~Named() override {
    if (freed) freed->push_back(name);
  }
  std::string name;
  std::vector<std::string>* freed;
  int key;
};

using NamedList = TVARNEXObjectListOf<Named>;

std::string Names(const NamedList& list) {
  std::string out;
  for (int32_t i = 0; i < list.Count(); ++i) out += list[i] ? list[i]->name : "-";
  return out;
}

TEST(ObjectList, CapacityGrowsBy256AndNeverShrinks) {
  TVARNEXObjectList list;
  TVARNEXBaseObject dummy;
  for (int i = 0; i < 256; ++i) list.Add(&dummy);
  EXPECT_EQ(list.Capacity(), 256);
  list.Add(&dummy);
  EXPECT_EQ(list.Capacity(), 512);
  list.SetCount(0);
  EXPECT_EQ(list.Capacity(), 512);
  // Growing within the kept capacity must give null entries, not the dummy pointers stored there
  // earlier.
  list.SetCount(3);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list[2], nullptr);
}

TEST(ObjectList, ExchangeMovesTheEntry) {
  Named a("A"), b("B"), c("C"), d("D");
  struct Case {
    int32_t from, to;
    const char* expected;
  } cases[] = {{0, 2, "BCAD"}, {3, 0, "DABC"}, {1, 1, "ABCD"}, {0, 3, "BCDA"}};
  for (const auto& c2 : cases) {
    NamedList list;
    for (Named* n : {&a, &b, &c, &d}) list.Add(n);
    // The entry is taken out and put back at the target, and those in between move by one place. 0
    // to 2 turns ABCD into BCD and then BCAD, where a swap would give CBAD.
    list.Exchange(c2.from, c2.to);
    EXPECT_EQ(Names(list), c2.expected) << c2.from << "->" << c2.to;
  }
}

TEST(ObjectList, OwningListFreesWhatItDrops) {
  std::vector<std::string> freed;
  {
    NamedList list(true);
    for (const char* n : {"A", "B", "C", "D", "E"}) list.Add(new Named(n, &freed));
    list.Delete(1);
    EXPECT_EQ(Names(list), "ACDE");
    EXPECT_EQ(freed, (std::vector<std::string>{"B"}));
    Named outsider("X");
    // A pointer the list does not hold is refused and not deleted, which matters here because
    // outsider lives on the stack.
    EXPECT_FALSE(list.Remove(&outsider));
    EXPECT_EQ(freed.size(), 1u);
    Named* e = list.Extract(3);
    EXPECT_EQ(e->name, "E");
    delete e;
    EXPECT_TRUE(list.Remove(list.First()));
    EXPECT_EQ(Names(list), "CD");
    list.Insert(1, new Named("F", &freed));
    EXPECT_EQ(Names(list), "CFD");
    EXPECT_EQ(list.Find(list.Last()), 2);
    freed.clear();
    list.SetCount(1);  // last first
    EXPECT_EQ(freed, (std::vector<std::string>{"D", "F"}));
  }
  EXPECT_EQ(freed.back(), "C");

  NamedList empty;
  EXPECT_EQ(empty.First(), nullptr);
  EXPECT_EQ(empty.Last(), nullptr);
  EXPECT_EQ(empty.Find(nullptr), -1);
}

TEST(ObjectList, AssignSharesTheObjects) {
  std::vector<std::string> freed;
  NamedList owner(true);
  owner.Add(new Named("A", &freed));
  owner.Add(new Named("B", &freed));
  NamedList view;
  view.Add(owner[0]);
  view.Assign(owner);
  EXPECT_EQ(Names(view), "AB");
  EXPECT_EQ(view[1], owner[1]);
  view.Clear();
  EXPECT_TRUE(freed.empty());
}

TEST(ObjectList, SortCountsOnlyMinusOneAndOne) {
  NamedList items(true);
  // One-digit keys double as names, so the joined names read as the keys in order, and sorting the
  // characters gives the order by key.
  const int keys[] = {5, 3, 9, 1, 7, 3, 8, 2, 6, 4, 0};
  for (int k : keys) items.Add(new Named(std::to_string(k), nullptr, k));
  NamedList list;
  // list and wide borrow the objects; items owns them and is declared first, so it is destroyed
  // after both.
  list.Assign(items);
  list.Sort([](Named* a, Named* b) { return a->key < b->key ? -1 : a->key > b->key ? 1 : 0; });
  EXPECT_EQ(Names(list), "01233456789");

  // A compare answering 2 / -2 counts as "equal": the scans stop at once and nothing moves
  // past the pivot.
  NamedList wide;
  wide.Assign(items);
  const std::string before = Names(wide);
  int calls = 0;
  wide.Sort([&](Named* a, Named* b) {
    ++calls;
    return a->key < b->key ? -2 : a->key > b->key ? 2 : 0;
  });
  EXPECT_GT(calls, 0);
  std::string sorted = Names(wide);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NE(Names(wide), sorted);  // not ordered by key

  NamedList one;
  one.Add(items[0]);
  one.Sort([](Named*, Named*) -> int {
    ADD_FAILURE() << "a list of one entry is not compared";
    return 0;
  });
}

TEST(ObjectStack, LastInFirstOutAndOwning) {
  std::vector<std::string> freed;
  {
    TVARNEXObjectStackOf<Named> stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Peek(), nullptr);
    stack.Push({new Named("A", &freed), new Named("B", &freed), new Named("C", &freed)});
    EXPECT_EQ(stack.Count(), 3);
    EXPECT_EQ(stack.Peek()->name, "C");
    Named* top = stack.Pop();
    EXPECT_EQ(top->name, "C");
    delete top;
    stack.Push(new Named("D", &freed));
    // A, B and D plus 300 nulls make 303 entries, which need a second block of 256. Popping 300
    // times leaves those three for the destructor, which frees from the top down: D, B, A, after
    // the C deleted by hand.
    for (int i = 0; i < 300; ++i) stack.Push(nullptr);
    EXPECT_EQ(stack.Capacity(), 512);
    for (int i = 0; i < 300; ++i) stack.Pop();
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"C", "D", "B", "A"}));
}

}  // namespace
}  // namespace varnex
