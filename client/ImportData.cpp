/*
 * Imports a scan file into the inventory tables, one transaction per file. The file is first read
 * and parsed into sections in memory, and a failure there is stored and raised when the import
 * starts. The basic section then finds or creates the TPC_ID row by host name, and the PC_ID of
 * that row keys the rows of the other sections, which replace the PC's earlier ones. Program rows
 * link to shared entries in TPROGRAMS. Tables, the table list and known program ids are kept
 * between files; a rollback closes or invalidates them.
 */
#include "client/ImportData.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <clocale>
#include <cmath>
#include <exception>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/Schema.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/fields.h"
#include "platform/scope_guard.h"
#include "scan/ScanFileReader.h"
#include "scan/ScanValues.h"

namespace client {
namespace {

using platform::db::TField;
using platform::db::TDateTime;
using scan::ScanSection;

// from_chars stops at the first character it cannot use, so the test against end is what refuses
// trailing text: "12" passes, "12a" fails. A failed call may still have written *value (12 here),
// so the result must be checked. Overflow fails through ec.
template <typename T>
bool ParseWhole(std::string_view text, T* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && p == end;
}

// Only for these types does ColumnOf take the field's size as the width; a memo stays uncut.
bool IsStringField(const TField* f) {
  using namespace platform::db;
  switch (f->DataType()) {
    case ftString: case ftFixedChar: case ftWideString: return true;
    default: return false;
  }
}

// An s value in place: without leading and trailing bytes up to 0x20, cut to width when width > 0.
std::string_view TrimScanText(std::string_view text, int width) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  text = text.substr(b, e - b);
  // The width counts bytes after trimming: "  abcd " with width 3 gives "abc". The result is a
  // view into the caller's text and must not outlive it.
  if (width > 0 && text.size() > static_cast<size_t>(width)) text = text.substr(0, static_cast<size_t>(width));
  return text;
}

// Column i of a row (-1: the section does not declare it, which reads as ""), as Windows-1252
// bytes or as UTF-8.
std::string_view RowBytes(const std::vector<std::string>& row, int i, int width) {
  return i < 0 ? std::string_view() : TrimScanText(row[static_cast<size_t>(i)], width);
}

// The cut happens before the conversion, so width counts Windows-1252 characters, and the UTF-8
// result can be longer in bytes.
std::string RowText(const std::vector<std::string>& row, int i, int width) {
  return platform::db::AnsiToUtf8(RowBytes(row, i, width));
}

// A column that is not declared and a text that is not a whole number give the same empty result.
std::optional<std::int32_t> RowInteger(const std::vector<std::string>& row, int i) {
  return i < 0 ? std::nullopt : ConvertScanInteger(row[static_cast<size_t>(i)]);
}

// The local calendar date without a time. struct tm counts years from 1900 and months from 0,
// hence the two corrections.
TDateTime Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return platform::db::EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Makes an SQL identifier by doubling inner quotes: a"b becomes "a""b".
std::string Quoted(std::string_view identifier) {
  std::string out = "\"";
  for (char c : identifier) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The 37 columns of the search text, in order.
constexpr const char* kTagColumns[] = {
    "TPC_ID.HOSTNAME", "TPC_ID.SCANIP", "TPC_ID.LOGONUSER", "TPC_ID.REG_USER", "TPC_ID.REG_DOMAIN",
    "TPC_ID.SRVCOMMENT", "TPC_ID.OU",
    "TPC_BIOS.SYSTEMMODEL", "TPC_BIOS.SYSTEMMANUFACTURER", "TPC_BIOS.SYSTEMSERIAL", "TPC_BIOS.MAINBOARDMODEL",
    "TPC_BIOS.MAINBOARDMANUFACTURER", "TPC_BIOS.MAINBOARDSERIAL",
    "TPC_CPU.CPUNAME", "TPC_CPU.MARKETINGNAME",
    "TPC_OS.OSTYPE", "TPC_OS.OSNAME", "TPC_OS.OSEDITION", "TPC_OS.SERVICEPACK", "TPC_OS.PRODUCTKEY",
    "TPC_DISPLAY.ADAPTER", "TPC_DISPLAY.CHIPSET",
    "TINVENTAR.INV_NAME", "TINVENTAR.INV_MODEL", "TINVENTAR.INV_GRUPPE", "TINVENTAR.INV_NUMMER",
    "TINVENTAR.INV_SERIENNUMMER", "TINVENTAR.INV_KOSTENSTELLE", "TINVENTAR.INV_UNTERNEHMEN",
    "TINVENTAR.INV_ABTEILUNG", "TINVENTAR.INV_STANDORT", "TINVENTAR.INV_HAUS", "TINVENTAR.INV_RAUM",
    "TINVENTAR.INV_HERSTELLER", "TINVENTAR.INV_LIEFERANT", "TINVENTAR.INV_ANWENDER", "TINVENTAR.INV_STATUS_RADIO"};

// One UPDATE of TPC_ID over left outer joins; "+" lets a Null text add nothing.
std::string UpdatePCTagsText() {
  std::string tags;
  // The columns are joined by a literal comma: HOSTNAME + ',' + SCANIP and so on, with no comma
  // before the first.
  for (const char* c : kTagColumns) tags += (tags.empty() ? "" : " + ',' + ") + std::string(c);
  return "UPDATE TPC_ID SET PC_TAGS = " + tags +
         " FROM TPC_ID"
         " LEFT OUTER JOIN TPC_BIOS ON (TPC_BIOS.PC_ID = TPC_ID.PC_ID)"
         " LEFT OUTER JOIN TPC_CPU ON (TPC_CPU.PC_ID = TPC_ID.PC_ID)"
         " LEFT OUTER JOIN TPC_OS ON (TPC_OS.PC_ID = TPC_ID.PC_ID)"
         " LEFT OUTER JOIN TPC_DISPLAY ON (TPC_DISPLAY.PC_ID = TPC_ID.PC_ID)"
         " LEFT OUTER JOIN TINVENTAR ON (TINVENTAR.PC_ID = TPC_ID.PC_ID)"
         " WHERE TPC_ID.PC_ID = :PC_ID";
}

// Ties a new table or query to the database's session. It comes back unopened, and the caller owns
// it.
template <typename D>
std::unique_ptr<D> Bound(varnex::TVARNEXDatabase* database) {
  auto d = std::make_unique<D>();
  d->SetSessionName(database->Session()->SessionName());
  d->SetDatabaseName(database->DatabaseName());
  return d;
}

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// The tables scan rows may go to, sorted: the section tables and TPC_PROGRAMS. TPC_ID, the
// notes, contacts and every other table hold what users typed and never take scan rows.
const std::vector<std::string>& ScanTables() {
  // Built once on first use, and sorted because ImportSections looks names up with a binary
  // search.
  static const std::vector<std::string> tables = [] {
    std::vector<std::string> t = SectionTableNames();
    t.push_back("TPC_PROGRAMS");
    std::sort(t.begin(), t.end());
    return t;
  }();
  return tables;
}

}  // namespace

// ---- Value conversion ----

std::string ConvertScanText(std::string_view text, int width) { return std::string(TrimScanText(text, width)); }

std::optional<std::int32_t> ConvertScanInteger(std::string_view text) {
  // from_chars accepts a minus but no plus, so one plus is removed here and a second one is
  // refused: "+5" gives 5, while "++5", "" and 3000000000 give nothing.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (!text.empty() && text[0] == '+') return std::nullopt;
  std::int32_t v = 0;
  if (!ParseWhole(text, &v)) return std::nullopt;
  return v;
}

// Text that cannot be read gives 0, unlike the integer conversion, which reports it. With ',' as
// separator "1,5" gives 1.5 and "1.5" gives 0.
double ConvertScanFloat(std::string_view text, char decimal_separator) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string t(text);
  if (decimal_separator != '.') {
    if (t.find('.') != std::string::npos) return 0;
    for (char& c : t)
      if (c == decimal_separator) c = '.';
  }
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  double v = 0;
  // from_chars would also accept "inf" and "nan". Testing the first character stops those, and
  // isfinite catches "-inf".
  if (t.empty() || !(t[0] == '-' || t[0] == '.' || (t[0] >= '0' && t[0] <= '9'))) return 0;
  if (!ParseWhole(std::string_view(t), &v) || !std::isfinite(v)) return 0;
  return v;
}

