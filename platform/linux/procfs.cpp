#include "platform/procfs.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "platform/fsroot.h"
#include "platform/osinfo.h"
#include "text_lines.h"

namespace platform {
namespace {

using internal::ForEachKeyValue;
using internal::ForEachLine;

std::string ProcPath(uint32_t pid, std::string_view leaf) {
  std::string p = "/proc/" + std::to_string(pid);
  if (!leaf.empty()) (p += '/') += leaf;
  return p;
}

template <typename T>
bool Num(std::string_view s, T* out) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc();
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// The numeric names of a folder below the root, ascending.
Status NumericEntries(const std::string& abs_dir, std::vector<uint32_t>* out) {
  out->clear();
  const std::string dir = RootedPath(abs_dir);
  DIR* d = opendir(dir.c_str());
  if (!d) return Status::FromErrno(errno, dir);
  while (dirent* e = readdir(d)) {
    uint32_t v = 0;
    const char* end = e->d_name + strlen(e->d_name);
    auto [p, ec] = std::from_chars(e->d_name, end, v);
    if (ec == std::errc() && p == end) out->push_back(v);
  }
  closedir(d);
  std::sort(out->begin(), out->end());
  return Status::OK();
}

std::string FirstLine(std::string s) {
  size_t nl = s.find('\n');
  if (nl != std::string::npos) s.resize(nl);
  return s;
}

}  // namespace

uint32_t ClockTicksPerSecond() {
  long t = sysconf(_SC_CLK_TCK);
  return t > 0 ? static_cast<uint32_t>(t) : 100;
}

Status ParseProcStat(std::string_view text, ProcStat* out) {
  *out = ProcStat{};
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return Status::InvalidArgument("no stat line");
  if (!Num(text.substr(0, open), &out->pid)) return Status::InvalidArgument("no stat line");
  out->comm = std::string(text.substr(open + 1, close - open - 1));
  std::vector<std::string_view> f = Words(text.substr(close + 1));
  // f[0] is field 3 (state) of proc(5).
  if (f.size() < 20) return Status::InvalidArgument("short stat line");
  auto field = [&](size_t n) { return f[n - 3]; };
  out->state = field(3).empty() ? '?' : field(3)[0];
  Num(field(4), &out->ppid);
  Num(field(6), &out->session);
  Num(field(9), &out->flags);
  Num(field(10), &out->minflt);
  Num(field(12), &out->majflt);
  Num(field(14), &out->utime);
  Num(field(15), &out->stime);
  Num(field(18), &out->priority);
  Num(field(19), &out->nice);
  Num(field(20), &out->num_threads);
  Num(field(22), &out->starttime);
  if (f.size() >= 21) Num(field(23), &out->vsize);
  if (f.size() >= 22) Num(field(24), &out->rss_pages);
  if (f.size() >= 37) Num(field(39), &out->processor);
  return Status::OK();
}

Status ReadProcStat(uint32_t pid, ProcStat* out) {
  std::string text;
  Status s = ReadRootedFile(ProcPath(pid, "stat"), &text);
  if (!s.ok()) return s;
  return ParseProcStat(text, out);
}

Status ReadThreadStat(uint32_t pid, uint32_t tid, ProcStat* out) {
  std::string text;
  Status s = ReadRootedFile(ProcPath(pid, "task/" + std::to_string(tid) + "/stat"), &text);
  if (!s.ok()) return s;
  return ParseProcStat(text, out);
}

Status ParseProcMemory(std::string_view status_text, ProcMemory* out) {
  *out = ProcMemory{};
  ForEachKeyValue(status_text, ':', [&](std::string_view k, std::string_view v) {
    uint64_t kb = 0;
    if (k == "Tgid") Num(v, &out->tgid);
    if (k == "voluntary_ctxt_switches") Num(v, &out->voluntary_ctxt);
    if (k == "nonvoluntary_ctxt_switches") Num(v, &out->nonvoluntary_ctxt);
    if (k == "Cpus_allowed") {
      std::string hex;
      for (char c : v)
        if (c != ',' && c != ' ' && c != '\n') hex += c;
      if (hex.size() > 16) hex = hex.substr(hex.size() - 16);
      std::from_chars(hex.data(), hex.data() + hex.size(), out->cpus_allowed, 16);
      return;
    }
    if (!Num(v, &kb)) return;
    const uint64_t b = kb * 1024;
    if (k == "VmPeak") out->vm_peak = b;
    else if (k == "VmSize") out->vm_size = b;
    else if (k == "VmHWM") out->vm_hwm = b;
    else if (k == "VmRSS") out->vm_rss = b;
    else if (k == "VmSwap") out->vm_swap = b;
    else if (k == "RssAnon") out->rss_anon = b;
    else if (k == "VmData") out->vm_data = b;
  });
  return Status::OK();
}

Status ReadProcMemory(uint32_t pid, ProcMemory* out) {
  std::string text;
  Status s = ReadRootedFile(ProcPath(pid, "status"), &text);
  if (!s.ok()) return s;
  return ParseProcMemory(text, out);
}

Status ParseProcIO(std::string_view text, ProcIO* out) {
  *out = ProcIO{};
  ForEachKeyValue(text, ':', [&](std::string_view k, std::string_view v) {
    if (k == "rchar") Num(v, &out->rchar);
    else if (k == "wchar") Num(v, &out->wchar);
    else if (k == "syscr") Num(v, &out->syscr);
    else if (k == "syscw") Num(v, &out->syscw);
    else if (k == "read_bytes") Num(v, &out->read_bytes);
    else if (k == "write_bytes") Num(v, &out->write_bytes);
  });
  return Status::OK();
}

Status ReadProcIO(uint32_t pid, ProcIO* out) {
  std::string text;
  Status s = ReadRootedFile(ProcPath(pid, "io"), &text);
  if (!s.ok()) return s;
  return ParseProcIO(text, out);
}

Status ListThreadIds(uint32_t pid, std::vector<uint32_t>* tids) {
  return NumericEntries(ProcPath(pid, "task"), tids);
}

Status CountOpenFiles(uint32_t pid, uint32_t* count) {
  *count = 0;
  std::vector<uint32_t> fds;
  Status s = NumericEntries(ProcPath(pid, "fd"), &fds);
  if (s.ok()) *count = static_cast<uint32_t>(fds.size());
  return s;
}

Status ReadProcCmdline(uint32_t pid, std::string* out) {
  out->clear();
  Status s = ReadRootedFile(ProcPath(pid, "cmdline"), out);
  if (!s.ok()) return s;
  while (!out->empty() && out->back() == '\0') out->pop_back();
  std::replace(out->begin(), out->end(), '\0', ' ');
  return Status::OK();
}

Status ReadProcEnviron(uint32_t pid, std::vector<std::string>* out) {
  out->clear();
  std::string text;
  Status s = ReadRootedFile(ProcPath(pid, "environ"), &text);
  if (!s.ok()) return s;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t z = text.find('\0', pos);
    if (z == std::string::npos) z = text.size();
    if (z > pos) out->emplace_back(text, pos, z - pos);
    pos = z + 1;
  }
  return Status::OK();
}

