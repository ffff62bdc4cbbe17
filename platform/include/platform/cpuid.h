// The processor's identification instruction, the binding of the calling thread to one
// logical processor, the performance counter and the processor topology with its caches.
//
// CPUID answers come from a source: the instruction itself (x86_64) by default, or a table
// of recorded answers that tests install with ScopedCpuidSource, so other processors can be
// reproduced exactly. The recorded text is the raw dump of Debian's `cpuid -r -1`:
//   "   0x00000001 0x00: eax=0x00830f10 ebx=0x00800800 ecx=0x7ed8320b edx=0x178bfbff"
// (other lines are ignored; the first "CPU n:" block is taken).
//
// Thread-safety: the source is process-wide; install it before readers run. Affinity calls
// act on the calling thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace platform {

struct CpuidRegs {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  bool operator==(const CpuidRegs&) const = default;
};

class CpuidSource {
 public:
  virtual ~CpuidSource() = default;
  // False when the processor has no identification instruction.
  virtual bool Available() const = 0;
  virtual CpuidRegs Execute(uint32_t leaf, uint32_t subleaf) const = 0;
};

// Recorded answers. A leaf and sub-leaf that were not recorded answer the recorded sub-leaf
// 0 of that leaf when the leaf has no further sub-leaves recorded (the processor ignores the
// sub-leaf there), else zeros.
class RecordedCpuid : public CpuidSource {
 public:
  // InvalidArgument when the text holds no answer line.
  static Status Parse(std::string_view text, std::shared_ptr<RecordedCpuid>* out);
  void Set(uint32_t leaf, uint32_t subleaf, CpuidRegs regs) { answers_[{leaf, subleaf}] = regs; }
  bool Available() const override { return true; }
  CpuidRegs Execute(uint32_t leaf, uint32_t subleaf) const override;

 private:
  std::map<std::pair<uint32_t, uint32_t>, CpuidRegs> answers_;
};

// The instruction (always present on x86_64).
std::shared_ptr<CpuidSource> LiveCpuidSource();
// The current source (the live one unless a test installed another).
const CpuidSource& CurrentCpuidSource();
bool CpuidAvailable();
CpuidRegs ExecuteCpuid(uint32_t leaf, uint32_t subleaf);

// Installs a source for the lifetime of the object; restores the previous one after.
class ScopedCpuidSource {
 public:
  explicit ScopedCpuidSource(std::shared_ptr<CpuidSource> source);
  ~ScopedCpuidSource();
  ScopedCpuidSource(const ScopedCpuidSource&) = delete;
  ScopedCpuidSource& operator=(const ScopedCpuidSource&) = delete;

 private:
  std::shared_ptr<CpuidSource> previous_;
};

// ---- Affinity of the calling thread ----

// A set of logical processors, of any size.
class AffinityMask {
 public:
  bool Has(uint32_t cpu) const;
  void Add(uint32_t cpu);
  uint32_t Count() const;
  bool operator==(const AffinityMask& other) const;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& MutableBytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// sched_getaffinity / sched_setaffinity on the calling thread.
Status GetThreadAffinity(AffinityMask* mask);
Status SetThreadAffinity(const AffinityMask& mask);
// Gives the processor up so the thread continues on one its mask allows (Sleep 0).
void YieldProcessor();

// ---- Counters ----

// The performance counter in 100 ns units (CLOCK_MONOTONIC_RAW), frequency 10 MHz.
inline constexpr int64_t kPerformanceFrequency = 10'000'000;
bool QueryPerformanceFrequency(int64_t* frequency);
bool QueryPerformanceCounter(int64_t* count);
// RDTSC.
uint64_t ReadTimeStampCounter();

// ---- Processor topology (the logical-processor information of Windows) ----

enum class ProcessorRelationship : uint32_t { kCore = 0, kCache = 2, kPackage = 3 };

// One record per core, per package and per cache instance (one per distinct shared_cpu_list).
struct LogicalProcessorRecord {
  ProcessorRelationship relationship = ProcessorRelationship::kCore;
  uint32_t processors = 0;     // logical processors the record covers
  uint32_t cache_type = 0;     // 0 unified, 1 instruction, 2 data, 3 trace
  uint8_t cache_level = 0;
  uint8_t associativity = 0;   // ways; 0xFF fully associative
  uint16_t line_size = 0;      // bytes
  uint32_t cache_size = 0;     // bytes
};

// From /sys/devices/system/cpu/cpu*/topology/{core_cpus_list|thread_siblings_list,
// physical_package_id} and cache/index*/{level,type,size,ways_of_associativity,
// coherency_line_size,shared_cpu_list} (below the fixture root). NotFound when no processor
// directory is there.
Status ReadLogicalProcessorInformation(std::vector<LogicalProcessorRecord>* records);

}  // namespace platform
