// The scan import: value conversion, the PC row and the section rows, the catalogue, one
// transaction per file, the search text and the refusals of bad files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "client/ImportData.h"
#include "client/tests/import_test_util.h"
#include "engine/components/varnexdb_query.h"
#include "platform/db/variants.h"

namespace client {
namespace {

using namespace client::testing;
using varnex::testing::ScratchDir;

// Each test works on its own copy of the template database, made in a scratch folder by the
// constructor, so imports in one test can't be seen by another. Most tests write scan files with
// Scan, import them through db->import and then read the tables back.
class ImportTest : public ::testing::Test {
 protected:
  ImportTest() {
    CopyTemplateDatabase(folder.Path("db"));
    db = std::make_unique<ImportDatabase>(folder.Path("db"));
  }
  std::string Scan(const std::string& name, const std::vector<FixtureSection>& sections) {
    const std::string path = folder.Path(name);
    WriteScan(path, sections);
    return path;
  }
  // The message of the import's failure ("" when it succeeds).
  std::string Failure(const std::string& path) {
    // This runs a real import each time it is called, so a file that succeeds has changed the
    // database afterwards. The bool result is dropped: a file that makes ImportFromFile return
    // false without throwing, such as a missing one, also yields "".
    try {
      db->import->ImportFromFile(path);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // With the default of -1 the rows of the whole table are counted, whichever PC they belong to; a
  // real PC_ID narrows the count to that PC.
  size_t Count(const std::string& table, int pc_id = -1) { return db->Rows(table, pc_id).size(); }

  // Must stay declared before db. Members are destroyed in reverse order, so the database object
  // goes away while the folder holding its files still exists.
  ScratchDir folder;
  std::unique_ptr<ImportDatabase> db;
};

// One row in which only the model varies, so a test can tell from SYSTEMMODEL which file's BIOS
// row is in the table.
FixtureSection BiosSection(const std::string& model) {
  return {"BIOS",
          "POS=i,SYSTEMMODEL=s,SYSTEMMANUFACTURER=s,SYSTEMSERIAL=s,MAINBOARDMODEL=s,MAINBOARDMANUFACTURER=s,"
          "MAINBOARDSERIAL=s",
          {{"1", model, "Maker", "S-1", "MB", "MBMaker", "MBS"}}};
}
// Makes one row per entry and numbers POS from 1, so {"5", "6"} becomes POS 1 with major 5 and POS
// 2 with major 6. The versions are what tests look at to see which file's rows were stored.
FixtureSection OsSection(const std::vector<std::string>& majors) {
  FixtureSection s{"OS", "POS=i,OSTYPE=s,OSNAME=s,MAJORVERSION=i", {}};
  int pos = 1;
  for (const std::string& m : majors) s.rows.push_back({std::to_string(pos++), "Windows 10", "Debian", m});
  return s;
}

TEST(ImportConversion, ValuesAsDeclared) {
  // Blanks and control characters go from both ends, and a limit of 0 means no cut. Trimming comes
  // before cutting: with limit 3, "  abcdef  " gives "abc", while cutting first would leave just
  // "a".
  EXPECT_EQ(ConvertScanText(" \t abc \r\x01", 0), "abc");
  EXPECT_EQ(ConvertScanText("  abcdef  ", 3), "abc");
  EXPECT_EQ(ConvertScanText("\xE4\xF6\xFC", 2), "\xE4\xF6");  // Windows-1252 bytes count one each

  struct IntCase { const char* text; std::optional<int32_t> want; };
  // The whole text has to be a decimal 32-bit integer. 2147483648 is one above the largest
  // int32_t, and " 1" is refused because this conversion does not trim. Failure is an empty
  // optional, not 0, so a caller can tell a bad value from a real zero.
  for (const IntCase& c : {IntCase{"12", 12}, {"-7", -7}, {"+3", 3}, {"12x", {}}, {"", {}}, {" 1", {}},
                           {"2147483648", {}}, {"0x10", {}}, {"1.0", {}}})
    EXPECT_EQ(ConvertScanInteger(c.text), c.want) << c.text;

  // Only the separator passed in is accepted, and anything unreadable becomes 0. Unlike the
  // integer conversion, the result doesn't show whether the text was bad or really zero.
  EXPECT_EQ(ConvertScanFloat("3,5", '.'), 0);
  EXPECT_EQ(ConvertScanFloat("3.5", '.'), 3.5);
  EXPECT_EQ(ConvertScanFloat("3,5", ','), 3.5);
  EXPECT_EQ(ConvertScanFloat("3.5", ','), 0);
  EXPECT_EQ(ConvertScanFloat("-2e3", '.'), -2000);
  // "inf" and "nan" are refused although the C library's parser would take them, and "1e999" is
  // beyond the range of a double.
  for (const char* bad : {"", "abc", "1.2.3", "inf", "nan", "1e999"}) EXPECT_EQ(ConvertScanFloat(bad, '.'), 0) << bad;
}

TEST_F(ImportTest, StoresConvertedValuesAndBuildsTheSearchText) {
  // The four OS rows differ mainly in INSTALLDATE: day with milliseconds, day alone, a bare colon,
  // and empty. Row 1 also carries outer blanks and the bad integer "12x", and the 40 letters in
  // OSNAME are longer than what gets stored.
  const std::string path = Scan(
      "a.scan", {BiosSection("Model 7"),
                 {"OS", "POS=i,OSTYPE=s,OSNAME=s,MAJORVERSION=i,MINORVERSION=i,INSTALLDATE=ts,BUILD=i,OSEDITION=s",
                  {{"1", "  Windows 10  ", std::string(40, 'n'), "12x", "4", "737425:3600000", "1", "Pro"},
                   {"2", "Windows 10", std::string(40, 'n'), "1", "2", "737425", "2", "Pro"},
                   {"3", "Windows 10", std::string(40, 'n'), "1", "2", ":", "3", "Pro"},
                   {"4", "Windows 10", std::string(40, 'n'), "1", "2", "", "4", "Pro"}}},
                 {"STORAGE", "POS=i,CAPACITY=f", {{"1", "3,5"}, {"2", "2.25"}}},
                 {"CPU", "POS=i,CPUNAME=s,MARKETINGNAME=s", {{"1", "Xeon", "Xeon Gold"}}},
                 {"DISPLAY", "POS=i,ADAPTER=s,CHIPSET=s", {{"1", "VGA", "Chip"}}},
                 BasicSection("PC1")});
  ASSERT_TRUE(db->import->ImportFromFile(path));
  const int pc = db->import->LastPCID();

  auto os = db->Rows("TPC_OS", pc, true);
  ASSERT_EQ(os.size(), 4u);
  // The order in which rows come back is not relied on. POS is compared as text here, which sorts
  // correctly only while the positions have one digit.
  std::sort(os.begin(), os.end(), [](auto& a, auto& b) { return a["POS"] < b["POS"]; });
  EXPECT_EQ(os[0]["OSTYPE"], "Windows 10");
  // The 40 letters are cut to 25.
  EXPECT_EQ(os[0]["OSNAME"], std::string(25, 'n'));
  // A bad integer becomes Null in its own column only; the row is still stored and MINORVERSION
  // beside it keeps its 4.
  EXPECT_EQ(os[0]["MAJORVERSION"], "<null>");
  EXPECT_EQ(os[0]["MINORVERSION"], "4");
  EXPECT_EQ(os[2]["INSTALLDATE"], "<null>");
  EXPECT_EQ(os[3]["INSTALLDATE"], "<null>");  // an empty value is no date
  auto t = db->Table("TPC_OS");
  for (t->First(); !t->Eof(); t->Next()) {
    const int pos = t->FieldByName("POS")->AsInteger();
    if (pos == 1) {
      // Day 737425 is 1 January 2020, and 3600000 milliseconds are one hour, which is 1/24 of a
      // day in a TDateTime-style value.
      EXPECT_DOUBLE_EQ(t->FieldByName("INSTALLDATE")->AsDateTime(), platform::db::EncodeDate(2020, 1, 1) + 1.0 / 24);
    } else if (pos == 2) {
      // A day number without the colon and milliseconds is not taken as that day: the field reads
      // back as 0.0.
      EXPECT_EQ(t->FieldByName("INSTALLDATE")->AsDateTime(), 0.0);
    }
  }
  auto storage = db->Table("TPC_STORAGE");
  std::map<int, double> capacity;
  for (storage->First(); !storage->Eof(); storage->Next())
    capacity[storage->FieldByName("POS")->AsInteger()] = storage->FieldByName("CAPACITY")->AsFloat();
  // The import reads floats with "." as separator here, so "3,5" turns into 0.0 while its row is
  // kept, and "2.25" arrives unchanged.
  EXPECT_EQ(capacity, (std::map<int, double>{{1, 0.0}, {2, 2.25}}));

  const auto pcs = db->Rows("TPC_ID", -1, true);
  ASSERT_EQ(pcs.size(), 1u);
  EXPECT_EQ(pcs[0].at("HOSTNAME"), "PC1");
  EXPECT_EQ(pcs[0].at("ISADMIN"), "1");
  EXPECT_EQ(pcs[0].at("ACTIVE"), "True");
  // The 37 columns joined by ","; the PC has no inventory item, so its 15 values add nothing.
  const std::string tags = "PC1,10.0.0.7,alice,alice,WORK,,,Model 7,Maker,S-1,MB,MBMaker,MBS,Xeon,Xeon Gold,"
                           "Windows 10," + std::string(25, 'n') + ",Pro,,,VGA,Chip" + std::string(15, ',');
  // The text before the last commas holds 22 values, empty ones included, and 15 more empty ones
  // make 37. The four OS rows contribute their values once, not four times.
  EXPECT_EQ(pcs[0].at("PC_TAGS"), tags);

  // With an inventory item: its values in their places, its Nulls still adding nothing.
  {
    auto inventory = db->Table("TINVENTAR");
    inventory->Insert();
    inventory->FieldByName("INV_NAME")->SetAsString("Desk PC");
    inventory->FieldByName("INV_RAUM")->SetAsString("R 12");
    inventory->FieldByName("INV_STATUS_RADIO")->SetAsString("aktiv");
    inventory->FieldByName("PC_ID")->SetAsInteger(pc);
    inventory->Post();
  }
  // The item was posted straight to the table, outside any import, so the search text has to be
  // rebuilt by an explicit call.
  db->import->UpPCTags(pc);
  // The 15 trailing commas are cut off and the 15 inventory values, each with its leading comma,
  // are put in their place, so the number of columns stays 37.
  const std::string with_item = tags.substr(0, tags.size() - 15) + ",Desk PC,,,,,,,,,,R 12,,,,aktiv";
  EXPECT_EQ(db->Rows("TPC_ID")[0].at("PC_TAGS"), with_item);
}

TEST_F(ImportTest, ReimportKeepsThePCAndTheSectionsTheFileLacks) {
  const std::string first = Scan("a.scan", {BiosSection("M1"), OsSection({"1", "2"}),
                                            ProgramsSection({{"Debian", "12"}, {"Tool", "1.0"}}), BasicSection("PC1")});
  ASSERT_TRUE(db->import->ImportFromFile(first));
  const int pc = db->import->LastPCID();
  const std::string dump = db->DumpPC(pc);
  ASSERT_TRUE(db->import->ImportFromFile(first));
  EXPECT_EQ(db->import->LastPCID(), pc);
  // An equal dump shows that importing the same file again replaces the PC's section rows. Had
  // they been added, the programs below would count 4 instead of 2.
  EXPECT_EQ(db->DumpPC(pc), dump);
  EXPECT_EQ(Count("TPC_PROGRAMS", pc), 2u);
  EXPECT_EQ(Count("TPROGRAMS"), 2u);
  // An entry marked unused is in use again after an import that lists it.
  {
    // Whichever of the two entries comes first will do, since the file lists both.
    auto programs = db->Table("TPROGRAMS");
    programs->First();
    programs->Edit();
    programs->FieldByName("PROGNOTUSE")->SetAsBoolean(true);
    programs->Post();
  }
  ASSERT_TRUE(db->import->ImportFromFile(first));
  EXPECT_EQ(db->DumpPC(pc), dump);

  // Without OS: the old OS rows stay; BIOS is replaced.
  ASSERT_TRUE(db->import->ImportFromFile(Scan("b.scan", {BiosSection("M2"), BasicSection("PC1")})));
  EXPECT_EQ(db->import->LastPCID(), pc);
  EXPECT_EQ(Count("TPC_OS", pc), 2u);
  const auto bios = db->Rows("TPC_BIOS", pc);
  ASSERT_EQ(bios.size(), 1u);
  EXPECT_EQ(bios[0].at("SYSTEMMODEL"), "M2");

  // A second PC gets its own PC_ID and leaves the first one's rows alone.
  ASSERT_TRUE(db->import->ImportFromFile(Scan("c.scan", {OsSection({"9"}), BasicSection("PC2")})));
  EXPECT_NE(db->import->LastPCID(), pc);
  EXPECT_EQ(Count("TPC_OS", pc), 2u);
  EXPECT_EQ(Count("TPC_ID"), 2u);
}

TEST_F(ImportTest, LongHostAndProductNamesAreFoundAgainAsStored) {
  // The name has a leading blank and 30 letters. It is trimmed and then cut to 25, so what is
  // stored differs from what the file says in two ways.
  const std::string host = " " + std::string(30, 'H');
  const std::string product = std::string(120, 'P');
  const std::string path = Scan("a.scan", {ProgramsSection({{"Debian", "12"}, {product, "1"}}), BasicSection(host)});
  ASSERT_TRUE(db->import->ImportFromFile(path));
  // The second import must search with the names as stored. Searching with the uncut ones would
  // find nothing and add a second PC and a second catalogue entry, which the counts below would
  // show.
  ASSERT_TRUE(db->import->ImportFromFile(path));
  const auto pcs = db->Rows("TPC_ID");
  ASSERT_EQ(pcs.size(), 1u);
  EXPECT_EQ(pcs[0].at("HOSTNAME"), std::string(25, 'H'));
  const auto programs = db->Rows("TPROGRAMS");
  ASSERT_EQ(programs.size(), 2u);
  const auto cut = std::find_if(programs.begin(), programs.end(), [](auto& r) { return r.at("PRODUKT")[0] == 'P'; });
  ASSERT_NE(cut, programs.end());
  EXPECT_EQ(cut->at("PRODUKT"), std::string(100, 'P'));
  // The search text of the entry is built from the cut name, followed by version and maker.
  EXPECT_EQ(cut->at("PROGTAGS"), std::string(100, 'P') + ",1,ACME");
  EXPECT_EQ(cut->at("PROGNOTUSE"), "False");
}

TEST_F(ImportTest, WindowsBytesInProductNamesAreFoundAgain) {
  std::vector<std::string> log;
  db->import->OnLog = [&](const std::string& line) { log.push_back(line); };
  // The file holds Windows-1252 bytes, while the values read back are Unicode text. Byte 0x80 is
  // the telling one: it is the euro sign in Windows-1252 but a control character in Latin-1.
  const std::string path = Scan("a.scan", {ProgramsSection({{"B\xFCro \x80", "2.0 \xDF"}}), BasicSection("PC1")});
  ASSERT_TRUE(db->import->ImportFromFile(path));
  ASSERT_TRUE(db->import->ImportFromFile(path));
  const auto catalogue = db->Rows("TPROGRAMS");
  ASSERT_EQ(catalogue.size(), 1u);
  EXPECT_EQ(catalogue[0].at("PRODUKT"), "B\u00FCro \u20AC");
  EXPECT_EQ(catalogue[0].at("SWVERSION"), "2.0 \u00DF");
  const auto links = db->Rows("TPC_PROGRAMS");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].at("PROGRAMS_ID"), catalogue[0].at("PROGRAMS_ID"));
  // Found by name and version, not linked again through the SHA.
  EXPECT_TRUE(log.empty()) << log[0];
}

TEST_F(ImportTest, APairWithTheSHAOfAnotherLinksToThatEntry) {
  std::vector<std::string> log;
  db->import->OnLog = [&](const std::string& line) { log.push_back(line); };
  // Both pairs give the same text when name and version are joined: "Tool1" + ".0" and "Tool" +
  // "1.0" are each "Tool1.0". Their SHA is therefore equal although neither name nor version
  // matches.
  ASSERT_EQ(Failure(Scan("a.scan", {ProgramsSection({{"Tool1", ".0"}, {"Tool", "1.0"}}), BasicSection("PC1")})), "");
  const auto catalogue = db->Rows("TPROGRAMS");
  ASSERT_EQ(catalogue.size(), 1u);
  const auto links = db->Rows("TPC_PROGRAMS");
  // Both program rows of the PC are kept, and they point to the one entry.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].at("PROGRAMS_ID"), catalogue[0].at("PROGRAMS_ID"));
  EXPECT_EQ(links[1].at("PROGRAMS_ID"), catalogue[0].at("PROGRAMS_ID"));
  // Only the second pair is logged, as the first one made the entry and the second was linked to
  // it through the SHA.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\"Tool\" \"1.0\""), std::string::npos) << log[0];
}

// What one file found or made in the catalogue serves the next only while nobody changed
// the catalogue in between: changes made by another process and through this process's own
// SQL are seen by the next file.
TEST_F(ImportTest, TheNextFileSeesChangesToTheCatalogueMadeInBetween) {
  const std::string path = Scan("a.scan", {ProgramsSection({{"Alpha", "1"}, {"Beta", "2"}}), BasicSection("PC1")});
  ASSERT_TRUE(db->import->ImportFromFile(path));
  // Reads the table afresh on each call, so a result kept in a variable is a snapshot to compare
  // later states with.
  auto ids = [&] {
    std::map<std::string, std::string> out;
    for (const auto& row : db->Rows("TPROGRAMS")) out[row.at("PRODUKT")] = row.at("PROGRAMS_ID");
    return out;
  };
  // Checks that no entry is marked unused and that both links of the PC point to entries that
  // exist now, which catches a link to an ID remembered from an earlier file.
  auto all_in_use_and_linked = [&] {
    const auto catalogue = ids();
    for (const auto& row : db->Rows("TPROGRAMS")) EXPECT_EQ(row.at("PROGNOTUSE"), "False") << row.at("PRODUKT");
    std::set<std::string> known;
    for (const auto& [name, id] : catalogue) known.insert(id);
    const auto links = db->Rows("TPC_PROGRAMS");
    EXPECT_EQ(links.size(), 2u);
    for (const auto& link : links) EXPECT_TRUE(known.count(link.at("PROGRAMS_ID"))) << link.at("PROGRAMS_ID");
  };
  const std::string beta = ids().at("Beta");

  // Runs the SQL in a separate process, so this process learns of the change only through the
  // database files. The statement is placed in double quotes for the shell and so must not contain
  // any itself. Output is discarded; only the exit status tells of a failure.
  auto other_process = [&](const std::string& sql) {
    const std::string cmd = std::string(TRIVOK_BINARY_DIR) + "/bin/varnexsql " + folder.Path("db") + " \"" + sql +
                            "\" >/dev/null 2>&1";
    return std::system(cmd.c_str());
  };
  ASSERT_EQ(other_process("UPDATE TPROGRAMS SET PROGNOTUSE = TRUE"), 0);
  ASSERT_EQ(other_process("DELETE FROM TPROGRAMS WHERE PRODUKT = 'Beta'"), 0);
  ASSERT_TRUE(db->import->ImportFromFile(path));
  all_in_use_and_linked();
  ASSERT_EQ(ids().size(), 2u);
  EXPECT_NE(ids().at("Beta"), beta);  // made again, not linked to the dropped entry

  // The same change again, this time through the import's own open database rather than from
  // outside.
  db->database->Execute("UPDATE TPROGRAMS SET PROGNOTUSE = TRUE");
  ASSERT_TRUE(db->import->ImportFromFile(path));
  all_in_use_and_linked();

  // Unchanged in between: the same entries again.
  const auto before = ids();
  ASSERT_TRUE(db->import->ImportFromFile(path));
  all_in_use_and_linked();
  EXPECT_EQ(ids(), before);
}

TEST_F(ImportTest, AFailingFileChangesNothing) {
  ASSERT_TRUE(db->import->ImportFromFile(
      Scan("a.scan", {BiosSection("M1"), OsSection({"1"}), ProgramsSection({{"Debian", "12"}}), BasicSection("PC1")})));
  const int pc = db->import->LastPCID();
  const std::string before = db->DumpPC(pc);

  // The third section declares a field without a column: the BIOS and OS rows written before
  // it are rolled back with the PC row.
  const std::string bad =
      Scan("b.scan", {BiosSection("M2"), OsSection({"5", "6"}), {"DISPLAY", "POS=i,NOPE=s", {{"1", "x"}}},
                      ProgramsSection({{"Other", "1"}}), BasicSection("PC1", "10.9.9.9")});
  // The streamed Failure(bad) runs only when the check fails, so the file is normally imported
  // once here.
  EXPECT_NE(Failure(bad).find("Das Feld 'NOPE' wurde nicht gefunden"), std::string::npos) << Failure(bad);
  EXPECT_EQ(db->DumpPC(pc), before);

  // A row error names the file; POS is required for programs.
  FixtureSection programs = ProgramsSection({{"Other", "1"}});
  // The first value of the row is its POS. The OS section ahead of it is valid, so the unchanged
  // dump below also shows that its rows were undone.
  programs.rows[0][0] = "x";
  const std::string row = Scan("c.scan", {OsSection({"7"}), programs, BasicSection("PC1")});
  // The error text of the row comes first, with the file's path appended to it.
  EXPECT_EQ(Failure(row), "POS is not an integer Import Error on File " + row);
  EXPECT_EQ(db->DumpPC(pc), before);

  // The import goes on after a failure.
  ASSERT_TRUE(db->import->ImportFromFile(Scan("d.scan", {OsSection({"8"}), BasicSection("PC1")})));
  // The OS row with major 1 from the first file has been replaced by the one with 8, so the
  // earlier failures left nothing behind that blocks a later import.
  EXPECT_EQ(db->Rows("TPC_OS", pc).at(0).at("MAJORVERSION"), "8");
}

TEST_F(ImportTest, BadFilesAreRefusedWithTheirMessage) {
  ASSERT_TRUE(db->import->ImportFromFile(Scan("a.scan", {OsSection({"1"}), BasicSection("PC1")})));
  const int pc = db->import->LastPCID();
  const std::string before = db->DumpPC(pc);
  const std::string good = ReadBytes(folder.Path("a.scan"));

  const std::string truncated = folder.Path("t.scan");
  WriteBytes(truncated, good.substr(0, 100));
  const std::string garbage = folder.Path("g.scan");
  WriteBytes(garbage, "not a scan file");
  // This file and the next carry an OS row with major 2, which would show up in the dump if
  // anything were kept from a refused file.
  const std::string no_basic = Scan("n.scan", {OsSection({"2"})});
  FixtureSection three_lines = BasicSection("PC1");
  // A second row in the basic section is enough to have the file refused; the index 1 in the
  // expected message is that extra row.
  three_lines.rows.push_back(three_lines.rows[0]);
  const std::string basic_rows = Scan("b.scan", {OsSection({"2"}), three_lines});
  const std::string big = folder.Path("big.scan");
  {
    std::string z;
    // 3 MiB of a single letter compress to a small file, so it is the inflated size and not the
    // size on disk that exceeds the 1 MiB limit set below.
    ASSERT_TRUE(scan::CompressScanStream(std::string(size_t{3} << 20, 'A'), &z).ok());
    WriteBytes(big, z);
  }
  db->import->MaxInflatedSize = size_t{1} << 20;

  struct Case { std::string path, message; };
  for (const Case& c : {Case{truncated, "Decompression error, File: " + truncated},
                        {garbage, "Decompression error, File: " + garbage},
                        {big, "Decompression error, File: " + big},
                        {no_basic, "No basic section, File: " + no_basic},
                        {basic_rows, "List index out of bounds (1)"}}) {
    EXPECT_EQ(Failure(c.path), c.message);
    EXPECT_EQ(db->DumpPC(pc), before) << c.path;
  }
  // A file that doesn't exist is reported by the return value false, not by an exception as in the
  // cases above.
  EXPECT_FALSE(db->import->ImportFromFile(folder.Path("missing.scan")));
}

TEST_F(ImportTest, SectionNamesReachOnlyTheirOwnTables) {
  ASSERT_TRUE(db->import->ImportFromFile(Scan("a.scan", {OsSection({"1"}), BasicSection("PC1")})));
  const int pc = db->import->LastPCID();
  const std::string before = db->DumpPC(pc);
  // Names the reader refuses: the file fails as a whole.
  for (const char* name : {"OS\";DELETE", "X/../Y"}) {
    const std::string path = folder.Path("h.scan");
    std::string z;
    scan::ScanFileWriter w;
    w.WriteScanSection(name, 1, SectionBody(OsSection({"2"})));
    // The basic section is present and valid, so the failure can't be put down to a missing one.
    w.WriteScanSection("SYSTEM19", 1, SectionBody(BasicSection("PC1")));
    ASSERT_TRUE(scan::CompressScanStream(w.Stream(), &z).ok());
    WriteBytes(path, z);
    EXPECT_NE(Failure(path), "") << name;
    EXPECT_EQ(db->DumpPC(pc), before) << name;
  }
  // A section whose table is the PC table itself, or no table: skipped.
  ASSERT_TRUE(db->import->ImportFromFile(Scan(
      "i.scan", {{"ID", "HOSTNAME=s", {{"OTHER"}}}, {"NOSUCH", "A=s", {{"1"}}}, OsSection({"1"}), BasicSection("PC1")})));
  // The OS and basic sections repeat what the first file held, so any difference in the dump would
  // come from the two skipped sections.
  EXPECT_EQ(db->DumpPC(pc), before);

  // A declared PC_ID puts no row under another PC.
  ASSERT_TRUE(db->import->ImportFromFile(Scan("o.scan", {OsSection({"1"}), BasicSection("PC2")})));
  const int other = db->import->LastPCID();
  // Both the basic section and the OS section of this file claim the PC_ID of PC1, while the host
  // name says PC2. The host name decides: the row with major 66 lands under PC2 and PC1's dump
  // stays the same.
  FixtureSection basic = BasicSection("PC2");
  basic.declarations += ",PC_ID=i";
  basic.rows[0].push_back(std::to_string(pc));
  ASSERT_TRUE(db->import->ImportFromFile(
      Scan("p.scan", {{"OS", "PC_ID=i,POS=i,MAJORVERSION=i", {{std::to_string(pc), "1", "66"}}}, basic})));
  EXPECT_EQ(db->import->LastPCID(), other);
  EXPECT_EQ(db->DumpPC(pc), before);
  ASSERT_EQ(db->Rows("TPC_OS", other).size(), 1u);
  EXPECT_EQ(db->Rows("TPC_OS", other)[0].at("MAJORVERSION"), "66");
}

// The import keeps the database's table list between files; a table made since is still found,
// even when the folder's time stamp does not show the change (made within its resolution).
TEST_F(ImportTest, ATableMadeBetweenFilesTakesTheNextFilesRows) {
  auto sql = [&](const std::string& text) {
    varnex::TVARNEXQuery q;
    q.SetSessionName(db->session->SessionName());
    q.SetDatabaseName(db->database->DatabaseName());
    q.SQL().SetText(text);
    q.ExecSQL();
  };
  const FixtureSection users{"LOCALUSER", "POS=i,USERNAME=s", {{"1", "alice"}}};
  // The table is dropped before the first import, so the list the import keeps from that file does
  // not contain it. The LOCALUSER section is then skipped and the file still succeeds.
  sql("DROP TABLE TPC_LOCALUSER");
  ASSERT_TRUE(db->import->ImportFromFile(Scan("a.scan", {users, OsSection({"1"}), BasicSection("PC1")})));
  const int pc = db->import->LastPCID();
  EXPECT_EQ(Count("TPC_OS", pc), 1u);

  struct stat before {};
  // The time has to be taken before the table is created, as it is put back afterwards.
  ASSERT_EQ(stat(folder.Path("db").c_str(), &before), 0);
  sql("CREATE TABLE \"TPC_LOCALUSER\" (\"PC_ID\" INTEGER, \"POS\" INTEGER, \"USERNAME\" VARCHAR(80))");
  // The first entry leaves the access time as it is, the second restores the old modification
  // time. With that, the folder looks unchanged and the new table can be found only by some other
  // means than the time stamp.
  const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.Path("db").c_str(), times, 0), 0);
  ASSERT_TRUE(db->import->ImportFromFile(Scan("b.scan", {users, OsSection({"1"}), BasicSection("PC1")})));
  ASSERT_EQ(Count("TPC_LOCALUSER", pc), 1u);
  EXPECT_EQ(db->Rows("TPC_LOCALUSER", pc)[0].at("USERNAME"), "alice");
}