Status ReadThreadName(uint32_t pid, uint32_t tid, std::string* out) {
  Status s = ReadRootedFile(ProcPath(pid, "task/" + std::to_string(tid) + "/comm"), out);
  *out = s.ok() ? FirstLine(*out) : std::string();
  return s;
}

uint32_t ProcessImageBits(uint32_t pid) {
  std::ifstream f(RootedPath(ProcPath(pid, "exe")), std::ios::binary);
  char h[5] = {};
  if (!f.read(h, 5)) return 0;
  if (std::memcmp(h, "\x7F" "ELF", 4) != 0) return 0;
  return h[4] == 2 ? 64 : h[4] == 1 ? 32 : 0;
}

Status ThreadOwner(uint32_t tid, uint32_t* pid) {
  *pid = 0;
  ProcMemory m;
  Status s = ReadProcMemory(tid, &m);
  if (!s.ok()) return s;
  if (m.tgid == 0) return Status::NotFound("no Tgid for thread " + std::to_string(tid));
  *pid = m.tgid;
  return Status::OK();
}

Status ParseProcMaps(std::string_view text, std::vector<ProcModule>* out) {
  out->clear();
  ForEachLine(text, [&](std::string_view line) {
    std::vector<std::string_view> w = Words(line);
    if (w.size() < 6 || w[5].empty() || w[5][0] != '/') return;
    size_t dash = w[0].find('-');
    if (dash == std::string_view::npos) return;
    uint64_t lo = 0, hi = 0;
    auto a = std::from_chars(w[0].data(), w[0].data() + dash, lo, 16);
    auto b = std::from_chars(w[0].data() + dash + 1, w[0].data() + w[0].size(), hi, 16);
    if (a.ec != std::errc() || b.ec != std::errc() || hi < lo) return;
    // The path is the rest of the line after the fifth field (it may hold blanks).
    std::string path(line.substr(static_cast<size_t>(w[5].data() - line.data())));
    auto it = std::find_if(out->begin(), out->end(),
                           [&](const ProcModule& m) { return m.path == path; });
    if (it == out->end()) {
      out->push_back({path, lo, hi - lo});
    } else {
      uint64_t end = std::max(it->base + it->size, hi);
      it->base = std::min(it->base, lo);
      it->size = end - it->base;
    }
  });
  return Status::OK();
}

