#include "collectors/ORU_MSProduct.h"

#include "collectors/ORU_Software.h"
#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "platform/registry.h"

namespace sorvik {
namespace {

using platform::TRegDataType;
using platform::TRegistry;

constexpr char kMicrosoft[] = "\\SOFTWARE\\Microsoft\\";
constexpr char kWowMicrosoft[] = "\\SOFTWARE\\Wow6432Node\\Microsoft\\";

std::string RemoveFirst(const std::string& text, const std::string& part) {
  const size_t at = FindText(text, part);
  return at == std::string::npos ? text : text.substr(0, at) + text.substr(at + part.size());
}

std::string WithoutSoftwareKeys(const std::string& path) {
  return RemoveFirst(RemoveFirst(path, kMicrosoft), kWowMicrosoft);
}


bool HasValue(const std::vector<std::string>& names, const char* name) {
  for (const std::string& n : names)
    if (SameText(n, name)) return true;
  return false;
}

void ScanKey(TRegistry& reg, const std::string& path, TMSProducts& list) {
  if (!reg.OpenKeyReadOnly(path)) return;
  const std::vector<std::string> subkeys = reg.GetKeyNames();
  const std::vector<std::string> values = reg.GetValueNames();
  if (HasValue(values, "ProductID")) {
    TMSProduct p;
    p.RegistryPath = path;
    if (HasValue(values, "ProductName"))
      p.Name = ReadTextValue(reg, "ProductName");
    else if (HasValue(values, "ConvertToEdition"))
      p.Name = ReadTextValue(reg, "ConvertToEdition");
    else
      p.Name = DerivedProductName(path);
    if (HasValue(values, "DigitalProductID")) {
      try {
        p.ProductKey = GetProductKeyFromRegistry(reg);
      } catch (const std::exception&) {
        p.ProductKey.clear();
      }
    }
    p.ProductID = ReadTextValue(reg, "ProductID");
    const std::string own = WithoutSoftwareKeys(path);
    bool known = false;
    for (const TMSProduct& q : list) known = known || ContainsText(q.RegistryPath, own);
    if (!p.ProductID.empty() && !known) list.push_back(std::move(p));
  }
  reg.CloseKey();
  const std::string base = path.empty() || path.back() != '\\' ? path + "\\" : path;
  for (const std::string& s : subkeys)
    if (!SameText(s, "Windows NT") && !SameText(s, "Windows")) ScanKey(reg, base + s, list);
}

// The ProductName of the sibling key whose ProductCode is the last key name of the path.
std::string ProductCodeName(TRegistry& reg, std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  const size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return "";
  const std::string code = path.substr(slash + 1), parent = path.substr(0, slash);
  std::vector<std::string> siblings;
  if (reg.OpenKeyReadOnly(parent)) siblings = reg.GetKeyNames();
  reg.CloseKey();
  std::string answer;
  for (const std::string& s : siblings) {
    if (reg.OpenKeyReadOnly(parent + "\\" + s) && SameText(ReadTextValue(reg, "ProductCode"), code) &&
        reg.ValueExists("ProductName"))
      answer = ReadTextValue(reg, "ProductName");
    reg.CloseKey();
    if (!answer.empty()) break;
  }
  return answer;
}

// One item of the MSProduct area; the registry path is not stored.
const TStoredRecord<TMSProduct>& ProductRecord() {
  using P = TMSProduct;
  static const TStoredRecord<P> k = {
      StoredProp("Name", &P::Name),
      StoredProp("ProductID", &P::ProductID),
      StoredProp("ProductKey", &P::ProductKey),
  };
  return k;
}

}  // namespace

std::string DerivedProductName(const std::string& RegistryPath) {
  std::string s = RemoveFirst(RegistryPath, "Registration\\");
  s = WithoutSoftwareKeys(s);
  const size_t slash = s.rfind('\\');
  s = slash == std::string::npos ? "" : s.substr(0, slash + 1);
  for (char& c : s)
    if (c == '\\') c = ' ';
  return Trim(s);
}

void TSorvik_MSProduct::GetProduct(int Index, TMSProduct& Result) const {
  if (Index >= 0 && Index < ProductCount()) Result = FList[static_cast<size_t>(Index)];
}

TMSProduct TSorvik_MSProduct::GetProduct(int Index) const {
  TMSProduct p;
  GetProduct(Index, p);
  return p;
}

void TSorvik_MSProduct::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  const TOSVersion v = OSFacts().OSVersion;
  // Keys are only read; the 64-bit view where Windows has one.
  TRegistry reg(v == TOSVersion::osUnknown || v == TOSVersion::os2K
                    ? platform::KEY_READ
                    : platform::KEY_READ | platform::KEY_WOW64_64KEY);
  reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  ScanKey(reg, kMicrosoft, FList);
  ScanKey(reg, kWowMicrosoft, FList);
  for (TMSProduct& p : FList) {
    if (p.Name.empty()) continue;
    const std::string name = ProductCodeName(reg, p.RegistryPath);
    if (!name.empty()) p.Name = name;
  }
  SetDataAvailable(!FList.empty());
}

void TSorvik_MSProduct::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                      int32_t AFormat, const std::string& AComment,
                                      TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  std::vector<TStrings> items;
  for (const TMSProduct& p : FList) {
    TStrings l;
    WriteStoredRecord(l, ProductRecord(), p);
    items.push_back(std::move(l));
  }
  SaveItemArea(AFilename, "MSProduct", items, {}, ACodeStream);
}

bool TSorvik_MSProduct::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                        TCodeStreamProcedure ACodeStream) {
  Clear();
  const bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  std::vector<TStrings> items;
  if (!LoadItemArea(AFilename, "MSProduct", items, nullptr, ACodeStream)) return result;
  for (const TStrings& l : items) {
    ReadStoredRecord(l, ProductRecord(), FList.emplace_back());
    SetDataAvailable(true);
  }
  return result || !FList.empty();
}

}  // namespace sorvik
