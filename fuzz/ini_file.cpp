// The ini reader, from a file as the programs load theirs.
#include "fuzz/fuzz_target.h"
#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratchFile("fuzz.ini", fuzz::Bytes(data, size));
  platform::IniFile ini;
  if (!ini.Load(path).ok()) return 0;
  for (const char* section : {"Server Parameters", "Settings", "General", ""}) {
    (void)ini.ReadString(section, "Port", "");
    (void)ini.ReadInteger(section, "Port", 21);
    (void)ini.ReadBool(section, "Enabled", false);
    (void)ini.HasKey(section, "Path");
  }
  return 0;
}
