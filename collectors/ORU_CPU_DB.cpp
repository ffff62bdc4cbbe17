/*
 * Turns processor identification numbers into readable data: vendor names, micro-architecture and
 * process size, product and code names with revisions, cache descriptors and feature bits. The
 * constant tables are either searched by a function here or handed out as read-only spans. Naming
 * starts at ApplyVendorNameTable, which picks the routine for the vendor and lets it write into
 * the caller's TCPUNames; a field without a matching entry keeps what the caller put there. The
 * Intel names also test a brand set of the kind IntelBrandSet builds, so that set has to exist
 * before naming starts. No function keeps state between calls.
 */
#include "collectors/ORU_CPU_DB.h"

#include <initializer_list>
#include <utility>

namespace sorvik {

// ---- Vendors ----------------------------------------------------------------------------

const std::array<TCPUVendorInfo, 12> CPUVendors = {{
    {"", "", 0},
    {"BadCpuVendor", "Unknown Vendor", 0},
    {"GenuineIntel", "Intel Corporation", 0},
    {"AuthenticAMD", "Advanced Micro Devices", 1},
    {"CyrixInstead", "Via Technologies Inc", 2},
    {"CentaurHauls", "Via Technologies Inc", 1},
    {"NexGenDriven", "NexGen Inc", 0},
    {"UMC UMC UMC ", "United Microelectronics Corp", 0},
    {"RiseRiseRise", "Rise Technology", 0},
    {"SiS SiS SiS ", "SiS", 0},
    {"Geode by NSC", "National Semiconductor", 0},
    {"GenuineTMx86", "Transmeta", 1},
}};

// The enumerator serves directly as the index into CPUVendors, so the rows must stay in the order
// of the TCpuVendor values; a row inserted in the middle would shift the names of the vendors
// after it.
std::string VendorFullName(TCpuVendor Vendor) {
  // The bound check turns a vendor value without a row into an empty text instead of a read past
  // the array. Row 0 also holds an empty name, so an empty result does not tell "no vendor" from
  // "value out of range".
  return Vendor < CPUVendors.size() ? CPUVendors[Vendor].FullName : "";
}

// ---- Micro-architecture table -----------------------------------------------------------

namespace {

// Row layout: vendor, family, model, stepping, process size in nanometres, micro-architecture,
// core names. The family and model columns hold the full values with the extended parts merged in,
// which is why numbers such as 0x19 and 0x9E appear that four bits cannot hold. Stepping -1
// matches any stepping. A process size of 0 (the AMD family 0x16 rows) means that none is
// recorded.
const TCPUDBRecord kCPUDB[] = {
    {cvIntel, 0x06, 0x01, -1, 350, "P6", ""},
    {cvIntel, 0x06, 0x03, -1, 350, "P6", ""},
    {cvIntel, 0x06, 0x05, -1, 350, "P6", ""},
    {cvIntel, 0x06, 0x06, -1, 350, "P6", ""},
    {cvIntel, 0x06, 0x07, -1, 250, "P6", "Katmai"},
    {cvIntel, 0x06, 0x08, -1, 180, "P6", "Coppermine"},
    {cvIntel, 0x06, 0x09, -1, 130, "Pentium M", "Banias"},
    {cvIntel, 0x06, 0x0A, -1, 350, "P6", ""},
    {cvIntel, 0x06, 0x0B, -1, 130, "P6", "Tualatin"},
    {cvIntel, 0x06, 0x0D, -1, 90, "Pentium M", "Dothan"},
    {cvIntel, 0x06, 0x0E, -1, 65, "Modified Pentium M", "Yonah"},
    {cvIntel, 0x06, 0x0F, -1, 65, "Core", "Merom"},
    {cvIntel, 0x06, 0x15, -1, 90, "Pentium M", "Tolapai"},
    {cvIntel, 0x06, 0x16, -1, 65, "Core", "Merom L"},
    {cvIntel, 0x06, 0x17, -1, 45, "Penryn", "Penryn, Wolfdale, Yorkfield"},
    {cvIntel, 0x06, 0x1A, -1, 45, "Nehalem", "Bloomfield, EP, WS"},
    {cvIntel, 0x06, 0x1C, -1, 45, "Bonnel", "Silverthorne, Diamondville, Pineview"},
    {cvIntel, 0x06, 0x1D, -1, 45, "Penryn", "Dunnington"},
    {cvIntel, 0x06, 0x1E, -1, 45, "Nehalem", "Lynnfield"},
    {cvIntel, 0x06, 0x1F, -1, 45, "Nehalem", "Auburndale, Havendale"},
    {cvIntel, 0x06, 0x25, -1, 32, "Westmere", "Arrandale, Clarkdale"},
    {cvIntel, 0x06, 0x26, -1, 45, "Bonnel", "Lincroft"},
    {cvIntel, 0x06, 0x27, -1, 32, "Saltwell", "Penwell"},
    {cvIntel, 0x06, 0x2A, -1, 32, "Sandy Bridge", "M, H"},
    {cvIntel, 0x06, 0x2C, -1, 32, "Westmere", "Gulftown, EP"},
    {cvIntel, 0x06, 0x2D, -1, 32, "Sandy Bridge", "E, EN, EP"},
    {cvIntel, 0x06, 0x2E, -1, 45, "Nehalem", "EX"},
    {cvIntel, 0x06, 0x2F, -1, 32, "Westmere", "EX"},
    {cvIntel, 0x06, 0x35, -1, 32, "Saltwell", "Cloverview"},
    {cvIntel, 0x06, 0x36, -1, 32, "Saltwell", "CedarView"},
    {cvIntel, 0x06, 0x37, -1, 22, "Silvermont", "Bay Trail"},
    {cvIntel, 0x06, 0x3A, -1, 22, "Ivy Bridge", "M, H, Gladden"},
    {cvIntel, 0x06, 0x3C, -1, 22, "Haswell", "S"},
    {cvIntel, 0x06, 0x3D, -1, 14, "Broadwell", "U, Y, S"},
    {cvIntel, 0x06, 0x3E, -1, 22, "Ivy Bridge", "E, EN, EP, EX"},
    {cvIntel, 0x06, 0x3F, -1, 22, "Haswell", "E, EP, EX"},
    {cvIntel, 0x06, 0x45, -1, 22, "Haswell", "ULT"},
    {cvIntel, 0x06, 0x46, -1, 22, "Haswell", "GT3E"},
    {cvIntel, 0x06, 0x47, -1, 14, "Broadwell", "H"},
    {cvIntel, 0x06, 0x4A, -1, 22, "Silvermont", "Tangier"},
    {cvIntel, 0x06, 0x4C, -1, 14, "Airmont", "Cherry Trail, Braswell"},
    {cvIntel, 0x06, 0x4D, -1, 22, "Silvermont", "Avoton, Rangeley"},
    {cvIntel, 0x06, 0x4E, -1, 14, "Skylake", "Y, U"},
    {cvIntel, 0x06, 0x4F, -1, 14, "Broadwel", "E, EP, EX"},
    {cvIntel, 0x06, 0x55, 4, 14, "Skylake", "SP, X, DE, W"},
    {cvIntel, 0x06, 0x55, 5, 14, "Cascade Lake", "SP, X, W"},
    {cvIntel, 0x06, 0x55, 6, 14, "Cascade Lake", "SP, X, W"},
    {cvIntel, 0x06, 0x55, 7, 14, "Cascade Lake", "SP, X, W"},
    {cvIntel, 0x06, 0x56, -1, 14, "Broadwel", "DE, Hewitt Lake"},
    {cvIntel, 0x06, 0x57, -1, 14, "Knights Landing", ""},
    {cvIntel, 0x06, 0x5A, -1, 22, "Silvermont", "Anniedale"},
    {cvIntel, 0x06, 0x5C, -1, 14, "Goldmont", "Apollo Lake, Broxton"},
    {cvIntel, 0x06, 0x5D, -1, 22, "Silvermont", "SoFIA"},
    {cvIntel, 0x06, 0x5E, -1, 14, "Skylake", "DT, H, S"},
    {cvIntel, 0x06, 0x5F, -1, 14, "Goldmont", "Denverton"},
    {cvIntel, 0x06, 0x66, -1, 10, "Cannon Lake", "U"},
    {cvIntel, 0x06, 0x6A, -1, 10, "Ice Lake", "X"},
    {cvIntel, 0x06, 0x6C, -1, 10, "Ice Lake", "D"},
    {cvIntel, 0x06, 0x7A, -1, 14, "Gemini Lake", ""},
    {cvIntel, 0x06, 0x7D, -1, 10, "Ice Lake", ""},
    {cvIntel, 0x06, 0x7E, -1, 10, "Ice Lake", "U, Y"},
    {cvIntel, 0x06, 0x85, -1, 14, "Knights Mill", ""},
    {cvIntel, 0x06, 0x86, -1, 10, "Tremont", "Elkhart Lake"},
    {cvIntel, 0x06, 0x8C, -1, 10, "Tiger Lake", "U"},
    {cvIntel, 0x06, 0x8D, -1, 10, "Tiger Lake", ""},
    {cvIntel, 0x06, 0x8E, 9, 14, "Kaby Lake", "Y, U"},
    {cvIntel, 0x06, 0x8E, 10, 14, "Coffee Lake", "U"},
    {cvIntel, 0x06, 0x8E, 11, 14, "Whiskey Lake", "U"},
    {cvIntel, 0x06, 0x8E, 12, 14, "Comet Lake", "U"},
    {cvIntel, 0x06, 0x97, -1, 10, "Alder Lake", "S"},
    {cvIntel, 0x06, 0x9A, -1, 10, "Alder Lake", "P"},
    {cvIntel, 0x06, 0x9D, -1, 10, "Sunny Cove", ""},
    {cvIntel, 0x06, 0x9E, 11, 14, "Coffee Lake", ""},
    {cvIntel, 0x06, 0x9E, 10, 14, "Coffee Lake", "S, H, E"},
    {cvIntel, 0x06, 0x9E, 13, 14, "Coffee Lake", ""},
    {cvIntel, 0x06, 0x9E, 12, 14, "Coffee Lake", ""},
    {cvIntel, 0x06, 0x9E, 9, 14, "Kaby Lake", "DT, H, S, X"},
    {cvIntel, 0x06, 0xA5, -1, 14, "Comet Lake", ""},
    {cvIntel, 0x06, 0xA6, -1, 14, "Comet Lake", "U, L"},
    {cvIntel, 0x06, 0xA7, -1, 14, "Rocket Lake", "S"},
    {cvIntel, 0x0B, 0x00, -1, 45, "Knights Ferry", ""},
    {cvIntel, 0x0B, 0x01, -1, 22, "Knights Corner", ""},
    {cvIntel, 0x0F, 0x01, -1, 180, "Netburst", "Wilamette"},
    {cvIntel, 0x0F, 0x02, -1, 180, "Netburst", "Northwood"},
    {cvIntel, 0x0F, 0x03, -1, 180, "Netburst", "Prescott"},
    {cvIntel, 0x0F, 0x04, -1, 180, "Netburst", "Prescott"},
    {cvIntel, 0x0F, 0x06, -1, 180, "Netburst", ""},
    {cvAmd, 0x15, 0x00, -1, 32, "Bulldozer", "Zurich, Valencia"},
    {cvAmd, 0x15, 0x01, -1, 32, "Bulldozer", "Zurich, Valencia"},
    {cvAmd, 0x15, 0x10, -1, 32, "Piledriver", "Richland, Vishera, Delhi, Seoul, Abu Dhabi"},
    {cvAmd, 0x15, 0x11, -1, 32, "Piledriver", "Trinity"},
    {cvAmd, 0x15, 0x30, -1, 28, "Steamroller", "Kaveri"},
    {cvAmd, 0x15, 0x38, -1, 28, "Steamroller", "Godavari"},
    {cvAmd, 0x15, 0x60, -1, 28, "Excavator", "Carrizo"},
    {cvAmd, 0x15, 0x65, -1, 28, "Excavator", "Bristol Ridge"},
    {cvAmd, 0x15, 0x70, -1, 28, "Excavator", "  Stoney Ridge"},
    {cvAmd, 0x16, 0x00, -1, 0, "Jaguar", "Kabini, Temash"},
    {cvAmd, 0x16, 0x30, -1, 0, "Puma", "Beema, Steppe Eagle"},
    {cvAmd, 0x17, 0x01, 1, 14, "Zen", "Whitehaven, Summit Ridge"},
    {cvAmd, 0x17, 0x01, 2, 14, "Zen", "Naples"},
    {cvAmd, 0x17, 0x08, -1, 12, "Zen+", "Colfax, Pinnacle Ridge"},
    {cvAmd, 0x17, 0x11, -1, 14, "Zen", "Raven Ridge, Snowy Owl"},
    {cvAmd, 0x17, 0x18, -1, 12, "Zen+", "Picasso"},
    {cvAmd, 0x17, 0x20, -1, 14, "Zen 2", "Raven2"},
    {cvAmd, 0x17, 0x30, -1, 14, "Zen 2", "Rome"},
    {cvAmd, 0x17, 0x31, -1, 14, "Zen 2", "Castle Peak"},
    {cvAmd, 0x17, 0x60, -1, 7, "Zen 2", "Renoir"},
    {cvAmd, 0x17, 0x68, -1, 7, "Zen 2", "Lucienne"},
    {cvAmd, 0x17, 0x71, -1, 7, "Zen 2", "Matisse"},
    {cvAmd, 0x17, 0x90, -1, 7, "Zen 2", "Van Gogh"},
    {cvAmd, 0x18, 0x00, -1, 14, "Zen", "Dhyana"},
    {cvAmd, 0x19, 0x50, -1, 7, "Zen 3", "Cezanne"},
    {cvAmd, 0x19, 0x40, -1, 7, "Zen 3", "Rembrant"},
    {cvAmd, 0x19, 0x21, -1, 7, "Zen 3", "Vermeer"},
    {cvAmd, 0x19, 0x01, -1, 7, "Zen 3", "Milan"},
};

}  // namespace

// The span covers the whole static table, so it stays valid for the life of the program and its
// length follows the rows without a separate count.
std::span<const TCPUDBRecord> CPUDBTable() { return kCPUDB; }

// Linear search for the first row that fits vendor, family, model and stepping. The caller must
// pass the combined family and model numbers, not the bare four-bit fields: Intel family 6,
// ModelEx 0x8E, Stepping 10 finds "Coffee Lake", "U" and 14, while ModelEx 0x0E would find the
// Yonah row. The result tells whether a row was found.
bool LookupCPUDB(int32_t Vendor, int32_t Family, int32_t ModelEx, int32_t Stepping,
                 std::string& MCA, std::string& CoreDesign, std::string& Third,
                 int32_t& TechProcess) {
  // The outputs are reset before the search, so after a miss the caller holds empty texts and 0
  // rather than values of an earlier processor.
  MCA.clear();
  CoreDesign.clear();
  Third.clear();
  TechProcess = 0;
  for (const TCPUDBRecord& r : kCPUDB) {
    // A row with stepping -1 accepts any stepping and the first hit ends the search. Models 0x55,
    // 0x8E and 0x9E are therefore listed with exact steppings alone; a -1 row put ahead of them
    // would hide them. Without such a row, an unlisted stepping is a miss: Intel 0x8E with
    // stepping 8 finds nothing.
    if (r.Vendor == Vendor && r.Family == Family && r.ModelEx == ModelEx &&
        (r.Stepping == -1 || r.Stepping == Stepping)) {
      MCA = r.MCA;
      CoreDesign = r.CoreDesign;
      // This can be 0 on a hit as well, as for AMD family 0x16, so the return value and not
      // TechProcess tells whether the processor is known.
      TechProcess = r.TechProcess;
      return true;
    }
  }
  // Reached when no row fits; the outputs still have the empty values set at the start.
  return false;
}

// ---- Intel brand set --------------------------------------------------------------------

TIntelBrands IntelBrandSet(int32_t Brand, int32_t Family, int32_t Model, int32_t Stepping,
                           uint32_t L2, uint32_t L3, uint32_t CorePerPackage) {
  // Translates the numeric brand identifier into a set of traits. The number alone is ambiguous
  // for some values, so cache sizes and the family, model and stepping settle those. The name
  // tables later test the traits, not the number, for Family 15. An unknown brand adds no trait of
  // its own, but the two rules after the switch still apply.
  TIntelBrands s;
  // Adds to the set and removes nothing, so the brand cases and the rules after the switch can be
  // combined freely.
  auto add = [&](std::initializer_list<TIntelBrand> members) {
    for (TIntelBrand b : members) s.Include(b);
  };
  switch (Brand) {
    case 1: case 10: case 20: add({ibCeleron}); break;
    case 2: case 4: case 9: add({ibPentium}); break;
    // Brand 3 is shared by two product lines and the second-level cache decides: 256 KB gives
    // ibXeon, 128 KB gives ibCeleron. A size of 0, as when no cache was found, also falls on the
    // ibCeleron side.
    case 3: add({L2 > 128 ? ibXeon : ibCeleron}); break;
    case 6: case 14: add({ibPentium, ibMobile}); break;
    case 7: case 19: case 23: add({ibCeleron, ibMobile}); break;
    case 8:
      // One exact processor, family 15 model 2 stepping 4, uses brand 8 for a mobile Celeron; with
      // any other combination the same number means a Pentium.
      if (Family == 15 && Model == 2 && Stepping == 4) add({ibCeleron, ibMobile});
      else add({ibPentium});
      break;
    case 11:
      // A third-level cache of any size is what marks the multiprocessor variant, so L3 has to be
      // known before this call; with 0 the set has ibXeon without ibMP.
      if (L3 != 0) add({ibXeon, ibMP});
      else add({ibXeon});
      break;
    case 12: add({ibXeon, ibMP}); break;
    case 15:
      // Same idea as for brand 8 but with stepping 7, and here both outcomes carry ibMobile.
      if (Family == 15 && Model == 2 && Stepping == 7) add({ibCeleron, ibMobile});
      else add({ibPentium, ibMobile});
      break;
    case 17: case 21: add({ibMobile}); break;
    case 18: add({ibCeleron, ibM}); break;
    case 22: add({ibPentium, ibM}); break;
    // Brand 0 and unlisted numbers end here. For family 15 with two cores the set then still
    // becomes ibDuoCore plus ibP4.
    default: break;
  }
  // The test is for exactly two cores; a package with four cores does not get ibDuoCore.
  if (CorePerPackage == 2) s.Include(ibDuoCore);
  // Because of this member a set built for family 15 is not empty even when the brand number is
  // unknown. Code that tests Empty() must count on that.
  if (Family == 15) s.Include(ibP4);
  return s;
}

// ---- Naming tables ----------------------------------------------------------------------

namespace {

using Revs = std::initializer_list<std::pair<int, const char*>>;

// Copies the text paired with this stepping. Without a matching pair Revision is left alone, so a
// value set before the call survives; that lets a caller put down a general revision first and
// refine it here. The loop does not stop at a hit, so with a repeated stepping the last pair would
// win.
void SetRevision(TCPUNames& o, int stepping, Revs revs) {
  for (const auto& [st, text] : revs)
    if (st == stepping) o.Revision = text;
}

// Membership test for short lists of steppings or models; an empty list gives false.
bool In(int v, std::initializer_list<int> set) {
  for (int x : set)
    if (x == v) return true;
  return false;
}

// A null pointer and an empty string mean different things here: null keeps the field as it is,
// while "" clears it. Several entries rely on this, for example by passing null as name to keep
// the one Pentium4Name made, or "" as name to remove a name the caller had supplied.
void Set(TCPUNames& o, const char* name, const char* code, const char* tech) {
  if (name) o.CPUName = name;
  if (code) o.CodeName = code;
  if (tech) o.Technology = tech;
}

// Builds the name from the brand traits by appending suffixes in a fixed order, then lets the
// cache size overrule the result. With ibXeon, ibMP and 1024 KB it gives "Pentium 4 Xeon MP"; with
// ibPentium, ibMobile and 512 KB it gives "Pentium 4 Mobile".
std::string Pentium4Name(const TCPUNameInputs& in) {
  const TIntelBrands& b = in.IntelBrand;
  std::string n = b.Has(ibCeleron) ? "Celeron 4" : "Pentium 4";
  if (b.Has(ibMobile)) n += " Mobile";
  if (b.Has(ibM)) n += " M";
  // More than one physical processor is taken as a sign of a Xeon even when the brand set does not
  // say so.
  if (b.Has(ibXeon) || in.CPUPhysicalCount > 1) n += " Xeon";
  if (b.Has(ibMP)) n += " MP";
  // This assignment replaces the text built so far, suffixes included, so it must follow the
  // appends. An L2 of 0 also passes the test: a processor whose cache size is not known is named
  // "Celeron".
  if (in.L2 <= 128) n = "Celeron";
  // The set must have no member at all; one that holds just ibP4 does not pass. The sizes of this
  // test and the one before exclude each other, so their order does not matter.
  if (in.L2 == 256 && b.Empty()) n = "Celeron D";
  return n;
}

// Refines the result for family 15 with extended family 0. It runs after Pentium4Name and mostly
// passes null as name, so that name stays unless a model has a better one. Within a model the
// general entry comes first and the special cases overwrite it, which makes the order of the
// statements part of the logic.
void IntelFamily15(const TCPUNameInputs& in, TCPUNames& o) {
  const TIntelBrands& b = in.IntelBrand;
  const int st = in.Stepping;
  switch (in.Model) {
    case 0: case 1:
      Set(o, nullptr, "P68, Willamette", "0.18 µm");
      // Here ibMP counts just together with ibXeon; with ibMP alone the code name stays "P68,
      // Willamette".
      if (b.Has(ibXeon)) o.CodeName = b.Has(ibMP) ? "Foster MP" : "Foster";
      SetRevision(o, st, {{2, "D0"}, {3, "E0"}, {7, "B2"}, {10, "C1"}});
      break;
    case 2:
      Set(o, nullptr, "Northwood", "0.13 µm");
      // The ibMP test has to come after the ibXeon test: a set with both passes the two lines and
      // must end as "Gallatin", not "Prestonia". Unlike for models 0 and 1, ibMP is enough on its
      // own.
      if (b.Has(ibXeon)) o.CodeName = "Prestonia";
      if (b.Has(ibMP)) o.CodeName = "Gallatin";
      SetRevision(o, st, {{4, "B0"}, {5, "M0"}, {7, "C1"}, {9, "D1"}});
      break;
    case 3:
      Set(o, nullptr, "Prescott", "90 nm");
      if (b.Has(ibXeon)) o.CodeName = "Nocona";
      if (b.Has(ibMP)) o.CodeName = "Potomac";
      break;
    case 4:
      // Starting point for model 4. The lines below overwrite parts of it and pass null as
      // technology, so "90 nm" holds for all of the variants.
      Set(o, nullptr, "Prescott", "90 nm");
      // Sharpens the name by cache size: 256 KB is "Celeron D", any other size is "Celeron". The
      // stepping rules further down can still replace it.
      if (b.Has(ibCeleron)) o.CPUName = in.L2 == 256 ? "Celeron D" : "Celeron";
      if (b.Has(ibXeon)) o.CodeName = "Nocona";
      if (b.Has(ibMP)) o.CodeName = "Potomac";
      // Needs both traits and stepping 1. The code name "Potomac" from the line before is replaced
      // by "Cranford".
      if (st == 1 && b.Has(ibXeon) && b.Has(ibMP)) Set(o, "Pentium 4", "Cranford", nullptr);
      // Applies whatever the brand set says, so a Celeron or Xeon name from above is lost for
      // steppings 3, 4 and 7.
      if (In(st, {3, 4, 7})) Set(o, "Pentium D", "Smithfield", nullptr);
      // Must stay behind the Pentium D line, because stepping 3 matches both. With ibXeon, ibMP
      // and stepping 3 the code name runs through Prescott, Nocona, Potomac and Smithfield and
      // ends as "Irwindale", with the name "Pentium 4 DP".
      if (st == 3 && b.Has(ibXeon) && b.Has(ibMP)) Set(o, "Pentium 4 DP", "Irwindale", nullptr);
      break;
    case 6:
      Set(o, "Pentium D", "Presler", "90 nm");
      break;
    default:
      break;
  }
}

// Nested selection by family, then model, then stepping, type, brand or cache size. A family or
// model without an entry changes nothing in the output. Cache sizes are compared in KB, and where
// a test is "smaller than", an unknown size of 0 takes the small-cache branch. From family 6 model
// 12 on, several entries clear the product name on purpose and give code name and technology
// alone.
void IntelTable(const TCPUNameInputs& in, TCPUNames& o) {
  const int st = in.Stepping, type = in.CPUType, brand = in.Brand;
  const uint32_t l2 = in.L2;
  switch (in.Family) {
    case 4:
      switch (in.Model) {
        case 0:
          Set(o, "i80486DX", "P4", nullptr);
          SetRevision(o, st, {{0, "A0-A1"}, {1, "B2-B6"}, {2, "C0"}, {3, "C1"}, {4, "D0"}});
          break;
        case 1:
          // Steppings 4 and 5 are the SL versions; the same two steppings carry the revisions that
          // begin with "aA" and "aB" below.
          o.CPUName = In(st, {4, 5}) ? "i80486DX-SL" : "i80486DX";
          o.CodeName = "P4";
          SetRevision(o, st, {{0, "cA2,cA3"}, {1, "cB0,cB1"}, {3, "cC0"}, {4, "aA0,aA1"}, {5, "aB0"}});
          break;
        case 2:
          o.CPUName = "i80486SX";
          // The suffixes cannot both be added, since they belong to different steppings: 3 gives
          // "i80486SX-WB", 10 and 11 give "i80486SX-SL".
          if (st == 3) o.CPUName += "-WB";
          if (In(st, {10, 11})) o.CPUName += "-SL";
          o.CodeName = "P4S";
          SetRevision(o, st, {{0, "A0"}, {2, "B0"}, {3, "bBx"}, {4, "gAx"}, {7, "cA0"}, {8, "cB0"},
                              {10, "aA0,aA1"}, {11, "aB0,aC0"}});
          break;
        case 3:
          o.CPUName = "i80486DX/2";
          if (In(st, {4, 5})) o.CPUName += "-SL";
          if (st == 6) o.CPUName += "-WB";
          // Stepping 6 is the write-back version, so the name suffix and this code name have to
          // change together.
          o.CodeName = st == 6 ? "P24D" : "P24S";
          SetRevision(o, st, {{2, "A0-A2"}, {3, "B1"}, {4, "aA0,aA1"}, {5, "aB0,aC0"}, {6, "A"}});
          break;
        case 4:
          Set(o, "i80486SL", "P23", nullptr);
          SetRevision(o, st, {{0, "A"}});
          break;
        case 5:
          Set(o, "i80486SX/2", "P23", nullptr);
          SetRevision(o, st, {{11, "aC0"}});
          break;
        case 7:
          Set(o, "i80486DX/2-WB", "P24D", nullptr);
          o.Revision = "A";
          break;
        case 8: case 9:
          // CPUType 1 is the OverDrive type of the CPUID signature. The same test separates
          // upgrade parts from ordinary ones in family 5.
          o.CPUName = type == 1 ? "i80486DX/4 OverDrive" : "i80486DX/4";
          o.CodeName = "P24C";
          o.Revision = "A";
          break;
        default:
          break;
      }
      break;
    case 5:
      switch (in.Model) {
        case 0:
          Set(o, "Pentium", "A80501,P5", "0.80 µm");
          o.Revision = "Ax";
          break;
        case 1:
          // Family 5 model 1 covers two products with their own revision lists, so the type must
          // be checked before the stepping: stepping 10 has a revision just for the OverDrive
          // part.
          if (type == 1) {
            Set(o, "Pentium OverDrive for P5", "PODP5V,P5T", "0.80 µm");
            SetRevision(o, st, {{10, "tA0"}});
          } else {
            Set(o, "Pentium", "A80501,P5", "0.80 µm");
            SetRevision(o, st, {{3, "B1"}, {4, "B2"}, {5, "C1"}, {7, "D1"}});
          }
          break;
        case 2:
          // Types 0, 1 and 2 have entries here; with another type the name, code name and
          // technology stay as they were.
          if (type == 0) {
            Set(o, "Pentium", "A80502,P54C,P54CS", "0.50 µm");
            SetRevision(o, st, {{1, "B1"}, {2, "B3"}, {4, "B5"}, {5, "C1,C2,mA1"}, {6, "E0"},
                                {11, "cB1,mcB1"}, {12, "aC0,cC0,mcC0,acC0"}});
          } else if (type == 1) {
            Set(o, "Pentium OverDrive for P54C", "P54CT", "0.35 µm");
          } else if (type == 2) {
            Set(o, "Pentium OverDrive for P54C", "P54M", "0.35 µm");
          }
          break;
        case 3:
          Set(o, "Pentium OverDrive for 486", st == 1 ? "P24T" : "P24B", nullptr);
          break;
        case 4:
          if (type == 1) {
            Set(o, "Pentium MMX OverDrive for P54C", "P55CTP", "0.28 µm");
            SetRevision(o, st, {{4, "oxA3"}});
          } else {
            Set(o, "Pentium MMX", "A80503,P55C", "0.28 µm");
            SetRevision(o, st, {{1, "A1"}, {2, "A3"}, {3, "xB1,mxB1"}, {4, "xA3,mxA3"}});
          }
          break;
        case 7:
          Set(o, "Pentium", "A80502,P54C,P54CS", "0.35 µm");
          break;
        case 8:
          Set(o, "Pentium MMX", "A80503,P55C", "0.25 µm");
          SetRevision(o, st, {{1, "myA0"}, {2, "sB1,myB1"}});
          break;
        default:
          break;
      }
      break;
    case 6:
      switch (in.Model) {
        case 0:
          Set(o, "Pentium Pro", "A80521,P6", "0.50 µm");
          break;
        case 1:
          Set(o, "Pentium Pro", "A80521,P6", "0.35 µm");
          SetRevision(o, st, {{1, "B0"}, {2, "C0"}, {6, "sA0"}, {7, "sA1"}, {9, "sB1"}});
          break;
        case 3:
          // Any type other than 0 counts as the OverDrive part, which is wider than the test for
          // exactly 1 used in family 5.
          if (type != 0) {
            Set(o, "Pentium II OverDrive", "POPD66X333,P6T", "0.28 µm");
            SetRevision(o, st, {{2, "TdB0"}});
          } else {
            Set(o, "Pentium II", "A80522,P6L Klamath", "0.28 µm");
            SetRevision(o, st, {{3, "C0"}, {4, "C1"}});
          }
          break;
        case 5:
          // The cache size is what tells the products of model 5 apart. The middle steps compare
          // for equality, so 512 KB is "Pentium II" and 256 KB is "Pentium II PE", while whatever
          // is left below 1024 KB, including 0, becomes the Covington Celeron.
          if (l2 >= 1024) Set(o, "Pentium II Xeon", "A80523, P6L Deschutes", nullptr);
          else if (l2 == 512) Set(o, "Pentium II", "A80523, P6L Deschutes", nullptr);
          else if (l2 == 256) Set(o, "Pentium II PE", "Tonga", nullptr);
          else Set(o, "Celeron", "P6C Covington", nullptr);
          // Common to the four products above, which pass null as technology; the revision list
          // after it is shared as well.
          o.Technology = "0.25 µm";
          SetRevision(o, st, {{0, "dA0,mdA0,mmdA0"}, {1, "dA1"}, {2, "B0,dB0,mdB0,mmdB0"},
                              {3, "B1,dB1"}});
          break;
        case 6:
          // With 128 KB the serial-number feature PSN splits the mobile from the desktop Celeron.
          // The first test must stay first, because the second one would also accept the mobile
          // part.
          if (l2 == 128 && in.PSN) Set(o, "Mobile Celeron", "Dixon", nullptr);
          else if (l2 == 128) Set(o, "Celeron", "P6C Mendocino, Celeron A", nullptr);
          else Set(o, "Mobile Pentium II", "Dixon", nullptr);
          o.Technology = "0.25 µm";
          SetRevision(o, st, {{0, "mA0"}, {2, "dB1"}, {5, "mB0"}, {10, "mdbA0,mdxA0,mqbA1,mqpA1"}});
          break;
        case 7:
          // The limit puts 1024 KB on the Xeon side; 512 KB gives "Pentium III".
          if (l2 > 1023) Set(o, "Pentium III Xeon", "Tanner", nullptr);
          else Set(o, "Pentium III", "A80525,P6K Katmai", nullptr);
          o.Technology = "0.25 µm";
          SetRevision(o, st, {{2, "B0,kB0"}, {3, "C0,kC0"}});
          break;
        case 8:
          // The brand number is looked at just for caches above 128 KB. At 128 KB or less, or with
          // an unknown size of 0, the part is a Celeron whatever its brand.
          if (l2 > 128) {
            if (brand == 1) Set(o, "Celeron", "A80526, Coppermine", nullptr);
            else if (brand == 3) Set(o, "Pentium III Xeon", "Cascades", nullptr);
            else Set(o, "Pentium III", "A80526, Coppermine", nullptr);
          } else {
            Set(o, "Celeron", "Coppermine-128, Celeron II", nullptr);
          }
          o.Technology = "0.18 µm";
          SetRevision(o, st, {{1, "A2,cA2,cA2c"}, {3, "B0,cB0,cB0c"}, {6, "C0,cC0"}, {10, "D0,cD0"}});
          break;
        case 9:
          // Without brand 18 or 22 the name alone is set, and the code name keeps the value the
          // caller supplied.
          if (brand == 18) Set(o, "Celeron M", "Banias", nullptr);
          else if (brand == 22) Set(o, "Pentium M", "Banias", nullptr);
          else o.CPUName = "Pentium III";
          o.Technology = "0.13 µm";
          break;
        case 10:
          Set(o, "Pentium III Xeon A", "A80530,Tualatin", "0.18 µm");
          SetRevision(o, st, {{0, "A0"}, {1, "A1"}, {4, "B0"}});
          break;
        case 11:
          // The raw brand number is used here, not the trait set. Brand 3 again needs the cache
          // size: 256 KB is below 257 and gives "Celeron", 512 KB gives "Pentium III Xeon".
          // Unlisted brands, 0 included, become "Pentium III B".
          switch (brand) {
            case 1: o.CPUName = "Celeron"; break;
            case 3: o.CPUName = l2 < 257 ? "Celeron" : "Pentium III Xeon"; break;
            case 6: o.CPUName = "Mobile Pentium III M"; break;
            case 7: o.CPUName = "Mobile Celeron"; break;
            default: o.CPUName = "Pentium III B"; break;
          }
          // Brands 6 and 7 are the two named as mobile parts in the switch above, and they share
          // one code name.
          o.CodeName = brand == 6 || brand == 7 ? "Geyservile" : "A80530,Tualatin";
          o.Technology = "0.13 µm";
          SetRevision(o, st, {{1, "tA1,A1"}, {4, "tB1"}});
          break;
        case 12:
          // The empty string clears the product name, where null would keep it. The caller has to
          // be ready for an empty CPUName after this model and the three that follow.
          Set(o, "", "Dothan", "0.09 µm");
          break;
        case 13:
          // Both conditions are needed: stepping 8 with 2048 KB is still "Dothan".
          Set(o, "", st == 8 && l2 == 4096 ? "Yonah" : "Dothan", "0.09 µm");
          break;
        case 14:
          Set(o, "", st == 8 || st == 12 ? "Yonah" : "Dothan", "65 nm");
          break;
        case 15:
          // Only stepping 1 consults the brand set: with ibXeon it is "Woodcrest", without it
          // "Conroe". Any other stepping is "Merom", Xeon or not.
          Set(o, "", st == 1 ? (in.IntelBrand.Has(ibXeon) ? "Woodcrest" : "Conroe") : "Merom",
              "65 nm");
          break;
        default:
          break;
      }
      break;
    case 7:
      Set(o, "Itanium", "Merced", "0.18 µm");
      break;
    case 15:
      // Family 15 is the base value whose meaning the extended family completes: 0 is the Pentium
      // 4 line, 1 the Itanium 2. For other extended families nothing is written.
      if (in.FamilyEx == 0) {
        // The general name has to be in place before IntelFamily15 runs, since that routine
        // replaces it just for some models and steppings.
        o.CPUName = Pentium4Name(in);
        IntelFamily15(in, o);
      } else if (in.FamilyEx == 1) {
        o.CPUName = "Itanium 2";
        if (in.Model == 0) o.CodeName = "McKinley";
        else if (in.Model == 1) o.CodeName = "Madison/Deerfield";
        else if (in.Model == 2) o.CodeName = "Madison 9M";
        // A model above 2 gets "Itanium 2" and "0.13 µm" but no code name, as the chain above
        // covers models 0 to 2.
        o.Technology = in.Model == 0 ? "0.18 µm" : "0.13 µm";
      }
      break;
    case 16:
      // This family has the name alone: neither code name, technology nor revision is written, and
      // IntelFamily15 is not called.
      o.CPUName = Pentium4Name(in);
      if (in.IA64 || in.Architecture == 9) o.CPUName = "64bit " + o.CPUName;
      break;
    default:
      break;
  }
}

// Same scheme as IntelTable for the AMD families 4, 5, 6 and 15. The family expected here is the
// base value, so the later families that LookupCPUDB knows as 0x15 to 0x19 have no entry and leave
// the output unchanged when passed as such.
void AmdTable(const TCPUNameInputs& in, TCPUNames& o) {
  const int st = in.Stepping, brand = in.Brand;
  const uint32_t l2 = in.L2;
  switch (in.Family) {
    case 4:
      if (in.Model == 0) o.CPUName = "Am486DX";
      else if (In(in.Model, {3, 7})) o.CPUName = "Am486DX2";
      else if (In(in.Model, {8, 9})) o.CPUName = "Am486DX4";
      else if (In(in.Model, {14, 15})) o.CPUName = "Am5x86", o.Revision = "A";
      break;
    case 5:
      switch (in.Model) {
        case 0: Set(o, "K5", "SSA/5", "0.50 µm"); SetRevision(o, st, {{0, "E"}, {1, "F"}}); break;
        case 1: case 2: case 3: Set(o, "K5", "5k86", "0.35 µm"); break;
        case 6: Set(o, "K6", "K6", "0.30 µm"); SetRevision(o, st, {{1, "B"}, {2, "C"}}); break;
        case 7: Set(o, "K6", "Little Foot", "0.25 µm"); o.Revision = "A"; break;
        case 8: Set(o, "K6-II", "Chomper", "0.25 µm"); SetRevision(o, st, {{0, "A"}}); break;
        case 9: Set(o, "K6-III", "Sharptooth", "0.25 µm"); SetRevision(o, st, {{0, "A"}}); break;
        case 13: o.CPUName = "K6-II+/K6-III+"; break;
        default: break;
      }
      break;
    case 6:
      switch (in.Model) {
        case 0: Set(o, "Athlon", "Argon", "0.25 µm"); break;
        case 1: Set(o, "Athlon", "Argon", "0.25 µm"); SetRevision(o, st, {{1, "C1"}, {2, "C2"}}); break;
        case 2: Set(o, "Athlon", "Pluto/Orion", "0.18 µm"); SetRevision(o, st, {{1, "A1"}, {2, "A2"}}); break;
        case 3: Set(o, "Duron", "Spitfire", "0.18 µm"); SetRevision(o, st, {{0, "A0"}, {1, "A1,A2"}}); break;
        case 4: Set(o, "Athlon", "Thunderbird", "0.18 µm"); SetRevision(o, st, {{2, "A4,A5,A6,A7"}, {4, "A9"}}); break;
        case 6: Set(o, "Athlon XP", "Palomino/Corvette", "0.18 µm"); SetRevision(o, st, {{0, "A0"}, {1, "A2"}, {2, "A5"}}); break;
        case 7: Set(o, "Duron", "Morgan/Camaro", "0.18 µm"); SetRevision(o, st, {{0, "A0"}, {1, "A1"}}); break;
        case 8:
          // The cache size is tested before in.MP, so less than 256 KB gives "Duron" in either
          // case; an unknown size of 0 counts as less.
          Set(o, l2 < 256 ? "Duron" : (in.MP ? "Sempron" : "Athlon XP"), "Thoroughbred", "0.13 µm");
          SetRevision(o, st, {{0, "A0"}, {1, "B0"}});
          break;
        case 9: Set(o, "Athlon", "Appaloosa", "0.13 µm"); break;
        case 10:
          // The cache size selects the code name here and leaves the product name alone: 64 KB is
          // "Applebred", 256 KB is "Geode", any other size is "Barton".
          Set(o, "Sempron", l2 == 64 ? "Applebred" : (l2 == 256 ? "Geode" : "Barton"), "0.13 µm");
          o.Revision = "A2";
          break;
        default: break;
      }
      break;
    case 15: {
      switch (in.Model) {
        case 3: Set(o, "Athlon 64", "Toledo", "90 nm"); break;
        case 4:
          Set(o, "Athlon 64", "Clawhammer", "0.13 µm");
          // The brand range 32 to 63 replaces the code name set one line above: brand 40 with 512
          // KB is "Newcastle", with another size "Hammer". Outside the range "Clawhammer" stays.
          if (brand >= 32 && brand <= 63) o.CodeName = l2 == 512 ? "Newcastle" : "Hammer";
          SetRevision(o, st, {{8, "SH7-C0"}});
          break;
        // The braces limit the scope of the local constants; without them the later case labels
        // would jump past their initialisation, which C++ does not allow.
        case 5: {
          Set(o, "Opteron", "Sledgehammer", "0.13 µm");
          // The low five bits of the brand are the position inside a band of 32, and each position
          // adds 2 to a start of 38. Brand 130 has position 2 and gives 42; the highest position,
          // 31, gives 100.
          const int n = (brand & 31) * 2 + 38;
          const char* fmt = nullptr;
          // The bands start at 96, 128 and 160, multiples of 32, so the masked value counts from 0
          // in each of them. The prefix begins with a space that becomes part of the revision
          // text.
          if (brand >= 96 && brand <= 127) fmt = " UP1-";
          else if (brand >= 128 && brand <= 159) fmt = " DP2-";
          else if (brand >= 160 && brand <= 191) fmt = " MP8-";
          // Brand 130 ends as " DP2-42" and brand 165 as " MP8-48". A brand outside the three
          // bands leaves the revision as it was.
          if (fmt) o.Revision = fmt + std::to_string(n);
          // Runs after the brand text on purpose of order: for steppings 1 and 8 the stepping
          // revision replaces it, for other steppings the brand text stays.
          SetRevision(o, st, {{1, "SH7-B3"}, {8, "SH7-C0"}});
          break;
        }
        case 6: Set(o, "", "Toledo", "90 nm"); break;
        case 7: Set(o, "", "San Diego", "90 nm"); break;
        case 8:
          // ModelEx is compared as the full model number: 72 is 0x48, whose low digit is the 8 of
          // this case. The same value decides the code name and the technology, so both tests must
          // be kept alike.
          Set(o, "", in.ModelEx == 72 ? "Taylor" : "Paris", in.ModelEx == 72 ? "90 nm" : "130 nm");
          break;
        case 9: Set(o, "", "K9", "90 nm"); break;
        case 10: case 12: Set(o, "", "Victoria", "90 nm"); break;
        case 11:
          // 75 is 0x4B, with the 11 of this case as low digit. For another ModelEx the null
          // pointer keeps the code name the caller had, while name and technology are still
          // written.
          Set(o, "", In(in.ModelEx, {11, 75}) ? "Windsor" : nullptr, "90 nm");
          break;
        case 17:
          Set(o, "", in.ModelEx == 31 ? "Winchester" : (in.ModelEx == 47 ? "Venice" : nullptr),
              "90 nm");
          break;
        default: break;
      }
      // Entries that cleared the name are left out, so that the suffix does not stand alone. It
      // has to come before the next line, which adds its own suffix at the end.
      if (!o.CPUName.empty() && in.CorePerPackage > 1) o.CPUName += " X2";
      // The search for "64" prevents a doubled suffix: "Athlon 64 X2" stays as it is, whereas
      // "Opteron X2" becomes "Opteron X2 64" when Architecture is 9.
      if (o.CPUName.find("64") == std::string::npos && in.Architecture == 9) o.CPUName += " 64";
      break;
    }
    default:
      break;
  }
}

// Selects by family and then mostly by model. The branches that set two fields in one statement
// join them with the comma operator, so both parts belong to the same condition; splitting such a
// line needs braces.
void CyrixTable(const TCPUNameInputs& in, TCPUNames& o) {
  const int st = in.Stepping;
  switch (in.Family) {
    case 0:
      // For family 0 the stepping alone identifies the part and the model is not looked at.
      // Steppings other than 5 to 8 leave the output unchanged.
      if (st == 5) Set(o, "Cx486S/D", "M5", nullptr);
      else if (st == 6) Set(o, "Cx486DX", "M6", nullptr);
      else if (st == 7) Set(o, "Cx486DX2", "M7", nullptr);
      else if (st == 8) Set(o, "Cx486DX4", "M8", nullptr);
      break;
    case 4:
      if (in.Model == 1) o.CPUName = "Cx486SLC", o.Revision = "A";
      else if (in.Model == 2) {
        o.CPUName = "Cx5x86";
        // Just the odd steppings from 9 to 15 have a revision; for the others the name is set and
        // Revision keeps its value.
        if (In(st, {9, 11, 13, 15})) o.Revision = "0,rev1";
      } else if (in.Model == 4) o.CPUName = "MediaGX", o.Revision = "GX,GXm";
      else if (in.Model == 9) Set(o, "Cx5x86", nullptr, "0.65 µm"), o.Revision = "0,rev2+";
      break;
    case 5:
      if (in.Model == 2) Set(o, "6x86", "M1", "0.65 µm");
      else if (in.Model == 3) Set(o, "6x86L", "M1L", "0.35 µm");
      break;
    case 6:
      // Model 0 covers two products separated by clock: 225 and above is "M-II", 224 and below
      // "6x86MX". Frequency must therefore be filled in before naming, since a value of 0 selects
      // "6x86MX".
      if (in.Model == 0) Set(o, in.Frequency > 224 ? "M-II" : "6x86MX", "M2", "0.35 µm");
      else if (in.Model == 5) Set(o, "VIA Cyrix III", "Joshua", nullptr);
      else if (in.Model == 6) Set(o, "VIA Cyrix 3", st == 5 ? "Samuel II" : "Samuel I", nullptr);
      else if (in.Model == 7) Set(o, "VIA Cyrix 3", "Ezra", nullptr);
      break;
    default:
      break;
  }
}

// Covers the WinChip parts in family 5 and the VIA C3 parts in family 6; in both the stepping
// separates variants within one model.
void IDTTable(const TCPUNameInputs& in, TCPUNames& o) {
  const int st = in.Stepping;
  if (in.Family == 5) {
    if (in.Model == 4) Set(o, "WinChip", "C6", "0.35 µm");
    else if (in.Model == 8) {
      Set(o, "WinChip 2", "C6-2", "0.35-0.25 µm");
      // The steppings form bands: 1 and 5 are "WC2", 7 to 9 "WC2A", 10 to 15 "WC2B". The gaps,
      // such as 0, 2 or 6, get no revision.
      if (In(st, {1, 5})) o.Revision = "WC2";
      else if (st >= 7 && st <= 9) o.Revision = "WC2A";
      else if (st >= 10 && st <= 15) o.Revision = "WC2B";
    } else if (in.Model == 9) Set(o, "WinChip 3", nullptr, "0.25 µm");
  } else if (in.Family == 6) {
    if (in.Model == 6) Set(o, "VIA C3 C5A", "Samuel 1", "0.18 µm");
    else if (in.Model == 7) {
      // Stepping 8 is the first of the later core: 7 gives "VIA C3 C5B" with "Samuel 2", 8 gives
      // "VIA C3 C5C" with "Ezra".
      if (st > 7) Set(o, "VIA C3 C5C", "Ezra", "0.13µm");
      else Set(o, "VIA C3 C5B", "Samuel 2", "0.13 µm");
    } else if (in.Model == 8) Set(o, "VIA C3 C5N", "Ezra-T", "0.13 µm");
    else if (in.Model == 9) Set(o, st > 7 ? "VIA C3 C5P" : "VIA C3 C5XL", "Nehemiah", "0.13 µm");
  }
}

}  // namespace

// Entry point of the naming tables. It writes just the fields for which an entry exists, so the
// caller must put empty texts or defaults into the output first; a reused TCPUNames would carry
// over values of the previous processor. CPUIDs, brand set, cache sizes, core count and clock in
// the inputs have to be final, as the routines choose by them. Technology is display text with
// mixed units, "0.09 µm" beside "90 nm", so it is not fit for comparing; LookupCPUDB gives a
// number.
void ApplyVendorNameTable(const TCPUNameInputs& in, TCPUNames& o) {
  switch (in.Vendor) {
    case cvIntel: IntelTable(in, o); break;
    case cvAmd: AmdTable(in, o); break;
    case cvCyrix: CyrixTable(in, o); break;
    case cvIDT: IDTTable(in, o); break;
    case cvNexGen:
      if (in.Family == 5 && in.Model == 0) Set(o, "Nx586", nullptr, "0.50-0.44 µm");
      else if (in.Family == 5 && in.Model == 6) Set(o, "Nx686", "HA", "0,50 µm");
      break;
    case cvUMC:
      if (in.Family == 4) {
        // No default branch is needed: for other models the name the caller supplied stays.
        if (in.Model == 1) o.CPUName = "U5SD";
        else if (in.Model == 2) o.CPUName = "U5S/X";
        else if (in.Model == 3) o.CPUName = "U486DX2";
        else if (in.Model == 5) o.CPUName = "U486SX2";
      }
      break;
    case cvRise:
      if (in.Family == 5) {
        // The name holds for the whole family, while code name and technology are added for the
        // listed models alone. Set therefore gets null as name, which keeps this value.
        o.CPUName = "mP6";
        if (in.Model == 0) o.CodeName = "iDragon";
        else if (in.Model == 2) Set(o, nullptr, "iDragon", "0.18 µm");
        else if (in.Model == 8) Set(o, nullptr, "iDragon II", "0.25 µm");
        else if (in.Model == 9) Set(o, nullptr, "iDragon II", "0.18 µm");
      }
      break;
    case cvSiS:
      if (in.Family == 5 && in.Model == 0) o.CPUName = "55x";
      break;
    case cvGeode:
      // Set without looking at family or model; code name, technology and revision are not
      // touched.
      o.CPUName = "Geode";
      break;
    case cvTransmeta:
      // The L2 size in KB picks the code name: 0 is read as a part without that cache, 256 as the
      // middle group, and any other size as the last group. A size that could not be read cannot
      // be told from a missing cache here.
      if (in.Family == 5)
        Set(o, "Crusoe", in.L2 == 0 ? "TM3200" : (in.L2 == 256 ? "TM5400/TM5500" : "TM5600/TM5800"),
            nullptr);
      else if (in.Family == 6)
        Set(o, "Efficeon", in.L2 == 256 ? "Astro,TM8300/TM8500" : "Astro,TM8600/TM8800", nullptr);
      break;
    // A vendor without a table leaves the output exactly as it came in.
    default:
      break;
  }
}

// ---- Caches -----------------------------------------------------------------------------

const std::array<const char*, 10> AssociativityNames = {
    "None", "Direct", "2-way", "4-way", "8-way", "12-way", "16-way", "Full", "6-way", "24-way"};
// Runs parallel to AssociativityNames: position i holds the code for the name at position i, for
// example 15 at position 7 for "Full". Both arrays and the enumerators must be extended together
// and in the same order.
const std::array<uint32_t, 10> AMDAssociativityCodes = {0, 1, 2, 4, 6, 7, 8, 15, 6, 24};

// Converts a numeric associativity code into the enumerator by its position in
// AMDAssociativityCodes. The code is not the number of ways: 8 is found at position 6, which is
// "16-way", and 4 at position 3, which is "4-way". Unknown codes, such as 3, give caNone, the same
// result as code 0.
TCacheAssociativity AMDAssociativity(uint32_t Code) {
  // The first match wins, which matters for code 6: it stands at positions 4 and 8, and the scan
  // stops at 4, the "8-way" entry. Sorting the array would change that result and break the cast
  // from position to enumerator.
  for (size_t i = 0; i < AMDAssociativityCodes.size(); ++i)
    if (AMDAssociativityCodes[i] == Code) return static_cast<TCacheAssociativity>(i);
  return caNone;
}

namespace {

using K = TCacheDescriptorKind;
// Row layout: descriptor byte as CPUID leaf 2 reports it, kind of cache, associativity, size in
// KB, line size in bytes, text. Descriptor 0x49 appears twice, as second-level and as third-level
// cache, so a search by the byte alone is not enough there and the processor has to decide which
// row applies. For the trace cache the size counts thousands of micro-operations and the line size
// is 0. Rows are grouped by kind, so the bytes do not ascend over the whole table and a binary
// search would fail.
const TCacheDescriptor kCacheDescriptors[] = {
    {0x06, K::L1Code, ca4Way, 8, 32, "Code L1 Cache, 8K, 4 ways, 32b lines"},
    {0x08, K::L1Code, ca4Way, 16, 32, "Code L1 Cache, 16 KB, 4 ways, 32 byte lines"},
    {0x15, K::L1Code, ca4Way, 16, 32, "Code L1 Cache, 16 KB, 4 ways, 32 byte lines"},
    {0x30, K::L1Code, ca8Way, 32, 64, "Code L1 Cache, 32 KB, 8 ways, 64 byte lines"},
    {0x77, K::L1Code, ca4Way, 16, 64, "Code L1 Cache, 16 KB, 4 ways, 64 byte lines"},
    {0x0A, K::L1Data, ca2Way, 8, 32, "Data L1 Cache, 8 KB, 2 ways, 32 byte lines"},
    {0x0C, K::L1Data, ca4Way, 16, 32, "Data L1 Cache, 16 KB, 4 ways, 32 byte lines"},
    {0x10, K::L1Data, ca4Way, 16, 32, "Data L1 Cache, 16 KB, 4 ways, 32 byte lines"},
    {0x2C, K::L1Data, ca8Way, 32, 64, "Data L1 Cache, 32 KB, 8 ways, 64 byte lines"},
    {0x60, K::L1Data, ca8Way, 16, 64, "Data L1 Cache, 16 KB, 8 ways, 64 byte lines"},
    {0x66, K::L1Data, ca4Way, 8, 64, "Data L1 Cache, 8 KB, 4 ways, 64 byte lines"},
    {0x67, K::L1Data, ca4Way, 16, 64, "Data L1 Cache, 16 KB, 4 ways, 64 byte lines"},
    {0x68, K::L1Data, ca4Way, 32, 64, "Data L1 Cache, 32 KB, 4 ways, 64 byte lines"},
    {0x96, K::L1Data, caFull, 4, 32, "Data L1 Cache, 4 KB, fully associative, 32 byte lines"},
    {0x1A, K::L2, ca6Way, 96, 64, "Unified L2 Cache, 96 KB, 6 ways, 64 byte lines"},
    {0x39, K::L2, ca4Way, 128, 64, "Unified L2 Cache, 128 KB, 4 ways, 64 byte lines"},
    {0x3A, K::L2, ca6Way, 192, 64, "Unified L2 Cache, 192 KB, 6 ways, 64 byte lines"},
    {0x3B, K::L2, ca2Way, 128, 64, "Unified L2 Cache, 128 KB, 2 ways, 64 byte lines"},
    {0x3C, K::L2, ca4Way, 256, 64, "Unified L2 Cache, 256 KB, 4 ways, 64 byte lines"},
    {0x3D, K::L2, ca6Way, 384, 64, "Unified L2 Cache, 384 KB, 6 ways, 64 byte lines"},
    {0x3E, K::L2, ca4Way, 512, 64, "Unified L2 Cache, 512 KB, 4 ways, 64 byte lines"},
    {0x41, K::L2, ca4Way, 128, 32, "Unified L2 Cache, 128 KB, 4 ways, 32 byte lines"},
    {0x42, K::L2, ca4Way, 256, 32, "Unified L2 Cache, 256 KB, 4 ways, 32 byte lines"},
    {0x43, K::L2, ca4Way, 512, 32, "Unified L2 Cache, 512 KB, 4 ways, 32 byte lines"},
    {0x44, K::L2, ca4Way, 1024, 32, "Unified L2 Cache, 1024 KB, 4 ways, 32 byte lines"},
    {0x45, K::L2, ca4Way, 2048, 32, "Unified L2 Cache, 2048 KB, 4 ways, 32 byte lines"},
    {0x49, K::L2, ca16Way, 4096, 64, "Unified L2 Cache, 4096 KB, 16 ways, 64 byte lines (Core 2)"},
    {0x78, K::L2, ca4Way, 1024, 64, "Unified L2 Cache, 1024 KB, 4 ways, 64 byte lines"},
    {0x79, K::L2, ca8Way, 128, 64, "Unified L2 Cache, 128 KB, 8 ways, 64 byte lines"},
    {0x7A, K::L2, ca8Way, 256, 64, "Unified L2 Cache, 256 KB, 8 ways, 64 byte lines"},
    {0x7B, K::L2, ca8Way, 512, 64, "Unified L2 Cache, 512 KB, 8 ways, 64 byte lines"},
    {0x7C, K::L2, ca8Way, 1024, 64, "Unified L2 Cache, 1024 KB, 8 ways, 64 byte lines"},
    {0x7D, K::L2, ca8Way, 2048, 64, "Unified L2 Cache, 2048 KB, 8 ways, 64 byte lines"},
    {0x7E, K::L2, ca8Way, 1024, 128, "Unified L2 Cache, 1024 KB, 8 ways, 128 byte lines"},
    {0x7F, K::L2, ca2Way, 512, 64, "Unified L2 Cache, 512 KB, 2 ways, 64 byte lines"},
    {0x81, K::L2, ca8Way, 128, 32, "Unified L2 Cache, 128 KB, 8 ways, 32 byte lines"},
    {0x82, K::L2, ca8Way, 256, 32, "Unified L2 Cache, 256 KB, 8 ways, 32 byte lines"},
    {0x83, K::L2, ca8Way, 512, 32, "Unified L2 Cache, 512 KB, 8 ways, 32 byte lines"},
    {0x84, K::L2, ca8Way, 1024, 32, "Unified L2 Cache, 1024 KB, 8 ways, 32 byte lines"},
    {0x85, K::L2, ca8Way, 2048, 32, "Unified L2 Cache, 2048 KB, 8 ways, 32 byte lines"},
    {0x86, K::L2, ca4Way, 512, 64, "Unified L2 Cache, 512 KB, 4 ways, 64 byte lines"},
    {0x87, K::L2, ca8Way, 1024, 64, "Unified L2 Cache, 1024 KB, 8 ways, 64 byte lines"},
    {0x9B, K::L2, caFull, 4096, 96, "Unified L2 Cache, 4096 KB, fully associative, 96 byte lines"},
    {0x22, K::L3, ca4Way, 512, 64, "Unified L3 Cache, 512 KB, 4 ways, 64 byte lines"},
    {0x23, K::L3, ca8Way, 1024, 64, "Unified L3 Cache, 1024 KB, 8 ways, 64 byte lines"},
    {0x25, K::L3, ca8Way, 2048, 64, "Unified L3 Cache, 2048 KB, 8 ways, 64 byte lines"},
    {0x29, K::L3, ca8Way, 4096, 64, "Unified L3 Cache, 4096 KB, 8 ways, 64 byte lines"},
    {0x46, K::L3, ca4Way, 4096, 64, "Unified L3 Cache, 4096 KB, 4 ways, 64 byte lines"},
    {0x47, K::L3, ca8Way, 8192, 64, "Unified L3 Cache, 8192 KB, 8 ways, 64 byte lines"},
    {0x49, K::L3, ca16Way, 4096, 64, "Unified L3 Cache, 4096 KB, 16 ways, 64 byte lines (P4)"},
    {0x4A, K::L3, ca12Way, 6144, 64, "Unified L3 Cache, 6144 KB, 12 ways, 64 byte lines"},
    {0x4B, K::L3, ca16Way, 8192, 64, "Unified L3 Cache, 8192 KB, 16 ways, 64 byte lines"},
    {0x4C, K::L3, ca12Way, 12288, 64, "Unified L3 Cache, 12288 KB, 12 ways, 64 byte lines"},
    {0x4D, K::L3, ca16Way, 16384, 64, "Unified L3 Cache, 16384 KB, 16 ways, 64 byte lines"},
    {0x88, K::L3, ca4Way, 2048, 64, "Unified L3 Cache, 2048 KB, 4 ways, 64 byte lines"},
    {0x89, K::L3, ca4Way, 4096, 64, "Unified L3 Cache, 4096 KB, 4 ways, 64 byte lines"},
    {0x8A, K::L3, ca4Way, 8192, 64, "Unified L3 Cache, 8192 KB, 4 ways, 64 byte lines"},
    {0x8D, K::L3, ca12Way, 3096, 128, "Unified L3 Cache, 3096 KB, 12 ways, 128 byte lines"},
    {0xD0, K::L3, ca4Way, 512, 64, "Unified L3 Cache, 512 KB, 4 ways, 64 byte lines"},
    {0xD1, K::L3, ca4Way, 1024, 64, "Unified L3 Cache, 1024 KB, 4 ways, 64 byte lines"},
    {0xD2, K::L3, ca4Way, 2048, 64, "Unified L3 Cache, 2048 KB, 4 ways, 64 byte lines"},
    {0xD6, K::L3, ca8Way, 1024, 64, "Unified L3 Cache, 1024 KB, 8 ways, 64 byte lines"},
    {0xD7, K::L3, ca8Way, 2048, 64, "Unified L3 Cache, 2048 KB, 8 ways, 64 byte lines"},
    {0xD8, K::L3, ca8Way, 4096, 64, "Unified L3 Cache, 4096 KB, 8 ways, 64 byte lines"},
    {0xDC, K::L3, ca12Way, 1536, 64, "Unified L3 Cache, 1536 KB, 12 ways, 64 byte lines"},
    {0xDD, K::L3, ca12Way, 3072, 64, "Unified L3 Cache, 3072 KB, 12 ways, 64 byte lines"},
    {0xDE, K::L3, ca12Way, 6144, 64, "Unified L3 Cache, 6144 KB, 12 ways, 64 byte lines"},
    {0xE2, K::L3, ca16Way, 2048, 64, "Unified L3 Cache, 2048 KB, 16 ways, 64 byte lines"},
    {0xE3, K::L3, ca16Way, 4096, 64, "Unified L3 Cache, 4096 KB, 16 ways, 64 byte lines"},
    {0xE4, K::L3, ca16Way, 8192, 64, "Unified L3 Cache, 8192 KB, 16 ways, 64 byte lines"},
    {0xEA, K::L3, ca24way, 12288, 64, "Unified L3 Cache, 12288 KB, 24 ways, 64 byte lines"},
    {0xEB, K::L3, ca24way, 18432, 64, "Unified L3 Cache, 18432 KB, 24 ways, 64 byte lines"},
    {0xEC, K::L3, ca24way, 24576, 64, "L3 Cache: 24MByte, 24-way set associative, 64 byte line size"},
    {0x70, K::Trace, ca8Way, 12, 0, "Trace L1 Cache, 12 KµOPs, 4 ways"},
    {0x71, K::Trace, ca8Way, 16, 0, "Trace L1 Cache, 16 KµOPs, 8 ways"},
    {0x72, K::Trace, ca8Way, 32, 0, "Trace L1 Cache, 32 KµOPs, 8 ways"},
    {0x73, K::Trace, ca8Way, 64, 0, "Trace L1 Cache, 64 KµOPs, 8 ways"},
};

// Row layout: CPUID leaf, register, bit number, feature set, vendor tag, short name, description.
// The set follows from the leaf: 1 is standard; 6 and 0x80000007 are power management; 7,
// 0x80000001 and 0x80000008 are extended; 0x8000000A is the virtual machine set. Leaf, register
// and bit do not identify a row by themselves, because bit 20 of EDX in leaf 0x80000001 has one
// row per vendor tag. Short names repeat too: "FPU" or "MMX" stand in leaf 1 and again in
// 0x80000001, so a search by name must stay within one set.
const TFeatureDefinition kFeatures[] = {
    {0x1, rEDX, 0, fsStandard, faCommon, "FPU", "Floating point unit"},
    {0x1, rEDX, 1, fsStandard, faCommon, "VME", "Virtual 8086 mode extensions"},
    {0x1, rEDX, 2, fsStandard, faCommon, "DE", "Debugging extensions"},
    {0x1, rEDX, 3, fsStandard, faCommon, "PSE", "Page size extension"},
    {0x1, rEDX, 4, fsStandard, faCommon, "TSC", "Time stamp counter"},
    {0x1, rEDX, 5, fsStandard, faCommon, "MSR", "Model specific registers"},
    {0x1, rEDX, 6, fsStandard, faCommon, "PAE", "Physical address extension"},
    {0x1, rEDX, 7, fsStandard, faCommon, "MCE", "Machine check exception"},
    {0x1, rEDX, 8, fsStandard, faCommon, "CX8", "CMPXCHG8B instruction"},
    {0x1, rEDX, 9, fsStandard, faCommon, "APIC", "On-chip APIC"},
    {0x1, rEDX, 11, fsStandard, faCommon, "SEP", "SYSENTER and SYSEXIT instructions"},
    {0x1, rEDX, 12, fsStandard, faCommon, "MTRR", "Memory type range registers"},
    {0x1, rEDX, 13, fsStandard, faCommon, "PGE", "Page global enable"},
    {0x1, rEDX, 14, fsStandard, faCommon, "MCA", "Machine check architecture"},
    {0x1, rEDX, 15, fsStandard, faCommon, "CMOV", "Conditional move instructions"},
    {0x1, rEDX, 16, fsStandard, faCommon, "PAT", "Page attribute table"},
    {0x1, rEDX, 17, fsStandard, faCommon, "PSE36", "36-bit page size extension"},
    {0x1, rEDX, 18, fsStandard, faIntel, "PSN", "Processor serial number"},
    {0x1, rEDX, 19, fsStandard, faCommon, "CLFSH", "CLFLUSH instruction"},
    {0x1, rEDX, 21, fsStandard, faIntel, "DS", "Debug store"},
    {0x1, rEDX, 22, fsStandard, faCommon, "ACPI", "Thermal monitor and clock control"},
    {0x1, rEDX, 23, fsStandard, faCommon, "MMX", "MMX instructions"},
    {0x1, rEDX, 24, fsStandard, faCommon, "FXSR", "FXSAVE and FXRSTOR instructions"},
    {0x1, rEDX, 25, fsStandard, faCommon, "SSE", "Streaming SIMD extensions"},
    {0x1, rEDX, 26, fsStandard, faCommon, "SSE2", "Streaming SIMD extensions 2"},
    {0x1, rEDX, 27, fsStandard, faCommon, "SS", "Self snoop"},
    {0x1, rEDX, 28, fsStandard, faCommon, "HTT", "Hyper-Threading technology"},
    {0x1, rEDX, 29, fsStandard, faCommon, "TM", "Thermal monitor"},
    {0x1, rEDX, 30, fsStandard, faIntel, "IA-64", "IA-64 processor"},
    {0x1, rEDX, 31, fsStandard, faCommon, "PBE", "Pending break enable"},
    {0x1, rECX, 0, fsStandard, faCommon, "SSE3", "Streaming SIMD extensions 3"},
    {0x1, rECX, 1, fsStandard, faCommon, "PCLMULDQ", "PCLMULDQ feature"},
    {0x1, rECX, 2, fsStandard, faIntel, "DTES64", "DTES64 feature"},
    {0x1, rECX, 3, fsStandard, faCommon, "MON", "MON feature"},
    {0x1, rECX, 4, fsStandard, faIntel, "DSCPL", "DSCPL feature"},
    {0x1, rECX, 5, fsStandard, faCommon, "VMX", "Virtual machine extension (VT-x)"},
    {0x1, rECX, 6, fsStandard, faCommon, "SMX", "SMX feature"},
    {0x1, rECX, 7, fsStandard, faCommon, "EIST", "EIST feature"},
    {0x1, rECX, 8, fsStandard, faCommon, "TM2", "TM2 feature"},
    {0x1, rECX, 9, fsStandard, faCommon, "SSSE3", "Supplemental streaming SIMD extensions 3"},
    {0x1, rECX, 10, fsStandard, faIntel, "CNXT-ID", "CNXT-ID feature"},
    {0x1, rECX, 11, fsStandard, faIntel, "SLC", "SLC feature"},
    {0x1, rECX, 12, fsStandard, faCommon, "FMA3", "Fused multiply-add (3 operands)"},
    {0x1, rECX, 13, fsStandard, faCommon, "CX16", "CX16 feature"},
    {0x1, rECX, 14, fsStandard, faCommon, "xTPR", "xTPR feature"},
    {0x1, rECX, 15, fsStandard, faIntel, "PDCM", "PDCM feature"},
    {0x1, rECX, 16, fsStandard, faIntel, "VMC", "VMC feature"},
    {0x1, rECX, 17, fsStandard, faCommon, "PCID", "PCID feature"},
    {0x1, rECX, 18, fsStandard, faIntel, "DCA", "DCA feature"},
    {0x1, rECX, 19, fsStandard, faCommon, "SSE4.1", "Streaming SIMD extensions 4.1"},
    {0x1, rECX, 20, fsStandard, faCommon, "SSE4.2", "Streaming SIMD extensions 4.2"},
    {0x1, rECX, 21, fsStandard, faIntel, "x2APIC", "x2APIC feature"},
    {0x1, rECX, 22, fsStandard, faCommon, "MOVBE", "MOVBE feature"},
    {0x1, rECX, 23, fsStandard, faCommon, "POPCNT", "POPCNT instruction"},
    {0x1, rECX, 24, fsStandard, faCommon, "TSCDL", "TSCDL feature"},
    {0x1, rECX, 25, fsStandard, faCommon, "AES", "AES instructions"},
    {0x1, rECX, 26, fsStandard, faCommon, "XSAVE", "XSAVE feature"},
    {0x1, rECX, 27, fsStandard, faCommon, "OSXSAVE", "OSXSAVE feature"},
    {0x1, rECX, 28, fsStandard, faCommon, "AVX", "Advanced vector extensions"},
    {0x1, rECX, 29, fsStandard, faCommon, "F16C", "F16C feature"},
    {0x1, rECX, 30, fsStandard, faCommon, "RDRAND", "RDRAND instruction"},
    {0x1, rECX, 31, fsStandard, faCommon, "HVM", "Running under a hypervisor"},
    {0x6, rEAX, 0, fsPowerManagement, faIntel, "DTS", "DTS feature"},
    {0x6, rEAX, 1, fsPowerManagement, faIntel, "DAE", "DAE feature"},
    {0x6, rEAX, 2, fsPowerManagement, faCommon, "ARAT", "Always running APIC timer"},
    {0x6, rEAX, 4, fsPowerManagement, faIntel, "PLN", "PLN feature"},
    {0x6, rEAX, 5, fsPowerManagement, faIntel, "ECMD", "ECMD feature"},
    {0x6, rEAX, 6, fsPowerManagement, faIntel, "PTM", "PTM feature"},
    {0x6, rEAX, 7, fsPowerManagement, faIntel, "HWPCAP", "HWPCAP feature"},
    {0x6, rEAX, 8, fsPowerManagement, faIntel, "HWPNOT", "HWPNOT feature"},
    {0x6, rEAX, 9, fsPowerManagement, faIntel, "HWPACT", "HWPACT feature"},
    {0x6, rEAX, 10, fsPowerManagement, faIntel, "HWPEGY", "HWPEGY feature"},
    {0x6, rEAX, 11, fsPowerManagement, faIntel, "HWPPKG", "HWPPKG feature"},
    {0x6, rEAX, 13, fsPowerManagement, faIntel, "HDC", "HDC feature"},
    {0x6, rEAX, 14, fsPowerManagement, faIntel, "TBMT3", "TBMT3 feature"},
    {0x6, rEAX, 15, fsPowerManagement, faIntel, "HWPPC", "HWPPC feature"},
    {0x6, rEAX, 16, fsPowerManagement, faIntel, "HWPPI", "HWPPI feature"},
    {0x6, rEAX, 17, fsPowerManagement, faIntel, "FHWP", "FHWP feature"},
    {0x6, rEAX, 18, fsPowerManagement, faIntel, "FAHWP", "FAHWP feature"},
    {0x6, rEAX, 19, fsPowerManagement, faIntel, "HWFB", "HWFB feature"},
    {0x6, rEAX, 20, fsPowerManagement, faIntel, "IILHWP", "IILHWP feature"},
    {0x6, rECX, 0, fsPowerManagement, faCommon, "PERF", "Hardware coordination feedback"},
    {0x6, rECX, 1, fsPowerManagement, faIntel, "ACNT2", "ACNT2 feature"},
    {0x6, rECX, 3, fsPowerManagement, faIntel, "EEPS", "EEPS feature"},
    {0x80000007, rEDX, 0, fsPowerManagement, faAmd, "TS", "TS feature"},
    {0x80000007, rEDX, 1, fsPowerManagement, faAmd, "FID", "FID feature"},
    {0x80000007, rEDX, 2, fsPowerManagement, faAmd, "VID", "VID feature"},
    {0x80000007, rEDX, 3, fsPowerManagement, faAmd, "TTP", "TTP feature"},
    {0x80000007, rEDX, 4, fsPowerManagement, faAmd, "HTC", "HTC feature"},
    {0x80000007, rEDX, 6, fsPowerManagement, faAmd, "100MHZ", "100MHZ feature"},
    {0x80000007, rEDX, 7, fsPowerManagement, faAmd, "HWPSC", "HWPSC feature"},
    {0x80000007, rEDX, 8, fsPowerManagement, faCommon, "TSCIV", "Invariant TSC"},
    {0x80000007, rEDX, 9, fsPowerManagement, faAmd, "CPB", "CPB feature"},
    {0x80000007, rEDX, 10, fsPowerManagement, faAmd, "ROEF", "ROEF feature"},
    {0x80000007, rEDX, 11, fsPowerManagement, faAmd, "PFI", "PFI feature"},
    {0x80000007, rEDX, 12, fsPowerManagement, faAmd, "PA", "PA feature"},
    {0x80000007, rEDX, 13, fsPowerManagement, faAmd, "CSB", "CSB feature"},
    {0x80000007, rEDX, 14, fsPowerManagement, faAmd, "RAPL", "RAPL feature"},
    {0x7, rEBX, 0, fsExtended, faCommon, "FSGSBASE", "FSGSBASE feature"},
    {0x7, rEBX, 1, fsExtended, faCommon, "ITA", "ITA feature"},
    {0x7, rEBX, 2, fsExtended, faIntel, "SGX", "SGX feature"},
    {0x7, rEBX, 3, fsExtended, faCommon, "BMI1", "BMI1 feature"},
    {0x7, rEBX, 4, fsExtended, faIntel, "HLE", "Hardware lock elision"},
    {0x7, rEBX, 5, fsExtended, faCommon, "AVX2", "Advanced vector extensions 2"},
    {0x7, rEBX, 7, fsExtended, faCommon, "SMEP", "SMEP feature"},
    {0x7, rEBX, 8, fsExtended, faCommon, "BMI2", "BMI2 feature"},
    {0x7, rEBX, 9, fsExtended, faIntel, "ERMS", "ERMS feature"},
    {0x7, rEBX, 10, fsExtended, faCommon, "INVPCID", "INVPCID feature"},
    {0x7, rEBX, 11, fsExtended, faIntel, "RTM", "Restricted transactional memory"},
    {0x7, rEBX, 12, fsExtended, faCommon, "PQM", "PQM feature"},
    {0x7, rEBX, 13, fsExtended, faCommon, "FPUCSDS", "FPUCSDS feature"},
    {0x7, rEBX, 14, fsExtended, faCommon, "MPX", "MPX feature"},
    {0x7, rEBX, 15, fsExtended, faCommon, "PQE", "PQE feature"},
    {0x7, rEBX, 16, fsExtended, faCommon, "AVX512F", "AVX-512 foundation"},
    {0x7, rEBX, 17, fsExtended, faCommon, "AVX512DQ", "AVX512DQ feature"},
    {0x7, rEBX, 18, fsExtended, faCommon, "RDSEED", "RDSEED feature"},
    {0x7, rEBX, 19, fsExtended, faCommon, "ADX", "ADX feature"},
    {0x7, rEBX, 20, fsExtended, faCommon, "SMAP", "SMAP feature"},
    {0x7, rEBX, 21, fsExtended, faCommon, "AVX512IFMA", "AVX512IFMA feature"},
    {0x7, rEBX, 22, fsExtended, faIntel, "PCOMMIT", "PCOMMIT feature"},
    {0x7, rEBX, 23, fsExtended, faCommon, "CLFLUSHOPT", "CLFLUSHOPT feature"},
    {0x7, rEBX, 24, fsExtended, faCommon, "CLWB", "CLWB feature"},
    {0x7, rEBX, 25, fsExtended, faIntel, "IPT", "IPT feature"},
    {0x7, rEBX, 26, fsExtended, faCommon, "AVX512PF", "AVX512PF feature"},
    {0x7, rEBX, 27, fsExtended, faCommon, "AVX512ER", "AVX512ER feature"},
    {0x7, rEBX, 28, fsExtended, faCommon, "AVX512CD", "AVX512CD feature"},
    {0x7, rEBX, 29, fsExtended, faCommon, "SHA", "SHA instructions"},
    {0x7, rEBX, 30, fsExtended, faCommon, "AVX512BW", "AVX512BW feature"},
    {0x7, rEBX, 31, fsExtended, faCommon, "AVX512VL", "AVX512VL feature"},
    {0x7, rECX, 0, fsExtended, faCommon, "PREFETCHWT1", "PREFETCHWT1 feature"},
    {0x7, rECX, 1, fsExtended, faCommon, "AVX512VBMI", "AVX512VBMI feature"},
    {0x7, rECX, 2, fsExtended, faCommon, "UMIP", "UMIP feature"},
    {0x7, rECX, 3, fsExtended, faCommon, "PKU", "PKU feature"},
    {0x7, rECX, 4, fsExtended, faIntel, "OSPKE", "OSPKE feature"},
    {0x7, rECX, 5, fsExtended, faCommon, "WAITPKG", "WAITPKG feature"},
    {0x7, rECX, 6, fsExtended, faCommon, "AVX512VBMI2", "AVX512VBMI2 feature"},
    {0x7, rECX, 8, fsExtended, faIntel, "GFNI", "GFNI feature"},
    {0x7, rECX, 9, fsExtended, faIntel, "VAES", "VAES feature"},
    {0x7, rECX, 10, fsExtended, faIntel, "VPCLMULQDQ", "VPCLMULQDQ feature"},
    {0x7, rECX, 11, fsExtended, faCommon, "AVX512VNNI", "AVX512VNNI feature"},
    {0x7, rECX, 12, fsExtended, faCommon, "AVX512BITALG", "AVX512BITALG feature"},
    {0x7, rECX, 14, fsExtended, faCommon, "AVX512VPOPCNTDQ", "AVX512VPOPCNTDQ feature"},
    {0x7, rECX, 22, fsExtended, faCommon, "RDPID", "RDPID feature"},
    {0x7, rECX, 25, fsExtended, faCommon, "CLDEMOTE", "CLDEMOTE feature"},
    {0x7, rECX, 27, fsExtended, faCommon, "MOVDIRI", "MOVDIRI feature"},
    {0x7, rECX, 28, fsExtended, faCommon, "MOVDIR64B", "MOVDIR64B feature"},
    {0x7, rECX, 29, fsExtended, faCommon, "ENQCMD", "ENQCMD feature"},
    {0x7, rECX, 30, fsExtended, faIntel, "SGXLC", "SGXLC feature"},
    {0x7, rEDX, 2, fsExtended, faCommon, "AVX5124VNNIW", "AVX5124VNNIW feature"},
    {0x7, rEDX, 3, fsExtended, faCommon, "AVX5124FMAPS", "AVX5124FMAPS feature"},
    {0x7, rEDX, 4, fsExtended, faIntel, "FSRM", "FSRM feature"},
    {0x7, rEDX, 8, fsExtended, faCommon, "AVX512VP2INTERSECT", "AVX512VP2INTERSECT feature"},
    {0x7, rEDX, 10, fsExtended, faIntel, "MDCLEAR", "MDCLEAR feature"},
    {0x7, rEDX, 13, fsExtended, faIntel, "TSXFORCEABORT", "TSXFORCEABORT feature"},
    {0x7, rEDX, 16, fsExtended, faIntel, "TSXLDTRK", "TSXLDTRK feature"},
    {0x7, rEDX, 18, fsExtended, faIntel, "PCONFIG", "PCONFIG feature"},
    {0x7, rEDX, 26, fsExtended, faCommon, "IBRSIBPB", "IBRSIBPB feature"},
    {0x7, rEDX, 27, fsExtended, faCommon, "STIBP", "STIBP feature"},
    {0x7, rEDX, 29, fsExtended, faCommon, "IA32ARCHCAPABILITIES", "IA32ARCHCAPABILITIES feature"},
    {0x7, rEDX, 30, fsExtended, faCommon, "IA32CORECAPABILITIES", "IA32CORECAPABILITIES feature"},
    {0x7, rEDX, 31, fsExtended, faCommon, "SSBD", "SSBD feature"},
    {0x80000001, rECX, 0, fsExtended, faCommon, "LSAHF", "LSAHF feature"},
    {0x80000001, rECX, 1, fsExtended, faAmd, "CMPL", "CMPL feature"},
    {0x80000001, rECX, 2, fsExtended, faAmd, "SVM", "Secure Virtual Machine (AMD-V)"},
    {0x80000001, rECX, 3, fsExtended, faAmd, "EXTAPIC", "EXTAPIC feature"},
    {0x80000001, rECX, 4, fsExtended, faAmd, "CR8L", "CR8L feature"},
    {0x80000001, rECX, 5, fsExtended, faCommon, "ABM", "ABM feature"},
    {0x80000001, rECX, 6, fsExtended, faAmd, "SSE4A", "SSE4a instructions"},
    {0x80000001, rECX, 7, fsExtended, faAmd, "MSSEM", "MSSEM feature"},
    {0x80000001, rECX, 8, fsExtended, faCommon, "3DNOWPREFETCH", "3DNOWPREFETCH feature"},
    {0x80000001, rECX, 9, fsExtended, faAmd, "OSVW", "OSVW feature"},
    {0x80000001, rECX, 10, fsExtended, faAmd, "IBS", "IBS feature"},
    {0x80000001, rECX, 11, fsExtended, faAmd, "XOP", "XOP feature"},
    {0x80000001, rECX, 12, fsExtended, faAmd, "SKINIT", "SKINIT feature"},
    {0x80000001, rECX, 13, fsExtended, faAmd, "WDT", "WDT feature"},
    {0x80000001, rECX, 15, fsExtended, faAmd, "LWP", "LWP feature"},
    {0x80000001, rECX, 16, fsExtended, faAmd, "FMA4", "Fused multiply-add (4 operands)"},
    {0x80000001, rECX, 17, fsExtended, faAmd, "TCE", "TCE feature"},
    {0x80000001, rECX, 19, fsExtended, faAmd, "NODEIDMSR", "NODEIDMSR feature"},
    {0x80000001, rECX, 21, fsExtended, faAmd, "TBM", "TBM feature"},
    {0x80000001, rECX, 22, fsExtended, faAmd, "TOPOEXT", "TOPOEXT feature"},
    {0x80000001, rECX, 23, fsExtended, faAmd, "PERFCTRCORE", "PERFCTRCORE feature"},
    {0x80000001, rECX, 24, fsExtended, faAmd, "PERFCTRNB", "PERFCTRNB feature"},
    {0x80000001, rECX, 26, fsExtended, faAmd, "DBX", "DBX feature"},
    {0x80000001, rECX, 27, fsExtended, faAmd, "PERFTSC", "PERFTSC feature"},
    {0x80000001, rECX, 28, fsExtended, faAmd, "PCXL2I", "PCXL2I feature"},
    {0x80000001, rECX, 29, fsExtended, faAmd, "MWAITX", "MWAITX feature"},
    {0x80000001, rEDX, 0, fsExtended, faAmd, "FPU", "Floating point unit"},
    {0x80000001, rEDX, 1, fsExtended, faAmd, "VME", "Virtual 8086 mode extensions"},
    {0x80000001, rEDX, 2, fsExtended, faAmd, "DE", "Debugging extensions"},
    {0x80000001, rEDX, 3, fsExtended, faAmd, "PSE", "Page size extension"},
    {0x80000001, rEDX, 4, fsExtended, faAmd, "TSC", "Time stamp counter"},
    {0x80000001, rEDX, 5, fsExtended, faAmd, "MSR", "Model specific registers"},
    {0x80000001, rEDX, 6, fsExtended, faAmd, "PAE", "Physical address extension"},
    {0x80000001, rEDX, 7, fsExtended, faAmd, "MCE", "Machine check exception"},
    {0x80000001, rEDX, 8, fsExtended, faAmd, "CX8", "CMPXCHG8B instruction"},
    {0x80000001, rEDX, 9, fsExtended, faAmd, "APIC", "On-chip APIC"},
    {0x80000001, rEDX, 11, fsExtended, faCommon, "SYSCALL", "SYSCALL and SYSRET instructions"},
    {0x80000001, rEDX, 12, fsExtended, faAmd, "MTRR", "Memory type range registers"},
    {0x80000001, rEDX, 13, fsExtended, faAmd, "PGE", "Page global enable"},
    {0x80000001, rEDX, 14, fsExtended, faAmd, "MCA", "Machine check architecture"},
    {0x80000001, rEDX, 15, fsExtended, faAmd, "CMOV", "Conditional move instructions"},
    {0x80000001, rEDX, 16, fsExtended, faAmd, "PAT", "Page attribute table"},
    {0x80000001, rEDX, 17, fsExtended, faAmd, "PSE36", "36-bit page size extension"},
    {0x80000001, rEDX, 19, fsExtended, faAmd, "MP", "MP feature"},
    {0x80000001, rEDX, 20, fsExtended, faAmd, "XD", "Execute disable page protection"},
    {0x80000001, rEDX, 20, fsExtended, faIntel, "NX", "No-execute page protection"},
    {0x80000001, rEDX, 22, fsExtended, faAmd, "MMX+", "Extended MMX instructions"},
    {0x80000001, rEDX, 23, fsExtended, faAmd, "MMX", "MMX instructions"},
    {0x80000001, rEDX, 24, fsExtended, faAmd, "FXSR", "FXSAVE and FXRSTOR instructions"},
    {0x80000001, rEDX, 25, fsExtended, faAmd, "FXSROPT", "FXSROPT feature"},
    {0x80000001, rEDX, 26, fsExtended, faCommon, "1GBLPS", "1 GB large pages"},
    {0x80000001, rEDX, 27, fsExtended, faCommon, "RDTSCP", "RDTSCP instruction"},
    {0x80000001, rEDX, 29, fsExtended, faCommon, "x64", "x86 with 64-Bit Support (AMD64/EM64T)"},
    {0x80000001, rEDX, 30, fsExtended, faAmd, "3DNOW+", "Extended 3DNow! instructions"},
    {0x80000001, rEDX, 31, fsExtended, faAmd, "3DNOW", "3DNow! instructions"},
    {0x80000008, rEBX, 0, fsExtended, faAmd, "CLZERO", ""},
    {0x80000008, rEBX, 1, fsExtended, faAmd, "INSTRETCNTMSR", "INSTRETCNTMSR feature"},
    {0x80000008, rEBX, 2, fsExtended, faAmd, "RSTRFPERRPTRS", "RSTRFPERRPTRS feature"},
    {0x80000008, rEBX, 4, fsExtended, faAmd, "RDPRU", "RDPRU feature"},
    {0x80000008, rEBX, 8, fsExtended, faAmd, "MCOMMIT", "MCOMMIT feature"},
    {0x80000008, rEBX, 9, fsExtended, faAmd, "WBNOINVD", "WBNOINVD feature"},
    {0x8000000A, rEDX, 0, fsSecureVirtualMachine, faAmd, "NP", "Nested paging"},
    {0x8000000A, rEDX, 1, fsSecureVirtualMachine, faAmd, "LBRVS", "LBRVS feature"},
    {0x8000000A, rEDX, 2, fsSecureVirtualMachine, faAmd, "SVML", "SVML feature"},
    {0x8000000A, rEDX, 3, fsSecureVirtualMachine, faAmd, "NRIPS", "NRIPS feature"},
    {0x8000000A, rEDX, 4, fsSecureVirtualMachine, faAmd, "TRMSR", "TRMSR feature"},
    {0x8000000A, rEDX, 5, fsSecureVirtualMachine, faAmd, "VMCBCB", "VMCBCB feature"},
    {0x8000000A, rEDX, 6, fsSecureVirtualMachine, faAmd, "FBASID", "FBASID feature"},
    {0x8000000A, rEDX, 7, fsSecureVirtualMachine, faAmd, "DAS", "DAS feature"},
    {0x8000000A, rEDX, 10, fsSecureVirtualMachine, faAmd, "PIF", "PIF feature"},
    {0x8000000A, rEDX, 13, fsSecureVirtualMachine, faAmd, "AVIC", "AVIC feature"},
    {0x8000000A, rEDX, 15, fsSecureVirtualMachine, faAmd, "VLAS", "VLAS feature"},
    {0x8000000A, rEDX, 16, fsSecureVirtualMachine, faAmd, "VGIF", "VGIF feature"},
    {0x8000000A, rEDX, 17, fsSecureVirtualMachine, faAmd, "GMET", "GMET feature"},
    {0x8000000A, rEDX, 20, fsSecureVirtualMachine, faAmd, "SPECCTRL", "SPECCTRL feature"},
    {0x8000000A, rEDX, 24, fsSecureVirtualMachine, faAmd, "TLBICTL", "TLBICTL feature"},
};

}  // namespace

// Gives the whole table, with both rows of 0x49; choosing by kind and processor is left to the
// reader of the span.
std::span<const TCacheDescriptor> CacheDescriptorTable() { return kCacheDescriptors; }
// A view of the static table, valid for the life of the program. It holds definitions alone:
// whether a bit is set, and whether the vendor tag fits, has to be worked out by whoever walks the
// rows.
std::span<const TFeatureDefinition> FeatureDefinitions() { return kFeatures; }

}  // namespace sorvik
