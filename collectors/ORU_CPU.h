// The processor collector TSorvik_CPU with its caches and feature sets, and the processor
// helper routines: CPUID on a chosen logical processor, leaf support, the clock
// measurement, brand-string clean-up and the serial-number text.
//
// CPUID answers come from platform/cpuid.h (the instruction, or recorded answers in tests).
// Binding to a logical processor changes the affinity of the calling thread only and always
// restores the mask it found. The routines keep their saved mask and last sub-leaf in
// process-wide state: one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collectors/ORU_CPU_DB.h"
#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_Routines.h"
#include "platform/cpuid.h"

namespace sorvik {

// ---------------------------------------------------------------------------------------------
// Helper routines
// ---------------------------------------------------------------------------------------------

struct TCPUIDResult {
  uint32_t EAX = 0, EBX = 0, ECX = 0, EDX = 0;
  bool operator==(const TCPUIDResult&) const = default;
};

struct TFreqInfo {
  int32_t RawFreq = 0;   // MHz from the totals, -1 when no time could be measured
  int32_t NormFreq = 0;  // MHz after rounding and normalisation
  uint32_t Cycles = 0;   // low half of the total time-stamp-counter cycles
  int32_t Ticks = 0;     // total measured time, microseconds
};

bool HasCPUIDInstruction();
void CallCPUID(uint32_t Leaf, uint32_t SubLeaf, uint32_t& EAX, uint32_t& EBX, uint32_t& ECX,
               uint32_t& EDX);
// Binds the calling thread to logical processor Index (0 when Index is beyond the processor
// count; indexes of 32 and above do nothing) and remembers the mask it had.
void SetCPUAffinity(uint32_t Index);
// Puts back the remembered mask; nothing when none was changed.
void RestoreCPUAffinity();
// Holds the calling thread on logical processor Index for the scope (as SetCPUAffinity
// binds), so that the CPUID calls on Index inside it need no binding of their own; the mask
// the thread had comes back at the end. An inner one does nothing.
class TScopedCPUBinding {
 public:
  explicit TScopedCPUBinding(uint32_t Index);
  ~TScopedCPUBinding();
  TScopedCPUBinding(const TScopedCPUBinding&) = delete;
  TScopedCPUBinding& operator=(const TScopedCPUBinding&) = delete;

 private:
  bool held_ = false, restore_ = false;
  platform::AffinityMask mask_;
};
bool TestCPUIDOnCPU(int32_t Index);
// CPUID bound to Index (negative: on the current processor), affinity restored afterwards.
TCPUIDResult ExecCPUIDOnCPU(int32_t Index, uint32_t Leaf, uint32_t SubLeaf = 0);
// 1 for leaves 0x80000000..0x80000008, 2 for 0x80860000..0x80860007, else 0.
int GetCPUIDLeafRange(uint32_t Leaf);
// EAX of leaf 0, 0x80000000 or 0x80860000 for ranges 0, 1, 2; 0 for any other range.
uint32_t GetMaxCPUIDLeaf(int32_t Index, int Range);
bool IsCPUIDLeafSupported(int32_t Index, uint32_t Leaf);
uint64_t ReadTimeStampCounter();
// The clock against the performance counter; the normalised MHz, 0 without a counter.
int32_t MeasureCPUFrequency(TFreqInfo& Info);
// Rounds to the usual endings 0, 20, 33, 50, 60, 66, 80, 90, 100, 133 (ties go up).
int32_t NormalizeFrequency(int32_t Frequency);
std::string CleanCPUName(std::string_view Name);
// The register's bytes, lowest first, as characters.
std::string RegisterToStr(uint32_t Value);
// The first four characters, "-", characters 5 to 8.
std::string FormatSerialNo(std::string_view Text);
bool HasFDIVBug();

// ---------------------------------------------------------------------------------------------
// Caches
// ---------------------------------------------------------------------------------------------

using TCacheDescriptors = std::array<uint32_t, 16>;

// The working form of one cache.
struct TCacheDetails {
  uint8_t Typ = 0;  // 0: not found
  std::string Desc;
  TCacheAssociativity Associativity = caNone;
  uint32_t Ways = 0, Partitions = 0, Size = 0, Shared = 0, LineSize = 0, Level = 0;
  TCacheDescriptors Descriptors{};
};

class TCPUCacheDetails {
 public:
  uint8_t Typ() const { return d_.Typ; }
  const std::string& Descriptor() const { return d_.Desc; }
  TCacheAssociativity Associativity() const { return d_.Associativity; }
  int32_t LineSize() const { return static_cast<int32_t>(d_.LineSize); }
  int32_t Size() const { return static_cast<int32_t>(d_.Size); }
  int32_t Ways() const { return static_cast<int32_t>(d_.Ways); }
  int32_t Partitions() const { return static_cast<int32_t>(d_.Partitions); }
  int32_t Level() const { return static_cast<int32_t>(d_.Level); }
  int32_t SharedWays() const { return static_cast<int32_t>(d_.Shared); }
  const TCacheDescriptors& Descriptors() const { return d_.Descriptors; }

