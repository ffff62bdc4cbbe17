#include "collectors/ORU_Memory.h"

#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_Windows.h"
#include "platform/memstatus.h"

namespace sorvik {

void TSorvik_Memory::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  // The status is taken as it comes: a missing /proc/meminfo leaves the physical figures 0.
  platform::MemoryStatus m;
  (void)platform::ReadMemoryStatus(&m);
  memory_load_ = static_cast<int32_t>(m.memory_load);
  physical_total_ = static_cast<int64_t>(m.total_phys);
  physical_free_ = static_cast<int64_t>(m.avail_phys);
  page_file_total_ = static_cast<int64_t>(m.total_page_file);
  page_file_free_ = static_cast<int64_t>(m.avail_page_file);
  virtual_total_ = static_cast<int64_t>(m.total_virtual);
  virtual_free_ = static_cast<int64_t>(m.avail_virtual);

  TSystemInfo si;
  GetNativeSysInfo(si);
  alloc_granularity_ = static_cast<int32_t>(si.dwAllocationGranularity);
  page_size_ = static_cast<int32_t>(si.dwPageSize);
  min_app_address_ = static_cast<int64_t>(platform::MinimumApplicationAddress());
  max_app_address_ = static_cast<int64_t>(platform::MaximumApplicationAddress());
  SetDataAvailable(true);
}

}  // namespace sorvik

namespace sorvik {

const std::vector<TSorvik_Memory::TFact>& TSorvik_Memory::Facts() {
  using M = TSorvik_Memory;
  using S = TFact::TShow;
  static const std::vector<TFact> kFacts = {
      {"PhysicalTotal", &M::physical_total_, nullptr, S::MiB},
      {"PhysicalFree", &M::physical_free_, nullptr, S::MiB},
      {"PageFileTotal", &M::page_file_total_, nullptr, S::MiB},
      {"PageFileFree", &M::page_file_free_, nullptr, S::MiB},
      {"VirtualTotal", &M::virtual_total_, nullptr, S::MiB},
      {"VirtualFree", &M::virtual_free_, nullptr, S::MiB},
      {"MemoryLoad", nullptr, &M::memory_load_, S::None},
      {"AllocGranularity", nullptr, &M::alloc_granularity_, S::None},
      {"MinAppAddress", &M::min_app_address_, nullptr, S::None},
      {"MaxAppAddress", &M::max_app_address_, nullptr, S::None},
      {"PageSize", nullptr, &M::page_size_, S::AsIs},
  };
  return kFacts;
}

void TSorvik_Memory::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                   int32_t AFormat, const std::string& AComment,
                                   TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "Memory", [&](TStructuredStorage& area) {
    TStrings p;
    for (const TFact& f : Facts()) WriteIntProperty(p, f.Name, f.Value(*this));
    WriteStreamLines(area, "Properties", p, ACodeStream);
  });
}

bool TSorvik_Memory::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                     TCodeStreamProcedure ACodeStream) {
  const bool base = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  if (!root) return base;
  TStoragePtr area = OpenArea(*root, "Memory");
  TStrings p;
  if (!area || !ReadStreamLines(*area, "Properties", p, StreamCodeProc())) return false;
  for (const TFact& f : Facts()) {
    const int64_t v = ReadIntProperty(p, f.Name);
    if (f.Wide)
      this->*f.Wide = v;
    else
      this->*f.Narrow = static_cast<int32_t>(v);
  }
  SetDataAvailable(true);
  return true;
}

}  // namespace sorvik
