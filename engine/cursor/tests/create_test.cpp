// Cursor lifecycle, table creation with its definition errors, deletion and renaming, and the
// text-indexing parameters.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/storage/varnexen_textindex.h"
#include "engine/support/varnexlb_osfault.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::Index;
using testing::ReadWholeFile;

class CreateTest : public testing::CursorFixture {
 protected:
  std::vector<TVARNEXFieldDefinition> Sample() {
    return {Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 20), Field(3, "MEMO", dtBlob)};
  }
};

TEST_F(CreateTest, CreateWritesThreeFilesAndReopens) {
  TVARNEXCursor* c = Create("T", Sample(), {}, false);
  EXPECT_FALSE(c->IsOpen());
  for (const char* ext : {".dat", ".idx", ".blb"}) EXPECT_TRUE(std::filesystem::exists(dir.Path(std::string("T") + ext)));

  // Field definitions of 768 bytes from 512 with the record offsets 25, 30 and 52.
  const auto data = ReadWholeFile(dir.Path("T.dat"));
  ASSERT_GE(data.size(), 512u + 3 * 768u);
  EXPECT_EQ(data[8], TableFileVersion);
  const std::uint16_t offsets[] = {25, 30, 52};
  const std::uint8_t nameLengths[] = {2, 4, 4};
  for (int k = 0; k < 3; ++k) {
    const std::size_t at = 512 + 768u * static_cast<std::size_t>(k);
    std::uint16_t offset = 0;
    std::memcpy(&offset, &data[at + 172], 2);
    EXPECT_EQ(offset, offsets[k]) << k;
    EXPECT_EQ(data[at + 2], nameLengths[k]) << "name length " << k;
  }

  c->Exclusive = false;
  c->OpenCursor();
  EXPECT_EQ(c->FieldCount(), 3);
  EXPECT_EQ(c->IndexPos(), 0);
  EXPECT_TRUE(c->AutoPrimaryIndex());
  EXPECT_EQ(c->KeySize(), 5);
  EXPECT_EQ(int{c->GetFieldDefinitionByName("name")->FieldNum}, 2);
  EXPECT_TRUE(c->FieldExists("memo"));
  EXPECT_EQ(CodeOf([&] { c->GetFieldDefinitionByPos(0); }), VARNEX_OUTOFRANGE);
  EXPECT_EQ(CodeOf([&] { c->GetFieldDefinitionByPos(4); }), VARNEX_OUTOFRANGE);
  EXPECT_EQ(CodeOf([&] { c->GetFieldDefinitionByName("nope"); }), VARNEX_OUTOFRANGE);
  EXPECT_EQ(c->GetFieldDefinitionByPos(1)->FieldOrigin.Get(), "T.ID");
  EXPECT_GT(c->TableSize(), 0);
  // A table created without parameters reads the default stop words.
  EXPECT_EQ(c->TextStopWords().Count(), 22);
  c->CloseCursor();
  EXPECT_EQ(c->TableSize(), 0);
  EXPECT_EQ(c->Description(), "test table");  // read from the closed table's header
}

TEST_F(CreateTest, TableNameKeepsTheBareName) {
  TVARNEXCursor* c = NewCursor("x");
  struct {
    const char* given;
    std::string kept;
  } cases[] = {{"C:\\x\\y\\Foo.dat", "Foo"}, {"/x/y/Foo.dat", "Foo"}, {"Foo", "Foo"}, {"Foo.DAT", "Foo"}};
  for (const auto& k : cases) {
    c->SetTableName(k.given);
    EXPECT_EQ(c->TableName(), k.kept) << k.given;
  }
  c->SetTableName(std::string(70, 'n'));
  EXPECT_EQ(c->TableName(), std::string(60, 'n'));
  EXPECT_EQ(c->ProperTableName(), std::string(60, 'n'));
  c->SetErrorTableName("/a/Shown.dat");
  EXPECT_EQ(c->ProperTableName(), "Shown");
}

