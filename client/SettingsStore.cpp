/*
 * Keeps the client's settings: window placements, grid and pivot layouts and connection values in
 * the registry, print settings in files. The registry texts go through ReadText and WriteText,
 * which turn registry exceptions into false or into nothing, so a missing or locked registry does
 * not stop the client. Loaders leave the caller's value as it was when nothing usable is stored,
 * which lets callers fill in defaults first. Names that become a key or a file name are checked
 * before use.
 */
#include "client/SettingsStore.h"


#include <string>

#include "client/ClientRoutines.h"
#include "engine/storage/varnexen_server.h"
#include "platform/codepage.h"
#include "platform/filewrite.h"
#include "platform/fsroot.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace client {

namespace {

using platform::ERegistryException;
using platform::TRegistry;

// A name that names one key below its parent.
bool IsKeyName(std::string_view name) {
  // The backslash separates key levels, so a name such as A\B would reach a key two levels down
  // instead of one.
  return !name.empty() && name.find('\\') == std::string_view::npos;
}

std::string SubKey(const char* parent, std::string_view name) {
  return std::string(parent) + "\\" + std::string(name);
}

bool ReadInt(TRegistry& reg, std::string_view name, int* value) {
  // The type is tested before reading, so a value of another type counts as missing and *value
  // stays unchanged.
  if (!reg.ValueExists(name) || reg.GetDataType(name) != platform::TRegDataType::rdInteger)
    return false;
  *value = reg.ReadInteger(name);
  return true;
}

// The string value of the key; false when the key or the value is missing or no string.
bool ReadText(const std::string& key, std::string_view name, std::string* text) {
  try {
    TRegistry reg(platform::KEY_READ);
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) return false;
    const platform::TRegDataType t = reg.GetDataType(name);
    if (t != platform::TRegDataType::rdString && t != platform::TRegDataType::rdExpandString)
      return false;
    *text = reg.ReadString(name);
    return true;
  } catch (const ERegistryException&) {
    return false;
  }
}

void WriteText(const std::string& key, std::string_view name, std::string_view text) {
  try {
    TRegistry reg(platform::KEY_ALL_ACCESS);
    // The true creates a missing key, so the first save needs no preparation.
    if (reg.OpenKey(key, true)) reg.WriteString(name, text);
  } catch (const ERegistryException&) {
    // Skipped without a message.
  }
}

}  // namespace

// ---- Window placement ----

bool LoadFormStore(std::string_view form_name, TFormPlacement* form) {
  if (!IsKeyName(form_name)) return false;
  try {
    TRegistry reg(platform::KEY_READ);
    if (!reg.OpenKeyReadOnly(SubKey(kFormStoreKey, form_name))) return false;
    int state = 0;
    // The key exists but holds no state: the result is true although the form is unchanged, so
    // true does not mean that a placement was applied.
    if (!ReadInt(reg, "WindowState", &state)) return true;
    switch (state) {
      case wsNormal: {
        // Read into a local first: if one of the four edges is missing, the form keeps its bounds
        // and state instead of getting a mixture.
        TRect r;
        if (ReadInt(reg, "Left", &r.Left) && ReadInt(reg, "Top", &r.Top) &&
            ReadInt(reg, "Right", &r.Right) && ReadInt(reg, "Bottom", &r.Bottom)) {
          form->Bounds = r;
          form->WindowState = wsNormal;
        }
        break;
      }
      case wsMinimized:
        // A window closed while minimized comes back as normal, with the bounds the caller passed
        // in; the stored ones are not read.
        form->WindowState = wsNormal;
        break;
      case wsMaximized:
        form->WindowState = wsMaximized;
        break;
      default:
        break;
    }
    return true;
  } catch (const ERegistryException&) {
    return false;
  }
}

