// Saving and loading the processor collector: area "CPU", one stream per logical processor.
#include <cstdlib>

#include "collectors/ORU_CPU.h"
#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_SS.h"

namespace sorvik {

namespace {

constexpr const char* kArea = "CPU";

void WriteCache(TStrings& L, const std::string& key, const TCPUCacheDetails& c, bool level1) {
  WriteIntProperty(L, key + ".Typ", c.Typ());
  WriteIntProperty(L, key + ".Level", c.Level());
  WriteIntProperty(L, key + ".Ways", c.Ways());
  WriteIntProperty(L, key + ".Partitions", c.Partitions());
  if (level1) {
    WriteIntProperty(L, key + ".SharedWays", c.SharedWays());
    WriteIntProperty(L, key + ".Size", c.Size());
  } else {
    WriteIntProperty(L, key + ".Size", c.Size());
    WriteIntProperty(L, key + ".SharedWays", c.SharedWays());
  }
  WriteIntProperty(L, key + ".LineSize", c.LineSize());
  WriteIntProperty(L, key + ".Associativity", c.Associativity());
}

void ReadCache(const TStrings& L, const std::string& key, TCPUCacheDetails& c) {
  TCacheDetails d;
  d.Typ = static_cast<uint8_t>(ReadIntProperty(L, key + ".Typ"));
  d.Level = static_cast<uint32_t>(ReadIntProperty(L, key + ".Level"));
  d.Ways = static_cast<uint32_t>(ReadIntProperty(L, key + ".Ways"));
  d.Partitions = static_cast<uint32_t>(ReadIntProperty(L, key + ".Partitions"));
  d.Shared = static_cast<uint32_t>(ReadIntProperty(L, key + ".SharedWays"));
  d.Size = static_cast<uint32_t>(ReadIntProperty(L, key + ".Size"));
  d.LineSize = static_cast<uint32_t>(ReadIntProperty(L, key + ".LineSize"));
  const int64_t a = ReadIntProperty(L, key + ".Associativity");
  d.Associativity = a >= 0 && a <= ca24way ? static_cast<TCacheAssociativity>(a) : caNone;
  c.SetContent(d);
}

void WriteFeatures(TStrings& L, const char* key, const TCPUFeatureSet& s) {
  for (int i = 0; i < s.Count(); ++i) {
    const TCPUFeature f = s.GetFeature(static_cast<uint8_t>(i));
    WriteBoolProperty(L, std::string("Features.") + key + "." + f.Definition.Name, f.Value);
  }
}

// The definition of a stored feature name; only the name when the table has none.
TFeatureDefinition DefinitionOf(TFeatureSet set, const std::string& name) {
  for (const TFeatureDefinition& d : FeatureDefinitions())
    if (d.FeatSet == set && name == d.Name) return d;
  TFeatureDefinition d;
  d.FeatSet = set;
  return d;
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
  };
  return k;
}

void TSorvik_CPU::WriteItem(TStrings& L) const {
  WriteStoredRecord(L, StoredRecord(), *this);
  WriteCache(L, "Cache.Level1.Data", cache_.Level1.Data, true);
  WriteCache(L, "Cache.Level1.Code", cache_.Level1.Code, true);
  WriteCache(L, "Cache.Level1.Unified", cache_.Level1.Unified, true);
  WriteCache(L, "Cache.Level2", cache_.Level2, false);
  WriteCache(L, "Cache.Level3", cache_.Level3, false);
  WriteIntProperty(L, "Cache.Trace.Size", cache_.Trace.Size());
  WriteIntProperty(L, "Cache.Trace.LineSize", cache_.Trace.LineSize());
  WriteIntProperty(L, "Cache.Trace.Associativity", cache_.Trace.Associativity());
  WriteFeatures(L, "Standard", features_.Standard);
  WriteFeatures(L, "Extended", features_.Extended);
  WriteFeatures(L, "PowerManagement", features_.PowerManagement);
}

void TSorvik_CPU::ReadItem(const TStrings& L) {
  ReadStoredRecord(L, StoredRecord(), *this);
  ReadCache(L, "Cache.Level1.Data", cache_.Level1.Data);
  ReadCache(L, "Cache.Level1.Code", cache_.Level1.Code);
  ReadCache(L, "Cache.Level1.Unified", cache_.Level1.Unified);
  ReadCache(L, "Cache.Level2", cache_.Level2);
  ReadCache(L, "Cache.Level3", cache_.Level3);
  ReadCache(L, "Cache.Trace", cache_.Trace);

  // Feature lines in their order; the older split keys count for their set.
  static const std::pair<const char*, TFeatureSet> kPrefixes[] = {
      {"Features.Standard.", fsStandard},         {"Features.Standard1.", fsStandard},
      {"Features.Standard2.", fsStandard},        {"Features.Extended.", fsExtended},
      {"Features.Extended1.", fsExtended},        {"Features.Extended2.", fsExtended},
      {"Features.PowerManagement.", fsPowerManagement}};
  TAvailableFeatures sets[3];
  for (const std::string& line : L) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    for (const auto& [prefix, set] : kPrefixes) {
      const std::string p = prefix;
      if (key.size() <= p.size() || !StartsText(p, key)) continue;
      const std::string name = key.substr(p.size());
      TCPUFeature f;
      f.Definition = DefinitionOf(set, name);
      f.Definition.Name = name;  // also a name the table does not know
      f.Value = std::strtol(line.c_str() + eq + 1, nullptr, 10) != 0;
      sets[set == fsStandard ? 0 : set == fsExtended ? 1 : 2].push_back(f);
      break;
    }
  }
  features_.SetContent(sets[0], sets[1], sets[2], {});
  if (core_count_ == 0) core_count_ = cpu_physical_count_ * core_per_package_;
  if (thread_count_ == 0) thread_count_ = cpu_physical_count_ * logical_per_package_;
}

void TSorvik_CPU::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                int32_t AFormat, const std::string& AComment,
                                TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TStoragePtr root = OpenStorageFileForWrite(AFilename);
  TStoragePtr area = RecreateArea(*root, kArea);
  const uint32_t count = cpu_count_;
  for (uint32_t i = 0; i < count; ++i) {
    cpu_index_ = i;
    RefreshData(TScanObjects::All());
    TStrings lines;
    WriteItem(lines);
    WriteStreamLines(*area, "Item_" + std::to_string(i), lines, ACodeStream);
  }
  cpu_index_ = 0;
  area.reset();
  root->Commit();
}

bool TSorvik_CPU::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                  TCodeStreamProcedure ACodeStream) {
  Clear();
  const bool base = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  if (!root) return base;
  TStoragePtr area = OpenArea(*root, kArea);
  if (!area) return base;
  TStrings lines;
  if (!ReadStreamLines(*area, "Item_" + std::to_string(cpu_index_), lines, StreamCodeProc()))
    return false;
  ReadItem(lines);
  SetDataAvailable(true);
  return true;
}

}  // namespace sorvik
