// The built-in processor knowledge: vendors, the micro-architecture table, the Intel brand
// set, the per-vendor naming tables, the cache descriptor table and the feature definitions.
// Constant data only; nothing is read from files.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sorvik {

// ---- Vendors ----

enum TCpuVendor : uint8_t {
  cvNone, cvUnknown, cvIntel, cvAmd, cvCyrix, cvIDT, cvNexGen, cvUMC, cvRise, cvSiS, cvGeode,
  cvTransmeta
};

struct TCPUVendorInfo {
  const char* Signature;  // CPUID leaf 0 text, 12 characters
  const char* FullName;
  int CacheMethod;        // 1: caches from leaves 0x80000005/6; otherwise leaf-2 descriptors
};

extern const std::array<TCPUVendorInfo, 12> CPUVendors;

// The full name written for a vendor; empty for cvNone.
std::string VendorFullName(TCpuVendor Vendor);

// ---- Micro-architecture table ----

struct TCPUDBRecord {
  int32_t Vendor;       // TCpuVendor ordinal
  int32_t Family;
  int32_t ModelEx;
  int32_t Stepping;     // -1: any stepping
  int32_t TechProcess;  // nm, 0 when unknown
  const char* MCA;
  const char* CoreDesign;
};

std::span<const TCPUDBRecord> CPUDBTable();

// The first row of vendor, family and extended model whose stepping is -1 or equal; False
// with empty texts and 0 when none. Third stays empty.
bool LookupCPUDB(int32_t Vendor, int32_t Family, int32_t ModelEx, int32_t Stepping,
                 std::string& MCA, std::string& CoreDesign, std::string& Third,
                 int32_t& TechProcess);

// ---- Intel brand set ----

enum TIntelBrand : uint8_t { ibCeleron, ibPentium, ibXeon, ibMP, ibMobile, ibM, ibDuoCore, ibP4 };

struct TIntelBrands {
  uint8_t Bits = 0;
  bool Has(TIntelBrand b) const { return Bits & (1u << b); }
  void Include(TIntelBrand b) { Bits = static_cast<uint8_t>(Bits | (1u << b)); }
  bool Empty() const { return Bits == 0; }
  bool operator==(const TIntelBrands&) const = default;
};

// From the brand index, the family, model and stepping, the L2 and L3 sizes (KB) and the
// cores per package.
TIntelBrands IntelBrandSet(int32_t Brand, int32_t Family, int32_t Model, int32_t Stepping,
                           uint32_t L2, uint32_t L3, uint32_t CorePerPackage);

// ---- Naming tables ----

struct TCPUNameInputs {
  TCpuVendor Vendor = cvNone;
  int32_t Family = 0, Model = 0, Stepping = 0, CPUType = 0, Brand = 0, FamilyEx = 0, ModelEx = 0;
  uint32_t L2 = 0, L3 = 0;  // KB
  TIntelBrands IntelBrand;
  uint32_t CorePerPackage = 0, CPUPhysicalCount = 0, Frequency = 0;
  uint16_t Architecture = 0;
  bool PSN = false;   // standard feature "PSN"
  bool IA64 = false;  // standard feature "IA-64"
  bool MP = false;    // extended feature "MP"
};

struct TCPUNames {
  std::string CPUName, CodeName, Technology, Revision;
};

// Applies the vendor's naming table; an entry sets only the texts it names.
void ApplyVendorNameTable(const TCPUNameInputs& In, TCPUNames& Out);

// ---- Caches ----

enum TCacheAssociativity : uint8_t {
  caNone, caDirect, ca2Way, ca4Way, ca8Way, ca12Way, ca16Way, caFull, ca6Way, ca24way
};
extern const std::array<const char*, 10> AssociativityNames;
extern const std::array<uint32_t, 10> AMDAssociativityCodes;
// The first associativity that carries the code; caNone for an unknown code.
TCacheAssociativity AMDAssociativity(uint32_t Code);

enum class TCacheDescriptorKind : uint8_t { L1Code, L1Data, L1Unified, L2, L3, Trace };

struct TCacheDescriptor {
  uint8_t Descriptor;
  TCacheDescriptorKind Kind;
  TCacheAssociativity Associativity;
  uint32_t Size;      // KB (trace: K micro-operations)
  uint32_t LineSize;  // bytes
  const char* Desc;
};

std::span<const TCacheDescriptor> CacheDescriptorTable();

// ---- Features ----

enum TExXRegister : uint8_t { rEAX, rEBX, rECX, rEDX };
enum TFeatureSet : uint8_t { fsStandard, fsExtended, fsPowerManagement, fsSecureVirtualMachine };
enum TFeatureAvailability : uint8_t { faCommon, faIntel, faAmd, faCyrix };

struct TFeatureDefinition {
  uint32_t Func = 0;  // CPUID leaf
  TExXRegister ExX = rEAX;
  uint8_t Index = 0;  // bit
  TFeatureSet FeatSet = fsStandard;
  TFeatureAvailability Availability = faCommon;
  std::string Name;
  std::string Desc;
};

// 237 rows; their order is the order of the features within their sets.
std::span<const TFeatureDefinition> FeatureDefinitions();

}  // namespace sorvik
