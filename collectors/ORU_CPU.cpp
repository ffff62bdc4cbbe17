/*
 * Collects the identity, caches, feature flags, topology, clock and names of one processor.
 * RefreshData drives the work: CPUID comes first, then the registry, then the operating system's
 * processor records and WMI, with later sources overwriting counts from earlier ones. The steps
 * share members and depend on their order: vendor and topology steer the cache reading, the cache
 * sizes feed the Intel brand, and the brand feeds the names. When the registry, the processor
 * records or WMI cannot be read, the values found so far stay. The cache and feature classes hold
 * the results and turn them into text.
 */
#include "collectors/ORU_CPU.h"

#include <algorithm>
#include <cstdio>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_WMI.h"
#include "collectors/Sorvik_Windows.h"
#include "platform/absence.h"
#include "platform/codepage.h"
#include "platform/cpuid.h"
#include "platform/text.h"

namespace sorvik {

// ---------------------------------------------------------------------------------------------
// Caches
// ---------------------------------------------------------------------------------------------

void TCPUSegmentedCache::Clear() {
  Data.Clear();
  Unified.Clear();
  Code.Clear();
}

void TCPUSegmentedCache::SetContent(const TCacheDetails& ACode, const TCacheDetails& AData,
                                    const TCacheDetails& AUnified) {
  Code.SetContent(ACode);
  Data.SetContent(AData);
  Unified.SetContent(AUnified);
}

void TCPUCache::Clear() {
  Level1.Clear();
  Level2.Clear();
  Level3.Clear();
  Trace.Clear();
}

void TCPUCache::SetContent(const TCacheDetails& ALevel1Code, const TCacheDetails& ALevel1Data,
                           const TCacheDetails& ALevel1Unified, const TCacheDetails& ALevel2,
                           const TCacheDetails& ALevel3, const TCacheDetails& ATrace) {
  Level1.SetContent(ALevel1Code, ALevel1Data, ALevel1Unified);
  Level2.SetContent(ALevel2);
  Level3.SetContent(ALevel3);
  Trace.SetContent(ATrace);
}

// Files one cache record of the operating system, with ASize in KB. Records of the same kind share
// one entry: size, line size and text come from the last one, while Shared grows by one per
// record. Eight L2 records of 512 KB therefore add 8 to Shared and leave Size at 512, not 4096.
void TCPUCache::AddData(uint32_t AType, uint8_t ALevel, uint8_t AAssoc, uint16_t ALineSize,
                        uint32_t ASize) {
  TCacheAssociativity assoc = caNone;
  switch (AAssoc) {
    // 255 marks a fully associative cache. A way count without a case, such as 20, stays caNone.
    case 2: assoc = ca2Way; break;
    case 4: assoc = ca4Way; break;
    case 6: assoc = ca6Way; break;
    case 8: assoc = ca8Way; break;
    case 12: assoc = ca12Way; break;
    case 16: assoc = ca16Way; break;
    case 24: assoc = ca24way; break;
    case 255: assoc = caFull; break;
    default: break;
  }
  TCPUCacheDetails* target = nullptr;
  const char* fmt = nullptr;
  uint32_t level = ALevel;
  // Type 3 is tested before the level, so a trace cache is filed as level 1 whatever ALevel holds.
  // For levels 2 and 3 the other types are not told apart.
  if (AType == 3) {
    target = &Trace, fmt = "Trace %u KB, %s", level = 1;
  } else if (ALevel == 1 && AType == 0) {
    target = &Level1.Unified, fmt = "Unified L1 %u KB, %s";
  } else if (ALevel == 1 && AType == 1) {
    target = &Level1.Code, fmt = "Code L1 %u KB, %s";
  } else if (ALevel == 1 && AType == 2) {
    target = &Level1.Data, fmt = "Data L1 %u KB, %s";
  } else if (ALevel == 2) {
    target = &Level2, fmt = "Unified L2 %u KB, %s";
  } else if (ALevel == 3) {
    target = &Level3, fmt = "Unified L3 %u KB, %s";
  }
  // A level above 3 has no entry and is dropped; fmt is also null in that case.
  if (!target) return;
  TCacheDetails& d = target->Details();
  d.Typ = 1;
  d.Shared += 1;
  d.Level = level;
  d.Size = ASize;
  d.LineSize = ALineSize;
  d.Associativity = assoc;
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, ASize, AssociativityNames[assoc]);
  d.Desc = buf;
}

// ---------------------------------------------------------------------------------------------
// Features
// ---------------------------------------------------------------------------------------------

TCPUFeature TCPUFeatureSet::GetFeature(uint8_t Index) const {
  // An index past the end gives an empty feature instead of reading outside the list.
  return Index < f_.size() ? f_[Index] : TCPUFeature{};
}

// The first match wins, and an unknown name gives an empty feature rather than an error.
// Instructions and ApplyNames ask for names without knowing whether GetAvailableFeatures kept them
// for this vendor.
TCPUFeature TCPUFeatureSet::GetFeatureByName(std::string_view AName) const {
  for (const TCPUFeature& f : f_)
    if (SameText(f.Definition.Name, AName)) return f;
  return TCPUFeature{};
}

