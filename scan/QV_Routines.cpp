#include "scan/QV_Routines.h"

#include "collectors/ORU_Network.h"

#include <openssl/evp.h>

#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_WMI.h"
#include "platform/civil.h"
#include "platform/netif.h"
#include "platform/osinfo.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace scan {
namespace {

bool IsKept(char16_t c) {
  if (c >= 0x20 && c <= 0x5D) return true;
  if (c >= 0x61 && c <= 0x7B) return true;
  switch (c) {
    case 0x5F: case 0x7D: case 0x7E: case 0x80: case 0xA7: case 0xC4: case 0xD6:
    case 0xDC: case 0xDF: case 0xE4: case 0xF6: case 0xFC:
      return true;
    default:
      return false;
  }
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

constexpr int64_t kMSecsPerDay = 86400000;
constexpr int64_t kDateDelta = 693594;            // days from 0001-01-01 (plus one) to 1899-12-30
constexpr int64_t kUnixToDelphiDays = 25569;      // 1899-12-30 to 1970-01-01

}  // namespace

std::u16string CleanFieldValue(std::u16string_view value) {
  size_t b = 0, e = value.size();
  while (b < e && value[b] <= 0x20) ++b;
  while (e > b && value[e - 1] <= 0x20) --e;
  std::u16string out(value.substr(b, e - b));
  for (char16_t& c : out)
    if (!IsKept(c)) c = u' ';
  return out;
}

std::string CleanFieldValue(std::string_view utf8) {
  const std::u16string clean = CleanFieldValue(platform::Utf8ToUtf16(utf8));
  std::string out(clean.size(), ' ');
  for (size_t i = 0; i < clean.size(); ++i) out[i] = static_cast<char>(clean[i]);
  return out;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec) {
  const double days = static_cast<double>(platform::DaysFromCivil(year, month, day) + kUnixToDelphiDays);
  const double frac =
      (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / static_cast<double>(kMSecsPerDay);
  // Before 30 December 1899 the fraction still counts forward from midnight.
  return days >= 0 ? days + frac : days - frac;
}

TDateTime LocalDateTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

std::string DateTimeToScanStamp(TDateTime value) {
  const auto ms = static_cast<int64_t>(std::llround(value * static_cast<double>(kMSecsPerDay)));
  const int64_t date = kDateDelta + ms / kMSecsPerDay;
  const int64_t time = (ms < 0 ? -ms : ms) % kMSecsPerDay;
  return std::to_string(date) + ":" + std::to_string(time);
}

// ---- TMemFields ------------------------------------------------------------------------

int TMemFields::AddField(std::string_view declaration) {
  const std::string name = UpperAscii(declaration.substr(0, declaration.find('=')));
  index_.emplace(name, fields_.size());
  fields_.push_back(Field{std::string(declaration), {}});
  return static_cast<int>(fields_.size() - 1);
}

TMemFields::Field* TMemFields::Find(std::string_view field_name) {
  key_.assign(field_name);  // upper-cased in room kept from call to call
  for (char& c : key_)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  auto it = index_.find(key_);
  return it == index_.end() ? nullptr : &fields_[it->second];
}

namespace {

// The value cleaned (CleanFieldValue) and quoted, inner quotes doubled; Char is char16_t, or
// char for plain ASCII text, where a byte is a code unit.
template <typename Char>
std::string QuotedClean(std::basic_string_view<Char> value) {
  size_t b = 0, e = value.size();
  while (b < e && static_cast<char16_t>(value[b]) <= 0x20) ++b;
  while (e > b && static_cast<char16_t>(value[e - 1]) <= 0x20) --e;
  std::string quoted;
  quoted.reserve(e - b + 2);
  quoted += '"';
  for (size_t i = b; i < e; ++i) {
    const char16_t c = static_cast<char16_t>(value[i]);
    if (c == u'"') quoted += '"';
    quoted += IsKept(c) ? static_cast<char>(c) : ' ';
  }
  quoted += '"';
  return quoted;
}

bool PlainAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

void TMemFields::AddFieldValue(std::string_view field_name, std::string_view utf8_value) {
  if (!PlainAscii(utf8_value)) {
    AddFieldValue(field_name, std::u16string_view(platform::Utf8ToUtf16(utf8_value)));
    return;
  }
  Field* f = Find(field_name);
  if (f == nullptr) {
    if (undeclared_.empty()) undeclared_ = std::string(field_name);
    return;
  }
  f->values.push_back(QuotedClean(utf8_value));
}

void TMemFields::AddFieldValue(std::string_view field_name, std::u16string_view value) {
  Field* f = Find(field_name);
  if (f == nullptr) {
    if (undeclared_.empty()) undeclared_ = std::string(field_name);
    return;
  }
  f->values.push_back(QuotedClean(value));
}

void TMemFields::GetCSV() {
  if (!undeclared_.empty())
    throw EUndeclaredField("Column \"" + undeclared_ + "\" is not declared");
  if (fields_.empty()) return;
  const size_t rows = fields_.front().values.size();
  for (const Field& f : fields_)
    if (f.values.size() < rows)
      throw std::out_of_range("List index out of bounds (" + std::to_string(f.values.size()) + ")");
  std::string text;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i) text += ',';
    text += fields_[i].declaration;
  }
  text += "\r\n";
  for (size_t r = 0; r < rows; ++r) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (i) text += ',';
      text += fields_[i].values[r];
    }
    text += "\r\n";
  }
  out_ += text;
}

