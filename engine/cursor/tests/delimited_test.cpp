// Delimited text: an export read back by the import and by Python's csv module, the format's
// edge cases as a table of files, and lines crossing and exceeding the 64 KiB buffer.
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/storage/varnexen_session.h"

namespace varnex {
namespace {

using testing::Field;
using testing::FileBytes;
using testing::Index;
using testing::TableChecker;

// Runs the delimited export and import on real files in the fixture's directory and compares what
// ends up in the tables. Data flows from text written to disk, through an import with fixed date,
// time and decimal formats, into a fresh table whose records are then turned back into strings;
// the round-trip test fills the source table directly and exports it first. An import that throws
// keeps the rows read before the bad line, so table contents are checked after failures too.
class DelimitedTest : public testing::CursorFixture {
 protected:
  // T: ID integer, NAME varchar(40), AMOUNT float, DAY date, NOTE memo; N integer with default 5.
  TVARNEXCursor* Table(const std::string& Name) {
    auto note = Field(5, "NOTE", dtBlob);
    note.SubType = stMemo;
    auto n = Field(6, "N", dtInteger);
    // The default is given as text. No test supplies N, so a 5 in that column shows that the
    // default was applied.
    n.Default.Set("5");
    return Create(Name,
                  {Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 40), Field(3, "AMOUNT", dtFloat),
                   Field(4, "DAY", dtDate), note, n});
  }
  std::vector<TVARNEXFieldDefinition> All(TVARNEXCursor& c) {
    std::vector<TVARNEXFieldDefinition> out;
    // Field positions count from 1, so the loop includes FieldCount() itself.
    for (int pos = 1; pos <= c.FieldCount(); ++pos) out.push_back(*c.GetFieldDefinitionByPos(pos));
    return out;
  }
  std::string Write(const std::string& Name, const std::string& Bytes) {
    const std::string path = dir.Root() + "/" + Name;
    // Binary mode keeps each CR, LF and zero byte as given. The unnamed stream is destroyed at the
    // end of the statement, which flushes and closes the file before its path is handed to the
    // importer.
    std::ofstream(path, std::ios::binary) << Bytes;
    return path;
  }
  std::int32_t Import(TVARNEXCursor& c, const std::string& Path, bool Headers,
                      std::vector<TVARNEXFieldDefinition> Fields = {}) {
    // Without a header line the columns must be named by the caller, so an empty list becomes all
    // fields of the table. With a header line the list stays empty, the count passed is 0, and the
    // header supplies the columns.
    if (Fields.empty() && !Headers) Fields = All(c);
    return c.ImportTable(Path, ',', static_cast<std::uint16_t>(Fields.size()), Fields, "yyyy-mm-dd", "hh:nn:ss",
                         '.', Headers, false);
  }
  // Every record in physical order, one text per field ("<null>" for a null).
  static std::vector<std::vector<std::string>> Rows(TVARNEXCursor& c) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::uint8_t> r(c.RecordSize());
    // Physical order makes the rows come out in the order they were appended, which the
    // comparisons rely on. The cursor is left in that order, at its end.
    c.SetIndexPos(PhysicalOrderPosition);
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == ReadOK) {
      std::vector<std::string> row;
      for (int pos = 1; pos <= c.FieldCount(); ++pos) {
        const TVARNEXFieldDefinition& d = *c.GetFieldDefinitionByPos(pos);
        // A field starts with a flag byte, 0 for null, and its value follows one byte later.
        if (r[d.Offset] == 0) {
          row.push_back("<null>");
          continue;
        }
        const std::uint8_t* v = &r[d.Offset + 1u];
        if (d.DataType == dtString) {
          row.emplace_back(reinterpret_cast<const char*>(v));
        } else if (d.DataType == dtFloat) {
          double x = 0;
          // The value sits at an arbitrary byte offset, so it is copied out rather than read
          // through a double pointer that might be misaligned.
          std::memcpy(&x, v, 8);
          row.push_back(std::to_string(x));
        } else if (d.DataType == dtBlob) {
          row.push_back("<blob>");
        } else {
          // Integers and dates both take this branch as 4-byte values, so a date appears as its
          // day number, such as 738000 for 2021-07-29.
          std::int32_t x = 0;
          std::memcpy(&x, v, 4);
          row.push_back(std::to_string(x));
        }
      }
      rows.push_back(row);
    }
    return rows;
  }
  static void Add(TVARNEXCursor& c, std::int32_t Id, const char* Name, double Amount, std::int32_t Day) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.PutField(1, r.data(), &Id);
    // A null Name or a zero Day skips PutField, leaving the field as InitRecord set it, which the
    // tests expect to be null.
    if (Name) c.PutField(2, r.data(), Name);
    c.PutField(3, r.data(), &Amount);
    if (Day) c.PutField(4, r.data(), &Day);
    c.AppendRecord(r.data());
  }
};

