/*
 * Collects facts about the system: kernel, distribution, install time, memory, processors and
 * locale. Most readers follow one pattern, in which a Read function fetches a file below the file
 * system root and hands the text to a parser that works on text alone and can be used without the
 * file. ReadKernelInfo, PageSize, ExecutablePath and UserLocaleFormats also ask the running system
 * directly. Counting online processors is memoized per check period, and ReadOsInstallTime borrows
 * the mount table from ReadMountinfo.
 */
#include "platform/osinfo.h"

#include <langinfo.h>
#include <locale.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

#include "platform/fsroot.h"
#include "platform/mounts.h"
#include "period_memo.h"
#include "text_lines.h"

namespace platform {
namespace {

std::string StripLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// Reads up to three numbers separated by dots and leaves the missing ones at 0. "6.1.0-18-amd64"
// gives 6, 1, 0, and "5.10-rc1" gives 5, 10, 0 because the text after 10 is not a dot.
void ParseKernelRelease(std::string_view release, KernelInfo* info) {
  uint32_t* parts[] = {&info->major, &info->minor, &info->patch};
  for (uint32_t* p : parts) *p = 0;
  const char* pos = release.data();
  const char* end = release.data() + release.size();
  for (uint32_t* p : parts) {
    auto r = std::from_chars(pos, end, *p);
    if (r.ec != std::errc()) {
      *p = 0;
      return;
    }
    pos = r.ptr;
    if (pos == end || *pos != '.') return;
    ++pos;
  }
}

// uname describes the running kernel, so below a fixture root the same facts come from
// /proc/sys/kernel. There only osrelease is required; version and machine may stay empty.
Status ReadKernelInfo(KernelInfo* info) {
  *info = KernelInfo();
  if (FsRootIsLive()) {
    struct utsname u {};
    if (uname(&u) != 0) return Status::FromErrno(errno, "uname");
    info->release = u.release;
    info->version = u.version;
    info->machine = u.machine;
  } else {
    Status s = ReadRootedFile("/proc/sys/kernel/osrelease", &info->release);
    if (!s.ok()) return s;
    info->release = StripLine(info->release);
    if (ReadRootedFile("/proc/sys/kernel/version", &info->version).ok())
      info->version = StripLine(info->version);
    if (ReadRootedFile("/proc/sys/kernel/arch", &info->machine).ok())
      info->machine = StripLine(info->machine);
  }
  ParseKernelRelease(info->release, info);
  return Status::OK();
}

// Returns the processor architecture codes of the Windows API, with 0xFFFF for an unknown machine.
// 0 is a valid answer, for 32-bit x86, and must not be read as a failure.
uint16_t ArchitectureCode(std::string_view m) {
  if (m == "x86_64" || m == "amd64") return 9;
  if (m == "i386" || m == "i486" || m == "i586" || m == "i686" || m == "x86") return 0;
  if (m == "aarch64" || m == "arm64") return 12;
  // Catches names such as "armv7l". It has to come after the test for "arm64", which starts with
  // the same letters.
  if (StartsWith(m, "arm")) return 5;
  if (m == "ia64") return 6;
  return 0xFFFF;
}

bool Is64BitMachine(std::string_view m) {
  const uint16_t a = ArchitectureCode(m);
  return a == 9 || a == 12 || a == 6;
}

// Reads the shell-like KEY=value lines of os-release. Malformed lines are skipped, and of two
// lines with the same key the later one wins.
std::map<std::string, std::string> ParseOsRelease(std::string_view text) {
  std::map<std::string, std::string> out;
  internal::ForEachLine(text, [&](std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#') return;
    size_t eq = line.find('=');
    if (eq == 0 || eq == std::string_view::npos) return;
    std::string key(line.substr(0, eq));
    bool valid = true;
    // Keys may hold only capitals, digits and "_"; anything else drops the line.
    for (char c : key)
      if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
        valid = false;
    if (!valid) return;
    std::string_view raw = line.substr(eq + 1);
    std::string value;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      const char q = raw.front();
      // A value that opens with a quote must end with the same one, or the whole line is ignored.
      if (raw.size() < 2 || raw.back() != q) return;
      raw = raw.substr(1, raw.size() - 2);
      for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash escapes the next character only inside double quotes: "a\$b" gives a$b,
        // while in single quotes the backslash stays.
        if (q == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value += raw[i];
      }
    } else {
      value = std::string(raw);
    }
    out[key] = value;
  });
  return out;
}

Status ReadOsRelease(std::map<std::string, std::string>* fields) {
  fields->clear();
  std::string text;
  Status s = ReadRootedFile("/etc/os-release", &text);
  // Only a missing file leads to the fallback; other errors on /etc/os-release are returned to the
  // caller.
  if (s.IsNotFound()) s = ReadRootedFile("/usr/lib/os-release", &text);
  if (!s.ok()) return s;
  *fields = ParseOsRelease(text);
  return Status::OK();
}

// Builds the display name and edition. The edition is VARIANT, or else the release's code name.
OsProductNames OsProductNamesOf(const std::map<std::string, std::string>& os_release,
                                std::string_view debian_version) {
  auto field = [&](const char* k) {
    auto it = os_release.find(k);
    return it == os_release.end() ? std::string() : it->second;
  };
  OsProductNames n;
  std::string version = field("VERSION_ID");
  const std::string point = StripLine(std::string(debian_version));
  // Debian's VERSION_ID has only the major number. With "12" there and "12.5" in debian_version
  // the point release is used; "trixie/sid" or "13.1" doesn't match "12." and leaves "12" in
  // place.
  if (!version.empty() && point.size() > version.size() && point.rfind(version + ".", 0) == 0 &&
      std::all_of(point.begin(), point.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; }))
    version = point;
  n.name = field("NAME");
  if (!version.empty()) n.name += n.name.empty() ? version : " " + version;
  n.edition = field("VARIANT");
  if (n.edition.empty()) n.edition = field("VERSION_CODENAME");
  return n;
}

