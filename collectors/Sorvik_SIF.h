// The storage header of the collectors' compound files: the summary-information property set
// of the root storage.
#pragma once

#include <string>

#include "collectors/ORU_Common.h"

namespace sorvik {

// Writes the header into AFilename (a compound file, created when it is none); the summary set
// is replaced as a whole. Raises EOleSysError when the file cannot be written.
void WriteStorageHeader(const std::string& AFilename, const TStorageInfoRecord& Header);
// Fills Header from AFilename when it is a compound file; nothing happens otherwise. A failure
// while reading keeps what was read.
void ReadStorageHeader(const std::string& AFilename, TStorageInfoRecord& Header);

}  // namespace sorvik