TEST_F(CreateTest, LifecycleGuardsAndIdempotentOpenClose) {
  TVARNEXCursor* c = Create("T", Sample());
  EXPECT_TRUE(c->IsOpen());
  EXPECT_TRUE(c->Exclusive);  // LeaveOpen keeps it exclusive
  EXPECT_EQ(CodeOf([&] { c->SetTableName("Other"); }), VARNEX_TABLEOPEN);
  EXPECT_EQ(CodeOf([&] { c->CheckNotOpen(); }), VARNEX_TABLEOPEN);
  c->OnLog = [](const std::string&) {};
  c->OnProgress = [](std::uint16_t) {};
  c->OpenCursor();  // already open: nothing
  c->CloseCursor();
  EXPECT_FALSE(c->OnLog);
  EXPECT_FALSE(c->OnProgress);
  c->CloseCursor();  // closed: nothing
  c->Exclusive = false;
  EXPECT_EQ(CodeOf([&] { c->CheckExclusive(); }), VARNEX_NEEDEXCLACCESS);
  c->ReadOnly = true;
  EXPECT_EQ(CodeOf([&] { c->CheckNotReadOnly(); }), VARNEX_OSEACCES);
}

TEST_F(CreateTest, StructureOperationsCommitTheOpenTransaction) {
  Create("A", {Field(1, "X", dtInteger)}, {}, false);
  TVARNEXCursor* a = NewCursor("A");
  a->OpenCursor();
  db->StartTransaction(false, {});
  ASSERT_TRUE(db->InTransaction);
  Create("B", {Field(1, "X", dtInteger)}, {}, false);
  EXPECT_FALSE(db->InTransaction);
  db->StartTransaction(false, {});
  TVARNEXCursor* b = NewCursor("B");
  b->DeleteTable();
  EXPECT_FALSE(db->InTransaction);
}

