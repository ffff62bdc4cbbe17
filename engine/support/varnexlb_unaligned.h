// Values read from and written to record and key buffers, which need not be aligned.
#ifndef TRIVOK_ENGINE_SUPPORT_VARNEXLB_UNALIGNED_H_
#define TRIVOK_ENGINE_SUPPORT_VARNEXLB_UNALIGNED_H_

#include <cstring>

namespace varnex {

template <typename T>
T LoadUnaligned(const void* p) {
  T v{};
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void StoreUnaligned(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace varnex

#endif  // TRIVOK_ENGINE_SUPPORT_VARNEXLB_UNALIGNED_H_