// ---- TIDM ----

TIDM::TIDM(varnex::TVARNEXDatabase* database) : database_(database) {
  // The separator is taken from the C locale in force at construction, so a later locale change
  // does not reach an existing object.
  const std::lconv* lc = std::localeconv();
  DecimalSeparator = lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
  UpdatePCTagsQuery = Bound<varnex::TVARNEXQuery>(database_);
  PCIDTab = Bound<varnex::TVARNEXTable>(database_);
  ProgramsTab = Bound<varnex::TVARNEXTable>(database_);
  // A second cursor on TPROGRAMS with its own index, so a lookup by SHA leaves the position and
  // index of ProgramsTab alone.
  ShaTab = Bound<varnex::TVARNEXTable>(database_);
  PCIDTab->SetTableName("TPC_ID");
  PCIDTab->SetIndexName("HOST_IDX");
  ProgramsTab->SetTableName("TPROGRAMS");
  ProgramsTab->SetIndexName("IMPORT_IDX");
  ShaTab->SetTableName("TPROGRAMS");
  ShaTab->SetIndexName("SHA_IDX");
  UpdatePCTagsQuery->SQL().SetText(UpdatePCTagsText());
}

TIDM::~TIDM() {
  CloseDataSets();
  section_tables_.clear();
  UpdatePCTagsQuery.reset();
}

