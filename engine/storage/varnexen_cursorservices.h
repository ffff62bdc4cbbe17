// What the table storage needs of the table cursor (engine/cursor implements it). The storage
// layer sits below the cursor, so it reaches the cursor only through this interface.
#pragma once

#include <cstdint>
#include <string>

namespace varnex {

// Directions of a cache read.
inline constexpr int ReadDirectionNone = 0;
inline constexpr int ReadDirectionForward = 1;
inline constexpr int ReadDirectionBackward = 2;

class TVARNEXCursorServices {
 public:
  virtual ~TVARNEXCursorServices() = default;

  // Record slots one disk read may fetch from the cursor's position in Direction: at least 1,
  // at most MaxRecords (raised to the cursor's read-ahead setting when that is larger).
  virtual std::int32_t GetReadAheadCount(std::int32_t MaxRecords, int Direction) = 0;
  // The change check of a cache miss: false at once for a table open exclusive or marked
  // read-only; otherwise read-locks the table through its table manager, which runs the change
  // detection. True when changes were found (all caches of the table were dropped).
  virtual bool CheckForChangesOnMiss() = 0;
  // One log line of a header check or repair.
  virtual void DoLog(const std::string& Text) = 0;
  // Compares two keys of the current index over KeySize bytes: -1, 0 or 1.
  virtual int CompareKeys(const void* A, const void* B, int KeySize) = 0;
  // Key size of the current index.
  virtual int KeySize() const = 0;
};

}  // namespace varnex