void TCPUFeatures::SetContent(const TAvailableFeatures& AStd, const TAvailableFeatures& AExt,
                              const TAvailableFeatures& APM, const TAvailableFeatures& ASVM) {
  Standard.SetContent(AStd);
  Extended.SetContent(AExt);
  PowerManagement.SetContent(APM);
  SecureVirtualMachine.SetContent(ASVM);
}

// Builds the list in a fixed order. Where two flags describe steps of the same extension, such as
// MMX+ and MMX, only the higher one is named; TSX needs both RTM and HLE.
std::string TCPUFeatures::Instructions() const {
  auto std_ = [&](const char* n) { return Standard.GetFeatureByName(n).Value; };
  auto ext = [&](const char* n) { return Extended.GetFeatureByName(n).Value; };
  std::string s;
  if (ext("MMX+")) s += "MMX+, ";
  else if (std_("MMX")) s += "MMX, ";
  for (const char* n : {"SSE", "SSE2", "SSE3", "SSSE3", "SSE4.1", "SSE4.2"})
    if (std_(n)) s += std::string(n) + ", ";
  if (ext("SSE4A")) s += "SSE4A, ";
  if (ext("x64")) s += "x86-64, ";
  if (ext("3DNOW+")) s += "3DNOW+, ";
  else if (ext("3DNOW")) s += "3DNOW, ";
  if (ext("SVM")) s += "AMD-V, ";
  else if (std_("VMX")) s += "VT-x, ";
  if (std_("AES")) s += "AES, ";
  if (std_("AVX")) s += "AVX, ";
  if (ext("AVX2")) s += "AVX2, ";
  if (ext("AVX512F")) s += "AVX512F, ";
  if (std_("FMA3")) s += "FMA3, ";
  if (ext("FMA4")) s += "FMA4, ";
  if (ext("RTM") && ext("HLE")) s += "TSX, ";
  if (ext("SHA")) s += "SHA, ";
  // Entries end in a comma and a space, so Trim takes the space and pop_back the comma: "MMX, SSE,
  // " becomes "MMX, SSE". Without any flag the string is empty, and pop_back on it would be
  // undefined.
  s = Trim(s);
  if (!s.empty()) s.pop_back();
  return s;
}

// ---------------------------------------------------------------------------------------------
// The collector
// ---------------------------------------------------------------------------------------------

namespace {

uint32_t Bits(uint32_t v, unsigned lo, unsigned hi) { return GetBitRange(v, lo, hi); }

// A zero divisor counts as 1, so a count that is still unknown leaves the dividend unchanged
// instead of raising a division fault.
uint32_t Div(uint32_t a, uint32_t b) { return a / (b == 0 ? 1 : b); }

// The brand-string bytes are ANSI text.
std::string AnsiToText(const std::string& bytes) {
  return platform::Utf16ToUtf8(platform::CodePageToUtf16(bytes, platform::kAnsiCodePage));
}

// Windows reports the processor level and revision from CPUID; the layer's system
// information has none, so they come from the signature the same way: the display family,
// and the display model in the high byte with the stepping in the low byte.
void FillProcessorRevision(TSystemInfo& si) {
  // Values the system did report are kept; only when both are zero are they derived here.
  if (si.wProcessorLevel != 0 || si.wProcessorRevision != 0) return;
  if (!HasCPUIDInstruction() || platform::ExecuteCpuid(0, 0).eax < 1) return;
  const uint32_t s = platform::ExecuteCpuid(1, 0).eax;
  // For the signature 0x000906EA the base family is 6 and the model 0xE; the extended model 9 is
  // shifted up, giving 0x9E. With stepping 0xA the revision becomes 0x9E0A and the level 6. The
  // extended family is added for base family 15 only.
  uint32_t family = Bits(s, 8, 11), model = Bits(s, 4, 7);
  if (family == 6 || family == 15) model += Bits(s, 16, 19) << 4;
  if (family == 15) family += Bits(s, 20, 27);
  si.wProcessorLevel = static_cast<uint16_t>(family);
  si.wProcessorRevision = static_cast<uint16_t>((model << 8) | Bits(s, 0, 3));
}

uint32_t Reg(const TCPUIDResult& r, TExXRegister x) {
  switch (x) {
    case rEAX: return r.EAX;
    case rEBX: return r.EBX;
    case rECX: return r.ECX;
    default: return r.EDX;
  }
}

std::string Hex8(uint32_t v) { return IntToHex(v, 8); }

}  // namespace

// The system information is read once, here, and RefreshData reuses it. FillProcessorRevision has
// to follow GetNativeSysInfo, because it fills only what that call left at zero.
TSorvik_CPU::TSorvik_CPU(TSorvik_Component* AOwner) : TSorvik_Component(AOwner, "CPU") {
  GetNativeSysInfo(fsi_);
  FillProcessorRevision(fsi_);
  architecture_ = fsi_.wProcessorArchitecture;
  cpu_count_ = thread_count_ = fsi_.dwNumberOfProcessors;
  cpu_physical_count_ = 1;
  socket_count_ = 1;
}