TEST_F(ImportTest, ScanSectionsNeverWriteWhatUsersTyped) {
  ASSERT_TRUE(db->import->ImportFromFile(Scan("a.scan", {OsSection({"1"}), BasicSection("PC1")})));
  const int pc = db->import->LastPCID();
  {
    auto note = db->Table("TPC_NOTIZ");
    note->Insert();
    note->FieldByName("PC_ID")->SetAsInteger(pc);
    note->FieldByName("NOTIZ")->SetAsString("typed by a user");
    note->Post();
    auto contact = db->Table("TPC_CONTACT");
    contact->Insert();
    contact->FieldByName("PC_ID")->SetAsInteger(pc);
    contact->FieldByName("CONTACTNAME")->SetAsString("Bob");
    contact->Post();
    // A table of the site's own whose name looks like a section's.
    varnex::TVARNEXQuery q;
    q.SetSessionName(db->session->SessionName());
    q.SetDatabaseName(db->database->DatabaseName());
    // The table has a PC_ID and the column X that the forged section declares, so nothing but its
    // name can keep the section's row out.
    q.SQL().SetText("CREATE TABLE \"TPC_EXTRA\" (PC_ID INTEGER, X VARCHAR(20))");
    q.ExecSQL();
  }
  // Whole rows are kept for comparison, so a changed value is noticed as well as an added or
  // deleted row.
  const auto notes = db->Rows("TPC_NOTIZ", pc), contacts = db->Rows("TPC_CONTACT", pc);

  ASSERT_TRUE(db->import->ImportFromFile(
      Scan("b.scan", {{"NOTIZ", "NOTIZ=s", {{"forged"}}},
                      {"CONTACT", "CONTACTNAME=s,EMAIL=s", {{"Mallory", "m@x"}}},
                      {"EXTRA", "X=s", {{"forged"}}},
                      BiosSection("M2"), OsSection({"5", "6"}), ProgramsSection({{"Tool", "1.0"}}),
                      BasicSection("PC1")})));
  ASSERT_EQ(db->import->LastPCID(), pc);
  EXPECT_EQ(db->Rows("TPC_NOTIZ", pc), notes);
  EXPECT_EQ(db->Rows("TPC_CONTACT", pc), contacts);
  // Counted without a PC_ID, so a row stored under any PC would be noticed.
  EXPECT_EQ(Count("TPC_EXTRA"), 0u);
  // Every scan section is imported.
  EXPECT_EQ(Count("TPC_OS", pc), 2u);
  ASSERT_EQ(Count("TPC_BIOS", pc), 1u);
  EXPECT_EQ(db->Rows("TPC_BIOS", pc)[0].at("SYSTEMMODEL"), "M2");
  EXPECT_EQ(Count("TPC_PROGRAMS", pc), 1u);
}

}  // namespace
}  // namespace client