TEST_F(DelimitedTest, ExportReadsBackThroughTheImportAndPythonsCsvModule) {
  TVARNEXCursor* s = Table("S");
  Add(*s, 1, "plain", 1.5, 738000);
  Add(*s, 2, "line\r\nbreak, \"quoted\"", -2.25, 0);
  Add(*s, 3, nullptr, 0, 738001);
  // The importer accepts single quotes as quoting too, so a value that begins with one must still
  // come back with its quotes intact.
  Add(*s, 4, "'single' ,, \"\"", 1e6, 738002);
  const std::string path = dir.Root() + "/out.txt";
  EXPECT_EQ(s->ExportTable(path, ',', 6, All(*s), "yyyy-mm-dd", "hh:nn:ss", '.', true, false), 4);

  TVARNEXCursor* t = Table("T");
  EXPECT_EQ(Import(*t, path, true), 4);
  auto expected = Rows(*s);
  for (auto& row : expected) row[4] = "<null>";  // blobs are written empty
  EXPECT_EQ(Rows(*t), expected);
  EXPECT_EQ(TableChecker(*t).Check(), "");

  // The same cells as Python's csv module reads them.
  const std::string script =
      "import csv,sys\n"
      "for row in csv.reader(open(sys.argv[1], newline='', encoding='cp1252')):\n"
      "  sys.stdout.write('|'.join(row).replace('\\r','\\\\r').replace('\\n','\\\\n') + '\\n')\n";
  const std::string scriptPath = Write("read.py", script);
  // The timeout turns a hanging interpreter into a nonzero exit status, which the check after
  // pclose reports.
  FILE* p = ::popen(("timeout 60 /usr/bin/python3 " + scriptPath + " " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string got;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) got.append(chunk, n);
  ASSERT_EQ(WEXITSTATUS(::pclose(p)), 0);
  // The script escapes CR and LF, so each record fills one line here even when a value holds a
  // line break. Nulls show as nothing between two bars.
  EXPECT_EQ(got,
            "ID|NAME|AMOUNT|DAY|NOTE|N\n"
            "1|plain|1.5|2021-07-29||5\n"
            "2|line\\r\\nbreak, \"quoted\"|-2.25|||5\n"
            "3||0|2021-07-30||5\n"
            "4|'single' ,, \"\"|1000000|2021-07-31||5\n");
}

TEST_F(DelimitedTest, FormatCasesAsFiles) {
  struct Case {
    const char* name;
    // A std::string with an explicit length can carry the zero byte of the last case, where a C
    // string would end early.
    std::string text;
    bool headers;
    std::vector<std::string> ids;  // the ID and NAME of each row added, or
    std::string error;             // the message (and line:column) of the error
  };
  const std::vector<Case> cases{
      {"last line without CR LF", "1,a\r\n2,b", false, {"1 a", "2 b"}, ""},
      {"empty lines add nothing", "\r\n1,a\r\n\r\n\r\n2,b\r\n", false, {"1 a", "2 b"}, ""},
      {"quoted delimiter and quote", "1,\"x,\"\"y\"\"\"\r\n2,'it''s'\r\n", false, {"1 x,\"y\"", "2 it's"}, ""},
      {"blanks before a value, trailing ones kept", "  3,  ab  \r\n", false, {"3 ab"}, ""},
      {"a missing value keeps the default", "1,,\r\n", false, {"1 <null>"}, ""},
      {"header line", "NAME,ID\r\nq,7\r\n", true, {"7 q"}, ""},
      {"too many values", "1,a\r\n2,b,3,4,5,6,7\r\n", false, {"1 a"}, "Invalid number of fields in import data@2:5"},
      {"empty header line", "\r\nID\r\n1\r\n", true, {}, "No fields specified in import data@1:2"},
      {"unclosed quote", "1,\"abc\r\n", false, {}, "Expected \" but instead found \"abc"},
      {"CR without LF", "1,a\rb\r\n", false, {}, "Expected LF but instead found b in import data@1:5"},
      {"two values in a column", "1,\"a\"b\r\n", false, {}, "Expected , but instead found b in import data@1:6"},
      {"not a number", "1,a\r\nx,b\r\n", false, {"1 a"}, "Invalid expression x found  in import data@2:1"},
      {"a zero byte inside", std::string("1,a\r\n2,b\0\r\n3,c\r\n", 16), false, {"1 a"}, "Invalid expression"},
  };
  for (const Case& c : cases) {
    TVARNEXCursor* t = Table("T");
    std::vector<TVARNEXFieldDefinition> fields;
    if (!c.headers) fields = {*t->GetFieldDefinitionByPos(1), *t->GetFieldDefinitionByPos(2)};
    std::string error;
    try {
      Import(*t, Write("in.txt", c.text), c.headers, fields);
    } catch (const EVARNEXEngineError& e) {
      EXPECT_EQ(e.ErrorCode, VARNEX_IMPORTERROR) << c.name;
      error = e.ErrorMessage + "@" + std::to_string(e.ErrorLine) + ":" + std::to_string(e.ErrorColumn);
    }
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.name;
    } else {
      // Just the beginning is compared, so a case may leave out the position or the rest of the
      // message.
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name << ": " << error;
    }
    std::vector<std::string> ids;
    for (auto& row : Rows(*t)) {
      ids.push_back(row[0] + " " + row[1]);
      if (c.error.empty()) {
        EXPECT_EQ(row[5], "5") << c.name;
      }
    }
    EXPECT_EQ(ids, c.ids) << c.name;
    // The table is closed and removed so that the next case can create T again from nothing.
    t->CloseCursor();
    t->DeleteTable();
    delete t;
  }
  // A header naming a field the table lacks.
  TVARNEXCursor* t = Table("T");
  // An unknown column name gives a different code from the malformed data above.
  EXPECT_EQ(testing::CodeOf([&] { Import(*t, Write("in.txt", "ID,COLOUR\r\n1,red\r\n"), true); }), VARNEX_OUTOFRANGE);
  // Export without fields.
  std::vector<TVARNEXFieldDefinition> none;
  EXPECT_EQ(testing::CodeOf([&] {
              t->ExportTable(dir.Root() + "/x.txt", ',', 0, none, "yyyy-mm-dd", "hh:nn:ss", '.', false, false);
            }),
            VARNEX_EXPORTERROR);
}