void TIDM::CloseDataSets() {
  // InsertTab only borrows a table owned by section_tables_, so it is cleared here along with the
  // closing.
  InsertTab = nullptr;
  for (auto* t : {PCIDTab.get(), ProgramsTab.get(), ShaTab.get()})
    if (t) t->Close();
  for (auto& [name, s] : section_tables_) {
    s.InsertTab->Close();
    s.DeleteQuery->Close();
  }
}

// Creates the insert table and the delete query at the first use of a name and keeps both for
// later files. An empty InsertTab marks an entry just added by the map.
TIDM::SectionTable& TIDM::SectionTableOf(const std::string& table) {
  SectionTable& s = section_tables_[table];
  if (!s.InsertTab) {
    s.InsertTab = Bound<varnex::TVARNEXTable>(database_);
    s.InsertTab->SetTableName(table);
    s.DeleteQuery = Bound<varnex::TVARNEXQuery>(database_);
    s.DeleteQuery->SQL().SetText("DELETE FROM " + Quoted(table) + " WHERE PC_ID = :PC_ID");
  }
  return s;
}

namespace {

// Sections of a file larger than this are not kept for the next read.
constexpr std::size_t kKeptSectionsBytes = 16u << 20;

// The error number comes as an argument because building the message could change errno. Callers
// can unwrap the nested system_error to tell an unreadable file from a damaged one.
[[noreturn]] void FailUnreadable(const std::string& file_name, int err) {
  // A file that cannot be read (rights, the disk) holds no bad content: the system's error
  // stays inside.
  try {
    throw std::system_error(err, std::generic_category(), file_name);
  } catch (...) {
    std::throw_with_nested(std::runtime_error("Decompression error, File: " + file_name));
  }
}

// Size alone would miss a file rewritten in place with the same length; the change time with its
// nanoseconds covers that case.
TScanRead::Identity IdentityOfStat(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

}  // namespace

std::optional<TScanRead::Identity> TScanRead::IdentityOf(const std::string& file_name) {
  struct stat st {};
  if (stat(file_name.c_str(), &st) != 0) return std::nullopt;
  return IdentityOfStat(st);
}

// Opening, reading and parsing errors are not thrown but kept in Error, which Import raises. Found
// false with no Error means that the file does not exist.
void TScanRead::Read(const std::string& file_name, std::size_t max_inflated_size) {
  FileName = file_name;
  Found = false;
  File = {};
  Error = nullptr;
  Count = 0;
  Large = false;
  try {
    const int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return;
    // Set before the descriptor is tested: a file that exists but cannot be opened counts as found
    // and carries an error.
    Found = true;
    if (fd < 0) FailUnreadable(file_name, errno);
    auto close_fd = platform::ScopeGuard([fd] { close(fd); });
    struct stat st {};
    // Uses the descriptor and not the name, so the identity belongs to the bytes being read even
    // if the name is given to another file meanwhile.
    if (fstat(fd, &st) != 0) FailUnreadable(file_name, errno);
    File = IdentityOfStat(st);
    const std::string message = "Decompression error, File: " + file_name;
    if (static_cast<std::uint64_t>(st.st_size) > max_inflated_size) Fail(message);
    std::string data;
    data.resize(static_cast<std::size_t>(st.st_size) + 1);  // room to see the end at once
    std::size_t got = 0;
    for (;;) {
      // The extra byte keeps an unchanged file out of this branch: 100 bytes fill 100 of 101, and
      // the next read returns 0. A full buffer therefore means growth.
      if (got == data.size()) {
        // Grown since fstat: read on, within the cap.
        if (data.size() > max_inflated_size) Fail(message);
        data.resize(std::max<std::size_t>(data.size() * 2, 4096));
      }
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0) {
        // A read interrupted by a signal has delivered nothing and is simply repeated.
        if (errno == EINTR) continue;
        FailUnreadable(file_name, errno);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    if (got > max_inflated_size) Fail(message);
    {
      // The inflated data is freed once the sections are read.
      scan::ScanFileReader reader;
      reader.SetMaxInflatedSize(max_inflated_size);
      if (!reader.OpenBytes(data).ok()) Fail(message);
      // Swapping with an empty string releases the compressed bytes at once, where clear() could
      // keep the capacity during parsing.
      std::string().swap(data);
      Large = reader.Raw().size() > kKeptSectionsBytes;
      platform::Status status;
      for (;; ++Count) {
        // Section objects from earlier files are reused. Count is the number filled this time, and
        // entries from Count on are leftovers that must not be read.
        if (Count == Sections.size()) Sections.emplace_back();
        if (!reader.Next(&Sections[Count], &status)) break;
      }
      // Next returns false both at the end and on an error; only the status tells them apart.
      if (!status.ok()) Fail(status.message() + ", File: " + file_name);
    }
  } catch (...) {
    Error = std::current_exception();
  }
}

bool TIDM::ImportFromFile(const std::string& file_name) { return Import(Read(file_name)); }

// The one read_ object serves each call, so the returned reference shows the next file after the
// next Read.
TScanRead& TIDM::Read(const std::string& file_name) {
  read_.Read(file_name, MaxInflatedSize);
  return read_;
}

bool TIDM::Import(TScanRead& read) {
  if (!read.Found) return false;
  // A large file's sections are not kept for the next read.
  auto drop = platform::ScopeGuard([&] {
    // Runs on each exit from here on, including the stored error below. Clearing Count together
    // with the vector keeps the two consistent.
    if (!read.Large) return;
    std::vector<ScanSection>().swap(read.Sections);
    read.Count = 0;
  });
  if (read.Error) std::rethrow_exception(read.Error);
  // Limited to Count, so that leftover sections of an earlier, longer file are not imported.
  const std::span<const ScanSection> sections(read.Sections.data(), read.Count);

  database_->StartTransaction();
  bool done = false;
  auto rollback = platform::ScopeGuard([&] {
    if (done) return;
    // The cache may hold ids of entries added in this transaction, which do not exist after the
    // rollback. The table list and the open tables are given up for the same reason: the next file
    // starts from what is stored.
    DropCatalogueCache();
    tables_folder_.reset();
    CloseDataSets();
    // This may run while another exception is on its way, and a second one leaving the guard would
    // end the program.
    try {
      database_->Rollback();
    } catch (...) {
    }
  });
  CheckCatalogueCache();
  ImportSections(read.FileName, sections);
  database_->Commit(true);
  // Set only after Commit has returned, so a failing Commit is rolled back too.
  done = true;
  // Taken after the commit, so the mark includes this import's own entries, and a difference at
  // the next file means a later change. Without a mark the cache could not be checked and is
  // dropped.
  catalogue_mark_ = ProgramsTab ? ProgramsTab->ChangeMark() : std::nullopt;
  if (!catalogue_mark_) DropCatalogueCache();
  return true;
}

void TIDM::CheckCatalogueCache() {
  // The transaction over all tables has just read every open table's header from its files.
  constexpr std::size_t kMaxEntries = 1u << 16;  // a few MiB of keys
  if (catalogue_.empty() && !catalogue_mark_) return;
  // The cache is also dropped above 65536 entries, which bounds its memory; it then fills again
  // from the index.
  if (!ProgramsTab || catalogue_.size() > kMaxEntries || ProgramsTab->ChangeMark() != catalogue_mark_)
    DropCatalogueCache();
}

void TIDM::DropCatalogueCache() {
  catalogue_.clear();
  catalogue_mark_.reset();
}

void TIDM::ImportSections(const std::string& file_name, std::span<const ScanSection> sections) {
  // Basic section: the first of SYSTEM, SYSTEM2 .. SYSTEM19 the file holds.
  const ScanSection* basic = nullptr;
  // The number decides, not the position in the file: with SYSTEM3 ahead of SYSTEM2, SYSTEM2 is
  // taken.
  for (int n = 1; n <= 19 && !basic; ++n) {
    const std::string name = n == 1 ? "SYSTEM" : "SYSTEM" + std::to_string(n);
    for (const ScanSection& s : sections)
      if (s.name == name) {
        basic = &s;
        break;
      }
  }
  if (!basic) Fail("No basic section, File: " + file_name);

  // Comes before the other sections because their rows need this id.
  const std::int32_t pc_id = WritePC(*basic);

  RefreshTableList();
  for (const ScanSection& s : sections) {
    if (!scan::IsImportableSectionName(s.name)) continue;
    const std::string table = "TPC_" + s.name;
    // The section name comes from the file, so a table is written only if it is on the fixed list
    // and also exists in this database. Other sections are passed over without an error.
    if (!std::binary_search(ScanTables().begin(), ScanTables().end(), table) || !HasTable(table)) continue;
    WriteSection(file_name, s, pc_id);
  }
  // Runs after the sections because the search text is gathered from the tables they have just
  // filled.
  if (RebuildPCTags) UpPCTags(pc_id);
  last_pc_id_ = pc_id;
}

void TIDM::RefreshTableList() {
  varnex::TVARNEXDatabaseManager* db = database_->Handle();
  // Taken before the listing: a change while it runs shows at the next file.
  varnex::TVARNEXDiskEntryStamp now;
  const bool stamped = db->DirectoryStamp(now);
  if (stamped && tables_folder_ == now) return;
  // Cleared before listing, so that if the listing throws, no old stamp vouches for a half-filled
  // list. Without a stamp the folder is listed again for each file.
  tables_folder_.reset();
  db->ListTableNames(tables_);
  std::sort(tables_.begin(), tables_.end());
  if (stamped) tables_folder_ = now;
}

bool TIDM::HasTable(const std::string& table) {
  const auto at = std::lower_bound(tables_.begin(), tables_.end(), table);
  if (at != tables_.end() && *at == table) return true;
  // Listed just now: the listing holds.
  if (!tables_folder_) return false;
  // With a stamp the list may date from an earlier file, so the engine is asked before a name
  // counts as missing. A table found this way is inserted at its sorted place, which the next
  // lower_bound depends on.
  if (!database_->Handle()->TableExists(table, false, false)) return false;
  tables_.insert(at, table);
  return true;
}

std::int32_t TIDM::WritePC(const ScanSection& basic) {
  // Exactly one row (two lines) or no declarations at all.
  if (basic.rows.size() != 1) Fail("List index out of bounds (1)");
  const std::vector<std::string>& row = basic.rows[0];
  if (!PCIDTab->Active()) PCIDTab->Open();
  TField* host = PCIDTab->FieldByName("HOSTNAME");
  // Looked up as it is stored, so long or padded names find their row again.
  const int h = basic.FieldIndex("HOSTNAME");
  const std::string stored = RowText(row, h, host->Size());
  // Searches HOST_IDX, set in the constructor. A known host is updated and keeps its PC_ID, and an
  // unknown one gets a new row.
  if (PCIDTab->FindKey({platform::db::Variant(stored)}))
    PCIDTab->Edit();
  else
    PCIDTab->Insert();
  PCIDTab->FieldByName("ACTIVE")->SetAsBoolean(true);
  for (size_t i = 0; i < basic.fields.size(); ++i) {
    const std::string& type = basic.fields[i].type;
    // Type "f" is left out here just as ColumnOf leaves it out when basic is true.
    if (type != "s" && type != "i" && type != "b" && type != "ts") continue;
    if (basic.fields[i].name == "PC_ID") continue;  // the key is the import's, never the file's
    SetValue(ColumnOf(PCIDTab->FieldByName(basic.fields[i].name), type, true), row[i]);
  }
  PCIDTab->Post();
  // Read after Post, when a newly inserted row has its key as well.
  return PCIDTab->FieldByName("PC_ID")->AsInteger();
}

// Decides once per column how its texts are converted. A null field or an unknown type gives
// kSkip, so the value is ignored and the import goes on.
TIDM::Column TIDM::ColumnOf(TField* field, const std::string& type, bool basic) {
  Column c{field, ValueKind::kSkip, 0};
  if (!field) return c;
  if (type == "s") {
    c.kind = ValueKind::kText;
    // Width 0 means no cut, which applies to text going into fields that are not string fields.
    c.width = IsStringField(field) ? field->Size() : 0;
  } else if (type == "i" || type == "b") {
    c.kind = ValueKind::kInteger;
  } else if (type == "ts") {
    c.kind = ValueKind::kTimestamp;
  } else if (type == "f" && !basic) {
    c.kind = ValueKind::kFloat;
  }
  return c;
}

void TIDM::SetValue(const Column& c, std::string_view text) {
  switch (c.kind) {
    case ValueKind::kSkip:
      break;
    case ValueKind::kText:
      // Section text is Windows-1252, the engine's own.
      c.field->SetAsAnsiString(TrimScanText(text, c.width));
      break;
    case ValueKind::kInteger:
      // A text that is no number clears the field, so an edited row does not keep its old value.
      // Timestamps do the same, while floats become 0.
      if (auto v = ConvertScanInteger(text)) c.field->SetAsInteger(*v);
      else c.field->Clear();
      break;
    case ValueKind::kTimestamp:
      if (auto v = scan::ConvertScanTimestamp(text)) c.field->SetAsDateTime(*v);
      else c.field->Clear();
      break;
    case ValueKind::kFloat:
      c.field->SetAsFloat(ConvertScanFloat(text, DecimalSeparator));
      break;
  }
}

void TIDM::WriteSection(const std::string& file_name, const ScanSection& section, std::int32_t pc_id) {
  const std::string table = "TPC_" + section.name;
  SectionTable& st = SectionTableOf(table);
  if (!st.DeleteQuery->Prepared()) st.DeleteQuery->Prepare();
  st.DeleteQuery->ParamByName("PC_ID")->SetAsInteger(pc_id);
  // Deletes before looking at the new rows, so a section that is present but empty removes what
  // the PC had there. A section absent from the file leaves its old rows in place.
  st.DeleteQuery->ExecSQL();
  if (section.rows.empty()) return;

  const bool programs = section.name == "PROGRAMS";
  // FindProgramColumns and WriteProgram work on this member, so it has to be set and open before
  // the row loop.
  InsertTab = st.InsertTab.get();
  if (!InsertTab->Active()) InsertTab->Open();
  std::vector<Column> columns;
  TField* pc_field = InsertTab->FieldByName("PC_ID");
  // PC_ID is the import's: a file declaring it cannot put rows under another PC.
  if (!programs)
    for (const scan::ScanField& f : section.fields)
      columns.push_back(ColumnOf(f.name == "PC_ID" ? nullptr : InsertTab->FieldByName(f.name), f.type, false));
  if (programs && !ProgramsTab->Active()) ProgramsTab->Open();
  std::optional<ProgramColumns> program_columns;

  for (const std::vector<std::string>& row : section.rows) {
    try {
      if (programs) {
        // Looked up once per section, but inside the try, so that a failure here also gets the
        // file name added to its message.
        if (!program_columns) program_columns = FindProgramColumns(section);
        WriteProgram(*program_columns, row, pc_id);
        continue;
      }
      InsertTab->Insert();
      pc_field->SetAsInteger(pc_id);
      // columns runs parallel to the section's fields, so each row must hold a value for every
      // declared field.
      for (size_t i = 0; i < columns.size(); ++i) SetValue(columns[i], row[i]);
      InsertTab->Post();
    } catch (const std::exception& e) {
      // Takes the table out of its insert state. The error then goes up to Import, so one bad row
      // undoes the whole file.
      if (InsertTab->Active()) InsertTab->Cancel();
      // The engine's error stays inside, so a lock or a full disk is still told from bad values.
      std::throw_with_nested(std::runtime_error(std::string(e.what()) + " Import Error on File " + file_name));
    }
  }
}

// Collects positions in the scan row and the matching table fields, so the rows need no lookup by
// name. A position of -1 marks a column the section does not declare.
TIDM::ProgramColumns TIDM::FindProgramColumns(const ScanSection& s) {
  ProgramColumns c{};
  c.sha = s.FieldIndex("SHA");
  c.produkt = s.FieldIndex("PRODUKT");
  c.version = s.FieldIndex("SWVERSION");
  c.isos = s.FieldIndex("ISOS");
  c.company = s.FieldIndex("COMPANY");
  c.url = s.FieldIndex("URLINFOABOUT");
  c.pos = s.FieldIndex("POS");
  varnex::TVARNEXTable& t = *InsertTab;
  c.pc_id = t.FieldByName("PC_ID");
  c.programs_id = t.FieldByName("PROGRAMS_ID");
  c.pos_field = t.FieldByName("POS");
  int k = 0;
  // extra and extra_fields share one index, and WriteProgram loops over exactly these four.
  for (const char* name : {"UNINSTALL", "LIZENZKEY", "INSTALLSOURCE", "INSTALLDATE"}) {
    c.extra[k] = s.FieldIndex(name);
    c.extra_fields[k++] = t.FieldByName(name);
  }
  varnex::TVARNEXTable& p = *ProgramsTab;
  c.unused = p.FieldByName("PROGNOTUSE");
  c.entry_id = p.FieldByName("PROGRAMS_ID");
  c.entry_company = p.FieldByName("COMPANY");
  c.entry_isos = p.FieldByName("ISOS");
  c.entry_produkt = p.FieldByName("PRODUKT");
  c.entry_sha = p.FieldByName("SHA");
  c.entry_version = p.FieldByName("SWVERSION");
  c.entry_url = p.FieldByName("URLINFOABOUT");
  c.entry_created = p.FieldByName("CREATEDATE");
  c.entry_tags = p.FieldByName("PROGTAGS");
  return c;
}

// Finds the program's shared entry by cache, then by name and version, then by SHA, and adds one
// only if all three miss. Returns its PROGRAMS_ID.
std::int32_t TIDM::CatalogueEntry(const ProgramColumns& c, const std::vector<std::string>& row) {
  // The key goes to the index as the scan's Windows-1252 bytes; UTF-8 only for a new entry or the log.
  const std::array<std::string_view, 2> key{RowBytes(row, c.produkt, 100), RowBytes(row, c.version, 100)};
  // The zero byte keeps the pairs apart: "ab" with "c" and "a" with "bc" would otherwise share the
  // key "abc".
  catalogue_key_.assign(key[0]).push_back('\0');
  catalogue_key_.append(key[1]);
  // A hit skips the PROGNOTUSE test, which is sound because an entry is cached only after it was
  // found or set to in use, and the cache is dropped when the table's mark changes.
  if (const auto known = catalogue_.find(catalogue_key_); known != catalogue_.end()) return known->second;
  varnex::TVARNEXTable& p = *ProgramsTab;
  if (p.FindAnsiKey(key)) {
    // An entry marked in use already stays as it is (the same row, without a write).
    const platform::db::Variant unused = c.unused->AsVariant();
    // A Null counts as not yet marked and is written as false as well.
    if (platform::db::VarIsClear(unused) || unused.AsBoolean()) {
      p.Edit();
      c.unused->SetAsBoolean(false);
      p.Post();
    }
    const std::int32_t id = c.entry_id->AsInteger();
    catalogue_.emplace(catalogue_key_, id);
    return id;
  }
  const std::string produkt = platform::db::AnsiToUtf8(key[0]);
  const std::string version = platform::db::AnsiToUtf8(key[1]);
  // Name and version concatenated can give the SHA of another pair: link to that entry.
  const std::string sha = RowText(row, c.sha, 40);
  if (!ShaTab->Active()) ShaTab->Open();
  if (ShaTab->FindKey({platform::db::Variant(sha)})) {
    const std::int32_t id = ShaTab->FieldByName("PROGRAMS_ID")->AsInteger();
    if (OnLog)
      OnLog("SHA " + sha + " of \"" + produkt + "\" \"" + version + "\" is that of \"" +
            ShaTab->FieldByName("PRODUKT")->AsString() + "\" \"" + ShaTab->FieldByName("SWVERSION")->AsString() +
            "\": linked to PROGRAMS_ID " + std::to_string(id));
    // This pair is not cached, so a later row with it comes here again and is logged again.
    return id;
  }
  const auto isos = RowInteger(row, c.isos);
  // Checked before Insert, so a bad value leaves no half-filled record in ProgramsTab.
  if (!isos) Fail("ISOS is not an integer");
  const std::string company = RowText(row, c.company, 100);
  p.Insert();
  c.entry_company->SetAsString(company);
  c.entry_isos->SetAsInteger(*isos);
  c.entry_produkt->SetAsString(produkt);
  c.entry_sha->SetAsString(sha);
  c.entry_version->SetAsString(version);
  c.entry_url->SetAsString(RowText(row, c.url, 128));
  c.entry_created->SetAsDateTime(Today());
  c.entry_tags->SetAsString(produkt + "," + version + "," + company);
  c.unused->SetAsBoolean(false);
  p.Post();
  const std::int32_t id = c.entry_id->AsInteger();
  catalogue_.emplace(catalogue_key_, id);
  return id;
}

void TIDM::WriteProgram(const ProgramColumns& c, const std::vector<std::string>& row, std::int32_t pc_id) {
  const auto pos = RowInteger(row, c.pos);
  // Checked before the catalogue is touched, so a row refused for its position adds no program
  // entry.
  if (!pos) Fail("POS is not an integer");
  std::int32_t id = 0;
  try {
    id = CatalogueEntry(c, row);
  } catch (...) {
    // An Edit or Insert may still be pending in ProgramsTab; WriteSection cancels only InsertTab.
    if (ProgramsTab->Active()) ProgramsTab->Cancel();
    throw;
  }
  varnex::TVARNEXTable& t = *InsertTab;
  t.Insert();
  c.pc_id->SetAsInteger(pc_id);
  c.programs_id->SetAsInteger(id);
  c.pos_field->SetAsInteger(*pos);
  // These texts go in as Windows-1252 bytes, cut to each field's size; an undeclared column is
  // stored as empty text.
  for (int k = 0; k < 4; ++k) c.extra_fields[k]->SetAsAnsiString(RowBytes(row, c.extra[k], c.extra_fields[k]->Size()));
  t.Post();
}

void TIDM::UpPCTags(std::int32_t pc_id) {
  // The query text is fixed in the constructor, so only the parameter changes from PC to PC.
  UpdatePCTagsQuery->ParamByName("PC_ID")->SetAsInteger(pc_id);
  UpdatePCTagsQuery->ExecSQL();
  UpdatePCTagsQuery->Close();
}

}  // namespace client
