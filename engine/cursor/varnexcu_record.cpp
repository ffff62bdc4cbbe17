// Record images, field values and record changes: defaults, validity, auto-increment and record
// IDs, the record hash, editing, inserting, changing and deleting records with their keys.
//
// A write is all or nothing. Outside a transaction the table holds no dirty buffers when the
// write starts (an exclusive table is flushed first), so a failure after the slot write drops
// the table's buffers and the files stay as they were. Inside a transaction the steps done are
// undone one by one (keys, slot, header counters).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_evaluate.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_sqltext.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// Status byte that AppendRecord and ModifyRecord put into byte 0 of an image while CachedUpdates
// is on; otherwise they write RecordActive.
constexpr std::uint8_t RecordChanged = 3;
// Byte 0 is the status, bytes 1 to 4 are kept from the stored slot on a change, bytes 5 to 8 hold
// the record ID and bytes 9 to 24 the 16-byte hash. Field data hashed by CalcRecordHash starts
// behind them, at 25.
constexpr std::uint32_t RecordHeaderSize = 25;
// The counters' upper end. A counter standing here hands out 1 next, since adding one would
// overflow the signed 32-bit number.
constexpr std::int32_t LargestInteger = 2147483647;

bool IsBlobType(const TVARNEXFieldDefinition& D) { return D.DataType == dtBlob; }
bool IsAutoInc(const TVARNEXFieldDefinition& D) { return D.DataType == dtInteger && D.SubType == stAutoInc; }

// Copied byte by byte because a value follows its one-byte null flag, so its address need not be
// aligned for a 32-bit read. The bytes are taken in the machine's own order.
std::int32_t Load32(const std::uint8_t* P) {
  std::int32_t v;
  std::memcpy(&v, P, 4);
  return v;
}
void Store32(std::uint8_t* P, std::int32_t V) { std::memcpy(P, &V, 4); }

// A value of a default or limit text in the stored form of the field (DataSize bytes); false
// for a type without a text form.
bool TextToStored(const TVARNEXFieldDefinition& D, const std::string& Text, std::uint32_t Locale,
                  std::vector<std::uint8_t>& Out, bool AsDefault) {
  // Zero-filled first, so a text shorter than the field ends in zeros and a Boolean wider than one
  // byte has only its first byte set below.
  Out.assign(D.DataSize, 0);
  auto keyword = [&](const char* K) { return SameTextValues(Text, K); };
  switch (D.DataType) {
    case dtString: {
      std::string v = AsDefault && keyword("CURRENT_GUID") ? NewGUIDString() : Text;
      // At most DataSize - 1 characters are taken, which keeps the last byte as the terminator:
      // with DataSize 11 a text of 15 characters is cut to 10. A DataSize of 0 copies nothing.
      std::memcpy(Out.data(), v.data(), std::min<std::size_t>(v.size(), D.DataSize ? D.DataSize - 1u : 0u));
      (void)Locale;
      return true;
    }
    case dtDate: {
      const TVARNEXDateTime t = keyword("CURRENT_DATE") ? LocalNow() : SQLStringToDate(Text);
      Store32(Out.data(), DateTimeToTimeStamp(t).Date);
      return true;
    }
    case dtTime: {
      const TVARNEXDateTime t = keyword("CURRENT_TIME") ? LocalNow() : SQLStringToTime(Text);
      Store32(Out.data(), DateTimeToTimeStamp(t).Time);
      return true;
    }
    case dtTimeStamp: {
      TVARNEXDateTime t;
      // A timestamp accepts all three moment keywords. CURRENT_DATE drops the fraction of the day
      // and gives midnight; CURRENT_TIME keeps only the fraction, so its day part is zero.
      if (keyword("CURRENT_TIMESTAMP")) t = LocalNow();
      else if (keyword("CURRENT_DATE")) t = std::floor(LocalNow());
      else if (keyword("CURRENT_TIME")) t = LocalNow() - std::floor(LocalNow());
      else t = SQLStringToDateTime(Text);
      // The stored form is the millisecond count as a double, not the day-based value worked out
      // above; CompareWithLimit compares those doubles directly.
      const double ms = DateTimeToMSecs(t);
      std::memcpy(Out.data(), &ms, 8);
      return true;
    }
    case dtBoolean:
      Out[0] = SQLStringToBoolean(Text) ? 1 : 0;
      return true;
    // The std::sto... conversions throw when the text does not start with a number or exceeds
    // their own type. The callers differ: CompareWithLimit turns the exception into "outside",
    // BuildDefaultImage gives up its image, and the long way of InitRecord lets it through.
    case dtSmallInt: {
      const auto v = static_cast<std::int16_t>(std::stol(Text));
      std::memcpy(Out.data(), &v, 2);
      return true;
    }
    case dtWord: {
      const auto v = static_cast<std::uint16_t>(std::stoul(Text));
      std::memcpy(Out.data(), &v, 2);
      return true;
    }
    case dtInteger: {
      const auto v = static_cast<std::int32_t>(std::stol(Text));
      std::memcpy(Out.data(), &v, 4);
      return true;
    }
    case dtLargeInt: {
      const std::int64_t v = std::stoll(Text);
      std::memcpy(Out.data(), &v, 8);
      return true;
    }
    case dtFloat: {
      const double v = SQLStringToFloat(Text);
      std::memcpy(Out.data(), &v, 8);
      return true;
    }
    case dtBCD: {
      TVARNEXBCD bcd{};
      // False here means that no stored form exists: a default is then skipped and the field stays
      // blank, while a limit counts as not met.
      if (!CurrencyToBcdValue(D.DataDecimals, bcd, SQLStringToCurrency(Text))) return false;
      std::memcpy(Out.data(), &bcd, std::min<std::size_t>(sizeof bcd, Out.size()));
      return true;
    }
    default:
      return false;
  }
}

