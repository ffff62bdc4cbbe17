// Facts about the running operating system: kernel release and machine, the distribution's
// os-release, the machine id, memory totals, the running executable and the user's formats.
//
// Live reads use the kernel's calls (uname, sysinfo); under a fixture root the same facts come
// from <root>/proc/sys/kernel/{osrelease,version,arch}, <root>/proc/meminfo and so on.
#pragma once

#include <cstdint>
#include <map>
#include <vector>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

struct KernelInfo {
  std::string release;  // "6.1.0-18-amd64"
  std::string version;  // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
  std::string machine;  // "x86_64"
  // Leading numbers of the release ("6.1.0-18" gives 6, 1, 0); 0 where none.
  uint32_t major = 0, minor = 0, patch = 0;
};
// Splits a kernel release into its first three numbers.
void ParseKernelRelease(std::string_view release, KernelInfo* info);
Status ReadKernelInfo(KernelInfo* info);

// Windows processor-architecture code of a machine name: x86_64 9, i386..i686 0, aarch64 12,
// arm* 5, ia64 6; 0xFFFF for anything else.
uint16_t ArchitectureCode(std::string_view machine);
bool Is64BitMachine(std::string_view machine);

// KEY=value lines of an os-release file; quotes and backslash escapes removed, comments and
// malformed lines skipped.
std::map<std::string, std::string> ParseOsRelease(std::string_view text);
// /etc/os-release, else /usr/lib/os-release (below the fixture root). NotFound when neither.
Status ReadOsRelease(std::map<std::string, std::string>* fields);

// The system's product names from os-release: name is NAME and the point release (VERSION_ID,
// made precise by /etc/debian_version when that names a release of it: "12" and "12.11" give
// "Debian GNU/Linux 12.11"), edition is VARIANT, else VERSION_CODENAME ("bookworm").
struct OsProductNames {
  std::string name, edition;
};
OsProductNames OsProductNamesOf(const std::map<std::string, std::string>& os_release,
                                std::string_view debian_version);
Status ReadOsProductNames(OsProductNames* names);

// When the system was installed, in seconds since 1970 (UTC): the birth time of the root
// file system's root folder (statx), else the creation time in the superblock of the ext2/3/4
// file system mounted on "/" (its device readable by root only), else the modification time
// of the Debian installer's log /var/log/installer/syslog, else the birth time (or, without
// one, the modification time) of /etc/machine-id, which systemd writes at the first boot.
// NotFound when none of them has it.
Status ReadOsInstallTime(int64_t* unix_seconds);
// The creation time of an ext2/3/4 superblock (the 1024 bytes at offset 1024 of the file
// system); false when the bytes are no such superblock or hold no time.
bool Ext4CreationTime(std::string_view superblock, int64_t* unix_seconds);

// The 32 hexadecimal digits of /etc/machine-id. NotFound when missing, InvalidArgument when
// the file does not hold a machine id.
Status ReadMachineId(std::string* id);

struct MemoryInfo {
  uint64_t total_phys = 0, avail_phys = 0;  // bytes
  uint64_t total_swap = 0, free_swap = 0;
  uint32_t load_percent = 0;                // used physical memory, 0..100
};
// The lines of a /proc/meminfo text as name -> value: bytes for the "kB" lines (times 1024),
// the number as written for the others; lines without a number are left out.
std::map<std::string, uint64_t> ParseMeminfoValues(std::string_view text);
// From /proc/meminfo (MemTotal, MemAvailable, SwapTotal, SwapFree).
Status ParseMeminfo(std::string_view text, MemoryInfo* info);
Status ReadMemoryInfo(MemoryInfo* info);

// The processor numbers of a kernel CPU list ("0-3,5,7-8"), in the order written, at most
// limit of them. A part that is no number or range (or a range running backwards) is skipped.
std::vector<uint32_t> ParseCpuList(std::string_view text, size_t limit = 4096);
// The number of processors of a CPU list (the same parts skipped; no limit).
uint32_t CountCpuList(std::string_view text);

// Online logical processors from /sys/devices/system/cpu/online; 0 when unknown.
uint32_t OnlineProcessorCount();

// The clock figures of one processor (cpufreq), in MHz; 0 where the kernel gives none.
struct ProcessorFrequency {
  uint32_t number = 0;
  uint32_t max_mhz = 0;      // cpuinfo_max_freq
  uint32_t current_mhz = 0;  // scaling_cur_freq
  uint32_t limit_mhz = 0;    // scaling_max_freq
};
// One entry per present processor (/sys/devices/system/cpu/present), at most 4096; empty when
// the list cannot be read.
std::vector<ProcessorFrequency> ReadProcessorFrequencies();

// The PRETTY_NAME of os-release, trimmed; empty when there is none.
std::string OsPrettyName();
uint32_t PageSize();

// Full path of the running executable (/proc/self/exe); empty when it cannot be read.
std::string ExecutablePath();

// Number and date formats of the user's locale (LC_ALL from the environment), read without
// changing the process locale. The C locale gives ".", "," and "/".
struct LocaleFormats {
  char decimal_separator = '.';
  char thousand_separator = ',';
  char date_separator = '/';
  std::string short_date_format;  // in d/M/y letters, e.g. "dd.MM.yyyy"; empty when unknown
};
LocaleFormats UserLocaleFormats();

}  // namespace platform