// Resets what a refresh derives anew. The names must be empty before ApplyNames runs, since it
// consults the processor database only while code_name_ is empty and takes the technology from
// there only while technology_ is.
void TSorvik_CPU::Clear() {
  intel_brand_ = TIntelBrands{};
  family_ = model_ = stepping_ = family_ex_ = model_ex_ = stepping_ex_ = 0;
  signature_ = 0;
  htt_ = false;
  cpu_name_.clear();
  code_name_.clear();
  revision_.clear();
  technology_.clear();
  microcode_revision_.clear();
  socket_designation_.clear();
}

TCPUIDResult TSorvik_CPU::Leaf(uint32_t L, uint32_t SubLeaf) const {
  return ExecCPUIDOnCPU(static_cast<int32_t>(cpu_index_), L, SubLeaf);
}

bool TSorvik_CPU::Supported(uint32_t L) const {
  return IsCPUIDLeafSupported(static_cast<int32_t>(cpu_index_), L);
}

// The order of the steps matters, as each one reads members set by those before it. The counts
// start from the system information with one package assumed, and are refined by CPUID, then by
// the processor records and last by WMI.
void TSorvik_CPU::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  cpu_count_ = thread_count_ = fsi_.dwNumberOfProcessors;
  cpu_physical_count_ = 1;
  // Each CPUID call and the clock measurement bind to the processor for themselves only, so
  // the rest of the refresh runs wherever the scheduler puts it.
  cpuid_supported_ = TestCPUIDOnCPU(static_cast<int32_t>(cpu_index_));
  if (cpuid_supported_) {
    // Vendor.
    const TCPUIDResult l0 = Leaf(0);
    // The vendor signature lies in EBX, EDX, ECX, in that order, which spells "GenuineIntel" on an
    // Intel processor.
    const std::string sig = RegisterToStr(l0.EBX) + RegisterToStr(l0.EDX) + RegisterToStr(l0.ECX);
    vendor_ = cvUnknown;
    // The table index doubles as the TCpuVendor value, so rows and enumerators must stay in step.
    // A signature that matches none leaves cvUnknown, which ReadRegistry may still resolve.
    for (int v = 1; v <= 11; ++v)
      if (sig == CPUVendors[v].Signature) {
        vendor_ = static_cast<TCpuVendor>(v);
        break;
      }

    if (Supported(1)) {
      const TCPUIDResult l1 = Leaf(1);
      const uint32_t s = l1.EAX;
      signature_ = s;
      cpu_type_ = static_cast<int32_t>(Bits(s, 12, 13));
      family_ = static_cast<int32_t>(Bits(s, 8, 11));
      // The extended family counts only when the base family is 15: the signature 0x00800F11 gives
      // 15 + 8 = 23, the 0x17 tested further down.
      if (family_ == 15) family_ += static_cast<int32_t>(Bits(s, 20, 27));
      model_ = static_cast<int32_t>(Bits(s, 4, 7));
      if (model_ == 15) model_ += static_cast<int32_t>(Bits(s, 16, 19));
      stepping_ = static_cast<int32_t>(Bits(s, 0, 3));
      brand_ = static_cast<int32_t>(Bits(l1.EBX, 0, 7));
      if (vendor_ == cvAmd && family_ == 15 && model_ > 4 && l1.EBX == 0)
        brand_ = static_cast<int32_t>(Bits(Leaf(0x80000001).EBX, 0, 7));

      if (architecture_ == PROCESSOR_ARCHITECTURE_IA64 ||
          architecture_ == PROCESSOR_ARCHITECTURE_AMD64) {
        char buf[96];
        // The revision packs the model in the high byte and the stepping in the low one, so 0x9E0A
        // prints as Model 158 Stepping 10. ReadRegistry replaces this text when the registry holds
        // an identifier.
        std::snprintf(buf, sizeof buf, "%s Family %u Model %u Stepping %u",
                      architecture_ == PROCESSOR_ARCHITECTURE_IA64 ? "ia64" : "Intel64",
                      fsi_.wProcessorLevel, fsi_.wProcessorRevision >> 8,
                      fsi_.wProcessorRevision & 0xFF);
        generic_name_ = buf;
      } else {
        char buf[96];
        std::snprintf(buf, sizeof buf, "x86 Family %d Model %d Stepping %d", family_, model_,
                      stepping_);
        generic_name_ = buf;
      }

      ReadTopologyFromCPUID(l1);

      if (vendor_ != cvTransmeta) {
        uint32_t first = 0, count = 0;
        // The standard brand string spans three leaves and the Transmeta range four; each leaf
        // contributes its registers in the order EAX, EBX, ECX, EDX. If neither range is
        // supported, marketing_name_ is not assigned here and ReadRegistry can supply it when it
        // is empty.
        if (Supported(0x80000002)) first = 0x80000002, count = 3;
        else if (Supported(0x80860003)) first = 0x80860003, count = 4;
        if (count) {
          std::string bytes;
          for (uint32_t i = 0; i < count; ++i) {
            const TCPUIDResult r = Leaf(first + i);
            bytes += RegisterToStr(r.EAX) + RegisterToStr(r.EBX) + RegisterToStr(r.ECX) +
                     RegisterToStr(r.EDX);
          }
          marketing_name_ = AnsiToText(bytes);
        }
      }
      marketing_name_ = Trim(marketing_name_);
    }

    if (Supported(0x80000001)) family_ex_ = static_cast<int32_t>(Bits(Leaf(0x80000001).EAX, 8, 11));
    // Unlike model_, this is the full display model from the revision word, and LookupCPUDB is
    // keyed by it together with stepping_ex_.
    model_ex_ = fsi_.wProcessorRevision >> 8;
    stepping_ex_ = fsi_.wProcessorRevision & 0xFF;
    // Replaces the 1 that ReadTopologyFromCPUID has just set. It has to come before
    // ReadCachesFromCPUID, which raises the sharing count of a cache to at least this number.
    if (vendor_ == cvAmd && family_ >= 0x17 && model_ex_ >= 0x20) logical_per_core_ = 2;

    // Needs the vendor, the family and the topology from above, including the provisional Intel
    // brand flags.
    ReadCachesFromCPUID();
    ReadFeatureLeaves();

    const TCPUIDResult l1 = Supported(1) ? Leaf(1) : TCPUIDResult{};
    if (vendor_ == cvTransmeta)
      serial_number_ = FormatSerialNo(Hex8(l1.EBX));
    else
      serial_number_ = FormatSerialNo(Hex8(l1.EAX)) + "-" + FormatSerialNo(Hex8(l1.EDX)) + "-" +
                       FormatSerialNo(Hex8(l1.ECX));
  }

  {  // Clock, bound to the processor.
    SetCPUAffinity(cpu_index_);
    // The destructor lifts the binding when the block ends, also when the measurement throws;
    // otherwise the thread would stay tied to this processor.
    struct Restore {
      ~Restore() { RestoreCPUAffinity(); }
    } restore;
    TFreqInfo fi;
    // A negative result is clamped to 0, because the cast to unsigned would turn it into a huge
    // frequency.
    frequency_ = static_cast<uint32_t>(std::max(0, MeasureCPUFrequency(fi)));
  }

  ReadRegistry();
  // Replaces the provisional flags from ReadTopologyFromCPUID. It can run only now, since it takes
  // the L2 and L3 sizes from cache_, and ApplyNames needs its result.
  intel_brand_ = IntelBrandSet(brand_, family_, model_, stepping_,
                               static_cast<uint32_t>(cache_.Level2.Size()),
                               static_cast<uint32_t>(cache_.Level3.Size()), core_per_package_);
  ApplyNames();
  fdiv_bug_ = HasFDIVBug();

  // If CPUID gave no more than one core per package, the count comes from the logical processors
  // instead: 8 of them at 2 per core make 4 cores.
  core_count_ = core_per_package_ > 1 ? cpu_physical_count_ * core_per_package_
                                      : Div(cpu_count_, logical_per_core_);
  // These two fill only gaps left at zero, for instance when CPUID was not available; values
  // already found stay.
  if (logical_per_package_ == 0) logical_per_package_ = Div(thread_count_, cpu_physical_count_);
  if (logical_per_core_ == 0) logical_per_core_ = Div(thread_count_, core_count_);

  // From here the operating system's counts take precedence over the CPUID estimates, and ReadWMI
  // may in turn replace the package figures. socket_count_ is set in between so that it has a
  // value even if WMI does not answer.
  ReadWindowsTopology();
  socket_count_ = cpu_physical_count_;
  ReadWMI();
  SetDataAvailable(true);
}

