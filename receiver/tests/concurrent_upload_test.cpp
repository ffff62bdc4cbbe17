// Two clients uploading the same name at the same time: the file that arrives first keeps the
// name, the other upload fails and replaces nothing.
#include <gtest/gtest.h>

#include "receiver/FtpServer.h"
#include "receiver/tests/ReceiverTestSupport.h"

namespace receiver {
namespace {

using namespace receiver::testing;

TEST(ConcurrentUpload, TheSecondOfTwoUploadsOfOneNameLeavesTheFirstFileUntouched) {
  const TempDir root_folder;
  const std::string root = root_folder.path();
  FtpServer server;
  FtpServerConfig config = LoopbackConfig(root);
  config.data_timeout_ms = 10000;
  server.SetConfig(config);
  ASSERT_TRUE(server.Start().ok());
  {
    RawFtp a(server.Port()), b(server.Port());
    ASSERT_TRUE(a.Login("U", "P"));
    ASSERT_TRUE(b.Login("U", "P"));
    // Both uploads are under way before either ends: each passed the check for an existing name.
    const int data_a = ConnectTcp(RawFtp::EpsvPort(a.Cmd("EPSV")));
    const int data_b = ConnectTcp(RawFtp::EpsvPort(b.Cmd("EPSV")));
    ASSERT_GE(data_a, 0);
    ASSERT_GE(data_b, 0);
    EXPECT_EQ(a.Cmd("STOR PC1.scan").substr(0, 3), "150");
    EXPECT_EQ(b.Cmd("STOR PC1.scan").substr(0, 3), "150");
    const std::string first(70000, 'a'), second(50000, 'b');
    ASSERT_EQ(send(data_a, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
    close(data_a);
    EXPECT_EQ(a.Read().substr(0, 3), "226");
    ASSERT_EQ(send(data_b, second.data(), second.size(), MSG_NOSIGNAL), static_cast<ssize_t>(second.size()));
    close(data_b);
    EXPECT_EQ(b.Read(), "553 File exists.");
    const std::string stored = ReadFileBytes(root + "/PC1.scan");
    EXPECT_TRUE(stored == first) << stored.size() << " bytes, from '" << stored.substr(0, 1) << "'";
    EXPECT_EQ(FolderNames(root), std::vector<std::string>{"PC1.scan"});  // no temporary left
  }
  server.Stop();
}

}  // namespace
}  // namespace receiver