// One definition error each; the folder is unchanged after every failed create.
TEST_F(CreateTest, DefinitionErrors) {
  Create("Existing", {Field(1, "A", dtInteger)}, {}, false);
  const std::string before = Listing();
  using Fields = std::vector<TVARNEXFieldDefinition>;
  using Indexes = std::vector<TVARNEXIndexDefinition>;
  TVARNEXFieldDefinition blobDefault = Field(1, "B", dtBlob);
  blobDefault.Default.Set("x");
  TVARNEXFieldDefinition intDefault = Field(1, "I", dtInteger);
  intDefault.Default.Set("abc");
  TVARNEXFieldDefinition stringCompressed = Field(1, "S", dtString, 10);
  stringCompressed.Compression = 1;
  TVARNEXFieldDefinition wide = Field(1, "W", dtString, 257);
  wide.SubType = 32;
  Indexes tooMany;
  for (int k = 1; k <= 31; ++k) tooMany.push_back(Index("I" + std::to_string(k), {1}));
  struct Case {
    const char* name;
    Fields fields;
    Indexes indexes;
    std::int32_t pageSize;
    std::uint16_t code;
    std::string table = "New";
  } cases[] = {
      {"duplicate trimmed name", {Field(1, " Name ", dtInteger), Field(2, "name", dtInteger)}, {}, 4096,
       VARNEX_INVALIDFIELDNAME},
      {"recordid", {Field(1, "recordid", dtInteger)}, {}, 4096, VARNEX_INVALIDFIELDNAME},
      {"digit first", {Field(1, "1abc", dtInteger)}, {}, 4096, VARNEX_INVALIDFIELDNAME},
      {"string length 0", {Field(1, "S", dtString, 0)}, {}, 4096, VARNEX_INVALIDFLDTYPE},
      {"string length 513", {Field(1, "S", dtString, 513)}, {}, 4096, VARNEX_INVALIDFLDTYPE},
      {"wide string 257", {wide}, {}, 4096, VARNEX_INVALIDFLDTYPE},
      {"duplicate number", {Field(1, "A", dtInteger), Field(1, "B", dtInteger)}, {}, 4096, VARNEX_INVALIDFLDTYPE},
      {"type 0", {Field(1, "A", 0)}, {}, 4096, VARNEX_INVALIDFLDTYPE},
      {"blob default", {blobDefault}, {}, 4096, VARNEX_INVALIDVCHKSTRUCT},
      {"integer default abc", {intDefault}, {}, 4096, VARNEX_INVALIDVCHKSTRUCT},
      {"string compression", {stringCompressed}, {}, 4096, VARNEX_INVALIDFLDTYPE},
      {"no fields", {}, {}, 4096, VARNEX_FLDLIMIT},
      {"page 16390", {Field(1, "A", dtInteger)}, {}, 16390, VARNEX_INDEXLIMIT},
      {"page 1000", {Field(1, "A", dtInteger)}, {}, 1000, VARNEX_INDEXLIMIT},
      {"31 secondary indexes", {Field(1, "A", dtInteger)}, tooMany, 4096, VARNEX_INDEXLIMIT},
      {"key over a third of 1024", {Field(1, "A", dtString, 337)}, {Index("", {1}, true)}, 1024, VARNEX_INVALIDKEY},
      // 333 + 1 bytes fit (337 - 4), the record ID of a non-unique index pushes them over.
      {"record ID pushes the key over", {Field(1, "A", dtString, 333)}, {Index("ByA", {1})}, 1024, VARNEX_INVALIDKEY},
      {"key over 4106", {Field(1, "A", dtString, 512), Field(2, "B", dtString, 512), Field(3, "C", dtString, 512),
                         Field(4, "D", dtString, 512), Field(5, "E", dtString, 512), Field(6, "F", dtString, 512),
                         Field(7, "G", dtString, 512), Field(8, "H", dtString, 512)},
       {Index("Wide", {1, 2, 3, 4, 5, 6, 7, 8}, true)}, 16384, VARNEX_INVALIDKEY},
      {"gap in key fields", {Field(1, "A", dtInteger), Field(2, "B", dtInteger)}, {Index("G", {1, 0, 2})}, 4096,
       VARNEX_INVALIDIDXDESC},
      {"unknown key field", {Field(1, "A", dtInteger)}, {Index("U", {9})}, 4096, VARNEX_INVALIDIDXDESC},
      {"blob key field", {Field(1, "A", dtBlob)}, {Index("B", {1})}, 4096, VARNEX_SEARCHCOLREQD},
      {"bad index name", {Field(1, "A", dtInteger)}, {Index("9x", {1})}, 4096, VARNEX_INVALIDINDEXNAME},
      {"duplicate index name", {Field(1, "A", dtInteger)}, {Index("X", {1}), Index(" x ", {1})}, 4096,
       VARNEX_INDEXEXISTS},
      {"existing table", {Field(1, "A", dtInteger)}, {}, 4096, VARNEX_TABLEEXISTS, "Existing"},
  };
  for (auto& k : cases) {
    TVARNEXCursor* c = NewCursor(k.table, true);
    std::vector<TVARNEXIndexDefinition> all(32);
    std::uint8_t secondary = 0;
    for (auto& d : k.indexes) {
      if (d.IndexName.Len == 0) all[0] = d;
      else all[++secondary] = d;
    }
    EXPECT_EQ(CodeOf([&] {
                c->CreateTable(0, 1, 0, false, "", "", k.pageSize, 512, 0, nullptr, {}, {}, false,
                               static_cast<std::uint16_t>(k.fields.size()), k.fields, secondary, all, true);
              }),
              k.code)
        << k.name;
    EXPECT_FALSE(c->IsOpen()) << k.name;
    EXPECT_EQ(Listing(), before) << k.name;
    delete c;
  }
}

