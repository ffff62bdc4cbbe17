// Scan files of the readers' tests written from section texts: a declaration line and rows of
// values, quoted on writing.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "scan/ScanFileWriter.h"

namespace scan::testing {

struct FixtureSection {
  std::string name;
  std::string declarations;
  std::vector<std::vector<std::string>> rows;
};

inline std::string SectionBody(const FixtureSection& s) {
  std::string body = s.declarations + "\r\n";
  for (const auto& row : s.rows) {
    std::string line;
    for (const std::string& v : row) {
      line += line.empty() ? "\"" : ",\"";
      for (char c : v) line += c == '"' ? std::string("\"\"") : std::string(1, c);
      line += "\"";
    }
    body += line + "\r\n";
  }
  return body;
}

inline std::string RawScan(const std::vector<FixtureSection>& sections) {
  ScanFileWriter w;
  for (const FixtureSection& s : sections) w.WriteScanSection(s.name, 1, SectionBody(s));
  return w.Stream();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace scan::testing
