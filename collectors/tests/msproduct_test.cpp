#include "collectors/ORU_MSProduct.h"

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace sorvik {
namespace {

std::string ZeroDigitalProductId() {
  std::string hex = "hex:";
  for (int i = 0; i < 164; ++i) hex += i ? ",00" : "00";
  return hex;
}

TEST(MSProduct, DerivedName) {
  EXPECT_EQ(DerivedProductName("\\SOFTWARE\\Microsoft\\Office\\14.0\\Registration\\{GUID}"),
            "Office 14.0");
  EXPECT_EQ(DerivedProductName("\\SOFTWARE\\Wow6432Node\\Microsoft\\Visio\\Registration\\{X}"),
            "Visio");
  EXPECT_EQ(DerivedProductName("\\SOFTWARE\\Microsoft\\Works"), "");
}

TEST(MSProduct, ProductsOfBothViews) {
  const std::string dpi = ZeroDigitalProductId();
  const std::string text =
      "[HKLM\\SOFTWARE\\Microsoft\\Named\\Registration\\{N}]\n"
      "\"ProductID\"=\"11111\"\n\"ProductName\"=\"Named Product\"\n"
      "[HKLM\\SOFTWARE\\Microsoft\\Office\\14.0\\Registration\\{G1}]\n"
      "\"ProductID\"=\"12345-OEM\"\n\"DigitalProductID\"=" + dpi + "\n"
      "[HKLM\\SOFTWARE\\Microsoft\\Office\\14.0\\Registration\\{G2}]\n"
      "\"ProductCode\"=\"{g1}\"\n\"ProductName\"=\"Office Professional 2010\"\n"
      "[HKLM\\SOFTWARE\\Microsoft\\Tool\\9\\Registration\\{T}]\n"
      "\"ProductID\"=\"777\"\n"
      "[HKLM\\SOFTWARE\\Microsoft\\Visio\\Registration\\{V}]\n"
      "\"DigitalProductID\"=" + dpi + "\n"
      "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\n\"ProductID\"=\"win\"\n"
      "[HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n\"ProductID\"=\"nt\"\n"
      "[HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Office\\14.0\\Registration\\{G1}]\n"
      "\"ProductID\"=\"32-bit copy\"\n"
      "[HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Edition\\Registration\\{E}]\n"
      "\"ProductID\"=\"555\"\n\"ConvertToEdition\"=\"Edition Text\"\n";
  platform::ScopedRegistryFixture reg(text, platform::ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(reg.status().ok()) << reg.status().message();
  TSorvik_MSProduct c;
  c.RefreshData();
  ASSERT_EQ(c.ProductCount(), 4);
  EXPECT_TRUE(c.DataAvailable());
  const TMSProduct named = c.GetProduct(0), office = c.GetProduct(1), tool = c.GetProduct(2),
                   edition = c.GetProduct(3);
  EXPECT_EQ(named.Name, "Named Product");
  // The derived name "Office 14.0" gave way to the sibling with the matching ProductCode;
  // the 32-bit view's copy of the registration was not added again.
  EXPECT_EQ(office.Name, "Office Professional 2010");
  EXPECT_EQ(office.ProductID, "12345-OEM");
  EXPECT_FALSE(office.ProductKey.empty());
  EXPECT_EQ(office.RegistryPath, "\\SOFTWARE\\Microsoft\\Office\\14.0\\Registration\\{G1}");
  // Without DigitalProductID the key is empty; without ProductID there is no product.
  EXPECT_EQ(tool.Name, "Tool 9");
  EXPECT_EQ(tool.ProductKey, "");
  EXPECT_EQ(edition.Name, "Edition Text");
  TMSProduct unchanged{"x", "y", "z", "w"};
  c.GetProduct(4, unchanged);
  EXPECT_EQ(unchanged.Name, "x");
}

TEST(MSProduct, NothingRegistered) {
  platform::ScopedRegistryFixture reg("", platform::ScopedRegistryFixture::From::kText);
  TSorvik_MSProduct c;
  c.RefreshData();
  EXPECT_EQ(c.ProductCount(), 0);
  EXPECT_FALSE(c.DataAvailable());
}

}  // namespace
}  // namespace sorvik
