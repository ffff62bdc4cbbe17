#include "engine/components/varnexdb_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/db/sysutils.h"

namespace varnex {
namespace {

using platform::db::EncodeDate;
using platform::db::EncodeTime;

class EngineTest : public ::testing::Test {
 protected:
  TVARNEXEngine engine;
  TVARNEXEngineInstance& I = *engine.Instance();
};

TEST_F(EngineTest, SettingsApplyTheirRulesAndReachTheManager) {
  I.SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(I.Settings().MaxTableIndexBufferSize, 32768u);
  I.SetMaxTableDataBufferCount(3);
  EXPECT_EQ(I.Settings().MaxTableDataBufferCount, 16u);
  EXPECT_EQ(I.Handle()->MaxDataBufferCount, 16u);
  I.SetMaxTableBlobBufferCount(100);
  EXPECT_EQ(I.Settings().MaxTableBlobBufferCount, 100u);
  // Each buffer setting reaches its own field of the manager.
  TVARNEXEngineManager& m = *I.Handle();
  const struct {
    std::function<void(std::uint32_t)> set;
    const std::uint32_t& field;
    std::uint32_t value;
  } buffers[] = {
      {[&](std::uint32_t v) { I.SetMaxTableDataBufferSize(v); }, m.MaxDataBufferSize, 40960},
      {[&](std::uint32_t v) { I.SetMaxTableDataBufferCount(v); }, m.MaxDataBufferCount, 17},
      {[&](std::uint32_t v) { I.SetMaxTableIndexBufferSize(v); }, m.MaxIndexBufferSize, 49152},
      {[&](std::uint32_t v) { I.SetMaxTableIndexBufferCount(v); }, m.MaxIndexBufferCount, 9},
      {[&](std::uint32_t v) { I.SetMaxTableBlobBufferSize(v); }, m.MaxBlobBufferSize, 12288},
      {[&](std::uint32_t v) { I.SetMaxTableBlobBufferCount(v); }, m.MaxBlobBufferCount, 33},
  };
  for (const auto& b : buffers) {
    b.set(b.value);
    EXPECT_EQ(b.field, b.value);
  }

  I.SetTableFilterIndexThreshhold(150);
  EXPECT_EQ(I.Settings().TableFilterIndexThreshhold, 1);
  I.SetTableFilterIndexThreshhold(100);
  EXPECT_EQ(I.Settings().TableFilterIndexThreshhold, 100);
  EXPECT_EQ(I.Handle()->FilterIndexThreshhold, 100);

  I.SetTableMaxReadLockCount(0);
  EXPECT_EQ(I.Settings().TableMaxReadLockCount, 100);

  I.SetExtension(TVARNEXEngineInstance::exData, "dat2");
  EXPECT_EQ(I.Extension(TVARNEXEngineInstance::exData), ".dat2");
  EXPECT_EQ(I.Handle()->DataExtension, ".dat2");
  I.SetExtension(TVARNEXEngineInstance::exBlobTemp, ".tmb");
  EXPECT_EQ(I.Handle()->BlobTempExtension, ".tmb");
  I.SetExtension(TVARNEXEngineInstance::exData, "");
  EXPECT_EQ(I.Extension(TVARNEXEngineInstance::exData), ".dat2");
}

TEST_F(EngineTest, AnActiveEngineRefusesChangedSettingsButAcceptsTheSameValue) {
  bool started = false, stopped = false;
  I.OnStartup = [&](TVARNEXEngineInstance*) { started = true; };
  I.OnShutdown = [&](TVARNEXEngineInstance*) { stopped = true; };
  EXPECT_THROW(I.IsValidLocale(0), platform::db::EDatabaseError);
  engine.SetActive(true);
  EXPECT_TRUE(started);
  EXPECT_TRUE(engine.Active());
  EXPECT_TRUE(I.IsValidLocale(0));

  I.SetServerMainPort(12005);
  try {
    I.SetServerMainPort(12100);
    ADD_FAILURE() << "accepted";
  } catch (const platform::db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation when the engine is active");
  }
  EXPECT_EQ(I.Settings().ServerMainPort, 12005);
  EXPECT_THROW(I.SetMaxTableIndexBufferSize(1), platform::db::EDatabaseError);
  // Clamped to the value in force: no change, no refusal.
  I.SetMaxTableIndexBufferSize(65536);
  I.FilterRecordCounts = false;

  engine.SetActive(false);
  EXPECT_TRUE(stopped);
  I.SetServerMainPort(12100);
  EXPECT_EQ(I.Settings().ServerMainPort, 12100);
}

TEST_F(EngineTest, ComponentsShareOneInstanceThatTheLastOneFrees) {
  {
    TVARNEXEngine second;
    EXPECT_EQ(second.Instance(), &I);
    I.SetServerName("Depot");
  }
  EXPECT_EQ(GetEngineInstance(), &I);
  EXPECT_EQ(I.Settings().ServerName, "Depot");
  EXPECT_EQ(EngineManager(), I.Handle());
}

TEST_F(EngineTest, SessionNumbersReuseTheLowestFreeOne) {
  EXPECT_EQ(I.AllocateSessionNumber(), 0);
  EXPECT_EQ(I.AllocateSessionNumber(), 1);
  EXPECT_EQ(I.AllocateSessionNumber(), 2);
  I.FreeSessionNumber(1);
  I.FreeSessionNumber(-1);
  I.FreeSessionNumber(99);
  EXPECT_EQ(I.AllocateSessionNumber(), 1);
  EXPECT_EQ(I.AllocateSessionNumber(), 3);
}

TEST(EngineLiterals, QuotedSQLStrWritesControlCharactersOutsideTheQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "''"},
      {"O'Brien", "'O''Brien'"},
      {"a\r\nb", "'a'+#13+#10+'b'"},
      {"\tx", "''+#9+'x'"},
      {"a\r", "'a'+#13"},
      {"Größe", "'Größe'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TVARNEXEngine::QuotedSQLStr(in), out) << in;
}

TEST(EngineLiterals, TimesAndDatesRoundTrip) {
  struct Case {
    int h, m, s, ms;
    bool military;
    const char* text;
  } cases[] = {
      {13, 5, 7, 0, false, "01:05:07 PM"},  {0, 30, 0, 0, false, "12:30 AM"},
      {12, 0, 0, 0, false, "12:00 PM"},     {10, 30, 15, 5, true, "10:30:15.5"},
      {10, 30, 0, 500, true, "10:30:00.500"}, {23, 59, 59, 999, true, "23:59:59.999"},
  };
  for (const Case& c : cases) {
    const double t = EncodeTime(c.h, c.m, c.s, c.ms);
    EXPECT_EQ(TVARNEXEngine::TimeToAnsiStr(t, c.military), c.text);
    EXPECT_NEAR(TVARNEXEngine::AnsiStrToTime(c.text), t, 1e-9) << c.text;
  }
  EXPECT_NEAR(TVARNEXEngine::AnsiStrToTime("1:05 pm"), EncodeTime(13, 5, 0, 0), 1e-9);
  EXPECT_NEAR(TVARNEXEngine::AnsiStrToTime("12:15 AM"), EncodeTime(0, 15, 0, 0), 1e-9);

  const double d = EncodeDate(2024, 3, 5);
  EXPECT_EQ(TVARNEXEngine::DateToAnsiStr(d), "2024-03-05");
  EXPECT_EQ(TVARNEXEngine::AnsiStrToDate("2024-3-5"), d);
  const double dt = d + EncodeTime(13, 5, 7, 0);
  EXPECT_EQ(TVARNEXEngine::DateTimeToAnsiStr(dt, true), "2024-03-05 13:05:07");
  EXPECT_NEAR(TVARNEXEngine::AnsiStrToDateTime("2024-03-05 01:05:07 PM"), dt, 1e-9);
}

TEST(EngineLiterals, OtherValuesRoundTripAndBadTextIsAConversionError) {
  EXPECT_EQ(TVARNEXEngine::BooleanToAnsiStr(true), "True");
  EXPECT_TRUE(TVARNEXEngine::AnsiStrToBoolean("tRuE"));
  EXPECT_EQ(TVARNEXEngine::FloatToAnsiStr(1.5), "1.5");
  EXPECT_EQ(TVARNEXEngine::AnsiStrToFloat("-2.25"), -2.25);
  EXPECT_EQ(TVARNEXEngine::CurrToAnsiStr(platform::db::Currency::FromScaled(123456)), "12.3456");
  EXPECT_EQ(TVARNEXEngine::AnsiStrToCurr("12.3456").scaled, 123456);

  const std::pair<std::function<void()>, const char*> bad[] = {
      {[] { TVARNEXEngine::AnsiStrToTime("1030"); }, "'1030' is not a valid time"},
      {[] { TVARNEXEngine::AnsiStrToDate("2024-02-30"); }, "'2024-02-30' is not a valid date"},
      {[] { TVARNEXEngine::AnsiStrToBoolean("Ja"); }, "'Ja' is not a valid boolean"},
  };
  for (const auto& [call, message] : bad) {
    try {
      call();
      ADD_FAILURE() << message;
    } catch (const platform::db::EConvertError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

}  // namespace
}  // namespace varnex

namespace varnex {
namespace {

TEST(EngineComponent, EveryComponentForwardsToTheOneInstance) {
  TVARNEXEngine first, second;
  const std::uint32_t count = first.Settings().MaxTableDataBufferCount;
  second.SetMaxTableDataBufferCount(3);
  EXPECT_EQ(first.Settings().MaxTableDataBufferCount, 16u);
  second.SetMaxTableDataBufferCount(count);
  second.SetExtension(TVARNEXEngineInstance::exBlob, "blob2");
  EXPECT_EQ(first.Extension(TVARNEXEngineInstance::exBlob), ".blob2");
  second.SetExtension(TVARNEXEngineInstance::exBlob, ".blb");
  second.SetFilterRecordCounts(false);
  EXPECT_FALSE(first.FilterRecordCounts());
  second.SetFilterRecordCounts(true);
  const std::int32_t n = first.AllocateSessionNumber();
  EXPECT_EQ(second.AllocateSessionNumber(), n + 1);
  second.FreeSessionNumber(n + 1);
  first.FreeSessionNumber(n);
}

TEST(EngineTextIndex, WordListsAndDefaultParameters) {
  InitializeEngineComponents();
  TVARNEXStringList stop;
  std::string space = "x", include = "y";
  TVARNEXEngine::GetDefaultTextIndexParams(stop, space, include);
  EXPECT_EQ(stop.Count(), 22);
  EXPECT_GE(stop.IndexOf("which"), 0);
  std::string controls;
  for (char c = 1; c <= 32; ++c) controls += c;
  EXPECT_EQ(space, controls + "*+,-./:;<=>\\`");
  EXPECT_EQ(include.substr(0, 10), "0123456789");
  EXPECT_NE(include.find("\xC3\xA9"), std::string::npos);  // é (code 233) as UTF-8
  EXPECT_EQ(include.find("\xC3\xBF"), std::string::npos);  // ÿ (code 255) is not included

  TVARNEXStringList words;
  TVARNEXEngine engine;
  struct Case {
    bool occurrences;
    std::vector<std::pair<std::string, int>> expected;
  } cases[] = {{true, {{"and", 1}, {"Cat", 2}, {"dog", 1}, {"The", 2}}},
               {false, {{"and", 8}, {"Cat", 4}, {"dog", 21}, {"The", 0}}}};
  for (const Case& c : cases) {
    engine.BuildWordList("", "", "The Cat and the cat, dog", words, space, include, c.occurrences, false);
    std::vector<std::pair<std::string, int>> got;
    for (int i = 0; i < words.Count(); ++i) got.emplace_back(words[i], words.Objects(i));
    EXPECT_EQ(got, c.expected);
  }
  FinalizeEngineComponents();
}

}  // namespace
}  // namespace varnex

namespace varnex {
namespace {

TEST(EngineHooks, SettingAHookInstallsItAndClearingItRestoresTheEngine) {
  TVARNEXEngine engine;
  TVARNEXEngineInstance& I = *engine.Instance();
  TVARNEXEngineEvents& manager = I.Handle()->Events;
  EXPECT_FALSE(manager.OnCompress);
  int compressed = 0;
  engine.SetOnCompress([&](TVARNEXEngineInstance* Sender, const void*, std::size_t, int, TVARNEXByteBuffer& Out) {
    EXPECT_EQ(Sender, &I);
    ++compressed;
    Out = {1, 2, 3};
  });
  ASSERT_TRUE(manager.OnCompress);
  TVARNEXByteBuffer out;
  EXPECT_TRUE(manager.OnCompress("abc", 3, out, 6));
  EXPECT_EQ(out, (TVARNEXByteBuffer{1, 2, 3}));
  EXPECT_EQ(compressed, 1);
  engine.SetOnCompress(nullptr);
  EXPECT_FALSE(manager.OnCompress);

  // The token filter decides which words a word list keeps; texts arrive as UTF-8.
  std::vector<std::string> seen;
  engine.SetOnTextIndexTokenFilter([&](TVARNEXEngineInstance*, const std::string& Table, const std::string& Field,
                                       const std::string& Token, bool& Include) {
    EXPECT_TRUE(Table.empty());
    EXPECT_EQ(Field, "NOTE");
    seen.push_back(Token);
    Include = Token != "skip";
  });
  TVARNEXStringList words;
  std::string space, include;
  TVARNEXStringList stop;
  TVARNEXEngine::GetDefaultTextIndexParams(stop, space, include);
  engine.BuildWordList("t", "NOTE", "keep skip Müller", words, space, include, false, false);
  EXPECT_EQ(seen, (std::vector<std::string>{"keep", "skip", "Müller"}));
  ASSERT_EQ(words.Count(), 2);
  EXPECT_EQ(words[1], "Müller");
  engine.SetOnTextIndexTokenFilter(nullptr);
  engine.BuildWordList("t", "NOTE", "keep skip", words, space, include, false, false);
  EXPECT_EQ(words.Count(), 2);

  std::string text = "a\xFC";  // Windows-1252 inside
  engine.SetOnTextIndexFilter(
      [](TVARNEXEngineInstance*, const std::string&, const std::string&, std::string& Text) { Text += " ö"; });
  manager.OnTextIndexFilter("F", text);
  EXPECT_EQ(text, "a\xFC \xF6");
  engine.SetOnTextIndexFilter(nullptr);
  EXPECT_FALSE(manager.OnTextIndexFilter);
}

// Values stay with their words whichever way the list changes, the base list's own calls
// (as the engine's stop-word and word-list code makes them) included.
TEST(EngineTextIndex, WordListValuesStayWithTheirWords) {
  TVARNEXStringList words;
  words.AddObject("m", 5);
  TVARNEXLocaleStringList& base = words;
  base.Add("a");  // no value, lands before "m"
  EXPECT_EQ(words.AddObject("z", 7), 2);
  EXPECT_EQ(words.AddObject("M", 9), 1);  // already there: keeps its own value
  base.SetSorted(false);
  base.Add("b");  // appended
  base.SetSorted(true);  // sorted again
  base.SetLocaleID(1033);
  base.Delete(base.IndexOf("a"));
  std::vector<std::pair<std::string, int>> got;
  for (int i = 0; i < words.Count(); ++i) got.emplace_back(words[i], words.Objects(i));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"b", 0}, {"m", 5}, {"z", 7}}));
  EXPECT_EQ(words.Objects(3), 0);
  base.Clear();
  EXPECT_EQ(words.AddObject("q", 1), 0);
  EXPECT_EQ(words.Objects(0), 1);
}

}  // namespace
}  // namespace varnex