// A default whose stored form is worked out anew for each record: the moment or a new GUID.
bool IsPerRecordDefault(const std::string& Text) {
  // The list has to cover the keywords that TextToStored resolves to a moment or a GUID. One left
  // out would be frozen in the default image with its first value and handed to later records. The
  // field's type is not looked at, so a string field whose default reads CURRENT_DATE is listed
  // too and merely stores that same text again.
  for (const char* k : {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID"})
    if (SameTextValues(Text, k)) return true;
  return false;
}

// -1/0/1 of a stored value (null flag set or a blank string) against a limit text; 2 when the
// two cannot be compared (counts as outside the limit).
int CompareWithLimit(const TVARNEXFieldDefinition& D, const std::uint8_t* Value, const std::string& Limit,
                     std::uint32_t Locale) {
  std::vector<std::uint8_t> limit;
  try {
    if (!TextToStored(D, Limit, Locale, limit, false)) return 2;
  } catch (...) {
    return 2;  // a limit text of the wrong form compares as outside, not as an error
  }
  auto cmp = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
  switch (D.DataType) {
    case dtString: {
      // The length is bounded by DataSize, so a value that fills its field without a terminator is
      // not read past its end.
      std::string a(reinterpret_cast<const char*>(Value), strnlen(reinterpret_cast<const char*>(Value), D.DataSize));
      std::string b(reinterpret_cast<const char*>(limit.data()), strnlen(reinterpret_cast<const char*>(limit.data()), D.DataSize));
      const int r = CompareStringsByLocale(Locale, a.c_str(), b.c_str(), false);
      // The result -2 is kept apart from "less": it means the comparison itself failed and becomes
      // 2, which violates a minimum as well as a maximum.
      return r == -2 ? 2 : (r < 0 ? -1 : (r > 0 ? 1 : 0));
    }
    case dtDate: case dtTime: case dtInteger:
      return cmp(Load32(Value), Load32(limit.data()));
    case dtSmallInt: {
      std::int16_t a, b;
      std::memcpy(&a, Value, 2);
      std::memcpy(&b, limit.data(), 2);
      return cmp(a, b);
    }
    case dtWord: {
      std::uint16_t a, b;
      std::memcpy(&a, Value, 2);
      std::memcpy(&b, limit.data(), 2);
      return cmp(a, b);
    }
    case dtLargeInt: {
      std::int64_t a, b;
      std::memcpy(&a, Value, 8);
      std::memcpy(&b, limit.data(), 8);
      return cmp(a, b);
    }
    case dtFloat: case dtTimeStamp: {
      double a, b;
      std::memcpy(&a, Value, 8);
      std::memcpy(&b, limit.data(), 8);
      // Neither < nor > holds for a NaN, so cmp would report equality and let the value pass both
      // limits.
      if (std::isnan(a) || std::isnan(b)) return 2;
      return cmp(a, b);
    }
    case dtBoolean:
      return cmp(Value[0] != 0, limit[0] != 0);
    case dtBCD: {
      TVARNEXBCD a{}, b{};
      std::memcpy(&a, Value, std::min<std::size_t>(sizeof a, D.DataSize));
      std::memcpy(&b, limit.data(), std::min<std::size_t>(sizeof b, D.DataSize));
      return cmp(BcdToCurrencyValue(a), BcdToCurrencyValue(b));
    }
    default:
      return 0;
  }
}

}  // namespace

// ---- Field values ------------------------------------------------------------------------------

const TVARNEXFieldDefinition* TVARNEXCursor::FieldFor(std::uint16_t FieldNum, bool Physical) {
  // The record ID and the record hash have no definition; they lie in the record header. The null
  // result sends ReadField to the header and makes PutField and PutPhysicalField return without
  // writing, so neither can be changed as a field.
  if (FieldNum == RecordIDFieldNum || FieldNum == RecordHashFieldNum) return nullptr;
  // GetFieldDefinition's common case, by position.
  if (!Physical && !AlteringStructure && FieldNum >= 1 && FieldNum <= FFieldCount &&
      FieldNum <= FFieldDefinitions.size())
    return &FFieldDefinitions[FieldNum - 1u];
  return Physical ? GetPhysicalFieldDefinition(FieldNum) : GetFieldDefinition(FieldNum);
}

// A field is its null flag at Offset followed by the value. Without a definition the bytes come
// from the header: 4 from byte 5 for the record ID, otherwise the 16-byte hash from byte 9.
// FieldBuffer may be null to ask only for IsBlank; if given, it needs room for DataSize bytes (4
// for a blob) and is filled for a blank field too.
void TVARNEXCursor::ReadField(const TVARNEXFieldDefinition* D, std::uint16_t FieldNum, const std::uint8_t* R,
                              void* FieldBuffer, bool& IsBlank) {
  if (!D) {
    IsBlank = false;
    if (FieldBuffer) std::memcpy(FieldBuffer, R + (FieldNum == RecordIDFieldNum ? 5 : 9), FieldNum == RecordIDFieldNum ? 4 : 16);
    return;
  }
  IsBlank = R[D->Offset] == 0;
  if (FieldBuffer) std::memcpy(FieldBuffer, R + D->Offset + 1, IsBlobType(*D) ? 4u : D->DataSize);
}

void TVARNEXCursor::GetField(std::uint16_t FieldNum, const std::uint8_t* R, void* FieldBuffer, bool& IsBlank) {
  ReadField(FieldFor(FieldNum, false), FieldNum, R, FieldBuffer, IsBlank);
}

void TVARNEXCursor::GetPhysicalField(std::uint16_t FieldNum, const std::uint8_t* R, void* FieldBuffer, bool& IsBlank) {
  ReadField(FieldFor(FieldNum, true), FieldNum, R, FieldBuffer, IsBlank);
}

// Stores one value with its null flag in the form that hashing and comparing rely on: strings cut,
// cased and zero-filled, Booleans reduced to 1 or 0. A null FieldBuffer makes the field blank. D
// must not be null, and expression fields are written like others; keeping callers away from them
// is left to PutField and PutPhysicalField.
void TVARNEXCursor::WriteField(const TVARNEXFieldDefinition* D, std::uint8_t* R, const void* FieldBuffer,
                               bool BlobEmpty) {
  std::uint8_t* at = R + D->Offset;
  if (IsBlobType(*D)) {
    // Only the flag is cleared; the bytes behind it, the blob's reference included, stay in the
    // record.
    if (!FieldBuffer) {
      at[0] = 0;
      return;
    }
    std::memcpy(at + 1, FieldBuffer, 4);
    // BlobEmpty counts only for a negative reference, where it decides the flag. A reference of
    // zero or more marks the field as filled.
    at[0] = Load32(at + 1) < 0 ? (BlobEmpty ? 0 : 1) : 1;
    return;
  }
  // The value is cleared along with the flag. Old bytes left behind a blank flag would give two
  // records with equal contents different hashes.
  if (!FieldBuffer) {
    std::memset(at, 0, D->DataSize + 1u);
    return;
  }
  if (D->DataType == dtString) {
    // Trimmed and cased in the record itself; the source may lie in the record too.
    const char* s = static_cast<const char*>(FieldBuffer);
    // Example with DataSize 6 and the source "ab" plus three spaces: n starts at 5, trimming takes
    // it to 2, and the four bytes after "ab" are zeroed. Fixed-length fields keep their trailing
    // spaces, as do all strings while SuppressFieldTrimming is on.
    std::size_t n = strnlen(s, D->DataSize ? D->DataSize - 1u : 0u);
    if (D->SubType != stFixedChar && !SuppressFieldTrimming)
      while (n > 0 && s[n - 1] == ' ') --n;
    char* text = reinterpret_cast<char*>(at + 1);
    std::memmove(text, s, n);
    std::memset(text + n, 0, D->DataSize - n);
    if ((D->CharCase == 1 || D->CharCase == 2) && n > 0) {
      if (D->CharCase == 1) LowerCaseByLocale(FLocaleID, text);
      else UpperCaseByLocale(FLocaleID, text);
      // A character cased to nothing ends the text.
      const std::size_t cased = strnlen(text, n);
      std::memset(text + cased, 0, n - cased);
      n = cased;
    }
    // A text that ends up empty is stored as blank. A Required string of spaces only is therefore
    // refused by CheckRecordValidity, unless trimming was left out.
    at[0] = n == 0 ? 0 : 1;
    return;
  }
  std::memcpy(at + 1, FieldBuffer, D->DataSize);
  if (D->DataType == dtBoolean) {
    // One or more non-zero bytes count as true, and the result is written as a single 1 followed
    // by zeros. Equal Booleans thus have equal bytes in the hash, whatever form the caller passed.
    const bool v = std::any_of(at + 1, at + 1 + D->DataSize, [](std::uint8_t b) { return b != 0; });
    std::memset(at + 1, 0, D->DataSize);
    at[1] = v ? 1 : 0;
  }
  at[0] = 1;
}

// A write to an expression field is ignored unless WriteToExpressions is set. After a write to an
// ordinary field the expression fields of R are worked out again, since they may depend on it.
void TVARNEXCursor::PutField(std::uint16_t FieldNum, std::uint8_t* R, const void* FieldBuffer, bool WriteToExpressions,
                             bool BlobEmpty) {
  const TVARNEXFieldDefinition* d = FieldFor(FieldNum, false);
  if (!d || (d->ExpressionField && !WriteToExpressions)) return;
  WriteField(d, R, FieldBuffer, BlobEmpty);
  if (!d->ExpressionField && HasExpressionFields) CalculateExpressionFields(R);
}

// Works by physical field number and leaves the expression fields as they are: they are neither
// written nor recalculated here.
void TVARNEXCursor::PutPhysicalField(std::uint16_t FieldNum, std::uint8_t* R, const void* FieldBuffer, bool BlobEmpty) {
  const TVARNEXFieldDefinition* d = FieldFor(FieldNum, true);
  if (!d || d->ExpressionField) return;
  WriteField(d, R, FieldBuffer, BlobEmpty);
}

// ---- Record images ---------------------------------------------------------------------------------

void TVARNEXCursor::ClearRecord(std::uint8_t* R) const { std::memset(R, 0, FRecordSize); }

// Fills R with a new record holding the defaults. Without defaults it is just zeroed. Otherwise
// the prepared image is copied and only the moment and GUID defaults are worked out now; if the
// image cannot be used, the defaults are converted one by one, and a default of the wrong form
// raises its error from here.
void TVARNEXCursor::InitRecord(std::uint8_t* R) {
  if (!HasDefaultValues) {
    ClearRecord(R);
    return;
  }
  // The image holds trimmed defaults: with trimming suppressed each record takes the long way.
  if (!SuppressFieldTrimming && !DefaultImageCurrent()) BuildDefaultImage();
  if (SuppressFieldTrimming || !FDefaultImageUsable) {
    ClearRecord(R);
    for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
      const TVARNEXFieldDefinition* d = GetPhysicalFieldDefinitionByPos(k);
      if (IsBlobType(*d) || d->Default.Len == 0) continue;
      if (!TextToStored(*d, d->Default.Get(), FLocaleID, FDefaultValue, true)) continue;
      WriteField(d, R, FDefaultValue.data(), false);
    }
    return;
  }
  std::memcpy(R, FDefaultImage.data(), FRecordSize);
  // The copied image has these fields blank. They are converted for this record now, so two
  // records made one after the other get different GUIDs.
  for (const std::uint16_t k : FPerRecordDefaults) {
    const TVARNEXFieldDefinition* d = GetPhysicalFieldDefinitionByPos(k);
    if (TextToStored(*d, d->Default.Get(), FLocaleID, FDefaultValue, true)) WriteField(d, R, FDefaultValue.data(), false);
  }
}