TEST_F(CreateTest, TextIndexOnAnIntegerIsRefused) {
  TVARNEXCursor* c = NewCursor("T", true);
  std::vector<TVARNEXFieldDefinition> fields{Field(1, "A", dtInteger), Field(2, "S", dtString, 10)};
  std::vector<TVARNEXIndexDefinition> all(32);
  all[31].KeyFields[0] = 1;
  EXPECT_EQ(CodeOf([&] {
              c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, 2, fields, 0, all, false);
            }),
            VARNEX_SEARCHCOLREQD);
  all[31].KeyFields[0] = 2;
  c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, 2, fields, 0, all, false);
  EXPECT_EQ(all[31].IndexName.Get(), TextIndexName);
  EXPECT_EQ(int{all[31].KeySize}, 68);
}

TEST_F(CreateTest, DefinitionsAreCompleted) {
  std::vector<TVARNEXFieldDefinition> fields{Field(1, " Name ", dtString, 10), Field(2, "F", dtFloat, 99),
                                             Field(65535, "R1", dtInteger), Field(65535, "R2", dtInteger)};
  fields[1].Decimals = 3;
  std::vector<TVARNEXIndexDefinition> all(32);
  all[1] = Index("ByF", {2});
  TVARNEXCursor* c = NewCursor("T", true);
  c->CreateTable(0, 1, 0, false, "", "", 1020, 60, 0, nullptr, {}, {}, false, 4, fields, 1, all, true);
  EXPECT_EQ(fields[0].FieldName.Get(), "Name");
  EXPECT_EQ(int{fields[1].Length}, 0);
  EXPECT_EQ(fields[1].Decimals, 0);
  EXPECT_EQ(int{fields[1].Offset}, 25 + 11 + 1);
  EXPECT_EQ(int{all[0].KeySize}, 5);  // the automatic primary index
  EXPECT_EQ(int{all[0].KeyFields[0]}, RecordIDFieldNum);
  EXPECT_EQ(int{all[1].KeySize}, 8 + 1 + 4);
  EXPECT_EQ(c->IndexPageSize(), 1024);  // rounded up to a multiple of 8
  EXPECT_EQ(c->BlobBlockSize(), 64);
}

TEST_F(CreateTest, GetMaxPageSizeFollowsTheLongestKey) {
  std::vector<TVARNEXFieldDefinition> fields{Field(1, "A", dtString, 200), Field(2, "B", dtString, 300),
                                             Field(3, "C", dtString, 500)};
  std::vector<TVARNEXIndexDefinition> idx(32);
  EXPECT_EQ(TVARNEXCursor::GetMaxPageSize(3, fields, 0, idx), 4096);
  idx[0] = Index("", {1}, true);
  EXPECT_EQ(TVARNEXCursor::GetMaxPageSize(3, fields, 0, idx), 4096);
  idx[1] = Index("B", {2});
  EXPECT_EQ(TVARNEXCursor::GetMaxPageSize(3, fields, 1, idx), 8192);
  idx[2] = Index("C", {3});
  EXPECT_EQ(TVARNEXCursor::GetMaxPageSize(3, fields, 2, idx), 8192);
  idx[2] = Index("BC", {2, 3});
  EXPECT_EQ(TVARNEXCursor::GetMaxPageSize(3, fields, 2, idx), 16384);
}

