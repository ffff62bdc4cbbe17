/*
 * Keeps a registry of objects by number, with a bitmap that decides which handles are in use and a
 * pointer array indexed directly by handle. Registering sets the bit, grows the array and then
 * fills the slot, so a set bit implies an existing slot. Write locks sit in a separate array
 * allocated at full size; they belong to the handle rather than the object and last until the
 * registry is destroyed, serving whichever object next gets that number.
 */
#include "engine/support/varnexlb_handles.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/support/varnexlb_os.h"

namespace varnex {

TVARNEXHandleObjects::TVARNEXHandleObjects(std::int32_t maximumSize, bool ObjectsAreLockable)
    : FHandles(std::max(maximumSize, 0)),
      FLockableObjects(ObjectsAreLockable),
      FObjectExpandCount(std::max(maximumSize / 16, 1)) {
  if (FLockableObjects) {
    // Handles start at 1 and index the array directly, so one extra slot is needed; slot 0 stays
    // unused.
    auto slots = static_cast<std::size_t>(FHandles.BitCount()) + 1;
    FObjectLocks = std::make_unique<std::atomic<TVARNEXReadWriteLock*>[]>(slots);
    for (std::size_t i = 0; i < slots; ++i) FObjectLocks[i].store(nullptr);
  }
}

TVARNEXHandleObjects::~TVARNEXHandleObjects() {
  // Objects go first, while the locks still exist, because their destructors may call back into
  // the registry.
  FreeObjects();
  if (FObjectLocks) {
    TVARNEXSectionGuard guard(FLockSection);
    for (std::int32_t h = 0; h <= FHandles.BitCount(); ++h) delete FObjectLocks[h].exchange(nullptr);
  }
}

std::uint32_t TVARNEXHandleObjects::AddObject(TVARNEXHandleObject* Value, bool AcquireLock) {
  std::int32_t handle = 0;
  if (!FHandles.NextBitClear(handle))
    throw std::runtime_error("Handle objects container capacity (" + std::to_string(FHandles.BitCount()) +
                             ") exceeded");
  FHandles.SetBit(handle);
  auto h = static_cast<std::uint32_t>(handle);
  // Must come before the slot is written, since this call grows the array.
  SetNumObjects(handle + 1);
  FObjects[h] = Value;
  Value->SetHandle(h);
  if (AcquireLock && FLockableObjects && !LockObject(Value, 1))
    throw std::runtime_error("Cannot lock new handle object (" + std::to_string(h) + ")");
  return h;
}

void TVARNEXHandleObjects::SetObject(TVARNEXHandleObject* Value) {
  std::uint32_t h = Value->Handle();
  if (!InRange(h)) return;
  FHandles.SetBit(static_cast<std::int32_t>(h));
  SetNumObjects(static_cast<std::int32_t>(h) + 1);
  // An object already registered under this number is displaced from the slot but not freed.
  FObjects[h] = Value;
}

void TVARNEXHandleObjects::ClearObject(TVARNEXHandleObject* Value) {
  std::uint32_t h = Value->Handle();
  if (!InRange(h)) return;
  FHandles.ClearBit(static_cast<std::int32_t>(h));
  if (h < FObjects.size()) FObjects[h] = nullptr;
}

bool TVARNEXHandleObjects::RemoveObject(TVARNEXHandleObject* Value, bool ReleaseLock) {
  std::uint32_t h = Value->Handle();
  if (h == 0) return false;
  bool wasUsed = ObjectExists(h);
  if (wasUsed) ClearObject(Value);
  // The unlock finds its lock through the object's handle, so it has to happen before the handle
  // is set to 0. It does not need the registration bit, which is already cleared.
  if (ReleaseLock && FLockableObjects && !FFreeing) UnlockObject(Value);
  Value->SetHandle(0);
  return wasUsed;
}

bool TVARNEXHandleObjects::ObjectExists(std::uint32_t Handle) const {
  return InRange(Handle) && FHandles.BitSet(static_cast<std::int32_t>(Handle));
}

TVARNEXHandleObject* TVARNEXHandleObjects::FindObject(std::uint32_t Handle) const {
  if (!ObjectExists(Handle) || Handle >= FObjects.size()) return nullptr;
  return FObjects[Handle];
}

bool TVARNEXHandleObjects::NextObject(std::uint32_t& Handle, TVARNEXHandleObject*& HandleObject) const {
  // Stops values beyond the range before they are cast to a signed number.
  if (Handle >= static_cast<std::uint32_t>(FHandles.BitCount())) return false;
  auto n = static_cast<std::int32_t>(Handle);
  if (!FHandles.NextBitSet(n)) return false;
  Handle = static_cast<std::uint32_t>(n);
  HandleObject = FObjects[Handle];
  return true;
}

TVARNEXReadWriteLock* TVARNEXHandleObjects::ObjectLock(std::uint32_t handle, bool create) {
  // Double-checked creation: the acquire load pairs with the release store below, so a thread that
  // sees the pointer also sees a fully built lock. The second look inside the section prevents two
  // threads from each creating one.
  TVARNEXReadWriteLock* lock = FObjectLocks[handle].load(std::memory_order_acquire);
  if (lock != nullptr || !create) return lock;
  TVARNEXSectionGuard guard(FLockSection);
  lock = FObjectLocks[handle].load(std::memory_order_acquire);
  if (lock == nullptr) {
    lock = new TVARNEXReadWriteLock;
    FObjectLocks[handle].store(lock, std::memory_order_release);
  }
  return lock;
}

bool TVARNEXHandleObjects::LockObject(const TVARNEXHandleObject* Value, std::int32_t WaitTimeout) {
  std::uint32_t h = Value->Handle();
  // Only the range is checked, not whether the handle is in use.
  if (!FLockableObjects || !InRange(h)) return false;
  return ObjectLock(h, true)->EnterWrite(WaitTimeout);
}

bool TVARNEXHandleObjects::UnlockObject(const TVARNEXHandleObject* Value) {
  std::uint32_t h = Value->Handle();
  if (!FLockableObjects || !InRange(h) || h >= static_cast<std::uint32_t>(FNumObjects)) return false;
  TVARNEXReadWriteLock* lock = ObjectLock(h, false);
  return lock != nullptr && lock->LeaveWrite();
}

void TVARNEXHandleObjects::FreeObjects() {
  // Resets the flag even if the loop is left by an exception.
  struct Freeing {
    bool& flag;
    explicit Freeing(bool& f) : flag(f) { flag = true; }
    ~Freeing() { flag = false; }
  } freeing(FFreeing);
  std::uint32_t h = 0;
  TVARNEXHandleObject* object = nullptr;
  while (NextObject(h, object)) {
    // The bit and slot are cleared before the delete, so the object's destructor can call
    // RemoveObject without being unregistered twice. The bitmap is searched anew at each step, so
    // objects unregistered meanwhile are not visited.
    FHandles.ClearBit(static_cast<std::int32_t>(h));
    FObjects[h] = nullptr;
    delete object;
  }
}

void TVARNEXHandleObjects::SetNumObjects(std::int32_t value) {
  if (value <= FNumObjects) return;
  if (value > FObjectCapacity) {
    // With a maximum of 1600 the step is 100: handle 100 asks for 101 slots and the array grows to
    // 200.
    FObjectCapacity = static_cast<std::int32_t>(RoundUpToMultiple(value, FObjectExpandCount));
    FObjects.resize(static_cast<std::size_t>(FObjectCapacity), nullptr);
  }
  FNumObjects = value;
}

}  // namespace varnex
