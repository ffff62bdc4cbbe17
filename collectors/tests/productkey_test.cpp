#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collectors/Sorvik_Routines.h"

namespace sorvik {
namespace {

// Builds the 15-byte number whose 25 base-24 key digits (most significant first) are given.
TProductKeyBytes Encode(const std::string& digits) {
  TProductKeyBytes key{};
  for (char d : digits) {
    const size_t value = std::string(KeyAlphabet).find(d);
    EXPECT_NE(value, std::string::npos) << "not a key digit: " << d;
    unsigned carry = static_cast<unsigned>(value);
    for (uint8_t& b : key) {
      unsigned v = b * 24u + carry;
      b = static_cast<uint8_t>(v & 0xFF);
      carry = v >> 8;
    }
  }
  return key;
}

std::string Group(const std::string& d) {
  return d.substr(0, 5) + "-" + d.substr(5, 5) + "-" + d.substr(10, 5) + "-" + d.substr(15, 5) +
         "-" + d.substr(20, 5);
}

TEST(ProductKey, OlderLayoutVectors) {
  EXPECT_EQ(DecodeProductKey(TProductKeyBytes{}), "BBBBB-BBBBB-BBBBB-BBBBB-BBBBB");
  const std::string digits = "FCKGWRHQQ2YXRKT8TG6W2B7Q8";
  EXPECT_EQ(DecodeProductKey(Encode(digits)), "FCKGW-RHQQ2-YXRKT-8TG6W-2B7Q8");
  EXPECT_EQ(DecodeProductKey(Encode("9999999999999999999999999")), Group(std::string(25, '9')));
}

TEST(ProductKey, NewerLayoutInsertsNAfterLeadingDigitValue) {
  EXPECT_EQ(DecodeProductKeyN(TProductKeyBytes{}), "NBBBB-BBBBB-BBBBB-BBBBB-BBBBB");
  // Leading digit "D" has value 2: the N goes after the next two digits.
  EXPECT_EQ(DecodeProductKeyN(Encode("DXY72346789BCDFGHJKMPQRTV")) ,
            Group("XYN72346789BCDFGHJKMPQRTV"));
  // Leading digit "9" (value 23): the N goes before the last digit.
  EXPECT_EQ(DecodeProductKeyN(Encode("9CDFGHJKMPQRTVWXY2346789B")),
            Group("CDFGHJKMPQRTVWXY2346789NB"));
}

TEST(ProductKey, DigitalProductIdOffsetByLengthAndLayout) {
  const TProductKeyBytes key = Encode("FCKGWRHQQ2YXRKT8TG6W2B7Q8");
  auto value = [&](size_t size, size_t offset) {
    std::vector<uint8_t> data(size, 0xEE);
    for (size_t i = 0; i < key.size(); ++i) data[offset + i] = key[i];
    return data;
  };
  EXPECT_EQ(DecodeDigitalProductId(value(164, 52), false), "FCKGW-RHQQ2-YXRKT-8TG6W-2B7Q8");
  EXPECT_EQ(DecodeDigitalProductId(value(1272, 808), false), "FCKGW-RHQQ2-YXRKT-8TG6W-2B7Q8");
  // 165 bytes: the key would sit at 808, past the end.
  EXPECT_EQ(DecodeDigitalProductId(value(165, 52), false), "");
  EXPECT_EQ(DecodeDigitalProductId(std::vector<uint8_t>(66, 0), false), "");
  EXPECT_EQ(DecodeDigitalProductId(std::vector<uint8_t>(67, 0), false),
            "BBBBB-BBBBB-BBBBB-BBBBB-BBBBB");

  // Newer layout: bit 3 of the last key byte is a flag, not part of the number.
  const TProductKeyBytes nkey = Encode("DXY72346789BCDFGHJKMPQRTV");
  ASSERT_EQ(nkey[14] & 0x08, 0);
  std::vector<uint8_t> data(1272, 0);
  for (size_t i = 0; i < nkey.size(); ++i) data[808 + i] = nkey[i];
  data[808 + 14] |= 0x08;
  EXPECT_EQ(DecodeDigitalProductId(data, true), Group("XYN72346789BCDFGHJKMPQRTV"));
}

TEST(ProductKey, LayoutFollowsRunningVersion) {
  EXPECT_FALSE(UsesNewerKeyLayout(6, 1));
  EXPECT_TRUE(UsesNewerKeyLayout(6, 2));
  EXPECT_TRUE(UsesNewerKeyLayout(10, 0));
  EXPECT_FALSE(UsesNewerKeyLayout(5, 2));
}

TEST(SessionTypes, TextAndIntegerForms) {
  TSessionTypes t;
  EXPECT_EQ(SessionTypesToText(t), "");
  t.Include(TSessionType::stVBOX);
  t.Include(TSessionType::stLocal);
  EXPECT_EQ(SessionTypesToText(t), "Local+VirtualBox");
  TSessionTypes c;
  c.Include(TSessionType::stCitrix);
  c.Include(TSessionType::stLocal);
  EXPECT_EQ(SessionTypesToText(c), "Local+Citrix");
  EXPECT_EQ(SetByteToInt(t), 1 | 8);
  EXPECT_EQ(IntToSetByte(0xFF).Bits, 0x7F);
  EXPECT_EQ(IntToSetByte(SetByteToInt(c)), c);
}

}  // namespace
}  // namespace sorvik
