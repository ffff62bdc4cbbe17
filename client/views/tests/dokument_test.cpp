// The document archive over a real database: archive tables, extraction into the per-user
// cache (once, inside it, 0600), saving, deleting; the add dialog's storing (once by SHA-1,
// the size limit, the next archive table, a stop, a failed insert, an item's UID) and the
// selection dialog's two forms.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "client/ClientRoutines.h"
#include "client/views/DokumentAdd.h"
#include "client/views/DokumentMain.h"
#include "client/views/DokumentSuche.h"
#include "client/views/InventarEdit.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

namespace fs = std::filesystem;
using testing::TConnectedTest;
using Kind = ScriptedMessages::Kind;

std::string Shell(const std::string& command) { return testing::ShellOutput(command); }
// Paths must pass through this before they go into a command, because the cache names hold spaces
// and brackets, such as "[001] name.pdf", which a shell would split or expand.
std::string Quoted(const std::string& path) { return testing::ShellQuoted(path); }

// The tests reach the database through dm_, put their input files below folder_ and read the
// messages shown to the user from msgs_. Most checks compare table rows after an action, since the
// result of a storing run says little about the single files.
class DokumentTest : public TConnectedTest {
 protected:
  std::string File(const std::string& rel, const std::string& data) {
    return folder_.Tree().Write("files/" + rel, data);
  }
  // The rows of a table (0 when it does not exist).
  int Rows(const std::string& table) {
    // The table object is bound to the session and database of dm_, so it sees the same tables as
    // the code under test.
    varnex::TVARNEXTable t;
    t.SetSessionName(dm_->DBSession.SessionName());
    t.SetDatabaseName(dm_->myDatabase.DatabaseName());
    t.SetTableName(table);
    // A missing table and an empty one both give 0, so a check for 0 does not prove that the table
    // was never made.
    if (!t.Exists()) return 0;
    t.Open();
    return t.RecordCount();
  }
  std::string Str(const std::string& sql) { return dm_->SqlGetStr(sql); }
  // Stores the files through the add dialog's logic with the item UID; its result.
  int Archive(const std::vector<std::string>& files, const std::string& uid = {}) {
    // A new object per call, so two calls share only the database and the data module, as two
    // separate openings of the dialog would.
    TfmDokumentAdd add(*dm_);
    EXPECT_TRUE(add.Prepare(uid));
    // The result of AddFile is dropped on purpose: a refused file shows up in the row counts or
    // the messages.
    for (const std::string& f : files) add.AddFile(f);
    // This is 1 even when single files were too large or could not be read, so a test that expects
    // failures must also check rows and messages.
    return add.Archivieren();
  }
  // The folder comes back with its trailing separator; the tests append a file name to it
  // directly.
  std::string CacheDir(const std::string& table) { return GetArchiveCacheDir(table); }
};

TEST_F(DokumentTest, ArchiveTableIsMadeOnceWithItsBlockSizes) {
  EXPECT_TRUE(dm_->CreateArchivVarnexTable("TARCHIV_00", "", ""));
  // The second call finds the table there and reports false instead of throwing.
  EXPECT_FALSE(dm_->CreateArchivVarnexTable("TARCHIV_00", "", ""));
  varnex::TVARNEXTable t;
  t.SetSessionName(dm_->DBSession.SessionName());
  t.SetDatabaseName(dm_->myDatabase.DatabaseName());
  t.SetTableName("TARCHIV_00");
  t.Open();
  EXPECT_EQ(t.IndexPageSize(), 4096);
  EXPECT_EQ(t.BlobBlockSize(), 4096);
  EXPECT_EQ(t.FieldCount(), 2);
  EXPECT_EQ(t.FieldByName("ID")->DataType(), platform::db::ftAutoInc);
  EXPECT_EQ(t.FieldByName("FileBlob")->DataType(), platform::db::ftBlob);
  // The index definitions have to be loaded from the table before they can be counted.
  t.UpdateIndexDefs();
  ASSERT_EQ(t.IndexDefs().Count(), 1);
  EXPECT_EQ(t.IndexDefs().Items(0)->Fields(), "ID");
  // Options() is a set of bits, so the primary flag is masked out instead of compared as a whole.
  EXPECT_TRUE(t.IndexDefs().Items(0)->Options() & platform::db::ixPrimary);
}

