/*
 * Turns the kernel's mount table into Windows-style drive letters and answers questions about the
 * space and serial number of a volume. ReadDrives runs the main path: ReadMountinfo fetches the
 * table through a per-period memo, ParseMountinfo splits it, DrivesOfMounts picks the disks and
 * hands out letters, and /dev/disk links and sysfs fill in the rest. Files are reached through
 * RootedPath or ReadRootedFile, so a fixture root can replace the live system; statvfs has no such
 * route, and QueryVolumeSpace therefore reads a table below a fixture root.
 */
#include "platform/mounts.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/fsroot.h"
#include "period_memo.h"
#include "text_lines.h"

namespace platform {
namespace {

constexpr uint32_t kLoopMajor = 7;

// Decodes the octal escapes with which the kernel writes blanks in mountinfo fields: "\040" gives
// 0*64 + 4*8 + 0 = 32, a space. The first digit may not exceed 3, so the value fits in one byte. A
// backslash that starts no full escape is copied as it is.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Splits on runs of spaces, so no field is ever empty. The views point into the caller's text and
// must not outlive it.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    out.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// Succeeds only if the number fills the whole of s. "7x" fails but still leaves 7 in *v, so check
// the result before using the value.
template <typename T>
bool Number(std::string_view s, T* v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Target names of the links in a /dev/disk/by-* folder: device real path -> link name.
std::vector<std::pair<std::string, std::string>> LinksOf(const char* folder) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string dir = RootedPath(folder);
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    char target[PATH_MAX + 1];
    const std::string link = dir + "/" + name;
    ssize_t n = readlink(link.c_str(), target, PATH_MAX);
    if (n <= 0) continue;
    // readlink writes no terminating zero, so the length has to come from n. Entries that are not
    // links made it return -1 and were skipped above.
    std::string t(target, static_cast<size_t>(n));
    // "../../vda1" -> "vda1"
    out.emplace_back(t.substr(t.rfind('/') == std::string::npos ? 0 : t.rfind('/') + 1), name);
  }
  closedir(d);
  return out;
}

// "\x20" escapes of udev link names.
std::string UdevUnescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      unsigned v = 0;
      auto r = std::from_chars(s.data() + i + 2, s.data() + i + 4, v, 16);
      // Both digits must be consumed: "\x2g" parses as 2 but stops one character early, and is
      // then copied literally.
      if (r.ec == std::errc() && r.ptr == s.data() + i + 4) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

// Lines that don't have the expected shape are dropped without an error, so the result can be
// shorter than the table.
std::vector<MountEntry> ParseMountinfo(std::string_view text) {
  std::vector<MountEntry> out;
  internal::ForEachLine(text, [&](std::string_view line) {
    const std::vector<std::string_view> f = Fields(line);
    // Six fixed fields come first, then a varying number of optional ones closed by a lone "-".
    // Only what follows that mark has a known place: with "-" at index 7, the type is field 8 and
    // the source field 9.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // The second test also catches a line without "-", where dash has run to the end of the
    // fields.
    if (f.size() < 6 || dash + 2 >= f.size()) return;
    MountEntry m;
    const size_t colon = f[2].find(':');
    if (!Number(f[0], &m.mount_id) || !Number(f[1], &m.parent_id) ||
        colon == std::string_view::npos || !Number(f[2].substr(0, colon), &m.major) ||
        !Number(f[2].substr(colon + 1), &m.minor))
      return;
    m.root = Unescape(f[3]);
    m.mount_point = Unescape(f[4]);
    m.options = std::string(f[5]);
    m.fs_type = Unescape(f[dash + 1]);
    m.source = Unescape(f[dash + 2]);
    if (dash + 3 < f.size()) m.super_options = std::string(f[dash + 3]);
    out.push_back(std::move(m));
  });
  return out;
}

Status ReadMountinfo(std::vector<MountEntry>* mounts) {
  // The kernel formats the whole table for every reader, and most collectors of a step ask
  // it (drive letters): read once per check period (fsroot.h).
  static internal::PeriodMemo<std::vector<MountEntry>> memo;
  return memo.Get(mounts, [](std::vector<MountEntry>* out) {
    std::string text;
    Status s = ReadRootedFile("/proc/self/mountinfo", &text);
    if (s.ok()) *out = ParseMountinfo(text);
    return s;
  });
}

// Keeps disks mounted at their own root. Major 0 belongs to file systems without a block device,
// such as proc and tmpfs, and a root other than "/" means that only a subfolder is mounted, as
// with a bind mount.
std::vector<DriveEntry> DrivesOfMounts(const std::vector<MountEntry>& mounts) {
  std::vector<const MountEntry*> local;
  for (const MountEntry& m : mounts) {
    if (m.major == 0 || m.major == kLoopMajor || m.root != "/") continue;
    if (m.source.rfind("/dev/", 0) != 0) continue;
    // A device mounted at several places gets one letter, for the first of them in table order.
    // local holds pointers into mounts, so that vector must stay unchanged until the entries are
    // copied out.
    bool seen = false;
    for (const MountEntry* l : local)
      if (l->major == m.major && l->minor == m.minor) seen = true;
    if (!seen) local.push_back(&m);
  }
  std::vector<DriveEntry> out;
  // A pass of its own puts "/" at the head of the list wherever it stands in the table. Mounts at
  // "/data" and "/" become D and C, with C first.
  for (const MountEntry* m : local)
    if (m->mount_point == "/") out.push_back({'C', *m, "", "", false, false});
  char next = 'D';
  for (const MountEntry* m : local) {
    // Letters end at Z; further mounts are left out.
    if (m->mount_point == "/" || next > 'Z') continue;
    out.push_back({next++, *m, "", "", false, false});
  }
  return out;
}

// Fails only when the mount table can't be read. Missing links or sysfs files just leave the UUID,
// the label or the removable flag unset.
Status ReadDrives(std::vector<DriveEntry>* drives) {
  drives->clear();
  std::vector<MountEntry> mounts;
  Status s = ReadMountinfo(&mounts);
  if (!s.ok()) return s;
  *drives = DrivesOfMounts(mounts);
  const auto uuids = LinksOf("/dev/disk/by-uuid");
  const auto labels = LinksOf("/dev/disk/by-label");
  for (DriveEntry& d : *drives) {
    std::string dev = d.mount.source.substr(d.mount.source.rfind('/') + 1);
    // "/dev/mapper/vg-root" and "/dev/disk/..." are links to the kernel's name ("dm-0").
    char target[PATH_MAX + 1];
    // A plain device node is no link, so readlink fails and the last part of the source, such as
    // "vda1", stays in use.
    const ssize_t n = readlink(RootedPath(d.mount.source).c_str(), target, PATH_MAX);
    if (n > 0) {
      const std::string t(target, static_cast<size_t>(n));
      dev = t.substr(t.rfind('/') == std::string::npos ? 0 : t.rfind('/') + 1);
    }
    for (const auto& [target, name] : uuids)
      if (target == dev) d.uuid = name;
    for (const auto& [target, name] : labels)
      if (target == dev) d.label = UdevUnescape(name);
    d.optical = dev.rfind("sr", 0) == 0;
    const std::string base =
        "/sys/dev/block/" + std::to_string(d.mount.major) + ":" + std::to_string(d.mount.minor);
    // A partition's sysfs folder has no "removable" file; it lies inside the folder of its disk,
    // so ".." leads to the disk's flag.
    std::string flag;
    if (!ReadRootedFile(base + "/removable", &flag).ok())
      (void)ReadRootedFile(base + "/../removable", &flag);
    d.removable = !flag.empty() && flag[0] == '1';
  }
  return Status::OK();
}

namespace {

// Below a fixture root the space of a mount point is that of the root's table
// (kVolumeSpaceTable): NotFound for a mount point it does not list.
Status FixtureVolumeSpace(const std::string& mount_point, VolumeSpace* space) {
  std::string text;
  if (Status s = ReadRootedFile(kVolumeSpaceTable, &text); !s.ok()) return s;
  bool found = false;
  internal::ForEachLine(text, [&](std::string_view line) {
    if (found || line.empty() || line[0] == '#') return;
    const std::string l(line);
    unsigned long long frsize = 0, total = 0, free = 0, avail = 0;
    unsigned name_max = 0;
    int used = 0;
    // %n stores the number of characters consumed and doesn't count as a match, hence 5. In "4096
    // 100 50 40 255 /my data" it marks the start of "/my data", and comparing the whole rest lets
    // a mount point contain spaces. With fewer matches the || stops before used is needed.
    if (std::sscanf(l.c_str(), "%llu %llu %llu %llu %u %n", &frsize, &total, &free, &avail,
                    &name_max, &used) != 5 ||
        l.substr(static_cast<size_t>(used)) != mount_point)
      return;
    *space = VolumeSpace{frsize, total, free, avail, name_max};
    found = true;
  });
  if (found) return Status::OK();
  return Status::NotFound("no volume space of " + mount_point + " in " + RootedPath(kVolumeSpaceTable));
}

}  // namespace

Status QueryVolumeSpace(const std::string& mount_point, VolumeSpace* space) {
  *space = VolumeSpace();
  if (!FsRootIsLive()) return FixtureVolumeSpace(mount_point, space);
  struct statvfs v {};
  if (statvfs(mount_point.c_str(), &v) != 0) return Status::FromErrno(errno, "statvfs " + mount_point);
  // statvfs counts blocks in units of f_frsize; f_bsize steps in where that is 0.
  space->fragment_size = v.f_frsize ? v.f_frsize : v.f_bsize;
  space->total_blocks = v.f_blocks;
  space->free_blocks = v.f_bfree;
  space->avail_blocks = v.f_bavail;
  space->max_name_length = static_cast<uint32_t>(v.f_namemax);
  return Status::OK();
}

// Takes the two short UUID forms. "1A2B-3C4D" loses its dash and gives 0x1A2B3C4D; of 16 digits
// only the last eight count, so "0123456789ABCDEF" gives 0x89ABCDEF. Other lengths, or a non-hex
// character among the digits used, return false with *serial at 0.
bool VolumeSerialOfUuid(std::string_view uuid, uint32_t* serial) {
  *serial = 0;
  std::string hex;
  if (uuid.size() == 9 && uuid[4] == '-') {
    hex = std::string(uuid.substr(0, 4)) + std::string(uuid.substr(5));
  } else if (uuid.size() == 16) {
    hex = std::string(uuid.substr(8));
  } else {
    return false;
  }
  // At most eight hex digits arrive here, which just fill 32 bits, so the value can't overflow.
  uint32_t v = 0;
  auto r = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != hex.data() + hex.size()) return false;
  *serial = v;
  return true;
}

}  // namespace platform
