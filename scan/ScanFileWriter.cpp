#include "scan/ScanFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "scan/ScanFormat.h"
#include "scan/ScanOutput.h"

namespace scan {
namespace {

void PutInt32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

platform::Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::Status::FromErrno(errno, "Cannot write file \"" + path + "\"");
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return platform::Status::OK();
}

}  // namespace

void ScanFileWriter::WriteScanSection(std::string_view name, int32_t value,
                                      std::string_view body) {
  char header[kSectionHeaderSize] = {};
  const size_t n = name.size() < kSectionNameMax ? name.size() : kSectionNameMax;
  header[0] = static_cast<char>(n);
  std::memcpy(header + 1, name.data(), n);
  PutInt32(header + kSectionValueOffset, static_cast<uint32_t>(value));
  PutInt32(header + kSectionLengthOffset, static_cast<uint32_t>(body.size()));
  stream_.append(header, sizeof(header));
  stream_.append(body);
}

platform::Status CompressScanStream(std::string_view raw, std::string* compressed) {
  compressed->clear();
  z_stream z{};
  if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, kDeflateWindowBits, kDeflateMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return platform::Status::IOError("Compression error: deflateInit failed");
  char out[kDeflateChunk];
  size_t pos = 0;
  int rc = Z_OK;
  do {
    const size_t step = raw.size() - pos < kDeflateChunk ? raw.size() - pos : kDeflateChunk;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data() + pos));
    z.avail_in = static_cast<uInt>(step);
    pos += step;
    const int flush = pos == raw.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof(out);
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        deflateEnd(&z);
        return platform::Status::IOError("Compression error");
      }
      compressed->append(out, sizeof(out) - z.avail_out);
    } while (z.avail_out == 0);
  } while (rc != Z_STREAM_END);
  deflateEnd(&z);
  return platform::Status::OK();
}

platform::Status WriteScanFile(std::string_view raw, const std::string& path) {
  std::string data;
  platform::Status s = CompressScanStream(raw, &data);
  if (!s.ok()) return s;

  const std::string folder = FolderOf(path);
  std::string tmp = path + ".XXXXXX";
  // mkstemp opens with O_CREAT | O_EXCL: a planted link or file is never followed.
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return platform::Status::FromErrno(errno, "Cannot create file \"" + path + "\"");
  auto fail = [&](platform::Status st) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return st;
  };
  if (fchmod(fd, 0640) != 0) return fail(platform::Status::FromErrno(errno, tmp));
  s = WriteAll(fd, data, path);
  if (!s.ok()) return fail(s);
  if (fsync(fd) != 0)
    return fail(platform::Status::FromErrno(errno, "Cannot write file \"" + path + "\""));
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return platform::Status::FromErrno(err, "Cannot write file \"" + path + "\"");
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return platform::Status::FromErrno(err, "Cannot create file \"" + path + "\"");
  }
  // Make the new name durable as well; a failure here no longer loses the file.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)fsync(dir);
    ::close(dir);
  }
  return platform::Status::OK();
}

bool SaveScanFile(const ScanFileWriter& stream, const std::string& path, ScanOutput& out) {
  platform::Status s = WriteScanFile(stream.Stream(), path);
  if (!s.ok()) {
    out.Line(s.message());
    return false;
  }
  out.Line("Scan gespeichert unter: " + path);
  return true;
}

}  // namespace scan