  void Clear() { d_ = TCacheDetails{}; }
  void SetContent(const TCacheDetails& AContent) { d_ = AContent; }
  // For AddData and the stored record.
  TCacheDetails& Details() { return d_; }
  const TCacheDetails& Details() const { return d_; }

 private:
  TCacheDetails d_;
};

class TCPUSegmentedCache {
 public:
  TCPUCacheDetails Data, Unified, Code;
  void Clear();
  void SetContent(const TCacheDetails& ACode, const TCacheDetails& AData,
                  const TCacheDetails& AUnified);
};

class TCPUCache {
 public:
  TCPUSegmentedCache Level1;
  TCPUCacheDetails Level2, Level3, Trace;
  void Clear();
  void SetContent(const TCacheDetails& ALevel1Code, const TCacheDetails& ALevel1Data,
                  const TCacheDetails& ALevel1Unified, const TCacheDetails& ALevel2,
                  const TCacheDetails& ALevel3, const TCacheDetails& ATrace);
  // One cache record of the system's topology: type 0 unified, 1 instruction, 2 data,
  // 3 trace; ways 0xFF fully associative; size in KB. Counts instances in SharedWays.
  void AddData(uint32_t AType, uint8_t ALevel, uint8_t AAssoc, uint16_t ALineSize,
               uint32_t ASize);
};

// ---------------------------------------------------------------------------------------------
// Features
// ---------------------------------------------------------------------------------------------

struct TCPUFeature {
  TFeatureDefinition Definition;
  bool Value = false;
};
using TAvailableFeatures = std::vector<TCPUFeature>;

class TCPUFeatureSet {
 public:
  int Count() const { return static_cast<int>(f_.size()); }
  // A copy; an empty record (empty name, Value false) out of range / when not found.
  TCPUFeature GetFeature(uint8_t Index) const;
  TCPUFeature GetFeatureByName(std::string_view AName) const;  // name without case
  void SetContent(const TAvailableFeatures& AAF) { f_ = AAF; }
  const TAvailableFeatures& Content() const { return f_; }

 private:
  TAvailableFeatures f_;
};

class TCPUFeatures {
 public:
  TCPUFeatureSet Standard, Extended, PowerManagement, SecureVirtualMachine;
  void SetContent(const TAvailableFeatures& AStd, const TAvailableFeatures& AExt,
                  const TAvailableFeatures& APM, const TAvailableFeatures& ASVM);
  // "MMX, SSE, SSE2, ..." of the sets' flags; empty without any.
  std::string Instructions() const;
};

// ---------------------------------------------------------------------------------------------
// The collector
// ---------------------------------------------------------------------------------------------

// Counts are 32-bit (hosts with 256 and more logical processors exist).
class TSorvik_CPU : public TSorvik_Component {
 public:
  explicit TSorvik_CPU(TSorvik_Component* AOwner = nullptr);

  // Reads the processor CPUIndex; see the source for the steps. AScanObjects is not used.
  void RefreshData(TScanObjects AScanObjects) override;
  // Empties the identification; counts, vendor and the other texts stay.
  void Clear() override;
  // Area "CPU": one stream "Item_%d" of name=value lines per logical processor (each one
  // refreshed in turn); CPUIndex is 0 afterwards.
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  // Reads the stream of the current CPUIndex; false when the file holds no processor data.
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  void GetAvailableFeatures(TFeatureSet AFS, TAvailableFeatures& AF) const;

