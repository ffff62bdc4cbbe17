// Streams of the collectors.
#include "collectors/ORU_Defs.h"

#include <algorithm>
#include <cstring>

namespace sorvik {

int64_t TStream::Size() {
  int64_t pos = Position();
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  SetPosition(pos);
  return size;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  int64_t size = static_cast<int64_t>(Data.size());
  int64_t n = Pos >= size || Count <= 0 ? 0 : std::min(Count, size - Pos);
  if (n > 0) std::memcpy(Buffer, Data.data() + Pos, static_cast<size_t>(n));
  Pos += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (Pos + Count > static_cast<int64_t>(Data.size())) Data.resize(static_cast<size_t>(Pos + Count));
  std::memcpy(Data.data() + Pos, Buffer, static_cast<size_t>(Count));
  Pos += Count;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                 : Origin == TSeekOrigin::soCurrent ? Pos
                                                    : static_cast<int64_t>(Data.size());
  Pos = std::max<int64_t>(0, base + Offset);
  return Pos;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  Data.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
  Pos = std::min(Pos, static_cast<int64_t>(Data.size()));
}

}  // namespace sorvik
