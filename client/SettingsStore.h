// The client's settings: window placements, grid and pivot layouts and print settings, kept
// per user below Software\Malvorn\Trivok of HKEY_CURRENT_USER (the registry stand-in's user
// store, files of mode 0600) and in <store>.prn files of the print-settings folder.
//
// Nothing is cached: every load reads the store, every save writes it at once. A missing key
// or value leaves what the caller holds as designed ("not found"); a key that cannot be
// written is skipped without a message. The layout texts are the GUI's own format; this
// unit stores them as they are.
#pragma once

#include <string>
#include <string_view>

namespace client {

// ---- Keys below HKEY_CURRENT_USER ----

inline constexpr const char* kTrivokKey = "Software\\Malvorn\\Trivok";
inline constexpr const char* kUserKey = "Software\\Malvorn\\Trivok\\User";  // value Logon
inline constexpr const char* kLogonValue = "Logon";
inline constexpr const char* kGuiKey = "Software\\Malvorn\\Trivok\\GUI";
inline constexpr const char* kFormStoreKey = "Software\\Malvorn\\Trivok\\GUI\\FormStore";
inline constexpr const char* kGridStoreKey = "Software\\Malvorn\\Trivok\\GUI\\GridStore";
inline constexpr const char* kPivotStoreKey = "Software\\Malvorn\\Trivok\\GUI\\PivotStore";
// Properties stores: the skin of the data module, the style actions of the main window, the
// PC view.
inline constexpr const char* kDataFormKey = "Software\\Malvorn\\Trivok\\GUI\\FormStore\\DataForm";
inline constexpr const char* kMainFormKey = "Software\\Malvorn\\Trivok\\GUI\\FormStore\\MainForm";
inline constexpr const char* kPCFormKey = "Software\\Malvorn\\Trivok\\GUI\\FormStore\\PCForm";
inline constexpr const char* kPrintPreviewKey = "Software\\Malvorn\\Trivok\\GUI\\PrintPreview";
inline constexpr const char* kSchedulerKey = "Software\\Malvorn\\Trivok\\GUI\\Scheduler";
inline constexpr const char* kScannerKey = "Software\\Malvorn\\Trivok\\GUI\\Scanner";
inline constexpr const char* kUpdateKey = "Software\\Malvorn\\Trivok\\GUI\\Update";
inline constexpr const char* kUpdateCheckValue = "Check";  // day number of the last check
inline constexpr const char* kReportsKey = "Software\\Malvorn\\Trivok\\Reports";
// The value of a pivot store's subkey that holds its layout.
inline constexpr const char* kPivotLayoutValue = "Layout";

// ---- Window placement ----

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};

enum TWindowState : int { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// What a window's placement is made of: its bounds in screen pixels and its state.
struct TFormPlacement {
  TRect Bounds;
  int WindowState = wsNormal;
  bool operator==(const TFormPlacement&) const = default;
};

// Reads FormStore\<form_name>. Saved state 0: the saved bounds, state normal; 1: state
// normal, bounds kept; 2: state maximised, bounds kept; any other value, a missing key or a
// missing value: *form unchanged. False when the key is missing or the name is no plain key
// name (empty, or holding "\").
bool LoadFormStore(std::string_view form_name, TFormPlacement* form);
// Writes the bounds as Left, Top, Right, Bottom and the state as WindowState.
void SaveFormStore(std::string_view form_name, const TFormPlacement& form);

// ---- Grid and pivot layouts ----

// The layout stored under store_name in GridStore; false ("not found") when there is none.
bool LoadGridStore(std::string_view store_name, std::string* layout);
// Stores the layout; nothing when layout is null (no grid view given) or the name is empty.
void SaveGridStore(std::string_view store_name, const std::string* layout);
// The layout of PivotStore\<store_name>; false when there is none or the name is no plain key
// name.
bool LoadPivotStore(std::string_view store_name, std::string* layout);
void SavePivotStore(std::string_view store_name, const std::string* layout);

// ---- Print settings ----

// <print-settings folder>/<store_name>.prn; "" when the folder cannot be made or the name is
// no plain file name.
std::string PrintSettingsFile(std::string_view store_name);
// The file's contents; false when there is none.
bool LoadPrintSettings(std::string_view store_name, std::string* data);
// Replaces the file as a whole (platform::ReplaceFile: temp file, fsync, rename; mode 0600);
// false when it cannot.
bool SavePrintSettings(std::string_view store_name, std::string_view data);

// ---- Connection settings ----

// Values of kUserKey beside Logon. The secrets among them are read only: the program never
// writes them, logs them or shows them; a missing value (or one that is no string) gives the
// default.
inline constexpr const char* kRemoteUserValue = "RemoteUser";
inline constexpr const char* kRemotePasswordValue = "RemotePassword";
inline constexpr const char* kRemoteEncryptionPasswordValue = "RemoteEncryptionPassword";
inline constexpr const char* kTablePasswordValue = "TablePassword";

struct TConnectionSettings {
  std::string RemoteUser;                // the engine server's login name
  std::string RemotePassword;            // secret: its password
  std::string RemoteEncryptionPassword;  // secret: the stream encryption password
  std::string TablePassword;             // secret: the tables' encryption password (UTF-8)
};
TConnectionSettings ReadConnectionSettings();
// The table password as the engine takes it, Windows-1252 bytes; false when it holds a
// character that code page lacks.
bool TablePasswordForEngine(const TConnectionSettings& settings, std::string* bytes);

}  // namespace client
