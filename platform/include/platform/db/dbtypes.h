// Enumerations and small types of the data-access model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::db {

class TDataSet;
class TField;
class TFieldDef;
class TFieldDefs;
class TIndexDef;
class TIndexDefs;
class TDataSource;
class TDataLink;
class TParams;
class TStream;

enum TFieldType : uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
  ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
  ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd
};
const char* FieldTypeName(TFieldType type);  // "String", "Integer", ...

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TDataSetState : uint8_t {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TDataEvent : uint8_t {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
  deFocusControl, deParentScroll, deConnectChange
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction : uint8_t { daFail, daAbort, daRetry };
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum TFieldCharCase : uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

// Sets as bit masks.
using TResyncMode = unsigned;
inline constexpr TResyncMode rmExact = 1, rmCenter = 2;
using TLocateOptions = unsigned;
inline constexpr TLocateOptions loCaseInsensitive = 1, loPartialKey = 2;
using TFilterOptions = unsigned;
inline constexpr TFilterOptions foCaseInsensitive = 1, foNoPartialCompare = 2;
using TFieldAttributes = unsigned;
inline constexpr TFieldAttributes faHiddenCol = 1, faReadonly = 2, faRequired = 4, faLink = 8,
                                  faUnNamed = 16, faFixed = 32;
using TIndexOptions = unsigned;
inline constexpr TIndexOptions ixPrimary = 1, ixUnique = 2, ixDescending = 4,
                               ixCaseInsensitive = 8, ixExpression = 16, ixNonMaintained = 32;

// A bookmark: the data set's bytes for one record; empty is no bookmark.
using TBookmark = std::vector<uint8_t>;

// Byte strings in the order std::less gives them: by memcmp over the common length, then the
// shorter first. GCC 12 at -O3 reads std::less<std::vector<uint8_t>> as a memcmp with a bound
// from the vectors' size difference and warns (-Wstringop-overread, a false positive); this
// comparison gives it nothing to warn about.
struct TByteStringLess {
  bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    const size_t common = std::min(a.size(), b.size());
    const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    return order != 0 ? order < 0 : a.size() < b.size();
  }
};
// A record buffer of the ring.
using TRecordBuffer = uint8_t*;

}  // namespace platform::db
