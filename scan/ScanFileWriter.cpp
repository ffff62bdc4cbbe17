#include "scan/ScanFileWriter.h"

#include <zlib.h>

#include <cstring>

#include "platform/filewrite.h"
#include "scan/ScanFormat.h"
#include "scan/ScanOutput.h"

namespace scan {
namespace {

void PutInt32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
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

  return platform::ReplaceFile(path, data, 0640);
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
