#include "scan/ScanFileReader.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/fsroot.h"
#include "platform/scope_guard.h"
#include "scan/ScanFormat.h"

namespace scan {
namespace {

using platform::Status;

// Upper-case letters, digits and underscores. Field names have no length limit (BIOS's
// PORTSLOT has 26-character ones); section names are at most 25 characters.
bool IsScanName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

int32_t GetInt32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return static_cast<int32_t>(v);
}

std::string Printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s.substr(0, kSectionNameMax)) out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
  return out;
}

Status Corrupt(std::string_view section, const std::string& what) {
  return Status::InvalidArgument("Corrupt section \"" + Printable(section) + "\": " + what);
}

// Splits one row line into its quoted values, which take the place of values' strings (their
// memory used again); values ends with exactly the values read. Each value is found with one
// search for its closing quote and copied in one piece; a doubled quote (one quote of the
// value) takes the slower path of appending the runs between them.
bool SplitRow(std::string_view line, std::vector<std::string>* values, std::string* error) {
  size_t count = 0;
  platform::ScopeGuard trim([values, &count] { values->resize(count); });  // a shrink
  auto next_value = [values, &count](const char* from, size_t n) -> std::string& {
    if (count == values->size()) {
      std::string& v = values->emplace_back(from, n);
      ++count;
      return v;
    }
    std::string& v = (*values)[count++];
    v.assign(from, n);
    return v;
  };
  const char* p = line.data();
  const char* const end = p + line.size();
  auto find_quote = [end](const char* from) {
    return static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(end - from)));
  };
  while (true) {
    if (p == end || *p != '"') {
      *error = "a value does not start with a double quote";
      return false;
    }
    ++p;
    const char* q = find_quote(p);
    if (q == nullptr) {
      *error = "a value has no closing double quote";
      return false;
    }
    if (q + 1 == end || q[1] != '"') {
      next_value(p, static_cast<size_t>(q - p));
    } else {
      std::string& v = next_value(p, static_cast<size_t>(q + 1 - p));  // with one quote
      while (true) {
        p = q + 2;
        q = find_quote(p);
        if (q == nullptr) {
          *error = "a value has no closing double quote";
          return false;
        }
        if (q + 1 == end || q[1] != '"') break;
        v.append(p, static_cast<size_t>(q + 1 - p));
      }
      v.append(p, static_cast<size_t>(q - p));
    }
    p = q + 1;
    if (p == end) return true;
    if (*p != ',') {
      *error = "a closing double quote is not followed by a comma";
      return false;
    }
    ++p;
  }
}

}  // namespace

int ScanSection::FieldIndex(std::string_view field_name) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == field_name) return static_cast<int>(i);
  return -1;
}

Status ParseScanSectionBody(std::string_view name, std::string_view body, ScanSection* section) {
  // The rows' vectors and strings of an earlier section read into *section are filled again
  // in place, so a reader that reuses its sections allocates little once warm.
  section->name.assign(name);
  section->fields.clear();
  size_t rows = 0;
  // Whatever way the parse ends, the section keeps exactly the rows it read (a shrink).
  platform::ScopeGuard keep_rows([section, &rows] { section->rows.resize(rows); });
  // The lines one after the other, each without its CR LF (the last may lack it). A lone LF
  // or CR belongs to the line.
  auto next_line = [&body](std::string_view* line) {
    if (body.empty()) return false;
    for (size_t from = 1; from < body.size();) {
      const void* lf = std::memchr(body.data() + from, '\n', body.size() - from);
      if (lf == nullptr) break;
      const size_t eol = static_cast<size_t>(static_cast<const char*>(lf) - body.data());
      if (body[eol - 1] == '\r') {
        *line = body.substr(0, eol - 1);
        body.remove_prefix(eol + 1);
        return true;
      }
      from = eol + 1;
    }
    *line = body;
    body = {};
    return true;
  };
  std::string_view decl;
  if (!next_line(&decl)) return Status::OK();

  while (true) {
    const size_t comma = decl.find(',');
    const std::string_view item = decl.substr(0, comma);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos)
      return Corrupt(name, "the declaration \"" + Printable(item) + "\" has no \"=\"");
    ScanField f{std::string(item.substr(0, eq)), std::string(item.substr(eq + 1))};
    if (!IsScanName(f.name))
      return Corrupt(name, "the field name \"" + Printable(f.name) + "\" is not allowed");
    if (section->FieldIndex(f.name) >= 0)
      return Corrupt(name, "the field " + f.name + " is declared twice");
    section->fields.push_back(std::move(f));
    if (comma == std::string_view::npos) break;
    decl.remove_prefix(comma + 1);
  }
  std::string error;
  std::string_view line;
  for (size_t r = 1; next_line(&line); ++r) {
    std::vector<std::string>& values =
        rows < section->rows.size() ? section->rows[rows] : section->rows.emplace_back();
    values.reserve(section->fields.size());
    Status bad;
    if (!SplitRow(line, &values, &error))
      bad = Corrupt(name, "row " + std::to_string(r) + ": " + error);
    else if (values.size() != section->fields.size())
      bad = Corrupt(name, "row " + std::to_string(r) + " has " + std::to_string(values.size()) +
                              " values for " + std::to_string(section->fields.size()) + " fields");
    if (!bad.ok()) return bad;
    ++rows;
  }
  return Status::OK();
}