TEST_F(DokumentTest, CacheNamesKeepOnlyTheBaseName) {
  // The id is padded to three digits but never cut, so 7 gives [007] and 1234 stays [1234]. Slash
  // and backslash both end a folder part, control characters are dropped, and a name with nothing
  // usable left becomes "Dokument". The literal of id 6 is split after \x01 because the hex escape
  // would otherwise swallow the c that follows.
  struct Case {
    int id;
    const char* stored;
    const char* name;
  } cases[] = {
      {1, "name.pdf", "[001] name.pdf"},
      {7, "../evil", "[007] evil"},
      {12, "../../x", "[012] x"},
      {3, "C:\\Docs\\brief.doc", "[003] brief.doc"},
      {4, "..", "[004] Dokument"},
      {5, "", "[005] Dokument"},
      {6, "a\nb\x01" "c\x7F.txt", "[006] abc.txt"},
      {1234, "x", "[1234] x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ArchivCacheFileName(c.id, c.stored), c.name) << c.stored;
  // The prefix "[001] " takes 6 bytes, so 300 letters would make 306; the name is cut to 255, the
  // longest file name common Linux file systems accept.
  EXPECT_EQ(ArchivCacheFileName(1, std::string(300, 'a')).size(), 255u);
  // A cut never splits a character.
  const std::string cut = ArchivCacheFileName(1, std::string(1, 'a') + std::string(300, '\xC3'));
  // \xC3 opens a two-byte UTF-8 character, so the cut may have to step back; that is why the
  // length has only an upper bound here.
  EXPECT_LE(cut.size(), 255u);
}

TEST_F(DokumentTest, OpeningExtractsOnceInsideTheCache) {
  ASSERT_TRUE(dm_->CreateArchivVarnexTable("TARCHIV_00", "", ""));
  std::string bytes;
  // The pattern repeats every 251 bytes, which does not line up with the table's 4096-byte blob
  // blocks. Over some 74 blocks, a lost or swapped block therefore makes the cmp below fail. Zero
  // bytes occur too, so text handling would show as well.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 % 251);
  const std::string original = File("name.pdf", bytes);
  const std::int32_t id = dm_->StoreFileInArchivTable("TARCHIV_00", original);
  // The first autoincrement value of a new table; the expected prefix [001] below depends on it.
  ASSERT_EQ(id, 1);
  std::vector<std::string> opened;
  TDM::TArchivFileUi ui;
  // The hook only records the path, so no program is started.
  ui.OpenFile = [&](const std::string& p) { opened.push_back(p); };
  const std::string dir = CacheDir("TARCHIV_00");
  const std::string path = dm_->LoadArchivFileFromDB(ui, "TARCHIV_00", TLoadFileOption::Open, id, "name.pdf");
  ASSERT_EQ(path, dir + "[001] name.pdf");
  struct stat first {};
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  // The mask removes the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(first.st_mode & 0777, 0600u);
  EXPECT_EQ(Shell("cmp " + Quoted(original) + " " + Quoted(path) + " && echo same"), "same\n");
  ::usleep(20000);
  EXPECT_EQ(dm_->LoadArchivFileFromDB(ui, "TARCHIV_00", TLoadFileOption::Open, id, "name.pdf"), path);
  struct stat second {};
  ASSERT_EQ(::stat(path.c_str(), &second), 0);
  // The pause before the second call gives a rewritten file another time stamp, and the inode
  // would change if a new file were renamed over the old one. Both together show that the cached
  // copy was reused.
  EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
  EXPECT_EQ(second.st_ino, first.st_ino);
  // The file is extracted once but handed to the opener on both calls.
  EXPECT_EQ(opened, (std::vector<std::string>{path, path}));
  // One file in the folder: no temporary name stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A stored name with folders lands inside the cache.
  const std::string evil = dm_->LoadArchivFileFromDB(ui, "TARCHIV_00", TLoadFileOption::Open, id, "../evil");
  EXPECT_EQ(evil, dir + "[001] evil");
  // The first parent_path only strips the trailing separator, the second goes up: "c/T/" gives
  // "c/T", then "c". The check thus looks at "c/evil", the place "../evil" would have reached from
  // the cache folder.
  EXPECT_FALSE(fs::exists(fs::path(dir).parent_path().parent_path() / "evil"));

  // A link planted under the name is replaced, its target left alone.
  const std::string victim = File("victim", "keep");
  // The link has exactly the name the next call will extract to; writing through it would
  // overwrite the victim file.
  fs::create_symlink(victim, dir + "[001] planted");
  const std::string planted = dm_->LoadArchivFileFromDB(ui, "TARCHIV_00", TLoadFileOption::Open, id, "planted");
  EXPECT_FALSE(fs::is_symlink(planted));
  EXPECT_EQ(Shell("cat " + Quoted(victim)), "keep");
  EXPECT_EQ(Shell("cmp " + Quoted(original) + " " + Quoted(planted) + " && echo same"), "same\n");

  // A missing row: nothing written, nothing shown.
  EXPECT_EQ(dm_->LoadArchivFileFromDB(ui, "TARCHIV_00", TLoadFileOption::Open, 99, "none.pdf"), "");
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(DokumentTest, SavingWritesWhereTheUserChooses) {
  ASSERT_TRUE(dm_->CreateArchivVarnexTable("TARCHIV_00", "", ""));
  const std::string original = File("brief.txt", "Sehr geehrte Damen und Herren");
  const std::int32_t id = dm_->StoreFileInArchivTable("TARCHIV_00", original);
  std::string proposed;
  const std::string target = folder_.Tree().Abs("saved.txt");
  TDM::TArchivFileUi ui;
  // The hook receives the proposed name and returns the path to write to; an empty string means
  // the user cancelled.
  ui.SaveFileName = [&](const std::string& p) {
    proposed = p;
    return target;
  };
  EXPECT_EQ(dm_->LoadArchivFileFromDB(ui, "TARCHIV_00", TLoadFileOption::Save, id, "../brief.txt"), target);
  // The proposal is reduced to the base name as in the cache, but without the id prefix.
  EXPECT_EQ(proposed, "brief.txt");
  EXPECT_EQ(Shell("cmp " + Quoted(original) + " " + Quoted(target) + " && echo same"), "same\n");
  // Cancelled: nothing written.
  ui.SaveFileName = [](const std::string&) { return std::string(); };
  // The file from the first save has to go first, otherwise the check below could not tell whether
  // the cancelled call wrote anything.
  fs::remove(target);
  EXPECT_EQ(dm_->LoadArchivFileFromDB(ui, "TARCHIV_00", TLoadFileOption::Save, id, "brief.txt"), "");
  EXPECT_FALSE(fs::exists(target));

  dm_->DeleteFileInArchivTable("TARCHIV_00", id);
  EXPECT_EQ(Rows("TARCHIV_00"), 0);
  dm_->DeleteFileInArchivTable("TARCHIV_00", id);  // gone already: no error
  // A missing table is the engine's error.
  EXPECT_THROW(dm_->DeleteFileInArchivTable("TARCHIV_07", 1), std::exception);
}

TEST_F(DokumentTest, TheCacheFilesGoAtExitAndAtStartTheFoldersStay) {
  ASSERT_TRUE(dm_->CreateArchivVarnexTable("TARCHIV_00", "", ""));
  const std::int32_t id = dm_->StoreFileInArchivTable("TARCHIV_00", File("a.txt", "a"));
  // No hook is set here: the file is still extracted and its path returned.
  const std::string path = dm_->LoadArchivFileFromDB({}, "TARCHIV_00", TLoadFileOption::Open, id, "a.txt");
  ASSERT_TRUE(fs::exists(path));
  // Destroying the data module is the exit being tested. dm_ is null from here on, so helpers such
  // as Rows and Str must not be used below.
  dm_.reset();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
  // A copy left by a run that ended without its close goes at the next start.
  std::ofstream(path) << "left over";
  // Constructing a second data module on the same application folder is the next start; its
  // constructor has to clear the leftover.
  TDM again(msgs_, folder_.App());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
}

TEST_F(DokumentTest, EachContentIsStoredOnceAndAnItemGainsIt) {
  const std::string a = File("a.pdf", "same contents");
  // The same bytes under another name and folder: only the content may decide whether a document
  // is already stored.
  const std::string copy = File("other/copy.pdf", "same contents");
  EXPECT_EQ(Archive({a}), 1);
  // Both files are known by now, yet the run counts as done and shows no message.
  EXPECT_EQ(Archive({a, copy}), 1);
  EXPECT_EQ(Rows("TDOKUMENT"), 1);
  EXPECT_EQ(Rows("TARCHIV_00"), 1);
  EXPECT_TRUE(msgs_.All().empty());
  // sha1sum prints the digest followed by the path. The pipe keeps the 40 hex digits, turns them
  // into upper case as they are stored, and drops the line break.
  EXPECT_EQ(Str("SELECT FILEHASH FROM TDOKUMENT"), Shell("sha1sum " + Quoted(a) + " | cut -c1-40 | tr a-f A-F | tr -d '\\n'"));
  EXPECT_EQ(Str("SELECT FILENAME FROM TDOKUMENT"), "a.pdf");
  // The source is the folder alone, with its trailing slash; the file name has its own column.
  EXPECT_EQ(Str("SELECT FILESOURCE FROM TDOKUMENT"), folder_.Tree().Abs("files/"));
  // "same contents" is 4 + 1 + 8 = 13 bytes.
  EXPECT_EQ(dm_->SqlGetInt("SELECT CAST(FILESIZE AS INTEGER) FROM TDOKUMENT"), 13);
  EXPECT_EQ(Str("SELECT FILETABLENAME FROM TDOKUMENT"), "TARCHIV_00");
  EXPECT_TRUE(Str("SELECT INVUID FROM TDOKUMENT").empty());

  // From an item editor: the stored document gains the item's UID, once.
  const std::string uid = "{00000000-0000-0000-0000-00000000000B}";
  // The path of the copy finds the document stored as a.pdf, so its row gains the UID and no
  // second row appears. Repeating the call must not add the UID again.
  EXPECT_EQ(Archive({copy}, uid), 1);
  EXPECT_EQ(Archive({copy}, uid), 1);
  EXPECT_EQ(Archive({a}, "{00000000-0000-0000-0000-00000000000A}"), 1);
  EXPECT_EQ(Rows("TDOKUMENT"), 1);
  // The UIDs are kept sorted, one per line: ...0A was added last but stands first. No line break
  // follows the last one.
  EXPECT_EQ(Str("SELECT INVUID FROM TDOKUMENT"),
            "{00000000-0000-0000-0000-00000000000A}\r\n{00000000-0000-0000-0000-00000000000B}");

  // A new file from an item editor carries the UID and the four keyword lines.
  TfmDokumentAdd add(*dm_);
  ASSERT_TRUE(add.Prepare(uid));
  add.Beschreibung = "Rechnung";
  add.Keywords = "Dell";
  ASSERT_TRUE(add.AddFile(File("b.pdf", "other")));
  // A missing file is refused at once, so the list still has one row when First() is called.
  EXPECT_FALSE(add.AddFile(folder_.Tree().Abs("files/missing.pdf")));
  // FilesGrid belongs to the data module, not to the dialog object, and its Keywords column holds
  // the words of a single file.
  dm_->FilesGrid.First();
  dm_->FilesGrid.Edit();
  dm_->FilesGrid.FieldByName("Keywords")->SetAsString("Monitor");
  // The row is still being edited at this point; "Monitor" must reach the stored tags without an
  // explicit Post.
  EXPECT_EQ(add.Archivieren(), 1);
  // The order is fixed: description, keywords for all files, keywords of this file, file name.
  EXPECT_EQ(Str("SELECT DOK_TAGS FROM TDOKUMENT WHERE FILENAME = 'b.pdf'"), "Rechnung\r\nDell\r\nMonitor\r\nb.pdf");
  EXPECT_EQ(Str("SELECT INVUID FROM TDOKUMENT WHERE FILENAME = 'b.pdf'"), uid);
  EXPECT_EQ(Str("SELECT BESCHREIBUNG FROM TDOKUMENT WHERE FILENAME = 'b.pdf'"), "Rechnung");
}

TEST_F(DokumentTest, FilesOfOneGibibyteAreRefused) {
  const std::string big = folder_.Tree().Abs("files/big.bin");
  const std::string fits = folder_.Tree().Abs("files/fits.bin");
  // No call of File has made the folder here, and truncate does not create folders.
  fs::create_directories(fs::path(big).parent_path());
  // 1073741824 is 2 to the power of 30, and the second file is one byte smaller, so the two sit on
  // either side of the limit. truncate makes sparse files, which take almost no disk space.
  ASSERT_EQ(Shell("truncate -s 1073741824 " + Quoted(big) + " && truncate -s 1073741823 " + Quoted(fits) + " && echo ok"),
            "ok\n");
  EXPECT_EQ(Archive({big}), 1);
  EXPECT_EQ(msgs_.Texts(Kind::kError), std::vector<std::string>{kFileTooLargeMessage});
  EXPECT_EQ(Rows("TDOKUMENT"), 0);
  EXPECT_EQ(Archive({fits}), 1);
  EXPECT_EQ(Rows("TDOKUMENT"), 1);
  EXPECT_EQ(Str("SELECT FILEHASH FROM TDOKUMENT"),
            Shell("sha1sum " + Quoted(fits) + " | cut -c1-40 | tr a-f A-F | tr -d '\\n'"));
  // Cast to text, so all digits are compared: the largest size that is still accepted.
  EXPECT_EQ(Str("SELECT CAST(FILESIZE AS VARCHAR(20)) FROM TDOKUMENT"), "1073741823");
  // The bytes come back whole.
  const std::string path = dm_->LoadArchivFileFromDB({}, "TARCHIV_00", TLoadFileOption::Open, 1, "fits.bin");
  EXPECT_EQ(Shell("cmp " + Quoted(fits) + " " + Quoted(path) + " && echo same"), "same\n");
  // The extracted copy is almost a gibibyte, so it is removed at once.
  fs::remove(path);
}

TEST_F(DokumentTest, AFullArchiveTableMovesOnToTheNext) {
  ASSERT_TRUE(dm_->CreateArchivVarnexTable("TARCHIV_00", "", ""));
  std::int64_t used = kMaxArchivTableSize - 10;
  // Only the size of TARCHIV_00 is made up, which spares filling it; other tables report their
  // real size.
  dm_->ArchivTableSize = [&](const std::string& name) { return name == "TARCHIV_00" ? used : dm_->GetTableSize(name); };
  TfmDokumentAdd add(*dm_);
  // With 10 bytes left, 9 more give the maximum minus 1, which still fits.
  EXPECT_EQ(add.ChooseArchivTable(9), "TARCHIV_00");
  EXPECT_EQ(Rows("TARCHIV_01"), 0);
  // Ten bytes would bring the table exactly to the maximum. The sum has to stay below it, so this
  // file goes to TARCHIV_01, which is made on the way.
  EXPECT_EQ(Archive({File("ten.bin", "0123456789")}), 1);
  EXPECT_EQ(Str("SELECT FILETABLENAME FROM TDOKUMENT"), "TARCHIV_01");
  EXPECT_EQ(Rows("TARCHIV_01"), 1);
  // The number is padded to two digits but not limited to them.
  EXPECT_EQ(ArchivTableName(100), "TARCHIV_100");
  EXPECT_EQ(ArchivTableName(7), "TARCHIV_07");
}

TEST_F(DokumentTest, AStopEndsTheRunBetweenFiles) {
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) files.push_back(File("f" + std::to_string(i), "file " + std::to_string(i)));
  TfmDokumentAdd add(*dm_);
  ASSERT_TRUE(add.Prepare(""));
  for (const std::string& f : files) ASSERT_TRUE(add.AddFile(f));
  EXPECT_TRUE(add.Abbrechen());  // not storing: the dialog may close
  int done = 0;
  // This hook is called while the run is going on, which is where a click on the stop button would
  // arrive.
  add.ProcessMessages = [&] {
    EXPECT_TRUE(add.Storing());
    if (++done == 3) {
      // During storing the call only asks for a stop and answers false: the dialog must stay open
      // until the run has ended.
      EXPECT_FALSE(add.Abbrechen());
    }
  };
  EXPECT_EQ(add.Archivieren(), 1);
  // The stop comes in the third call, so the third file is completed and the other seven are not
  // begun.
  EXPECT_EQ(Rows("TDOKUMENT"), 3);
  // The list is emptied although seven of its files were not stored.
  EXPECT_TRUE(add.PendingFiles().empty());
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), std::vector<std::string>{kUserStopMessage});
}

