// The printer collector against a throwaway cupsd with two queues, compared with lpstat and
// lpoptions.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "collectors/ORU_Printers.h"
#include "collectors/tests/temp_tree.h"
#include "platform/tests/deadline.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

// The value of name=value (or name='value') in an lpoptions line.
std::string Option(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return {};
  size_t p = at + name.size() + 2;
  if (line[p] == '\'') {
    const size_t q = line.find('\'', p + 1);
    return line.substr(p + 1, q - p - 1);
  }
  return line.substr(p, line.find_first_of(" \n", p) - p);
}

class Cupsd {
 public:
  explicit Cupsd(const testing::TempTree& t) : dir_(t.path()) {
    for (const char* d : {"spool", "cache", "state", "log", "ppd"})
      fs::create_directories(dir_ + "/" + d);
    socket_ = dir_ + "/cups.sock";
    t.Write("cupsd.conf", "Listen " + socket_ +
                              "\nLogLevel warn\n<Location />\n  Order allow,deny\n  Allow all\n"
                              "</Location>\n<Location /admin>\n  Order allow,deny\n  Allow all\n"
                              "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                              "  </Limit>\n</Policy>\n");
    std::string files = "FileDevice Yes\nServerRoot " + dir_ + "\nRequestRoot " + dir_ +
                        "/spool\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ +
                        "/state\nErrorLog " + dir_ + "/log/error_log\nAccessLog " + dir_ +
                        "/log/access_log\nPageLog " + dir_ + "/log/page_log\n";
    if (geteuid() == 0) files += "User lp\nGroup lp\n";
    t.Write("cups-files.conf", files);
    std::error_code ec;
    if (geteuid() == 0)
      for (const auto& e : fs::recursive_directory_iterator(dir_, ec))
        fs::permissions(e.path(), fs::perms::all, ec);
    fs::permissions(dir_, fs::perms::all, ec);
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir_ + "/cupsd.conf").c_str(), "-s",
            (dir_ + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !fs::exists(socket_, ec); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ok_ = fs::exists(socket_, ec);
  }
  ~Cupsd() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      platform::testing::WaitChild(pid_);
    }
  }
  bool ok() const { return ok_; }
  const std::string& socket() const { return socket_; }

 private:
  std::string dir_, socket_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

TEST(PrintersCups, TwoQueuesAsLpstatAndLpoptionsShowThem) {
  if (access("/usr/sbin/cupsd", X_OK) != 0 || access("/usr/sbin/lpadmin", X_OK) != 0)
    GTEST_SKIP() << "cupsd or lpadmin not installed";
  testing::TempTree t;
  Cupsd cupsd(t);
  if (!cupsd.ok()) GTEST_SKIP() << "cupsd did not start";
  setenv("CUPS_SERVER", cupsd.socket().c_str(), 1);
  setenv("HOME", t.path().c_str(), 1);  // no lpoptions of the user
  ASSERT_EQ(system("lpadmin -p T1 -E -v file:///dev/null -D 'first queue' -L 'room 1' && "
                   "lpadmin -p T2 -E -v 'ipp://bob:secret@printhost:631/printers/x' -D second "
                   "-L 'room 2' && lpadmin -d T1"),
            0);
  const std::string lpstat_d = testing::RunCommand("lpstat -d");
  const std::string lpstat_v = testing::RunCommand("lpstat -v");
  const std::string opt1 = " " + testing::RunCommand("lpoptions -p T1");
  const std::string opt2 = " " + testing::RunCommand("lpoptions -p T2");

  TSorvik_Printers p;
  p.RefreshData(TScanObjects::All());
  ASSERT_EQ(p.PrinterCount(), 2);
  EXPECT_EQ(p.GetPrinterName(0), "T1");
  EXPECT_EQ(p.GetPrinterName(1), "T2");
  EXPECT_NE(lpstat_d.find("destination: " + p.DefaultPrinter()), std::string::npos) << lpstat_d;
  EXPECT_EQ(p.DefaultPrinter(), "T1");
  EXPECT_EQ(p.GetLocation(0), Option(opt1, "printer-location"));
  EXPECT_EQ(p.GetComment(0), Option(opt1, "printer-info"));
  EXPECT_EQ(p.GetLocation(1), Option(opt2, "printer-location"));
  EXPECT_EQ(p.GetComment(1), "second");
  EXPECT_EQ(p.GetPort(0), Option(opt1, "device-uri"));
  EXPECT_EQ(p.GetDriver(0), Option(opt1, "printer-make-and-model"));
  // The password is not stored; lpstat shows the URI the same way.
  EXPECT_EQ(p.GetPort(1), "ipp://printhost:631/printers/x");
  EXPECT_NE(lpstat_v.find("device for T2: " + p.GetPort(1)), std::string::npos) << lpstat_v;
  EXPECT_EQ(p.GetMonitor(0), "file");
  EXPECT_EQ(p.GetMonitor(1), "ipp");
  EXPECT_EQ(p.GetShare(0), Option(opt1, "printer-is-shared") == "true" ? "T1" : "");
}

}  // namespace
}  // namespace sorvik
