// The add dialog's logic (TfmDokumentAdd, "Archiv Dateien verschlagworten"): files collected
// in the data module's FilesGrid with a description and keywords, then each stored once by
// the SHA-1 of its contents: its bytes in an archive table TARCHIV_nn, its description in
// TDOKUMENT.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/DM.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"

namespace client::views {

inline constexpr const char* kDokumentAddCaption = "Archiv Dateien verschlagworten";
inline constexpr const char* kFileTooLargeMessage = "Die Datei ist zu gro\xC3\x9F, maximale Dateigr\xC3\xB6\xC3\x9F" "e = 1 GB";
inline constexpr const char* kUserStopMessage = "Anwender Abbruch!";
// Files of this size or more are refused.
inline constexpr std::int64_t kMaxDocumentSize = 1073741824;
// An archive table stays below this many bytes.
inline constexpr std::int64_t kMaxArchivTableSize = 2147483647;

// "TARCHIV_" and n in at least two digits.
std::string ArchivTableName(int n);
// The folder of a path with its trailing "/" ("" for a bare name).
std::string FileSourceOf(const std::string& path);

class TfmDokumentAdd {
 public:
  explicit TfmDokumentAdd(TDM& dm);
  ~TfmDokumentAdd();
  TfmDokumentAdd(const TfmDokumentAdd&) = delete;
  TfmDokumentAdd& operator=(const TfmDokumentAdd&) = delete;

  // ShowEx's first half: aInvUID := INVUID, the pending list opened empty. False (its
  // message shown) when it cannot be opened.
  bool Prepare(const std::string& INVUID);
  // Adds a file that exists to the pending list; false for a missing one.
  bool AddFile(const std::string& path);
  std::vector<std::string> PendingFiles();

  // "Archivieren": each pending file stored with the description, the global keywords, its
  // own keywords and its name; its row leaves the list; ProcessMessages runs after each
  // file, and a stop asked meanwhile ends the run ("Anwender Abbruch!"). A lost database
  // ends it with its one message. The list is empty afterwards; the result is 1.
  int Archivieren();
  // "Abbrechen": while storing runs it asks for the stop and the dialog stays (false);
  // otherwise the dialog may close (true, result 2).
  bool Abbrechen();
  bool Storing() const { return storing_; }

  // Stores one file with its four keyword entries: a missing file is skipped; one of 1 GiB
  // or more gets the size message; contents already stored add nothing but, with aInvUID,
  // the item's UID to that document. A failed TDOKUMENT insert removes its archive row
  // again. Errors are raised.
  void StoreFile(const std::string& path, const std::vector<std::string>& keywords);
  // The first archive table (made when missing) that stays below 2147483647 bytes with
  // size more.
  std::string ChooseArchivTable(std::int64_t size);

  std::string Beschreibung;  // "Beschreibung für alle Dateien" (at most 100 characters)
  std::string Keywords;      // "Schlüsselwörter für alle Dateien"
  std::string aInvUID;
  bool StopIt = false;
  // The window handles its input (and "Abbrechen") between files.
  std::function<void()> ProcessMessages;
  std::function<platform::db::TDateTime()> Now;
  varnex::TVARNEXTable Documents;
  platform::db::TDataSource DocumentSource;

 private:
  TDM& dm_;
  bool storing_ = false;
};

}  // namespace client::views
