// The processor helper routines: CPUID bound to a logical processor, leaf support, the clock
// measurement and the text routines.
#include <cmath>
#include <limits>

#include "collectors/ORU_CPU.h"
#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_StrUtils.h"
#include "collectors/Sorvik_Windows.h"
#include "platform/cpuid.h"

namespace sorvik {

namespace {

// The mask found by SetCPUAffinity, kept apart from a "saved" flag: every mask, also "all
// processors", is a real mask to put back.
struct SavedAffinity {
  bool saved = false;
  platform::AffinityMask mask;
};
SavedAffinity& Saved() {
  static SavedAffinity s;
  return s;
}
uint32_t& LastSubLeaf() {
  static uint32_t sub = 0;
  return sub;
}

// The processor a TScopedCPUBinding holds the thread to; -1 when none does.
int32_t& HeldIndex() {
  static int32_t index = -1;
  return index;
}

// Binds for one scope and restores also when an exception leaves it; nothing to do where a
// TScopedCPUBinding already holds the thread to that processor.
class ScopedBinding {
 public:
  explicit ScopedBinding(int32_t index) : bound_(index >= 0 && index != HeldIndex()) {
    if (bound_) SetCPUAffinity(static_cast<uint32_t>(index));
  }
  ~ScopedBinding() {
    if (bound_) RestoreCPUAffinity();
  }
  ScopedBinding(const ScopedBinding&) = delete;
  ScopedBinding& operator=(const ScopedBinding&) = delete;

