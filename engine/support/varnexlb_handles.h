// Handle objects and their registry.
//
// Engine objects that clients, remote peers or callbacks name by number derive from
// TVARNEXHandleObject; a TVARNEXHandleObjects registry hands out the lowest free number from
// 1 to its maximum size, finds, walks and frees its objects, and can give each object its own
// write lock (so that, for example, two requests of one remote session never run at once).
//
// Concurrency: the registry's lists are not locked; its owner serialises AddObject,
// SetObject, ClearObject, RemoveObject, FreeObjects and the walks. LockObject and UnlockObject
// may be called from any thread at any time, and any thread may unlock what another locked.
//
// Handle numbers are small and predictable: a server that takes them from a peer must check
// that the object found belongs to that peer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/support/varnexlb_base.h"
#include "engine/support/varnexlb_bitmaps.h"
#include "engine/support/varnexlb_sync.h"

namespace varnex {

class TVARNEXHandleObject : public TVARNEXBaseObject {
 public:
  // The number in its registry, 0 while it is not registered.
  std::uint32_t Handle() const { return FHandle; }
  void SetHandle(std::uint32_t value) { FHandle = value; }

 private:
  std::uint32_t FHandle = 0;
};

class TVARNEXHandleObjects : public TVARNEXBaseObject {
 public:
  TVARNEXHandleObjects(std::int32_t maximumSize, bool ObjectsAreLockable);
  // Frees the objects still registered, then the locks.
  ~TVARNEXHandleObjects() override;

  std::int32_t MaximumSize() const { return FHandles.BitCount(); }
  bool ObjectsAreLockable() const { return FLockableObjects; }

  // Registers the object under the lowest free handle and sets its Handle; with AcquireLock
  // on a lockable registry also write-locks it (1 ms). Throws std::runtime_error with
  // "Handle objects container capacity (<max>) exceeded" when no handle is free, and
  // "Cannot lock new handle object (<handle>)" when the lock fails (the object stays
  // registered). Returns the handle.
  std::uint32_t AddObject(TVARNEXHandleObject* Value, bool AcquireLock);
  // Registers the object under the handle it already carries, when that is in range.
  void SetObject(TVARNEXHandleObject* Value);
  // Frees the object's handle and slot; the object and its Handle stay as they are.
  void ClearObject(TVARNEXHandleObject* Value);
  // Frees the handle and slot when the handle was in use (the result), releases the
  // object's write lock when ReleaseLock (lockable registries, not while FreeObjects runs)
  // and sets its Handle to 0. False at once for an object with Handle 0.
  bool RemoveObject(TVARNEXHandleObject* Value, bool ReleaseLock);

  bool ObjectExists(std::uint32_t Handle) const;
  // The object, or nullptr when the handle is out of range or not in use.
  TVARNEXHandleObject* FindObject(std::uint32_t Handle) const;
  // Moves Handle to the next handle in use above it (start with 0) and gives its object;
  // false at the end.
  bool NextObject(std::uint32_t& Handle, TVARNEXHandleObject*& HandleObject) const;

  // Write-locks the object's own lock (created on first use) within WaitTimeout ms; false
  // when the registry is not lockable, the handle is out of range, or on time-out.
  bool LockObject(const TVARNEXHandleObject* Value, std::int32_t WaitTimeout);
  // Leaves that write lock; false when the registry is not lockable, the handle is out of
  // range or not below NumObjects, or the lock was never created.
  bool UnlockObject(const TVARNEXHandleObject* Value);

  // Unregisters and frees every object (an object removing itself in its destructor finds
  // its handle already free).
  void FreeObjects();

  // Slots in use: the highest handle registered + 1; it never goes down.
  std::int32_t NumObjects() const { return FNumObjects; }
  // Raises the slot count (a smaller value is ignored), growing the slot array to a
  // multiple of the maximum size / 16.
  void SetNumObjects(std::int32_t value);

 private:
  bool InRange(std::uint32_t handle) const {
    return handle >= 1 && handle <= static_cast<std::uint32_t>(FHandles.BitCount());
  }
  TVARNEXReadWriteLock* ObjectLock(std::uint32_t handle, bool create);

  TVARNEXBitmap FHandles;  // bit h set: handle h in use
  bool FLockableObjects;
  bool FFreeing = false;
  std::vector<TVARNEXHandleObject*> FObjects;  // indexed by handle
  TVARNEXCriticalSection FLockSection;        // guards the creation of the per-object locks
  // One lock slot per possible handle, allocated at once, so that lock look-ups from any
  // thread never meet a growing array.
  std::unique_ptr<std::atomic<TVARNEXReadWriteLock*>[]> FObjectLocks;
  std::int32_t FNumObjects = 0;
  std::int32_t FObjectExpandCount;
  std::int32_t FObjectCapacity = 0;
};

}  // namespace varnex
