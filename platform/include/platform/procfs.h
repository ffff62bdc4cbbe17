// The process and system figures of /proc and /sys (the native system-information queries):
// per-process stat, status, io, threads, descriptors and mappings; the processor times, boot
// time, memory and count figures of the machine; kernel modules, processor clocks and the
// power supply. Every file is read below the fixture root.
//
// Times of /proc are clock ticks (ClockTicksPerSecond a second); sizes are bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// sysconf(_SC_CLK_TCK), 100 when unknown.
uint32_t ClockTicksPerSecond();

// ---- one process or thread ----

// /proc/<pid>/stat (or task/<tid>/stat).
struct ProcStat {
  uint32_t pid = 0;
  std::string comm;  // the name between the parentheses
  char state = '?';  // R, S, D, Z, T, t, I, ...
  uint32_t ppid = 0;
  uint32_t session = 0;
  uint32_t flags = 0;  // PF_* bits
  uint64_t minflt = 0, majflt = 0;
  uint64_t utime = 0, stime = 0;  // ticks
  int32_t priority = 0, nice = 0;
  uint32_t num_threads = 0;
  uint64_t starttime = 0;  // ticks after boot
  uint64_t vsize = 0;      // bytes
  uint64_t rss_pages = 0;
  uint64_t processor = 0;  // CPU last run on
};
inline constexpr uint32_t kPF_KTHREAD = 0x00200000;
// A kernel thread: the PF_KTHREAD flag of its stat line, kthreadd (pid 2) or one of its
// children.
inline bool IsKernelThread(uint32_t flags, uint32_t pid, uint32_t ppid) {
  return (flags & kPF_KTHREAD) != 0 || pid == 2 || ppid == 2;
}
// InvalidArgument when the text is no stat line.
Status ParseProcStat(std::string_view text, ProcStat* out);
Status ReadProcStat(uint32_t pid, ProcStat* out);
Status ReadThreadStat(uint32_t pid, uint32_t tid, ProcStat* out);

// Memory lines of /proc/<pid>/status, bytes; 0 when a line is missing (kernel threads).
struct ProcMemory {
  uint64_t vm_peak = 0, vm_size = 0, vm_hwm = 0, vm_rss = 0, vm_swap = 0;
  uint64_t rss_anon = 0, vm_data = 0;
  uint32_t tgid = 0;  // Tgid: the process a thread belongs to
  uint64_t cpus_allowed = 0;  // the low 64 bits of Cpus_allowed
  uint64_t voluntary_ctxt = 0, nonvoluntary_ctxt = 0;
};
Status ParseProcMemory(std::string_view status_text, ProcMemory* out);
Status ReadProcMemory(uint32_t pid, ProcMemory* out);

// /proc/<pid>/io; AccessDenied for processes of other users (unless root).
struct ProcIO {
  uint64_t rchar = 0, wchar = 0, syscr = 0, syscw = 0, read_bytes = 0, write_bytes = 0;
};
Status ParseProcIO(std::string_view text, ProcIO* out);
Status ReadProcIO(uint32_t pid, ProcIO* out);

// The thread ids of /proc/<pid>/task, ascending.
Status ListThreadIds(uint32_t pid, std::vector<uint32_t>* tids);
// The number of entries of /proc/<pid>/fd; AccessDenied when they may not be listed.
Status CountOpenFiles(uint32_t pid, uint32_t* count);
// The command line, its arguments joined by one blank; empty for kernel threads.
Status ReadProcCmdline(uint32_t pid, std::string* out);
// The NAME=value entries of /proc/<pid>/environ; AccessDenied for other users' processes.
Status ReadProcEnviron(uint32_t pid, std::vector<std::string>* out);
// The thread's name (task/<tid>/comm).
Status ReadThreadName(uint32_t pid, uint32_t tid, std::string* out);
// 32 or 64 from the ELF class byte of /proc/<pid>/exe; 0 when it cannot be read.
uint32_t ProcessImageBits(uint32_t pid);
// The process a thread id belongs to (Tgid of /proc/<tid>/status); NotFound when no thread
// has that id.
Status ThreadOwner(uint32_t tid, uint32_t* pid);

// One file-backed mapping range of /proc/<pid>/maps, merged per file: lowest start and the
// extent up to the highest end.
struct ProcModule {
  std::string path;
  uint64_t base = 0, size = 0;
};
Status ParseProcMaps(std::string_view text, std::vector<ProcModule>* out);
Status ListProcessModules(uint32_t pid, std::vector<ProcModule>* out);

// ---- the machine ----

// UID_MIN of /etc/login.defs; 1000 when the file or the line is missing.
uint32_t ReadUidMin();

// One "cpu" line of /proc/stat, in ticks.
struct CpuTimes {
  uint32_t number = 0;  // the n of "cpun"; 0 for the total line
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
           steal = 0;
};
// The per-processor lines and the total line of /proc/stat, and its btime (seconds).
struct SystemStat {
  CpuTimes total;
  std::vector<CpuTimes> cpus;
  int64_t boot_time = 0;
};
Status ParseSystemStat(std::string_view text, SystemStat* out);
Status ReadSystemStat(SystemStat* out);

// The lines of /proc/meminfo as name -> bytes (the kB values times 1024).
Status ReadMeminfoValues(std::map<std::string, uint64_t>* out);
// Thread total of /proc/loadavg (the number after "/").
Status ReadThreadTotal(uint32_t* threads);
// The first field of /proc/sys/fs/file-nr (allocated file handles).
Status ReadOpenFileTotal(uint64_t* handles);

// One loaded kernel module of /proc/modules.
struct KernelModule {
  std::string name;
  uint64_t size = 0;
  std::string state;  // "Live"
  std::vector<std::string> used_by;
};
Status ParseKernelModules(std::string_view text, std::vector<KernelModule>* out);
Status ListKernelModules(std::vector<KernelModule>* out);

// The clocks of one logical processor (cpufreq), MHz; 0 when unknown.
struct CpuClock {
  uint32_t number = 0;
  uint32_t max_mhz = 0, current_mhz = 0;
};
// NotFound when no processor has cpufreq.
Status ReadCpuClocks(std::vector<CpuClock>* out);

// The system power status (GetSystemPowerStatus): from /sys/class/power_supply. Without a
// battery the answer of a machine without one: AC 1, flag 128, percent 255, life time
// 0xFFFFFFFF.
struct PowerStatus {
  uint8_t ac_line_status = 1;
  uint8_t battery_flag = 128;
  uint8_t battery_life_percent = 255;
  uint32_t battery_life_time = 0xFFFFFFFFu;
};
void ReadPowerStatus(PowerStatus* out);

// The swap areas of /proc/swaps: size and used bytes of each.
struct SwapArea {
  std::string name;
  uint64_t size = 0, used = 0;
};
Status ListSwapAreas(std::vector<SwapArea>* out);
// The page file of the paging-file counters: the first swap area (size, and size less used);
// NotFound when there is none. The commit limit is ReadMemoryStatus's page file.
Status ReadPageFileArea(uint64_t* total, uint64_t* free);

}  // namespace platform
