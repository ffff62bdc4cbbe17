#include "platform/sysbus.h"

#include <dlfcn.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/fsroot.h"

namespace platform {
namespace {

// libsystemd's sd-bus, loaded when a system bus is there to ask: a scan without one does not
// map the library and the ones it needs.
#define TRIVOK_SD_BUS_FUNCTIONS(X) \
  X(sd_bus_new) \
  X(sd_bus_set_address) \
  X(sd_bus_set_bus_client) \
  X(sd_bus_set_method_call_timeout) \
  X(sd_bus_start) \
  X(sd_bus_is_ready) \
  X(sd_bus_process) \
  X(sd_bus_wait) \
  X(sd_bus_is_open) \
  X(sd_bus_close_unref) \
  X(sd_bus_message_unref) \
  X(sd_bus_error_free) \
  X(sd_bus_message_read) \
  X(sd_bus_call_method) \
  X(sd_bus_message_enter_container) \
  X(sd_bus_message_exit_container) \
  X(sd_bus_get_property_trivial)

struct SdBusApi {
#define TRIVOK_SD_BUS_MEMBER(f) decltype(&::f) f = nullptr;
  TRIVOK_SD_BUS_FUNCTIONS(TRIVOK_SD_BUS_MEMBER)
#undef TRIVOK_SD_BUS_MEMBER
};

// The functions, or nullptr when libsystemd or one of them is missing. Loaded once and kept.
const SdBusApi* SdBus() {
  static const SdBusApi* const api = []() -> const SdBusApi* {
    void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    static SdBusApi a;
    bool all = true;
#define TRIVOK_SD_BUS_RESOLVE(f) \
  a.f = reinterpret_cast<decltype(a.f)>(dlsym(lib, #f)); \
  all = all && a.f != nullptr;
    TRIVOK_SD_BUS_FUNCTIONS(TRIVOK_SD_BUS_RESOLVE)
#undef TRIVOK_SD_BUS_RESOLVE
    return all ? &a : nullptr;
  }();
  return api;
}

constexpr uint64_t kCallTimeoutUsec = 2'000'000;
constexpr const char* kSystemd = "org.freedesktop.systemd1";

struct BusCloser {
  void operator()(sd_bus* b) const { SdBus()->sd_bus_close_unref(b); }
};
struct MessageUnref {
  void operator()(sd_bus_message* m) const { SdBus()->sd_bus_message_unref(m); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

class Error {
 public:
  Error() = default;
  ~Error() { SdBus()->sd_bus_error_free(&e_); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  sd_bus_error* get() { return &e_; }
  std::string text(int r) const {
    return e_.message ? e_.message : e_.name ? e_.name : std::strerror(-r);
  }

 private:
  sd_bus_error e_ = SD_BUS_ERROR_NULL;
};

uint64_t NowUsec() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

// A D-Bus address value: bytes outside the always-allowed set as %xx.
std::string EscapeAddressValue(const std::string& s) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        std::strchr("-_/.\\*", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Waits for authentication and the bus's answer to Hello, at most the call time limit
// (sd-bus alone would wait far longer for a peer that does not answer).
Status AwaitReady(sd_bus* bus) {
  const uint64_t deadline = NowUsec() + kCallTimeoutUsec;
  for (;;) {
    int r = SdBus()->sd_bus_is_ready(bus);
    if (r > 0) return Status::OK();
    if (r == 0) r = SdBus()->sd_bus_process(bus, nullptr);
    if (r < 0) return Status::IOError(std::string("system bus refused the connection: ") + std::strerror(-r));
    if (r > 0) continue;
    const uint64_t now = NowUsec();
    if (now >= deadline) return Status::IOError("system bus: no answer to the connection within 2 s");
    r = SdBus()->sd_bus_wait(bus, deadline - now);
    if (r < 0) return Status::IOError(std::string("system bus: ") + std::strerror(-r));
  }
}

// A failed call whose connection broke or timed out, as against an error answer.
bool TransportFailed(sd_bus* bus, int r) { return r == -ETIMEDOUT || SdBus()->sd_bus_is_open(bus) <= 0; }

// One unit of ListUnits' a(ssssssouso).
int ReadUnit(sd_bus_message* m, UnitRunState* u) {
  const char *name, *description, *load, *active, *sub, *following, *path, *job_type, *job_path;
  uint32_t job = 0;
  int r = SdBus()->sd_bus_message_read(m, "(ssssssouso)", &name, &description, &load, &active, &sub,
                              &following, &path, &job, &job_type, &job_path);
  if (r <= 0) return r;
  u->name = name;
  u->active_state = active;
  u->sub_state = sub;
  u->object_path = path;
  return 1;
}

}  // namespace

uint32_t ServiceStateOfActiveState(const std::string& s) {
  if (s == "active" || s == "reloading") return 4;
  if (s == "activating") return 2;
  if (s == "deactivating") return 3;
  if (s == "inactive" || s == "failed") return 1;
  return 0;
}

Status ListUnitRunStates(std::vector<UnitRunState>* out) {
  out->clear();
  const std::string path = RootedPath("/run/dbus/system_bus_socket");
  if (access(path.c_str(), F_OK) != 0)
    return Status::NotFound("no system bus at " + path + ": " + std::strerror(errno));
  if (SdBus() == nullptr) return Status::NotFound("no system bus client (libsystemd.so.0)");
  sd_bus* raw = nullptr;
  int r = SdBus()->sd_bus_new(&raw);
  if (r < 0) return Status::FromErrno(-r, "sd_bus_new");
  Bus bus(raw);
  r = SdBus()->sd_bus_set_address(bus.get(), ("unix:path=" + EscapeAddressValue(path)).c_str());
  if (r >= 0) r = SdBus()->sd_bus_set_bus_client(bus.get(), 1);
  if (r >= 0) r = SdBus()->sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUsec);
  if (r < 0) return Status::InvalidArgument("system bus address " + path + ": " + std::strerror(-r));
  r = SdBus()->sd_bus_start(bus.get());
  if (r < 0) return Status::NotFound("no system bus at " + path + ": " + std::strerror(-r));
  if (Status s = AwaitReady(bus.get()); !s.ok()) return s;

  Error err;
  sd_bus_message* reply_raw = nullptr;
  r = SdBus()->sd_bus_call_method(bus.get(), kSystemd, "/org/freedesktop/systemd1",
                         "org.freedesktop.systemd1.Manager", "ListUnits", err.get(), &reply_raw, "");
  if (r < 0) {
    if (TransportFailed(bus.get(), r)) return Status::IOError("system bus: no answer to ListUnits: " + err.text(r));
    return Status::NotFound("systemd does not answer on the system bus: " + err.text(r));
  }
  Message reply(reply_raw);
  r = SdBus()->sd_bus_message_enter_container(reply.get(), 'a', "(ssssssouso)");
  while (r > 0) {
    UnitRunState u;
    r = ReadUnit(reply.get(), &u);
    if (r > 0) out->push_back(std::move(u));
  }
  if (r < 0 || SdBus()->sd_bus_message_exit_container(reply.get()) < 0) {
    out->clear();
    return Status::IOError("system bus: malformed unit list");
  }

  // The main process of every running service.
  for (UnitRunState& u : *out) {
    if (!u.name.ends_with(".service") || u.active_state != "active" || u.object_path.empty())
      continue;
    Error perr;
    uint32_t pid = 0;
    r = SdBus()->sd_bus_get_property_trivial(bus.get(), kSystemd, u.object_path.c_str(),
                                    "org.freedesktop.systemd1.Service", "MainPID", perr.get(), 'u', &pid);
    if (r >= 0) {
      u.main_pid = pid;
    } else if (TransportFailed(bus.get(), r)) {
      out->clear();
      return Status::IOError("system bus: no answer to Get MainPID: " + perr.text(r));
    }
  }
  return Status::OK();
}

}  // namespace platform