TEST_F(CreateTest, DeleteAndRenameRefuseATableInUseElsewhere) {
  Create("T", {Field(1, "A", dtInteger)}, {}, false);
  // Another session of this process holds it open.
  TVARNEXSessionManager* other = engine.StartSession();
  TVARNEXDatabaseManager* otherDb = other->OpenDatabase("DB2", dir.Root() + "/", false, false, false);
  auto* holder = new TVARNEXCursor(otherDb);
  holder->SetTableName("T");
  holder->OpenCursor();
  TVARNEXCursor* c = NewCursor("T");
  EXPECT_EQ(CodeOf([&] { c->DeleteTable(); }), VARNEX_OSEACCES);
  EXPECT_EQ(CodeOf([&] { c->RenameTable("U"); }), VARNEX_OSEACCES);
  holder->CloseCursor();

  // Another process holds it open.
  int up[2], down[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 0;
    try {
      TVARNEXEngineManager e;
      TVARNEXCursor* k = OpenInChild(e, "T");
      char ch = 'o';
      if (write(up[1], &ch, 1) != 1 || read(down[0], &ch, 1) != 1) code = 2;
      k->CloseCursor();
      ch = 'c';
      if (write(up[1], &ch, 1) != 1) code = 3;
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  char ch = 0;
  ASSERT_EQ(read(up[0], &ch, 1), 1);
  EXPECT_EQ(CodeOf([&] { c->DeleteTable(); }), VARNEX_OSEACCES);
  EXPECT_EQ(CodeOf([&] { c->RenameTable("U"); }), VARNEX_OSEACCES);
  EXPECT_TRUE(std::filesystem::exists(dir.Path("T.dat")));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("T.idx")));
  ASSERT_EQ(write(down[1], "g", 1), 1);
  ASSERT_EQ(read(up[0], &ch, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);

  c->RenameTable("U");
  EXPECT_TRUE(std::filesystem::exists(dir.Path("U.dat")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("T.dat")));
  c->SetTableName("U");
  c->DeleteTable();
  EXPECT_FALSE(std::filesystem::exists(dir.Path("U.dat")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("U.idx")));
  // A missing table or a foreign file is refused before anything is deleted.
  EXPECT_EQ(CodeOf([&] { c->DeleteTable(); }), VARNEX_OSENOENT);
  testing::WriteWholeFile(dir.Path("F.dat"), std::vector<std::uint8_t>(2048, 7));
  c->SetTableName("F");
  EXPECT_EQ(CodeOf([&] { c->DeleteTable(); }), VARNEX_BADSIGNATURE);
  EXPECT_TRUE(std::filesystem::exists(dir.Path("F.dat")));
}

TEST_F(CreateTest, BackupNamesAndRestore) {
  TVARNEXCursor* c = Create("T", {Field(1, "A", dtInteger)}, {}, false);
  c->InternalBackupTable();
  EXPECT_TRUE(std::filesystem::exists(dir.Path("T.dbk")));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("T.ibk")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("T.dat")));
  TVARNEXCursor* copy = Create("Copy", {Field(1, "A", dtInteger)}, {}, false);
  copy->InternalRestoreTable(db, "T");
  EXPECT_TRUE(std::filesystem::exists(dir.Path("T.dat")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Copy.dat")));
}

TEST_F(CreateTest, MissingIndexFileRebuildsThePrimaryIndexAndSaysSo) {
  TVARNEXCursor* c = Create("T", {Field(1, "A", dtInteger)}, {testing::Index("ByA", {1}, true)});
  testing::TestWriter w(*c);
  for (int v : {5, 3, 9}) w.Append(testing::RecordImage(*c).Int(1, v).Bytes());
  c->CloseCursor();
  std::filesystem::remove(dir.Path("T.idx"));
  std::vector<std::string> log;
  db->OnLog = [&](const std::string& t) { log.push_back(t); };
  c->Exclusive = false;
  c->OpenCursor();
  EXPECT_EQ(c->IndexCount(), 0);
  EXPECT_EQ(c->RecordCount(), 3);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("every other index"), std::string::npos);
  EXPECT_EQ(testing::TableChecker(*c).Check(), "");
  c->CloseCursor();
  c->OpenCursor();  // built once: the index file now exists
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(c->RecordCount(), 3);
}

class TextParamsTest : public testing::CursorFixture {};

