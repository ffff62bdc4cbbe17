#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/text.h"

namespace platform {
namespace {

struct Table {
  std::array<char16_t, 256> decode{};
  // The byte of each UTF-16 unit the code page has (the first, should two bytes share one);
  // -1 for the others.
  std::vector<std::int16_t> encode = std::vector<std::int16_t>(0x10000, -1);

  void Add(char16_t c, unsigned char b) {
    if (encode[c] < 0) encode[c] = b;
  }
};

// Length of the leading run of ASCII bytes, which every code page here keeps as they are.
size_t AsciiPrefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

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
    t.Add(c, static_cast<unsigned char>(b));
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
    if (const int b = t->encode[c]; b >= 0) {
      out += static_cast<char>(b);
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

// Windows-1252 with its five undefined bytes kept as the C1 controls of the same value, and
// the UTF-8 form of each byte.
struct Ansi1252Table : Table {
  std::array<std::array<char, 3>, 256> utf8{};
  std::array<unsigned char, 256> utf8_size{};
};

const Ansi1252Table& Ansi1252() {
  static const Ansi1252Table table = [] {
    const Table* base = TableOf(kAnsiCodePage);
    if (!base) throw std::runtime_error("the C library has no Windows-1252 converter (iconv CP1252)");
    Ansi1252Table t;
    static_cast<Table&>(t) = *base;
    for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
      t.decode[b] = b;
      t.Add(static_cast<char16_t>(b), b);
    }
    for (int b = 0; b < 256; ++b) {
      const std::string u = Utf16ToUtf8(std::u16string_view(&t.decode[b], 1));
      std::copy(u.begin(), u.end(), t.utf8[b].begin());
      t.utf8_size[b] = static_cast<unsigned char>(u.size());
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string Ansi1252ToUtf8(std::string_view bytes) {
  const size_t ascii = AsciiPrefix(bytes);
  if (ascii == bytes.size()) return std::string(bytes);
  const Ansi1252Table& t = Ansi1252();
  std::string out(bytes.substr(0, ascii));
  out.reserve(bytes.size() + (bytes.size() - ascii) * 2);
  for (unsigned char b : bytes.substr(ascii)) out.append(t.utf8[b].data(), t.utf8_size[b]);
  return out;
}

bool Utf8ToAnsi1252(std::string_view text, std::string* out) {
  const size_t ascii = AsciiPrefix(text);
  if (ascii == text.size()) {
    out->assign(text);
    return true;
  }
  const Ansi1252Table& t = Ansi1252();
  std::string bytes(text.substr(0, ascii));
  bytes.reserve(text.size());
  for (char16_t c : Utf8ToUtf16(text.substr(ascii))) {
    const int b = t.encode[c];
    if (b < 0) return false;
    bytes += static_cast<char>(b);
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace platform