// ---- helper routines -------------------------------------------------------------------

std::string StringSHA1(std::string_view utf8) {
  const std::u16string text = platform::Utf8ToUtf16(utf8);
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  // Fetched once: the implicit fetch of EVP_sha1() costs more than a short row's digest.
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  const EVP_MD* md = fetched ? fetched : EVP_sha1();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, md, nullptr) != 1) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string GetHostIPList() { return sorvik::GetHostIPList(); }

std::string GetOSCaptionWMI() {
  std::shared_ptr<sorvik::ISWbemServices> services;
  std::string caption;
  try {
    if (!sorvik::WMIConnect("", "", "", services)) {
      // No WMI service here: the system's own display name stands in for the caption.
      return platform::OsPrettyName();
    }
    sorvik::TInstances instances;
    if (sorvik::WMICommand(services.get(), "select caption from Win32_OperatingSystem",
                           instances) > 0)
      sorvik::GetInstancePropValue(instances, "Caption", 0, caption);
  } catch (...) {
    caption.clear();
  }
  sorvik::ReleaseIntf(services);
  return caption;
}

std::string ReadMachineString(std::string_view key, std::string_view value_name) {
  try {
    return sorvik::ReadRegString(platform::HKEY_LOCAL_MACHINE, std::string(key),
                                 std::string(value_name));
  } catch (const std::exception&) {
    return {};
  }
}

std::string GetClientUID() {
  return ReadMachineString("Software\\Malvorn\\ENB\\Client", "ENBClientUID");
}

void ServiceImageToFile(std::string_view image_path, std::string* file_name,
                        std::string_view windows_dir) {
  if (image_path.empty()) {
    file_name->clear();
    return;
  }
  const std::string u = UpperAscii(image_path);
  std::string f;
  if (windows_dir.empty()) {
    f = u;
  } else {
    std::string w(windows_dir);
    if (w.back() != '\\') w += '\\';
    const size_t sys = u.find("SYSTEM32\\");
    if (sys != std::string::npos) {
      f = w + u.substr(sys);
    } else {
      const std::string drive = w.substr(0, w.find(':') == std::string::npos ? 0 : w.find(':') + 1);
      const size_t at = drive.empty() ? std::string::npos : u.find(UpperAscii(drive));
      if (at != std::string::npos) f = u.substr(at);
    }
  }
  size_t ext = f.find(".SYS");
  if (ext == std::string::npos) ext = f.find(".EXE");
  if (ext == std::string::npos) return;
  f.resize(ext + 4);
  std::string out;
  for (char c : f)
    if (c != '"') out += c;
  *file_name = std::move(out);
}

}  // namespace scan