// Prepares the record that InitRecord copies. The image is marked as built but not usable before
// the work starts, so a default that throws leaves it that way and the attempt is on record. Table
// and locale are noted because the layout comes from the one and the casing of string defaults
// from the other.
void TVARNEXCursor::BuildDefaultImage() {
  FDefaultImageBuilt = true;
  FDefaultImageUsable = false;
  FDefaultImageTable = TableManager;
  FDefaultImageLocale = FLocaleID;
  FDefaultImage.assign(FRecordSize, 0);
  FPerRecordDefaults.clear();
  try {
    for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
      const TVARNEXFieldDefinition* d = GetPhysicalFieldDefinitionByPos(k);
      if (IsBlobType(*d) || d->Default.Len == 0) continue;
      const std::string text = d->Default.Get();
      if (!TextToStored(*d, text, FLocaleID, FDefaultValue, true)) continue;
      // The conversion above has already run for these too, so a failing one shows up while
      // building; its result is dropped and only the position is kept.
      if (IsPerRecordDefault(text)) FPerRecordDefaults.push_back(k);
      else WriteField(d, FDefaultImage.data(), FDefaultValue.data(), false);
    }
  } catch (...) {
    return;  // a default that does not convert fails each InitRecord as it comes
  }
  FDefaultImageUsable = true;
}

// Raises for the first field that breaks a rule, in physical order, with Required tested before
// the limits. The image must already hold its automatic values: AppendRecord calls
// SetAutoIncFields first, so a Required auto-increment field left blank by the caller passes.
void TVARNEXCursor::CheckRecordValidity(const std::uint8_t* R) {
  for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
    const TVARNEXFieldDefinition* d = GetPhysicalFieldDefinitionByPos(k);
    if (!d->Required && d->Minimum.Len == 0 && d->Maximum.Len == 0) continue;
    const bool blank = R[d->Offset] == 0;
    if (d->Required && blank) Raise(VARNEX_REQDERR, d->FieldName.Get());
    // Limits do not apply to blank values, except for strings: a blank string is compared as the
    // empty text and can fail a minimum.
    if (blank && d->DataType != dtString) continue;
    if (IsBlobType(*d)) continue;
    const std::uint8_t* value = R + d->Offset + 1;
    if (d->Minimum.Len) {
      const int c = CompareWithLimit(*d, value, d->Minimum.Get(), FLocaleID);
      // Both "less" and "cannot be compared" fail. With a minimum of 10 the value 9 gives -1 and
      // raises; with a minimum "abc" on an integer field the result is 2, and each non-blank value
      // raises.
      if (c < 0 || c == 2) Raise(VARNEX_MINVALERR, d->FieldName.Get());
    }
    if (d->Maximum.Len && CompareWithLimit(*d, value, d->Maximum.Get(), FLocaleID) > 0)
      Raise(VARNEX_MAXVALERR, d->FieldName.Get());
  }
}

// Works in two steps around the write. With Increment false, blank fields get the next number but
// the counter stays; with Increment true, after the slot is stored, the counter follows. A write
// refused in between, by a validity or key check, uses up no number. As the counter does not move
// in the first step, several blank auto-increment fields of one record get the same number.
void TVARNEXCursor::SetAutoIncFields(std::uint8_t* R, bool Increment) {
  if (!HasAutoIncFields) return;
  for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
    const TVARNEXFieldDefinition* d = GetPhysicalFieldDefinitionByPos(k);
    if (!IsAutoInc(*d)) continue;
    std::uint8_t* at = R + d->Offset;
    const std::int32_t last = TableManager->GetLastAutoIncID();
    if (!Increment) {
      if (at[0] == 0) {
        Store32(at + 1, last == LargestInteger ? 1 : last + 1);
        at[0] = 1;
      }
      continue;
    }
    if (at[0] == 0) continue;
    const std::int32_t v = Load32(at + 1);
    // With a last number of 7, a stored 8 moves the counter to 8, a caller's own 20 moves it to
    // 20, and a 3 leaves it at 7. At the largest integer the maximum would hold the counter there
    // for good, so the stored number is taken as the new start.
    const std::int32_t next = last == LargestInteger ? v : std::max(last, v);
    TableManager->SetLastAutoIncID(next);
    DatabaseManager->SessionManager()->SessionLastAutoInc = next;
  }
}

// The same two steps for the record ID. With SuppressRecordIDs the ID already in R is kept, and
// the second step still raises the counter to it if it is higher.
void TVARNEXCursor::SetRecordID(std::uint8_t* R, bool Increment) {
  const std::int32_t last = TableManager->GetLastRecordID();
  if (!Increment) {
    if (!SuppressRecordIDs) PutRecordID(last == LargestInteger ? 1 : last + 1, R);
    return;
  }
  TableManager->SetLastRecordID(std::max(last, GetRecordID(R)));
}

// Returns R itself when the table has no blob fields and this is no result set, otherwise Scratch
// holding a copy without blob and hidden fields. Scratch needs RecordSize bytes. The result may
// alias the caller's record, so it is for reading only.
const std::uint8_t* TVARNEXCursor::HashedRecordImage(const std::uint8_t* R, std::uint8_t* Scratch) {
  if (!TableManager->HasBlobFields() && !ResultSet) return R;
  std::memset(Scratch, 0, TableManager->RecordSize());
  for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
    const TVARNEXFieldDefinition* f = GetPhysicalFieldDefinitionByPos(k);
    if (IsBlobType(*f) || f->Hidden) continue;
    std::memcpy(Scratch + f->Offset, R + f->Offset, f->DataSize + 1u);
  }
  return Scratch;
}

// Hashes the record from byte 25 on, so status, record number, record ID and the old hash have no
// influence. AppendRecord can therefore set the hash before it knows the slot. The HashRecord
// buffer is overwritten when a copy is needed.
TMD5Digest TVARNEXCursor::CalcRecordHash(const std::uint8_t* R) {
  const std::uint32_t size = TableManager->RecordSize();
  TMD5Digest d;
  MD5Buffer(HashedRecordImage(R, HashRecord->Buffer()) + RecordHeaderSize, size - RecordHeaderSize, d);
  return d;
}

// Tells whether the stored record differs from the one the caller read. The hashes in the two
// headers are compared, not the field data, so both images must carry the hash they were stored
// with.
bool TVARNEXCursor::ChangedSince(const std::uint8_t* Expected, const std::uint8_t* Stored) {
  if (Stored[0] == RecordFree) return true;
  if (std::memcmp(Expected + 9, Stored + 9, 16) != 0) return true;
  // The hash covers neither the record ID (a reused slot) nor blob fields on blob tables.
  if (std::memcmp(Expected + 5, Stored + 5, 4) != 0) return true;
  if (!TableManager->HasBlobFields()) return false;
  for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
    const TVARNEXFieldDefinition* f = GetPhysicalFieldDefinitionByPos(k);
    // Skips the flag (1 byte) and the blob's reference (4 bytes) and compares the 4 bytes after
    // them, hence the offset of 5.
    if (IsBlobType(*f) && std::memcmp(Expected + f->Offset + 5, Stored + f->Offset + 5, 4) != 0) return true;
  }
  return false;
}

