// The document archive of the data module: the archive tables TARCHIV_nn, a document's bytes
// stored, extracted into the per-user cache or saved, and deleted; the add dialog's pending
// files in memory.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "client/ClientRoutines.h"
#include "client/DM.h"
#include "engine/components/varnexdb_blobstream.h"
#include "engine/components/varnexdb_errors.h"
#include "engine/storage/varnexen_errors.h"
#include "platform/filewrite.h"
#include "platform/scope_guard.h"

namespace client {

namespace {

using platform::db::Variant;

inline constexpr const char* kNoOutputDirMessage = "Das Ausgabeverzeichnis konnte nicht erstellt werden!";
inline constexpr std::int32_t kArchivBlock = 4096;
// Bytes moved per read or write between a file and a blob.
inline constexpr std::int32_t kCopyBlock = 1 << 20;

// Turns a failed status into an exception that carries its message, so the file steps below can
// run in sequence and the first failure ends them.
void Check(const platform::Status& s) {
  if (!s.ok()) throw std::runtime_error(s.message());
}

// Points the table at the archive table of that name in the data module's database.
void PointAt(TDM& dm, varnex::TVARNEXTable& t, const std::string& name) {
  // ArchiveTable is pointed anew before each use, so a table still open under the previous name is
  // closed before the name changes. The table is left closed, and the caller has to open it.
  t.Close();
  t.SetSessionName(dm.DBSession.SessionName());
  t.SetDatabaseName(dm.myDatabase.DatabaseName());
  t.SetTableName(name);
}

// Writes the blob of the current record into a new file in dir, exclusively created 0600 (a
// link is never followed), synced and renamed over target when complete. On failure the
// temporary file goes and the error is raised.
void WriteBlobTo(platform::db::TField* blob, const std::string& dir, const std::string& target, mode_t mode) {
  platform::Folder folder;
  // An empty dir means the current directory, which is what a target without a slash gives.
  Check(platform::Folder::Open(dir.empty() ? "." : dir, &folder));
  static std::atomic<unsigned> counter{0};
  platform::NewFile out;
  for (;;) {
    // The process id separates running clients and the counter separates calls within one: process
    // 4711 starts with ".part-4711-1". If a leftover file already has that name, the loop tries
    // the next number; other errors leave through Check.
    const std::string temp = ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const platform::Status s = platform::NewFile::Create(folder, temp, mode, &out);
    if (s.ok()) break;
    if (!s.IsAlreadyExists()) Check(s);
  }
  // The stream reads from the record the table stands on, so the caller must keep the table open
  // and positioned until this function returns.
  varnex::TVARNEXBlobStream in(blob, platform::db::bmRead);
  std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
  for (;;) {
    const std::int32_t n = in.Read(buffer.get(), kCopyBlock);
    if (n <= 0) break;
    Check(out.Write(std::string_view(buffer.get(), static_cast<size_t>(n))));
  }
  // The order matters: the bytes are synced before the rename, so target never names a
  // half-written file, and a file already there keeps its content until this last step.
  Check(out.Sync());
  Check(out.Close());
  Check(out.RenameOver(target));
}

}  // namespace

// Reduces a stored name to one path component, so it cannot lead out of the directory it is joined
// to. Both kinds of slash count as separators: id 7 with "C:\Briefe\Plan.pdf" gives "[007]
// Plan.pdf".
std::string ArchivCacheFileName(std::int32_t id, const std::string& file_name) {
  std::string base = file_name;
  const size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  std::string clean;
  for (const char c : base)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  // Tested after the directory part and the control bytes are gone, since either removal can leave
  // nothing or just dots.
  if (clean.empty() || clean == "." || clean == "..") clean = "Dokument";
  char prefix[32];
  // Pads to at least three digits and keeps longer ids whole: 7 gives "[007] ", 12345 gives
  // "[12345] ". The space after the bracket is the first one in the name, and LoadArchivFileFromDB
  // relies on it to take the prefix off.
  std::snprintf(prefix, sizeof prefix, "[%.3d] ", id);
  std::string name = prefix + clean;
  // One name of the file system holds at most 255 bytes; cut at a character's start.
  if (name.size() > 255) {
    // name[end] is the first byte to be cut off. While it is a UTF-8 continuation byte the cut
    // moves back: a two-byte character at positions 254 and 255 makes the name end at 254 bytes.
    size_t end = 255;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
  }
  return name;
}

// Binds both tables without opening them. The names come from DBSession and myDatabase, so those
// must be set up before this call.
void TDM::InitArchiv() {
  ArchiveTable.SetName("ArchiveTable");
  PointAt(*this, ArchiveTable, "TARCHIV_00");
  FilesGrid.SetName("FilesGrid");
  FilesGrid.SetSessionName(DBSession.SessionName());
  FilesGrid.SetDatabaseName("Memory");
  FilesGrid.SetTableName("FilesGrid");
  FilesGridData.SetDataSet(&FilesGrid);
  // Copies an earlier run left behind (one that ended without its close) go now.
  ClearArchiveCache();
}

// Returns true only if this call created the table; false means it was there already and was left
// as it is. The two unnamed parameters have no effect.
bool TDM::CreateArchivVarnexTable(const std::string& TableName, const std::string&, const std::string&) {
  varnex::TVARNEXTable t;
  PointAt(*this, t, TableName);
  if (t.Exists()) return false;
  t.SetExclusive(true);
  t.FieldDefs().Add("ID", platform::db::ftAutoInc);
  t.FieldDefs().Add("FileBlob", platform::db::ftBlob);
  t.IndexDefs().Add("IDX", "ID", platform::db::ixPrimary | platform::db::ixUnique);
  try {
    t.CreateTable(0, 1, 0, false, "", "", kArchivBlock, kArchivBlock);
  } catch (const varnex::EVARNEXEngineError& e) {
    // Another client made it meanwhile.
    if (e.ErrorCode == varnex::VARNEX_TABLEEXISTS) return false;
    throw;
  }
  return true;
}

// Open extracts into the cache and shows the copy, while the other option asks the user for a
// target. The result is the path written or reused, or an empty string if there is no cache
// directory, no such record, no save callback or no chosen path.
std::string TDM::LoadArchivFileFromDB(const TArchivFileUi& Ui, const std::string& aTableName, TLoadFileOption Option,
                                      std::int32_t aID, const std::string& aFileName) {
  std::string dir = GetArchiveCacheDir(aTableName);
  if (dir.empty()) {
    Messages.ShowError(kNoOutputDirMessage);
    return {};
  }
  dir.pop_back();
  PointAt(*this, ArchiveTable, aTableName);
  ArchiveTable.Open();
  // Closes the table on each of the returns below and when writing the blob throws.
  auto close = platform::ScopeGuard([this] { ArchiveTable.Close(); });
  if (!ArchiveTable.Locate("ID", Variant(aID), {})) return {};
  platform::db::TField* blob = ArchiveTable.FieldByName("FileBlob");
  const std::string name = ArchivCacheFileName(aID, aFileName);
  if (Option == TLoadFileOption::Open) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    // A copy extracted before is reused; anything else of that name (a link) is replaced.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) WriteBlobTo(blob, dir, path, 0600);
    if (Ui.OpenFile) Ui.OpenFile(path);
    return path;
  }
  if (!Ui.SaveFileName) return {};
  // The id prefix is only for the cache, so the dialog is offered "Plan.pdf" for "[007] Plan.pdf".
  const std::string path = Ui.SaveFileName(name.substr(name.find(' ') + 1));
  if (path.empty()) return {};
  const size_t slash = path.find_last_of('/');
  // The temporary file goes into the target's own directory, which keeps the rename within one
  // file system. "/a/b.pdf" gives "/a", "/b.pdf" gives "/", and "b.pdf" gives the current
  // directory.
  WriteBlobTo(blob, slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash), path, 0644);
  return path;
}