Status ReadOsProductNames(OsProductNames* names) {
  std::map<std::string, std::string> rel;
  Status s = ReadOsRelease(&rel);
  if (!s.ok()) return s;
  std::string debian_version;
  (void)ReadRootedFile("/etc/debian_version", &debian_version);  // absent off Debian
  *names = OsProductNamesOf(rel, debian_version);
  return Status::OK();
}

// Takes the bytes of an ext superblock and returns false, with the output untouched, if they are
// too few, lack the ext magic number or hold no creation time.
bool Ext4CreationTime(std::string_view sb, int64_t* unix_seconds) {
  if (sb.size() < 0x260) return false;
  auto u8 = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(sb[at])); };
  // u8 returns an unsigned 32-bit value, so shifting a high byte by 24 can't reach a sign bit, and
  // the shifts bind tighter than the "|".
  auto le32 = [&](size_t at) { return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | u8(at + 3) << 24; };
  if ((u8(0x38) | u8(0x39) << 8) != 0xEF53) return false;
  // s_mkfs_time, with its high byte s_mkfs_time_hi where the superblock is large enough.
  const int64_t t = int64_t{le32(0x108)} | int64_t{u8(0x256)} << 32;
  if (t == 0) return false;
  *unix_seconds = t;
  return true;
}