// Derives the APIC split and a first estimate of cores and threads per package. It runs after the
// vendor is known and while cpu_physical_count_ is still the assumed 1.
void TSorvik_CPU::ReadTopologyFromCPUID(const TCPUIDResult& l1) {
  htt_ = (l1.EDX >> 28) & 1;
  if (htt_) {
    // EBX carries the APIC id in its top byte and the number of logical ids per package in the
    // byte below. Without the HTT flag that number is not used: the id becomes 255 and the maximum
    // 1.
    apic_id_ = static_cast<uint8_t>(Bits(l1.EBX, 24, 31));
    max_logical_per_package_ = Bits(l1.EBX, 16, 23);
  } else {
    apic_id_ = 255;
    max_logical_per_package_ = 1;
  }
  // Rounds the maximum up to a power of two to find how many low APIC bits number the logical
  // processors. For a maximum of 16, count ends at 4 and mask at 0xFF0, so APIC id 0x13 splits
  // into logical id 3 and physical id 1.
  uint32_t mask = 255, value = 1, count = 0;
  while (value < max_logical_per_package_) {
    value *= 2;
    mask *= 2;
    ++count;
  }
  logical_id_ = static_cast<uint8_t>(apic_id_ & ~mask);
  // With 8 or more bits used for logical ids, nothing of the 8-bit APIC id is left for the
  // package.
  physical_id_ = static_cast<uint8_t>(count >= 8 ? 0 : apic_id_ >> count);
  // Defaults for vendors without a branch below; the branches refine them.
  core_per_package_ = logical_per_package_ = logical_per_core_ = 1;

  if (vendor_ == cvIntel && Supported(4)) {
    const TCPUIDResult l4 = ExecCPUIDOnCPU(-1, 4, 0);
    // The field holds the number of core ids minus one, so 7 means 8. With 16 logical ids per
    // package this leaves 2 per core.
    max_core_per_package_ = Bits(l4.EAX, 26, 31) + 1;
    max_logical_per_core_ = Div(max_logical_per_package_, max_core_per_package_);
    // These flags are provisional: ReadCachesFromCPUID uses them to decide whether descriptor 0x49
    // counts as L2 or L3, and RefreshData overwrites them afterwards.
    if (max_core_per_package_ == 2) intel_brand_.Include(ibDuoCore);
    else if (family_ == 15) intel_brand_.Include(ibP4);
    if (Supported(11)) {
      for (uint32_t sub = 0; sub <= 254; ++sub) {
        const TCPUIDResult r = ExecCPUIDOnCPU(-1, 11, sub);
        if (Bits(r.EBX, 0, 15) == 0) break;
        const uint32_t type = Bits(r.ECX, 8, 15);
        if (type == 1) logical_per_core_ = Bits(r.EAX, 0, 4);
        else if (type == 2) core_per_package_ = Bits(r.EAX, 0, 4);
      }
    }
    if (core_per_package_ == 0) core_per_package_ = max_core_per_package_;
    core_per_package_ = Div(max_core_per_package_, core_per_package_);
    if (core_per_package_ == 0) core_per_package_ = max_core_per_package_;
    if (max_logical_per_core_ > logical_per_core_) logical_per_core_ = max_logical_per_core_;
    logical_per_package_ = core_per_package_ * logical_per_core_;
    // If the system sees more processors per package than computed, its number wins. With 16 seen,
    // 8 computed and 2 per core, the package gets 8 cores and 16 logical processors.
    const uint32_t per_package = Div(cpu_count_, cpu_physical_count_);
    if (per_package > logical_per_package_) {
      core_per_package_ = Div(per_package, logical_per_core_);
      logical_per_package_ = per_package;
    }
  } else if (vendor_ == cvAmd && Supported(0x80000008)) {
    // The field is stored minus one. Only the logical count is set; core_per_package_ stays 1, so
    // RefreshData derives the cores by dividing the processor count by logical_per_core_.
    logical_per_package_ = Bits(Leaf(0x80000008).ECX, 0, 7) + 1;
  }
}

