// The memory collector TSorvik_Memory: physical memory, the page-file (commit) figures, the
// virtual address space of the process, the memory load, and the page size, allocation
// granularity and application address range. Figures in bytes, as the system gives them.
#pragma once

#include <cstdint>
#include <vector>

#include "collectors/ORU_Common.h"

namespace sorvik {

class TSorvik_Memory : public TSorvik_Component {
 public:
  explicit TSorvik_Memory(TSorvik_Component* AOwner = nullptr)
      : TSorvik_Component(AOwner, "Memory") {}
  void RefreshData(TScanObjects AScanObjects) override;
  // Keeps the values of the last refresh.
  void Clear() override {}
  // Area "Memory" with the stream "Properties" of the eleven values (Facts()).
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  // False (values unchanged) when the file holds no memory data.
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  // The stored record, one fact a row in storage order: its property name, its member (one of
  // the two is set) and how the MEMORY scan section shows it. Save, load and the section's
  // columns (the name in upper case) all follow this table.
  struct TFact {
    enum class TShow { None, MiB, AsIs };
    const char* Name;
    int64_t TSorvik_Memory::*Wide;
    int32_t TSorvik_Memory::*Narrow;
    TShow Show;
    int64_t Value(const TSorvik_Memory& m) const { return Wide ? m.*Wide : m.*Narrow; }
  };
  static const std::vector<TFact>& Facts();

  int64_t MaxAppAddress() const { return max_app_address_; }
  int64_t VirtualTotal() const { return virtual_total_; }
  int64_t PageFileFree() const { return page_file_free_; }
  int64_t VirtualFree() const { return virtual_free_; }
  int64_t PhysicalFree() const { return physical_free_; }
  int32_t AllocGranularity() const { return alloc_granularity_; }
  int64_t MinAppAddress() const { return min_app_address_; }
  int32_t MemoryLoad() const { return memory_load_; }
  int64_t PhysicalTotal() const { return physical_total_; }
  int64_t PageFileTotal() const { return page_file_total_; }
  int32_t PageSize() const { return page_size_; }

 private:
  int64_t max_app_address_ = 0, virtual_total_ = 0, page_file_free_ = 0, virtual_free_ = 0,
          physical_free_ = 0;
  int32_t alloc_granularity_ = 0;
  int64_t min_app_address_ = 0;
  int32_t memory_load_ = 0;
  int64_t physical_total_ = 0, page_file_total_ = 0;
  int32_t page_size_ = 0;
};

}  // namespace sorvik
