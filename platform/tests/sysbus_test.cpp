/*
 * Tests ListUnitRunStates against real D-Bus traffic without touching the machine's own bus.
 * PrivateBus starts a dbus-daemon with its socket below a temporary root, FakeSystemd answers
 * there under systemd's name from its own thread, and ScopedFsRoot leads the code under test to
 * that socket. Teardown depends on order: the daemon has to stop before the serving thread can be
 * joined. Other tests put a bare socket or nothing at all in place of the bus to provoke failures.
 */
#include "platform/sysbus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fsroot.h"
#include "test_support.h"
#include "deadline.h"

// POSIX leaves this declaration to the program; the daemon is started with the test's own
// environment.
extern char** environ;

namespace platform {
namespace {

// A private dbus-daemon listening on <root>/run/dbus/system_bus_socket.
class PrivateBus {
 public:
  // Does not throw or assert when the daemon fails to start. The outcome is kept in spawn_error_
  // and address_, and the test asks for it through missing() and listening().
  explicit PrivateBus(const std::string& root) {
    std::filesystem::create_directories(root + "/run/dbus");
    socket_ = root + "/run/dbus/system_bus_socket";
    const std::string conf = root + "/bus.conf";
    // The stream is a temporary, so the file is complete and closed at the end of this statement,
    // before the daemon reads it.
    std::ofstream(conf) << "<busconfig>\n"
                           "  <listen>unix:path=" << socket_ << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow user=\"*\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "    <allow send_destination=\"*\"/>\n"
                           "    <allow receive_sender=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
    int out[2];
    // Close-on-exec keeps both pipe ends out of the daemon, while the copy that dup2 makes on
    // descriptor 1 stays open there.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    log_ = root + "/bus.log";
    posix_spawn_file_actions_addopen(&fa, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string conf_arg = "--config-file=" + conf;
    // argv takes pointers to non-const char, so the arguments are held in strings that live until
    // the spawn is done.
    std::string name = "dbus-daemon", nofork = "--nofork", print = "--print-address";
    std::vector<char*> argv{name.data(), nofork.data(), print.data(),
                            const_cast<char*>(conf_arg.c_str()), nullptr};
    // The error number is the return value, not errno; ENOENT here means the program is not on the
    // PATH.
    spawn_error_ = posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // With this copy open, the pipe would never report its end if the daemon died, and the loop
    // below would wait for its timeout.
    close(out[1]);
    if (spawn_error_ != 0) {
      pid_ = -1;
      close(out[0]);
      return;
    }
    // The daemon prints its address once it listens.
    pollfd p{out[0], POLLIN, 0};
    // Each byte may take up to five seconds. The loop stops at the newline, at the end of the pipe
    // or on timeout; if nothing arrived, address_ stays empty and listening() is false.
    char c;
    while (poll(&p, 1, 5000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(out[0]);
  }
  ~PrivateBus() { Stop(); }
  // May be called more than once: FakeSystemd stops the daemon early and the destructor calls this
  // again. The guard on pid_ also matters because kill with -1 would signal every process the user
  // may signal.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      platform::testing::WaitChild(pid_);
      pid_ = -1;
    }
  }
  // A copy would own the same process and stop it a second time.
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool missing() const { return spawn_error_ == ENOENT; }
  bool listening() const { return !address_.empty(); }
  const std::string& socket() const { return socket_; }
  std::string log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string socket_, log_, address_;
  pid_t pid_ = -1;
  int spawn_error_ = 0;
};

struct FakeUnit {
  const char* name;
  const char* active;
  const char* sub;
  const char* path;
  uint32_t main_pid;  // 0: the object has no Service interface
};

// A stand-in for systemd on the private bus: ListUnits of the given units (or a wrong
// signature) and MainPID of their Service objects. Serves until the bus daemon stops.
class FakeSystemd {
 public:
  // Keeps a reference to the bus, which must therefore be declared first and outlive this object.
  // A failed setup leaves ok_ false and starts no thread.
  FakeSystemd(PrivateBus& bus, std::vector<FakeUnit> units, bool broken_list = false)
      : daemon_(bus), units_(std::move(units)), broken_(broken_list) {
    if (sd_bus_new(&bus_) < 0) return;
    // Each step needs the one before it, and the chain stops at the first failure. The name is
    // taken before the objects are added, yet no call is answered too early, because the serving
    // thread starts last.
    ok_ = sd_bus_set_address(bus_, ("unix:path=" + bus.socket()).c_str()) >= 0 &&
          sd_bus_set_bus_client(bus_, 1) >= 0 && sd_bus_start(bus_) >= 0 &&
          sd_bus_request_name(bus_, "org.freedesktop.systemd1", 0) >= 0 &&
          sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/systemd1",
                                   "org.freedesktop.systemd1.Manager",
                                   broken_ ? kBrokenManager : kManager, this) >= 0;
    // The loop runs over the member by reference, because the address of main_pid is handed to
    // sd-bus and read whenever the property is asked for. units_ must not grow or shrink
    // afterwards.
    for (FakeUnit& u : units_) {
      if (ok_ && u.main_pid != 0)
        ok_ = sd_bus_add_object_vtable(bus_, nullptr, u.path, "org.freedesktop.systemd1.Service",
                                       kService, &u.main_pid) >= 0;
    }
    // From here on only the thread uses the connection until it has been joined, as an sd_bus
    // object is not made for use by several threads at once.
    if (ok_) serve_ = std::thread([this] {
      for (;;) {
        // A positive result means there may be more to do, so the loop calls again at once. Zero
        // means idle and leads to the unlimited wait, which ends when the daemon closes the
        // connection.
        int r = sd_bus_process(bus_, nullptr);
        if (r < 0) break;
        if (r == 0 && sd_bus_wait(bus_, UINT64_MAX) < 0) break;
      }
    });
  }
  // Stopping the daemon ends the serving loop with the connection.
  ~FakeSystemd() {
    // Joining first would block forever, since the thread waits without a time limit. The
    // connection is released last, when nothing uses it any more.
    daemon_.Stop();
    if (serve_.joinable()) serve_.join();
    sd_bus_flush_close_unref(bus_);
  }
  FakeSystemd(const FakeSystemd&) = delete;
  FakeSystemd& operator=(const FakeSystemd&) = delete;
  bool ok() const { return ok_; }

