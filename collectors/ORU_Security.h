// The security-products collector (the part the scan core uses; base TSorvik_Component).
#pragma once

#include <cstdint>
#include <string>

namespace sorvik {

enum class TSecurityProductType : uint8_t { sptAntiVirus, sptAntiSpyware, sptFirewall };
enum class TSecurityProductState : uint8_t { spsUnknown, spsEnabled, spsDisabled, spsOutOfDate };
// A set of TSecurityProductState: bit i = ordinal i.
struct TSecurityProductStates {
  uint8_t Bits = 0;
};

struct TSecurityProduct {
  std::string Name;
  std::string Path;  // image file
  TSecurityProductType Typ = TSecurityProductType::sptAntiVirus;
  TSecurityProductStates State;
  std::string Version;
};

// Names of the set's members without their "sps" prefix, in ordinal order, joined by ","
// ("Enabled,OutOfDate"); empty for an empty set.
std::string GetSecurityProductStateStr(TSecurityProductStates State);

class TSorvik_Security {
 public:
  TSorvik_Security();
  ~TSorvik_Security();
  void RefreshData();
  int Count() const;
  TSecurityProduct GetItem(int AIndex) const;
};

}  // namespace sorvik
