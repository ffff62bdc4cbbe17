/*
 * Checks a registry that gives objects numbered handles, the lowest free one first, and can keep a
 * lock for each slot. An object carries its own handle, with 0 meaning none, and the registry
 * removes and locks it by that number. The registry's destructor deletes what is still registered,
 * so objects on the stack or in a vector have to be taken out before the test ends. Objects made
 * with new are left to the registry, and variables outside it record their destruction.
 */
#include "engine/support/varnexlb_handles.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace varnex {
namespace {

// Counts its destructions.
struct Counted : TVARNEXHandleObject {
  explicit Counted(int* deaths = nullptr) : deaths_(deaths) {}
  ~Counted() override {
    if (deaths_ != nullptr) ++*deaths_;
  }
  int* deaths_;
};

// Removes itself from its registry when freed, as engine objects do.
struct SelfRemoving : TVARNEXHandleObject {
  SelfRemoving(TVARNEXHandleObjects& registry, bool* result) : registry_(registry), result_(result) {}
  ~SelfRemoving() override { *result_ = registry_.RemoveObject(this, true); }
  TVARNEXHandleObjects& registry_;
  bool* result_;
};

TEST(HandleObjects, LowestFreeHandleIsReused) {
  TVARNEXHandleObjects registry(16, false);
  Counted a, b, c, d;
  EXPECT_EQ(registry.AddObject(&a, false), 1u);
  EXPECT_EQ(registry.AddObject(&b, false), 2u);
  EXPECT_EQ(registry.AddObject(&c, false), 3u);
  EXPECT_TRUE(registry.RemoveObject(&b, false));
  EXPECT_EQ(b.Handle(), 0u);
  EXPECT_FALSE(registry.ObjectExists(2));
  EXPECT_EQ(registry.FindObject(2), nullptr);
  EXPECT_EQ(registry.AddObject(&d, false), 2u);
  EXPECT_EQ(registry.FindObject(2), &d);
  // NumObjects is the highest handle used so far plus one, slot 0 included: handles 1 to 3 give 4.
  EXPECT_EQ(registry.NumObjects(), 4);
  EXPECT_FALSE(registry.RemoveObject(&b, false));  // never added (again): Handle 0
  EXPECT_EQ(b.Handle(), 0u);
  for (auto* o : {&a, &c, &d}) registry.RemoveObject(o, false);
  EXPECT_EQ(registry.NumObjects(), 4);  // never goes down
}

TEST(HandleObjects, CapacityMessage) {
  for (int max : {64, 100}) {
    TVARNEXHandleObjects registry(max, false);
    // One object more than fits. The vector is sized once because the registry keeps pointers to
    // its elements, which must not move.
    std::vector<Counted> objects(static_cast<std::size_t>(max) + 1);
    for (int i = 0; i < max; ++i) registry.AddObject(&objects[static_cast<std::size_t>(i)], false);
    try {
      registry.AddObject(&objects.back(), false);
      ADD_FAILURE() << "no exception at " << max;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Handle objects container capacity (" + std::to_string(max) + ") exceeded");
    }
    EXPECT_EQ(objects.back().Handle(), 0u);
    for (auto& o : objects) registry.RemoveObject(&o, false);
  }
}

TEST(HandleObjects, LookupsAndWalks) {
  TVARNEXHandleObjects registry(8, false);
  EXPECT_EQ(registry.FindObject(0), nullptr);
  EXPECT_EQ(registry.FindObject(9), nullptr);
  EXPECT_FALSE(registry.ObjectExists(9));
  Counted a, b;
  a.SetHandle(3);
  b.SetHandle(7);
  // SetObject files an object under the handle it already carries instead of choosing one; 7 as
  // the highest makes NumObjects 8.
  registry.SetObject(&a);
  registry.SetObject(&b);
  Counted far;
  far.SetHandle(9);
  registry.SetObject(&far);  // out of range: ignored
  EXPECT_EQ(registry.NumObjects(), 8);
  std::vector<std::uint32_t> walked;
  std::uint32_t h = 0;
  TVARNEXHandleObject* object = nullptr;
  // h is the place in the walk: each call looks above it, so starting at 0 skips the empty slots
  // and yields 3, then 7.
  while (registry.NextObject(h, object)) {
    walked.push_back(h);
    EXPECT_EQ(object->Handle(), h);
  }
  EXPECT_EQ(walked, (std::vector<std::uint32_t>{3, 7}));
  // ClearObject empties the slot but leaves the handle in the object, whereas RemoveObject resets
  // it to 0.
  registry.ClearObject(&a);
  EXPECT_EQ(a.Handle(), 3u);  // untouched
  EXPECT_FALSE(registry.ObjectExists(3));
  registry.RemoveObject(&b, false);
}

TEST(HandleObjects, FreeObjectsFreesAllAndKeepsTheSlotCount) {
  int deaths = 0;
  // Starts as true so that false later proves the destructor ran and wrote its result.
  bool selfRemoved = true;
  {
    TVARNEXHandleObjects registry(32, true);
    registry.AddObject(new Counted(&deaths), false);
    registry.AddObject(new SelfRemoving(registry, &selfRemoved), true);
    registry.FreeObjects();
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(selfRemoved);  // its handle was already free
    EXPECT_EQ(registry.NumObjects(), 3);
    EXPECT_FALSE(registry.ObjectExists(1));
    registry.AddObject(new Counted(&deaths), false);
  }
  EXPECT_EQ(deaths, 2);  // the destructor frees what is left
}

TEST(HandleObjects, PerObjectLocks) {
  TVARNEXHandleObjects plain(8, false);
  Counted p;
  plain.AddObject(&p, true);  // no locks: nothing to acquire
  EXPECT_FALSE(plain.LockObject(&p, 0));
  EXPECT_FALSE(plain.UnlockObject(&p));
  plain.RemoveObject(&p, true);

  TVARNEXHandleObjects registry(8, true);
  Counted a, b, never;
  registry.AddObject(&a, true);  // write-locked
  registry.AddObject(&b, false);
  EXPECT_FALSE(registry.UnlockObject(&never));  // handle 0
  never.SetHandle(5);
  EXPECT_FALSE(registry.UnlockObject(&never));  // not below NumObjects
  EXPECT_FALSE(registry.UnlockObject(&b));       // its lock never created
  // Another thread waits for a's lock until it is unlocked, from any thread.
  bool got = true;
  // got is read after the join, so the threads do not touch it at once, and its starting value
  // shows that false came from the call that ran out of time.
  std::thread([&] { got = registry.LockObject(&a, 20); }).join();
  EXPECT_FALSE(got);
  std::thread([&] { EXPECT_TRUE(registry.UnlockObject(&a)); }).join();
  EXPECT_TRUE(registry.LockObject(&a, 0));
  EXPECT_TRUE(registry.LockObject(&b, 0));
  // Removing with ReleaseLock unlocks; a reused handle keeps the slot's lock.
  EXPECT_TRUE(registry.RemoveObject(&a, true));
  Counted c;
  // Handle 1 is free again and its lock was released along with a, so c can be locked at once. A
  // further LockObject fails even in the thread that holds the lock, as it cannot be taken twice.
  EXPECT_EQ(registry.AddObject(&c, true), 1u);
  EXPECT_FALSE(registry.LockObject(&c, 0));
  // A lock that cannot be taken at once leaves the object registered and says so.
  EXPECT_TRUE(registry.RemoveObject(&c, false));  // still locked
  Counted d;
  try {
    // Slot 1 is still locked from c, so this call throws. d has its handle by then and must be
    // removed like an object added without an error.
    registry.AddObject(&d, true);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot lock new handle object (1)");
  }
  EXPECT_EQ(registry.FindObject(1), &d);
  EXPECT_TRUE(registry.RemoveObject(&d, true));
  registry.RemoveObject(&b, true);
}

}  // namespace
}  // namespace varnex
