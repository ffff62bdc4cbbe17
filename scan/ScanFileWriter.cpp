#include "scan/ScanFileWriter.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>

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
  // libdeflate writes the whole stream in one call, about twice as fast as zlib at the same
  // level, straight into room sized once from its bound.
  compressed->clear();
  const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(
      libdeflate_alloc_compressor(kDeflateLevel), libdeflate_free_compressor);
  if (!c) return platform::Status::IOError("Compression error: no compressor");
  compressed->resize(libdeflate_zlib_compress_bound(c.get(), raw.size()));
  const size_t n = libdeflate_zlib_compress(c.get(), raw.data(), raw.size(), compressed->data(),
                                            compressed->size());
  if (n == 0) {
    compressed->clear();
    return platform::Status::IOError("Compression error");
  }
  compressed->resize(n);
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
