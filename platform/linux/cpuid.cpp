#include "platform/cpuid.h"

#include <cpuid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>

#include "platform/fsroot.h"
#include "platform/osinfo.h"

namespace platform {

// ---- Sources ----------------------------------------------------------------------------

namespace {

class LiveCpuid : public CpuidSource {
 public:
  bool Available() const override { return true; }  // every x86_64 processor has it
  CpuidRegs Execute(uint32_t leaf, uint32_t subleaf) const override {
    CpuidRegs r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
  }
};

std::shared_ptr<CpuidSource>& SourceSlot() {
  static std::shared_ptr<CpuidSource> source = LiveCpuidSource();
  return source;
}

bool ParseHex(std::string_view s, uint32_t* v) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v, 16);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "   0x00000001 0x00: eax=0x00830f10 ebx=... ecx=... edx=..."
bool ParseAnswerLine(std::string_view line, uint32_t* leaf, uint32_t* sub, CpuidRegs* r) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  if (words.size() != 6) return false;
  std::string_view sub_word = words[1];
  if (sub_word.empty() || sub_word.back() != ':') return false;
  sub_word.remove_suffix(1);
  if (!ParseHex(words[0], leaf) || !ParseHex(sub_word, sub)) return false;
  const char* names[4] = {"eax=", "ebx=", "ecx=", "edx="};
  uint32_t* regs[4] = {&r->eax, &r->ebx, &r->ecx, &r->edx};
  for (int k = 0; k < 4; ++k) {
    std::string_view w = words[2 + k];
    if (w.substr(0, 4) != names[k] || !ParseHex(w.substr(4), regs[k])) return false;
  }
  return true;
}

}  // namespace

Status RecordedCpuid::Parse(std::string_view text, std::shared_ptr<RecordedCpuid>* out) {
  auto rec = std::make_shared<RecordedCpuid>();
  int cpu_blocks = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.substr(0, 4) == "CPU " && line.find(':') != std::string_view::npos) {
      if (++cpu_blocks > 1) break;  // the first processor only
      continue;
    }
    uint32_t leaf = 0, sub = 0;
    CpuidRegs r;
    if (ParseAnswerLine(line, &leaf, &sub, &r)) rec->Set(leaf, sub, r);
  }
  if (rec->answers_.empty()) return Status::InvalidArgument("no CPUID answer in the recording");
  *out = std::move(rec);
  return Status::OK();
}

CpuidRegs RecordedCpuid::Execute(uint32_t leaf, uint32_t subleaf) const {
  auto it = answers_.find({leaf, subleaf});
  if (it != answers_.end()) return it->second;
  auto first = answers_.lower_bound({leaf, 0});
  if (first == answers_.end() || first->first.first != leaf) return {};
  auto next = std::next(first);
  const bool only_one = next == answers_.end() || next->first.first != leaf;
  if (only_one && first->first.second == 0) return first->second;
  return {};
}

std::shared_ptr<CpuidSource> LiveCpuidSource() {
  static std::shared_ptr<CpuidSource> live = std::make_shared<LiveCpuid>();
  return live;
}

const CpuidSource& CurrentCpuidSource() { return *SourceSlot(); }
bool CpuidAvailable() { return SourceSlot()->Available(); }
CpuidRegs ExecuteCpuid(uint32_t leaf, uint32_t subleaf) {
  return SourceSlot()->Execute(leaf, subleaf);
}

ScopedCpuidSource::ScopedCpuidSource(std::shared_ptr<CpuidSource> source)
    : previous_(SourceSlot()) {
  SourceSlot() = source ? std::move(source) : LiveCpuidSource();
}
ScopedCpuidSource::~ScopedCpuidSource() { SourceSlot() = std::move(previous_); }

// ---- Affinity ---------------------------------------------------------------------------

bool AffinityMask::Has(uint32_t cpu) const {
  return cpu / 8 < bytes_.size() && (bytes_[cpu / 8] >> (cpu % 8)) & 1;
}

void AffinityMask::Add(uint32_t cpu) {
  if (cpu / 8 >= bytes_.size()) bytes_.resize(cpu / 8 + 1, 0);
  bytes_[cpu / 8] = static_cast<uint8_t>(bytes_[cpu / 8] | (1u << (cpu % 8)));
}

uint32_t AffinityMask::Count() const {
  uint32_t n = 0;
  for (uint8_t b : bytes_) n += static_cast<uint32_t>(__builtin_popcount(b));
  return n;
}

bool AffinityMask::operator==(const AffinityMask& other) const {
  const size_t n = std::max(bytes_.size(), other.bytes_.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = i < bytes_.size() ? bytes_[i] : 0;
    const uint8_t b = i < other.bytes_.size() ? other.bytes_[i] : 0;
    if (a != b) return false;
  }
  return true;
}

Status GetThreadAffinity(AffinityMask* mask) {
  // The kernel refuses a buffer smaller than its own mask: grow until it fits.
  for (size_t size = sizeof(cpu_set_t); size <= (size_t{1} << 20); size *= 2) {
    std::vector<uint8_t> buf(size, 0);
    if (sched_getaffinity(0, size, reinterpret_cast<cpu_set_t*>(buf.data())) == 0) {
      while (!buf.empty() && buf.back() == 0) buf.pop_back();
      mask->MutableBytes() = std::move(buf);
      return Status::OK();
    }
    if (errno != EINVAL) return Status::FromErrno(errno, "sched_getaffinity");
  }
  return Status::IOError("sched_getaffinity: mask too large");
}