// Reads the slot into a buffer of its own, so CurrentRecord is not touched by the test. An
// exclusive table is not tested at all, as no other user can have changed it.
void TVARNEXCursor::TestForChange(const std::uint8_t* Expected, std::int32_t RecNumber, bool UnlockFirst) {
  if (Exclusive) return;
  std::vector<std::uint8_t> stored(TableManager->RecordSize());
  ReadRecord(RecNumber, false, false, stored.data(), ReadDirectionNone);
  TestForChange(Expected, stored.data(), RecNumber, UnlockFirst);
}

void TVARNEXCursor::TestForChange(const std::uint8_t* Expected, const std::uint8_t* Stored, std::int32_t RecNumber,
                                  bool UnlockFirst) {
  if (Exclusive || !ChangedSince(Expected, Stored)) return;
  // GetCurrentRecord asks for this when it has just locked the record: the error below ends the
  // edit before it begins, and the lock would otherwise stay behind.
  if (UnlockFirst) UnlockRecord(RecNumber);
  Raise(VARNEX_KEYORRECDELETED);
}

// ---- Editing ---------------------------------------------------------------------------------------

std::uint16_t TVARNEXCursor::GetCurrentRecord(std::uint8_t* R, bool LockIt) {
  if (IsRemote()) return RemoteGetCurrentRecord(R, LockIt);
  std::uint16_t result = ReadOK;
  InReadFrame([&] {
    const std::int32_t n = PhysicalRecordNumber();
    if (LockIt && n != 0 && !(FBOF || FEOF)) {
      // This copy marks the start of an edit: ModifyRecord finds it by its record number and tests
      // the table against it, not against the changed R. The lock is taken before the test, so the
      // record cannot change between the two, and it stays held until ModifyRecord or CancelRecord
      // lets it go.
      std::memcpy(LastRecord->Buffer(), CurrentRecord->Buffer(), TableManager->RecordSize());
      const bool pessimistic = DatabaseManager->SessionManager()->LockProtocol() == 0;
      if (pessimistic) LockRecord(n);
      TestForChange(R, n, pessimistic);
    }
    // Both flags together mean an empty view, so this case has to come before the two single ones.
    // For a result other than ReadOK the caller gets a zeroed record.
    if (FBOF && FEOF) result = VARNEX_NOCURRREC;
    else if (FBOF) result = VARNEX_BOF;
    else if (FEOF) result = VARNEX_EOF;
    if (result != ReadOK) std::memset(R, 0, FRecordSize);
    else std::memcpy(R, CurrentRecord->Buffer(), FRecordSize);
  });
  return result;
}

// Builds in R a new record with the current one's values, ready for AppendRecord. Auto-increment
// fields stay blank so that the insert numbers them, and the header stays zero. R is overwritten
// without releasing blobs it may hold; on failure the handles opened for it here are released.
std::uint16_t TVARNEXCursor::CloneCurrentRecord(std::uint8_t* R) {
  if (IsRemote()) RemoteNotBuilt(240);
  std::uint16_t result = ReadOK;
  InReadFrame([&] {
    RefreshCurrentRecord(DirNone);
    if (FBOF && FEOF) {
      result = VARNEX_NOCURRREC;
      return;
    }
    std::memset(R, 0, FRecordSize);
    // The blobs are read through a copy: CurrentRecord keeps its references.
    std::vector<std::uint8_t> from(CurrentRecord->Buffer(), CurrentRecord->Buffer() + FRecordSize);
    auto release = OnFailure([&] { ReleaseBlobHandles(R, false); });
    std::string contents;
    for (std::uint16_t k = 1; k <= FFieldCount; ++k) {
      const TVARNEXFieldDefinition* d = GetFieldDefinition(k);
      if (from[d->Offset] == 0 || IsAutoInc(*d)) continue;
      if (!IsBlobType(*d)) {
        std::memcpy(R + d->Offset, from.data() + d->Offset, d->DataSize + 1u);
        continue;
      }
      // The clone gets a buffer of its own holding the contents.
      const std::uint32_t size = OpenBlob(k, from.data(), 1);
      {
        TVARNEXScopeGuard free([&] { FreeBlob(k, from.data()); });
        contents.assign(size, '\0');
        if (size) GetBlob(k, from.data(), 0, contents.data(), size);
        free.Run();
      }
      OpenBlob(k, R, 2);
      if (size) PutBlob(k, R, 0, contents.data(), size);
    }
  });
  return result;
}

// Ends an edit without storing it. Clearing LastRecord also removes the mark by which ModifyRecord
// recognises a running edit; otherwise a later change of the same record would be tested against
// the old copy.
void TVARNEXCursor::CancelRecord() {
  if (IsRemote()) return RemoteCancelRecord();
  if (DatabaseManager->SessionManager()->LockProtocol() == 0 && RecordIsLocked()) UnlockRecord(0);
  if (LastRecord) std::memset(LastRecord->Buffer(), 0, LastRecord->Size());
}

// ---- Record changes --------------------------------------------------------------------------------

// The frame of one write: locks, the undo record of the steps done, the active index.
struct TVARNEXCursor::TWrite {
  // Taken before the body touches an index, because the key steps switch positions and End has to
  // return to this one. The buffers stay reserved until the destructor runs, so a write started by
  // a trigger inside this one gets its own.
  explicit TWrite(TVARNEXCursor& C)
      : Cursor(C), ActiveIndex(C.FIndexPos), Range(C.RangeInEffect), Buffers(UnusedBuffers(C)) {
    Buffers.InUse = true;
    Buffers.Keys.clear();
    Buffers.KeyBytes.clear();
  }
  ~TWrite() { Buffers.InUse = false; }
  TWrite(const TWrite&) = delete;
  TWrite& operator=(const TWrite&) = delete;

  // Hands out the first free set of buffers and adds one if all are in use, which happens with
  // nested writes. An outer write still holds a reference to its own set, so the container must
  // keep its elements in place when it grows.
  static TWriteBuffers& UnusedBuffers(TVARNEXCursor& C) {
    for (TWriteBuffers& b : C.FWriteBuffers)
      if (!b.InUse) return b;
    return C.FWriteBuffers.emplace_back();
  }

  // Brings the table into the state a failed write returns to.
  void Begin() {
    if (Cursor.InTransaction()) {
      Cursor.CheckForChanges();
    } else {
      Cursor.WriteLockTable();
      // Set only after the lock has been obtained, so End does not release a lock that
      // WriteLockTable failed to take.
      WriteLocked = true;
      // Nothing of earlier writes may be lost when the buffers are dropped.
      if (Cursor.TableManager->Exclusive && !Cursor.UndoesWritesInMemory())
        Cursor.TableManager->FlushBuffers({.AdjustBuffers = false});
    }
    Blobs = Cursor.SaveBlobStates();
    Cursor.FBlobUndo = {};
    // The free chain's head as stored (0 for none), not the slot the next append takes.
    FreeHead = Cursor.TableManager->GetDataHeader().NextFreeRecord;
    Count = Cursor.TotalRecordCount();
    LastID = Cursor.TableManager->GetLastRecordID();
    LastAutoInc = Cursor.TableManager->GetLastAutoIncID();
  }
  void SaveSlot(std::int32_t N, const std::uint8_t* Image) {
    Slot = N;
    OldImage.assign(Image, Image + Cursor.TableManager->RecordSize());
  }
  void KeyAdded(std::uint8_t Pos, const std::uint8_t* Key, std::int32_t N) { KeyStep(Pos, true, Key, N); }
  void KeyRemoved(std::uint8_t Pos, const std::uint8_t* Key, std::int32_t N) { KeyStep(Pos, false, Key, N); }
  // Logs one finished index step for Undo. It must be called while the index in question is
  // active, since KeySize belongs to the active index. The key is remembered by its offset because
  // a later insert may move the KeyBytes storage.
  void KeyStep(std::uint8_t Pos, bool Added, const std::uint8_t* Key, std::int32_t N) {
    const std::size_t at = Buffers.KeyBytes.size();
    Buffers.KeyBytes.insert(Buffers.KeyBytes.end(), Key, Key + Cursor.KeySize());
    Buffers.Keys.push_back({Pos, Added, at, N});
  }

