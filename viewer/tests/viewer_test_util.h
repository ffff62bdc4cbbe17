// Scan files for the viewer's tests, written by the scan writer.
#pragma once

#include <string>
#include <vector>

#include "platform/tests/test_support.h"
#include "scan/ScanFileWriter.h"
#include "scan/tests/ScanFixtureFile.h"

namespace viewer::testing {

using Section = scan::testing::FixtureSection;
using scan::testing::RawScan;
using scan::testing::SectionBody;
using scan::testing::WriteBytes;

inline std::string Compress(const std::string& raw) {
  std::string out;
  if (!scan::CompressScanStream(raw, &out).ok()) out.clear();
  return out;
}

// A PC's sections: BIOS and CPU with one row, PROGRAMS with three, NET_OPENFILES with none.
inline std::vector<Section> PcSections() {
  return {
      {"BIOS", "POS=i,BIOSVENDOR=s,BIOSDATE=ts,SMBIOS=b", {{"1", "Fixture BIOS Inc.", "738000:3600000", "1"}}},
      {"CPU", "POS=i,CPUNAME=s,CORES=i,HT=b,NOTE=s", {{"1", "Fixture CPU @ 3.00GHz", "8", "0", ""}}},
      {"PROGRAMS",
       "POS=i,PRODUKT=s,SWVERSION=s,ISOS=b",
       {{"1", "Editor", "1.0", "0"}, {"2", "<script>alert(1)</script>", "2 \"beta\"", "1"}, {"3", "Fixture OS", "12", "1"}}},
      {"NET_OPENFILES", "POS=i,PATH=s", {}},
  };
}

}  // namespace viewer::testing
