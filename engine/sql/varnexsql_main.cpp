// varnexsql DIR [SQL...]: runs SQL statements against the local database folder DIR and
// prints the rows of each SELECT as sqlite3's list mode does (values joined by "|", NULL
// as empty, one row per line, no header). The statements come from the arguments, or from
// standard input when there are none; a text holds any number of statements split at ";".
// The first error goes to standard error and ends the run with exit code 1 (2: usage;
// --help prints the usage on standard output).
// VERIFY TABLE prints nothing for a sound table; for a damaged one it prints the check's log
// lines and ends the run with exit code 1. REPAIR TABLE prints the log lines of a damaged
// table, then the records kept and dropped and the copies of the files it kept first.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_scriptsplit.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace {

using namespace varnex;

std::string Digits(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

std::string DateText(TVARNEXDateTime value) {
  int y = 0, m = 0, d = 0;
  if (!DecodeDate(value, y, m, d)) return {};
  return Digits(y, 4) + "-" + Digits(m, 2) + "-" + Digits(d, 2);
}

std::string TimeText(TVARNEXDateTime value) {
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(value, h, n, s, ms);
  return Digits(h, 2) + ":" + Digits(n, 2) + ":" + Digits(s, 2) + (ms ? "." + Digits(ms, 3) : "");
}

// A REAL as sqlite3 prints it: 15 significant digits, ".0" on whole numbers.
std::string FloatText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  if (std::isfinite(v) && s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// The field's value as text; blank fields are empty.
std::string FieldText(TVARNEXCursor& c, const TVARNEXFieldDefinition& d, std::uint8_t* record) {
  if (d.DataType == dtBlob) {
    std::string bytes(c.OpenBlob(d.FieldNum, record, 0), '\0');
    if (!bytes.empty()) c.GetBlob(d.FieldNum, record, 0, bytes.data(), std::uint32_t(bytes.size()));
    c.FreeBlob(d.FieldNum, record);
    return bytes;
  }
  std::vector<std::uint8_t> v(std::max<std::size_t>(d.DataSize, 8) + 1, 0);
  bool blank = false;
  c.GetField(d.FieldNum, record, v.data(), blank);
  if (blank) return {};
  auto as = [&](auto sample) {
    decltype(sample) x;
    std::memcpy(&x, v.data(), sizeof x);
    return x;
  };
  switch (d.DataType) {
    case dtString: return std::string(reinterpret_cast<const char*>(v.data()), strnlen(reinterpret_cast<const char*>(v.data()), d.DataSize));
    case dtBoolean: return as(std::int16_t{}) ? "1" : "0";
    case dtSmallInt: return std::to_string(as(std::int16_t{}));
    case dtWord: return std::to_string(as(std::uint16_t{}));
    case dtInteger: return std::to_string(as(std::int32_t{}));
    case dtLargeInt: return std::to_string(as(std::int64_t{}));
    case dtFloat: return FloatText(as(double{}));
    case dtBCD: return FloatText(NumericValueAsFloat(dtBCD, v.data()));
    case dtDate: return DateText(DayNumberToDateTime(as(std::int32_t{})));
    case dtTime: return TimeText(as(std::int32_t{}) / 86400000.0);
    case dtTimeStamp: {
      const TVARNEXDateTime t = MSecsToDateTime(as(double{}));
      return DateText(t) + " " + TimeText(t);
    }
    default: return {};
  }
}

void PrintRows(TVARNEXCursor& c, std::ostream& out) {
  std::vector<const TVARNEXFieldDefinition*> fields;
  for (int pos = 1; pos <= c.FieldCount(); ++pos) {
    const TVARNEXFieldDefinition* d = c.GetFieldDefinitionByPos(pos);
    if (!d->Hidden) fields.push_back(d);
  }
  std::vector<std::uint8_t> record(c.RecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == ReadOK) {
    std::string line;
    for (std::size_t k = 0; k < fields.size(); ++k) line += (k ? "|" : "") + FieldText(c, *fields[k], record.data());
    out << line << '\n';
  }
}

// Line and column just after the `length` characters of text from `from`, counted from (line, column).
void Advance(const std::string& text, std::size_t from, std::size_t length, std::uint32_t& line,
             std::int32_t& column) {
  for (std::size_t k = from; k < from + length && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

constexpr std::size_t npos = std::string::npos;

// VERIFY and REPAIR TABLE speak: a table found damaged prints the check's log lines; REPAIR
// then prints what it kept and dropped and where the files before it are. False (exit 1)
// after a VERIFY that found damage.
bool ReportCheck(const TVARNEXStatementManager& s, const std::vector<std::string>& log, std::ostream& out) {
  const bool verify = s.StatementType() == qtVerifyTable;
  if (!verify && s.StatementType() != qtRepairTable) return true;
  if (!s.TableValid)
    for (const std::string& line : log) out << line << '\n';
  if (!verify && s.RecordsAfter >= 0) {
    out << "Records kept: " << s.RecordsAfter;
    if (s.RecordsBefore >= 0) out << ", dropped: " << std::max(s.RecordsBefore - s.RecordsAfter, 0);
    out << '\n';
  }
  if (!verify && !s.KeptFiles.empty()) {
    out << "The files before the repair are kept as:";
    for (const std::string& f : s.KeptFiles) out << ' ' << f.substr(f.find_last_of("/\\") + 1);
    out << '\n';
  }
  return !verify || s.TableValid;
}

// Runs every statement of text; false after an error (reported on standard error).
bool RunText(TVARNEXDatabaseManager* db, const std::string& text) {
  std::uint32_t line = 1;
  std::int32_t column = 1;
  std::size_t pos = 0;
  for (;;) {
    if (!SQLHoldsStatement(text, pos)) return true;
    TVARNEXStatementManager statement(db);
    std::vector<std::string> log;
    statement.OnLog = [&log](const std::string& line) { log.push_back(line); };
    std::size_t length = npos;
    try {
      const std::size_t end = SQLStatementEnd(text, pos);
      if (end != npos) {
        try {
          statement.PrepareStatement(text.substr(pos, end - pos), line, column);
          length = end - pos;
        } catch (const std::exception&) {
          // Not reported from the slice: the whole rest is parsed below and its failure
          // reported exactly as it reads there.
        }
      }
      if (length == npos) {
        length = text.size() - pos;
        statement.PrepareStatement(text.substr(pos), line, column);
      }
      if (statement.ParametersCount > 0) {
        std::cerr << "varnexsql: the statement has \"?\" parameters, which the shell cannot bind\n";
        return false;
      }
      TVARNEXCursor* result = nullptr;
      statement.ExecuteStatement(result);
      if (result) PrintRows(*result, std::cout);
      if (!ReportCheck(statement, log, std::cout)) return false;
    } catch (const EVARNEXSupportError& e) {
      const auto& d = e.Details();
      if (e.ErrorCode() == VARNEX_SQLPARSE_ERROR)
        std::cerr << "varnexsql: SQL parsing error - " << d.Message << " at line " << d.Line << ", column "
                  << d.Column << '\n';
      else
        std::cerr << "varnexsql: SQL execution error - " << d.Message << '\n';
      return false;
    } catch (const std::exception& e) {
      std::cerr << "varnexsql: " << e.what() << '\n';
      return false;
    }
    const std::size_t consumed = std::min(length, std::size_t(std::max(statement.RestOffset(), 0)));
    if (SQLTokenStart(text, pos + consumed) >= text.size()) return true;
    Advance(text, pos, consumed, line, column);
    pos += consumed;
  }
}

}  // namespace

constexpr char kUsage[] =
    "usage: varnexsql DIR [SQL...]\n"
    "Runs the SQL statements (split at \";\") against the database folder DIR and prints the\n"
    "rows of each SELECT, values joined by \"|\", NULL as empty. Without SQL arguments the\n"
    "statements come from standard input. Exit status: 0 done, 1 an error, 2 usage.\n";

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage;
    return 0;
  }
  if (argc < 2 || argv[1][0] == '\0') {
    std::cerr << kUsage;
    return 2;
  }
  std::string dir = argv[1];
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::cerr << "varnexsql: database folder " << dir << " does not exist\n";
    return 1;
  }
  if (dir.back() != '/') dir += '/';
  try {
    TVARNEXEngineManager engine;
    engine.Initialize("varnex.lck");
    TVARNEXSessionManager* session = engine.StartSession();
    TVARNEXDatabaseManager* db = session->OpenDatabase("DB", dir, false, false, false);
    std::vector<std::string> texts(argv + 2, argv + argc);
    if (texts.empty()) texts.emplace_back(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    for (const auto& t : texts) {
      if (!RunText(db, t)) {
        std::cout.flush();
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "varnexsql: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