  // After a failure past the slot write.
  void Undo() {
    Cursor.ReleaseHeldPages(Buffers.Paths);
    TVARNEXTableManager* tm = Cursor.TableManager;
    if (!Cursor.UndoesWritesInMemory()) {
      tm->FreeBuffers(false, true, true);
      return;
    }
    Cursor.UndoBlobBlocks();
    // The last step goes back first. A change removes the old key and then adds the new one, so
    // the undo deletes the new key before it puts the old one back, and the index never holds
    // both.
    for (auto it = Buffers.Keys.rbegin(); it != Buffers.Keys.rend(); ++it) {
      Cursor.SwitchIndexPos(it->Position);
      const std::uint8_t* key = Buffers.KeyBytes.data() + it->KeyAt;
      if (it->Added) Cursor.DeleteIndexKey(key);
      else Cursor.AddIndexKey(key, it->Record);
    }
    tm->SetNextFreeRecordNumber(FreeHead);
    if (Slot != 0) {
      TVARNEXRecord* r = nullptr;
      if (!Cursor.GetRecord(Slot, false, false, r, ReadDirectionNone)) Cursor.Raise(VARNEX_READERR);
      std::memcpy(r->Buffer(), OldImage.data(), std::min<std::size_t>(OldImage.size(), r->Size()));
      // A slot added at the end stays in the file as a free one; a reused one links the free
      // chain on as before.
      if (NewSlot) Cursor.ReleaseRecord(r);
      else if (ReusedFreeSlot) r->SetNextFreeNumber(FreeLink);
      r->IsDirty = true;
      Cursor.PutRecord(r);
    }
    // The counters are set to the values noted by Begin, not counted back, so it does not matter
    // how many of them the failed write had already moved.
    tm->SetRecordCount(Count);
    tm->SetLastRecordID(LastID);
    tm->SetLastAutoIncID(LastAutoInc);
  }

  // Always on the way out.
  void End() {
    // Runs after success and after failure alike. Pages go back first, then the index position and
    // the range flag, then the record lock, and the table's write lock last. The two lock marks
    // are cleared so that a repeated call releases nothing twice.
    Cursor.ReleaseHeldPages(Buffers.Paths);
    Cursor.FBlobUndo = {};
    if (Cursor.FIndexPos != ActiveIndex) Cursor.SwitchIndexPos(ActiveIndex);
    Cursor.RangeInEffect = Range;
    if (LockedRecord != 0) Cursor.UnlockRecord(LockedRecord);
    if (WriteLocked) Cursor.WriteUnlockTable();
    WriteLocked = false;
    LockedRecord = 0;
  }

  TVARNEXCursor& Cursor;
  std::uint8_t ActiveIndex;
  bool Range;
  TWriteBuffers& Buffers;
  // Written is true from just before the first change to the table until the flush has succeeded;
  // only in that span does a failure call Undo. NewSlot and ReusedFreeSlot tell Undo how an insert
  // got its slot, and both stay false for changes and deletes.
  bool WriteLocked = false, Written = false, NewSlot = false, ReusedFreeSlot = false;
  // The free chain's head after a reused slot was taken from it, which is the slot that one linked
  // to. Undo writes it back as the slot's link.
  std::int32_t FreeLink = 0;
  std::int32_t LockedRecord = 0, Slot = 0;
  std::int32_t FreeHead = 0, Count = 0, LastID = 0, LastAutoInc = 0;
  // The slot's contents before the write.
  std::vector<std::uint8_t>& OldImage = Buffers.OldImage;
  std::vector<TBlobState> Blobs;
};

// Runs Body and offers its errors to the error hook: response 1 ends the call as if it had
// succeeded, response 2 tries again, and others pass the error on. Body must be repeatable from
// the start, the "before" trigger included. With an ErrorRetryLimit of 3 it runs at most four
// times.
template <typename F>
void TVARNEXCursor::RunWrite(int ErrorType, std::uint8_t* R, std::int32_t RecNumber, F&& Body) {
  for (std::uint32_t attempt = 0;; ++attempt) {
    bool hooked = false;
    try {
      Body(hooked);
      return;
    } catch (const std::exception& e) {
      // Body sets hooked once its "before" trigger has returned. An error thrown by that trigger
      // goes straight to the caller and cannot be ignored or retried through the hook.
      if (!hooked || SuppressTriggers) throw;
      int response = 0;
      DatabaseManager->EngineManager()->Error(ErrorType, DatabaseManager->SessionManager(), response, e, R, RecNumber,
                                              this, DatabaseManager);
      if (response == 1) return;
      if (response == 2 && attempt < ErrorRetryLimit) continue;
      throw;
    }
  }
}

// Begin runs under the guard as well, so a failure halfway through it still reaches End and gives
// back what was locked. The cleanup steps have a try block each, so that one failing does not keep
// the following ones from running.
template <typename F>
void TVARNEXCursor::InWrite(TWrite& W, F&& Steps) {
  // A failed write is undone before its error goes on; errors of the undo itself are
  // recorded, the first error is the one reported.
  auto rollBack = OnFailure([&] {
    if (W.Written) {
      try {
        W.Undo();
      } catch (...) {
        RecordSwallowedError("TVARNEXCursor::InWrite: undoing a failed write");
        // The table's buffers are dropped: what is on disk is the state before the write.
        TableManager->FreeBuffers(false, true, true);
      }
      // Open buffers name their chains as before, and are written again by the next try.
      RestoreBlobStates(W.Blobs);
    }
    try {
      FreeAllBlobs(false, true);
    } catch (...) {
      RecordSwallowedError("TVARNEXCursor::InWrite: freeing the blobs of a failed write");
    }
    try {
      W.End();
    } catch (...) {
      RecordSwallowedError("TVARNEXCursor::InWrite: ending a failed write");
    }
    try {
      ReleaseTriggerBlobs();
    } catch (...) {
      RecordSwallowedError("TVARNEXCursor::InWrite: releasing the trigger's blobs");
    }
    std::memset(LastRecord->Buffer(), 0, LastRecord->Size());
  });
  W.Begin();
  Steps();
  // Dismissed before End: from here on the write stands, and an error while ending it must not
  // trigger the roll-back.
  rollBack.Dismiss();
  W.End();
}

void TVARNEXCursor::CheckUniqueKeys(const std::uint8_t* NewImage, const std::uint8_t* OldImage) {
  CheckUniqueKeys(NewImage, OldImage, nullptr);
}

// Searches the new record's key in each unique index and raises if it is there. It leaves the last
// searched index active, and the caller's TWrite::End switches back. With Paths, the place where a
// search ended is kept per index position for the insert that follows.
void TVARNEXCursor::CheckUniqueKeys(const std::uint8_t* NewImage, const std::uint8_t* OldImage,
                                    std::vector<TKeyPath>* Paths) {
  std::array<std::uint8_t, MaxKeyDataSize> key, old;  // GetKeyValues fills the key's bytes
  // Positions run from 0 to IndexCount() inclusive, so a table with two counted indexes has three
  // positions to check. Callers size Paths accordingly, with IndexCount() + 1 entries.
  for (int p = 0; p <= IndexCount(); ++p) {
    const TVARNEXIndexDefinition* d = GetIndexDefinition(p);
    if (!d || !d->KeyUnique) continue;
    if (p != FIndexPos) SwitchIndexPos(static_cast<std::uint8_t>(p));
    GetKeyValues(NewImage, key.data());
    if (OldImage) {
      GetKeyValues(OldImage, old.data());
      // On a change, an unchanged key would be found as the record's own entry and reported as a
      // duplicate, so it is skipped.
      if (CompareKeys(key.data(), old.data(), FKeySize) == 0) continue;
    }
    const bool found = Paths && static_cast<std::size_t>(p) < Paths->size()
                           ? SearchKey(key.data(), (*Paths)[static_cast<std::size_t>(p)])
                           : SearchKey(key.data());
    if (found) RaiseKeyViolation();
  }
}

