// Output of a peer tool (uname, findmnt, df, ...) for agreement checks, trailing blanks cut.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace sorvik::test {

inline std::string PeerOutput(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  std::array<char, 4096> buf;
  while (fgets(buf.data(), buf.size(), p.get())) out += buf.data();
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace sorvik::test