TEST_F(TextParamsTest, DefaultsAreReadWithoutWritingBack) {
  TVARNEXCursor* c = Create("T", {Field(1, "S", dtString, 10)}, {}, true, 0, 1024);
  c->CloseCursor();
  // The create wrote the defaults; a reader that changes nothing writes nothing.
  const auto before = ReadWholeFile(dir.Path("T.idx"));
  c->Exclusive = false;
  c->OpenCursor();
  EXPECT_EQ(c->TextStopWords().Count(), 22);
  TVARNEXLocaleStringList words;
  TVARNEXCharSet spaces, includes;
  GetDefaultTextIndexParams(words, spaces, includes);
  EXPECT_EQ(c->TextSpaceChars(), spaces);
  EXPECT_EQ(c->TextIncludeChars(), includes);
  EXPECT_FALSE(c->TextParamsDirty());
  c->CloseCursor();
  EXPECT_EQ(ReadWholeFile(dir.Path("T.idx")), before);
}

TEST_F(TextParamsTest, LongListsSpanPagesAndShrinkingFreesTheRest) {
  TVARNEXCursor* c = Create("T", {Field(1, "S", dtString, 10)}, {}, true, 0, 1024);
  const std::int32_t space = c->IndexPageBufferSize();
  TVARNEXLocaleStringList words;
  for (int k = 0; k < 500; ++k) words.Add("w" + std::to_string(k * 7919));
  words.Add(std::string(2000, 'x'));  // longer than a page: cut to the page's data space
  TVARNEXCharSet spaces, includes;
  spaces.set(' ');
  includes.set('a');
  includes.set(200);
  c->SetTextIndexParams(&words, spaces, includes);
  c->CloseCursor();
  c->OpenCursor();
  const auto& read = c->TextStopWords();
  ASSERT_EQ(read.Count(), 501);
  EXPECT_EQ(read.IndexOf(std::string(static_cast<std::size_t>(space), 'x')) >= 0, true);
  EXPECT_GE(read.IndexOf("w7919"), 0);
  EXPECT_EQ(c->TextSpaceChars(), spaces);
  EXPECT_EQ(c->TextIncludeChars(), includes);
  const std::int32_t pagesLong = c->PhysicalPagesUsed();
  EXPECT_GT(pagesLong, 5);

  // Shrinking gives the trailing pages back: a later long list reuses them.
  TVARNEXLocaleStringList one;
  one.Add("only");
  c->SetTextIndexParams(&one, spaces, includes);
  c->CloseCursor();
  c->OpenCursor();
  EXPECT_EQ(c->TextStopWords().Count(), 1);
  EXPECT_NE(std::int32_t{c->TableManager->GetIndexHeader().NextFreePage}, 0);
  c->SetTextIndexParams(&words, spaces, includes);
  c->CloseCursor();
  c->OpenCursor();
  EXPECT_EQ(c->TextStopWords().Count(), 501);
  EXPECT_EQ(c->PhysicalPagesUsed(), pagesLong);
}

TEST_F(TextParamsTest, ASharedCursorWritesItsParametersThrough) {
  TVARNEXCursor* c = Create("T", {Field(1, "S", dtString, 10)}, {}, false);
  c->OpenCursor();
  TVARNEXLocaleStringList words;
  words.Add("shared");
  c->SetTextIndexParams(&words, {}, {});
  c->CloseCursor();
  c->OpenCursor();
  ASSERT_EQ(c->TextStopWords().Count(), 1);
  EXPECT_EQ(c->TextStopWords()[0], "shared");
}