 private:
  bool bound_;
};

}  // namespace

TScopedCPUBinding::TScopedCPUBinding(uint32_t Index) {
  if (HeldIndex() >= 0 || Index >= 32) return;
  SetCPUAffinity(Index);
  const SavedAffinity& s = Saved();
  restore_ = s.saved;
  mask_ = s.mask;
  Saved().saved = false;  // put back here, not by an inner RestoreCPUAffinity
  HeldIndex() = static_cast<int32_t>(Index);
  held_ = true;
}

TScopedCPUBinding::~TScopedCPUBinding() {
  if (!held_) return;
  HeldIndex() = -1;
  if (restore_) (void)platform::SetThreadAffinity(mask_);
}

bool HasCPUIDInstruction() { return platform::CpuidAvailable(); }

void CallCPUID(uint32_t Leaf, uint32_t SubLeaf, uint32_t& EAX, uint32_t& EBX, uint32_t& ECX,
               uint32_t& EDX) {
  LastSubLeaf() = SubLeaf;
  const platform::CpuidRegs r = platform::ExecuteCpuid(Leaf, SubLeaf);
  EAX = r.eax, EBX = r.ebx, ECX = r.ecx, EDX = r.edx;
}

void SetCPUAffinity(uint32_t Index) {
  if (Index >= 32) return;
  SavedAffinity& s = Saved();
  s.saved = false;
  if (!platform::GetThreadAffinity(&s.mask).ok()) return;
  TSystemInfo si;
  GetNativeSysInfo(si);
  if (si.dwNumberOfProcessors == 0 || Index > si.dwNumberOfProcessors - 1) Index = 0;
  platform::AffinityMask target;
  target.Add(Index);
  if (target == s.mask) return;  // already there: nothing to restore
  if (!platform::SetThreadAffinity(target).ok()) return;
  s.saved = true;
  platform::YieldProcessor();
}

void RestoreCPUAffinity() {
  SavedAffinity& s = Saved();
  if (!s.saved) return;
  s.saved = false;
  (void)platform::SetThreadAffinity(s.mask);
}

bool TestCPUIDOnCPU(int32_t Index) {
  ScopedBinding bind(Index < 0 ? 0 : Index);
  return HasCPUIDInstruction();
}

TCPUIDResult ExecCPUIDOnCPU(int32_t Index, uint32_t Leaf, uint32_t SubLeaf) {
  TCPUIDResult r;
  ScopedBinding bind(Index);
  CallCPUID(Leaf, SubLeaf, r.EAX, r.EBX, r.ECX, r.EDX);
  return r;
}

int GetCPUIDLeafRange(uint32_t Leaf) {
  if (Leaf >= 0x80000000u && Leaf <= 0x80000008u) return 1;
  if (Leaf >= 0x80860000u && Leaf <= 0x80860007u) return 2;
  return 0;
}

uint32_t GetMaxCPUIDLeaf(int32_t Index, int Range) {
  static const uint32_t kBase[3] = {0, 0x80000000u, 0x80860000u};
  if (Range < 0 || Range > 2) return 0;
  return ExecCPUIDOnCPU(Index, kBase[Range], LastSubLeaf()).EAX;
}

bool IsCPUIDLeafSupported(int32_t Index, uint32_t Leaf) {
  return GetMaxCPUIDLeaf(Index, GetCPUIDLeafRange(Leaf)) >= Leaf;
}

uint64_t ReadTimeStampCounter() { return platform::ReadTimeStampCounter(); }

int32_t MeasureCPUFrequency(TFreqInfo& Info) {
  int64_t freq = 0;
  if (!platform::QueryPerformanceFrequency(&freq)) return 0;
  // Rates in double: a round without time gives the largest 64-bit value, and sums of those
  // must not overflow.
  constexpr double kMax = static_cast<double>(std::numeric_limits<uint64_t>::max());
  double f1 = 0, f2 = 0, f3 = 0, sum = 0, total_time = 0;
  uint64_t total_cycles = 0;
  int rounds = 0;
  auto settled = [&] {
    return std::fabs(3 * f1 - sum) <= 3 && std::fabs(3 * f2 - sum) <= 3 &&
           std::fabs(3 * f3 - sum) <= 3;
  };
  do {
    f3 = f2;
    f2 = f1;
    int64_t t0 = 0, t1 = 0;
    platform::QueryPerformanceCounter(&t0);
    t1 = t0;
    uint64_t start = 0, stop = 0;
    while (t1 - t0 < 50) {
      platform::QueryPerformanceCounter(&t1);
      start = platform::ReadTimeStampCounter();
    }
    t0 = t1;
    while (t1 - t0 < 1000) {
      platform::QueryPerformanceCounter(&t1);
      stop = platform::ReadTimeStampCounter();
    }
    const uint64_t cycles = stop - start;
    const double time = freq / 10 == 0 ? 9.223372036854775808e18
                                       : static_cast<double>(t1 - t0) * 100000.0 /
                                             static_cast<double>(freq / 10);
    total_time += time;
    total_cycles += cycles;
    f1 = time == 0 ? kMax : std::round(static_cast<double>(cycles) / time);
    sum = f1 + f2 + f3;
    ++rounds;
  } while (rounds < 3 || (rounds < 20 && !settled()));

  int64_t d, c;
  if (total_time == 0) {
    Info.RawFreq = -1;
    d = c = std::numeric_limits<int64_t>::max();
  } else {
    const double cyc = static_cast<double>(total_cycles);
    d = std::llround(cyc * 10 / total_time);
    c = std::llround(cyc * 100 / total_time);
    Info.RawFreq = static_cast<int32_t>(std::llround(cyc / total_time));
  }
  Info.NormFreq = Info.RawFreq;
  if (total_time != 0) {
    if (c - d * 10 >= 6) d += 1;
    if (d - static_cast<int64_t>(Info.RawFreq) * 10 >= 6) Info.NormFreq += 1;
  }
  Info.Ticks = static_cast<int32_t>(std::llround(std::min(total_time, 2147483647.0)));
  Info.Cycles = static_cast<uint32_t>(total_cycles & 0xFFFFFFFFu);
  Info.NormFreq = NormalizeFrequency(Info.NormFreq);
  return Info.NormFreq;
}

int32_t NormalizeFrequency(int32_t Frequency) {
  static const int kEndings[10] = {0, 20, 33, 50, 60, 66, 80, 90, 100, 133};
  const int r = Frequency % 100;
  for (int i = 1; i < 10; ++i) {
    if (kEndings[i] > r) {
      const int lower = kEndings[i - 1];
      if (r - lower < kEndings[i] - r) return Frequency - (r - lower);
      return Frequency + (kEndings[i] - r);
    }
  }
  return Frequency;
}

std::string CleanCPUName(std::string_view Name) {
  std::string s = ReplaceAllIgnoreCase(Name, "(R)", "");
  s = ReplaceAllIgnoreCase(s, "(TM)", " ");
  for (const char* word : {"Genuine", "Procesor", "Processor", "Technology"})
    s = ReplaceAllIgnoreCase(s, word, "");
  const size_t at = s.find('@');
  if (at != std::string::npos) {
    s = ReplaceAllIgnoreCase(s.substr(0, at), "CPU", "");
  } else {
    const size_t cpu = s.find("CPU");
    if (cpu != std::string::npos) s.resize(cpu);
  }
  return CollapseSpaces(Trim(s));
}

std::string RegisterToStr(uint32_t Value) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
  return s;
}

std::string FormatSerialNo(std::string_view Text) {
  return std::string(Text.substr(0, 4)) + "-" +
         std::string(Text.size() > 4 ? Text.substr(4, 4) : std::string_view());
}

bool HasFDIVBug() {
  volatile double n = 4195835.0, d = 3145727.0;
  const double q = n / d;
  return n - q * d != 0;
}

}  // namespace sorvik