TEST_F(DokumentTest, AFailedInsertLeavesNoArchiveRow) {
  TfmDokumentAdd add(*dm_);
  ASSERT_TRUE(add.Prepare(""));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(add.AddFile(File("f" + std::to_string(i), "file " + std::to_string(i))));
  int posts = 0;
  // The second document's row fails just before it is posted. The archive row of that file must
  // not outlive it, while the first and third files are stored as usual.
  add.Documents.BeforePost = [&](platform::db::TDataSet*) {
    if (++posts == 2) throw std::runtime_error("injected");
  };
  EXPECT_EQ(add.Archivieren(), 1);
  EXPECT_EQ(msgs_.Texts(Kind::kError), std::vector<std::string>{"injected"});
  EXPECT_EQ(Rows("TDOKUMENT"), 2);
  EXPECT_EQ(Rows("TARCHIV_00"), 2);
  // Equal counts alone could hide a mismatch; the join shows that each document points to an
  // archive row that exists.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TDOKUMENT D JOIN TARCHIV_00 A ON A.ID = D.FILETABLE_ID"), 2);
}

TEST_F(DokumentTest, AnUnreadableFileShowsItsMessageAndTheNextFollows) {
  // A regular file whose reading fails, for root too.
  const std::string locked = "/proc/self/mem";
  // Reading this file from its start fails because nothing is mapped at address 0. It comes first,
  // so the stored second file proves that the run went on.
  EXPECT_EQ(Archive({locked, File("ok", "fine")}), 1);
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_EQ(Rows("TDOKUMENT"), 1);
  EXPECT_EQ(Rows("TARCHIV_00"), 1);
}