Status ListProcessModules(uint32_t pid, std::vector<ProcModule>* out) {
  out->clear();
  std::string text;
  Status s = ReadRootedFile(ProcPath(pid, "maps"), &text);
  if (!s.ok()) return s;
  return ParseProcMaps(text, out);
}

uint32_t ReadUidMin() {
  std::string text;
  uint32_t uid_min = 1000;
  if (!ReadRootedFile("/etc/login.defs", &text).ok()) return uid_min;
  ForEachLine(text, [&](std::string_view line) {
    std::vector<std::string_view> w = Words(line);
    if (w.size() >= 2 && w[0] == "UID_MIN") Num(w[1], &uid_min);
  });
  return uid_min;
}

Status ParseSystemStat(std::string_view text, SystemStat* out) {
  *out = SystemStat{};
  bool any = false;
  ForEachLine(text, [&](std::string_view line) {
    std::vector<std::string_view> w = Words(line);
    if (w.empty()) return;
    if (w[0] == "btime" && w.size() > 1) {
      Num(w[1], &out->boot_time);
      return;
    }
    if (!w[0].starts_with("cpu") || w.size() < 5) return;
    CpuTimes t;
    uint64_t* f[] = {&t.user, &t.nice, &t.system, &t.idle, &t.iowait, &t.irq, &t.softirq, &t.steal};
    for (size_t i = 0; i < 8 && i + 1 < w.size(); ++i) Num(w[i + 1], f[i]);
    if (w[0] == "cpu") {
      out->total = t;
      any = true;
    } else if (Num(w[0].substr(3), &t.number)) {
      out->cpus.push_back(t);
    }
  });
  if (!any) return Status::InvalidArgument("no cpu line in /proc/stat");
  return Status::OK();
}

Status ReadSystemStat(SystemStat* out) {
  std::string text;
  Status s = ReadRootedFile("/proc/stat", &text);
  if (!s.ok()) return s;
  return ParseSystemStat(text, out);
}

Status ReadMeminfoValues(std::map<std::string, uint64_t>* out) {
  out->clear();
  std::string text;
  Status s = ReadRootedFile("/proc/meminfo", &text);
  if (!s.ok()) return s;
  *out = ParseMeminfoValues(text);
  return Status::OK();
}

Status ReadThreadTotal(uint32_t* threads) {
  *threads = 0;
  std::string text;
  Status s = ReadRootedFile("/proc/loadavg", &text);
  if (!s.ok()) return s;
  size_t slash = text.find('/');
  if (slash == std::string::npos || !Num(std::string_view(text).substr(slash + 1), threads))
    return Status::InvalidArgument("no thread total in /proc/loadavg");
  return Status::OK();
}

Status ReadOpenFileTotal(uint64_t* handles) {
  *handles = 0;
  std::string text;
  Status s = ReadRootedFile("/proc/sys/fs/file-nr", &text);
  if (!s.ok()) return s;
  if (!Num(text, handles)) return Status::InvalidArgument("no count in file-nr");
  return Status::OK();
}

Status ParseKernelModules(std::string_view text, std::vector<KernelModule>* out) {
  out->clear();
  ForEachLine(text, [&](std::string_view line) {
    std::vector<std::string_view> w = Words(line);
    if (w.size() < 3) return;
    KernelModule m;
    m.name = std::string(w[0]);
    Num(w[1], &m.size);
    if (w.size() > 3 && w[3] != "-") {
      std::string_view u = w[3];
      while (!u.empty()) {
        size_t c = u.find(',');
        if (c == std::string_view::npos) c = u.size();
        if (c > 0) m.used_by.emplace_back(u.substr(0, c));
        u.remove_prefix(std::min(c + 1, u.size()));
      }
    }
    if (w.size() > 4) m.state = std::string(w[4]);
    out->push_back(std::move(m));
  });
  return Status::OK();
}

