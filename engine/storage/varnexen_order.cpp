#include "engine/storage/varnexen_order.h"

#include "engine/storage/varnexen_locales.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {
namespace {

template <typename T>
int CompareValues(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int CompareTrimmedNames(std::string_view a, std::string_view b) {
  return Sign(CompareTextValues(TrimText(a), TrimText(b)));
}

// Locale names sort under English (United States).
constexpr std::uint32_t LocaleNameOrderID = 0x0409;

}  // namespace

int CompareCharByLocale(std::uint32_t LocaleID, std::uint8_t A, std::uint8_t B) {
  return Sign(CompareCharsByLocale(LocaleID, static_cast<char>(A), static_cast<char>(B)));
}

int CompareLocaleName(const TVARNEXLocale& A, const TVARNEXLocale& B) {
  return Sign(CompareStringsByLocale(LocaleNameOrderID, A.Name().c_str(), B.Name().c_str(),
                                     false));
}

int CompareFileName(std::string_view A, std::string_view B) { return CompareTrimmedNames(A, B); }

int CompareLockOffset(std::int64_t A, std::int64_t B) { return CompareValues(A, B); }

int CompareBufferNumber(std::int64_t A, std::int64_t B) { return CompareValues(A, B); }

int CompareTableManagerName(std::string_view A, std::string_view B) {
  return CompareTrimmedNames(A, B);
}

int CompareTableManagerLockID(bool AHasLockManager, std::uint32_t ATableID,
                              bool BHasLockManager, std::uint32_t BTableID) {
  if (AHasLockManager != BHasLockManager) return AHasLockManager ? 1 : -1;
  if (!AHasLockManager) return 0;
  return CompareValues(ATableID, BTableID);
}

}  // namespace varnex
