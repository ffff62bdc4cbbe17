#include "collectors/Sorvik_WMI.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_StrUtils.h"
#include "platform/com.h"

namespace sorvik {
namespace {

template <typename T, typename F>
std::string Join(const std::vector<T>& items, const char* sep, F to_text) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += to_text(items[i]);
  }
  return out;
}

std::string RealToText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  std::replace(s.begin(), s.end(), '.', DecimalSeparator());
  return s;
}

struct ValueText {
  std::string operator()(std::monostate) const { return "NULL"; }
  std::string operator()(int64_t v) const { return std::to_string(v); }
  std::string operator()(const std::vector<int64_t>& v) const {
    return Join(v, ";", [](int64_t x) { return std::to_string(x); });
  }
  std::string operator()(double v) const { return RealToText(v); }
  std::string operator()(const std::vector<double>&) const {
    throw EOleError("Invalid variant type conversion");
  }
  std::string operator()(const std::string& v) const { return v; }
  std::string operator()(const std::vector<std::string>& v) const {
    return Join(v, "|", [](const std::string& x) { return x; });
  }
  std::string operator()(bool v) const { return v ? "True" : "False"; }
};

}  // namespace

bool WMIConnect(const std::string& Machine, const std::string& User, const std::string& Password,
                std::shared_ptr<ISWbemServices>& Services, const std::string& Namespace) {
  Services.reset();
  try {
    TSWbemLocator locator;
    if (!platform::CoInitialize().ok()) return false;
    Services = locator.ConnectServer(Machine, Namespace, User, Password, "", "", 0);
    return Services != nullptr;
  } catch (...) {
    Services.reset();
    return false;
  }
}

std::string WMIValueToText(const ISWbemProperty& Property) {
  if (std::holds_alternative<std::monostate>(Property.Value)) return "NULL";
  switch (Property.CIMType) {
    case wbemCimtypeSint16: case wbemCimtypeSint32: case wbemCimtypeSint8:
    case wbemCimtypeUint8: case wbemCimtypeUint16: case wbemCimtypeUint32:
    case wbemCimtypeSint64:
    case wbemCimtypeReal32: case wbemCimtypeReal64:
    case wbemCimtypeString: case wbemCimtypeUint64:
    case wbemCimtypeBoolean:
    case wbemCimtypeDatetime: case wbemCimtypeReference:
      return std::visit(ValueText{}, Property.Value);
    case wbemCimtypeObject:
      return "<CIM Object>";
    case wbemCimtypeChar16:
      return "<16-bit character>";
    default:
      return "";
  }
}

int WMICommand(ISWbemServices* Services, const std::string& Command, TInstances& Instances) {
  Instances.clear();
  if (!Services) return -1;
  ISWbemObjectSet set = UpperCase(Command).rfind("SELECT", 0) == 0
                            ? Services->ExecQuery(Command, "WQL", wbemFlagReturnImmediately)
                            : Services->InstancesOf(Command, wbemFlagReturnImmediately |
                                                                 wbemQueryFlagShallow);
  const int count = static_cast<int>(set.size());
  if (count == 0) return 0;
  Instances.resize(set.size());
  for (size_t i = 0; i < set.size(); ++i) {
    TInstanceProperties& props = Instances[i];
    props.reserve(set[i].Properties_.size());
    for (const ISWbemProperty& p : set[i].Properties_)
      props.push_back({p.Name, WMIValueToText(p)});
  }
  return count;
}

void GetInstancePropValue(const TInstances& Instances, const std::string& PropertyName, int Index,
                          std::string& Value, int Element) {
  Value.clear();
  if (Instances.empty() || Index < 0 || static_cast<size_t>(Index) >= Instances.size()) return;
  for (const TInstanceProperty& p : Instances[static_cast<size_t>(Index)]) {
    if (!SameText(p.Name, PropertyName)) continue;
    Value = p.Value;
    if (Value.find('|') != std::string::npos) Value = ExtractWord(Element + 1, Value, "|");
    Value = Trim(Value);
    return;
  }
}

bool GetDomainWMI(std::string& Domain) {
  Domain.clear();
  std::shared_ptr<ISWbemServices> services;
  if (!WMIConnect("", "", "", services, "root\\CIMV2")) return false;
  bool result = false;
  try {
    TInstances instances;
    if (WMICommand(services.get(), "select Domain,PartOfDomain from Win32_ComputerSystem",
                   instances) > 0) {
      std::string part;
      GetInstancePropValue(instances, "PartOfDomain", 0, part);
      result = SameText(part, "True");
      GetInstancePropValue(instances, "Domain", 0, Domain);
    }
  } catch (...) {
    result = false;
    Domain.clear();
  }
  ReleaseIntf(services);
  return result;
}

}  // namespace sorvik
