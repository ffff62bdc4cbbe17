// Display and monitor collectors on a virtual X server, against xrandr.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "collectors/ORU_Display.h"
#include "collectors/ORU_Monitor.h"
#include "collectors/tests/temp_tree.h"
#include "platform/tests/deadline.h"

namespace sorvik {
namespace {

bool HaveProgram(const char* path) { return access(path, X_OK) == 0; }

// An Xvfb with its own display number; DISPLAY points at it while the object lives.
class VirtualScreen {
 public:
  VirtualScreen() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
            "-dpi", "96", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = 0, got = 0;
    while (got < 31 && (n = read(fds[0], buf + got, 31 - got)) > 0) {
      got += n;
      if (buf[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got > 0) {
      display_ = ":" + std::string(buf, buf + got - (buf[got - 1] == '\n' ? 1 : 0));
      const char* old = getenv("DISPLAY");
      had_old_ = old != nullptr;
      if (old) old_ = old;
      setenv("DISPLAY", display_.c_str(), 1);
    }
  }
  ~VirtualScreen() {
    if (had_old_) setenv("DISPLAY", old_.c_str(), 1);
    else unsetenv("DISPLAY");
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      platform::testing::WaitChild(pid_);
    }
  }
  bool ok() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_, old_;
  bool had_old_ = false;
};

TEST(Screen, DisplayFiguresAndModesMatchXrandr) {
  if (!HaveProgram("/usr/bin/Xvfb") || !HaveProgram("/usr/bin/xrandr"))
    GTEST_SKIP() << "Xvfb or xrandr not installed";
  VirtualScreen x;
  ASSERT_TRUE(x.ok());
  const std::string peer = testing::RunCommand("xrandr 2>/dev/null");
  int cur_w = 0, cur_h = 0;
  const size_t cur = peer.find("current ");
  ASSERT_NE(cur, std::string::npos) << peer;
  ASSERT_EQ(std::sscanf(peer.c_str() + cur, "current %d x %d", &cur_w, &cur_h), 2);
  std::vector<std::string> peer_modes;
  std::istringstream in(peer);
  std::string line;
  while (std::getline(in, line)) {
    int w = 0, h = 0;
    if (line.rfind("   ", 0) == 0 && std::sscanf(line.c_str(), " %dx%d", &w, &h) == 2) {
      const std::string m = std::to_string(w) + " x " + std::to_string(h) + " - 32 bit";
      if (std::find(peer_modes.begin(), peer_modes.end(), m) == peer_modes.end())
        peer_modes.push_back(m);
    }
  }
  TSorvik_Display d;
  d.RefreshData(TScanObjects::All());
  EXPECT_EQ(d.HorzRes(), cur_w);
  EXPECT_EQ(d.VertRes(), cur_h);
  EXPECT_EQ(d.ColorDepth(), 32);  // depth 24 in 32-bit pixels
  EXPECT_EQ(d.FontResolution(), 96u);
  EXPECT_EQ(d.Technology(), "Raster Display");
  EXPECT_EQ(d.Modes(), peer_modes);

  TSorvik_Monitor m;
  m.RefreshData(TScanObjects::All());
  ASSERT_GE(m.Count(), 1);
  const TMonitorRecord r = m.GetMonitor(0);
  EXPECT_EQ(r.Bounds.Right - r.Bounds.Left, cur_w);
  EXPECT_EQ(r.Bounds.Bottom - r.Bounds.Top, cur_h);
  EXPECT_EQ(r.DPI, 96);
}

TEST(Screen, HeadlessGivesZeroFigures) {
  TSorvik_Display d;
  {
    testing::ScopedNoDisplay no_x;
    d.RefreshData(TScanObjects::All());
  }
  EXPECT_EQ(d.HorzRes(), 0);
  EXPECT_EQ(d.ColorDepth(), 0);
  EXPECT_EQ(d.Technology(), "");
  EXPECT_TRUE(d.Modes().empty());
}

}  // namespace
}  // namespace sorvik