// An id that is not found is no error. No transaction is started here, so within DeleteDokument
// the deletion belongs to the one running there.
void TDM::DeleteFileInArchivTable(const std::string& TableName, std::int32_t aID) {
  PointAt(*this, ArchiveTable, TableName);
  ArchiveTable.Open();
  auto close = platform::ScopeGuard([this] { ArchiveTable.Close(); });
  if (ArchiveTable.Locate("ID", Variant(aID), {})) ArchiveTable.Delete();
}

void TDM::DeleteDokument(std::int32_t DOKUMENT_ID) {
  varnex::TVARNEXTable doc;
  PointAt(*this, doc, "TDOKUMENT");
  varnex::TVARNEXQuery links;
  links.SetSessionName(DBSession.SessionName());
  links.SetDatabaseName(myDatabase.DatabaseName());
  links.SQL().SetText("DELETE FROM TVERTRAG_DOK WHERE DOKUMENT_ID = :DOKUMENT_ID");
  // Commits or rolls back only a transaction begun here. If the caller has one open, the error is
  // passed up and the caller decides.
  const bool own = !myDatabase.InTransaction();
  if (own) myDatabase.StartTransaction();
  try {
    doc.Open();
    if (doc.Locate("DOKUMENT_ID", Variant(DOKUMENT_ID), {})) {
      const platform::db::TField* table = doc.FieldByName("FILETABLENAME");
      // A document without an archive table name has no stored bytes to remove; its links and its
      // own row still go.
      if (!table->IsNull() && !table->AsString().empty())
        DeleteFileInArchivTable(table->AsString(), doc.FieldByName("FILETABLE_ID")->AsInteger());
      links.ParamByName("DOKUMENT_ID")->SetAsInteger(DOKUMENT_ID);
      links.ExecSQL();
      // The document row goes last because the archive table's name and the id within it are read
      // from this row.
      doc.Delete();
    }
    doc.Close();
    if (own) myDatabase.Commit();
  } catch (...) {
    // A failed Commit may already have ended the transaction, hence the second test before
    // Rollback.
    if (own && myDatabase.InTransaction()) myDatabase.Rollback();
    throw;
  }
}

