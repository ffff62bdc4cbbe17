#include "platform/sysbus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/fsroot.h"
#include "temp_dir.h"

namespace platform {
namespace {

// Little-endian marshalling for the fake bus's replies.
struct Out {
  std::string b;
  void Align(size_t n) {
    while (b.size() % n) b += '\0';
  }
  void U8(uint8_t v) { b += static_cast<char>(v); }
  void U32(uint32_t v) {
    Align(4);
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    b += s;
    b += '\0';
  }
};

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return v;
}

std::string Reply(uint32_t serial, uint32_t reply_to, const std::string& sig, const std::string& body) {
  Out h;
  h.U8('l');
  h.U8(2);
  h.U8(0);
  h.U8(1);
  h.U32(static_cast<uint32_t>(body.size()));
  h.U32(serial);
  const size_t len_at = h.b.size();
  h.U32(0);
  h.Align(8);
  const size_t start = h.b.size();
  h.Align(8);
  h.U8(5);  // REPLY_SERIAL
  h.U8(1);
  h.b += "u";
  h.b += '\0';
  h.U32(reply_to);
  if (!sig.empty()) {
    h.Align(8);
    h.U8(8);  // SIGNATURE
    h.U8(1);
    h.b += "g";
    h.b += '\0';
    h.U8(static_cast<uint8_t>(sig.size()));
    h.b += sig;
    h.b += '\0';
  }
  const uint32_t len = static_cast<uint32_t>(h.b.size() - start);
  for (int i = 0; i < 4; ++i) h.b[len_at + i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  h.Align(8);
  return h.b + body;
}

std::string UnitList() {
  Out b;
  b.U32(0);  // array length, patched
  b.Align(8);
  const size_t start = b.b.size();
  for (auto [name, active, sub] : {std::tuple{"ssh.service", "active", "running"},
                                   std::tuple{"cups.service", "inactive", "dead"}}) {
    b.Align(8);
    b.Str(name);
    b.Str("desc");
    b.Str("loaded");
    b.Str(active);
    b.Str(sub);
    b.Str("");
    b.Str("/org/freedesktop/systemd1/unit/x");
    b.U32(0);
    b.Str("");
    b.Str("/");
  }
  const uint32_t len = static_cast<uint32_t>(b.b.size() - start);
  for (int i = 0; i < 4; ++i) b.b[i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  return b.b;
}

// Reads one whole message; returns its serial (0 on failure).
uint32_t ReadMessage(int fd) {
  std::string h(16, '\0');
  if (recv(fd, h.data(), 16, MSG_WAITALL) != 16) return 0;
  size_t header_end = 16 + Le32(h, 12);
  while (header_end % 8) ++header_end;
  std::string rest(header_end - 16 + Le32(h, 4), '\0');
  if (!rest.empty() && recv(fd, rest.data(), rest.size(), MSG_WAITALL) != static_cast<ssize_t>(rest.size()))
    return 0;
  return Le32(h, 8);
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (recv(fd, &c, 1, 0) == 1) {
    line += c;
    if (line.ends_with("\r\n")) break;
  }
  return line;
}

TEST(SystemBus, UnitStatesFromAFakeBus) {
  testing::TempDir d;
  std::filesystem::create_directories(d.path() + "/run/dbus");
  const std::string sock = d.path() + "/run/dbus/system_bus_socket";
  int srv = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(srv, 1), 0);
  std::string auth;
  std::thread bus([&] {
    int c = accept(srv, nullptr, nullptr);
    char nul;
    (void)recv(c, &nul, 1, 0);
    auth = ReadLine(c);
    (void)send(c, "OK 0123456789abcdef\r\n", 21, 0);
    ReadLine(c);  // BEGIN
    const uint32_t hello = ReadMessage(c);
    Out name;
    name.Str(":1.7");
    const std::string r1 = Reply(1, hello, "s", name.b);
    (void)send(c, r1.data(), r1.size(), 0);
    const uint32_t list = ReadMessage(c);
    const std::string r2 = Reply(2, list, "a(ssssssouso)", UnitList());
    (void)send(c, r2.data(), r2.size(), 0);
    const uint32_t get = ReadMessage(c);  // MainPID of the running ssh.service
    Out pid;
    pid.U8(1);
    pid.b += "u";
    pid.b += '\0';
    pid.U32(4242);
    const std::string r3 = Reply(3, get, "v", pid.b);
    (void)send(c, r3.data(), r3.size(), 0);
    close(c);
  });
  std::vector<UnitRunState> units;
  Status s;
  {
    ScopedFsRoot root(d.path());
    s = ListUnitRunStates(&units);
  }
  bus.join();
  close(srv);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(auth.starts_with("AUTH EXTERNAL ")) << auth;
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].name, "ssh.service");
  EXPECT_EQ(ServiceStateOfActiveState(units[0].active_state), 4u);
  EXPECT_EQ(units[0].main_pid, 4242u);
  EXPECT_EQ(units[1].main_pid, 0u);
  EXPECT_EQ(units[1].sub_state, "dead");
  EXPECT_EQ(ServiceStateOfActiveState(units[1].active_state), 1u);
}

TEST(SystemBus, NoBusIsNotFound) {
  testing::TempDir d;
  ScopedFsRoot root(d.path());
  std::vector<UnitRunState> units;
  EXPECT_TRUE(ListUnitRunStates(&units).IsNotFound());
  EXPECT_TRUE(units.empty());
  EXPECT_EQ(ServiceStateOfActiveState("activating"), 2u);
  EXPECT_EQ(ServiceStateOfActiveState("deactivating"), 3u);
  EXPECT_EQ(ServiceStateOfActiveState("weird"), 0u);
}

}  // namespace
}  // namespace platform
