// The registry calls over the store and the providers.
#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_set>

#include "platform/fsroot.h"
#include "platform/text.h"
#include "registry_internal.h"
#include "registry_store.h"

namespace platform {

using reg::Node;

namespace {

constexpr size_t kMaxKeyNameLength = 255;

struct OpenHandle {
  HKEY root;
  std::vector<std::string> names;
  DWORD access;
  std::string path;  // JoinKeyPath(names), made once: the providers are asked by it
};

struct State {
  std::recursive_mutex mu;
  std::string dir_override[2];
  std::unique_ptr<reg::Hive> hives[2];
  bool fixture = false;
  std::vector<std::shared_ptr<RegistryProvider>> providers;
  // The last key each provider answered, kept for the rest of its check period (fsroot.h):
  // a collector reads one key value after value.
  struct Answer {
    uint64_t period = 0;
    HKEY root = 0;
    std::string path;
    bool found = false;
    RegKeyContent content;
  };
  std::vector<Answer> answers;
  std::map<HKEY, OpenHandle> handles;
  HKEY next_handle = 0x10000;
};

State& St() {
  static State* state = new State;  // outlives every static object that might use it
  return *state;
}

int Slot(HKEY root) {
  if (root == HKEY_CURRENT_USER) return 0;
  if (root == HKEY_LOCAL_MACHINE) return 1;
  return -1;
}

bool IsPredefined(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
         key == HKEY_USERS || key == HKEY_CURRENT_CONFIG;
}

reg::Hive* HiveOf(HKEY root) {
  State& s = St();
  int slot = Slot(root);
  if (slot < 0) return nullptr;
  if (!s.hives[slot] && !s.fixture) {
    std::string dir =
        s.dir_override[slot].empty() ? reg::DefaultStoreDir(root) : s.dir_override[slot];
    if (dir.empty()) return nullptr;
    s.hives[slot] = std::make_unique<reg::FileHive>(root, dir);
  }
  return s.hives[slot].get();
}

Node* StoreNode(HKEY root, const std::vector<std::string>& names) {
  reg::Hive* hive = HiveOf(root);
  return hive ? reg::Find(*hive->Root(), names) : nullptr;
}

// The provider's answer for the key (kept as described at State::answers); nullptr when the
// provider does not hold it. Valid until the next call.
const RegKeyContent* ProviderAnswer(HKEY root, const std::string& path, size_t index) {
  State& s = St();
  const uint64_t period = CurrentCheckPeriod();
  if (s.answers.size() != s.providers.size()) s.answers.assign(s.providers.size(), {});
  State::Answer& a = s.answers[index];
  if (period == 0 || a.period != period || a.root != root || a.path != path) {
    a.content = RegKeyContent{};
    a.found = s.providers[index]->ReadKey(root, path, &a.content);
    a.period = period;
    a.root = root;
    a.path = path;
  }
  return a.found ? &a.content : nullptr;
}

bool ProviderRead(HKEY root, const std::string& path, size_t index, RegKeyContent* out) {
  const RegKeyContent* c = ProviderAnswer(root, path, index);
  *out = c ? *c : RegKeyContent{};
  return c != nullptr;
}

bool HeldByProvider(HKEY root, const std::string& path) {
  for (size_t i = 0; i < St().providers.size(); ++i)
    if (ProviderAnswer(root, path, i)) return true;
  return false;
}

bool KeyExistsCore(HKEY root, const std::vector<std::string>& names, const std::string& path) {
  if (names.empty() && IsPredefined(root)) return true;
  if (StoreNode(root, names)) return true;
  return HeldByProvider(root, path);
}

// The key as all sources together show it; false when none holds it.
bool ReadContent(HKEY root, const std::vector<std::string>& names, RegKeyContent* out) {
  *out = RegKeyContent{};
  bool found = names.empty() && IsPredefined(root);
  if (Node* node = StoreNode(root, names)) {
    found = true;
    for (const auto& [k, child] : node->children) out->subkeys.push_back(child->name);
    out->values = node->values;
    out->last_write = node->last_write;
  }
  bool have_time = found;
  // Sub-key names already listed, by lookup form (providers may list many keys).
  std::unordered_set<std::string> listed;
  for (const std::string& k : out->subkeys) listed.insert(NameKey(k));
  RegKeyContent c;
  const std::string path = reg::JoinKeyPath(names);
  for (size_t i = 0; i < St().providers.size(); ++i) {
    if (!ProviderRead(root, path, i, &c)) continue;
    found = true;
    for (std::string& k : c.subkeys)
      if (listed.insert(NameKey(k)).second) out->subkeys.push_back(std::move(k));
    for (RegNamedValue& v : c.values) {
      bool dup = std::any_of(out->values.begin(), out->values.end(),
                             [&](const RegNamedValue& e) { return SameName(e.name, v.name); });
      if (!dup) out->values.push_back(std::move(v));
    }
    if (!have_time) {
      out->last_write = c.last_write;
      have_time = true;
    }
  }
  std::stable_sort(out->subkeys.begin(), out->subkeys.end(),
                   [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
  return found;
}

// The last write time ReadContent gives the key, without merging its content; false when no
// source holds the key.
bool LastWriteCore(HKEY root, const std::vector<std::string>& names, const std::string& path,
                   FILETIME* out) {
  *out = FILETIME{};
  if (Node* node = StoreNode(root, names)) {
    *out = node->last_write;
    return true;
  }
  if (names.empty() && IsPredefined(root)) return true;
  for (size_t i = 0; i < St().providers.size(); ++i)
    if (const RegKeyContent* c = ProviderAnswer(root, path, i)) {
      *out = c->last_write;
      return true;
    }
  return false;
}

LONG QueryValueCore(HKEY root, const std::vector<std::string>& names, const std::string& path,
                    std::string_view name, RegValue* out) {
  Node* node = StoreNode(root, names);
  if (node) {
    if (const RegNamedValue* v = node->Value(name)) {
      *out = v->value;
      return ERROR_SUCCESS;
    }
  }
  bool key_found = names.empty() || node != nullptr;
  for (size_t i = 0; i < St().providers.size(); ++i) {
    const RegKeyContent* c = ProviderAnswer(root, path, i);
    if (!c) continue;
    key_found = true;
    for (const RegNamedValue& v : c->values)
      if (SameName(v.name, name)) {
        *out = v.value;
        return ERROR_SUCCESS;
      }
  }
  return key_found ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

bool ValidNewKeyName(const std::string& name) {
  if (name.size() > kMaxKeyNameLength) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

void Touch(Node* node) { node->last_write = reg::NowFileTime(); }

OpenHandle* FindHandle(HKEY key, OpenHandle* predefined) {
  if (IsPredefined(key)) {
    *predefined = OpenHandle{key, {}, KEY_ALL_ACCESS, {}};
    return predefined;
  }
  auto it = St().handles.find(key);
  return it == St().handles.end() ? nullptr : &it->second;
}

LONG OpenCore(HKEY parent, std::string_view sub_key, DWORD sam, bool create, HKEY* result,
              DWORD* disposition) {
  if (result) *result = 0;
  if (!result) return ERROR_INVALID_PARAMETER;
  State& s = St();
  OpenHandle pre;
  OpenHandle* base = FindHandle(parent, &pre);
  if (!base) return ERROR_INVALID_HANDLE;
  std::vector<std::string> rel;
  if (!reg::SplitKeyPath(sub_key, &rel)) return ERROR_FILE_NOT_FOUND;
  OpenHandle h{base->root, base->names, sam, {}};
  h.names.insert(h.names.end(), rel.begin(), rel.end());
  h.path = reg::JoinKeyPath(h.names);
  const bool write = (sam & kRegWriteBits) != 0;
  reg::Hive* hive = HiveOf(h.root);
  bool exists = KeyExistsCore(h.root, h.names, h.path);
  bool in_store = h.names.empty() ? hive != nullptr : StoreNode(h.root, h.names) != nullptr;
  if (!exists) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    if (!hive) return ERROR_ACCESS_DENIED;
    for (const std::string& n : h.names)
      if (!ValidNewKeyName(n)) return ERROR_INVALID_PARAMETER;
    if (LONG rc = hive->CheckWritable(); rc != ERROR_SUCCESS) return rc;
    LONG rc = hive->Modify([&](Node& root) {
      Node* node = &root;
      for (const std::string& n : h.names) {
        Node* child = node->Child(n);
        if (!child) {
          Touch(node);
          child = node->AddChild(n);
          Touch(child);
        }
        node = child;
      }
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    if (disposition) *disposition = REG_CREATED_NEW_KEY;
  } else {
    if (write) {
      if (!hive || !in_store) return ERROR_ACCESS_DENIED;
      if (LONG rc = hive->CheckWritable(); rc != ERROR_SUCCESS) return rc;
    }
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
  }
  HKEY id = s.next_handle;
  s.next_handle += 4;
  s.handles[id] = std::move(h);
  *result = id;
  return ERROR_SUCCESS;
}

// Runs change on the handle's key in the store.
LONG ModifyKey(const OpenHandle& h, const std::function<LONG(Node&, Node&)>& change) {
  if (!(h.access & kRegWriteBits)) return ERROR_ACCESS_DENIED;
  reg::Hive* hive = HiveOf(h.root);
  if (!hive) return ERROR_ACCESS_DENIED;
  return hive->Modify([&](Node& root) {
    Node* node = reg::Find(root, h.names);
    if (!node) return ERROR_KEY_DELETED;
    return change(root, *node);
  });
}

int Utf16Length(std::string_view s) { return static_cast<int>(Utf8ToUtf16(s).size()); }

}  // namespace

// ---- Providers and set-up ----

void AddRegistryProvider(std::shared_ptr<RegistryProvider> provider) {
  std::lock_guard lock(St().mu);
  St().providers.push_back(std::move(provider));
  St().answers.clear();
}

void RemoveRegistryProvider(const std::shared_ptr<RegistryProvider>& provider) {
  std::lock_guard lock(St().mu);
  auto& p = St().providers;
  p.erase(std::remove(p.begin(), p.end(), provider), p.end());
  St().answers.clear();
}

void SetRegistryStoreDir(HKEY root, std::string dir) {
  std::lock_guard lock(St().mu);
  int slot = Slot(root);
  if (slot < 0) return;
  St().dir_override[slot] = std::move(dir);
  if (!St().fixture) St().hives[slot].reset();
}

std::string RegistryStoreFile(HKEY root) {
  std::lock_guard lock(St().mu);
  reg::Hive* hive = HiveOf(root);
  return hive ? hive->File() : "";
}

Status LoadRegistryFixtureText(std::string_view text) {
  reg::Forest forest;
  Status s = reg::ParseRegistryText(text, &forest);
  if (!s.ok()) return s;
  std::lock_guard lock(St().mu);
  State& st = St();
  st.fixture = true;
  st.hives[0] = std::make_unique<reg::MemoryHive>(forest[HKEY_CURRENT_USER]);
  st.hives[1] = std::make_unique<reg::MemoryHive>(forest[HKEY_LOCAL_MACHINE]);
  return Status::OK();
}

Status LoadRegistryFixtureFile(const std::string& path) {
  std::string text;
  Status s = ReadWholeFile(path, &text);
  if (!s.ok()) return s;
  s = LoadRegistryFixtureText(text);
  if (!s.ok()) return Status::InvalidArgument(path + ": " + s.message());
  return s;
}

void ClearRegistryFixture() {
  std::lock_guard lock(St().mu);
  St().fixture = false;
  St().hives[0].reset();
  St().hives[1].reset();
}

ScopedRegistryStoreDir::ScopedRegistryStoreDir(const std::string& dir) {
  std::lock_guard lock(St().mu);
  prev_user_ = St().dir_override[0];
  prev_machine_ = St().dir_override[1];
  ClearRegistryFixture();
  SetRegistryStoreDir(HKEY_CURRENT_USER, dir + "/user");
  SetRegistryStoreDir(HKEY_LOCAL_MACHINE, dir + "/machine");
}

ScopedRegistryStoreDir::~ScopedRegistryStoreDir() {
  std::lock_guard lock(St().mu);
  SetRegistryStoreDir(HKEY_CURRENT_USER, prev_user_);
  SetRegistryStoreDir(HKEY_LOCAL_MACHINE, prev_machine_);
}

ScopedRegistryFixture::ScopedRegistryFixture(const std::string& path, From from) {
  status_ = from == From::kFile ? LoadRegistryFixtureFile(path) : LoadRegistryFixtureText(path);
}

ScopedRegistryFixture::~ScopedRegistryFixture() { ClearRegistryFixture(); }

// ---- Win32-like calls ----

LONG RegOpenKeyEx(HKEY key, std::string_view sub_key, DWORD /*options*/, DWORD sam, HKEY* result) {
  std::lock_guard lock(St().mu);
  return OpenCore(key, sub_key, sam, false, result, nullptr);
}

LONG RegCreateKeyEx(HKEY key, std::string_view sub_key, DWORD /*options*/, DWORD sam, HKEY* result,
                    DWORD* disposition) {
  std::lock_guard lock(St().mu);
  return OpenCore(key, sub_key, sam, true, result, disposition);
}

LONG RegCloseKey(HKEY key) {
  std::lock_guard lock(St().mu);
  if (IsPredefined(key)) return ERROR_SUCCESS;
  return St().handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace {
// The value of an open key in one lookup (type and data together).
LONG QueryValue(HKEY key, std::string_view name, RegValue* out) {
  std::lock_guard lock(St().mu);
  OpenHandle pre;
  OpenHandle* h = FindHandle(key, &pre);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  return QueryValueCore(h->root, h->names, h->path, name, out);
}
}  // namespace

LONG RegQueryValueEx(HKEY key, std::string_view name, DWORD* type, BYTE* data, DWORD* size) {
  std::lock_guard lock(St().mu);
  OpenHandle pre;
  OpenHandle* h = FindHandle(key, &pre);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  RegValue v;
  LONG rc = QueryValueCore(h->root, h->names, h->path, name, &v);
  if (rc != ERROR_SUCCESS) return rc;
  if (type) *type = v.type;
  const DWORD needed = static_cast<DWORD>(v.data.size());
  if (!data) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(data, v.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, std::string_view name, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard lock(St().mu);
  OpenHandle pre;
  OpenHandle* h = FindHandle(key, &pre);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (size && !data) return ERROR_INVALID_PARAMETER;
  RegValue v{type, std::vector<BYTE>(data, data + size)};
  return ModifyKey(*h, [&](Node&, Node& node) {
    if (RegNamedValue* existing = node.Value(name))
      existing->value = v;
    else
      node.values.push_back(RegNamedValue{std::string(name), v});
    Touch(&node);
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, std::string_view name) {
  std::lock_guard lock(St().mu);
  OpenHandle pre;
  OpenHandle* h = FindHandle(key, &pre);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Node* node = StoreNode(h->root, h->names);
  if (!node || !node->Value(name)) {
    RegValue v;
    return QueryValueCore(h->root, h->names, h->path, name, &v) == ERROR_SUCCESS ? ERROR_ACCESS_DENIED
                                                                        : ERROR_FILE_NOT_FOUND;
  }
  return ModifyKey(*h, [&](Node&, Node& n) {
    auto& vals = n.values;
    auto it = std::find_if(vals.begin(), vals.end(),
                           [&](const RegNamedValue& e) { return SameName(e.name, name); });
    if (it == vals.end()) return ERROR_FILE_NOT_FOUND;
    vals.erase(it);
    Touch(&n);
    return ERROR_SUCCESS;
  });
}

namespace {

LONG DeleteKeyCore(const OpenHandle& parent, std::string_view sub_key, bool recursive) {
  std::vector<std::string> rel;
  if (!reg::SplitKeyPath(sub_key, &rel) || rel.empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<std::string> names = parent.names;
  names.insert(names.end(), rel.begin(), rel.end());
  Node* node = StoreNode(parent.root, names);
  const std::string path = reg::JoinKeyPath(names);
  if (!node) return HeldByProvider(parent.root, path) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  RegKeyContent content;
  ReadContent(parent.root, names, &content);
  if (!recursive && !content.subkeys.empty()) return ERROR_ACCESS_DENIED;
  if (HeldByProvider(parent.root, path)) return ERROR_ACCESS_DENIED;
  reg::Hive* hive = HiveOf(parent.root);
  if (LONG rc = hive->CheckWritable(); rc != ERROR_SUCCESS) return rc;
  return hive->Modify([&](Node& root) {
    std::vector<std::string> up(names.begin(), names.end() - 1);
    Node* p = reg::Find(root, up);
    if (!p || !p->Child(names.back())) return ERROR_FILE_NOT_FOUND;
    p->children.erase(NameKey(names.back()));
    Touch(p);
    return ERROR_SUCCESS;
  });
}

// The key of a handle as all sources show it, when the handle has the access bit.
LONG HandleContent(HKEY key, DWORD needed, OpenHandle* handle, RegKeyContent* c) {
  OpenHandle pre;
  OpenHandle* h = FindHandle(key, &pre);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & needed)) return ERROR_ACCESS_DENIED;
  *handle = *h;
  return ReadContent(h->root, h->names, c) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

}  // namespace

LONG RegDeleteKey(HKEY key, std::string_view sub_key) {
  std::lock_guard lock(St().mu);
  OpenHandle pre;
  OpenHandle* h = FindHandle(key, &pre);
  if (!h) return ERROR_INVALID_HANDLE;
  return DeleteKeyCore(*h, sub_key, false);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, std::string* name, FILETIME* last_write) {
  std::lock_guard lock(St().mu);
  OpenHandle hd;
  RegKeyContent c;
  if (LONG rc = HandleContent(key, KEY_ENUMERATE_SUB_KEYS, &hd, &c); rc != ERROR_SUCCESS) return rc;
  const OpenHandle* h = &hd;
  if (index >= c.subkeys.size()) return ERROR_NO_MORE_ITEMS;
  if (name) *name = c.subkeys[index];
  if (last_write) {
    std::vector<std::string> sub = h->names;
    sub.push_back(c.subkeys[index]);
    RegKeyContent sc;
    ReadContent(h->root, sub, &sc);
    *last_write = sc.last_write;
  }
  return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type, std::vector<BYTE>* data) {
  std::lock_guard lock(St().mu);
  OpenHandle hd;
  RegKeyContent c;
  if (LONG rc = HandleContent(key, KEY_QUERY_VALUE, &hd, &c); rc != ERROR_SUCCESS) return rc;
  if (index >= c.values.size()) return ERROR_NO_MORE_ITEMS;
  const RegNamedValue& v = c.values[index];
  if (name) *name = v.name;
  if (type) *type = v.value.type;
  if (data) *data = v.value.data;
  return ERROR_SUCCESS;
}

LONG RegQueryInfoKey(HKEY key, DWORD* sub_keys, DWORD* max_sub_key_len, DWORD* values,
                     DWORD* max_value_name_len, DWORD* max_value_len, FILETIME* last_write) {
  std::lock_guard lock(St().mu);
  if (!sub_keys && !max_sub_key_len && !values && !max_value_name_len && !max_value_len) {
    // Only the time asked (as for every program's install date): the content is not merged.
    OpenHandle pre;
    OpenHandle* h = FindHandle(key, &pre);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    FILETIME t;
    if (!LastWriteCore(h->root, h->names, h->path, &t)) return ERROR_KEY_DELETED;
    if (last_write) *last_write = t;
    return ERROR_SUCCESS;
  }
  OpenHandle hd;
  RegKeyContent c;
  if (LONG rc = HandleContent(key, KEY_QUERY_VALUE, &hd, &c); rc != ERROR_SUCCESS) return rc;
  DWORD max_key = 0, max_name = 0, max_data = 0;
  for (const std::string& k : c.subkeys) max_key = std::max<DWORD>(max_key, Utf16Length(k));
  for (const RegNamedValue& v : c.values) {
    max_name = std::max<DWORD>(max_name, Utf16Length(v.name));
    max_data = std::max<DWORD>(max_data, static_cast<DWORD>(v.value.data.size()));
  }
  if (sub_keys) *sub_keys = static_cast<DWORD>(c.subkeys.size());
  if (max_sub_key_len) *max_sub_key_len = max_key;
  if (values) *values = static_cast<DWORD>(c.values.size());
  if (max_value_name_len) *max_value_name_len = max_name;
  if (max_value_len) *max_value_len = max_data;
  if (last_write) *last_write = c.last_write;
  return ERROR_SUCCESS;
}

// ---- TRegistry ----

namespace {

std::string Quoted(const char* format_prefix, std::string_view name) {
  return std::string(format_prefix) + "'" + std::string(name) + "'";
}
[[noreturn]] void ReadError(std::string_view name) {
  throw ERegistryException(Quoted("Ungültiger Datentyp für ", name));
}
[[noreturn]] void GetDataError(std::string_view name) {
  throw ERegistryException(Quoted("Fehler beim Holen der Daten für ", name));
}
[[noreturn]] void SetDataError(std::string_view name) {
  throw ERegistryException(Quoted("Fehler beim Setzen der Daten für ", name));
}

TRegDataType DataTypeOf(DWORD type) {
  switch (type) {
    case REG_SZ: return TRegDataType::rdString;
    case REG_EXPAND_SZ: return TRegDataType::rdExpandString;
    case REG_DWORD: return TRegDataType::rdInteger;
    case REG_BINARY: return TRegDataType::rdBinary;
    default: return TRegDataType::rdUnknown;
  }
}

}  // namespace

TRegistry::TRegistry() = default;
TRegistry::TRegistry(DWORD access) : access_(access) {}
TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  root_ = root;
}

void TRegistry::CloseKey() {
  if (current_) RegCloseKey(current_);
  current_ = 0;
  current_path_.clear();
}

std::string TRegistry::FullPath(std::string_view key) const {
  const bool relative = key.empty() || key.front() != '\\';
  std::string path = relative && current_ ? current_path_ + "\\" + std::string(key)
                                          : std::string(key);
  std::vector<std::string> names;
  if (!reg::SplitKeyPath(path, &names)) return path;  // opened as given: not found
  return reg::JoinKeyPath(names);
}

bool TRegistry::Open(std::string_view key, DWORD access, bool can_create) {
  std::string path = FullPath(key);
  HKEY h = 0;
  LONG rc = can_create ? RegCreateKeyEx(root_, path, 0, access, &h, nullptr)
                       : RegOpenKeyEx(root_, path, 0, access, &h);
  if (rc != ERROR_SUCCESS) return false;
  CloseKey();
  current_ = h;
  current_path_ = std::move(path);
  return true;
}

bool TRegistry::OpenKey(std::string_view key, bool can_create) {
  return Open(key, access_, can_create);
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  return Open(key, KEY_READ | (access_ & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)), false);
}

bool TRegistry::CreateKey(std::string_view key) {
  HKEY h = 0;
  if (RegCreateKeyEx(root_, FullPath(key), 0, access_, &h, nullptr) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

bool TRegistry::DeleteKey(std::string_view key) {
  std::lock_guard lock(St().mu);
  OpenHandle root{root_, {}, KEY_ALL_ACCESS, {}};
  if (!IsPredefined(root_)) return false;
  return DeleteKeyCore(root, FullPath(key), true) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(std::string_view name) {
  return current_ && RegDeleteValue(current_, name) == ERROR_SUCCESS;
}

bool TRegistry::KeyExists(std::string_view key) {
  HKEY h = 0;
  if (RegOpenKeyEx(root_, FullPath(key), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

bool TRegistry::ValueExists(std::string_view name) {
  TRegDataInfo info;
  return GetDataInfo(name, info);
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& info) {
  info = TRegKeyInfo{};
  DWORD subs = 0, max_sub = 0, vals = 0, max_name = 0, max_data = 0;
  FILETIME ft;
  if (!current_ ||
      RegQueryInfoKey(current_, &subs, &max_sub, &vals, &max_name, &max_data, &ft) != ERROR_SUCCESS)
    return false;
  info.NumSubKeys = static_cast<int>(subs);
  info.MaxSubKeyLen = static_cast<int>(max_sub);
  info.NumValues = static_cast<int>(vals);
  info.MaxValueLen = static_cast<int>(max_name);
  info.MaxDataLen = static_cast<int>(max_data);
  info.FileTime = ft;
  return true;
}

bool TRegistry::HasSubKeys() {
  TRegKeyInfo info;
  return GetKeyInfo(info) && info.NumSubKeys > 0;
}

std::vector<std::string> TRegistry::GetKeyNames() {
  // One read of the key (the names RegEnumKeyEx gives by index, in the same order).
  std::lock_guard lock(St().mu);
  OpenHandle hd;
  RegKeyContent c;
  if (!current_ || HandleContent(current_, KEY_ENUMERATE_SUB_KEYS, &hd, &c) != ERROR_SUCCESS)
    return {};
  return std::move(c.subkeys);
}

std::vector<std::string> TRegistry::GetValueNames() {
  std::vector<std::string> names;
  std::string name;
  for (DWORD i = 0;
       current_ && RegEnumValue(current_, i, &name, nullptr, nullptr) == ERROR_SUCCESS; ++i)
    names.push_back(name);
  return names;
}

bool TRegistry::GetDataInfo(std::string_view name, TRegDataInfo& info) {
  info = TRegDataInfo{};
  DWORD type = 0, size = 0;
  if (!current_ || RegQueryValueEx(current_, name, &type, nullptr, &size) != ERROR_SUCCESS)
    return false;
  info.RegData = DataTypeOf(type);
  info.DataSize = static_cast<int>(size);
  return true;
}

TRegDataType TRegistry::GetDataType(std::string_view name) {
  TRegDataInfo info;
  GetDataInfo(name, info);
  return info.RegData;
}

int TRegistry::GetDataSize(std::string_view name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.DataSize : -1;
}

bool TRegistry::ReadRawValue(std::string_view name, RegValue* value) {
  *value = RegValue{};
  if (!current_ || QueryValue(current_, name, value) != ERROR_SUCCESS) {
    *value = RegValue{};
    return false;
  }
  return true;
}

std::string TRegistry::ReadString(std::string_view name) {
  RegValue v;
  if (!ReadRawValue(name, &v) || v.data.empty()) return "";
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) ReadError(name);
  return v.AsText();
}

int32_t TRegistry::ReadInteger(std::string_view name) {
  DWORD type = 0;
  BYTE buf[4] = {};
  DWORD size = sizeof buf;
  if (!current_ || RegQueryValueEx(current_, name, &type, buf, &size) != ERROR_SUCCESS)
    GetDataError(name);
  if (type != REG_DWORD) ReadError(name);
  return static_cast<int32_t>(buf[0] | (buf[1] << 8) | (buf[2] << 16) |
                              (static_cast<DWORD>(buf[3]) << 24));
}

int TRegistry::ReadBinaryData(std::string_view name, void* buffer, int buffer_size) {
  RegValue v;
  if (!ReadRawValue(name, &v)) return 0;
  TRegDataType t = DataTypeOf(v.type);
  const int size = static_cast<int>(v.data.size());
  if ((t != TRegDataType::rdBinary && t != TRegDataType::rdUnknown) || size > buffer_size)
    ReadError(name);
  if (size) std::memcpy(buffer, v.data.data(), v.data.size());
  return size;
}

std::vector<BYTE> TRegistry::ReadBinaryData(std::string_view name) {
  RegValue v;
  if (!ReadRawValue(name, &v)) return {};
  TRegDataType t = DataTypeOf(v.type);
  if (t != TRegDataType::rdBinary && t != TRegDataType::rdUnknown) ReadError(name);
  return v.data;
}

namespace {

void Put(HKEY key, std::string_view name, const RegValue& v) {
  if (!key || RegSetValueEx(key, name, v.type, v.data.data(), static_cast<DWORD>(v.data.size())) !=
                  ERROR_SUCCESS)
    SetDataError(name);
}

}  // namespace

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  Put(current_, name, RegValue::String(value));
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
  Put(current_, name, RegValue::ExpandString(value));
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  Put(current_, name, RegValue::Dword(static_cast<DWORD>(value)));
}

void TRegistry::WriteBinaryData(std::string_view name, const void* buffer, int size) {
  const BYTE* b = static_cast<const BYTE*>(buffer);
  Put(current_, name, RegValue::Binary(std::vector<BYTE>(b, b + std::max(size, 0))));
}

}  // namespace platform