// Fills six local entries and stores them together at the end. Leaf 4 goes first; the
// vendor-specific methods after it fill the L1 to L3 entries only where Typ is still 0.
void TSorvik_CPU::ReadCachesFromCPUID() {
  TCacheDetails l1c, l1d, l1u, l2, l3, trace;
  for (TCacheDetails* d : {&l1c, &l1d, &l1u, &l2, &l3, &trace}) d->Shared = 1;

  // Deterministic parameters. A leaf beyond the highest one would answer the data of
  // another leaf, so unsupported leaves are read as zeros.
  if (Supported(4)) {
    // Each subleaf describes one cache and type 0 ends the list; the bound of ten stops the loop
    // if that end never comes.
    for (uint32_t sub = 0; sub <= 9; ++sub) {
      const TCPUIDResult r = Leaf(4, sub);
      const uint32_t type = Bits(r.EAX, 0, 4);
      if (type == 0) break;
      TCacheDetails d;
      d.Typ = static_cast<uint8_t>(type);
      d.Level = Bits(r.EAX, 5, 7);
      d.LineSize = Bits(r.EBX, 0, 11) + 1;
      d.Ways = Bits(r.EBX, 22, 31) + 1;
      d.Partitions = Bits(r.EBX, 12, 19) + 1;
      // The fields are stored minus one, sets included: 64-byte lines, 8 ways, 1 partition and 64
      // sets give 32768 bytes, or 32 KB. The product is formed in 64 bits because it could
      // overflow 32 before the division.
      d.Size = static_cast<uint32_t>(uint64_t{d.LineSize} * d.Ways * d.Partitions *
                                     (uint64_t{r.ECX} + 1) / 1024);
      d.Shared = Bits(r.EAX, 14, 25) + 1;
      if (d.Shared < logical_per_core_) d.Shared = logical_per_core_;
      if (d.Shared > max_core_per_package_) d.Shared = 1;
      d.Associativity = caNone;
      const char* kind = type == 1 ? "Data" : type == 2 ? "Code" : type == 3 ? "Unified" : "";
      char buf[128];
      std::snprintf(buf, sizeof buf, "L%u %s %u KB, %u-way set associative, %u-byte line size",
                    d.Level, kind, d.Size, d.Ways, d.LineSize);
      d.Desc = buf;
      if (d.Level == 1 && type == 1) l1d = d;
      else if (d.Level == 1 && type == 2) l1c = d;
      else if (d.Level == 1 && type == 3) l1u = d;
      else if (d.Level == 2) l2 = d;
      else if (d.Level == 3) l3 = d;
    }
  }

  const bool ext5 = Supported(0x80000005), ext6 = Supported(0x80000006);
  // The size test guards the table access. CacheMethod 1 selects the extended leaves, where sizes
  // are given directly; other vendors go through the descriptor table.
  if (vendor_ < CPUVendors.size() && CPUVendors[vendor_].CacheMethod == 1) {
    const TCPUIDResult r5 = ext5 ? Leaf(0x80000005) : TCPUIDResult{};
    auto l1 = [](TCacheDetails& d, uint32_t reg, uint8_t typ, const char* fmt) {
      // The register packs size in KB, associativity and line size: 0x40020140 yields 64 KB,
      // associativity code 2 and 64-byte lines.
      d.Size = Bits(reg, 24, 31);
      d.LineSize = Bits(reg, 0, 7);
      d.Associativity = AMDAssociativity(Bits(reg, 16, 23));
      d.Typ = typ;
      char buf[96];
      std::snprintf(buf, sizeof buf, fmt, d.Size, AssociativityNames[d.Associativity],
                    d.LineSize);
      d.Desc = buf;
    };
    if (l1c.Typ == 0) l1(l1c, r5.EDX, 2, "L1 Code %u KB, %s, %u-byte line size");
    if (l1d.Typ == 0) l1(l1d, r5.ECX, 1, "L1 Data %u KB, %s, %u-byte line size");
    if (l2.Typ == 0) {
      const uint32_t ecx = ext6 ? Leaf(0x80000006).ECX : 0;
      l2.Size = vendor_ == cvIDT ? Bits(ecx, 24, 31) : Bits(ecx, 16, 31);
      l2.LineSize = Bits(ecx, 0, 7);
      l2.Associativity =
          vendor_ == cvAmd && family_ == 6 ? ca16Way : AMDAssociativity(Bits(ecx, 16, 23));
      l2.Typ = 3;
      char buf[96];
      std::snprintf(buf, sizeof buf, "L2 Unified %u KB, %s, %u-byte line size", l2.Size,
                    AssociativityNames[l2.Associativity], l2.LineSize);
      l2.Desc = buf;
    }
  } else {
    const bool leaf2 = Supported(2);
    auto read_descriptors = [&](bool level1) {
      TCPUIDResult r;
      if (vendor_ == cvIntel) {
        if (leaf2) {
          const TCPUIDResult first = Leaf(2);
          r = Leaf(2, first.EAX & 0xFF);  // the repeat count; the answer does not use it
        }
      } else if (level1 ? ext5 : ext6) {
        r = Leaf(level1 ? 0x80000005 : 0x80000006);
      }
      const uint32_t regs[4] = {r.EAX, r.EBX, r.ECX, r.EDX};
      // A set top bit marks a register without valid descriptors, so it is skipped. Otherwise byte
      // b of register i goes to slot i * 4 + b; byte 2 of ECX, for example, lands in slot 10.
      for (int i = 0; i < 4; ++i)
        if ((regs[i] >> 31) == 0)
          for (int b = 0; b < 4; ++b) cache_descriptors_[i * 4 + b] = (regs[i] >> (8 * b)) & 0xFF;
    };
    // Looks for table rows of the wanted kind whose descriptor is among the bytes read. If several
    // match, the last row in the table wins; if none does, size and type keep their previous
    // values.
    auto apply = [&](TCacheDetails& d, TCacheDescriptorKind kind, bool with49) {
      d.Descriptors = cache_descriptors_;
      for (const TCacheDescriptor& row : CacheDescriptorTable()) {
        if (row.Kind != kind) continue;
        // Descriptor 0x49 is ambiguous between L2 and L3, so the caller decides: the L2 pass
        // accepts it with ibDuoCore, the L3 pass with ibP4.
        if (row.Descriptor == 0x49 && !with49) continue;
        bool present = false;
        for (uint32_t e : cache_descriptors_) present = present || e == row.Descriptor;
        if (!present) continue;
        d.Associativity = row.Associativity;
        d.LineSize = row.LineSize;
        d.Size = row.Size;
        d.Desc = row.Desc;
        // On this path Typ receives the descriptor byte, not one of the type codes of leaf 4.
        d.Typ = row.Descriptor;
      }
    };
    using K = TCacheDescriptorKind;
    read_descriptors(true);
    if (l1c.Typ == 0) apply(l1c, K::L1Code, true);
    if (l1d.Typ == 0) apply(l1d, K::L1Data, true);
    if (l1u.Typ == 0) apply(l1u, K::L1Unified, true);
    read_descriptors(false);
    if (l2.Typ == 0) apply(l2, K::L2, intel_brand_.Has(ibDuoCore));
    read_descriptors(false);
    if (l3.Typ == 0) apply(l3, K::L3, intel_brand_.Has(ibP4));
    read_descriptors(false);
    // Needs no Typ test, because leaf 4 never fills the trace entry.
    apply(trace, K::Trace, true);
  }
  cache_.SetContent(l1c, l1d, l1u, l2, l3, trace);
}