TEST_F(DokumentTest, TheSelectionReturnsIdsOrLinksAnItem) {
  // In a new table the documents get the ids 1, 2 and 3, which the selections below rely on.
  EXPECT_EQ(Archive({File("a", "a"), File("b", "b"), File("c", "c")}), 1);
  TfmDokumentSuche suche(*dm_);
  ASSERT_TRUE(suche.Prepare("Vertrag 1", TMultiSelect::msOn));
  EXPECT_EQ(suche.Caption, "Neue Beziehung zu Vertrag 1");
  // An entry is there beforehand to show that Finish appends to the list and does not replace it.
  std::vector<std::string> list{"7"};
  EXPECT_EQ(suche.Finish(1, {"1", "3"}, list), 1);
  EXPECT_EQ(list, (std::vector<std::string>{"7", "1", "3"}));
  ASSERT_TRUE(suche.Prepare("x", TMultiSelect::msOff));
  // With multiple selection off, only the first chosen id is taken: "2" is added and "3" ignored.
  EXPECT_EQ(suche.Finish(1, {"2", "3"}, list), 1);
  EXPECT_EQ(list.back(), "2");
  ASSERT_TRUE(suche.Prepare("x", TMultiSelect::msOn));
  // 2 is the cancelled result, so the list keeps its four entries 7, 1, 3, 2.
  EXPECT_EQ(suche.Finish(2, {"2"}, list), 2);
  EXPECT_EQ(list.size(), 4u);

  // The UID form: a second item gives two sorted lines; a gone id is left out.
  for (const char* uid : {"{B}", "{A}"}) {
    ASSERT_TRUE(suche.Prepare("Item", TMultiSelect::msOn));
    // 99 has no document and "x" is no number; both are passed over without a message, and the
    // valid id is still linked.
    EXPECT_EQ(suche.FinishLink(1, {"2", "99", "x"}, uid), 1);
  }
  EXPECT_EQ(Str("SELECT INVUID FROM TDOKUMENT WHERE DOKUMENT_ID = 2"), "{A}\r\n{B}");
  EXPECT_TRUE(Str("SELECT INVUID FROM TDOKUMENT WHERE DOKUMENT_ID = 1").empty());
  EXPECT_TRUE(msgs_.All().empty());
}

