/*
 * Pins down how scan values are cleaned, quoted and stamped, along with helpers for hashes, the
 * system caption and service paths. One table of cleaning cases serves twice, first for
 * CleanFieldValue alone and then for whole rows of TMemFields, which shows that both give the same
 * text. TMemFields is used in a fixed order: declare fields, add values, call GetCSV, then read
 * SCVStream. Errors in column names surface at GetCSV and leave the stream empty.
 */
#include "scan/QV_Routines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/fsroot.h"
#include "platform/text.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

// `in` is UTF-8, while `out` holds one byte per kept character: the umlaut C3 84 becomes the
// single byte C4.
struct CleanCase { const char* name; std::string in; std::string out; };
// The value is trimmed first and unsupported characters become blanks afterwards, so "abc" plus an
// accented e keeps a trailing blank. Replacement counts UTF-16 units, which is why a character
// outside the BMP leaves two blanks. Some literals are split before "b" because a hex escape takes
// every hex digit that follows: "\x80b" would be read as one escape.
const CleanCase kCleanCases[] = {
    {"plain", "abc", "abc"},
    {"trim blanks and controls", " \t\r\n abc \x01\x1f ", "abc"},
    {"only blanks", " \t \n ", ""},
    {"inner line feed", "a\nb", "a b"},
    {"quote and comma kept", "a\"b,c", "a\"b,c"},
    {"umlauts and section sign", "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC2\xA7",
     "\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xA7"},
    {"e acute, n tilde, euro, bar", "\xC3\xA9\xC3\xB1\xE2\x82\xAC|x", "    x"},
    {"caret and backtick", "^`", "  "},
    {"replacement after trim", "abc\xC3\xA9", "abc "},
    {"euro alone", "\xE2\x82\xAC", " "},
    {"non-BMP is two blanks", "a\xF0\x9F\x98\x80" "b", "a  b"},
    {"U+0080 kept as byte 0x80", "\xC2\x80", "\x80"},
    {"invalid UTF-8 byte", "a\xFF" "b", "a b"},
    {"decomposed umlaut loses its diaeresis", "a\xCC\x88", "a "},
};

TEST(CleanFieldValue, Table) {
  for (const CleanCase& c : kCleanCases)
    EXPECT_EQ(CleanFieldValue(std::string_view(c.in)), c.out) << c.name;
}

// A row value, given as UTF-8 or as UTF-16, is the cleaned text in quotes, inner ones doubled.
TEST(TMemFields, RowValuesAreTheCleanedTextQuoted) {
  for (const CleanCase& c : kCleanCases) {
    TMemFields f;
    // One field with two values makes two rows, so the expected text holds the same quoted line
    // twice.
    f.AddField("V=s");
    f.AddFieldValue("v", c.in);
    f.AddFieldValue("V", std::u16string_view(platform::Utf8ToUtf16(c.in)));
    f.GetCSV();
    std::string quoted = "\"";
    // Builds the expected quoting by hand: a"b,c becomes "a""b,c", with the comma unchanged.
    for (char ch : c.out) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    quoted += "\"\r\n";
    EXPECT_EQ(f.SCVStream(), "V=s\r\n" + quoted + quoted) << c.name;
  }
}

