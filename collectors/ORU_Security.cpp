#include "collectors/ORU_Security.h"

#include <charconv>
#include <memory>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Lists.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_WMI.h"

namespace sorvik {
namespace {

constexpr const char* kStateNames[] = {"Unknown", "Enabled", "Disabled", "OutOfDate"};
constexpr const char* kClasses[] = {"AntiVirusProduct", "AntiSpywareProduct", "FirewallProduct"};
constexpr const char* kOldKeys[] = {"AntiVirus", "AntiSpyware", "Firewall"};

void AddNamespace(TSorvik_Security& c, const char* Namespace) {
  std::shared_ptr<ISWbemServices> services;
  if (!WMIConnect("", "", "", services, Namespace)) return;
  for (int t = 0; t < 3; ++t) {
    try {
      TInstances inst;
      int n = WMICommand(services.get(), kClasses[t], inst);
      for (int i = 0; i < n; ++i) {
        TSecurityProduct p;
        std::string state;
        GetInstancePropValue(inst, "displayName", i, p.Name);
        GetInstancePropValue(inst, "pathToSignedProductExe", i, p.Path);
        p.Path = ExpandEnvVars(p.Path, true);
        GetInstancePropValue(inst, "productState", i, state);
        uint32_t s = 0;
        std::from_chars(state.data(), state.data() + state.size(), s);
        p.State = DecodeProductState(s);
        p.Typ = static_cast<TSecurityProductType>(t);
        TVersionInfo vi;
        if (ReadVersionInfo(p.Path, vi)) p.Version = vi.ProductVersion;
        c.AddProduct(p);
      }
    } catch (...) {
      // A class that is not there: the next one is asked.
    }
  }
  ReleaseIntf(services);
}

// One "Item_N" stream of the Security area.
const TStoredRecord<TSecurityProduct>& ProductRecord() {
  using P = TSecurityProduct;
  static const TStoredRecord<P> k = {
      StoredProp("Name", &P::Name),
      StoredProp("Path", &P::Path),
      StoredProp("Version", &P::Version),
      StoredOrdinalProp("Typ", &P::Typ, 2),
      {"State",
       [](TStrings& l, const std::string& n, const P& p) { WriteIntProperty(l, n, p.State.Bits); },
       [](const TStrings& l, const std::string& n, P& p) {
         p.State.Bits = static_cast<uint8_t>(ReadIntProperty(l, n) & 0x0F);
       }},
  };
  return k;
}

}  // namespace

std::string GetSecurityProductStateStr(TSecurityProductStates State) {
  std::string out;
  for (unsigned i = 0; i < 4; ++i) {
    if (!State.Has(static_cast<TSecurityProductState>(i))) continue;
    if (!out.empty()) out += ',';
    out += kStateNames[i];
  }
  return out;
}

TSecurityProductStates DecodeProductState(uint32_t ProductState) {
  TSecurityProductStates s;
  s.Include((ProductState & 0xF000) == 0x1000 ? TSecurityProductState::spsEnabled
                                               : TSecurityProductState::spsDisabled);
  if ((ProductState & 0xFF) == 0x10) s.Include(TSecurityProductState::spsOutOfDate);
  if (s.Bits == 0) s.Include(TSecurityProductState::spsUnknown);
  return s;
}

TSorvik_Security::TSorvik_Security(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)) {}

TSorvik_Security::~TSorvik_Security() = default;

void TSorvik_Security::Clear() { FList.clear(); }

TSecurityProduct TSorvik_Security::GetItem(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count())
    throw EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
  return FList[static_cast<size_t>(AIndex)];
}

void TSorvik_Security::AddProduct(const TSecurityProduct& AProduct) {
  for (const TSecurityProduct& p : FList)
    if (p.Typ == AProduct.Typ && SameText(p.Name, AProduct.Name)) return;
  FList.push_back(AProduct);
}

void TSorvik_Security::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  try {
    AddNamespace(*this, "root\\SecurityCenter");
    AddNamespace(*this, "root\\SecurityCenter2");
  } catch (...) {
    // What was found so far stays.
  }
  SetDataAvailable(true);
}

void TSorvik_Security::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                     int32_t AFormat, const std::string& AComment,
                                     TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "Security", [&](TStructuredStorage& area) {
    WriteStoredItems(area, FList, ProductRecord(), ACodeStream);
  });
}

bool TSorvik_Security::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                       TCodeStreamProcedure ACodeStream) {
  Clear();
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr area = OpenStoredArea(AFilename, "Security");
  if (!area) return result;
  TStrings props;
  if (area->ElementExists("Properties") && ReadStreamLines(*area, "Properties", props, ACodeStream)) {
    // Older layout: comma-separated name=path pairs per product type.
    for (int t = 0; t < 3; ++t) {
      const std::string value = ReadStrProperty(props, kOldKeys[t]);
      size_t pos = 0;
      while (pos < value.size()) {
        size_t c = value.find(',', pos);
        if (c == std::string::npos) c = value.size();
        const std::string pair = value.substr(pos, c - pos);
        pos = c + 1;
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        TSecurityProduct p;
        p.Name = pair.substr(0, eq);
        p.Path = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        p.Typ = static_cast<TSecurityProductType>(t);
        p.State.Include(TSecurityProductState::spsUnknown);
        AddProduct(p);
      }
    }
    result = true;
    SetDataAvailable(true);
  }
  bool any = false;
  for (int i = 0;; ++i) {
    const std::string name = "Item_" + std::to_string(i);
    if (!area->ElementExists(name)) break;
    TStrings l;
    ReadStreamLines(*area, name, l, ACodeStream);
    TSecurityProduct p;
    ReadStoredRecord(l, ProductRecord(), p);
    AddProduct(p);
    any = true;
  }
  result = result || any;
  SetDataAvailable(result);
  return result;
}

}  // namespace sorvik