// Tries sources in falling order of trust and stops at the first usable one: birth time of the
// root folder, ext superblock, installer log, machine id file. The output is written only on
// success.
Status ReadOsInstallTime(int64_t* unix_seconds) {
  struct statx sx {};
  // statx succeeds even where the file system keeps no birth time, so the returned mask has to be
  // tested too.
  if (statx(AT_FDCWD, RootedPath("/").c_str(), 0, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec > 0) {
    *unix_seconds = sx.stx_btime.tv_sec;
    return Status::OK();
  }
  std::vector<MountEntry> mounts;
  if (ReadMountinfo(&mounts).ok()) {
    for (const MountEntry& m : mounts) {
      if (m.mount_point != "/" || m.fs_type.rfind("ext", 0) != 0 || m.source.rfind("/dev/", 0) != 0)
        continue;
      const int fd = open(RootedPath(m.source).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) continue;
      char sb[1024];
      // An ext superblock starts 1024 bytes into the device and is 1024 bytes long. A short read
      // or another layout moves on to the next mount.
      const ssize_t n = pread(fd, sb, sizeof sb, 1024);
      close(fd);
      if (n == static_cast<ssize_t>(sizeof sb) &&
          Ext4CreationTime(std::string_view(sb, sizeof sb), unix_seconds))
        return Status::OK();
    }
  }
  struct stat st {};
  if (stat(RootedPath("/var/log/installer/syslog").c_str(), &st) == 0 && st.st_mtime > 0) {
    *unix_seconds = st.st_mtime;
    return Status::OK();
  }
  // systemd writes the machine id at the first boot.
  sx = {};
  // The birth time comes first because a later write to the file changes its modification time;
  // the latter is the last resort.
  if (statx(AT_FDCWD, RootedPath("/etc/machine-id").c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec > 0) {
      *unix_seconds = sx.stx_btime.tv_sec;
      return Status::OK();
    }
    if ((sx.stx_mask & STATX_MTIME) && sx.stx_mtime.tv_sec > 0) {
      *unix_seconds = sx.stx_mtime.tv_sec;
      return Status::OK();
    }
  }
  return Status::NotFound(
      "no install time: no birth time of /, no ext superblock, no installer log, no /etc/machine-id");
}

// Accepts exactly 32 hex digits after trailing blanks are stripped. On failure *id is left empty.
Status ReadMachineId(std::string* id) {
  id->clear();
  std::string text;
  Status s = ReadRootedFile("/etc/machine-id", &text);
  if (!s.ok()) return s;
  text = StripLine(text);
  if (text.size() != 32) return Status::InvalidArgument("/etc/machine-id holds no machine id");
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return Status::InvalidArgument("/etc/machine-id holds no machine id");
  *id = text;
  return Status::OK();
}

// Values marked "kB" are converted to bytes, so "2048 kB" becomes 2097152; plain counts such as
// the number of huge pages stay as they are. Lines without a number are skipped.
std::map<std::string, uint64_t> ParseMeminfoValues(std::string_view text) {
  std::map<std::string, uint64_t> out;
  internal::ForEachKeyValue(text, ':', [&](std::string_view key, std::string_view rest) {
    uint64_t n = 0;
    // from_chars accepts no leading blanks, so the value has to arrive here already trimmed.
    if (std::from_chars(rest.data(), rest.data() + rest.size(), n).ec != std::errc()) return;
    out[std::string(key)] = rest.find("kB") != std::string_view::npos ? n * 1024 : n;
  });
  return out;
}

// Only MemTotal is required. All amounts are in bytes, and *info is reset first, so nothing from
// an earlier call survives.
Status ParseMeminfo(std::string_view text, MemoryInfo* info) {
  *info = MemoryInfo();
  const std::map<std::string, uint64_t> v = ParseMeminfoValues(text);
  auto get = [&](const char* key, uint64_t* out) {
    auto it = v.find(key);
    if (it == v.end()) return false;
    *out = it->second;
    return true;
  };
  uint64_t mem_free = 0;
  const bool have_total = get("MemTotal", &info->total_phys);
  const bool have_avail = get("MemAvailable", &info->avail_phys);
  get("MemFree", &mem_free);
  get("SwapTotal", &info->total_swap);
  get("SwapFree", &info->free_swap);
  if (!have_total) return Status::InvalidArgument("/proc/meminfo holds no MemTotal");
  // Kernels that don't report MemAvailable get MemFree instead, which is lower because it leaves
  // out reclaimable cache.
  if (!have_avail) info->avail_phys = mem_free;
  // Without this cap the unsigned subtraction below would wrap round. With a total of 8000 and
  // 2000 available, the load is 6000 * 100 / 8000 = 75.
  if (info->avail_phys > info->total_phys) info->avail_phys = info->total_phys;
  if (info->total_phys > 0)
    info->load_percent = static_cast<uint32_t>(
        (info->total_phys - info->avail_phys) * 100 / info->total_phys);
  return Status::OK();
}

Status ReadMemoryInfo(MemoryInfo* info) {
  std::string text;
  Status s = ReadRootedFile("/proc/meminfo", &text);
  if (!s.ok()) {
    *info = MemoryInfo();
    return s;
  }
  return ParseMeminfo(text, info);
}

namespace {

// Calls f(lo, hi) for each well-formed part of a CPU list.
template <class F>
void ForEachCpuRange(std::string_view text, F f) {
  // "0-3,8" leads to f(0, 3) and f(8, 8). Parts without a leading number, and reversed ranges such
  // as "5-2", are passed over while the rest is still read.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = internal::TrimView(text.substr(pos, end - pos));
    pos = end + 1;
    uint32_t a = 0, b = 0;
    const size_t dash = part.find('-');
    // Without a dash, substr takes the whole part, and b = a below makes it a range of one.
    std::string_view first = part.substr(0, dash);
    if (std::from_chars(first.data(), first.data() + first.size(), a).ec != std::errc()) continue;
    b = a;
    if (dash != std::string_view::npos) {
      std::string_view second = part.substr(dash + 1);
      if (std::from_chars(second.data(), second.data() + second.size(), b).ec != std::errc())
        continue;
    }
    if (b >= a) f(a, b);
  }
}

// cpufreq files hold kHz: 2400000 gives 2400. A missing or unreadable file gives 0.
uint32_t ReadMhz(const std::string& path) {
  std::string text;
  uint64_t khz = 0;
  if (!ReadRootedFile(path, &text).ok() ||
      std::from_chars(text.data(), text.data() + text.size(), khz).ec != std::errc())
    return 0;
  return static_cast<uint32_t>(khz / 1000);
}

}  // namespace