namespace {

Status InflateWithZlib(std::string_view compressed, std::string* raw, size_t limit) {
  raw->clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Status::IOError("Decompression error: inflateInit failed");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  // Inflates straight into raw, first sized for a stream that inflates to 16 times its size
  // (scan text deflates to about a tenth) and doubled when full, never past the cap. At the
  // cap, inflating goes on into spill up to the next multiple of kDeflateChunk: more output
  // is refused, but damage found first is reported as such.
  raw->resize(std::min(limit, std::max(kDeflateChunk, compressed.size() * 16)));
  size_t have = 0;
  char spill[kDeflateChunk];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (have == raw->size() && have < limit) raw->resize(std::min(limit, have * 2));
    const bool full = have == raw->size();
    const size_t room = full ? kDeflateChunk - limit % kDeflateChunk
                             : std::min(raw->size() - have, size_t{1} << 30);
    z.next_out = reinterpret_cast<Bytef*>(full ? spill : raw->data() + have);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      const std::string why = z.msg ? z.msg : (rc == Z_BUF_ERROR ? "unexpected end of data" : "");
      inflateEnd(&z);
      raw->resize(have);
      return Status::InvalidArgument("Decompression error: not a scan file (" + why + ")");
    }
    const size_t got = room - z.avail_out;
    if (full && got != 0) {
      inflateEnd(&z);
      raw->clear();
      raw->shrink_to_fit();
      return Status::InvalidArgument("Decompression error: the scan file inflates beyond " +
                                     std::to_string(limit) + " bytes");
    }
    if (!full) have += got;
  }
  raw->resize(have);
  const bool trailing = z.avail_in != 0;
  inflateEnd(&z);
  if (trailing) return Status::InvalidArgument("Decompression error: data after the zlib stream");
  return Status::OK();
}

}  // namespace

// libdeflate inflates a whole stream in one call, about three times as fast as zlib, into room
// given up front: 16 times the input, doubled while too small, never past the cap. Anything
// but a whole stream that fits (damage, trailing data, the cap) goes the zlib way, so errors
// and the cap's answer stay zlib's.
Status InflateScanData(std::string_view compressed, std::string* raw, size_t limit) {
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (d) {
    size_t room = std::min(limit, std::max(kDeflateChunk, compressed.size() * 16));
    for (;;) {
      raw->clear();
      raw->shrink_to_fit();  // the old room goes before the new one is taken
      raw->resize(room);
      size_t used = 0, got = 0;
      const libdeflate_result r = libdeflate_zlib_decompress_ex(
          d.get(), compressed.data(), compressed.size(), raw->data(), room, &used, &got);
      if (r == LIBDEFLATE_SUCCESS && used == compressed.size()) {
        raw->resize(got);
        return Status::OK();
      }
      if (r != LIBDEFLATE_INSUFFICIENT_SPACE || room >= limit) break;
      room = std::min(limit, room * 2);
    }
  }
  return InflateWithZlib(compressed, raw, limit);
}

Status ScanFileReader::OpenFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > max_inflated_size_)
    return Status::InvalidArgument(path + ": the file is too large for a scan file");
  std::string data;
  Status s = platform::ReadWholeFile(path, &data);
  if (!s.ok()) return s;
  s = OpenBytes(data);
  if (!s.ok()) return Status::InvalidArgument(path + ": " + s.message());
  return s;
}

Status ScanFileReader::OpenBytes(std::string_view compressed) {
  std::string raw;
  Status s = InflateScanData(compressed, &raw, max_inflated_size_);
  if (!s.ok()) return s;
  OpenRaw(std::move(raw));
  return Status::OK();
}

void ScanFileReader::OpenRaw(std::string raw) {
  raw_ = std::move(raw);
  pos_ = 0;
  count_ = 0;
}

bool ScanFileReader::Next(ScanSection* section, Status* status) {
  *status = Status::OK();
  if (raw_.size() - pos_ < kSectionHeaderSize) return false;
  const char* h = raw_.data() + pos_;
  const auto n = static_cast<unsigned char>(h[0]);
  const std::string_view name(h + 1, n <= kSectionNameMax ? n : kSectionNameMax);
  if (n > kSectionNameMax || !IsScanName(name)) {
    *status = Corrupt(name, "the section name is not allowed");
    return false;
  }
  if (++count_ > kMaxSections) {
    *status = Corrupt(name, "more than " + std::to_string(kMaxSections) + " sections");
    return false;
  }
  const int32_t len = GetInt32(h + kSectionLengthOffset);
  const size_t body_at = pos_ + kSectionHeaderSize;
  if (len < 0 || static_cast<size_t>(len) > raw_.size() - body_at) {
    *status = Corrupt(name, "the body length " + std::to_string(len) + " runs past the data");
    return false;
  }
  *status = ParseScanSectionBody(name, std::string_view(raw_).substr(body_at, len), section);
  if (!status->ok()) return false;
  pos_ = body_at + static_cast<size_t>(len);
  return true;
}

Status ReadScanFile(const std::string& path, std::vector<ScanSection>* sections,
                    size_t max_inflated_size) {
  sections->clear();
  ScanFileReader reader;
  reader.SetMaxInflatedSize(max_inflated_size);
  Status s = reader.OpenFile(path);
  ScanSection sec;
  while (s.ok() && reader.Next(&sec, &s)) sections->push_back(std::move(sec));
  return s;
}

}  // namespace scan
