#include "collectors/Sorvik_Mappings.h"

namespace sorvik {

TMappedFile::TMappedFile(const std::string& AFileName) {
  if (!FMapping.Open(AFileName).ok()) return;
  // The size comes from the open file itself, not from a second look-up by name.
  FSize = FMapping.size();
  if (FMapping.data()) FFilename = AFileName;
}

}  // namespace sorvik