Status SetThreadAffinity(const AffinityMask& mask) {
  std::vector<uint8_t> buf = mask.Bytes();
  if (buf.size() < sizeof(cpu_set_t)) buf.resize(sizeof(cpu_set_t), 0);
  if (sched_setaffinity(0, buf.size(), reinterpret_cast<const cpu_set_t*>(buf.data())) != 0)
    return Status::FromErrno(errno, "sched_setaffinity");
  return Status::OK();
}

void YieldProcessor() { sched_yield(); }

// ---- Counters ---------------------------------------------------------------------------

bool QueryPerformanceFrequency(int64_t* frequency) {
  *frequency = kPerformanceFrequency;
  return true;
}

bool QueryPerformanceCounter(int64_t* count) {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0) return false;
  *count = static_cast<int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
  return true;
}

uint64_t ReadTimeStampCounter() { return __rdtsc(); }

// ---- Topology ---------------------------------------------------------------------------

namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// An open folder of sysfs whose small files are read by name: a sysfs open costs about as
// much per path component as the read itself.
class SysFolder {
 public:
  SysFolder(int at, const std::string& name)
      : fd_(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~SysFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  SysFolder(const SysFolder&) = delete;
  SysFolder& operator=(const SysFolder&) = delete;
  int fd() const { return fd_; }
  // The file's text without trailing blanks and line ends; false when it cannot be read.
  bool Text(const char* name, std::string* out) const {
    out->clear();
    if (fd_ < 0) return false;
    const int fd = ::openat(fd_, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof(buf))) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      out->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (n < 0) return false;
    *out = Trimmed(std::move(*out));
    return true;
  }
  bool Number(const char* name, uint64_t* v) const {
    std::string t;
    if (!Text(name, &t)) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
    return r.ec == std::errc();
  }

 private:
  int fd_;
};

// "32K" -> 32768; "16384K", "1M".
uint32_t ParseCacheSize(std::string_view s) {
  uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc()) return 0;
  std::string_view unit = s.substr(static_cast<size_t>(r.ptr - s.data()));
  if (unit == "K") v *= 1024;
  else if (unit == "M") v *= 1024 * 1024;
  else if (unit == "G") v *= 1024ull * 1024 * 1024;
  return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu));
}

uint32_t CacheTypeCode(const std::string& type) {
  if (type == "Instruction") return 1;
  if (type == "Data") return 2;
  return 0;
}

std::vector<uint32_t> ProcessorNumbers() {
  std::vector<uint32_t> cpus;
  const std::string dir = RootedPath("/sys/devices/system/cpu");
  DIR* d = opendir(dir.c_str());
  if (!d) return cpus;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() <= 3 || name.substr(0, 3) != "cpu") continue;
    uint32_t n = 0;
    auto r = std::from_chars(name.data() + 3, name.data() + name.size(), n);
    if (r.ec == std::errc() && r.ptr == name.data() + name.size()) cpus.push_back(n);
  }
  closedir(d);
  std::sort(cpus.begin(), cpus.end());
  return cpus;
}

}  // namespace

Status ReadLogicalProcessorInformation(std::vector<LogicalProcessorRecord>* records) {
  records->clear();
  const std::vector<uint32_t> cpus = ProcessorNumbers();
  std::set<std::string> cores;                       // one record per sibling list
  std::map<uint64_t, uint32_t> packages;             // package id -> processors
  std::set<std::pair<std::string, std::string>> caches;  // (index identity, shared list)
  bool any = false;
  const SysFolder all(AT_FDCWD, RootedPath("/sys/devices/system/cpu"));
  for (uint32_t cpu : cpus) {
    const SysFolder base(all.fd(), "cpu" + std::to_string(cpu));
    const SysFolder topology(base.fd(), "topology");
    std::string siblings;
    if (!topology.Text("core_cpus_list", &siblings) &&
        !topology.Text("thread_siblings_list", &siblings))
      continue;  // offline or no topology
    any = true;
    if (cores.insert(siblings).second) {
      LogicalProcessorRecord r;
      r.relationship = ProcessorRelationship::kCore;
      r.processors = CountCpuList(siblings);
      records->push_back(r);
    }
    uint64_t package = 0;
    if (topology.Number("physical_package_id", &package)) ++packages[package];
    const SysFolder cache(base.fd(), "cache");
    for (int index = 0;; ++index) {
      const SysFolder cdir(cache.fd(), "index" + std::to_string(index));
      uint64_t level = 0;
      if (!cdir.Number("level", &level)) break;
      std::string type, size, shared;
      cdir.Text("type", &type);
      if (!cdir.Text("shared_cpu_list", &shared)) shared = std::to_string(cpu);
      const std::string identity = std::to_string(level) + "/" + type;
      if (!caches.insert({identity, shared}).second) continue;  // seen from a sibling
      cdir.Text("size", &size);
      uint64_t ways = 0, line = 0;
      cdir.Number("ways_of_associativity", &ways);
      cdir.Number("coherency_line_size", &line);
      LogicalProcessorRecord r;
      r.relationship = ProcessorRelationship::kCache;
      r.processors = CountCpuList(shared);
      r.cache_type = CacheTypeCode(type);
      r.cache_level = static_cast<uint8_t>(level);
      r.associativity = static_cast<uint8_t>(std::min<uint64_t>(ways, 0xFF));
      r.line_size = static_cast<uint16_t>(std::min<uint64_t>(line, 0xFFFF));
      r.cache_size = ParseCacheSize(size);
      records->push_back(r);
    }
  }
  if (!any) return Status::NotFound("no processor topology below /sys/devices/system/cpu");
  for (const auto& [id, count] : packages) {
    (void)id;
    LogicalProcessorRecord r;
    r.relationship = ProcessorRelationship::kPackage;
    r.processors = count;
    records->push_back(r);
  }
  return Status::OK();
}

}  // namespace platform