std::vector<uint32_t> ParseCpuList(std::string_view text, size_t limit) {
  std::vector<uint32_t> out;
  ForEachCpuRange(text, [&](uint32_t a, uint32_t b) {
    // The counter has 64 bits because b may be the largest 32-bit value, where a 32-bit counter
    // would wrap to 0 and never pass it. The limit keeps a huge range from filling memory.
    for (uint64_t c = a; c <= b && out.size() < limit; ++c) out.push_back(static_cast<uint32_t>(c));
  });
  return out;
}

// Adds up range lengths without building the list: "0-3,8" gives 4 + 1 = 5. A processor named in
// two ranges is counted twice.
uint32_t CountCpuList(std::string_view text) {
  uint32_t count = 0;
  ForEachCpuRange(text, [&](uint32_t a, uint32_t b) { count += b - a + 1; });
  return count;
}

uint32_t OnlineProcessorCount() {
  // Every collector asks it: read once per check period (fsroot.h).
  static internal::PeriodMemo<uint32_t> memo;
  uint32_t count = 0;
  (void)memo.Get(&count, [](uint32_t* out) {
    std::string text;
    Status s = ReadRootedFile("/sys/devices/system/cpu/online", &text);
    *out = s.ok() ? CountCpuList(text) : 0;
    return s;
  });
  return count;
}

std::vector<ProcessorFrequency> ReadProcessorFrequencies() {
  std::string present;
  // Reads "present" rather than "online", so processors that are switched off are listed too.
  // Those without cpufreq files get frequencies of 0.
  if (!ReadRootedFile("/sys/devices/system/cpu/present", &present).ok()) return {};
  std::vector<ProcessorFrequency> out;
  for (uint32_t cpu : ParseCpuList(present)) {
    const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/";
    ProcessorFrequency p;
    p.number = cpu;
    p.max_mhz = ReadMhz(dir + "cpuinfo_max_freq");
    p.current_mhz = ReadMhz(dir + "scaling_cur_freq");
    p.limit_mhz = ReadMhz(dir + "scaling_max_freq");
    out.push_back(p);
  }
  return out;
}

std::string OsPrettyName() {
  std::map<std::string, std::string> release;
  if (!ReadOsRelease(&release).ok()) return {};
  // The index operator adds an empty entry if the key is missing, so the result is then an empty
  // string.
  return std::string(internal::TrimView(release["PRETTY_NAME"]));
}

uint32_t PageSize() {
  long v = sysconf(_SC_PAGESIZE);
  return v > 0 ? static_cast<uint32_t>(v) : 0;
}

// Goes to the real /proc even below a fixture root, because it is about this process. Returns an
// empty string on failure.
std::string ExecutablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

// Uses a locale object of its own, built from the environment, so the locale of the process is not
// changed. If that fails, the defaults of LocaleFormats are returned.
LocaleFormats UserLocaleFormats() {
  LocaleFormats f;
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return f;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  // The field holds one char, so a separator of several bytes, such as a no-break space in UTF-8,
  // is ignored and the default stays.
  if (radix && radix[0] && !radix[1]) f.decimal_separator = radix[0];
  const char* thou = nl_langinfo_l(THOUSEP, loc);
  if (thou && thou[0] && !thou[1]) f.thousand_separator = thou[0];
  const char* dfmt = nl_langinfo_l(D_FMT, loc);
  std::string out;
  bool sep_seen = false, mapped = true;
  // Translates "%d.%m.%Y" to "dd.MM.yyyy", with "." as the separator. mapped is tested before *p,
  // so a format that ends in a lone "%" stops the loop before anything past its end is read.
  for (const char* p = dfmt ? dfmt : ""; mapped && *p; ++p) {
    if (*p != '%') {
      // The first literal character becomes the date separator, and it is kept even if the format
      // turns out to be untranslatable.
      if (!sep_seen) f.date_separator = *p, sep_seen = true;
      out += *p;
      continue;
    }
    switch (*++p) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      default: mapped = false; break;  // a form without a short-date equivalent
    }
  }
  // A half-translated pattern would mislead, so one unknown form, such as "%b", empties the whole
  // format.
  if (!mapped) out.clear();
  f.short_date_format = out;
  freelocale(loc);
  return f;
}

}  // namespace platform