 private:
  static int ListUnits(sd_bus_message* call, void* self_ptr, sd_bus_error*) {
    auto* self = static_cast<FakeSystemd*>(self_ptr);
    sd_bus_message* reply = nullptr;
    // A negative r makes the later steps fall through to the unref, and returning it lets sd-bus
    // send an error reply.
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ssssssouso)");
    for (const FakeUnit& u : self->units_) {
      if (r >= 0)
        r = sd_bus_message_append(reply, "(ssssssouso)", u.name, "desc", "loaded", u.active, u.sub, "",
                                  u.path, 0u, "", "/");
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    // With no bus given, the message goes out on the connection it was created for.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }
  // The reply is valid D-Bus but has the wrong type, so the failure shows up only when the caller
  // reads the list.
  static int BrokenListUnits(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "s", "not a unit list");
  }
  static constexpr sd_bus_vtable kManager[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("ListUnits", "", "a(ssssssouso)", ListUnits, 0),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kBrokenManager[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("ListUnits", "", "s", BrokenListUnits, 0),
      SD_BUS_VTABLE_END};
  // With no getter and offset 0, sd-bus reads the 32-bit value directly at the registered pointer,
  // which is the unit's main_pid.
  static constexpr sd_bus_vtable kService[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("MainPID", "u", nullptr, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_VTABLE_END};

  PrivateBus& daemon_;
  std::vector<FakeUnit> units_;
  bool broken_;
  sd_bus* bus_ = nullptr;
  bool ok_ = false;
  std::thread serve_;
};

// A Unix socket bound at <root>/run/dbus/system_bus_socket; -1 on failure.
int BindBusSocket(const std::string& root) {
  std::filesystem::create_directories(root + "/run/dbus");
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s/run/dbus/system_bus_socket", root.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// This has to be a macro: GTEST_SKIP and ASSERT_TRUE return from the function they stand in, which
// must be the test itself, and the bus must live in the test's scope.
#define START_PRIVATE_BUS(bus, root)                                               \
  PrivateBus bus(root);                                                            \
  if (bus.missing()) GTEST_SKIP() << "dbus-daemon is not installed";               \
  ASSERT_TRUE(bus.listening()) << "dbus-daemon did not start: " << bus.log()

TEST(SystemBus, UnitStatesFromARealBus) {
  testing::TempDir d;
  // The results are declared outside the block, so the checks run after the fake service, its
  // thread and the daemon are gone.
  std::vector<UnitRunState> units;
  Status s;
  {
    START_PRIVATE_BUS(bus, d.path());
    // The inactive unit carries PID 77 so that a wrongly sent query would be visible: the expected
    // value is 0.
    FakeSystemd systemd(bus,
                        {{"ssh.service", "active", "running", "/org/freedesktop/systemd1/unit/ssh_2eservice", 4242},
                         {"cups.service", "inactive", "dead", "/org/freedesktop/systemd1/unit/cups_2eservice", 77},
                         // active, but its object answers no MainPID
                         {"cron.service", "active", "running", "/org/freedesktop/systemd1/unit/cron_2eservice", 0},
                         {"dbus.socket", "active", "running", "/org/freedesktop/systemd1/unit/dbus_2esocket", 0}});
    ASSERT_TRUE(systemd.ok());
    ScopedFsRoot root(d.path());
    s = ListUnitRunStates(&units);
  }
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0].name, "ssh.service");
  EXPECT_EQ(units[0].active_state, "active");
  EXPECT_EQ(units[0].sub_state, "running");
  EXPECT_EQ(units[0].object_path, "/org/freedesktop/systemd1/unit/ssh_2eservice");
  EXPECT_EQ(units[0].main_pid, 4242u);
  EXPECT_EQ(units[1].sub_state, "dead");
  EXPECT_EQ(units[1].main_pid, 0u);  // not running: not asked
  // A unit that cannot give its PID must not fail the whole call; it keeps its entry with 0.
  EXPECT_EQ(units[2].main_pid, 0u);
  EXPECT_EQ(units[3].name, "dbus.socket");
  EXPECT_EQ(units[3].main_pid, 0u);
}

TEST(SystemBus, BusWithoutSystemdIsNotFound) {
  testing::TempDir d;
  START_PRIVATE_BUS(bus, d.path());
  ScopedFsRoot root(d.path());
  std::vector<UnitRunState> units;
  Status s = ListUnitRunStates(&units);
  // The bus itself works, but nobody owns systemd's name on it. That counts as not found, not as
  // an I/O error.
  EXPECT_TRUE(s.IsNotFound()) << s.message();
  EXPECT_TRUE(units.empty());
}

TEST(SystemBus, BrokenUnitListIsIOError) {
  testing::TempDir d;
  std::vector<UnitRunState> units;
  Status s;
  {
    START_PRIVATE_BUS(bus, d.path());
    FakeSystemd systemd(bus, {}, /*broken_list=*/true);
    ASSERT_TRUE(systemd.ok());
    ScopedFsRoot root(d.path());
    s = ListUnitRunStates(&units);
  }
  EXPECT_EQ(s.code(), Status::Code::kIOError) << s.message();
  EXPECT_TRUE(units.empty());
}

// A socket that takes the connection but never answers: the call gives up after its time
// limit instead of waiting for the library's own, far longer one.
TEST(SystemBus, SilentPeerIsIOErrorAfterTheTimeLimit) {
  testing::TempDir d;
  int srv = BindBusSocket(d.path());
  ASSERT_GE(srv, 0);
  // The kernel completes connections up to the backlog without accept, so the client connects and
  // then waits for a reply that never comes.
  ASSERT_EQ(listen(srv, 1), 0);
  ScopedFsRoot root(d.path());
  std::vector<UnitRunState> units;
  const auto start = std::chrono::steady_clock::now();
  Status s = ListUnitRunStates(&units);
  const auto waited = std::chrono::steady_clock::now() - start;
  close(srv);
  EXPECT_EQ(s.code(), Status::Code::kIOError) << s.message();
  // The lower bound shows that the call really waited and did not fail at once; the upper one
  // leaves room for a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::seconds(20));
}

// No socket, and a socket nobody listens on any more.
TEST(SystemBus, NoBusIsNotFound) {
  testing::TempDir d;
  ScopedFsRoot root(d.path());
  std::vector<UnitRunState> units;
  EXPECT_TRUE(ListUnitRunStates(&units).IsNotFound());
  EXPECT_TRUE(units.empty());

  int srv = BindBusSocket(d.path());
  ASSERT_GE(srv, 0);
  // Closing does not remove the socket file, so connecting is now refused, where before the path
  // did not exist. Both cases must give the same status.
  close(srv);
  Status s = ListUnitRunStates(&units);
  EXPECT_TRUE(s.IsNotFound()) << s.message();
}

TEST(SystemBus, ServiceStateOfActiveState) {
  // Several states share a number: "reloading" counts like "active", and "failed" like "inactive".
  // Unknown and empty text give 0.
  const std::pair<const char*, uint32_t> cases[] = {
      {"active", 4}, {"reloading", 4}, {"activating", 2}, {"deactivating", 3},
      {"inactive", 1}, {"failed", 1}, {"weird", 0}, {"", 0}};
  for (auto [state, expected] : cases) EXPECT_EQ(ServiceStateOfActiveState(state), expected) << state;
}

}  // namespace
}  // namespace platform
