// The Microsoft product-key collector: products registered below the Microsoft software key
// (both registry views) with their product id and, where a DigitalProductID exists, the
// decoded product key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/ORU_Common.h"

namespace sorvik {

struct TMSProduct {
  std::string Name, ProductID, ProductKey, RegistryPath;
};
using TMSProducts = std::vector<TMSProduct>;

// The name a registration key gives its product: for
// "\SOFTWARE\Microsoft\Office\14.0\Registration\{GUID}" it is "Office 14.0".
std::string DerivedProductName(const std::string& RegistryPath);

class TSorvik_MSProduct : public TSorvik_Component {
 public:
  explicit TSorvik_MSProduct(TSorvik_Component* AOwner = nullptr, std::string AName = {})
      : TSorvik_Component(AOwner, std::move(AName)) {}

  void Clear() override { FList.clear(); }
  // Walks "\SOFTWARE\Microsoft\" and "\SOFTWARE\Wow6432Node\Microsoft\" (without their
  // "Windows" and "Windows NT" subtrees) anew. Keys that do not open are skipped; unreadable
  // values leave their fields empty.
  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  // Sub-storage "MSProduct": "Item_%d" per product (Name, ProductID, ProductKey).
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  int ProductCount() const { return static_cast<int>(FList.size()); }
  // The product at Index; Result unchanged for an index outside the list.
  void GetProduct(int Index, TMSProduct& Result) const;
  TMSProduct GetProduct(int Index) const;

 private:
  TMSProducts FList;
};

}  // namespace sorvik
