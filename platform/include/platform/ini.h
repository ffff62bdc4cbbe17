// Ini files as Windows programs read them (GetPrivateProfileString, TIniFile).
//
// Sections "[name]", lines "key=value"; section and key names match without regard to case;
// blanks around names and values are dropped, and one pair of double quotes around a value
// too. Lines starting with ";" or "#" are comments. The first of two equal keys wins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// A name or value as the reader takes it: blanks, tabs and a CR around it dropped.
std::string_view IniTrim(std::string_view s);
// Section and key names match without regard to case.
bool IniSameName(std::string_view a, std::string_view b);

class IniFile {
 public:
  // Reads the file at path (UTF-8, an optional BOM). NotFound when it is missing, IOError
  // when it cannot be read; the object is then empty.
  Status Load(const std::string& path);
  void LoadText(std::string_view text);

  bool HasKey(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // Decimal or "0x"/"$" hexadecimal; def when the key is missing or not a number.
  int64_t ReadInteger(std::string_view section, std::string_view key, int64_t def) const;
  // A number (non-zero is true) or "true"/"false", "yes"/"no", "on"/"off"; def otherwise.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

 private:
  struct Entry {
    std::string section, key, value;
  };
  const Entry* Find(std::string_view section, std::string_view key) const;
  std::vector<Entry> entries_;
};

}  // namespace platform
