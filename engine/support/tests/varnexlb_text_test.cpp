#include "engine/support/varnexlb_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/support/varnexcn.h"

namespace varnex {
namespace {

using namespace std::string_view_literals;

struct LikeCase {
  const char* text;
  const char* pattern;
  char escape;
  bool expected;
};

const LikeCase kLikeCases[] = {
    {"abc", "a%", 0, true},
    {"abc", "%c", 0, true},
    {"abc", "%b%", 0, true},
    {"abc", "a_c", 0, true},
    {"abc", "abc%", 0, true},
    {"abc", "abc", 0, true},
    {"abc", "ab", 0, false},
    {"abc", "abcd", 0, false},
    {"ab", "%x", 0, false},
    {"abcbc", "a%c", 0, true},
    {"abcbd", "a%c", 0, false},
    {"aab", "%a%b", 0, true},
    {"xaxb", "%a%b", 0, true},
    {"10%", "10\\%", '\\', true},
    {"100", "10\\%", '\\', false},
    {"a_c", "a\\_c", '\\', true},
    {"abc", "a\\_c", '\\', false},
    {"", "", 0, true},
    {"a", "", 0, false},
    {"", "%", 0, true},
    {"", "%%", 0, true},
    {"a", "a%%", 0, true},
    {"", "_", 0, false},
    {"ABC", "abc", 0, false},          // case counts
    {"\xE4pfel", "\xE4%", 0, true},   // ä
    {"\xC4pfel", "\xE4%", 0, false},  // Ä is another byte without a locale
};

TEST(LikeMatch, PatternTable) {
  for (const auto& c : kLikeCases) {
    EXPECT_EQ(LikeMatch(0, c.text, c.pattern, c.escape), c.expected)
        << "'" << c.text << "' LIKE '" << c.pattern << "'";
  }
}

TEST(LikeMatch, UnderALocaleDiacriticsAreIgnoredCaseIsNot) {
  constexpr uint32_t kGerman = 0x0407;
  EXPECT_TRUE(LikeMatch(kGerman, "\xE4pfel", "apf%"));
  EXPECT_FALSE(LikeMatch(kGerman, "Apfel", "apf%"));
  EXPECT_TRUE(LikeMatch(kGerman, "M\xFCller", "M_ller"));
}

TEST(LikeMatch, ManyWildcardsStayLinear) {
  const std::string text(20000, 'a');
  const std::string pattern = "%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b";
  EXPECT_FALSE(LikeMatch(0, text, pattern));
  EXPECT_FALSE(WildcardMatch(text, "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", false, false));
  EXPECT_TRUE(LikeMatch(0, text + "b", pattern));
}

// Random patterns over a small alphabet, checked against sqlite3's LIKE.
TEST(LikeMatch, AgreesWithSqlite) {
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3";
  std::mt19937 rng(7);
  const char textChars[] = "ab";
  const char patternChars[] = "ab%_";
  std::vector<std::pair<std::string, std::string>> cases;
  for (int i = 0; i < 400; ++i) {
    std::string t, p;
    for (int n = int(rng() % 7); n > 0; --n) t += textChars[rng() % 2];
    for (int n = int(rng() % 6); n > 0; --n) p += patternChars[rng() % 4];
    cases.emplace_back(t, p);
  }
  const auto script = std::filesystem::temp_directory_path() /
                      ("like_" + std::to_string(::getpid()) + ".sql");
  {
    std::ofstream out(script);
    out << "PRAGMA case_sensitive_like=ON;\n";
    for (const auto& [t, p] : cases) out << "SELECT '" << t << "' LIKE '" << p << "';\n";
  }
  FILE* pipe = popen(("sqlite3 < " + script.string()).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<bool> peer;
  char line[16];
  while (fgets(line, sizeof line, pipe)) peer.push_back(line[0] == '1');
  pclose(pipe);
  std::filesystem::remove(script);
  ASSERT_EQ(peer.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(LikeMatch(0, cases[i].first, cases[i].second), peer[i])
        << "'" << cases[i].first << "' LIKE '" << cases[i].second << "'";
}

TEST(WildcardMatch, FileAndSqlStyle) {
  struct Case {
    const char* text;
    const char* pattern;
    bool sqlStyle;
    bool caseSensitive;
    bool expected;
  } cases[] = {
      {"Admin", "adm*", false, false, true},
      {"Admin", "adm*", false, true, false},
      {"Admin", "*", false, false, true},
      {"", "*", false, false, true},
      {"abc", "a?c", false, false, false},
      {"a?c", "a?c", false, false, true},
      {"192.168.1.7", "192.168.*", false, false, true},
      {"192.168.1.7", "*.7", false, false, true},
      {"192.168.1.7", "10.*", false, false, false},
      {"\xE4rger", "\xC4*", false, false, true},
      {"abc", "a_c", true, false, true},
      {"abc", "A%", true, false, true},
      {"abc", "a*", true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.sqlStyle, c.caseSensitive), c.expected)
        << c.text << " ~ " << c.pattern;
  }
  EXPECT_TRUE(WildcardMatch("a*b", "a\\*b", false, true, '\\'));
  EXPECT_FALSE(WildcardMatch("axb", "a\\*b", false, true, '\\'));
}

TEST(TextRoutines, StringsAndQuoting) {
  EXPECT_EQ(QuotedSQLString(""), "''");
  EXPECT_EQ(QuotedSQLString("\r"), "''+#13");
  EXPECT_EQ(QuotedSQLString("ab\r\ncd"), "'ab'+#13+#10+'cd'");
  EXPECT_EQ(QuotedSQLString("O'Neil"), "'O''Neil'");
  EXPECT_EQ(QuotedSQLString("x\t"), "'x'+#9");

  EXPECT_EQ(UndoubleQuotes('"', "\"\"\"\""), "\"\"");
  EXPECT_EQ(UndoubleQuotes('\'', "it''s \"\"x\"\""), "it's \"\"x\"\"");
  EXPECT_EQ(UndoubleQuotes(0, "it''s \"\"x\"\""), "it's \"x\"");

  std::string text = "a,,b";
  EXPECT_EQ(ExtractNextItem(text, ','), "a");
  EXPECT_EQ(ExtractNextItem(text, ','), "");
  EXPECT_EQ(ExtractNextItem(text, ','), "b");
  EXPECT_EQ(text, "");
  std::vector<std::string> list = {"old"};
  StringToStrings("a,,b,", ',', list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));

  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadRight("abcd", 3, ' '), "abcd");
  EXPECT_EQ(RepeatString("ab", 3), "ababab");
  EXPECT_EQ(RepeatString("ab", 0), "");
  EXPECT_EQ(LeftString("abc", 5), "abc");
  EXPECT_EQ(RightString("abc", 2), "bc");
  EXPECT_EQ(MidString("abcdef", 2, 3), "bcd");
  EXPECT_EQ(MidString("abc", 5, 1), "");
  EXPECT_EQ(SubStringPos("b", "abcb"), 2);
  EXPECT_EQ(LastSubStringPos("b", "abcb"), 4);
  EXPECT_EQ(SubStringPos("x", "abc"), 0);
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\n"), "ab");
  EXPECT_EQ(CharSetToString(StringToCharSet("cab\0a"sv)), "abc");
}

TEST(TextRoutines, Buffers) {
  char buffer[64] = "xxabcxx";
  TrimCharBuffer(buffer, 'x');
  EXPECT_STREQ(buffer, "abc");
  char out[64];
  CopyBufferChars("abcdef", 3, out);
  EXPECT_STREQ(out, "abc");
  RightOfBuffer("abcdef", 2, out);
  EXPECT_STREQ(out, "ef");
  RightOfBuffer("ab", 3, out);
  EXPECT_STREQ(out, "");
  RepeatIntoBuffer("ab", 0, out);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(BufferSubStringPos("cd", "abcd"), 3);
  EXPECT_EQ(CountOccurrences("aa", "aaaaa"), 2);
  EXPECT_EQ(ReplacedLength("aa", "b", "aaaaa"), 3);
  ReplaceAllInBuffer("aa", "b", "aaaaa", out);
  EXPECT_STREQ(out, "bba");
  EXPECT_EQ(ReplacedLength("a", "xyz", "banana"), 12);
  ReplaceAllInBuffer("a", "xyz", "banana", out);
  EXPECT_STREQ(out, "bxyznxyznxyz");
  ReplaceAllInBuffer("a", "a", "banana", out);
  EXPECT_STREQ(out, "banana");
}

TEST(TextRoutines, PathsAndFileNames) {
  EXPECT_EQ(ForceFileExtension("cust", ".dat", ".dat"), "cust.dat");
  EXPECT_EQ(ForceFileExtension(" cust.dat ", ".dat", ".idx"), "cust.idx");
  EXPECT_EQ(ForceFileExtension("cust.DAT", ".dat", ".idx"), "cust.idx");
  EXPECT_EQ(ForceFileExtension("my.table", ".dat", ".dat"), "my.table.dat");
  EXPECT_EQ(RemoveFileExtension("c:\\data.dir\\table", ""), "c:\\data.dir\\table");
  EXPECT_EQ(RemoveFileExtension("table.dat", ""), "table");
  EXPECT_EQ(RemoveFileExtension("table.dat", ".DAT"), "table");
  EXPECT_EQ(RemoveFileExtension("table.dat", ".idx"), "table.dat");
  EXPECT_EQ(ExtractBaseFileName("c:\\db\\customer.dat", ".dat"), "customer");
  EXPECT_EQ(ExtractBaseFileName("/srv/db/customer.dat", ""), "customer");

  struct Case {
    const char* name;
    bool path;
  } names[] = {{"customer", false}, {"c:customer", true}, {"data\\customer", true},
               {"/x", true},        {"sub/x", true},      {"..\\x", true},
               {"my.table", false}};
  for (const auto& c : names) EXPECT_EQ(ContainsPath(c.name), c.path) << c.name;

  EXPECT_TRUE(IsMemoryDatabaseName("\\\\MEMORY\\"));
  EXPECT_TRUE(IsMemoryDatabaseName("memory"));
  EXPECT_FALSE(IsMemoryDatabaseName("memory2"));

  EXPECT_EQ(AddTrailingBackslash(" c:\\db "), "c:\\db\\");
  EXPECT_EQ(AddTrailingBackslash(""), "");
  EXPECT_EQ(AddTrailingBackslash("c:\\"), "c:\\");
  EXPECT_EQ(RemoveTrailingBackslash("db\\\\"), "db\\");
  EXPECT_EQ(RemoveLeadingBackslash("\\db"), "db");
  EXPECT_EQ(StripBackslashes("\\\\db\\x\\\\"), "db\\x");
  EXPECT_EQ(SlashesToBackslashes("a/b/c"), "a\\b\\c");
}

TEST(TextRoutines, ClassesWordsAndTypeNames) {
  EXPECT_TRUE(IsIdentStartChar('_'));
  EXPECT_TRUE(IsIdentStartChar('\x80'));
  EXPECT_TRUE(IsIdentStartChar('\xFE'));
  EXPECT_FALSE(IsIdentStartChar('\xFF'));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_TRUE(IsIdentExtraChar('@'));
  EXPECT_FALSE(IsIdentExtraChar('#'));
  EXPECT_TRUE(IsDefaultSpaceChar('`'));
  EXPECT_TRUE(IsDefaultSpaceChar('>'));
  EXPECT_FALSE(IsDefaultSpaceChar('?'));
  const auto spaces = DefaultTextIndexSpaceChars();
  EXPECT_TRUE(spaces.test(1) && spaces.test(32) && spaces.test('*') && spaces.test('\\'));
  EXPECT_FALSE(spaces.test(0) || spaces.test('a') || spaces.test('?'));
  const auto include = DefaultTextIndexIncludeChars();
  EXPECT_EQ(include.count(), 26u + 26u + 1u + 10u + 127u);
  EXPECT_EQ(DefaultTextIndexStopWords.front(), "A");
  EXPECT_EQ(DefaultTextIndexStopWords.back(), "WILL");

  EXPECT_EQ(OptimizeLevelToString(TVARNEXOptimizeLevel::olPartial), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(JoinTypeToString(TVARNEXJoinType::jtNone), "CARTESIAN JOIN");
  EXPECT_EQ(JoinTypeToString(TVARNEXJoinType::jtRightOuter), "");
  EXPECT_EQ(MergeTypeToString(TVARNEXMergeType::mtExceptAll), "EXCEPT ALL");
  EXPECT_EQ(MergeTypeToString(TVARNEXMergeType::mtNone), "");

  struct Case {
    uint8_t type, sub;
    int32_t size, decimals;
    const char* name;
  } types[] = {
      {dtString, 0, 21, 0, "VARCHAR(20)"},   {dtString, stFixedChar, 11, 0, "CHAR(10)"},
      {dtString, stWideChar, 21, 0, "WIDECHAR(20)"}, {dtString, stGUID, 39, 0, "GUID"},
      {dtBlob, stMemo, 0, 0, "MEMO"},        {dtBlob, stGraphic, 0, 0, "GRAPHIC"},
      {dtBlob, 0, 0, 0, "BLOB"},             {dtInteger, stAutoInc, 4, 0, "AUTOINC"},
      {dtInteger, 0, 4, 0, "INTEGER"},       {dtFloat, stMoney, 8, 0, "MONEY"},
      {dtFloat, 0, 8, 0, "FLOAT"},           {dtBCD, 0, 34, 2, "DECIMAL(0,2)"},
      {dtBytes, 0, 16, 0, "BYTES(16)"},      {dtVarBytes, 0, 30, 0, "VARBYTES(30)"},
      {dtDate, 0, 4, 0, "DATE"},             {dtTime, 0, 4, 0, "TIME"},
      {dtTimeStamp, 0, 8, 0, "TIMESTAMP"},   {dtBoolean, 0, 2, 0, "BOOLEAN"},
      {dtSmallInt, 0, 2, 0, "SMALLINT"},     {dtWord, 0, 2, 0, "WORD"},
      {dtLargeInt, 0, 8, 0, "LARGEINT"},     {99, 0, 8, 0, ""},
  };
  for (const auto& t : types)
    EXPECT_EQ(DataTypeToSQLString(t.type, t.sub, t.size, t.decimals), t.name) << +t.type;
}

TEST(TextRoutines, ScrambleIsSymmetric) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  const auto original = data;
  ScrambleBuffer(data.data(), data.size(), 0x5C, 0xA3);
  EXPECT_NE(data, original);
  EXPECT_EQ(data[0], uint8_t(0 ^ 0x5C ^ 0xA3));
  EXPECT_EQ(data[1], uint8_t(1 ^ 0x5D ^ 0xA2));
  ScrambleBuffer(data.data(), data.size(), 0x5C, 0xA3);
  EXPECT_EQ(data, original);
  ScrambleBuffer(nullptr, 0, 1, 2);
}

TEST(TextRoutines, FreeAndNilObjectClearsFirst) {
  struct Probe {
    Probe** seen;
    ~Probe() { EXPECT_EQ(*seen, nullptr); }
  };
  Probe* p = nullptr;
  p = new Probe{&p};
  FreeAndNilObject(p);
  EXPECT_EQ(p, nullptr);
  FreeAndNilObject(p);
}

}  // namespace
}  // namespace varnex
