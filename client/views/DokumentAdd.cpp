#include "client/views/DokumentAdd.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "client/ClientRoutines.h"
#include "client/views/InventarSuche.h"
#include "platform/scope_guard.h"

namespace client::views {

namespace {

using platform::db::TField;
using platform::db::Variant;

platform::db::TDateTime LocalNow() {
  const QDateTime now = QDateTime::currentDateTime();
  return static_cast<double>(now.date().toJulianDay() - QDate(1899, 12, 30).toJulianDay()) +
         now.time().msecsSinceStartOfDay() / 86400000.0;
}

// The path as a glob pattern that matches only itself.
std::string GlobLiteral(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::string ArchivTableName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%.2d", "TARCHIV_", n);
  return name;
}

std::string FileSourceOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

TfmDokumentAdd::TfmDokumentAdd(TDM& dm) : Now(LocalNow), dm_(dm) {
  Documents.SetSessionName(dm.DBSession.SessionName());
  Documents.SetDatabaseName(dm.myDatabase.DatabaseName());
  Documents.SetTableName("TDOKUMENT");
  Documents.SetIndexName("FILEHASH");
  DocumentSource.SetDataSet(&Documents);
}

TfmDokumentAdd::~TfmDokumentAdd() {
  try {
    Documents.Close();
    dm_.FilesGrid.Close();
  } catch (const std::exception&) {
  }
}

bool TfmDokumentAdd::Prepare(const std::string& INVUID) {
  aInvUID = INVUID;
  try {
    dm_.OpenFilesGrid();
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return false;
  }
  return true;
}

bool TfmDokumentAdd::AddFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  dm_.FilesGrid.Append();
  dm_.FilesGrid.FieldByName("Filename")->SetAsString(path);
  dm_.FilesGrid.Post();
  return true;
}

std::vector<std::string> TfmDokumentAdd::PendingFiles() {
  std::vector<std::string> out;
  if (!dm_.FilesGrid.Active()) return out;
  dm_.FilesGrid.First();
  for (; !dm_.FilesGrid.Eof(); dm_.FilesGrid.Next()) out.push_back(dm_.FilesGrid.FieldByName("Filename")->AsString());
  dm_.FilesGrid.First();
  return out;
}

int TfmDokumentAdd::Archivieren() {
  StopIt = false;
  storing_ = true;
  varnex::TVARNEXTable& files = dm_.FilesGrid;
  try {
    if (files.State() != platform::db::dsBrowse) files.Post();
    dm_.OpenData(&Documents);
    files.First();
    while (!files.Eof() && !StopIt) {
      const std::string path = files.FieldByName("Filename")->AsString();
      TField* own = files.FieldByName("Keywords");
      const std::vector<std::string> keywords = {Beschreibung, Keywords, own->IsNull() ? std::string() : own->AsString(),
                                                 BaseName(path)};
      bool lost = false;
      try {
        StoreFile(path, keywords);
      } catch (const platform::db::EAbort&) {
        // A silent abort: its message was shown where it was raised.
      } catch (const std::exception& e) {
        dm_.Messages.ShowError(e.what());
        lost = dm_.CheckLostDatabase(e);
      }
      if (lost) break;
      files.Delete();
      if (ProcessMessages) ProcessMessages();
    }
    if (StopIt) dm_.Messages.ShowInformation(kUserStopMessage);
  } catch (const platform::db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
  storing_ = false;
  try {
    if (files.Active()) {
      files.First();
      while (!files.IsEmpty()) files.Delete();
    }
    Documents.Close();
  } catch (const std::exception&) {
  }
  return 1;
}

bool TfmDokumentAdd::Abbrechen() {
  if (!storing_) return true;
  StopIt = true;
  return false;
}

void TfmDokumentAdd::StoreFile(const std::string& path, const std::vector<std::string>& keywords) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::int64_t size = st.st_size;
  if (size >= kMaxDocumentSize) {
    dm_.Messages.ShowError(kFileTooLargeMessage);
    return;
  }
  const std::string hash = FileSHA1Text(path);
  if (hash.empty()) throw std::runtime_error("Die Datei \"" + path + "\" kann nicht gelesen werden");
  if (!Documents.Active()) dm_.OpenData(&Documents);
  if (Documents.Locate("FILEHASH", Variant(hash), {})) {
    // Stored already: from an item editor the item gains the document.
    if (!aInvUID.empty()) {
      TField* inv = Documents.FieldByName("INVUID");
      const std::string list = inv->IsNull() ? std::string() : inv->AsString();
      const std::string added = AddUidToList(list, aInvUID);
      if (added != list) {
        Documents.Edit();
        inv->SetAsString(added);
        Documents.Post();
      }
    }
    return;
  }
  const std::string table = ChooseArchivTable(size);
  const std::int32_t id = dm_.StoreFileInArchivTable(table, path);
  try {
    std::string tags;
    for (const std::string& k : keywords) tags += (tags.empty() ? "" : "\r\n") + k;
    Documents.Append();
    Documents.FieldByName("DOK_TAGS")->SetAsString(tags);
    Documents.FieldByName("FILEHASH")->SetAsString(hash);
    Documents.FieldByName("FILENAME")->SetAsString(BaseName(path));
    Documents.FieldByName("FILESOURCE")->SetAsString(FileSourceOf(path));
    Documents.FieldByName("FILESIZE")->SetAsLargeInt(size);
    Documents.FieldByName("BESCHREIBUNG")->SetAsString(Beschreibung);
    Documents.FieldByName("FILETIME")->SetAsDateTime(FileCreationTimeByName(GlobLiteral(path)));
    Documents.FieldByName("UPLOADTIME")->SetAsDateTime(Now());
    Documents.FieldByName("FILETABLENAME")->SetAsString(table);
    Documents.FieldByName("FILETABLE_ID")->SetAsInteger(id);
    if (!aInvUID.empty()) Documents.FieldByName("INVUID")->SetAsString(aInvUID);
    Documents.Post();
  } catch (...) {
    // No archive row stays without its document.
    if (Documents.State() == platform::db::dsInsert) Documents.Cancel();
    try {
      dm_.DeleteFileInArchivTable(table, id);
    } catch (const std::exception&) {
    }
    throw;
  }
}

std::string TfmDokumentAdd::ChooseArchivTable(std::int64_t size) {
  std::vector<std::string> names = dm_.DBSession.GetTableNames(dm_.myDatabase.DatabaseName());
  const auto listed = [&names](const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
  };
  for (int n = 0;; ++n) {
    const std::string name = ArchivTableName(n);
    if (!listed(name)) {
      if (!dm_.CreateArchivVarnexTable(name, dm_.myDatabase.DatabaseName(), "")) return name;  // made by another
      names.push_back(name);
    }
    const std::int64_t used = dm_.ArchivTableSize ? dm_.ArchivTableSize(name) : dm_.GetTableSize(name);
    if (size < kMaxArchivTableSize - used) return name;
  }
}

}  // namespace client::views
