#include <gtest/gtest.h>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_WMI.h"

namespace sorvik {
namespace {

// Services that answer from a fixed result set and record how they were asked.
class FixtureServices : public ISWbemServices {
 public:
  explicit FixtureServices(ISWbemObjectSet set) : set_(std::move(set)) {}
  ISWbemObjectSet ExecQuery(const std::string& q, const std::string& lang, int flags) override {
    last = "query:" + lang + ":" + std::to_string(flags) + ":" + q;
    return set_;
  }
  ISWbemObjectSet InstancesOf(const std::string& cls, int flags) override {
    last = "class:" + std::to_string(flags) + ":" + cls;
    return set_;
  }
  std::string last;

 private:
  ISWbemObjectSet set_;
};

ISWbemObjectSet FixtureSet() {
  ISWbemObject a;
  a.Properties_ = {
      {"Names", wbemCimtypeString, std::vector<std::string>{"A1", "B2"}},
      {"Lead", wbemCimtypeString, std::vector<std::string>{"", "x"}},
      {"Caption", wbemCimtypeString, std::string("  Windows 10 Pro  ")},
      {"Missing", wbemCimtypeString, std::monostate{}},
      {"Codes", wbemCimtypeUint16, std::vector<int64_t>{1, 2, 3}},
      {"Big", wbemCimtypeSint64, int64_t{-9000000000}},
      {"Capacity", wbemCimtypeUint64, std::string("18446744073709551615")},
      {"PartOfDomain", wbemCimtypeBoolean, true},
      {"Enabled", wbemCimtypeBoolean, false},
      {"Embedded", wbemCimtypeObject, std::string("obj")},
      {"InstallDate", wbemCimtypeDatetime, std::string("20231105120000.000000+060")},
      {"Letter", wbemCimtypeChar16, int64_t{65}},
      {"Load", wbemCimtypeReal64, 1.5},
      {"Odd", 9999, std::string("ignored")},
  };
  ISWbemObject b;
  b.Properties_ = {{"Caption", wbemCimtypeString, std::string("second")}};
  return {a, b};
}

TEST(WMI, ConnectFailsCleanlyWithoutWMI) {
  std::shared_ptr<ISWbemServices> services;
  EXPECT_FALSE(WMIConnect("", "", "", services));
  EXPECT_EQ(services, nullptr);
  std::string domain = "x";
  EXPECT_FALSE(GetDomainWMI(domain));
  EXPECT_EQ(domain, "");
  TInstances instances(3);
  EXPECT_EQ(WMICommand(nullptr, "Win32_BIOS", instances), -1);
  EXPECT_TRUE(instances.empty());
  TSWbemLocator locator;
  EXPECT_THROW(locator.DefaultInterface(), EOleError);
}

TEST(WMI, SelectInAnyCaseIsAQueryElseAShallowListing) {
  FixtureServices services(FixtureSet());
  TInstances instances;
  EXPECT_EQ(WMICommand(&services, "sElEcT * from Win32_OperatingSystem", instances), 2);
  EXPECT_EQ(services.last, "query:WQL:16:sElEcT * from Win32_OperatingSystem");
  EXPECT_EQ(WMICommand(&services, "Win32_BIOS", instances), 2);
  EXPECT_EQ(services.last, "class:17:Win32_BIOS");
  EXPECT_EQ(instances.size(), 2u);
  FixtureServices empty({});
  EXPECT_EQ(WMICommand(&empty, "Win32_Battery", instances), 0);
  EXPECT_TRUE(instances.empty());
}

TEST(WMI, ValueTextsAndPropertyLookup) {
  FixtureServices services(FixtureSet());
  TInstances t;
  ASSERT_EQ(WMICommand(&services, "Win32_Fixture", t), 2);
  struct Case { const char* name; int index; int element; const char* value; };
  const Case cases[] = {
      {"Names", 0, 0, "A1"},        {"names", 0, 1, "B2"},       {"NAMES", 0, 2, ""},
      {"Lead", 0, 0, "x"},          {"Caption", 0, 0, "Windows 10 Pro"},
      {"Caption", 1, 0, "second"},  {"Caption", 2, 0, ""},       {"Caption", -1, 0, ""},
      {"Missing", 0, 0, "NULL"},    {"Codes", 0, 1, "1;2;3"},    {"Big", 0, 0, "-9000000000"},
      {"Capacity", 0, 0, "18446744073709551615"},
      {"PartOfDomain", 0, 0, "True"}, {"Enabled", 0, 0, "False"},
      {"Embedded", 0, 0, "<CIM Object>"},
      {"InstallDate", 0, 0, "20231105120000.000000+060"},
      {"Letter", 0, 0, "<16-bit character>"}, {"Odd", 0, 0, ""}, {"Nope", 0, 0, ""},
  };
  for (const Case& c : cases) {
    std::string v = "stale";
    GetInstancePropValue(t, c.name, c.index, v, c.element);
    EXPECT_EQ(v, c.value) << c.name << " #" << c.index << " element " << c.element;
  }
  std::string v = "stale";
  GetInstancePropValue(TInstances{}, "Caption", 0, v);
  EXPECT_EQ(v, "");
}

TEST(WMI, RealsFollowDecimalSeparatorAndRealArraysRaise) {
  const char saved = FormatSettings().DecimalSeparator;
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(WMIValueToText({"Load", wbemCimtypeReal64, 1.5}), "1,5");
  FormatSettings().DecimalSeparator = saved;
  EXPECT_EQ(WMIValueToText({"Load", wbemCimtypeReal32, 0.25}), std::string("0") + saved + "25");
  EXPECT_THROW(WMIValueToText({"Loads", wbemCimtypeReal64, std::vector<double>{1.0, 2.0}}),
               EOleError);
}

}  // namespace
}  // namespace sorvik
