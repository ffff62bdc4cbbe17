// The whole built-in scan of each fixture PC of the collectors' tree, compared byte for byte
// with the scan saved in scan/tests/golden/. Set TRIVOK_UPDATE_GOLDEN=1 to write them again.
#include <gtest/gtest.h>
#include <net/if.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <set>
#include <regex>

#include "collectors/Sorvik_Routines.h"
#include "platform/cpuid.h"
#include "platform/fsroot.h"
#include "platform/iphlpapi.h"
#include "platform/netif.h"
#include "platform/registry.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanFileReader.h"
#include "scan/ScanFormat.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

const std::string kSource = TRIVOK_SOURCE_DIR;

// Splits one CSV line of a section body at the commas outside quotes.
std::vector<std::string> SplitRow(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// The values that differ from run to run or from account to account: the scan time, the
// scanning account, the environment of the test process (only its column line is kept), the
// space of the disks (the fixture's mount points are folders of the live file system) and the
// processor clock (timed on this machine's time-stamp counter).
std::string MaskLiveValues(const std::string& name, const std::string& body) {
  static const std::regex stamp("\"[0-9]{6}:[0-9]+\"");
  std::string text = std::regex_replace(body, stamp, "\"<stamp>\"");
  if (name == "ENVIRONMENT") return text.substr(0, text.find("\r\n") + 2);
  static const std::map<std::string, std::regex> kLive = {
      {"DISK", std::regex("^(CAPACITY|FREESPACE|FREECLUSTERS|TOTALCLUSTERS)=")},
      {"SYSTEM19", std::regex("^LOGONUSER=")},
      {"CPU", std::regex("^FREQUENCY=")}};
  const auto live = kLive.find(name);
  if (live == kLive.end()) return text;
  std::string out;
  std::vector<bool> mask;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> cells = SplitRow(text.substr(at, end - at));
    if (mask.empty())
      for (const std::string& c : cells) mask.push_back(std::regex_search(c, live->second));
    else
      for (size_t i = 0; i < cells.size() && i < mask.size(); ++i)
        if (mask[i]) cells[i] = "\"<live>\"";
    for (size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
    out += text.substr(end, 2);
    at = end + 2;
  }
  return out;
}

// Each section of the stream with its live values masked and its length field set anew.
std::string WithoutLiveValues(const std::string& bytes) {
  std::string out;
  size_t at = 0;
  while (at + kSectionHeaderSize <= bytes.size()) {
    uint32_t len = 0;
    for (int i = 3; i >= 0; --i)
      len = len << 8 | static_cast<uint8_t>(bytes[at + kSectionLengthOffset + static_cast<size_t>(i)]);
    std::string header = bytes.substr(at, kSectionHeaderSize);
    const std::string name = header.substr(1, static_cast<uint8_t>(header[0]));
    const std::string body = MaskLiveValues(name, bytes.substr(at + kSectionHeaderSize, len));
    for (size_t i = 0; i < 4; ++i)
      header[kSectionLengthOffset + i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
    out += header + body;
    at += kSectionHeaderSize + len;
  }
  return out + bytes.substr(at < bytes.size() ? at : bytes.size());
}

struct ScanResult {
  std::string output;  // progress dots and error lines
  std::string stream;  // the scan file's records
};

// The built-in scan over one fixture root; every live source the platform can replace is
// replaced, so only the fixture files speak.
ScanResult RunOver(const std::string& pc, bool admin, const TScanOptions& options) {
  std::string dump;
  EXPECT_TRUE(platform::ReadWholeFile(kSource + "/collectors/tests/fixtures/cpuid/intel-i7-6900k.txt",
                                      &dump)
                  .ok());
  std::shared_ptr<platform::RecordedCpuid> rec;
  EXPECT_TRUE(platform::RecordedCpuid::Parse(dump, &rec).ok());
  platform::ScopedCpuidSource cpu(rec);
  platform::ScopedFsRoot root(platform::testing::CollectorFixtureRoot(pc));
  platform::ScopedRegistryFixture reg(kSource + "/collectors/tests/fixtures/registry/software.reg");
  EXPECT_TRUE(reg.status().ok()) << reg.status().message();
  platform::ScopedIPv4Addresses v4({});
  platform::ScopedInterfaceAddresses ifs({});
  testing::StringOutput out;
  ScanContext ctx(out);
  ctx.IsAdmin = admin;
  // The program's facts are built once per process: built anew from this root.
  sorvik::FinalizeOSFacts();
  sorvik::InitOSFacts();
  RunScan(ctx, options);
  sorvik::FinalizeOSFacts();
  return {out.text, ctx.ScanStream.Stream()};
}

std::string ScanOf(const std::string& pc) {
  const ScanResult r = RunOver(pc, false, BuiltinScanOptions());
  // Error lines name fixture files: the checkout's folder is not part of the scan.
  std::string output = r.output;
  for (size_t at = 0; (at = output.find(kSource, at)) != std::string::npos;)
    output.replace(at, kSource.size(), "<source>");
  return "-- output\n" + output + "\n-- stream\n" + WithoutLiveValues(r.stream);
}

class FixtureScan : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureScan, MatchesTheSavedScan) {
  const std::string path = kSource + "/scan/tests/golden/" + GetParam() + ".scan";
  const std::string got = ScanOf(GetParam());
  if (getenv("TRIVOK_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << got;
    return;
  }
  const std::string want = platform::testing::ReadFileBytes(path);
  ASSERT_FALSE(want.empty()) << path;
  if (got == want) return;
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const size_t from = want.rfind('\n', at) == std::string::npos ? 0 : want.rfind('\n', at) + 1;
  ADD_FAILURE() << "scan of " << GetParam() << " differs from " << path << " at byte " << at
                << ":\n  saved: " << want.substr(from, at - from + 80)
                << "\n  now:   " << got.substr(from, at - from + 80);
}

// Every section a scan with all options writes (the administrator's steps too) against its
// declaration line:
// no value went to an undeclared name, each declaration is NAME=type with a known type and a
// name of its own, and every row has one value per declared column.
TEST_P(FixtureScan, EverySectionAgreesWithItsDeclaration) {
  const ScanResult r =
      RunOver(GetParam(), true, TScanOptions::FromBytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(r.output.find("is not declared"), std::string::npos) << r.output;
  ScanFileReader reader;
  reader.OpenRaw(r.stream);
  ScanSection sec;
  platform::Status st;
  size_t sections = 0;
  while (reader.Next(&sec, &st)) {
    ++sections;
    std::set<std::string> names;
    for (const auto& field : sec.fields) {
      EXPECT_TRUE(names.insert(field.name).second) << sec.name << " declares " << field.name << " twice";
      static const std::set<std::string> kTypes = {"s", "i", "b", "f", "ts"};
      EXPECT_TRUE(kTypes.count(field.type))
          << sec.name << "." << field.name << " has type " << field.type;
    }
    for (size_t i = 0; i < sec.rows.size(); ++i)
      EXPECT_EQ(sec.rows[i].size(), sec.fields.size()) << sec.name << " row " << i;
  }
  EXPECT_TRUE(st.ok()) << st.message();
  EXPECT_GT(sections, 40u);
}

INSTANTIATE_TEST_SUITE_P(Scan, FixtureScan,
                         ::testing::Values("home-xdg", "mounts", "net-cpufreq", "net-eth",
                                           "net-samba", "os-fedora", "vm-hyperv", "vm-vbox",
                                           "vm-vmware-qemu"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace scan