void TVARNEXCursor::CurrentFromWritten(const std::uint8_t* Image, std::int32_t N) {
  std::memcpy(CurrentRecord->Buffer(), Image, TableManager->RecordSize());
  CurRecordNumber = N;
}

void TVARNEXCursor::AfterWrite(bool RefreshFilter, std::int32_t N, const std::uint8_t* Image) {
  AfterWrite(RefreshFilter, N, Image, nullptr);
}

void TVARNEXCursor::AfterWrite(bool RefreshFilter, std::int32_t N, const std::uint8_t* Image,
                               const TInsertedKeyPlace* Place) {
  // Keys were written through other index positions: the position is found again (or taken
  // from the insert into the active index).
  if (RefreshFilter) RefreshAfterWrite(N, Image, false);
  FBOF = FEOF = false;
  // Place is used only for an insert into the active index. If it is null, or repositioning by it
  // does not succeed, the position is searched in the normal way.
  if (!Place || !RepositionOnInsertedKey(*Place)) RepositionCurrentRecord();
}

// Inserts R: the checks run on a private image under the locks, then slot, blobs, counters and
// keys are written, flushed and followed by the "after" trigger. R gets the new record number only
// once the keys are in. An error of the "after" trigger reaches the caller, but the record stays
// stored, because Written is already false by then.
void TVARNEXCursor::AppendRecord(std::uint8_t* R, bool RefreshFilter, bool SetRecordHash, bool SkipKeyChecks,
                                 bool SkipAutoInc, bool CopyRecordNo) {
  CheckNotReadOnly();
  if (IsRemote()) return RemoteRecordChange(270, R, false, RefreshFilter);
  RunWrite(0, R, -1, [&](bool& Hooked) {
    std::memset(LastRecord->Buffer(), 0, LastRecord->Size());
    if (!SuppressTriggers)
      DatabaseManager->EngineManager()->Trigger(0, DatabaseManager->SessionManager(), LastRecord->Buffer(), R, -1, this,
                                                DatabaseManager);
    Hooked = true;
    TWrite w(*this);
    const std::uint32_t size = TableManager->RecordSize();
    std::vector<std::uint8_t>& image = w.Buffers.Image;
    image.resize(size);
    // GetKeyValues fills the keys' bytes; the active index's key is kept for the reposition.
    std::array<std::uint8_t, MaxKeyDataSize> key, activeKey;
    InWrite(w, [&] {
      // The number is only looked up here so that the slot can be locked before AllocateRecord
      // takes it. LockedRecord stays 0 on an exclusive or read-only table, which tells End that
      // there is no record lock to release.
      const std::int32_t n = TableManager->GetNextFreeRecordNumber();
      LockRecord(n);
      w.LockedRecord = Exclusive || MarkedReadOnly ? 0 : n;
      // The cursor's record and the table's record can differ in size. Only the common part is
      // copied and the rest is zeroed, so expression fields behind the stored record do not reach
      // the table.
      const std::uint32_t given = std::min<std::uint32_t>(size, FRecordSize);
      std::memcpy(image.data(), R, given);
      std::memset(image.data() + given, 0, size - given);
      image[0] = CachedUpdates ? RecordChanged : RecordActive;
      if (!CopyRecordNo) PutRecordNo(0, image.data());
      if (!SkipAutoInc) SetAutoIncFields(image.data(), false);
      if (HasValidityChecks) CheckRecordValidity(image.data());
      SetRecordID(image.data(), false);
      // Comes after the automatic values, since the hash has to cover the fields as they are
      // stored. A later field change in the image would make it disagree with the data.
      if (SetRecordHash) PutRecordHash(CalcRecordHash(image.data()), image.data());
      // The searches of the unique keys show where their inserts go.
      std::vector<TKeyPath>& paths = w.Buffers.Paths;
      paths.resize(static_cast<std::size_t>(IndexCount()) + 1);
      // The buffers are reused from earlier writes. Zero levels mark a path as not searched, so an
      // index without a unique check, or with SkipKeyChecks, does not insert at an old place.
      for (TKeyPath& path : paths) path.Levels = 0;
      if (!SkipKeyChecks) CheckUniqueKeys(image.data(), nullptr, &paths);

      w.Written = true;
      TVARNEXRecord* r = AllocateRecord();
      const std::int32_t slot = r->Number;
      // Slot contents, kind of slot and free link have to be noted before the image is copied over
      // the slot; Undo has no other source for them.
      w.SaveSlot(slot, r->Buffer());
      w.NewSlot = r->Status() != RecordFree;
      w.ReusedFreeSlot = !w.NewSlot;
      w.FreeLink = TableManager->GetDataHeader().NextFreeRecord;
      PutRecordNo(slot, image.data());
      bool blobs = false;
      {
        // The allocated record is still held here. If storing the blobs fails, it is handed back
        // before the roll-back asks for the same slot again.
        auto putBack = OnFailure([&] { PutRecord(r); });
        blobs = StoreRecordBlobs(image.data(), R, w.NewSlot ? nullptr : w.OldImage.data());
      }
      std::memcpy(r->Buffer(), image.data(), std::min<std::size_t>(size, r->Size()));
      r->IsDirty = true;
      PutRecord(r);
      IncRecordCount();
      SetAutoIncFields(image.data(), true);
      SetRecordID(image.data(), true);
      if (OnAfterSlotWrite) OnAfterSlotWrite();
      TInsertedKeyPlace place;
      // Without blob fields the image's keys are as the unique checks built them.
      const bool keysAsChecked = !TableManager->HasBlobFields();
      for (int p = 0; p <= IndexCount(); ++p) {
        if (p != FIndexPos) SwitchIndexPos(static_cast<std::uint8_t>(p));
        const TKeyPath& path = paths[static_cast<std::size_t>(p)];
        const bool active = p == w.ActiveIndex;
        std::uint8_t* built = active ? activeKey.data() : key.data();
        const std::uint8_t* k = built;
        // The key kept by the unique search is used only if a search ran and its length fits the
        // index now active. Otherwise the key is built again from the image, whose blob fields may
        // have changed in the meantime.
        if (keysAsChecked && path.Levels > 0 && path.Key.size() == static_cast<std::size_t>(FKeySize))
          k = path.Key.data();
        else
          GetKeyValues(image.data(), built);
        AddIndexKey(k, slot, &path, active ? &place : nullptr);
        // Only a pointer is kept, to the path's key or to activeKey. Both must stay unchanged
        // until AfterWrite, which is why the active index does not share its buffer with the
        // others.
        if (active && place.Leaf != 0) place.Key = k;
        w.KeyAdded(static_cast<std::uint8_t>(p), k, slot);
      }
      // The key checks' pages go back before anything is written.
      ReleaseHeldPages(paths);
      AddTextIndexEntries(image.data(), slot);
      CurrentFromWritten(image.data(), slot);
      PutRecordNo(slot, R);
      FlushBuffers({.EvenWhenExclusive = false, .ForceBlobHeader = blobs});
      w.Written = false;
      ReleaseRecordBlobs(R);
      // A trigger's code may change the table: the key is searched again then.
      if (!SuppressTriggers &&
          DatabaseManager->EngineManager()->Trigger(1, DatabaseManager->SessionManager(), LastRecord->Buffer(),
                                                    CurrentRecord->Buffer(), slot, this, DatabaseManager))
        place = {};
      ReleaseTriggerBlobs();
      if (w.ActiveIndex != FIndexPos) SwitchIndexPos(w.ActiveIndex);
      AfterWrite(RefreshFilter, slot, image.data(), &place);
    });
    std::memset(LastRecord->Buffer(), 0, LastRecord->Size());
  });
}

