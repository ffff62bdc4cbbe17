// A storage backend with recorded answers: named devices, one answer function, and the log
// of every request that reached it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/storagedev.h"

namespace sorvik::testing {

// The input is held as a copy, so a log entry can be read after the caller's buffer is gone.
struct Request {
  platform::DeviceHandle handle;
  uint32_t code;
  std::vector<uint8_t> in;
  uint32_t out_size;
};

class FakeStorage : public platform::StorageDeviceBackend {
 public:
  using Answer = std::function<bool(platform::DeviceHandle h, uint32_t code,
                                    const std::vector<uint8_t>& in, std::vector<uint8_t>& out)>;

  // The first device gets handle 100, the next 101. Handles stay distinct as long as no name is
  // added twice.
  platform::DeviceHandle Add(const std::string& name) {
    const platform::DeviceHandle h = 100 + static_cast<platform::DeviceHandle>(names.size());
    names[name] = h;
    return h;
  }
  platform::DeviceHandle Open(const std::string& name) override {
    auto it = names.find(name);
    return it == names.end() ? platform::kInvalidDeviceHandle : it->second;
  }
  // Nothing is released, so a handle still answers after it was closed.
  void Close(platform::DeviceHandle) override {}
  bool IoControl(platform::DeviceHandle h, uint32_t code, const void* in, uint32_t in_size,
                 void* out, uint32_t out_size, uint32_t* returned) override {
    const auto* p = static_cast<const uint8_t*>(in);
    // A null input pointer is logged as an empty vector, whatever size came with it.
    std::vector<uint8_t> input(p, p + (p ? in_size : 0));
    // Logged before the answer is asked for, so refused requests show up too.
    log.push_back({h, code, input, out_size});
    std::vector<uint8_t> answer;
    // An answer larger than the caller's buffer fails the request instead of being cut short; out
    // and returned are then left as they were.
    if (!answer_ || !answer_(h, code, input, answer) || answer.size() > out_size) return false;
    std::memcpy(out, answer.data(), answer.size());
    *returned = static_cast<uint32_t>(answer.size());
    return true;
  }
  std::vector<std::string> DiskInterfaces() override { return interfaces; }

  void OnRequest(Answer a) { answer_ = std::move(a); }
  int Count(uint32_t code) const {
    int n = 0;
    for (const Request& r : log) n += r.code == code;
    return n;
  }

  std::map<std::string, platform::DeviceHandle> names;
  std::vector<std::string> interfaces;
  std::vector<Request> log;

 private:
  Answer answer_;
};

// These helpers use the byte order of the host and do no bounds check: the vector must already
// reach past the last byte written or read.
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

}  // namespace sorvik::testing
