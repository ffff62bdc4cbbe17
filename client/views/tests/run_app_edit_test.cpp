// External programs: the parameter text expanded inside its arguments, the program started
// without a shell (a helper writes out its argument vector), a failed start shown, the
// entries of TRUNAPP.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "client/views/RunAppEdit.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedMessages::Kind;

// Each row gives the parameter text, the four values in the order host, address, serial, user, and
// the expected argument vector.
TEST(RunAppArguments, PlaceholdersStayInsideTheirArgument) {
  struct Case {
    const char* param;
    TAppParams pc;
    std::vector<std::string> args;
  };
  // The text is cut into arguments first and the values are put in afterwards: in the first row
  // the serial "A B" stays one argument despite its blank. Quotes in the parameter text group
  // words and vanish, quotes in a value stay, as in the user "\"q\" x". An empty serial still
  // gives an empty argument between "-s" and "-x", while an empty parameter text gives no
  // argument.
  const Case cases[] = {
      {"-h #HOST --serial #serial", {"host1", "10.0.0.1", "A B", "u"}, {"-h", "host1", "--serial", "A B"}},
      {"#ip:#Ip #uSeR", {"h", "10.0.0.1", "s", "anna"}, {"10.0.0.1:10.0.0.1", "anna"}},
      // The serial comes last: a host placeholder in it stays.
      {"#SERIAL", {"h", "ip", "#HOST", "u"}, {"#HOST"}},
      // An address holding the host placeholder gets the host, still one argument.
      {"--to=#IP", {"my host", "1.2.3.4#HOST", "s", "u"}, {"--to=1.2.3.4my host"}},
      {"-s #serial -x", {"h", "ip", "", "u"}, {"-s", "", "-x"}},
      {"\"#HOST and more\" ; #user", {"h;1", "ip", "s", "\"q\" x"}, {"h;1 and more", ";", "\"q\" x"}},
      {"", {"h", "ip", "s", "u"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AppArguments(c.param, c.pc), c.args) << c.param;
}

// Waits for the probe's output file (written by rename, so it is whole).
std::string WaitForFile(const std::string& path) {
  // The steady clock keeps the deadline right when the system time is changed. On a timeout the
  // text "(no output)" goes back, so the caller's comparison fails with a readable value.
  const auto end = std::chrono::steady_clock::now() + platform::testing::kChildDeadline;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return "(no output)";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return platform::testing::ReadFileBytes(path);
}

class RunAppEditTest : public testing::TConnectedTest {
 protected:
  // The child inherits the environment, so CLIENT_ARGS_PROBE_OUT has to be set before a program is
  // started. folder_ belongs to the base class and is therefore ready when out_ is built.
  RunAppEditTest() : out_("CLIENT_ARGS_PROBE_OUT", folder_.Tree().Abs("args")), form_(*dm_) {}
  // Fills a new entry but does not post it; that is left to AnwendungStarten or Finish. A failing
  // ASSERT leaves this helper only, not the calling test.
  void AddEntry(const std::string& name, const std::string& program, const std::string& param) {
    ASSERT_TRUE(form_.RunApps.Active());
    form_.NeueAnwendung();
    form_.RunApps.FieldByName("NAME")->SetAsString(name);
    form_.RunApps.FieldByName("APPLICATION")->SetAsString(program);
    form_.RunApps.FieldByName("APPPARAM")->SetAsString(param);
  }
  client::testing::ScopedEnv out_;
  TfmRunAppEdit form_;
};

TEST_F(RunAppEditTest, StartsTheProgramWithTheValuesAsData) {
  // The serial below carries "; touch" with this path. If a shell read the command line, the file
  // would appear.
  const std::string pwned = folder_.Tree().Abs("pwned");
  ASSERT_TRUE(form_.Prepare({"HOST 1", "10.0.0.9", "x; touch " + pwned, "O'Neil"}));
  EXPECT_EQ(form_.Caption(), "HOST 1");
  AddEntry("probe", client::testing::TestProgram("client_args_probe"), "-h #HOST --serial #serial \"#user\"");
  ASSERT_TRUE(form_.AnwendungStarten());
  EXPECT_TRUE(msgs_.All().empty());
  // The pending entry was stored before the start.
  EXPECT_EQ(dm_->SqlGetStr("SELECT APPPARAM FROM TRUNAPP"), "-h #HOST --serial #serial \"#user\"");
  // The probe ends each argument with a zero byte, so blanks and quotes inside an argument cannot
  // be taken for a boundary. The first literal is a std::string, as adding a char to a bare
  // literal would move the pointer.
  const std::string expect = std::string("-h") + '\0' + "HOST 1" + '\0' + "--serial" + '\0' + "x; touch " + pwned +
                             '\0' + "O'Neil" + '\0';
  // This wait comes before the look for pwned: once the output is there the program has run, and
  // the missing file means something.
  EXPECT_EQ(WaitForFile(folder_.Tree().Abs("args")), expect);
  EXPECT_FALSE(fs::exists(pwned));
  form_.Finish(1);
  EXPECT_FALSE(form_.RunApps.Active());
}

TEST_F(RunAppEditTest, AFailedStartOrARefusedPostIsShown) {
  ASSERT_TRUE(form_.Prepare({"h", "ip", "s", "u"}));
  AddEntry("missing", folder_.Tree().Abs("no-such-program"), "#HOST");
  EXPECT_FALSE(form_.AnwendungStarten());
  ASSERT_EQ(msgs_.Count(Kind::kError), 1u);
  // The system's error text reaches the user behind the path of the program.
  EXPECT_EQ(msgs_.Texts(Kind::kError)[0], folder_.Tree().Abs("no-such-program") + ": No such file or directory");
  msgs_.Clear();

  // NAME is required: the post is refused, nothing starts.
  AddEntry("", client::testing::TestProgram("client_args_probe"), "x");
  // AddEntry has set an empty text; Clear takes the field to null, which the post refuses.
  form_.RunApps.FieldByName("NAME")->Clear();
  EXPECT_FALSE(form_.AnwendungStarten());
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  // A program that must not start gives nothing to wait for, so it gets a fixed time to write its
  // output.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(folder_.Tree().Abs("args")));
  form_.Finish(2);
  // The entry "missing" was stored although its program could not start; the one without a name
  // was not.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TRUNAPP"), 1);
}

TEST_F(RunAppEditTest, EntriesBrowsedAndDeleted) {
  ASSERT_TRUE(form_.Prepare({"h", "ip", "s", "u"}));
  form_.NeueAnwendung();
  form_.ChooseApplication("/usr/bin/ssh");
  // An empty NAME is filled with the file name of the chosen program. The second choice replaces
  // APPLICATION only, as NAME then holds "ssh".
  EXPECT_EQ(form_.RunApps.FieldByName("NAME")->AsString(), "ssh");
  form_.ChooseApplication("/usr/bin/ping");
  EXPECT_EQ(form_.RunApps.FieldByName("NAME")->AsString(), "ssh");
  EXPECT_EQ(form_.RunApps.FieldByName("APPLICATION")->AsString(), "/usr/bin/ping");
  // Finish(1) stores the pending entry; no other post comes before the query.
  form_.Finish(1);
  EXPECT_EQ(dm_->SqlGetStr("SELECT NAME FROM TRUNAPP"), "ssh");

  ASSERT_TRUE(form_.Prepare({"h", "ip", "s", "u"}));
  // The refused question leaves the entry, the accepted one deletes it.
  msgs_.Answer(false);
  form_.AnwendungLoeschen();
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TRUNAPP"), 1);
  msgs_.Answer(true);
  form_.AnwendungLoeschen();
  // Both calls asked, so the same question stands there twice. Its literal is split after \xB6
  // because the "c" that follows would be read as another hex digit.
  EXPECT_EQ(msgs_.Texts(Kind::kQuestion),
            (std::vector<std::string>(2, "M\xC3\xB6" "chten Sie diesen Eintrag wirklich l\xC3\xB6schen?")));
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TRUNAPP"), 0);

  // Without CANINSERT no entry is begun.
  dm_->DBRecht = kAllRights & ~CANINSERT;
  form_.NeueAnwendung();
  // A begun entry would have left the table in an insert state.
  EXPECT_EQ(form_.RunApps.State(), platform::db::dsBrowse);
  form_.Finish(2);
}

}  // namespace
}  // namespace client::views
