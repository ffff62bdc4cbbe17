// Values, the key tree and the registry text format.
#include <time.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "platform/text.h"
#include "registry_internal.h"

namespace platform {

// ---- RegValue ----

namespace {

std::vector<BYTE> Utf16Bytes(std::u16string_view text, bool terminate) {
  std::vector<BYTE> out((text.size() + (terminate ? 1 : 0)) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return out;
}

std::u16string BytesToUtf16(const std::vector<BYTE>& data) {
  std::u16string out(data.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return out;
}

}  // namespace

RegValue RegValue::String(std::string_view utf8) {
  return RegValue{REG_SZ, Utf16Bytes(Utf8ToUtf16(utf8), true)};
}

RegValue RegValue::ExpandString(std::string_view utf8) {
  return RegValue{REG_EXPAND_SZ, Utf16Bytes(Utf8ToUtf16(utf8), true)};
}

RegValue RegValue::MultiString(const std::vector<std::string>& items) {
  RegValue v{REG_MULTI_SZ, {}};
  for (const std::string& item : items) {
    std::vector<BYTE> b = Utf16Bytes(Utf8ToUtf16(item), true);
    v.data.insert(v.data.end(), b.begin(), b.end());
  }
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

RegValue RegValue::Dword(DWORD x) {
  return RegValue{REG_DWORD, {static_cast<BYTE>(x), static_cast<BYTE>(x >> 8),
                              static_cast<BYTE>(x >> 16), static_cast<BYTE>(x >> 24)}};
}

RegValue RegValue::Qword(QWORD x) {
  RegValue v{REG_QWORD, {}};
  for (int i = 0; i < 8; ++i) v.data.push_back(static_cast<BYTE>(x >> (8 * i)));
  return v;
}

RegValue RegValue::Binary(std::vector<BYTE> bytes, DWORD type) {
  return RegValue{type, std::move(bytes)};
}

std::string RegValue::AsText() const {
  std::u16string text = BytesToUtf16(data);
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return Utf16ToUtf8(text);
}

std::vector<std::string> RegValue::AsMultiText() const {
  std::u16string text = BytesToUtf16(data);
  std::vector<std::string> items;
  size_t start = 0;
  while (start < text.size()) {
    size_t nul = text.find(u'\0', start);
    if (nul == start) break;
    if (nul == std::u16string::npos) nul = text.size();
    items.push_back(Utf16ToUtf8(std::u16string_view(text).substr(start, nul - start)));
    start = nul + 1;
  }
  return items;
}

namespace reg {

// ---- Node ----

Node::Node(const Node& other)
    : name(other.name), values(other.values), last_write(other.last_write) {
  for (const auto& [k, child] : other.children) children[k] = std::make_unique<Node>(*child);
}

Node& Node::operator=(const Node& other) {
  if (this != &other) {
    Node copy(other);
    name = std::move(copy.name);
    children = std::move(copy.children);
    values = std::move(copy.values);
    last_write = copy.last_write;
  }
  return *this;
}

Node* Node::Child(std::string_view child_name) const {
  auto it = children.find(NameKey(child_name));
  return it == children.end() ? nullptr : it->second.get();
}

Node* Node::AddChild(std::string_view child_name) {
  std::unique_ptr<Node>& slot = children[NameKey(child_name)];
  if (!slot) {
    slot = std::make_unique<Node>();
    slot->name = std::string(child_name);
  }
  return slot.get();
}

RegNamedValue* Node::Value(std::string_view value_name) {
  for (RegNamedValue& v : values)
    if (SameName(v.name, value_name)) return &v;
  return nullptr;
}

const RegNamedValue* Node::Value(std::string_view value_name) const {
  return const_cast<Node*>(this)->Value(value_name);
}

// ---- Paths and roots ----

namespace {

struct RootNameEntry {
  HKEY key;
  const char* name;
  const char* short_name;
};

constexpr RootNameEntry kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
    {HKEY_USERS, "HKEY_USERS", "HKU"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "HKCC"},
};

}  // namespace

HKEY RootFromName(std::string_view name) {
  for (const RootNameEntry& r : kRoots)
    if (SameName(name, r.name) || SameName(name, r.short_name)) return r.key;
  return 0;
}

const char* RootName(HKEY root) {
  for (const RootNameEntry& r : kRoots)
    if (r.key == root) return r.name;
  return "";
}

bool SplitKeyPath(std::string_view path, std::vector<std::string>* names) {
  names->clear();
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t sep = path.find('\\', start);
    std::string_view part = path.substr(start, sep == std::string_view::npos ? sep : sep - start);
    if (part.empty()) return false;
    names->emplace_back(part);
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

std::string JoinKeyPath(const std::vector<std::string>& names) {
  std::string out;
  size_t size = names.size();
  for (const std::string& n : names) size += n.size();
  out.reserve(size);
  for (const std::string& n : names) {
    if (!out.empty()) out += '\\';
    out += n;
  }
  return out;
}

Node* Find(Node& root, const std::vector<std::string>& names) {
  Node* node = &root;
  for (const std::string& n : names) {
    node = node->Child(n);
    if (!node) return nullptr;
  }
  return node;
}

FILETIME NowFileTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  QWORD v = (static_cast<QWORD>(ts.tv_sec) + 11644473600ull) * 10000000ull +
            static_cast<QWORD>(ts.tv_nsec) / 100;
  return U64ToFileTime(v);
}

// ---- Text format ----

namespace {

constexpr std::string_view kHeader = "Trivok Registry 1";

// Only a backslash before a quote or another backslash needs doubling; a lone backslash
// (as in Windows paths) stands for itself. Texts with control characters are written as hex.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

bool Quotable(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string HexBytes(const std::vector<BYTE>& data) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    if (i) out += ',';
    out += buf;
  }
  return out;
}

std::string FormatValue(const RegValue& v) {
  char buf[32];
  switch (v.type) {
    case REG_SZ:
      if (Quotable(v.AsText()) && RegValue::String(v.AsText()) == v) return Quote(v.AsText());
      break;
    case REG_EXPAND_SZ:
      if (Quotable(v.AsText()) && RegValue::ExpandString(v.AsText()) == v)
        return "expand:" + Quote(v.AsText());
      break;
    case REG_MULTI_SZ: {
      // One copy: begin() and end() must come from the same list.
      const std::vector<std::string> items = v.AsMultiText();
      if (RegValue::MultiString(items) == v &&
          std::all_of(items.begin(), items.end(), [](const std::string& i) { return Quotable(i); })) {
        std::string out = "multi:";
        bool first = true;
        for (const std::string& item : items) {
          if (!first) out += ',';
          out += Quote(item);
          first = false;
        }
        return out;
      }
      break;
    }
    case REG_DWORD:
      if (v.data.size() == 4) {
        DWORD x = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) |
                  (static_cast<DWORD>(v.data[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", x);
        return buf;
      }
      break;
    case REG_QWORD:
      if (v.data.size() == 8) {
        QWORD x = 0;
        for (int i = 7; i >= 0; --i) x = (x << 8) | v.data[static_cast<size_t>(i)];
        std::snprintf(buf, sizeof buf, "qword:%016llx", static_cast<unsigned long long>(x));
        return buf;
      }
      break;
    case REG_BINARY:
      return "hex:" + HexBytes(v.data);
    default:
      break;
  }
  std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
  return buf + HexBytes(v.data);
}

void FormatNode(HKEY root_key, const Node& node, const std::string& path, bool is_root,
                std::string* out) {
  if (!is_root || !node.values.empty() || FileTimeToU64(node.last_write) != 0) {
    *out += "\n[" + path + "]\n";
    if (FileTimeToU64(node.last_write) != 0)
      *out += "!lastwrite=" + std::to_string(FileTimeToU64(node.last_write)) + "\n";
    for (const RegNamedValue& v : node.values)
      *out += (v.name.empty() ? std::string("@") : Quote(v.name)) + "=" + FormatValue(v.value) +
              "\n";
  }
  for (const auto& [k, child] : node.children)
    FormatNode(root_key, *child, path + "\\" + child->name, false, out);
}

class Parser {
 public:
  Parser(std::string_view line, int line_no) : s_(line), line_no_(line_no) {}

  Status Error(const std::string& what) const {
    return Status::InvalidArgument("registry text, line " + std::to_string(line_no_) + ": " +
                                   what);
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  bool Eat(std::string_view token) {
    if (s_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  void SkipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }

  Status QuotedString(std::string* out) {
    out->clear();
    if (!Eat("\"")) return Error("a quoted text was expected");
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return Status::OK();
      if (c == '\\' && pos_ < s_.size() && (s_[pos_] == '\\' || s_[pos_] == '"')) c = s_[pos_++];
      *out += c;
    }
    return Error("unclosed quote");
  }

  Status HexNumber(size_t max_digits, QWORD* out) {
    size_t start = pos_;
    while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (pos_ == start || pos_ - start > max_digits) return Error("bad hexadecimal number");
    std::from_chars(s_.data() + start, s_.data() + pos_, *out, 16);
    return Status::OK();
  }

  Status HexList(std::vector<BYTE>* out) {
    out->clear();
    SkipBlanks();
    if (AtEnd()) return Status::OK();
    while (true) {
      SkipBlanks();
      QWORD b = 0;
      Status s = HexNumber(2, &b);
      if (!s.ok()) return s;
      out->push_back(static_cast<BYTE>(b));
      SkipBlanks();
      if (AtEnd()) return Status::OK();
      if (!Eat(",")) return Error("\",\" expected between bytes");
    }
  }

  Status Value(RegValue* v) {
    std::string text;
    if (!AtEnd() && s_[pos_] == '"') {
      Status s = QuotedString(&text);
      *v = RegValue::String(text);
      return s;
    }
    if (Eat("expand:")) {
      Status s = QuotedString(&text);
      *v = RegValue::ExpandString(text);
      return s;
    }
    if (Eat("multi:")) {
      std::vector<std::string> items;
      SkipBlanks();
      while (!AtEnd()) {
        Status s = QuotedString(&text);
        if (!s.ok()) return s;
        items.push_back(text);
        SkipBlanks();
        if (AtEnd()) break;
        if (!Eat(",")) return Error("\",\" expected between texts");
        SkipBlanks();
      }
      *v = RegValue::MultiString(items);
      return Status::OK();
    }
    QWORD n = 0;
    if (Eat("dword:")) {
      Status s = HexNumber(8, &n);
      *v = RegValue::Dword(static_cast<DWORD>(n));
      return s;
    }
    if (Eat("qword:")) {
      Status s = HexNumber(16, &n);
      *v = RegValue::Qword(n);
      return s;
    }
    DWORD type = REG_BINARY;
    if (Eat("hex(")) {
      Status s = HexNumber(8, &n);
      if (!s.ok()) return s;
      if (!Eat(")")) return Error("\")\" expected");
      type = static_cast<DWORD>(n);
    } else if (!Eat("hex")) {
      return Error("unknown value form");
    }
    if (!Eat(":")) return Error("\":\" expected");
    v->type = type;
    return HexList(&v->data);
  }

  size_t pos_ = 0;

 private:
  std::string_view s_;
  int line_no_;
};

}  // namespace

Status ParseRegistryText(std::string_view text, Forest* out) {
  out->clear();
  Node* current = nullptr;
  bool seen_content = false;
  int line_no = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == ';') continue;
    Parser p(line, line_no);
    if (line == kHeader) {
      if (seen_content) return p.Error("the header must come first");
      seen_content = true;
      continue;
    }
    if (line.rfind("Trivok Registry", 0) == 0) return p.Error("unsupported format version");
    seen_content = true;
    if (line.front() == '[') {
      if (line.back() != ']') return p.Error("\"]\" expected at the end of a key line");
      std::vector<std::string> names;
      if (!SplitKeyPath(line.substr(1, line.size() - 2), &names) || names.empty())
        return p.Error("bad key path");
      HKEY root = RootFromName(names.front());
      if (!root) return p.Error("unknown root key \"" + names.front() + "\"");
      current = &(*out)[root];
      for (size_t i = 1; i < names.size(); ++i) current = current->AddChild(names[i]);
      continue;
    }
    if (!current) return p.Error("a value before the first key");
    if (p.Eat("!lastwrite=")) {
      QWORD ft = 0;
      auto rest = line.substr(p.pos_);
      auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ft);
      if (ec != std::errc() || ptr != rest.data() + rest.size() || rest.empty())
        return p.Error("bad last-write time");
      current->last_write = U64ToFileTime(ft);
      continue;
    }
    std::string name;
    if (!p.Eat("@")) {
      Status s = p.QuotedString(&name);
      if (!s.ok()) return s;
    }
    if (!p.Eat("=")) return p.Error("\"=\" expected after the value name");
    RegValue value;
    Status s = p.Value(&value);
    if (!s.ok()) return s;
    p.SkipBlanks();
    if (!p.AtEnd()) return p.Error("unexpected text after the value");
    if (RegNamedValue* existing = current->Value(name))
      existing->value = std::move(value);
    else
      current->values.push_back(RegNamedValue{name, std::move(value)});
  }
  return Status::OK();
}

std::string FormatRegistryText(HKEY root_key, const Node& root) {
  std::string out(kHeader);
  out += '\n';
  FormatNode(root_key, root, RootName(root_key), true, &out);
  return out;
}

}  // namespace reg
}  // namespace platform
