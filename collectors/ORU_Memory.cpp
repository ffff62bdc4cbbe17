#include "collectors/ORU_Memory.h"

#include "collectors/Sorvik_Routines.h"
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