// Stores R over the current record. Slot, record ID and lock all go by the number in
// CurrentRecord, read once at the start, so a trigger that moves the cursor does not redirect the
// write. Only indexes whose key changes are touched.
void TVARNEXCursor::ModifyRecord(std::uint8_t* R, bool UnlockIt, bool RefreshFilter, bool SkipKeyChecks) {
  CheckNotReadOnly();
  if (IsRemote()) return RemoteRecordChange(280, R, UnlockIt, RefreshFilter);
  const std::int32_t number = GetRecordNo(CurrentRecord->Buffer());
  RunWrite(1, R, number, [&](bool& Hooked) {
    if (!SuppressTriggers)
      DatabaseManager->EngineManager()->Trigger(2, DatabaseManager->SessionManager(), LastRecord->Buffer(), R, number,
                                                this, DatabaseManager);
    Hooked = true;
    TWrite w(*this);
    const std::uint32_t size = TableManager->RecordSize();
    const bool pessimistic = DatabaseManager->SessionManager()->LockProtocol() == 0;
    std::vector<std::uint8_t> image(size), old(size), a(MaxKeyDataSize), b(MaxKeyDataSize);
    InWrite(w, [&] {
      const std::int32_t n = number;
      if (n < 1 || n > PhysicalRecordsUsed()) Raise(VARNEX_NOCURRREC);
      // If GetCurrentRecord started an edit of this record, LastRecord holds it as first read and
      // is the right side for the change test. Otherwise R itself has to carry the hash and ID it
      // was read with.
      const bool editing = GetRecordNo(LastRecord->Buffer()) == n;
      if (!pessimistic && !Exclusive) {
        TestForChange(editing ? LastRecord->Buffer() : R, n, false);
        LockRecord(n);
        w.LockedRecord = Exclusive || MarkedReadOnly ? 0 : n;
      } else if (!Exclusive) {
        TestForChange(editing ? LastRecord->Buffer() : R, n, false);
      }
      ReadRecord(n, false, false, old.data(), ReadDirectionNone);
      // A free slot (also on an exclusive table, where no change test runs) holds no record.
      if (old[0] == RecordFree) Raise(VARNEX_KEYORRECDELETED);
      std::memcpy(image.data(), R, std::min<std::uint32_t>(size, FRecordSize));
      // Status and record number come from the stored slot, whatever R holds there; the status is
      // then set anew. The record ID follows below, after the validity check, unless IDs are
      // suppressed.
      std::memcpy(image.data(), old.data(), 5);
      image[0] = CachedUpdates ? RecordChanged : RecordActive;
      if (HasValidityChecks) CheckRecordValidity(image.data());
      if (!SuppressRecordIDs) std::memcpy(image.data() + 5, old.data() + 5, 4);
      // With cached updates the image keeps the hash that came in with R, so it still identifies
      // the record as it was before the change.
      if (!CachedUpdates) PutRecordHash(CalcRecordHash(image.data()), image.data());
      if (!SkipKeyChecks) CheckUniqueKeys(image.data(), old.data());

      w.SaveSlot(n, old.data());
      w.Written = true;
      const bool blobs = StoreRecordBlobs(image.data(), R, nullptr);
      TVARNEXRecord* r = nullptr;
      if (!GetRecord(n, false, false, r, ReadDirectionNone)) Raise(VARNEX_READERR);
      std::memcpy(r->Buffer(), image.data(), std::min<std::size_t>(size, r->Size()));
      r->IsDirty = true;
      PutRecord(r);
      SetRecordID(image.data(), true);
      if (OnAfterSlotWrite) OnAfterSlotWrite();
      bool keysChanged = false;
      for (int p = 0; p <= IndexCount(); ++p) {
        SwitchIndexPos(static_cast<std::uint8_t>(p));
        GetKeyValues(old.data(), a.data());
        GetKeyValues(image.data(), b.data());
        // Compared byte by byte, unlike the CompareKeys test in CheckUniqueKeys, so a key that
        // only counts as equal is still rewritten in its new form.
        if (std::memcmp(a.data(), b.data(), FKeySize) == 0) continue;
        DeleteIndexKey(a.data());
        // Logged right after the step, so a failure in AddIndexKey leaves just the removal in the
        // log and Undo puts the old key back.
        w.KeyRemoved(static_cast<std::uint8_t>(p), a.data(), n);
        AddIndexKey(b.data(), n);
        w.KeyAdded(static_cast<std::uint8_t>(p), b.data(), n);
        keysChanged = true;
      }
      // The call stands on the left of the "or" so that it runs even when keysChanged is already
      // true.
      keysChanged = UpdateTextIndexEntries(old.data(), image.data(), R, n) || keysChanged;
      CurrentFromWritten(image.data(), n);
      std::memcpy(ScratchRecord->Buffer(), image.data(), size);
      FlushBuffers({.EvenWhenExclusive = false, .ForceIndexHeader = keysChanged, .ForceBlobHeader = blobs});
      w.Written = false;
      ReleaseRecordBlobs(R);
      if (!SuppressTriggers)
        DatabaseManager->EngineManager()->Trigger(3, DatabaseManager->SessionManager(), LastRecord->Buffer(),
                                                  CurrentRecord->Buffer(), n, this, DatabaseManager);
      ReleaseTriggerBlobs();
      // A pessimistic edit took its lock in GetCurrentRecord. With UnlockIt the lock is passed to
      // End for release; without it the record stays locked for further editing. Set only now, so
      // a failed write keeps the edit's lock.
      if (UnlockIt && pessimistic && !Exclusive && !MarkedReadOnly) w.LockedRecord = n;
      if (w.ActiveIndex != FIndexPos) SwitchIndexPos(w.ActiveIndex);
      AfterWrite(RefreshFilter, n, image.data());
    });
    std::memset(LastRecord->Buffer(), 0, LastRecord->Size());
  });
}