// The item editor's documents page: "Neue Datei" stores the file with the item's UID, a
// chosen document gains it, "Dokument öffnen" extracts and opens, "Verknüpfung löschen"
// takes only this item's UID away and needs CANEDIT.
TEST_F(DokumentTest, TheEditorsPageLinksOpensAndUnlinks) {
  const std::string kA = "{AAAAAAAA-0000-0000-0000-000000000001}", kB = "{BBBBBBBB-0000-0000-0000-000000000002}";
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, UID) VALUES ('Laptop', '" + kA + "')");
  const int id = dm_->SqlGetInt("SELECT MAX(INVENTAR_ID) FROM TINVENTAR");
  // This becomes document 1, the id the selection hook below links. It belongs to another item
  // first, so later steps can show that the foreign UID survives.
  EXPECT_EQ(Archive({File("other.pdf", "other")}, kB), 1);
  TfmInventarEdit form(*dm_);
  std::string file = File("neu.pdf", "new document");
  std::vector<std::string> asked;
  // The two hooks replace the modal dialogs but run their real logic, so the editor's calls end in
  // real rows.
  form.ShowDokumentAdd = [&](const std::string& name, const std::string& uid) {
    asked.push_back(name + "|" + uid);
    TfmDokumentAdd add(*dm_);
    EXPECT_TRUE(add.Prepare(uid));
    // The button passes an empty name, for which the real dialog would ask the user; here the
    // prepared file takes that place.
    add.AddFile(name.empty() ? file : name);
    return add.Archivieren();
  };
  form.ShowDokumentSuche = [&](const std::string& uid, const std::string& name) {
    asked.push_back("link " + name);
    TfmDokumentSuche suche(*dm_);
    EXPECT_TRUE(suche.Prepare(name, TMultiSelect::msOn));
    return suche.FinishLink(1, {"1"}, uid);
  };
  std::vector<std::string> opened;
  form.OpenDokumentFile = [&](const std::string& path) { opened.push_back(path); };
  ASSERT_TRUE(form.Prepare(id));
  form.SetPage(pgDokumente);
  // other.pdf carries only the UID of the other item, so this item's page starts empty.
  EXPECT_EQ(form.Documents.RecordCount(), 0);
  form.DokAddFile();
  form.DokLink();
  // The order of the arguments differs between the hooks: name before UID when adding, UID before
  // name when linking.
  EXPECT_EQ(asked, (std::vector<std::string>{"|" + kA, "link Laptop"}));
  // The page has to reload by itself after each action, since the test does not refresh it.
  EXPECT_EQ(form.Documents.RecordCount(), 2);
  EXPECT_EQ(Str("SELECT INVUID FROM TDOKUMENT WHERE FILENAME = 'neu.pdf'"), kA);
  EXPECT_EQ(Str("SELECT INVUID FROM TDOKUMENT WHERE FILENAME = 'other.pdf'"), kA + "\r\n" + kB);

  // Opening and unlinking work on the current row, so the cursor must stand on the shared
  // document.
  ASSERT_TRUE(form.Documents.Locate("FILENAME", platform::db::Variant(std::string("other.pdf")), {}));
  form.DokOpen();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(Shell("cat " + Quoted(opened[0])), "other");

  // Unlinking: a No changes nothing, no CANEDIT refuses, a Yes removes only this UID.
  msgs_.Answer(false);
  form.DokLinkDel();
  dm_->DBRecht = kAllRights & ~CANEDIT;
  // The question would be answered with Yes, so only the missing right can keep the link.
  msgs_.Answer(true);
  form.DokLinkDel();
  EXPECT_EQ(msgs_.Texts(Kind::kError), std::vector<std::string>{kNoRightsMessage});
  EXPECT_EQ(Str("SELECT INVUID FROM TDOKUMENT WHERE FILENAME = 'other.pdf'"), kA + "\r\n" + kB);
  dm_->DBRecht = kAllRights;
  msgs_.Answer(true);
  form.DokLinkDel();
  EXPECT_EQ(Str("SELECT INVUID FROM TDOKUMENT WHERE FILENAME = 'other.pdf'"), kB);
  // Unlinking changes the UID list of a document; the document itself stays.
  EXPECT_EQ(Rows("TDOKUMENT"), 2);
  EXPECT_TRUE(form.Finish(2));
}

