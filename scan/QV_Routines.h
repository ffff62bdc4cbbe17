// The section builder of the scan core and the small routines the section writers use
// besides the collectors: value cleaning, timestamp text, SHA-1 text, the host's IPv4 list,
// the OS caption, the client identifier and the service image file name.
//
// Texts in are UTF-8 (Linux text). Values leave the builder as Windows-1252 bytes: after
// cleaning every kept character is one byte of the same value as its UTF-16 code unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scan {

// Value cleaning: code units U+0000..U+0020 are trimmed at both ends, then every code unit
// outside the kept set (U+0020..005D, 005F, 0061..007B, 007D, 007E, 0080, 00A7, 00C4, 00D6,
// 00DC, 00DF, 00E4, 00F6, 00FC) becomes a blank.
std::u16string CleanFieldValue(std::u16string_view value);
// The same for UTF-8 text; the result is the Windows-1252 bytes of the cleaned text.
std::string CleanFieldValue(std::string_view utf8);

// A date-time as the run-time library holds it: days since 30 December 1899, the fraction
// being the time of day (for days before that, the fraction still counts forward).
using TDateTime = double;
// Civil date and time to TDateTime. REQUIRES: a valid date, 0 <= h < 24 and so on.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0, int msec = 0);
// The current local date and time.
TDateTime LocalDateTimeNow();
// Timestamp text "D:M": D = days since 1 January 0001 plus one, M = milliseconds since
// midnight, after rounding the whole value to the millisecond.
std::string DateTimeToScanStamp(TDateTime value);

// Builder of one scan section: declare all fields first, then add values row by row, render
// once with GetCSV. Lifetime: one builder serves exactly one section.
// A value was given to a column name the section does not declare.
class EUndeclaredField : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class TMemFields {
 public:
  // Appends a declaration ("POS=i") with an empty value list; returns its index. Nothing is
  // checked (neither form nor duplicates).
  int AddField(std::string_view declaration);
  // Appends the cleaned and quoted value to the first field whose name (the part before the
  // first "=") equals field_name ignoring case. A value for an undeclared name is kept
  // nowhere: the first such name is remembered (UndeclaredName) and GetCSV refuses to render.
  void AddFieldValue(std::string_view field_name, std::string_view utf8_value);
  void AddFieldValue(std::string_view field_name, std::u16string_view value);
  // Renders the body into SCVStream: the declaration line, then one line per value of the
  // first field, CR LF after each. Nothing when no field is declared. Throws
  // std::out_of_range ("List index out of bounds (k)") before writing anything when a later
  // field has fewer values than the first, and EUndeclaredField when a value was given to an
  // undeclared name.
  void GetCSV();
  // The first name a value was given to that no field declares; empty when there is none.
  const std::string& UndeclaredName() const { return undeclared_; }
  const std::string& SCVStream() const { return out_; }

  size_t FieldCount() const { return fields_.size(); }

 private:
  struct Field {
    std::string declaration;
    std::vector<std::string> values;  // cleaned, quoted, Windows-1252
  };
  Field* Find(std::string_view field_name);

  std::vector<Field> fields_;
  std::unordered_map<std::string, size_t> index_;  // upper-case name -> first field
  std::string out_;
  std::string undeclared_;
  std::string key_;  // Find's upper-case name
};

// 40 upper-case hex digits: SHA-1 of the text's UTF-16LE bytes (no terminator, no BOM).
std::string StringSHA1(std::string_view utf8);

// The host's IPv4 addresses in dotted decimal joined by ","; empty when there are none.
std::string GetHostIPList();
// Caption of the first Win32_OperatingSystem instance; empty when WMI answers nothing.
// Without a WMI service: PRETTY_NAME of os-release, empty when that is missing.
std::string GetOSCaptionWMI();
// ENBClientUID of HKEY_LOCAL_MACHINE\Software\Malvorn\ENB\Client, read only; empty when
// the key or the value is missing.
std::string GetClientUID();
// A string value below HKEY_LOCAL_MACHINE, the key opened read-only and never created; empty
// when the key or the value is missing or the value is no string.
std::string ReadMachineString(std::string_view key, std::string_view value_name);

// Sets *file_name to the file of a service's image path (upper case, quotes removed, cut
// behind ".SYS" or else ".EXE"); empty for an empty path; leaves it untouched when neither
// extension is found. windows_dir is the Windows folder; empty where there is none, and then
// the path is taken as it stands.
void ServiceImageToFile(std::string_view image_path, std::string* file_name,
                        std::string_view windows_dir = {});

}  // namespace scan
