#include "client/ClientMessages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace client {
namespace {

using Kind = ScriptedMessages::Kind;

// The core only sees the interface.
bool ConfirmDelete(TMessages& m) {
  // Stops at a no, so the information appears in the record just once although the question is
  // asked twice.
  if (!m.AskYesNo("Möchten Sie diesen Eintrag wirklich löschen?")) return false;
  m.ShowInformation("gelöscht");
  return true;
}

TEST(ClientMessages, ScriptedDoubleRecordsAndAnswers) {
  ScriptedMessages m;
  m.Answer(true);
  m.Answer(false);
  EXPECT_TRUE(ConfirmDelete(m));
  EXPECT_FALSE(ConfirmDelete(m));
  m.ShowError("Fehler");
  // Both scripted answers are used up by now.
  EXPECT_FALSE(m.AskYesNo("unscripted"));  // beyond the script: the default, counted
  EXPECT_EQ(m.Unscripted(), 1);
  m.SetDefaultAnswer(true);
  EXPECT_TRUE(m.AskYesNo("unscripted"));
  EXPECT_EQ(m.Unscripted(), 2);

  const std::vector<ScriptedMessages::Shown> expect = {
      {Kind::kQuestion, "Möchten Sie diesen Eintrag wirklich löschen?"},
      {Kind::kInformation, "gelöscht"},
      {Kind::kQuestion, "Möchten Sie diesen Eintrag wirklich löschen?"},
      {Kind::kError, "Fehler"},
      {Kind::kQuestion, "unscripted"},
      {Kind::kQuestion, "unscripted"},
  };
  // Compares kinds, texts and their order in one go.
  EXPECT_EQ(m.All(), expect);
  EXPECT_EQ(m.Count(Kind::kError), 1u);
  EXPECT_EQ(m.Texts(Kind::kInformation), std::vector<std::string>{"gelöscht"});
}

// Reads back what was written to a temp file.
std::string Contents(std::FILE* f) {
  // Besides going to the start, rewind flushes and allows the change from writing to reading that
  // a stream opened for both needs.
  std::rewind(f);
  std::string s;
  int c;
  while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
  return s;
}

TEST(ClientMessages, ConsolePrintsAndReadsAnswers) {
  // Case and surrounding blanks do not matter, and a missing newline is fine. "jein" begins with
  // "j" and still means no, so the whole word counts. An empty line and the end of the input mean
  // no.
  const struct {
    const char* input;
    bool yes;
  } cases[] = {{"j\n", true},   {"JA\n", true}, {" yes \n", true}, {"y", true},
               {"n\n", false},  {"nein\n", false}, {"\n", false}, {"", false},
               {"jein\n", false}};
  for (const auto& c : cases) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(in && out && err);
    std::fputs(c.input, in);
    std::rewind(in);
    ConsoleMessages m(in, out, err);
    EXPECT_EQ(m.AskYesNo("Weiter?"), c.yes) << c.input;
    m.ShowInformation("Info");
    m.ShowError("Kaputt");
    // The question ends without a newline, so the information follows on the same line. Errors go
    // to the other stream.
    EXPECT_EQ(Contents(out), "Weiter? (j/n) Info\n") << c.input;
    EXPECT_EQ(Contents(err), "Kaputt\n") << c.input;
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace client