void SaveFormStore(std::string_view form_name, const TFormPlacement& form) {
  if (!IsKeyName(form_name)) return;
  try {
    TRegistry reg(platform::KEY_ALL_ACCESS);
    if (!reg.OpenKey(SubKey(kFormStoreKey, form_name), true)) return;
    reg.WriteInteger("Left", form.Bounds.Left);
    reg.WriteInteger("Top", form.Bounds.Top);
    reg.WriteInteger("Right", form.Bounds.Right);
    reg.WriteInteger("Bottom", form.Bounds.Bottom);
    // Written last, while LoadFormStore reads it first: if an earlier write raises on a new key,
    // no state is there and the partial bounds are ignored.
    reg.WriteInteger("WindowState", form.WindowState);
  } catch (const ERegistryException&) {
    // Skipped without a message.
  }
}

// ---- Grid and pivot layouts ----

bool LoadGridStore(std::string_view store_name, std::string* layout) {
  // Here the name is a value inside one shared key, not a key of its own, so a backslash is
  // allowed and only an empty name is refused. The pivot functions give each store its own key and
  // need the stricter test.
  if (store_name.empty()) return false;
  return ReadText(kGridStoreKey, store_name, layout);
}

void SaveGridStore(std::string_view store_name, const std::string* layout) {
  // A null layout means there is nothing to save; what is stored stays as it is.
  if (!layout || store_name.empty()) return;
  WriteText(kGridStoreKey, store_name, *layout);
}

bool LoadPivotStore(std::string_view store_name, std::string* layout) {
  if (!IsKeyName(store_name)) return false;
  return ReadText(SubKey(kPivotStoreKey, store_name), kPivotLayoutValue, layout);
}

void SavePivotStore(std::string_view store_name, const std::string* layout) {
  if (!layout || !IsKeyName(store_name)) return;
  WriteText(SubKey(kPivotStoreKey, store_name), kPivotLayoutValue, *layout);
}

// ---- Print settings ----

std::string PrintSettingsFile(std::string_view store_name) {
  const std::string file = std::string(store_name) + ".prn";
  // The name becomes part of a path, so one that is not a single path component gives an empty
  // result, which both callers below treat as failure. A name such as orders gives orders.prn in
  // the settings folder.
  if (!platform::IsSafePathComponent(store_name)) return "";
  const std::string dir = GetPrintSettingsDir();
  if (dir.empty()) return "";
  return platform::JoinPath(dir, file);
}

bool LoadPrintSettings(std::string_view store_name, std::string* data) {
  const std::string file = PrintSettingsFile(store_name);
  return !file.empty() && platform::ReadWholeFile(file, data).ok();
}

bool SavePrintSettings(std::string_view store_name, std::string_view data) {
  const std::string file = PrintSettingsFile(store_name);
  // Mode 0600 lets only the file's owner read and write it.
  return !file.empty() && platform::ReplaceFile(file, data, 0600).ok();
}

// ---- Connection settings ----

TConnectionSettings ReadConnectionSettings() {
  // The defaults every installation starts with; existing databases are encrypted with the
  // table password, so it stays a setting.
  TConnectionSettings s{"Trivok", varnex::DefaultClientRemotePassword, varnex::DefaultEnginePassword,
                        "kw%pr48\u00A7ln3mz&ve0971xbj=wqu5ya"};
  // The pairs hold pointers into s, so copying them in the loop still changes s itself. Each value
  // is looked up alone: a stored user with no stored password keeps the default password.
  for (auto [name, value] : {std::pair{kRemoteUserValue, &s.RemoteUser},
                             std::pair{kRemotePasswordValue, &s.RemotePassword},
                             std::pair{kRemoteEncryptionPasswordValue, &s.RemoteEncryptionPassword},
                             std::pair{kTablePasswordValue, &s.TablePassword}}) {
    std::string stored;
    // A value that exists replaces the default whatever text it holds, even an empty one.
    if (ReadText(kUserKey, name, &stored)) *value = std::move(stored);
  }
  return s;
}

bool TablePasswordForEngine(const TConnectionSettings& settings, std::string* bytes) {
  // The engine gets Windows-1252 bytes, not UTF-8: ü is two bytes (C3 BC) in the setting and one
  // (FC) in the result. Check the return value before using bytes, since not every character
  // exists in that code page.
  return platform::Utf8ToAnsi1252(settings.TablePassword, bytes);
}

}  // namespace client
