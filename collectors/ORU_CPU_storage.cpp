// Saving and loading the processor collector: area "CPU", one stream per logical processor.
#include <cstdlib>

#include "collectors/ORU_CPU.h"
#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_SS.h"

namespace sorvik {

namespace {

constexpr const char* kArea = "CPU";

// The stored fields of a cache; level-1 caches store SharedWays before Size, the trace cache
// only its size, line size and associativity.
const TStoredRecord<TCacheDetails>& CacheRecord() {
  using D = TCacheDetails;
  static const TStoredRecord<D> k = {
      StoredProp("Typ", &D::Typ),
      StoredAsProp<int32_t>("Level", &D::Level),
      StoredAsProp<int32_t>("Ways", &D::Ways),
      StoredAsProp<int32_t>("Partitions", &D::Partitions),
      StoredAsProp<int32_t>("Size", &D::Size),
      StoredAsProp<int32_t>("SharedWays", &D::Shared),
      StoredAsProp<int32_t>("LineSize", &D::LineSize),
      StoredOrdinalProp("Associativity", &D::Associativity, ca24way, caNone),
  };
  return k;
}
const TStoredRecord<TCacheDetails>& Level1CacheRecord() {
  static const TStoredRecord<TCacheDetails> k = StoredSelection(
      CacheRecord(), {"Typ", "Level", "Ways", "Partitions", "SharedWays", "Size", "LineSize",
                      "Associativity"});
  return k;
}
const TStoredRecord<TCacheDetails>& TraceCacheRecord() {
  static const TStoredRecord<TCacheDetails> k =
      StoredSelection(CacheRecord(), {"Size", "LineSize", "Associativity"});
  return k;
}

// The definition of a stored feature name; only the name when the table has none.
TFeatureDefinition DefinitionOf(TFeatureSet set, const std::string& name) {
  for (const TFeatureDefinition& d : FeatureDefinitions())
    if (d.FeatSet == set && name == d.Name) return d;
  TFeatureDefinition d;
  d.FeatSet = set;
  return d;
}

// One feature set stored as a "<Name>.<feature>=0|1" line per feature; the older split sets
// ("Standard1", "Standard2", ...) read into it too.
template <class C>
TStoredProp<C> FeatureSetProp(const char* name, TCPUFeatureSet TCPUFeatures::*set,
                              TFeatureSet kind, std::vector<std::string> older,
                              TCPUFeatures C::*features) {
  return StoredKeyedListProp<C, TCPUFeature>(
      name,
      {[=](const C& c) { return (c.*features.*set).Content(); },
       [=](C& c, TAvailableFeatures v) { (c.*features.*set).SetContent(v); },
       [](const TCPUFeature& f) { return f.Definition.Name; },
       [](TStrings& l, const std::string& n, const TCPUFeature& f) {
         WriteBoolProperty(l, n, f.Value);
       },
       [kind](const std::string& key, const std::string& value) {
         TCPUFeature f;
         f.Definition = DefinitionOf(kind, key);
         f.Definition.Name = key;  // also a name the table does not know
         f.Value = std::strtol(value.c_str(), nullptr, 10) != 0;
         return f;
       },
       std::move(older)});
}

}  // namespace

const TStoredRecord<TSorvik_CPU>& TSorvik_CPU::StoredRecord() {
  using C = TSorvik_CPU;
  static const TStoredRecord<C> k = {
      StoredProp("CPUCount", &C::cpu_count_),
      StoredProp("CPUPhysicalCount", &C::cpu_physical_count_),
      StoredProp("CPUType", &C::cpu_type_),
      StoredProp("CPUIDSupported", &C::cpuid_supported_),
      StoredProp("CPUIDSignature", &C::signature_),
      StoredProp("Architecture", &C::architecture_),
      {"Vendor",
       [](TStrings& l, const std::string& n, const C& c) { WriteIntProperty(l, n, c.vendor_); },
       [](const TStrings& l, const std::string& n, C& c) {
         const uint32_t v = static_cast<uint32_t>(ReadIntProperty(l, n));
         c.vendor_ = v <= cvTransmeta ? static_cast<TCpuVendor>(v) : cvUnknown;
       }},
      StoredProp("CPUName", &C::cpu_name_),
      StoredProp("GenericName", &C::generic_name_),
      StoredProp("MarketingName", &C::marketing_name_),
      StoredProp("CodeName", &C::code_name_),
      StoredProp("Frequency", &C::frequency_),
      StoredProp("APICID", &C::apic_id_),
      StoredProp("LogicalID", &C::logical_id_),
      StoredProp("PhysicalID", &C::physical_id_),
      StoredProp("LogicalPerPackage", &C::logical_per_package_),
      StoredProp("CorePerPackage", &C::core_per_package_),
      StoredProp("LogicalPerCore", &C::logical_per_core_),
      StoredProp("CoreCount", &C::core_count_),
      StoredProp("ThreadCount", &C::thread_count_),
      StoredProp("Family", &C::family_),
      StoredProp("Model", &C::model_),
      StoredProp("Stepping", &C::stepping_),
      StoredProp("FamilyEx", &C::family_ex_),
      StoredProp("ModelEx", &C::model_ex_),
      StoredProp("SteppingEx", &C::stepping_ex_),
      StoredProp("Brand", &C::brand_),
      StoredProp("MicroCodeRevision", &C::microcode_revision_),
      StoredProp("IntelBrand", &C::intel_brand_, &TIntelBrands::Bits),
      StoredProp("Revision", &C::revision_),
      StoredProp("Technology", &C::technology_),
      StoredProp("SerialNumber", &C::serial_number_),
      StoredProp("FDIVBug", &C::fdiv_bug_),
      StoredSubRecord<C>("Cache.Level1.Data",
                      [](auto& c) -> auto& { return c.cache_.Level1.Data.Details(); },
                      Level1CacheRecord()),
      StoredSubRecord<C>("Cache.Level1.Code",
                      [](auto& c) -> auto& { return c.cache_.Level1.Code.Details(); },
                      Level1CacheRecord()),
      StoredSubRecord<C>("Cache.Level1.Unified",
                      [](auto& c) -> auto& { return c.cache_.Level1.Unified.Details(); },
                      Level1CacheRecord()),
      StoredSubRecord<C>("Cache.Level2",
                      [](auto& c) -> auto& { return c.cache_.Level2.Details(); }, CacheRecord()),
      StoredSubRecord<C>("Cache.Level3",
                      [](auto& c) -> auto& { return c.cache_.Level3.Details(); }, CacheRecord()),
      StoredSubRecord<C>("Cache.Trace",
                      [](auto& c) -> auto& { return c.cache_.Trace.Details(); },
                      TraceCacheRecord()),
      FeatureSetProp<C>("Features.Standard", &TCPUFeatures::Standard, fsStandard,
                        {"Features.Standard1", "Features.Standard2"}, &C::features_),
      FeatureSetProp<C>("Features.Extended", &TCPUFeatures::Extended, fsExtended,
                        {"Features.Extended1", "Features.Extended2"}, &C::features_),
      FeatureSetProp<C>("Features.PowerManagement", &TCPUFeatures::PowerManagement,
                        fsPowerManagement, {}, &C::features_),
  };
  return k;
}

void TSorvik_CPU::WriteItem(TStrings& L) const { WriteStoredRecord(L, StoredRecord(), *this); }

void TSorvik_CPU::ReadItem(const TStrings& L) {
  ReadStoredRecord(L, StoredRecord(), *this);
  features_.SecureVirtualMachine.SetContent({});  // not stored
  if (core_count_ == 0) core_count_ = cpu_physical_count_ * core_per_package_;
  if (thread_count_ == 0) thread_count_ = cpu_physical_count_ * logical_per_package_;
}

void TSorvik_CPU::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                int32_t AFormat, const std::string& AComment,
                                TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, kArea, [&](TStructuredStorage& area) {
    const uint32_t count = cpu_count_;
    for (uint32_t i = 0; i < count; ++i) {
      cpu_index_ = i;
      RefreshData(TScanObjects::All());
      TStrings lines;
      WriteItem(lines);
      WriteStreamLines(area, "Item_" + std::to_string(i), lines, ACodeStream);
    }
    cpu_index_ = 0;
  });
}

bool TSorvik_CPU::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                  TCodeStreamProcedure ACodeStream) {
  Clear();
  const bool base = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr area = OpenStoredArea(AFilename, kArea);
  if (!area) return base;
  TStrings lines;
  if (!ReadStreamLines(*area, "Item_" + std::to_string(cpu_index_), lines, StreamCodeProc()))
    return false;
  ReadItem(lines);
  SetDataAvailable(true);
  return true;
}

}  // namespace sorvik