void TSorvik_CPU::ReadFeatureLeaves() {
  // Only leaves the processor reports: beyond its highest leaf it answers another leaf's
  // data, which would read as false flags.
  auto read = [&](uint32_t leaf) { return Supported(leaf) ? Leaf(leaf) : TCPUIDResult{}; };
  // The seven register sets must be stored before the lists are built, as GetAvailableFeatures
  // takes its bits from these members. An unsupported leaf is stored as an empty result.
  fs_std_ = read(1);
  fs_std_ext_ = read(7);
  fs_std_pm_ = read(6);
  fs_ext_ = read(0x80000001);
  fs_ext_pm_ = read(0x80000007);
  fs_amd_ext_ = read(0x80000008);
  fs_amd_svm_ = read(0x8000000A);
  TAvailableFeatures s, e, p, v;
  GetAvailableFeatures(fsStandard, s);
  GetAvailableFeatures(fsExtended, e);
  GetAvailableFeatures(fsPowerManagement, p);
  GetAvailableFeatures(fsSecureVirtualMachine, v);
  features_.SetContent(s, e, p, v);
}

// Selects the definitions of one feature set that apply to this vendor, then reads the flag of
// each. Flags specific to another vendor are left out of the list rather than listed as false.
void TSorvik_CPU::GetAvailableFeatures(TFeatureSet AFS, TAvailableFeatures& AF) const {
  AF.clear();
  // Vendors other than these three get the common definitions only.
  const TFeatureAvailability mine = vendor_ == cvIntel ? faIntel
                                    : vendor_ == cvAmd ? faAmd
                                    : vendor_ == cvCyrix ? faCyrix
                                                         : faCommon;
  for (const TFeatureDefinition& d : FeatureDefinitions())
    if (d.FeatSet == AFS && (d.Availability == faCommon || d.Availability == mine))
      AF.push_back({d, false});
  for (TCPUFeature& f : AF) {
    const TCPUIDResult* leaf = nullptr;
    switch (f.Definition.Func) {
      case 1: leaf = &fs_std_; break;
      case 6: leaf = &fs_std_pm_; break;
      case 7: leaf = &fs_std_ext_; break;
      case 0x80000001: leaf = &fs_ext_; break;
      case 0x80000007: leaf = &fs_ext_pm_; break;
      case 0x80000008: leaf = &fs_amd_ext_; break;
      case 0x8000000A: leaf = &fs_amd_svm_; break;
      default: break;
    }
    // Func picks the leaf, ExX the register and Index the bit: Func 1 with rEDX and Index 28 reads
    // the bit that htt_ is taken from. A Func without a case keeps the value false.
    if (leaf) f.Value = (Reg(*leaf, f.Definition.ExX) >> f.Definition.Index) & 1;
  }
}