// Deletes the current record: its keys are removed first, then the slot is emptied into the free
// chain, and the cursor settles on a neighbour. R is the record as the caller read it and serves
// for the change test only; on an empty view it is zeroed before the error.
void TVARNEXCursor::DeleteRecord(std::uint8_t* R, bool RefreshFilter) {
  CheckNotReadOnly();
  if (IsRemote()) return RemoteRecordChange(290, R, false, RefreshFilter);
  const std::int32_t number = PhysicalRecordNumber();
  RunWrite(3, R, number, [&](bool& Hooked) {
    std::memcpy(LastRecord->Buffer(), CurrentRecord->Buffer(), LastRecord->Size());
    if (!SuppressTriggers)
      DatabaseManager->EngineManager()->Trigger(4, DatabaseManager->SessionManager(), LastRecord->Buffer(),
                                                CurrentRecord->Buffer(), number, this, DatabaseManager);
    Hooked = true;
    TWrite w(*this);
    const std::uint32_t size = TableManager->RecordSize();
    // Without blob fields nothing changes the image read: it is the undo's copy of the slot too.
    const bool blobFields = TableManager->HasBlobFields();
    // Without blob fields the slot is read straight into OldImage, which saves a copy; w.Slot
    // alone is then set below. With blob fields the image changes while the blobs are emptied, so
    // SaveSlot has to keep a separate one.
    std::vector<std::uint8_t>& old = blobFields ? w.Buffers.Image : w.OldImage;
    old.resize(size);  // the slot's read fills it
    std::array<std::uint8_t, MaxKeyDataSize> key;  // GetKeyValues clears what it uses
    InWrite(w, [&] {
      if (FBOF && FEOF) {
        std::memset(R, 0, FRecordSize);
        Raise(VARNEX_NOCURRREC);
      }
      const std::int32_t n = number;
      if (n < 1 || n > PhysicalRecordsUsed()) Raise(VARNEX_NOCURRREC);
      // The lock of a pessimistic edit is held already.
      if (!TableManager->RecordIsLocked(n)) LockRecord(n);
      w.LockedRecord = Exclusive || MarkedReadOnly ? 0 : n;
      ReadRecord(n, false, false, old.data(), ReadDirectionNone);
      TestForChange(R, old.data(), n, false);
      if (old[0] == RecordFree) Raise(VARNEX_KEYORRECDELETED);

      if (blobFields) w.SaveSlot(n, old.data());
      else w.Slot = n;
      w.Written = true;
      if (OnAfterSlotWrite) OnAfterSlotWrite();
      for (int p = 0; p <= IndexCount(); ++p) {
        // The index at FSkipIndexPos keeps its key: it is neither deleted here nor logged for
        // Undo.
        if (p == FSkipIndexPos) continue;
        SwitchIndexPos(static_cast<std::uint8_t>(p));
        GetKeyValues(old.data(), key.data());
        DeleteIndexKey(key.data());
        w.KeyRemoved(static_cast<std::uint8_t>(p), key.data(), n);
      }
      DecRecordCount();
      DeleteTextIndexEntries(old.data(), n);
      bool blobs = false;
      if (blobFields) {
        // The emptied chains stay with the slot for the next record in it.
        DeleteAllBlobs(old.data());
        blobs = StoreRecordBlobs(old.data(), nullptr, nullptr);
      }
      TVARNEXRecord* r = nullptr;
      if (!GetRecord(n, false, false, r, ReadDirectionNone)) Raise(VARNEX_READERR);
      std::memcpy(r->Buffer(), old.data(), std::min<std::size_t>(size, r->Size()));
      // Must follow the copy of the image, which would otherwise overwrite the free mark that
      // ReleaseRecord sets. CurrentRecord is filled afterwards and so shows the freed slot, on
      // which StayOnDeletedSlot relies.
      ReleaseRecord(r);
      r->IsDirty = true;
      std::memcpy(CurrentRecord->Buffer(), r->Buffer(), std::min<std::size_t>(size, r->Size()));
      PutRecord(r);
      FlushBuffers({.EvenWhenExclusive = false, .ForceBlobHeader = blobs});
      w.Written = false;
      FreeAllBlobs(false, true);
      std::memset(ScratchRecord->Buffer(), 0, ScratchRecord->Size());
      PutRecordNo(n, ScratchRecord->Buffer());
      // A trigger's code may change the table: the position is found again then.
      const bool triggered =
          !SuppressTriggers &&
          DatabaseManager->EngineManager()->Trigger(5, DatabaseManager->SessionManager(), LastRecord->Buffer(),
                                                    ScratchRecord->Buffer(), n, this, DatabaseManager);
      ReleaseTriggerBlobs();
      if (w.ActiveIndex != FIndexPos) SwitchIndexPos(w.ActiveIndex);
      if (RefreshFilter) RefreshAfterWrite(n, old.data(), true);
      // The shortcut of staying on the slot is tried only if neither a trigger ran nor a filter
      // refresh was asked for, since both can change which records the view holds.
      if (triggered || RefreshFilter || !StayOnDeletedSlot(n)) RepositionAfterDelete(old.data(), n);
    });
    std::memset(LastRecord->Buffer(), 0, LastRecord->Size());
  });
}

void TVARNEXCursor::RefreshAfterWrite(std::int32_t N, const std::uint8_t* Image, bool Deleted) {
  if (!AnyActiveFilter()) {
    RefreshRangeAndFilters();
    return;
  }
  // Only the written record is tested again.
  CalcRangeSequenceNumbers();
  UpdateRangeAndFilterBits(N, Image, Deleted);
}

void TVARNEXCursor::RepositionAfterDelete(const std::uint8_t* OldImage, std::int32_t N) {
  // The cursor stands where the deleted record was: on the next record of the view.
  FBOF = FEOF = false;
  if (IsPhysicalNavigation()) {
    CurRecordNumber = N;
    RepositionPhysical();
  } else {
    std::array<std::uint8_t, MaxKeyDataSize> key;
    GetKeyValues(OldImage, key.data());
    // The deleted key is no longer in the index, so the search ends at the place where it stood,
    // next to the keys that followed it.
    FindKey(key.data(), true, true);
  }
  if (FBOF && FEOF) return;
  // Noted before the refresh so that the decision below rests on the result of the search. At an
  // edge of the view there is no record in place to verify.
  const bool bof = FBOF, eof = FEOF;
  RefreshCurrentRecord(DirNone);
  if (!bof && !eof) VerifyCurrentRecord(DirNone);
}

bool TVARNEXCursor::StayOnDeletedSlot(std::int32_t N) {
  // Physical order keeps a slot while its bit stands: RepositionPhysical would come back to N
  // and read the image the delete has just put into CurrentRecord.
  if (!IsPhysicalNavigation() || N < 1 || N > FilterBitmap.BitCount() || !FilterBitmap.BitSet(N)) return false;
  SequenceNumber = 0;
  CurRecordNumber = N;
  FBOF = FEOF = false;
  CalculateExpressionFields(CurrentRecord->Buffer());
  return true;
}

// ---- Expression fields ---------------------------------------------------------------------------

void TVARNEXCursor::SetFieldMapping(std::uint16_t NewNumberOfFields,
                                    const std::vector<TVARNEXFieldDefinition>& Definitions,
                                    const std::vector<TVARNEXExprToken*>& ExpressionTokens) {
  // The plain mapping has to come first because it sets FFieldCount and the definitions used
  // below. The trees are kept as bare pointers by field position and must outlive their use here;
  // fields without a tree hold null.
  SetFieldMapping(NewNumberOfFields, Definitions);
  FExpressionTokens.assign(FFieldCount, nullptr);
  for (std::uint16_t k = 0; k < FFieldCount && k < ExpressionTokens.size(); ++k) {
    if (FFieldDefinitions[k].ExpressionField) FExpressionTokens[k] = ExpressionTokens[k];
  }
}

// Works out the expression fields one after the other, by position, straight into R. It returns at
// once while CalculatingFields is set, that is, while a field value is being fetched for an
// expression; otherwise that fetch could start the calculation again without end.
void TVARNEXCursor::CalculateExpressionFields(std::uint8_t* R) {
  if (!HasExpressionFields || CalculatingFields || !R) return;
  std::vector<std::uint8_t> value;
  for (std::uint16_t k = 1; k <= FFieldCount; ++k) {
    const TVARNEXFieldDefinition* d = GetFieldDefinitionByPos(k);
    if (!d->ExpressionField) continue;
    TVARNEXExprToken* tree = k <= FExpressionTokens.size() ? FExpressionTokens[k - 1u] : nullptr;
    // Without a tree, and for a blob result (no room behind the record), the field is blank.
    if (!tree || d->DataType == dtBlob) {
      WriteField(d, R, nullptr, false);
      continue;
    }
    EvaluateExpression(tree, R, FLocaleID, [this](void* Record, TVARNEXExprToken* T) { GetExpressionFieldValue(Record, T); });
    if (tree->IsNull() || !tree->Value()) {
      WriteField(d, R, nullptr, false);
      continue;
    }
    // Large enough for the field's own form, for the tree's value and for a conversion done in
    // place. At most size - 1 bytes are copied in, so a text is still followed by a zero when
    // ConvertFieldData or WriteField reads it.
    value.assign(std::max<std::size_t>({d->DataSize + 1u, static_cast<std::size_t>(tree->DataSize()) + 1u,
                                        static_cast<std::size_t>(kConvertBufferSize), 40}),
                 0);
    std::memcpy(value.data(), tree->Value(),
                std::min<std::size_t>(static_cast<std::size_t>(tree->ValueBufferSize()), value.size() - 1));
    if (tree->DataType() != d->DataType) {
      const auto size = static_cast<std::uint16_t>(std::min<std::int32_t>(tree->DataSize(), 0xFFFF));
      if (!ConvertFieldData(tree->DataType(), size, tree->DataDecimals(), value.data(), d->DataDecimals, d->DataSize,
                            d->DataType)) {
        // A value that cannot be converted leaves the field blank instead of failing the read or
        // write that asked for the calculation.
        WriteField(d, R, nullptr, false);
        continue;
      }
    }
    WriteField(d, R, value.data(), false);
  }
}

void TVARNEXCursor::GetExpressionFieldValue(void* R, TVARNEXExprToken* T) {
  // A nested request leaves T as it is. The guard clears the flag when the fetch throws as well;
  // if it stayed set, later calls of CalculateExpressionFields would do nothing.
  if (CalculatingFields) return;
  CalculatingFields = true;
  TVARNEXScopeGuard done([&] { CalculatingFields = false; });
  GetFilterFieldValue(R, T);
}

}  // namespace varnex
