#include "platform/sysbus.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fsroot.h"

namespace platform {
namespace {

constexpr uint8_t kMethodCall = 1, kMethodReturn = 2, kError = 3;
constexpr uint8_t kFieldPath = 1, kFieldInterface = 2, kFieldMember = 3, kFieldDestination = 6,
                  kFieldReplySerial = 5, kFieldSignature = 8;

// Little-endian D-Bus marshalling of the few types these calls use.
class Writer {
 public:
  void Align(size_t n) {
    while (b_.size() % n) b_ += '\0';
  }
  void U8(uint8_t v) { b_ += static_cast<char>(v); }
  void U32(uint32_t v) {
    Align(4);
    for (int i = 0; i < 4; ++i) b_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    b_ += s;
    b_ += '\0';
  }
  void Sig(const std::string& s) {
    U8(static_cast<uint8_t>(s.size()));
    b_ += s;
    b_ += '\0';
  }
  void Patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  std::string& bytes() { return b_; }

 private:
  std::string b_;
};

class Reader {
 public:
  explicit Reader(const std::string& b, size_t pos = 0) : b_(b), pos_(pos) {}
  bool Align(size_t n) {
    while (pos_ % n) ++pos_;
    return pos_ <= b_.size();
  }
  bool U8(uint8_t* v) {
    if (pos_ + 1 > b_.size()) return false;
    *v = static_cast<uint8_t>(b_[pos_++]);
    return true;
  }
  bool U32(uint32_t* v) {
    if (!Align(4) || pos_ + 4 > b_.size()) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<uint8_t>(b_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool Str(std::string* s) {
    uint32_t n = 0;
    if (!U32(&n) || pos_ + n + 1 > b_.size()) return false;
    s->assign(b_, pos_, n);
    pos_ += n + 1;
    return true;
  }
  bool Sig(std::string* s) {
    uint8_t n = 0;
    if (!U8(&n) || pos_ + n + 1 > b_.size()) return false;
    s->assign(b_, pos_, n);
    pos_ += n + 1;
    return true;
  }
  // Skips one value of a basic type signature character.
  bool Skip(char type) {
    std::string s;
    uint32_t u = 0;
    uint8_t y = 0;
    switch (type) {
      case 's': case 'o': return Str(&s);
      case 'g': return Sig(&s);
      case 'u': case 'i': case 'b': return U32(&u);
      case 'y': return U8(&y);
      default: return false;
    }
  }
  size_t pos() const { return pos_; }
  void set_pos(size_t p) { pos_ = p; }

 private:
  const std::string& b_;
  size_t pos_;
};

std::string MethodCall(uint32_t serial, const std::string& path, const char* iface,
                       const char* member, const char* dest, const std::string& sig = {},
                       const std::string& body = {}) {
  Writer w;
  w.U8('l');
  w.U8(kMethodCall);
  w.U8(0);
  w.U8(1);
  w.U32(static_cast<uint32_t>(body.size()));
  w.U32(serial);
  const size_t len_at = w.bytes().size();
  w.U32(0);
  w.Align(8);
  const size_t start = w.bytes().size();
  auto field = [&](uint8_t code, const char* type, const std::string& value) {
    w.Align(8);
    w.U8(code);
    w.Sig(type);
    w.Str(value);
  };
  field(kFieldPath, "o", path);
  field(kFieldInterface, "s", iface);
  field(kFieldMember, "s", member);
  field(kFieldDestination, "s", dest);
  if (!sig.empty()) {
    w.Align(8);
    w.U8(kFieldSignature);
    w.Sig("g");
    w.Sig(sig);
  }
  w.Patch32(len_at, static_cast<uint32_t>(w.bytes().size() - start));
  w.Align(8);
  return w.bytes() + body;
}

bool SendAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

bool RecvExact(int fd, size_t count, std::string* out) {
  out->resize(count);
  size_t off = 0;
  while (off < count) {
    ssize_t n = recv(fd, out->data() + off, count - off, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

bool RecvLine(int fd, std::string* line) {
  line->clear();
  char c = 0;
  while (line->size() < 4096) {
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    *line += c;
    if (line->size() >= 2 && line->ends_with("\r\n")) return true;
  }
  return false;
}

struct Message {
  uint8_t type = 0;
  uint32_t reply_serial = 0;
  std::string bytes;
  size_t body = 0;  // offset of the body
};

bool RecvMessage(int fd, Message* m) {
  std::string head;
  if (!RecvExact(fd, 16, &head) || head[0] != 'l') return false;
  Reader hr(head);
  uint8_t y = 0;
  uint32_t body_len = 0, serial = 0, fields_len = 0;
  hr.U8(&y);
  m->type = static_cast<uint8_t>(head[1]);
  hr.set_pos(4);
  hr.U32(&body_len);
  hr.U32(&serial);
  hr.U32(&fields_len);
  if (fields_len > (1u << 20) || body_len > (64u << 20)) return false;
  size_t header_end = 16 + fields_len;
  while (header_end % 8) ++header_end;
  std::string rest;
  if (!RecvExact(fd, header_end - 16 + body_len, &rest)) return false;
  m->bytes = head + rest;
  m->body = header_end;
  m->reply_serial = 0;
  Reader r(m->bytes, 16);
  while (r.pos() < 16 + fields_len) {
    uint8_t code = 0;
    std::string sig;
    if (!r.Align(8) || r.pos() >= 16 + fields_len || !r.U8(&code) || !r.Sig(&sig) || sig.size() != 1)
      return false;
    if (code == kFieldReplySerial && sig == "u") {
      if (!r.U32(&m->reply_serial)) return false;
    } else if (!r.Skip(sig[0])) {
      return false;
    }
  }
  return true;
}

// The reply to a call of that serial; signals and other messages are passed over.
bool AwaitReply(int fd, uint32_t serial, Message* m) {
  for (int i = 0; i < 64; ++i) {
    if (!RecvMessage(fd, m)) return false;
    if ((m->type == kMethodReturn || m->type == kError) && m->reply_serial == serial) return true;
  }
  return false;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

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
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return Status::InvalidArgument("bus path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Status::FromErrno(errno, "socket");
  timeval tv{2, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Status::NotFound("no system bus at " + path + ": " + std::strerror(errno));

  // SASL EXTERNAL with the user id as hexadecimal digits of its decimal text.
  std::string uid = std::to_string(geteuid()), hex;
  static const char* digits = "0123456789abcdef";
  for (unsigned char c : uid) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  std::string line;
  if (!SendAll(fd.get(), std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n") ||
      !RecvLine(fd.get(), &line) || !line.starts_with("OK ") || !SendAll(fd.get(), "BEGIN\r\n"))
    return Status::IOError("system bus refused the authentication");

  Message m;
  if (!SendAll(fd.get(), MethodCall(1, "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello",
                                    "org.freedesktop.DBus")) ||
      !AwaitReply(fd.get(), 1, &m) || m.type != kMethodReturn)
    return Status::IOError("system bus: no answer to Hello");
  if (!SendAll(fd.get(), MethodCall(2, "/org/freedesktop/systemd1",
                                    "org.freedesktop.systemd1.Manager", "ListUnits",
                                    "org.freedesktop.systemd1")) ||
      !AwaitReply(fd.get(), 2, &m))
    return Status::IOError("system bus: no answer to ListUnits");
  if (m.type != kMethodReturn) return Status::NotFound("systemd does not answer on the system bus");

  // a(ssssssouso)
  Reader r(m.bytes, m.body);
  uint32_t len = 0;
  if (!r.U32(&len) || !r.Align(8)) return Status::IOError("system bus: malformed unit list");
  const size_t end = r.pos() + len;
  if (end > m.bytes.size()) return Status::IOError("system bus: malformed unit list");
  while (r.pos() < end) {
    UnitRunState u;
    std::string skip;
    uint32_t job = 0;
    bool ok = r.Align(8) && r.Str(&u.name) && r.Str(&skip) && r.Str(&skip) &&
              r.Str(&u.active_state) && r.Str(&u.sub_state) && r.Str(&skip) &&
              r.Str(&u.object_path) && r.U32(&job) && r.Str(&skip) && r.Str(&skip);
    if (!ok) return Status::IOError("system bus: malformed unit list");
    out->push_back(std::move(u));
  }
  // The main process of every running service.
  uint32_t serial = 3;
  for (UnitRunState& u : *out) {
    if (!u.name.ends_with(".service") || u.active_state != "active" || u.object_path.empty())
      continue;
    Writer body;
    body.Str("org.freedesktop.systemd1.Service");
    body.Str("MainPID");
    if (!SendAll(fd.get(), MethodCall(serial, u.object_path, "org.freedesktop.DBus.Properties",
                                      "Get", "org.freedesktop.systemd1", "ss", body.bytes())) ||
        !AwaitReply(fd.get(), serial, &m))
      return Status::IOError("system bus: no answer to Get MainPID");
    ++serial;
    Reader v(m.bytes, m.body);
    std::string sig;
    if (m.type == kMethodReturn && v.Sig(&sig) && sig == "u") v.U32(&u.main_pid);
  }
  return Status::OK();
}

}  // namespace platform