// Supplements CPUID from the processor's registry key. The vendor, identifier and name reads have
// their own handlers, so one missing value does not prevent the reads after it.
void TSorvik_CPU::ReadRegistry() {
  try {
    auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
    const std::string key =
        "\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_string(cpu_index_);
    if (!reg->OpenKeyReadOnly(key)) return;
    // The registry's vendor counts only when the CPUID signature was not recognized.
    if (vendor_ == cvUnknown) {
      try {
        const std::string v = reg->ReadString("VendorIdentifier");
        for (int i = 1; i <= 11; ++i)
          if (SameText(v, CPUVendors[i].Signature)) {
            vendor_ = static_cast<TCpuVendor>(i);
            break;
          }
      } catch (...) {
        platform::NoteAbsentFactOfCurrentException("CPU vendor identifier");
      }
    }
    try {
      const std::string id = reg->ReadString("Identifier");
      // A non-blank identifier replaces the generic name composed in RefreshData; a blank one does
      // not.
      if (!Trim(id).empty()) generic_name_ = id;
    } catch (...) {
      platform::NoteAbsentFactOfCurrentException("CPU identifier");
    }
    // The CPUID brand string takes precedence, and the registry name only fills its absence.
    if (marketing_name_.empty()) {
      try {
        marketing_name_ = reg->ReadString("ProcessorNameString");
      } catch (...) {
        platform::NoteAbsentFactOfCurrentException("CPU name string");
      }
    }
    if (reg->ValueExists("Update Revision")) {
      platform::RegValue v;
      if (reg->ReadRawValue("Update Revision", &v)) {
        if (v.type == platform::REG_BINARY) {
          std::string s;
          // Zero bytes are left out and the rest are joined in storage order: 00 2A 01 becomes
          // "2A, 01". As in Instructions, the last comma is cut off, with the test covering data
          // made only of zeros.
          for (uint8_t b : v.data)
            if (b != 0) s += IntToHex(b, 2) + ", ";
          s = Trim(s);
          if (!s.empty()) s.pop_back();
          microcode_revision_ = s;
        } else if (v.type == platform::REG_SZ || v.type == platform::REG_EXPAND_SZ) {
          microcode_revision_ = reg->ReadString("Update Revision");
        }
      }
    }
  } catch (...) {
    // registry read errors keep the previous values
  }
}

