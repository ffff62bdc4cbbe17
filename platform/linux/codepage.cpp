#include "platform/codepage.h"

#include <iconv.h>

#include <array>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "platform/text.h"

namespace platform {
namespace {

struct Table {
  std::array<char16_t, 256> decode{};
  std::unordered_map<char16_t, unsigned char> encode;
};

const char* IconvName(uint32_t cp) {
  switch (cp) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 1252: return "CP1252";
    case 28591: return "ISO-8859-1";
    default: return nullptr;
  }
}

// The 256 bytes of a code page decoded once by the C library's converter.
const Table* TableOf(uint32_t cp) {
  static std::mutex mu;
  static std::map<uint32_t, Table> tables;
  const char* name = IconvName(cp);
  if (!name) return nullptr;
  std::lock_guard lock(mu);
  auto it = tables.find(cp);
  if (it != tables.end()) return &it->second;
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  Table t;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8] = {};
    char* ip = &in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != sizeof out - 2) {
      t.decode[b] = 0xFFFD;
      continue;
    }
    char16_t c = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                       (static_cast<unsigned char>(out[1]) << 8));
    t.decode[b] = c;
    t.encode.emplace(c, static_cast<unsigned char>(b));
  }
  iconv_close(cd);
  return &tables.emplace(cp, std::move(t)).first->second;
}

}  // namespace

bool CodePageSupported(uint32_t code_page) {
  return code_page == CP_UTF8 || TableOf(code_page) != nullptr;
}

std::string Utf16ToCodePage(std::u16string_view text, uint32_t code_page, char default_char) {
  if (code_page == CP_UTF8) return Utf16ToUtf8(text);
  const Table* t = TableOf(code_page);
  if (!t) return "";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    auto it = t->encode.find(c);
    if (it != t->encode.end()) {
      out += static_cast<char>(it->second);
      continue;
    }
    // A surrogate pair is one character the code page lacks.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      ++i;
    out += default_char;
  }
  return out;
}

std::u16string CodePageToUtf16(std::string_view bytes, uint32_t code_page) {
  if (code_page == CP_UTF8) return Utf8ToUtf16(bytes);
  const Table* t = TableOf(code_page);
  if (!t) return u"";
  std::u16string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) out += t->decode[b];
  return out;
}

namespace {

// Windows-1252 with its five undefined bytes kept as the C1 controls of the same value.
const Table& Ansi1252() {
  static const Table table = [] {
    const Table* base = TableOf(kAnsiCodePage);
    if (!base) throw std::runtime_error("the C library has no Windows-1252 converter (iconv CP1252)");
    Table t = *base;
    for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
      t.decode[b] = b;
      t.encode.emplace(static_cast<char16_t>(b), b);
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string Ansi1252ToUtf8(std::string_view bytes) {
  const Table& t = Ansi1252();
  std::u16string wide;
  wide.reserve(bytes.size());
  for (unsigned char b : bytes) wide += t.decode[b];
  return Utf16ToUtf8(wide);
}

bool Utf8ToAnsi1252(std::string_view text, std::string* out) {
  const Table& t = Ansi1252();
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t c : Utf8ToUtf16(text)) {
    auto it = t.encode.find(c);
    if (it == t.encode.end()) return false;
    bytes += static_cast<char>(it->second);
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace platform
