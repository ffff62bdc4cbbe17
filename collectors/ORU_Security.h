// The security-products collector: the antivirus, antispyware and firewall products the
// Windows Security Center knows, with their state and version.
//
// Linux has no Security Center: the WMI namespaces are missing and the list stays empty, as
// on a Windows server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/ORU_Common.h"

namespace sorvik {

enum class TSecurityProductType : uint8_t { sptAntiVirus, sptAntiSpyware, sptFirewall };
enum class TSecurityProductState : uint8_t { spsUnknown, spsEnabled, spsDisabled, spsOutOfDate };
// A set of TSecurityProductState: bit i = ordinal i.
struct TSecurityProductStates {
  uint8_t Bits = 0;
  constexpr bool Has(TSecurityProductState s) const { return Bits & (1u << static_cast<unsigned>(s)); }
  constexpr void Include(TSecurityProductState s) {
    Bits = static_cast<uint8_t>(Bits | (1u << static_cast<unsigned>(s)));
  }
  bool operator==(const TSecurityProductStates&) const = default;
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
// The state of a Security Center productState value.
TSecurityProductStates DecodeProductState(uint32_t ProductState);

class TSorvik_Security : public TSorvik_Component {
 public:
  explicit TSorvik_Security(TSorvik_Component* AOwner = nullptr, std::string AName = "Security");
  ~TSorvik_Security() override;

  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  int Count() const { return static_cast<int>(FList.size()); }
  // REQUIRES: AIndex below Count (else EListError).
  TSecurityProduct GetItem(int AIndex) const;
  // Appends a copy unless a product of the same name (ignoring case) and type is there.
  void AddProduct(const TSecurityProduct& AProduct);

 private:
  std::vector<TSecurityProduct> FList;
};

}  // namespace sorvik