Status ListKernelModules(std::vector<KernelModule>* out) {
  out->clear();
  std::string text;
  Status s = ReadRootedFile("/proc/modules", &text);
  if (!s.ok()) return s;
  return ParseKernelModules(text, out);
}

Status ReadCpuClocks(std::vector<CpuClock>* out) {
  out->clear();
  const std::string dir = RootedPath("/sys/devices/system/cpu");
  DIR* d = opendir(dir.c_str());
  if (!d) return Status::FromErrno(errno, dir);
  std::vector<uint32_t> cpus;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    uint32_t v = 0;
    if (n.starts_with("cpu") && n.size() > 3) {
      auto r = std::from_chars(n.data() + 3, n.data() + n.size(), v);
      if (r.ec == std::errc() && r.ptr == n.data() + n.size()) cpus.push_back(v);
    }
  }
  closedir(d);
  std::sort(cpus.begin(), cpus.end());
  for (uint32_t c : cpus) {
    const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(c) + "/cpufreq/";
    std::string max, cur;
    if (!ReadRootedFile(base + "cpuinfo_max_freq", &max).ok()) continue;
    if (!ReadRootedFile(base + "scaling_cur_freq", &cur).ok())
      (void)ReadRootedFile(base + "cpuinfo_cur_freq", &cur);
    uint64_t maxk = 0, curk = 0;
    Num(max, &maxk);
    Num(cur, &curk);
    out->push_back({c, static_cast<uint32_t>(maxk / 1000), static_cast<uint32_t>(curk / 1000)});
  }
  if (out->empty()) return Status::NotFound("no cpufreq below " + dir);
  return Status::OK();
}

void ReadPowerStatus(PowerStatus* out) {
  *out = PowerStatus{};
  const std::string dir = RootedPath("/sys/class/power_supply");
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  bool have_mains = false, mains_online = false, have_battery = false;
  for (const std::string& n : names) {
    const std::string base = "/sys/class/power_supply/" + n + "/";
    std::string type, v;
    if (!ReadRootedFile(base + "type", &type).ok()) continue;
    type = FirstLine(type);
    if (type == "Mains") {
      have_mains = true;
      if (ReadRootedFile(base + "online", &v).ok() && FirstLine(v) == "1") mains_online = true;
    } else if (type == "Battery" && !have_battery) {
      have_battery = true;
      uint32_t pct = 0;
      if (ReadRootedFile(base + "capacity", &v).ok() && Num(v, &pct) && pct <= 100) {
        out->battery_life_percent = static_cast<uint8_t>(pct);
        // 1 high (> 66 %), 2 low (< 33 %), 4 critical (< 5 %), 8 charging.
        out->battery_flag = pct > 66 ? 1 : pct < 5 ? 4 : pct < 33 ? 2 : 0;
      } else {
        out->battery_flag = 255;
      }
      if (ReadRootedFile(base + "status", &v).ok() && FirstLine(v) == "Charging")
        out->battery_flag = static_cast<uint8_t>(out->battery_flag | 8);
    }
  }
  if (have_mains) out->ac_line_status = mains_online ? 1 : 0;
}

Status ListSwapAreas(std::vector<SwapArea>* out) {
  out->clear();
  std::string text;
  Status s = ReadRootedFile("/proc/swaps", &text);
  if (!s.ok()) return s;
  bool header = true;
  ForEachLine(text, [&](std::string_view line) {
    if (header) {
      header = false;
      return;
    }
    std::vector<std::string_view> w = Words(line);
    if (w.size() < 4) return;
    SwapArea a;
    a.name = std::string(w[0]);
    Num(w[2], &a.size);
    Num(w[3], &a.used);
    a.size *= 1024;
    a.used *= 1024;
    out->push_back(std::move(a));
  });
  return Status::OK();
}

Status ReadPageFileArea(uint64_t* total, uint64_t* free) {
  *total = *free = 0;
  std::vector<SwapArea> areas;
  Status s = ListSwapAreas(&areas);
  if (!s.ok()) return s;
  if (areas.empty()) return Status::NotFound("no swap area");
  *total = areas.front().size;
  *free = areas.front().size - std::min(areas.front().used, areas.front().size);
  return Status::OK();
}

}  // namespace platform
