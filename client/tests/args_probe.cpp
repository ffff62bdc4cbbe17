// Test program: writes its arguments (after argv[0]), each ended by a zero byte, to the file
// named by CLIENT_ARGS_PROBE_OUT (through a temp file and rename, so a reader sees all or
// nothing).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("CLIENT_ARGS_PROBE_OUT");
  if (!out) return 2;
  const std::string tmp = std::string(out) + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 1;
  for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, f);
  if (std::fclose(f) != 0) return 1;
  return std::rename(tmp.c_str(), out) == 0 ? 0 : 1;
}