TEST(DateTimeToScanStamp, Table) {
  struct Case { const char* name; TDateTime value; const char* text; };
  // A stamp is the day number, with 1 Jan 0001 as day 1, then a colon and the milliseconds since
  // midnight: noon gives 43200000. A time that rounds up to 86400000 ms must carry into the next
  // day, so 738276 becomes 738277:0. On the day before 30 Dec 1899 the time still counts forward
  // from midnight, so 06:00 gives 21600000.
  const Case cases[] = {
      {"1 May 2022 12:00", EncodeDateTime(2022, 5, 1, 12), "738276:43200000"},
      {"30 Dec 1899", EncodeDateTime(1899, 12, 30), "693594:0"},
      {"1 Jan 0001", EncodeDateTime(1, 1, 1), "1:0"},
      {"midnight", EncodeDateTime(2024, 2, 29), "738945:0"},
      {"last millisecond", EncodeDateTime(2022, 5, 1, 23, 59, 59, 999), "738276:86399999"},
      {"23:59:59.9996 rounds to the next day",
       EncodeDateTime(2022, 5, 1) + (86399999.6 / 86400000.0), "738277:0"},
      {"before 1899 with time", EncodeDateTime(1899, 12, 29, 6), "693593:21600000"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeToScanStamp(c.value), c.text) << c.name;
}

TEST(TMemFields, RendersDeclarationsAndQuotedRows) {
  TMemFields f;
  // AddField takes "name=type" and returns the zero-based column index.
  EXPECT_EQ(f.AddField("POS=i"), 0);
  EXPECT_EQ(f.AddField("NAME=s"), 1);
  f.AddFieldValue("pos", "1");       // case-insensitive name
  f.AddFieldValue("NAME", "a\"b,c");
  f.AddFieldValue("POS", "2");
  f.AddFieldValue("Name", " \xC3\xA9 ");
  f.GetCSV();
  EXPECT_EQ(f.SCVStream(), "POS=i,NAME=s\r\n\"1\",\"a\"\"b,c\"\r\n\"2\",\" \"\r\n");
}

// A value for a name no field declares stops the section: rendering fails before anything is
// written, and the scan names the section and the name in its error line.
TEST(TMemFields, AnUndeclaredNameIsAnError) {
  struct Case {
    const char* what;
    std::vector<const char*> names;  // one value each, in order
  };
  const Case cases[] = {
      {"misspelt first column", {"PSO", "NAME"}},
      {"misspelt later column", {"POS", "NAEM"}},
      {"a second row misspelt", {"POS", "NAME", "POS", "NAMES"}},
  };
  for (const Case& c : cases) {
    TMemFields f;
    f.AddField("POS=i");
    f.AddField("NAME=s");
    // Adding a value under an unknown name does not throw; the error is raised only when the
    // section is rendered.
    for (const char* n : c.names) f.AddFieldValue(n, "1");
    EXPECT_THROW(f.GetCSV(), EUndeclaredField) << c.what;
    EXPECT_EQ(f.SCVStream(), "") << c.what;

    testing::StringOutput out;
    ScanContext ctx(out);
    try {
      // The same object has already failed in GetCSV once. WriteScanSection has to report the
      // error again, now as EScanError with the section name in front.
      WriteScanSection(ctx, "SOFTWARE", f);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EScanError& e) {
      const std::string bad = f.UndeclaredName();
      EXPECT_EQ(std::string(e.what()), "Section SOFTWARE: column \"" + bad + "\" is not declared")
          << c.what;
      // The reported name must be the misspelt one, not a declared column that happened to be used
      // in the same row.
      EXPECT_NE(bad, "POS") << c.what;
      EXPECT_NE(bad, "NAME") << c.what;
    }
    // Not even the section's header may reach the stream, or a reader would meet a section that
    // breaks off.
    EXPECT_EQ(ctx.ScanStream.Stream(), "") << c.what;
  }
}

TEST(TMemFields, EdgeCases) {
  {
    TMemFields f;  // no fields: nothing
    f.GetCSV();
    EXPECT_EQ(f.SCVStream(), "");
  }
  {
    TMemFields f;  // declared, no values: the declaration line alone
    f.AddField("POS=i");
    f.AddField("X=s");
    f.GetCSV();
    EXPECT_EQ(f.SCVStream(), "POS=i,X=s\r\n");
  }
  {
    TMemFields f;  // duplicate names: the second never gets a value, rendering fails
    // Names are matched without regard to case and the first match takes the value, so both values
    // go to "A" and "a" stays empty. Rendering the first row then asks "a" for a value it does not
    // have.
    f.AddField("A=s");
    f.AddField("a=s");
    f.AddFieldValue("A", "1");
    f.AddFieldValue("A", "2");
    EXPECT_THROW(f.GetCSV(), std::out_of_range);
    EXPECT_EQ(f.SCVStream(), "");
  }
  {
    TMemFields f;  // a later field with more values: the extra ones are ignored
    // The first field sets the number of rows. "A" has one value, so one row is written and the
    // "y" of "B" has no place.
    f.AddField("A=s");
    f.AddField("B=s");
    f.AddFieldValue("A", "1");
    f.AddFieldValue("B", "x");
    f.AddFieldValue("B", "y");
    f.GetCSV();
    EXPECT_EQ(f.SCVStream(), "A=s,B=s\r\n\"1\",\"x\"\r\n");
  }
}

// The text is converted to UTF-16 before hashing, so "abc" is hashed as the six bytes 61 00 62 00
// 63 00. The digest is written in upper-case hex.
TEST(StringSHA1, HashesUtf16LittleEndian) {
  // printf abc | iconv -t UTF-16LE | sha1sum
  EXPECT_EQ(StringSHA1("abc"), "9F04F41A848514162050E3D68C1A7ABB441DC2B5");
  // printf '' | sha1sum
  EXPECT_EQ(StringSHA1(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  // printf 'ä' | iconv -f UTF-8 -t UTF-16LE | sha1sum
  EXPECT_EQ(StringSHA1("\xC3\xA4"), "0C4BE47354ACEE929DD61DCCD42CCD7ED226B1C2");
}

TEST(GetOSCaptionWMI, WithoutWMITheDistributionsDisplayName) {
  scan::testing::TempDir dir;
  // Redirects the file lookups to the temporary directory, so the host's own os-release cannot
  // show through.
  platform::ScopedFsRoot root(dir.path());
  EXPECT_EQ(GetOSCaptionWMI(), "");  // no os-release
  std::filesystem::create_directories(dir.path() + "/etc");
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the second call. That call must see the new file, which means the earlier empty answer
  // may not be remembered.
  std::ofstream(dir.path() + "/etc/os-release")
      << "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
  EXPECT_EQ(GetOSCaptionWMI(), "Debian GNU/Linux 12 (bookworm)");
}

TEST(ServiceImageToFile, Table) {
  struct Case { const char* name; const char* image; const char* windir; const char* start;
                const char* file; };
  // `start` is the name held before the call and `file` the name after it. The path found is
  // upper-cased, except that a path under system32 is joined to the Windows folder in the spelling
  // given: system32\drivers\acpi.sys becomes C:\Windows\SYSTEM32\DRIVERS\ACPI.SYS. A trailing
  // backslash on that folder must not be doubled.
  const Case cases[] = {
      {"quoted exe with argument", "\"C:\\Program Files\\Svc\\svc.exe\" -k", "C:\\Windows", "old",
       "C:\\PROGRAM FILES\\SVC\\SVC.EXE"},
      {"driver below system32", "system32\\drivers\\acpi.sys", "C:\\Windows", "old",
       "C:\\Windows\\SYSTEM32\\DRIVERS\\ACPI.SYS"},
      {"nt path prefix", "\\??\\C:\\Windows\\system32\\svchost.exe -k netsvcs", "C:\\Windows\\",
       "old", "C:\\Windows\\SYSTEM32\\SVCHOST.EXE"},
      {"other drive is not found", "D:\\x\\y.exe", "C:\\Windows", "old", "old"},
      {"no extension leaves the name", "/usr/sbin/sshd -D", "", "old", "old"},
      {"no windows folder takes the path", "/opt/svc/agent.exe --x", "", "old",
       "/OPT/SVC/AGENT.EXE"},
      {"empty path empties the name", "", "C:\\Windows", "old", ""},
  };
  for (const Case& c : cases) {
    // The argument is read and written in place: some inputs leave the old name standing, whereas
    // an empty image clears it.
    std::string file = c.start;
    ServiceImageToFile(c.image, &file, c.windir);
    EXPECT_EQ(file, c.file) << c.name;
  }
}

}  // namespace
}  // namespace scan
