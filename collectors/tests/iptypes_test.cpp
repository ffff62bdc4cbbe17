/*
 * Checks the conversions of IPv4 and IPv6 addresses between numbers, texts, URLs and fractions,
 * along with IPv6 arithmetic, the object wrapper and a few functions bound at run time. Most tests
 * are tables of inputs and exact results, including the texts that must be refused. A seeded
 * random test sends addresses through the printers and parsers and holds them against the C
 * library, so that a mistake shared by both directions would still show.
 */
#include "collectors/Sorvik_IPTypes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/fsroot.h"

namespace sorvik {
namespace {

// SetGroup counts from the right, so the first group of the text goes to index 7 and the last to
// 0. Pass exactly eight groups: fewer leave the right end zero, more would run into negative
// indexes.
TIPv6 Make(std::initializer_list<uint16_t> text_order) {
  TIPv6 a;
  int i = 7;
  for (uint16_t g : text_order) a.SetGroup(i--, g);
  return a;
}

TEST(IPTypes, IPv4Texts) {
  const uint8_t bytes[4] = {192, 168, 1, 20};
  uint32_t little;
  // The bytes are in network order. On a little-endian machine they load as 0x1401A8C0, and
  // SwapDWord turns that into 0xC0A80114, with the first octet on top as IPv4ToStr expects.
  std::memcpy(&little, bytes, 4);
  EXPECT_EQ(IPv4ToStr(SwapDWord(little)), "192.168.1.20");
  EXPECT_EQ(SwapDWord(0x01020304u), 0x04030201u);
  EXPECT_EQ(IPv4ToStrOutwritten(0x0A000105u), "010.000.001.005");
  // The parser is lenient about values and strict about their number: 300, x and -3 each become 0
  // and a fifth part is ignored, but fewer than four parts throw.
  EXPECT_EQ(StrToIPv4("10.1.300.7"), 0x0A010007u);
  EXPECT_EQ(StrToIPv4("1.2.3.4.99"), 0x01020304u);
  EXPECT_EQ(StrToIPv4("x.2.-3.4"), 0x00020004u);
  EXPECT_THROW(StrToIPv4("1.2.3"), EIPv4Error);
  try {
    StrToIPv4("1.2");
  } catch (const EIPv4Error& e) {
    EXPECT_STREQ(e.what(), "'1.2' is not a valid IPv4 address");
  }
  EXPECT_EQ(IPv4ToURL(0x7F000001u), "http://127.0.0.1/");
  // A port that is passed is written out, here even 80; without one the URL has none.
  EXPECT_EQ(IPv4ToURL(0x7F000001u, "https", 80), "https://127.0.0.1:80/");
  EXPECT_EQ(IPv4ToURL(0x7F000001u, "http", 8080), "http://127.0.0.1:8080/");
  // The scale divides by 0xFFFFFFFF, not by 2 to the power of 32, so the highest address is
  // exactly 1.
  EXPECT_DOUBLE_EQ(IPv4ToDouble(0xFFFFFFFFu), 1.0);
  for (uint32_t v : {0u, 1u, 0x80000000u, 0xC0A80114u, 0xFFFFFFFFu})
    EXPECT_EQ(ScaleToIPv4(IPv4ToExtended(v)), v);
}

TEST(IPTypes, IPv6Parsing) {
  struct Case {
    const char* text;
    TIPv6 expected;
  };
  // A ninth part is ignored, as the junk row shows. "::" may stand for a single zero group:
  // 1::2:0:0:0:0:3 names seven groups, so one is filled in. A dotted tail fills the last two
  // groups, 192.168 becoming 0xC0A8 and 1.20 becoming 0x0114.
  const Case good[] = {
      {"::", TIPv6{}},
      {"::1", Make({0, 0, 0, 0, 0, 0, 0, 1})},
      {"1::", Make({1, 0, 0, 0, 0, 0, 0, 0})},
      {"fe80::1:2:3:4", Make({0xFE80, 0, 0, 0, 1, 2, 3, 4})},
      {"1:2:3:4:5:6:7:8", Make({1, 2, 3, 4, 5, 6, 7, 8})},
      {"1:2:3:4:5:6:7:8:junk", Make({1, 2, 3, 4, 5, 6, 7, 8})},
      {"1::2:0:0:0:0:3", Make({1, 0, 2, 0, 0, 0, 0, 3})},
      {"::ffff:192.168.1.20", Make({0, 0, 0, 0, 0, 0xFFFF, 0xC0A8, 0x0114})},
      {"::FFFF:10.0.0.1", Make({0, 0, 0, 0, 0, 0xFFFF, 0x0A00, 0x0001})},
      {"ABCD:ef01::", Make({0xABCD, 0xEF01, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : good) EXPECT_EQ(StrToIPv6(c.text), c.expected) << c.text;
  // Refused are too few groups, a second "::", a single colon at the end, more than four digits
  // and a dotted tail after anything but ffff. The dotted tail is strict: 256 is an error here,
  // while StrToIPv4 would read it as 0.
  const char* bad[] = {"1:2:3:4:5",       "1:2:3:4:5:6:7::8:9", "1::10000", "::fffe:1.2.3.4",
                       "::ffff:1.2.3",    "::ffff:1.2.3.256",   "1::x",     "",
                       "1:2:3:4:5:6:7:",  "1::2::3",            ":::",      "12345::"};
  for (const char* t : bad) EXPECT_THROW(StrToIPv6(t), EIPv6Error) << t;
  try {
    StrToIPv6("1:2");
  } catch (const EIPv6Error& e) {
    EXPECT_STREQ(e.what(), "'1:2' is not a valid IPv6 address");
  }
}

TEST(IPTypes, IPv6Texts) {
  struct Case {
    TIPv6 a;
    const char* plain;
    const char* compressed;
    const char* outwritten;
  };
  // The compressed form shortens the first run of zeros, not the longest: 1:0:2:0:0:0:0:3 becomes
  // 1::2:0:0:0:0:3. A single zero group is shortened too.
  const Case cases[] = {
      {TIPv6{}, "0:0:0:0:0:0:0:0", "::", "0000:0000:0000:0000:0000:0000:0000:0000"},
      {Make({0, 0, 0, 0, 0, 0, 0, 1}), "0:0:0:0:0:0:0:1", "::1",
       "0000:0000:0000:0000:0000:0000:0000:0001"},
      {Make({0xFE80, 0, 0, 0, 1, 2, 3, 4}), "FE80:0:0:0:1:2:3:4", "FE80::1:2:3:4",
       "FE80:0000:0000:0000:0001:0002:0003:0004"},
      {Make({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7::",
       "0001:0002:0003:0004:0005:0006:0007:0000"},
      {Make({1, 0, 2, 0, 0, 0, 0, 3}), "1:0:2:0:0:0:0:3", "1::2:0:0:0:0:3",
       "0001:0000:0002:0000:0000:0000:0000:0003"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IPv6ToStr(c.a), c.plain);
    EXPECT_EQ(IPv6ToStrCompressed(c.a), c.compressed);
    EXPECT_EQ(IPv6ToStrOutwritten(c.a), c.outwritten);
    EXPECT_EQ(StrToIPv6(c.compressed), c.a) << c.compressed;
  }
  // Two bytes form a group, high byte first: 0x00 0xfc prints as FC without leading zeros, and
  // 0xfe 0x00 as FE00.
  const uint8_t bytes[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0xfc, 0, 0xff, 0xfe, 0, 0, 1};
  EXPECT_EQ(IPv6ToStr(InAddr6ToIPv6(bytes)), "FE80:0:0:0:FC:FF:FE00:1");
  EXPECT_EQ(IPv6ToURL(Make({0, 0, 0, 0, 0, 0, 0, 1})), "http://[0:0:0:0:0:0:0:1]/");
  EXPECT_EQ(IPv6ToURL(TIPv6{}, "ftp", 21), "ftp://[0:0:0:0:0:0:0:0]:21/");
}

// Random addresses with zero runs at the start, middle and end round-trip through both our
// texts and agree with the C library's parser and printer.
TEST(IPTypes, RandomRoundTrip) {
  // The fixed seed gives the same addresses on each run, so a failure can be repeated.
  std::mt19937 rng(20261219);
  for (int n = 0; n < 10000; ++n) {
    uint8_t bytes[16];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // Start and length each run from 0 to 8. A start of 8 or a length of 0 leaves the address
    // without a forced run, and a run past the end is cut, so start 6 with length 5 clears groups
    // 6 and 7.
    const int zero_start = rng() % 9, zero_len = rng() % 9;
    for (int g = zero_start; g < std::min(8, zero_start + zero_len); ++g)
      bytes[2 * g] = bytes[2 * g + 1] = 0;
    const TIPv6 a = InAddr6ToIPv6(bytes);
    ASSERT_EQ(StrToIPv6(IPv6ToStrCompressed(a)), a) << IPv6ToStrCompressed(a);
    ASSERT_EQ(StrToIPv6(IPv6ToStr(a)), a);
    ASSERT_EQ(StrToIPv6(IPv6ToStrOutwritten(a)), a);
    char libc[INET6_ADDRSTRLEN];
    ASSERT_TRUE(inet_ntop(AF_INET6, bytes, libc, sizeof libc));
    // inet_ntop writes some addresses with a dotted tail, not all of which StrToIPv6 accepts, so
    // those texts are left out.
    if (!std::strchr(libc, '.')) {
      ASSERT_EQ(StrToIPv6(libc), a) << libc;
    }
    uint8_t back[16];
    // The opposite direction: the C library reads our text, and the result is compared with the
    // raw bytes, which does not depend on our own parser.
    ASSERT_EQ(inet_pton(AF_INET6, IPv6ToStrCompressed(a).c_str(), back), 1);
    ASSERT_EQ(std::memcmp(back, bytes, 16), 0);
  }
}

TEST(IPTypes, Arithmetic) {
  const TIPv6 ones = Make({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  const TIPv6 one = Make({0, 0, 0, 0, 0, 0, 0, 1});
  // Addition wraps at 128 bits, so the highest address plus one is zero.
  EXPECT_TRUE(AddIPv6(ones, one).IsZero());
  // The carry has to pass through two full groups into the third from the right; the next line
  // borrows the same way back.
  EXPECT_EQ(AddIPv6(Make({0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF}), one), Make({0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(SubIPv6(Make({0, 0, 0, 0, 0, 1, 0, 0}), one), Make({0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF}));
  // Subtraction stops at zero instead of wrapping when the second operand is larger.
  EXPECT_TRUE(SubIPv6(one, Make({0, 0, 0, 0, 0, 0, 0, 2})).IsZero());
  EXPECT_TRUE(SubIPv6(one, ones).IsZero());
  EXPECT_EQ(SubIPv6(ones, ones), TIPv6{});
  // The leftmost group decides, however large the groups after it are.
  EXPECT_EQ(CompareIPv6(Make({1, 0, 0, 0, 0, 0, 0, 0}), Make({0, 0xFFFF, 0, 0, 0, 0, 0, 0})), 1);
  EXPECT_EQ(CompareIPv6(one, ones), -1);
  EXPECT_EQ(CompareIPv6(one, one), 0);
  const TIPv6 x = Make({0xF0F0, 0, 0, 0, 0, 0, 0, 0x00FF}), y = Make({0xFF00, 0, 0, 0, 0, 0, 0, 0x0F0F});
  EXPECT_EQ(AndIPv6(x, y), Make({0xF000, 0, 0, 0, 0, 0, 0, 0x000F}));
  EXPECT_EQ(OrIPv6(x, y), Make({0xFFF0, 0, 0, 0, 0, 0, 0, 0x0FFF}));
  EXPECT_EQ(XorIPv6(x, y), Make({0x0FF0, 0, 0, 0, 0, 0, 0, 0x0FF0}));
  EXPECT_DOUBLE_EQ(IPv6ToDouble(ones), 1.0);
  // Only the top group is compared, since a long double has too few digits for all 128 bits.
  EXPECT_EQ(ScaleToIPv6(IPv6ToExtended(Make({0x2001, 0xDB8, 0, 0, 0, 0, 0, 0}))).A, 0x2001);
  EXPECT_EQ(ScaleToIPv6(0.5L).A, 0x8000);
}

TEST(IPTypes, Object) {
  TIPv6Object o("fe80::1");
  EXPECT_EQ(o.AsString(), "FE80:0:0:0:0:0:0:1");
  EXPECT_EQ(o.AsStringCompressed(), "FE80::1");
  // The object counts its groups from the left, so index 0 is the first one of the text. That is
  // the reverse of SetGroup on TIPv6, which Make uses.
  EXPECT_EQ(o.Groups(0), 0xFE80);
  EXPECT_EQ(o.Group(7), 1);
  o.SetGroups(7, 2);
  EXPECT_EQ(o.IPv6.H, 2);
  // Compare has its own codes: 0 for smaller, 1 for equal and 2 for greater, not the -1, 0 and 1
  // of CompareIPv6.
  EXPECT_EQ(o.Compare(StrToIPv6("fe80::2")), 1);
  EXPECT_EQ(o.Compare(StrToIPv6("fe80::3")), 0);
  EXPECT_EQ(o.Compare(StrToIPv6("::")), 2);
  EXPECT_TRUE(o.Equals(std::string_view("FE80:0:0:0:0:0:0:2")));
  // A text that can't be parsed throws; it does not merely count as unequal.
  EXPECT_THROW(o.Equals(std::string_view("nonsense")), EIPv6Error);
  EXPECT_EQ(o.AsURL(), "http://[FE80:0:0:0:0:0:0:2]/");
  EXPECT_FALSE(o.IsZero());
  EXPECT_THROW(TIPv6Object("1:2"), EIPv6Error);
}

TEST(IPTypes, NextCommaItem) {
  const std::u16string text = u"a, b,c";
  // Each call moves this view past the item it returns, while the string below it stays unchanged.
  std::u16string_view p = text;
  EXPECT_EQ(NextCommaItem(p), u"a");
  EXPECT_EQ(NextCommaItem(p), u"b");
  EXPECT_EQ(NextCommaItem(p), u"c");
  EXPECT_EQ(NextCommaItem(p), u"");
  EXPECT_EQ(NextCommaItem(p), u"");
  EXPECT_EQ(text, u"a, b,c");
  std::u16string_view q = u"x ,,y";
  EXPECT_EQ(NextCommaItem(q), u"x ");
  // An empty item between two commas looks just like the end of the text, so an empty result alone
  // doesn't tell a caller to stop. Blanks are dropped before an item but kept after it.
  EXPECT_EQ(NextCommaItem(q), u"");
  EXPECT_EQ(NextCommaItem(q), u"y");
}

TEST(IPTypes, Binders) {
  ASSERT_TRUE(InitWS2API());
  ASSERT_NE(InetNtopW, nullptr);
  const uint8_t v6[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t v4[4] = {10, 0, 0, 1};
  std::string text;
  // The family numbers are those of Windows, where IPv6 is 23; on Linux AF_INET6 is 10. Any other
  // family, such as 17 below, returns false.
  EXPECT_TRUE(InetNtopW(23, v6, text));
  EXPECT_EQ(text, "fe80::1");
  EXPECT_TRUE(InetNtopW(2, v4, text));
  EXPECT_EQ(text, "10.0.0.1");
  EXPECT_FALSE(InetNtopW(17, v4, text));

  // The result is false on the first and on the repeated call, yet the function pointer is set
  // afterwards, so callers have to look at the pointer.
  EXPECT_FALSE(InitPowrProf());
  EXPECT_FALSE(InitPowrProf());
  ASSERT_NE(CallNtPowerInformation, nullptr);
  platform::ScopedFsRoot root(std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/net-cpufreq");
  PROCESSOR_POWER_INFORMATION info[2];
  ASSERT_EQ(CallNtPowerInformation(ProcessorInformation, nullptr, 0, info, sizeof info), 0u);
  EXPECT_EQ(info[0].MaxMhz, 3400u);
  EXPECT_EQ(info[0].CurrentMhz, 1200u);
  EXPECT_EQ(info[0].MhzLimit, 3000u);
  EXPECT_EQ(info[1].Number, 1u);
  EXPECT_EQ(info[1].MaxMhz, 0u);  // no cpufreq folder
  // Room for one entry is not enough for the processors of the fixture, and the call reports an
  // error status instead of filling in part of them.
  EXPECT_EQ(CallNtPowerInformation(ProcessorInformation, nullptr, 0, info, sizeof info[0]),
            0xC0000023u);
  EXPECT_EQ(CallNtPowerInformation(12, nullptr, 0, info, sizeof info), 0xC0000002u);
}

}  // namespace
}  // namespace sorvik
