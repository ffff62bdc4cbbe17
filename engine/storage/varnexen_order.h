// Ordering functions of the engine's sorted registries (files, byte-range locks, cached
// buffers, locales, the table managers of a database). Each returns -1, 0 or 1.
#pragma once

#include <cstdint>
#include <string_view>

namespace varnex {

class TVARNEXLocale;

// Two single characters under a locale (string sort, non-spacing marks ignored).
int CompareCharByLocale(std::uint32_t LocaleID, std::uint8_t A, std::uint8_t B);
// Locales by Name, case-sensitive (English collation, so every process sorts alike).
int CompareLocaleName(const TVARNEXLocale& A, const TVARNEXLocale& B);
// File names: both trimmed, case ignored (the engine's Windows-1252 folding).
int CompareFileName(std::string_view A, std::string_view B);
int CompareLockOffset(std::int64_t A, std::int64_t B);
int CompareBufferNumber(std::int64_t A, std::int64_t B);
// Table names: both trimmed, case ignored.
int CompareTableManagerName(std::string_view A, std::string_view B);
// When a transaction locks its tables: managers without a table lock manager first, then by
// the lock manager's table ID, ascending.
int CompareTableManagerLockID(bool AHasLockManager, std::uint32_t ATableID,
                              bool BHasLockManager, std::uint32_t BTableID);

}  // namespace varnex