// A document goes whole: archive row, contract links and its row, or nothing at all.
TEST_F(DokumentTest, DeletingADocumentTakesItsArchiveRowAndContractLinks) {
  EXPECT_EQ(Archive({File("a", "a"), File("b", "b")}), 1);
  for (const char* values : {"1, 10", "1, 11", "2, 10"})
    dm_->SqlExecute(std::string("INSERT INTO TVERTRAG_DOK (DOKUMENT_ID, VERTRAG_ID) VALUES (") + values + ")");
  // Document 1 has the links to contracts 10 and 11. Both go with it, and the link of document 2
  // to contract 10 stays.
  dm_->DeleteDokument(1);
  EXPECT_EQ(Rows("TDOKUMENT"), 1);
  EXPECT_EQ(Rows("TARCHIV_00"), 1);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TVERTRAG_DOK"), 1);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TARCHIV_00 WHERE ID = 2"), 1);
  dm_->DeleteDokument(1);  // gone already: nothing changes
  EXPECT_EQ(Rows("TDOKUMENT"), 1);

  // The links' table missing: the statement fails, and nothing of the document is gone.
  dm_->SqlExecute("DROP TABLE TVERTRAG_DOK");
  EXPECT_THROW(dm_->DeleteDokument(2), std::exception);
  // The failed deletion has to roll back its transaction; left open, it would take in the
  // statements that follow.
  EXPECT_FALSE(dm_->myDatabase.InTransaction());
  EXPECT_EQ(Rows("TDOKUMENT"), 1);
  EXPECT_EQ(Rows("TARCHIV_00"), 1);
  EXPECT_TRUE(msgs_.All().empty());
}

