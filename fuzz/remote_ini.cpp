// The merge of a PC's RemoteTrivok.ini (audit/RemoteIni): the text as read from the PC; the
// result must carry the three keys as the scan service reads them, keep being mergeable,
// and a second merge must change nothing.
#include <cstdlib>

#include "audit/RemoteIni.h"
#include "fuzz/fuzz_target.h"
#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  std::string out;
  if (!audit::MergeServiceIni(text, "scans.example", 2121, true, &out).ok()) return 0;
  platform::IniFile ini;
  ini.LoadText(out);
  if (ini.ReadString("Pellith", "ServerName", "") != "scans.example" || ini.ReadInteger("Pellith", "ServerPort", 0) != 2121 ||
      !ini.ReadBool("Pellith", "PassiveMode", false))
    std::abort();
  std::string again;
  if (out.size() <= audit::kMaxRemoteIniSize) {
    if (!audit::MergeServiceIni(out, "scans.example", 2121, true, &again).ok() || again != out) std::abort();
  }
  return 0;
}