TEST_F(DelimitedTest, LinesAcrossTheBufferBoundaryAndLongerThanIt) {
  // Lines of varying length, so that several cross the 65,536-byte boundaries, one of them a
  // quoted value holding a line break right at the first boundary.
  std::string text;
  std::vector<std::string> names;
  bool placed = false;
  for (int k = 1; text.size() < 200000; ++k) {
    std::string name = std::string(static_cast<std::size_t>(k % 37), 'a' + static_cast<char>(k % 26));
    // This picks a line starting at offset 65507 to 65535. With its 29-byte name the line is at
    // least 35 bytes long, so it must cross offset 65536.
    if (!placed && text.size() < 65536 && text.size() + 30 > 65536) {
      name = "cut\r\nhere" + std::string(20, 'z');
      placed = true;
    }
    names.push_back(name);
    text += std::to_string(k) + ",\"" + name + "\"\r\n";
  }
  TVARNEXCursor* t = Table("T");
  const std::int32_t added = Import(*t, Write("big.txt", text), false,
                                    {*t->GetFieldDefinitionByPos(1), *t->GetFieldDefinitionByPos(2)});
  // A fatal check, because the loop below indexes the rows by the number of names.
  ASSERT_EQ(added, static_cast<std::int32_t>(names.size()));
  const auto rows = Rows(*t);
  for (std::size_t k = 0; k < names.size(); ++k) {
    ASSERT_EQ(rows[k][0], std::to_string(k + 1));
    // Every 37th name has length 0 and is written as "", which the importer stores as null.
    ASSERT_EQ(rows[k][1], names[k].empty() ? "<null>" : names[k]) << k;
  }
  // Other lines can be longer than the 29-byte window and step over it, so this confirms that the
  // special value was really written.
  EXPECT_TRUE(placed);

  // A line longer than the buffer is refused, naming its line; the lines before it stay.
  TVARNEXCursor* u = Table("U");
  // The second line has 70004 bytes before its CR LF, more than the 65,536 of the buffer.
  const std::string longLine = "1,a\r\n2,\"" + std::string(70000, 'x') + "\"\r\n3,c\r\n";
  try {
    Import(*u, Write("long.txt", longLine), false, {*u->GetFieldDefinitionByPos(1), *u->GetFieldDefinitionByPos(2)});
    ADD_FAILURE() << "imported";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_IMPORTERROR);
    EXPECT_EQ(e.ErrorLine, 2u);
  }
  EXPECT_EQ(u->TotalRecordCount(), 1);
}

}  // namespace
}  // namespace varnex
