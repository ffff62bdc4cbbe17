// The scan import: one scan file into the inventory database. The file's PC is found (or made)
// in TPC_ID by its host name, its rows in every section table are replaced, its programs are
// filed under the catalogue TPROGRAMS; the client then rebuilds the PC's search text.
//
// One file is one transaction: it imports completely or changes nothing, and the commit is
// flushed to disk before ImportFromFile returns, so the caller may delete the file after it.
//
// The catalogue entries found in use or made for one file serve the next files without a
// look-up while TPROGRAMS is unchanged since (its change mark when the next file's
// transaction starts, which keeps other writers out, equals the mark after the last commit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/components/varnexdb_table.h"
#include "platform/db/variants.h"
#include "scan/ScanFileReader.h"
#include "scan/ScanFormat.h"

namespace varnex {
class TVARNEXDatabase;
class TVARNEXQuery;
class TVARNEXTable;
}  // namespace varnex
namespace platform::db {
class TField;
}

namespace client {

// ---- Value conversion (one value of a declared field) ----

// s: without leading and trailing blanks and control characters (bytes up to 0x20), cut to
// width when width > 0.
std::string ConvertScanText(std::string_view text, int width);
// i and b: a decimal 32-bit integer, or nothing.
std::optional<std::int32_t> ConvertScanInteger(std::string_view text);
// f: the number written with decimal_separator; 0 when the text is not one.
double ConvertScanFloat(std::string_view text, char decimal_separator);

// A scan file read into its sections, before any of it is written. Reading touches no
// database, so it may run on another thread than the import that writes it.
struct TScanRead {
  std::string FileName;
  // False: the file did not exist.
  bool Found = false;
  // What the read file was, for telling it from a file of the same name made since.
  struct Identity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t ctime_sec = 0, ctime_nsec = 0;
    bool operator==(const Identity&) const = default;
  } File;
  // The read's failure, raised by the import.
  std::exception_ptr Error;
  // The first Count are the file's; the memory of the rest serves the next read.
  std::vector<scan::ScanSection> Sections;
  std::size_t Count = 0;
  // Inflated beyond what is worth keeping: the import drops the sections' memory after it.
  bool Large = false;
  // Reads file_name into this (its sections' memory used again); never raises.
  void Read(const std::string& file_name, std::size_t max_inflated_size);
  // The identity of what file_name names now; none when it cannot be looked at.
  static std::optional<Identity> IdentityOf(const std::string& file_name);
};

class TIDM {
 public:
  // database: connected. The data sets are bound to its session and database names.
  explicit TIDM(varnex::TVARNEXDatabase* database);
  ~TIDM();
  TIDM(const TIDM&) = delete;
  TIDM& operator=(const TIDM&) = delete;

  // Imports one file (see the top of this header). False when the file does not exist
  // (nothing imported, no error); raises on every failure, having changed nothing. A row's
  // error and a file that cannot be read carry the error they came from as a nested
  // exception, so a lock or the disk is told from bad content (client/ScanFiles.h).
  bool ImportFromFile(const std::string& file_name);
  // ImportFromFile in two steps: Read reads the file into this import's own buffer, Import
  // writes what a read holds (false when its file did not exist; raises its read's failure).
  TScanRead& Read(const std::string& file_name);
  bool Import(TScanRead& read);
  // Rebuilds PC_TAGS of one PC from its TPC_ID row, its BIOS, CPU, OS and display rows and its
  // inventory item, joined by ",".
  void UpPCTags(std::int32_t pc_id);

  // The PC_ID of the last imported file.
  std::int32_t LastPCID() const { return last_pc_id_; }

  // Settings.
  // The cap on the inflated size of one file: the reader's (a real scan inflates to a few
  // hundred KiB).
  std::size_t MaxInflatedSize = scan::kMaxInflatedSize;
  // The decimal separator of f values (the user's; taken from the C library's locale).
  char DecimalSeparator;
  // The client rebuilds PC_TAGS after each import; the console importer does not.
  bool RebuildPCTags = true;
  // Messages that are no errors (a program sharing the SHA of another).
  std::function<void(const std::string&)> OnLog;

 private:
  void ImportSections(const std::string& file_name, std::span<const scan::ScanSection> sections);
  std::int32_t WritePC(const scan::ScanSection& basic);
  void WriteSection(const std::string& file_name, const scan::ScanSection& section, std::int32_t pc_id);
  // The PROGRAMS section's columns and the fields they go to, found once per section.
  struct ProgramColumns {
    int sha, produkt, version, isos, company, url, pos;
    int extra[4];
    platform::db::TField *pc_id, *programs_id, *pos_field, *extra_fields[4];
    platform::db::TField *unused, *entry_id, *entry_company, *entry_isos, *entry_produkt, *entry_sha, *entry_version,
        *entry_url, *entry_created, *entry_tags;
  };
  ProgramColumns FindProgramColumns(const scan::ScanSection& section);
  void WriteProgram(const ProgramColumns& c, const std::vector<std::string>& row, std::int32_t pc_id);
  std::int32_t CatalogueEntry(const ProgramColumns& c, const std::vector<std::string>& row);
  // How the values of a declared field are stored: by its type letter (f only outside the
  // basic section), into field (null: not stored).
  enum class ValueKind { kSkip, kText, kInteger, kTimestamp, kFloat };
  struct Column {
    platform::db::TField* field;
    ValueKind kind;
    int width;  // of s values; 0: uncut
  };
  static Column ColumnOf(platform::db::TField* field, const std::string& type, bool basic);
  void SetValue(const Column& column, std::string_view text);
  void CloseDataSets();

  // A section table and the prepared DELETE of a PC's rows in it, kept open across files.
  struct SectionTable {
    std::unique_ptr<varnex::TVARNEXTable> InsertTab;
    std::unique_ptr<varnex::TVARNEXQuery> DeleteQuery;
  };
  SectionTable& SectionTableOf(const std::string& table);

  varnex::TVARNEXDatabase* database_;
  std::unique_ptr<varnex::TVARNEXQuery> UpdatePCTagsQuery;
  std::unique_ptr<varnex::TVARNEXTable> PCIDTab, ProgramsTab, ShaTab;
  std::map<std::string, SectionTable> section_tables_;
  // The table of the section being written.
  varnex::TVARNEXTable* InsertTab = nullptr;
  std::int32_t last_pc_id_ = 0;
  // The last file read by Read, whose rows' memory the next file's sections use again.
  TScanRead read_;
  // The catalogue entries found in use or made by earlier files, PROGRAMS_ID by the key's
  // bytes (name, a zero byte, version). They are used while TPROGRAMS shows, at the start of
  // a file's transaction, the change mark it had after the last file's commit, and dropped
  // otherwise (and after a failed file).
  std::unordered_map<std::string, std::int32_t> catalogue_;
  std::optional<varnex::TVARNEXChangeMark> catalogue_mark_;
  std::string catalogue_key_;
  void CheckCatalogueCache();
  void DropCatalogueCache();

  // The database's tables as last listed, sorted, and its folder's state then (none: list
  // again, as for a remote or in-memory database). A listed table is taken as there (opening
  // it confirms); one not listed is looked up alone, so a table made since, even within the
  // folder's time stamp resolution, is found.
  std::vector<std::string> tables_;
  std::optional<varnex::TVARNEXDiskEntryStamp> tables_folder_;
  void RefreshTableList();
  bool HasTable(const std::string& table);
};

}  // namespace client
