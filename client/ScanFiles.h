// Scan files of a folder and what becomes of each one the import takes: the one road that the
// console importer and the client's import view share.
//
// A file that imports is deleted. A file whose content fails (it does not inflate, inflates
// beyond the cap, lacks a basic section or has a bad one, names an unknown field, leaves a
// required one empty, holds a value the table refuses) would fail again on every run: it is
// moved into the folder "Rejected" beside it, never overwriting a file there. A failure that
// may pass (a table locked by another program, a full disk, an I/O error, a lost connection)
// keeps the file for the next run. Moving a rejected file back re-imports it.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace client {

class TIDM;
struct TScanRead;

// The folder rejected files go to, below the scan folder.
inline constexpr const char* kRejectedFolderName = "Rejected";

// Adds the full path of every *.scan file (any case) of the folder: regular files only (no
// links, no folders), no hidden files (names beginning with "."), size above 0; in directory
// order. A missing folder adds nothing.
void ListScanFiles(const std::string& folder, std::vector<std::string>* list);

// True when the import's failure e may pass by itself (a lock, the disk, memory, the
// connection), so the file is worth another run; false when it lies in the file.
bool IsPassingImportFailure(const std::exception& e);

// Moves file into <its folder>/Rejected (created with mode 0750), under its own name or, when
// that is taken, "<stem>-<n><extension>" with the smallest free n from 2. Never replaces a file.
// Returns the new path; raises std::runtime_error (the file stays where it was) on failure.
std::string RejectScanFile(const std::string& file);

struct TScanFileResult {
  enum TOutcome {
    Gone,      // the file no longer exists (another importer took it)
    Imported,  // imported and deleted
    Rejected,  // its content failed: moved to RejectedAs
    Kept,      // the failure may pass: the file stays for the next run
  };
  TOutcome Outcome = Gone;
  // A failure: the file's path, ": " and the import's message.
  std::string Message;
  std::string RejectedAs;
};

// Imports one file through import and settles the file as described above.
TScanFileResult ImportScanFile(TIDM& import, const std::string& file);

// The log line of an imported file: "Import <name> (<seconds> Sec.)".
std::string ImportLogLine(const std::string& name, double seconds);

// The same for a file read earlier (possibly on another thread, while import wrote others).
// When its path no longer names the file that was read (another importer took it, or a new
// file of that name came since), the read is dropped: Gone, or read again. After the import
// only the file that was read is deleted; a file put in its place meanwhile stays.
TScanFileResult ImportScanFile(TIDM& import, TScanRead& read);

}  // namespace client
