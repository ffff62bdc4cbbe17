// The processor and memory sections: CPU and CPU_FEATURES (ScanCPU), MEMORY (ScanMemory).
#pragma once

#include <cstdint>
#include <string>

namespace sorvik {
class TSorvik_CPU;
class TSorvik_Memory;
}  // namespace sorvik

namespace scan {

struct ScanContext;

// CPU, one row; CPU_FEATURES (with opt::kCPUFeatures), one row per feature of the Standard,
// Extended and Power Management sets, POS running from 1.
void ScanCPU(ScanContext& ctx);
// MEMORY, one row: six sizes in MiB and PAGESIZE in bytes.
void ScanMemory(ScanContext& ctx);

// The sections of a refreshed collector.
void WriteCPUSections(ScanContext& ctx, const sorvik::TSorvik_CPU& cpu);
void WriteMemorySection(ScanContext& ctx, const sorvik::TSorvik_Memory& mem);

// Bytes divided by 1024 twice, remainders dropped, in decimal.
std::string BytesToMiBText(int64_t bytes);

}  // namespace scan