  uint32_t CPUCount() const { return cpu_count_; }
  uint32_t CPUPhysicalCount() const { return cpu_physical_count_; }
  uint16_t Architecture() const { return architecture_; }
  uint32_t CPUIndex() const { return cpu_index_; }
  void SetCPUIndex(uint32_t Index) { cpu_index_ = Index; }
  bool CPUIDSupported() const { return cpuid_supported_; }
  TCpuVendor Vendor() const { return vendor_; }
  uint32_t CPUIDSignature() const { return signature_; }
  int32_t CPUType() const { return cpu_type_; }
  int32_t Family() const { return family_; }
  int32_t Model() const { return model_; }
  int32_t Stepping() const { return stepping_; }
  int32_t FamilyEx() const { return family_ex_; }
  int32_t ModelEx() const { return model_ex_; }
  int32_t SteppingEx() const { return stepping_ex_; }
  int32_t Brand() const { return brand_; }
  TIntelBrands IntelBrand() const { return intel_brand_; }
  const std::string& GenericName() const { return generic_name_; }
  const std::string& MarketingName() const { return marketing_name_; }
  const std::string& CPUName() const { return cpu_name_; }
  const std::string& CodeName() const { return code_name_; }
  const std::string& Revision() const { return revision_; }
  const std::string& Technology() const { return technology_; }
  const std::string& MicroCodeRevision() const { return microcode_revision_; }
  uint32_t Frequency() const { return frequency_; }
  bool FDIVBug() const { return fdiv_bug_; }
  const std::string& SerialNumber() const { return serial_number_; }
  uint8_t APICID() const { return apic_id_; }
  uint8_t LogicalID() const { return logical_id_; }
  uint8_t PhysicalID() const { return physical_id_; }
  uint32_t LogicalPerPackage() const { return logical_per_package_; }
  uint32_t CorePerPackage() const { return core_per_package_; }
  uint32_t LogicalPerCore() const { return logical_per_core_; }
  uint32_t ThreadCount() const { return thread_count_; }
  uint32_t CoreCount() const { return core_count_; }
  uint32_t SocketCount() const { return socket_count_; }
  const std::string& SocketDesignation() const { return socket_designation_; }
  const TCPUCache& Cache() const { return cache_; }
  const TCPUFeatures& Features() const { return features_; }
  uint32_t MaxCorePerPackage() const { return max_core_per_package_; }
  uint32_t MaxLogicalPerPackage() const { return max_logical_per_package_; }
  uint32_t MaxLogicalPerCore() const { return max_logical_per_core_; }

 private:
  void ReadTopologyFromCPUID(const TCPUIDResult& leaf1);
  void ReadCachesFromCPUID();
  void ReadFeatureLeaves();
  void ReadRegistry();
  void ApplyNames();
  void ReadWindowsTopology();
  void ReadWMI();
  bool Supported(uint32_t Leaf) const;
  TCPUIDResult Leaf(uint32_t Leaf, uint32_t SubLeaf = 0) const;
  void WriteItem(TStrings& Lines) const;
  void ReadItem(const TStrings& Lines);
  // The values of a processor's stream before its caches and features, in storage order.
  static const TStoredRecord<TSorvik_CPU>& StoredRecord();

  TSystemInfo fsi_;
  uint32_t cpu_count_ = 1, cpu_physical_count_ = 1, cpu_index_ = 0;
  uint16_t architecture_ = 0;
  bool cpuid_supported_ = false;
  TCpuVendor vendor_ = cvNone;
  uint32_t signature_ = 0;
  int32_t cpu_type_ = 0, family_ = 0, model_ = 0, stepping_ = 0, family_ex_ = 0, model_ex_ = 0,
          stepping_ex_ = 0, brand_ = 0;
  TIntelBrands intel_brand_;
  std::string generic_name_, marketing_name_, cpu_name_, code_name_, revision_, technology_,
      microcode_revision_, serial_number_, socket_designation_;
  uint32_t frequency_ = 0;
  bool fdiv_bug_ = false;
  uint8_t apic_id_ = 0, logical_id_ = 0, physical_id_ = 0;
  uint32_t logical_per_package_ = 0, core_per_package_ = 0, logical_per_core_ = 0,
           thread_count_ = 0, core_count_ = 0, socket_count_ = 1;
  uint32_t max_core_per_package_ = 0, max_logical_per_package_ = 0, max_logical_per_core_ = 0;
  TCPUCache cache_;
  TCPUFeatures features_;
  bool htt_ = false;
  TCacheDescriptors cache_descriptors_{};
  TCPUIDResult fs_std_, fs_std_ext_, fs_ext_, fs_std_pm_, fs_ext_pm_, fs_amd_ext_, fs_amd_svm_;
};

}  // namespace sorvik