// The catalogue's filter over the stored documents: two words show the union of their
// documents, a quote is doubled; a document's items by the UIDs of its INVUID.
TEST_F(DokumentTest, CatalogueAndLinkedItemFilters) {
  EXPECT_EQ(CatalogFilterText(""), "");
  // Each non-empty line becomes one search term and the blank line in between gives none. The
  // quote must be doubled, or it would end the literal early.
  EXPECT_EQ(CatalogFilterText("Dell\r\n\r\nO'Brien"),
            "TEXTSEARCH('Dell' IN DOK_TAGS) OR TEXTSEARCH('O''Brien' IN DOK_TAGS)");
  EXPECT_EQ(LinkedItemsFilterText(" \r\n"), "");
  // Commas and spaces separate UIDs just as line breaks do.
  EXPECT_EQ(LinkedItemsFilterText("{A}\r\n{B}, x'y"), "UID IN('{A}','{B}','x''y')");

  for (const auto& [name, words] : {std::pair{"a.pdf", "Dell"}, std::pair{"b.pdf", "HP"}, std::pair{"c.pdf", "Lenovo"}}) {
    TfmDokumentAdd add(*dm_);
    ASSERT_TRUE(add.Prepare(""));
    add.Keywords = words;
    add.AddFile(File(name, name));
    add.Archivieren();
  }
  // Opens the table with the filter and joins the values of one field in table order, so a single
  // string shows which rows passed.
  const auto shown = [&](const std::string& filter, const char* table, const char* field) {
    varnex::TVARNEXTable t;
    t.SetSessionName(dm_->DBSession.SessionName());
    t.SetDatabaseName(dm_->myDatabase.DatabaseName());
    t.SetTableName(table);
    t.SetFilterText(filter);
    // An empty filter text means all rows, so filtering is then switched off.
    t.SetFiltered(!filter.empty());
    t.Open();
    std::string names;
    for (t.First(); !t.Eof(); t.Next()) names += (names.empty() ? "" : ",") + t.FieldByName(field)->AsString();
    return names;
  };
  EXPECT_EQ(shown(CatalogFilterText("Dell\r\nLenovo"), "TDOKUMENT", "FILENAME"), "a.pdf,c.pdf");
  // No document has this word; the point is that the engine accepts the doubled quote.
  EXPECT_EQ(shown(CatalogFilterText("O'Brien"), "TDOKUMENT", "FILENAME"), "");
  EXPECT_EQ(shown(CatalogFilterText(""), "TDOKUMENT", "FILENAME"), "a.pdf,b.pdf,c.pdf");
  for (const char* item : {"'Laptop', '{L}'", "'Monitor', '{M}'", "'Drucker', '{D}'"})
    dm_->SqlExecute(std::string("INSERT INTO TINVENTAR (INV_NAME, UID) VALUES (") + item + ")");
  // The UID list starts with {M}, but the rows come in table order, so Laptop is first.
  EXPECT_EQ(shown(LinkedItemsFilterText("{M}\r\n{L}"), "TINVENTAR", "INV_NAME"), "Laptop,Monitor");
}

}  // namespace
}  // namespace client::views