TEST_F(TextParamsTest, ExactPageFillContinuesOnTheNextPage) {
  TVARNEXCursor* c = Create("T", {Field(1, "S", dtString, 10)}, {}, true, 0, 1024);
  const std::int32_t space = c->IndexPageBufferSize();  // 1011
  // count (4) + length (4) + word + length (4) + word fills the first page exactly.
  const std::int32_t first = space - 4 - 4 - 4 - 100;
  TVARNEXLocaleStringList words;
  words.Add(std::string(static_cast<std::size_t>(first), 'a'));
  words.Add(std::string(100, 'b'));
  c->SetTextIndexParams(&words, {}, {});
  c->CloseCursor();
  c->OpenCursor();
  ASSERT_EQ(c->TextStopWords().Count(), 2);
  EXPECT_EQ(c->TextStopWords()[1], std::string(100, 'b'));
}

TEST_F(TextParamsTest, CorruptChainIsReported) {
  TVARNEXCursor* c = Create("T", {Field(1, "S", dtString, 10)}, {}, true, 0, 1024);
  EXPECT_EQ(c->GetTextParamsRoot(), 0);  // written when the cursor closes
  c->CloseCursor();
  c->OpenCursor();
  const std::int32_t root = c->GetTextParamsRoot();
  ASSERT_NE(root, 0);
  TVARNEXPage* p = c->GetTextPage(root);
  p->SetPageType(ptLeaf);
  p->IsDirty = true;
  c->PutPage(p);
  c->FlushBuffers({.ForceBlobHeader = false});
  c->CloseCursor();
  c->OpenCursor();
  EXPECT_EQ(CodeOf([&] { c->TextStopWords(); }), VARNEX_INDEXCORRUPT);
}

TEST_F(TextParamsTest, PayloadCarriesMinusOneAndNoCharacterZero) {
  TVARNEXCharSet set;
  set.set(0);
  set.set('a');
  set.set(255);
  const auto none = TVARNEXCursor::PackTextIndexParams(nullptr, set, set);
  ASSERT_EQ(none.size(), 3u);
  std::int32_t count = 0;
  std::memcpy(&count, none[0].data(), 4);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(none[1], std::string("a") + char(255));
  TVARNEXLocaleStringList words;
  words.Add("x");
  EXPECT_EQ(TVARNEXCursor::PackTextIndexParams(&words, set, set).size(), 4u);
}

}  // namespace
}  // namespace varnex

namespace varnex {
namespace {

// Every write and create of a table creation fails once in turn: the create raises and the
// folder is as before.
TEST_F(CreateTest, AFailedCreateLeavesNoFileBehind) {
  using Fields = std::vector<TVARNEXFieldDefinition>;
  const Fields fields{Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 20), Field(3, "MEMO", dtBlob)};
  const std::string before = Listing();
  std::uint64_t writes = 0, creates = 0;
  {
    TVARNEXFaultInjectingOSServices faults;
    TVARNEXScopedOSServices use(faults);
    TVARNEXCursor* c = Create("Probe", fields, {testing::Index("ByName", {2})}, false);
    writes = faults.Calls(TVARNEXFaultOp::Write);
    creates = faults.Calls(TVARNEXFaultOp::Create);
    c->DeleteTable();
  }
  ASSERT_GT(writes, 3u);
  ASSERT_EQ(Listing(), before);
  for (auto op : {TVARNEXFaultOp::Write, TVARNEXFaultOp::Create}) {
    const std::uint64_t calls = op == TVARNEXFaultOp::Write ? writes : creates;
    for (std::uint64_t n = 1; n <= calls; ++n) {
      TVARNEXFaultInjectingOSServices faults;
      TVARNEXScopedOSServices use(faults);
      faults.FailNth(op, n);
      std::uint16_t code = 0;
      TVARNEXCursor* c = nullptr;
      try {
        c = Create("Probe", fields, {testing::Index("ByName", {2})}, false);
      } catch (const EVARNEXEngineError& e) {
        code = e.ErrorCode;
      }
      EXPECT_NE(code, 0) << "call " << n << " of " << static_cast<int>(op);
      EXPECT_EQ(Listing(), before) << "call " << n << " of " << static_cast<int>(op);
      if (c) c->DeleteTable();
    }
  }
}

}  // namespace
}  // namespace varnex