// Chooses the displayed names. It relies on the cache sizes, features, frequency and brand of this
// refresh, so it has to come after all of them.
void TSorvik_CPU::ApplyNames() {
  const std::string market = Trim(marketing_name_);
  TCPUNameInputs in;
  in.Vendor = vendor_;
  in.Family = family_, in.Model = model_, in.Stepping = stepping_, in.CPUType = cpu_type_;
  in.Brand = brand_, in.FamilyEx = family_ex_, in.ModelEx = model_ex_;
  in.L2 = static_cast<uint32_t>(cache_.Level2.Size());
  in.L3 = static_cast<uint32_t>(cache_.Level3.Size());
  in.IntelBrand = intel_brand_;
  in.CorePerPackage = core_per_package_, in.CPUPhysicalCount = cpu_physical_count_;
  in.Frequency = frequency_, in.Architecture = architecture_;
  in.PSN = features_.Standard.GetFeatureByName("PSN").Value;
  in.IA64 = features_.Standard.GetFeatureByName("IA-64").Value;
  in.MP = features_.Extended.GetFeatureByName("MP").Value;
  TCPUNames names{cpu_name_, code_name_, technology_, revision_};
  // For Intel and AMD a brand string beats the name table: the maker's name is removed and the
  // rest cleaned. The table is not consulted then, so code name, technology and revision are still
  // empty after this branch.
  if (vendor_ == cvIntel && !market.empty()) {
    names.CPUName = CleanCPUName(ReplaceAllIgnoreCase(marketing_name_, "Intel", ""));
    if (intel_brand_.Has(ibMobile)) names.CPUName = "Mobile " + names.CPUName;
  } else if (vendor_ == cvAmd && !market.empty()) {
    names.CPUName = CleanCPUName(ReplaceAllIgnoreCase(marketing_name_, "AMD", ""));
  } else if (vendor_ != cvNone && vendor_ != cvUnknown) {
    ApplyVendorNameTable(in, names);
  }
  cpu_name_ = names.CPUName, code_name_ = names.CodeName;
  technology_ = names.Technology, revision_ = names.Revision;

  // Reached with an empty code name, typically after the brand-string branches. Trim removes the
  // joining space when one of the two parts is missing.
  if (code_name_.empty()) {
    std::string mca, design, third;
    int32_t tech = 0;
    const bool found = LookupCPUDB(vendor_, family_, model_ex_, stepping_ex_, mca, design,
                                   third, tech);
    code_name_ = Trim(mca + " " + design);
    // A technology from the name table is kept; otherwise a database value of 14, for example,
    // becomes "14 nm".
    if (found && technology_.empty()) technology_ = std::to_string(tech) + " nm";
  }
}

// Replaces the CPUID estimates by counting the system's processor records. If they cannot be read,
// it returns before changing anything.
void TSorvik_CPU::ReadWindowsTopology() {
  std::vector<platform::LogicalProcessorRecord> records;
  if (!platform::ReadLogicalProcessorInformation(&records).ok()) return;
  // Windows always lists the caches; a sysfs without cache folders keeps what CPUID gave.
  if (std::any_of(records.begin(), records.end(), [](const auto& r) {
        return r.relationship == platform::ProcessorRelationship::kCache;
      }))
    cache_.Clear();
  uint32_t cores = 0, packages = 0, logical = 0;
  // Caches are emptied before this loop, since AddData increments Shared and would otherwise count
  // on top of the CPUID values. Threads are summed over the core records, so cores with one and
  // with two threads can be mixed.
  for (const auto& r : records) {
    switch (r.relationship) {
      case platform::ProcessorRelationship::kCore:
        ++cores;
        logical += r.processors;
        break;
      case platform::ProcessorRelationship::kCache:
        cache_.AddData(r.cache_type, r.cache_level, r.associativity, r.line_size,
                       r.cache_size / 1024);
        break;
      case platform::ProcessorRelationship::kPackage:
        // A package without processors does not count as present.
        if (r.processors > 0) ++packages;
        break;
    }
  }
  // At least one of each is assumed, even if a record kind is missing. 16 threads on 8 cores in 1
  // package give 16 logical processors and 8 cores per package, and 2 threads per core.
  core_count_ = std::max(cores, 1u);
  cpu_physical_count_ = std::max(packages, 1u);
  thread_count_ = std::max(logical, 1u);
  logical_per_package_ = Div(thread_count_, cpu_physical_count_);
  core_per_package_ = Div(core_count_, cpu_physical_count_);
  logical_per_core_ = Div(thread_count_, core_count_);
}

// Runs last, because it divides the core and thread counts settled by ReadWindowsTopology. Without
// a connection or instances the earlier values remain.
void TSorvik_CPU::ReadWMI() {
  try {
    std::shared_ptr<ISWbemServices> services;
    if (!WMIConnect("", "", "", services)) return;
    TInstances inst;
    if (WMICommand(services.get(), "Win32_Processor", inst) > 0) {
      // Instances stand for sockets, and only those with CPUStatus 1 count as processors: two
      // instances with one enabled give 2 sockets and 1 physical processor.
      socket_count_ = static_cast<uint32_t>(inst.size());
      uint32_t enabled = 0;
      for (size_t i = 0; i < inst.size(); ++i) {
        std::string status;
        GetInstancePropValue(inst, "CPUStatus", static_cast<int>(i), status);
        if (SameText(status, "1")) ++enabled;
      }
      cpu_physical_count_ = std::max(enabled, 1u);
      GetInstancePropValue(inst, "SocketDesignation", 0, socket_designation_);
      // The package count may have changed, so both per-package figures are computed again;
      // threads per core do not depend on it.
      core_per_package_ = Div(core_count_, cpu_physical_count_);
      logical_per_package_ = Div(thread_count_, cpu_physical_count_);
    }
    ReleaseIntf(services);
  } catch (...) {
    // WMI errors are ignored
  }
}

}  // namespace sorvik
