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

void TSorvik_CPU::WriteItem(TStrings& L) const {
  WriteIntProperty(L, "CPUCount", cpu_count_);
  WriteIntProperty(L, "CPUPhysicalCount", cpu_physical_count_);
  WriteIntProperty(L, "CPUType", cpu_type_);
  WriteBoolProperty(L, "CPUIDSupported", cpuid_supported_);
  WriteIntProperty(L, "CPUIDSignature", signature_);
  WriteIntProperty(L, "Architecture", architecture_);
  WriteIntProperty(L, "Vendor", vendor_);
  WriteStrProperty(L, "CPUName", cpu_name_);
  WriteStrProperty(L, "GenericName", generic_name_);
  WriteStrProperty(L, "MarketingName", marketing_name_);
  WriteStrProperty(L, "CodeName", code_name_);
  WriteIntProperty(L, "Frequency", frequency_);
  WriteIntProperty(L, "APICID", apic_id_);
  WriteIntProperty(L, "LogicalID", logical_id_);
  WriteIntProperty(L, "PhysicalID", physical_id_);
  WriteIntProperty(L, "LogicalPerPackage", logical_per_package_);
  WriteIntProperty(L, "CorePerPackage", core_per_package_);
  WriteIntProperty(L, "LogicalPerCore", logical_per_core_);
  WriteIntProperty(L, "CoreCount", core_count_);
  WriteIntProperty(L, "ThreadCount", thread_count_);
  WriteIntProperty(L, "Family", family_);
  WriteIntProperty(L, "Model", model_);
  WriteIntProperty(L, "Stepping", stepping_);
  WriteIntProperty(L, "FamilyEx", family_ex_);
  WriteIntProperty(L, "ModelEx", model_ex_);
  WriteIntProperty(L, "SteppingEx", stepping_ex_);
  WriteIntProperty(L, "Brand", brand_);
  WriteStrProperty(L, "MicroCodeRevision", microcode_revision_);
  WriteIntProperty(L, "IntelBrand", intel_brand_.Bits);
  WriteStrProperty(L, "Revision", revision_);
  WriteStrProperty(L, "Technology", technology_);
  WriteStrProperty(L, "SerialNumber", serial_number_);
  WriteBoolProperty(L, "FDIVBug", fdiv_bug_);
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
  auto u32 = [&](const char* n) { return static_cast<uint32_t>(ReadIntProperty(L, n)); };
  auto i32 = [&](const char* n) { return static_cast<int32_t>(ReadIntProperty(L, n)); };
  cpu_count_ = u32("CPUCount");
  cpu_physical_count_ = u32("CPUPhysicalCount");
  cpu_type_ = i32("CPUType");
  cpuid_supported_ = ReadBoolProperty(L, "CPUIDSupported");
  signature_ = u32("CPUIDSignature");
  architecture_ = static_cast<uint16_t>(u32("Architecture"));
  const uint32_t v = u32("Vendor");
  vendor_ = v <= cvTransmeta ? static_cast<TCpuVendor>(v) : cvUnknown;
  cpu_name_ = ReadStrProperty(L, "CPUName");
  generic_name_ = ReadStrProperty(L, "GenericName");
  marketing_name_ = ReadStrProperty(L, "MarketingName");
  code_name_ = ReadStrProperty(L, "CodeName");
  frequency_ = u32("Frequency");
  apic_id_ = static_cast<uint8_t>(u32("APICID"));
  logical_id_ = static_cast<uint8_t>(u32("LogicalID"));
  physical_id_ = static_cast<uint8_t>(u32("PhysicalID"));
  logical_per_package_ = u32("LogicalPerPackage");
  core_per_package_ = u32("CorePerPackage");
  logical_per_core_ = u32("LogicalPerCore");
  core_count_ = u32("CoreCount");
  thread_count_ = u32("ThreadCount");
  family_ = i32("Family");
  model_ = i32("Model");
  stepping_ = i32("Stepping");
  family_ex_ = i32("FamilyEx");
  model_ex_ = i32("ModelEx");
  stepping_ex_ = i32("SteppingEx");
  brand_ = i32("Brand");
  microcode_revision_ = ReadStrProperty(L, "MicroCodeRevision");
  intel_brand_.Bits = static_cast<uint8_t>(u32("IntelBrand"));
  revision_ = ReadStrProperty(L, "Revision");
  technology_ = ReadStrProperty(L, "Technology");
  serial_number_ = ReadStrProperty(L, "SerialNumber");
  fdiv_bug_ = ReadBoolProperty(L, "FDIVBug");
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