std::int32_t TDM::StoreFileInArchivTable(const std::string& TableName, const std::string& FileName) {
  std::FILE* in = std::fopen(FileName.c_str(), "rbe");
  if (!in) throw std::runtime_error("Cannot open file \"" + FileName + "\": " + std::strerror(errno));
  auto close_file = platform::ScopeGuard([in] { std::fclose(in); });
  PointAt(*this, ArchiveTable, TableName);
  ArchiveTable.Open();
  // Guards run in reverse order, so the record is cancelled and the table closed before the input
  // file is closed. After a successful Post the state is no longer dsInsert and Cancel is skipped.
  auto close = platform::ScopeGuard([this] {
    if (ArchiveTable.State() == platform::db::dsInsert) ArchiveTable.Cancel();
    ArchiveTable.Close();
  });
  ArchiveTable.Append();
  {
    // The stream lives in its own block so that it is finished before Post writes the record.
    varnex::TVARNEXBlobStream out(ArchiveTable.FieldByName("FileBlob"), platform::db::bmWrite);
    std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
    for (;;) {
      const size_t n = std::fread(buffer.get(), 1, kCopyBlock, in);
      if (n > 0) out.WriteBuffer(buffer.get(), static_cast<std::int32_t>(n));
      // A short read means the end or an error, and ferror below tells which. A file of exactly 1
      // MiB takes a second read, which returns 0.
      if (n < static_cast<size_t>(kCopyBlock)) break;
    }
    if (std::ferror(in))
      throw std::runtime_error("Cannot read file \"" + FileName + "\": " + std::strerror(errno));
  }
  ArchiveTable.Post();
  // ID is an auto-increment column, so its value is read after Post. Together with the table name
  // it is what finds the bytes again.
  return ArchiveTable.FieldByName("ID")->AsInteger();
}

// Leaves the grid open and empty, whatever an earlier dialog put into it.
void TDM::OpenFilesGrid() {
  FilesGrid.Close();
  FilesGrid.SetSessionName(DBSession.SessionName());
  if (!FilesGrid.Exists()) {
    // The definitions stay in the object between calls, and adding them a second time would
    // declare each column twice.
    if (FilesGrid.FieldDefs().Count() == 0) {
      FilesGrid.FieldDefs().Add("Filename", platform::db::ftString, 255);
      FilesGrid.FieldDefs().Add("Keywords", platform::db::ftMemo);
    }
    FilesGrid.CreateTable();
  }
  FilesGrid.Open();
  while (!FilesGrid.IsEmpty()) FilesGrid.Delete();
}

}  // namespace client
