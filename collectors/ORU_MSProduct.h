// The Microsoft product-key collector: products registered below the Microsoft software key
// (both registry views) with their product id and, where a DigitalProductID exists, the
// decoded product key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvik {

struct TMSProduct {
  std::string Name, ProductID, ProductKey, RegistryPath;
};
using TMSProducts = std::vector<TMSProduct>;

// The name a registration key gives its product: for
// "\SOFTWARE\Microsoft\Office\14.0\Registration\{GUID}" it is "Office 14.0".
std::string DerivedProductName(const std::string& RegistryPath);

class TSorvik_MSProduct {
 public:
  void Clear() { FList.clear(); }
  // Walks "\SOFTWARE\Microsoft\" and "\SOFTWARE\Wow6432Node\Microsoft\" (without their
  // "Windows" and "Windows NT" subtrees) anew. Keys that do not open are skipped; unreadable
  // values leave their fields empty.
  void RefreshData(uint32_t AScanObjects = 0x1FFFFFFF);
  bool DataAvailable() const { return FDataAvailable; }

  int ProductCount() const { return static_cast<int>(FList.size()); }
  // The product at Index; Result unchanged for an index outside the list.
  void GetProduct(int Index, TMSProduct& Result) const;
  TMSProduct GetProduct(int Index) const;

 private:
  TMSProducts FList;
  bool FDataAvailable = false;
};

}  // namespace sorvik
