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

void TSorvik_Memory::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                   int32_t AFormat, const std::string& AComment,
                                   TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TStoragePtr root = OpenStorageFileForWrite(AFilename);
  TStoragePtr area = RecreateArea(*root, "Memory");
  TStrings p;
  WriteIntProperty(p, "PhysicalTotal", physical_total_);
  WriteIntProperty(p, "PhysicalFree", physical_free_);
  WriteIntProperty(p, "PageFileTotal", page_file_total_);
  WriteIntProperty(p, "PageFileFree", page_file_free_);
  WriteIntProperty(p, "VirtualTotal", virtual_total_);
  WriteIntProperty(p, "VirtualFree", virtual_free_);
  WriteIntProperty(p, "MemoryLoad", memory_load_);
  WriteIntProperty(p, "AllocGranularity", alloc_granularity_);
  WriteIntProperty(p, "MinAppAddress", min_app_address_);
  WriteIntProperty(p, "MaxAppAddress", max_app_address_);
  WriteIntProperty(p, "PageSize", page_size_);
  WriteStreamLines(*area, "Properties", p, ACodeStream);
  area.reset();
  root->Commit();
}

bool TSorvik_Memory::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                     TCodeStreamProcedure ACodeStream) {
  const bool base = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  if (!root) return base;
  TStoragePtr area = OpenArea(*root, "Memory");
  TStrings p;
  if (!area || !ReadStreamLines(*area, "Properties", p, StreamCodeProc())) return false;
  physical_total_ = ReadIntProperty(p, "PhysicalTotal");
  physical_free_ = ReadIntProperty(p, "PhysicalFree");
  page_file_total_ = ReadIntProperty(p, "PageFileTotal");
  page_file_free_ = ReadIntProperty(p, "PageFileFree");
  virtual_total_ = ReadIntProperty(p, "VirtualTotal");
  virtual_free_ = ReadIntProperty(p, "VirtualFree");
  memory_load_ = static_cast<int32_t>(ReadIntProperty(p, "MemoryLoad"));
  alloc_granularity_ = static_cast<int32_t>(ReadIntProperty(p, "AllocGranularity"));
  min_app_address_ = ReadIntProperty(p, "MinAppAddress");
  max_app_address_ = ReadIntProperty(p, "MaxAppAddress");
  page_size_ = static_cast<int32_t>(ReadIntProperty(p, "PageSize"));
  SetDataAvailable(true);
  return true;
}

}  // namespace sorvik
