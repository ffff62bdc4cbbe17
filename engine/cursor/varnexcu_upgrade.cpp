// Upgrade of tables written by older engine versions (table versions 0..5) to the current
// version 6.
//
// Old formats (little-endian, unaligned; the version byte of every old file is at offset 8):
//
// Data file: a 127-byte header, FieldCount definitions (265 bytes up to version 2, 768 from 3),
// then NextEndingRecord - 1 records of RecordLength bytes (status, number and ID in the first 9
// bytes, then the fields at their old offsets; an auto-increment field has no null flag).
//
// | offset | size | header field             | offset | size | header field            |
// |--------|------|--------------------------|--------|------|-------------------------|
// |   0    |  4   | update stamp             |   35   |  51  | description             |
// |   4    |  4   | blob block size          |   86   |  1   | encrypted               |
// |   8    |  1   | version                  |   87   |  16  | password (scrambled)    |
// |   9    |  4   | next free record         |  103   |  2   | language identifier     |
// |  13    |  4   | next ending record       |  105   |  2   | sort identifier         |
// |  17    |  4   | last auto-increment / ID |  107   |  4   | user major, minor       |
// |  21    |  2   | record length            |  112   |  4   | last blob signature     |
// |  23    |  4   | field count, blob fields |  27    |  8   | last updated            |
//
// Index file: a header of 2560 bytes (versions 0..2, 76-byte entries) or 4096 (120-byte entries;
// version 5 adds the text index fields and the text-parameter page chain), pages of 4096 bytes
// at page number x 4096 (right link at 7, data from 13, as today).
// Blob file: a 512-byte header (next free block at 9, next ending block at 13), then blocks of
// the old block size with today's 18-byte block header; up to version 4 links, free pointers
// and the records' blob references are byte offsets into the file.
//
// The conversion writes a complete current table under a temporary name in the database
// folder: records slot for slot (deleted ones too), blob blocks block for block, the index and
// text-index keys rebuilt, the free record chain, counts, record IDs and blob signatures put
// right. Only then are the old files renamed to the upgrade extensions and the new ones into
// their place, data, index, blob in that order. Anything wrong with the old files raises before
// a rename, so they stay as they were. A crash among the renames leaves a version-6 data file
// beside an older index or blob file (or no data file beside its upgrade copy): the next
// upgrade converts again from the upgrade copy of the data file and renames what is still
// missing.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_locales.h"
#include "engine/storage/varnexen_session.h"
#include "engine/storage/varnexen_textindex.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_sqltext.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

namespace {

const std::string LatestVersionText = "4.00";
constexpr std::int32_t OldHeaderSize = 127, OldPageSize = 4096, OldBlobHeaderSize = 512;
constexpr std::int32_t NewIndexPageSize = 4096;

std::int32_t Get32(const std::uint8_t* P) {
  std::int32_t v;
  std::memcpy(&v, P, 4);
  return v;
}
std::uint16_t Get16(const std::uint8_t* P) {
  std::uint16_t v;
  std::memcpy(&v, P, 2);
  return v;
}
void Put32(std::uint8_t* P, std::int32_t V) { std::memcpy(P, &V, 4); }
// A length byte and at most Width - 1 characters.
std::string OldText(const std::uint8_t* P, std::size_t Width) {
  return std::string(reinterpret_cast<const char*>(P + 1), std::min<std::size_t>(P[0], Width - 1));
}

std::string NowText(TVARNEXEngineManager& Engine) {
  TVARNEXLocaleSettings s;
  Engine.LockLocaleSettings();
  Engine.GetLocaleSettings(s);
  Engine.UnlockLocaleSettings();
  if (s.ShortDateFormat.empty() || s.LongTimeFormat.empty()) s = AnsiLocaleSettings();
  return FormatDateTimeText(s.ShortDateFormat + " " + s.LongTimeFormat, LocalNow());
}

// One old file, opened exclusively and read by offset; a read past the end is a damaged file.
class TOldFile {
 public:
  TOldFile(TVARNEXEngineManager* Engine, bool InMemory, const std::string& Name, std::uint16_t DamageCode)
      : F(Engine), Damage(DamageCode) {
    F.InMemory = InMemory;
    F.FileName = Name;
    F.Exclusive = true;
  }
  ~TOldFile() {
    try {
      if (F.IsOpen()) F.CloseFile();
    } catch (...) {
      RecordSwallowedError("closing an old table file");
    }
  }
  bool Exists() { return F.Exists(); }
  void Open() {
    F.OpenFile();
    Size = F.GetSize();
  }
  void Close() { F.CloseFile(); }
  // Count bytes at Offset; 0 and false when they are not all there.
  bool ReadAt(std::int64_t Offset, std::uint8_t* To, std::int64_t Count) {
    if (Offset < 0 || Count < 0 || Offset + Count > Size) return false;
    F.Seek(0, Offset);
    if (Count > 0) F.Read(To, static_cast<std::int32_t>(Count));
    return true;
  }
  TVARNEXEngineFile F;
  std::int64_t Size = 0;
  std::uint16_t Damage;
};

// The version byte of a table file, -1 when it has none.
int FileVersion(TVARNEXEngineManager* Engine, bool InMemory, const std::string& Name) {
  TOldFile f(Engine, InMemory, Name, VARNEX_HEADERCORRUPT);
  if (!f.Exists()) return -1;
  f.Open();
  std::uint8_t v = 0;
  if (!f.ReadAt(8, &v, 1)) return -1;
  return v;
}

struct TOldField {
  TVARNEXFieldDefinition New{};
  std::uint16_t Offset = 0;
  std::uint8_t BcdDecimals = 0;
};

}  // namespace

// ---- Default, minimum and maximum texts ------------------------------------------------------

void TVARNEXCursor::UpgradeValueText(const std::string& Value, std::uint8_t DataType, std::string& Result,
                                     const TVARNEXLocaleSettings& Settings) {
  Result = Value;
  if (Value.empty()) return;
  auto is = [&](const char* Keyword) { return SameTextValues(TrimText(Value), Keyword); };
  // A number in the locale's form (its decimal separator, thousands separators dropped).
  auto sqlNumber = [&] {
    std::string t;
    for (char ch : TrimText(Value)) {
      if (ch == Settings.ThousandSeparator && ch != Settings.DecimalSeparator) continue;
      t += ch == Settings.DecimalSeparator ? '.' : ch;
    }
    return t;
  };
  const std::string dateFormat = Settings.ShortDateFormat.empty() ? "m/d/yyyy" : Settings.ShortDateFormat;
  const std::string timeFormat = Settings.LongTimeFormat.empty() ? "h:mm:ss AMPM" : Settings.LongTimeFormat;
  try {
    switch (DataType) {
      case dtDate:
        Result = is("DATE") ? "CURRENT_DATE" : DateToSQLString(FormattedTextToDate(TrimText(Value), dateFormat));
        break;
      case dtFloat:
        Result = FloatToSQLString(SQLStringToFloat(sqlNumber()));
        break;
      case dtBCD:
        Result = CurrencyToSQLString(SQLStringToCurrency(sqlNumber()));
        break;
      case dtTime:
        Result = is("TIME") ? "CURRENT_TIME" : TimeToSQLString(true, FormattedTextToTime(TrimText(Value), timeFormat));
        break;
      case dtTimeStamp: {
        if (is("NOW")) Result = "CURRENT_TIMESTAMP";
        else if (is("DATE")) Result = "CURRENT_DATE";
        else if (is("TIME")) Result = "CURRENT_TIME";
        else {
          const std::string t = TrimText(Value);
          try {
            Result = DateTimeToSQLString(true, FormattedTextToDateTime(t, dateFormat, timeFormat));
          } catch (const EVARNEXConvertError&) {
            try {
              Result = DateToSQLString(FormattedTextToDate(t, dateFormat));
            } catch (const EVARNEXConvertError&) {
              Result = TimeToSQLString(true, FormattedTextToTime(t, timeFormat));
            }
          }
        }
        break;
      }
      default:
        break;
    }
  } catch (const EVARNEXConvertError&) {
    Result = Value;
  }
}

// ---- The upgrade -----------------------------------------------------------------------------

namespace {

// Stepped progress of one phase: reported when it has moved by the progress step, and 100 at
// the end.
struct TPhase {
  std::function<void(const std::string&, std::uint16_t)> Out;
  std::string Name;
  int Step, Last = 0;
  void At(std::int64_t Done, std::int64_t Total) {
    if (!Out || Total <= 0) return;
    const int percent = static_cast<int>(Done * 100 / Total);
    if (percent >= Last + Step && percent < 100) {
      Last = percent;
      Out(Name, static_cast<std::uint16_t>(percent));
    }
  }
  void Done() {
    if (Out && Last != 100) Out(Name, 100);
    Last = 100;
  }
};

}  // namespace

// The steps of one upgrade over the state they share, in the order UpgradeTable runs them:
// the old files chosen, the old header, field and index definitions read, the new table
// made under a temporary name and filled with the records and blob blocks, then swapped in.
class TVARNEXCursor::TUpgrade {
 public:
  TUpgrade(TVARNEXCursor& Cursor, bool SendProgress, bool SendLog)
      : C(Cursor),
        engine(Cursor.DatabaseManager->EngineManager()),
        inMemory(Cursor.DatabaseManager->InMemory()),
        base(Cursor.DatabaseManager->DatabaseDirectory() + Cursor.FTableName),
        dataName(base + engine->DataExtension),
        indexName(base + engine->IndexExtension),
        blobName(base + engine->BlobExtension),
        dataUp(base + engine->DataUpgradeExtension),
        indexUp(base + engine->IndexUpgradeExtension),
        blobUp(base + engine->BlobUpgradeExtension),
        sendProgress(SendProgress),
        sendLog(SendLog),
        step(std::max<int>(1, Cursor.ProgressPercent())) {}

  void Log(const std::string& Text) const {
    if (sendLog && C.OnLog) C.OnLog(Text);
  }

  // Which file holds the old data: the data file, or its upgrade copy when an earlier upgrade
  // stopped among its renames. False (with a log line) when there is nothing to upgrade.
  bool ChooseOldFiles();
  // The old data file's header, the table's description and password.
  void ReadHeader();
  void ReadFieldDefinitions();
  // Index definitions and text-indexing parameters.
  void ReadIndexDefinitions();
  void CreateNewTable();
  void DropNewTable();
  void CopyRecords();
  void CopyBlobBlocks();
  // The closing repair, written out and closed.
  void CompleteNewTable();
  // The old file of each kind to its upgrade name, the new one into its place.
  void SwapFiles();

 private:
  TPhase Phase(const std::string& What) const {
    return TPhase{sendProgress ? C.OnSteppedProgress : nullptr, What + C.ProperTableName(), step};
  }
  void Unscramble(std::uint8_t* P, std::size_t Size) const {
    if (encrypted) ScrambleBuffer(P, Size, LegacyDataScrambleUp, LegacyDataScrambleDown);
  }
  void ReadTextIndexParams(TOldFile& Index, const std::uint8_t* Header);
  std::unique_ptr<TVARNEXEngineFile> EngineFile(const std::string& Name) const {
    auto f = std::make_unique<TVARNEXEngineFile>(engine);
    f->InMemory = inMemory;
    f->FileName = Name;
    return f;
  }
  void Swap(const std::string& FreshBase, const std::string& Extension, const std::string& Target,
            const std::string& UpgradeCopy, bool Replace);

  TVARNEXCursor& C;
  TVARNEXEngineManager* const engine;
  const bool inMemory;
  const std::string base, dataName, indexName, blobName, dataUp, indexUp, blobUp;
  const bool sendProgress, sendLog;
  const int step;

  bool resume = false, dataMissing = false;
  std::string oldDataName, oldIndexName, oldBlobName;

  std::unique_ptr<TOldFile> data;
  std::uint8_t h[OldHeaderSize] = {};
  int version = 0;
  std::int32_t oldBlockSize = 0, nextFree = 0, nextEnding = 0, lastAutoInc = 0, oldLastBlobSignature = 0;
  std::uint16_t recordLength = 0, fieldCount = 0, blobFieldCount = 0;
  bool encrypted = false;
  std::uint32_t locale = 0;
  std::int32_t defSize = 0;
  std::int64_t recordsAt = 0;
  std::int32_t records = 0;
  std::string description, password;

  std::vector<TOldField> fields;

  std::vector<TVARNEXIndexDefinition> indexes = std::vector<TVARNEXIndexDefinition>(MaxIndexSlots);
  std::uint8_t indexCount = 0;
  TVARNEXLocaleStringList stopWords;
  TVARNEXCharSet spaceChars, includeChars;
  bool haveTextParams = false;
  bool hasIndexFile = false;

  std::unique_ptr<TVARNEXCursor> fresh;
};

bool TVARNEXCursor::TUpgrade::ChooseOldFiles() {
  const int version = FileVersion(engine, inMemory, dataName);
  const int upVersion = FileVersion(engine, inMemory, dataUp);
  {
    TOldFile probe(engine, inMemory, dataName, VARNEX_HEADERCORRUPT);
    if (version < 0 && !probe.Exists() && upVersion >= 0 && upVersion < TableFileVersion) {
      // Stopped right after the old data file moved aside.
      resume = dataMissing = true;
    } else if (version < 0) {
      probe.Open();  // 11010 for a missing file
      C.Raise(VARNEX_HEADERCORRUPT);
    } else if (version == TableFileVersion) {
      const int iv = FileVersion(engine, inMemory, indexName), bv = FileVersion(engine, inMemory, blobName);
      resume = ((iv >= 0 && iv < TableFileVersion) || (bv >= 0 && bv < TableFileVersion));
      if (resume && (upVersion < 0 || upVersion >= TableFileVersion)) C.Raise(VARNEX_OLDVERSION);
      if (!resume) {
        Log(C.FTableName + " is already at the highest " + "table version of " + LatestVersionText + ", upgrade aborted");
        return false;
      }
    } else if (version > TableFileVersion) {
      Log(C.FTableName + " is already at a higher " + "table version then the current engine version" +
          ", upgrade aborted");
      return false;
    }
  }
  oldDataName = resume ? dataUp : dataName;
  oldIndexName = resume && FileVersion(engine, inMemory, indexName) == TableFileVersion ? indexUp : indexName;
  oldBlobName = resume && FileVersion(engine, inMemory, blobName) == TableFileVersion ? blobUp : blobName;
  return true;
}

void TVARNEXCursor::TUpgrade::ReadHeader() {
  data = std::make_unique<TOldFile>(engine, inMemory, oldDataName, VARNEX_FILECORRUPT);
  data->Open();
  if (!data->ReadAt(0, h, OldHeaderSize)) C.Raise(VARNEX_HEADERCORRUPT);
  version = h[8];
  if (version >= TableFileVersion) C.Raise(VARNEX_HEADERCORRUPT);
  Log("Upgrade of table " + C.FTableName + " to version " + LatestVersionText + " started at " + NowText(*engine));

  oldBlockSize = Get32(h + 4);
  nextFree = Get32(h + 9);
  nextEnding = Get32(h + 13);
  lastAutoInc = Get32(h + 17);
  oldLastBlobSignature = Get32(h + 112);
  recordLength = Get16(h + 21);
  fieldCount = Get16(h + 23);
  blobFieldCount = Get16(h + 25);
  encrypted = h[86] != 0;
  locale = MakeLocaleID(Get16(h + 103), Get16(h + 105));
  defSize = version <= 2 ? 265 : 768;
  if (fieldCount < 1 || fieldCount > MaxTableFields || blobFieldCount > fieldCount || recordLength < 9 ||
      nextEnding < 1 || nextFree < 0 || nextFree > nextEnding || lastAutoInc < 0 ||
      (blobFieldCount > 0 && (oldBlockSize <= static_cast<std::int32_t>(BlockHeaderSize) || oldBlockSize > MaxBlobBlockSize)))
    C.Raise(VARNEX_HEADERCORRUPT);
  recordsAt = OldHeaderSize + std::int64_t{fieldCount} * defSize;
  records = nextEnding - 1;
  if (recordsAt + std::int64_t{records} * recordLength > data->Size) C.Raise(VARNEX_FILECORRUPT);

  // Description and password of an encrypted table are scrambled with their own seeds.
  std::uint8_t text[67];
  std::memcpy(text, h + 35, 51);
  std::memcpy(text + 51, h + 87, 16);
  if (encrypted) {
    ScrambleBuffer(text + 1, 50, LegacyTextScrambleUp, LegacyTextScrambleDown);
    ScrambleBuffer(text + 52, 15, LegacyTextScrambleUp, LegacyTextScrambleDown);
  }
  description = OldText(text, 51);
  if (encrypted) {
    password = OldText(text + 51, 16);
    TVARNEXSessionManager* s = C.DatabaseManager->SessionManager();
    while (!s->CheckForPassword(password)) {
      if (!s->AskForPassword()) C.Raise(VARNEX_NOTSUFFTABLERIGHTS);
    }
  }
}

void TVARNEXCursor::TUpgrade::ReadFieldDefinitions() {
  TVARNEXLocaleSettings settings;
  engine->GetDefaultLocaleSettings(locale, settings);
  fields.assign(fieldCount, TOldField{});
  std::vector<std::uint8_t> defs(static_cast<std::size_t>(fieldCount) * defSize);
  if (!data->ReadAt(OldHeaderSize, defs.data(), static_cast<std::int64_t>(defs.size()))) C.Raise(VARNEX_FILECORRUPT);
  Unscramble(defs.data(), version <= 3 ? defs.size() % 65536 : defs.size());
  TPhase fieldPhase = Phase("Upgrading field definitions for ");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::uint8_t* d = defs.data() + i * defSize;
    TOldField& f = fields[i];
    TVARNEXFieldDefinition& n = f.New;
    n.FieldNum = Get16(d);
    std::string name = OldText(d + 2, 31);
    if (SameTextValues(name, "RecordID") || SameTextValues(name, "RecordHash")) {
      Log("Field name '" + name + "'" + " is a reserved field name and has been changed to " + "'" + "_" + name + "'");
      name = ("_" + name).substr(0, MaxFieldNameChars);
    }
    n.FieldName.Set(name);
    n.Description.Set(OldText(d + 33, 51));
    n.DataType = d[84];
    n.SubType = d[85];
    n.Length = d[86];
    n.Decimals = d[87];
    const int textAt = version <= 2 ? 92 : 94;
    f.Offset = version <= 2 ? Get16(d + 88) : Get16(d + 90);
    n.Required = version <= 2 ? d[90] : d[92];
    n.CharCase = version >= 4 ? d[93] : 0;
    f.BcdDecimals = version <= 2 ? d[87] : d[89];
    if (n.DataType == dtBlob && n.SubType != stMemo && n.SubType != stGraphic) n.SubType = 0;
    TVARNEXShortString<100>* texts[3] = {&n.Minimum, &n.Maximum, &n.Default};
    for (int t = 0; t < 3; ++t) {
      std::string value = OldText(d + textAt + 51 * t, 51);
      if (version <= 4) UpgradeValueText(OldText(d + textAt + 51 * t, 51), n.DataType, value, settings);
      texts[t]->Set(value);
    }
    fieldPhase.At(static_cast<std::int64_t>(i) + 1, fieldCount);
  }
  {
    // Sizes and offsets by today's rules; a definition they refuse is a damaged table.
    std::vector<TVARNEXFieldDefinition> check;
    for (auto& f : fields) check.push_back(f.New);
    C.VerifyFieldDefinitions(true, fieldCount, false, check);
    std::uint16_t blobs = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      fields[i].New = check[i];
      const TVARNEXFieldDefinition& n = check[i];
      const bool autoInc = n.DataType == dtInteger && n.SubType == stAutoInc;
      std::uint32_t width = autoInc ? n.DataSize : n.DataSize + 1u;
      if (n.DataType == dtBlob) {
        ++blobs;
        width = version == 5 ? n.DataSize + 1u : version == 4 ? 9u : 5u;
      } else if (n.DataType == dtBCD && version <= 4) {
        width = 9;
      }
      if (fields[i].Offset < 9 || fields[i].Offset + width > recordLength) C.Raise(VARNEX_HEADERCORRUPT, n.FieldName.Get());
    }
    if (blobs != blobFieldCount) C.Raise(VARNEX_HEADERCORRUPT);
  }
  fieldPhase.Done();
  Log("Field definitions of " + C.FTableName + " upgraded to " + "latest table version " + LatestVersionText);
}

void TVARNEXCursor::TUpgrade::ReadIndexDefinitions() {
  stopWords.SetLocaleID(locale);
  TOldFile index(engine, inMemory, oldIndexName, VARNEX_INDEXCORRUPT);
  hasIndexFile = index.Exists();
  if (!hasIndexFile) return;
  index.Open();
  const std::int32_t headerSize = version <= 2 ? 2560 : 4096, entrySize = version <= 2 ? 76 : 120;
  std::vector<std::uint8_t> ih(static_cast<std::size_t>(headerSize));
  if (!index.ReadAt(0, ih.data(), headerSize)) C.Raise(VARNEX_INDEXCORRUPT);
  Unscramble(ih.data(), ih.size());
  indexCount = ih[13];
  if (indexCount > MaxSecondaryIndexes) C.Raise(VARNEX_INDEXCORRUPT);
  const bool v3 = version >= 3;
  TPhase indexPhase = Phase("Upgrading index definitions for ");
  for (int p = 0; p <= indexCount; ++p) {
    const std::uint8_t* e = ih.data() + 14 + p * entrySize;
    TVARNEXIndexDefinition& d = indexes[static_cast<std::size_t>(p)];
    d.IndexName.Set(OldText(e, 31));
    d.KeyDescending = e[v3 ? 33 : 32] ? 1 : 0;
    d.KeyCaseInsensitive = e[v3 ? 34 : 33] ? 1 : 0;
    d.KeyUnique = e[v3 ? 35 : 34] ? 1 : 0;
    d.KeyCompressionType = v3 ? e[36] : 0;
    const std::uint8_t keyFields = e[v3 ? 37 : 35];
    if (d.KeyCompressionType > 3 || keyFields > 16) C.Raise(VARNEX_INDEXCORRUPT, {}, d.IndexName.Get());
    for (int k = 0; k < keyFields; ++k) d.KeyFields[k] = Get16(e + (v3 ? 54 : 36) + 2 * k);
    std::memset(d.KeyDescendingFields, d.KeyDescending, sizeof d.KeyDescendingFields);
    if (p > 0) indexPhase.At(p, indexCount);
  }
  // No user-defined primary index: the automatic record-ID index.
  if ((v3 && ih[3978] != 0) || indexes[0].KeyFields[0] == 0) indexes[0] = TVARNEXIndexDefinition{};
  if (version == 5) ReadTextIndexParams(index, ih.data());
  indexPhase.Done();
  index.Close();
}

void TVARNEXCursor::TUpgrade::ReadTextIndexParams(TOldFile& Index, const std::uint8_t* Header) {
  TVARNEXIndexDefinition& t = indexes[TextIndexSlot];
  const std::uint8_t textFields = Header[3891];
  if (textFields > 16) C.Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName);
  for (int k = 0; k < textFields; ++k) t.KeyFields[k] = Get16(Header + 3908 + 2 * k);
  // The stored parameters: count, length-prefixed words, the two character sets.
  std::int32_t page = Get32(Header + 3950);
  if (page == 0) return;
  std::vector<std::uint8_t> payload, raw(OldPageSize);
  std::set<std::int32_t> seen;
  while (page != 0) {
    if (page < 1 || !seen.insert(page).second ||
        !Index.ReadAt(std::int64_t{page} * OldPageSize, raw.data(), OldPageSize))
      C.Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName);
    Unscramble(raw.data(), raw.size());
    payload.insert(payload.end(), raw.begin() + PageHeaderSize, raw.end());
    page = Get32(raw.data() + 7);
  }
  std::size_t at = 0;
  auto take = [&](void* To, std::size_t Size) {
    if (at + Size > payload.size()) C.Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName);
    std::memcpy(To, payload.data() + at, Size);
    at += Size;
  };
  auto length = [&] {
    std::int32_t n = 0;
    take(&n, 4);
    if (n < 0 || static_cast<std::size_t>(n) > payload.size()) C.Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName);
    return static_cast<std::size_t>(n);
  };
  const std::size_t words = length();
  for (std::size_t w = 0; w < words; ++w) {
    std::string word(length(), '\0');
    take(word.data(), word.size());
    stopWords.Add(word);
  }
  TVARNEXCharSetBytes bytes{};
  for (TVARNEXCharSet* set : {&spaceChars, &includeChars}) {
    if (length() != bytes.size()) C.Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName);
    take(bytes.data(), bytes.size());
    *set = BytesToCharSet(bytes);
  }
  haveTextParams = true;
}

void TVARNEXCursor::TUpgrade::CreateNewTable() {
  fresh = std::make_unique<TVARNEXCursor>(C.DatabaseManager);
  fresh->SetTableName(C.DatabaseManager->GetTempTableName());
  fresh->SetErrorTableName(C.ProperTableName());
  fresh->Exclusive = true;
  fresh->AlteringStructure = true;
  std::vector<TVARNEXFieldDefinition> defsNew;
  for (auto& f : fields) defsNew.push_back(f.New);
  const std::int32_t blockSize = blobFieldCount > 0 ? (oldBlockSize + 7) / 8 * 8 : 512;
  fresh->CreateTable(locale, Get16(h + 107), Get16(h + 109), encrypted, password, description, NewIndexPageSize,
                     blockSize, lastAutoInc, haveTextParams ? &stopWords : nullptr, spaceChars, includeChars, true,
                     fieldCount, defsNew, indexCount, indexes, true);
}

void TVARNEXCursor::TUpgrade::DropNewTable() {
  if (fresh->IsOpen()) fresh->CloseCursor();
  fresh->DeleteTable();
}

void TVARNEXCursor::TUpgrade::CopyRecords() {
  fresh->SetIndexPos(PhysicalOrderPosition);
  {
    TPhase recordPhase = Phase("Upgrading records for ");
    std::vector<std::uint8_t> old(recordLength);
    const std::uint32_t newLength = fresh->PhysicalRecordSize();
    for (std::int32_t r = 1; r <= records; ++r) {
      if (!data->ReadAt(recordsAt + std::int64_t{r - 1} * recordLength, old.data(), recordLength))
        C.Raise(VARNEX_FILECORRUPT);
      Unscramble(old.data(), old.size());
      const std::uint8_t status = old[0];
      if (status != RecordActive && status != RecordFree) C.Raise(VARNEX_FILECORRUPT);
      TVARNEXRecord* rec = fresh->AllocateRecord();
      if (rec->Number != r) {
        fresh->PutRecord(rec);
        C.Raise(VARNEX_FILECORRUPT);
      }
      std::uint8_t* image = rec->Buffer();
      std::memset(image, 0, newLength);
      std::memcpy(image, old.data(), 9);
      PutRecordNo(r, image);
      int blobOrdinal = 0;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const TVARNEXFieldDefinition& d = *fresh->GetPhysicalFieldDefinitionByPos(static_cast<int>(i) + 1);
        const std::uint8_t* from = old.data() + fields[i].Offset;
        std::uint8_t* to = image + d.Offset;
        if (d.DataType == dtInteger && d.SubType == stAutoInc) {
          to[0] = 1;
          std::memcpy(to + 1, from, d.DataSize);
        } else if (d.DataType == dtBlob) {
          ++blobOrdinal;
          if (version == 5) {
            std::memcpy(to, from, d.DataSize + 1u);
          } else {
            std::int32_t ref = Get32(from + 1);
            if (ref > 0) {
              if (ref < OldBlobHeaderSize || (ref - OldBlobHeaderSize) % oldBlockSize != 0) {
                if (status == RecordActive) C.Raise(VARNEX_MEMOCORRUPT, d.FieldName.Get());
                ref = 0;
              } else {
                ref = (ref - OldBlobHeaderSize) / oldBlockSize + 1;
              }
            }
            to[0] = from[0];
            Put32(to + 1, ref < 0 ? 0 : ref);
            Put32(to + 5, version == 4 ? Get32(from + 5) : (r - 1) * blobFieldCount + blobOrdinal);
          }
        } else if (d.DataType == dtBCD && version <= 4) {
          to[0] = from[0];
          if (from[0]) {
            std::int64_t packed;
            std::memcpy(&packed, from + 1, 8);
            TVARNEXBCD bcd{};
            if (!CurrencyToBcdValue(fields[i].BcdDecimals, bcd, PackedDecimalToCurrency(packed))) to[0] = 0;
            std::memcpy(to + 1, &bcd, std::min<std::size_t>(sizeof bcd, d.DataSize));
          }
        } else {
          std::memcpy(to, from, d.DataSize + 1u);
        }
      }
      PutRecordHash(fresh->CalcRecordHash(image), image);
      rec->IsDirty = true;
      fresh->PutRecord(rec);
      recordPhase.At(r, records);
    }
    recordPhase.Done();
  }
  Log(std::to_string(records) + " records of " + C.FTableName + " upgraded to " + "latest table version " +
      LatestVersionText);
  if (hasIndexFile)
    Log("Index definitions of " + C.FTableName + " upgraded to " + "latest table version " + LatestVersionText);
  data->Close();
}

void TVARNEXCursor::TUpgrade::CopyBlobBlocks() {
  if (blobFieldCount == 0) return;
  TOldFile blob(engine, inMemory, oldBlobName, VARNEX_MEMOCORRUPT);
  blob.Open();
  std::uint8_t bh[OldBlobHeaderSize];
  if (!blob.ReadAt(0, bh, OldBlobHeaderSize)) C.Raise(VARNEX_MEMOCORRUPT);
  Unscramble(bh, sizeof bh);
  auto toBlock = [&](std::int32_t Link) -> std::int32_t {
    if (version >= 5 || Link <= 0) return Link;
    if (Link < OldBlobHeaderSize || (Link - OldBlobHeaderSize) % oldBlockSize != 0) C.Raise(VARNEX_MEMOCORRUPT);
    return (Link - OldBlobHeaderSize) / oldBlockSize + 1;
  };
  // The header's next block less one, in 64 bits: a stored minimum would overflow.
  const std::int64_t usedBlocks = std::int64_t{toBlock(Get32(bh + 13))} - 1;
  const std::int32_t freeHead = toBlock(Get32(bh + 9));
  if (usedBlocks < 0 || OldBlobHeaderSize + usedBlocks * oldBlockSize > blob.Size) C.Raise(VARNEX_MEMOCORRUPT);
  const auto blocks = static_cast<std::int32_t>(usedBlocks);
  Log("BLOB header of " + C.FTableName + " upgraded to " + "latest table version " + LatestVersionText);
  TPhase blockPhase = Phase("Upgrading BLOB blocks for ");
  std::vector<std::uint8_t> old(static_cast<std::size_t>(oldBlockSize));
  for (std::int32_t b = 1; b <= blocks; ++b) {
    if (!blob.ReadAt(OldBlobHeaderSize + std::int64_t{b - 1} * oldBlockSize, old.data(), oldBlockSize))
      C.Raise(VARNEX_MEMOCORRUPT);
    Unscramble(old.data(), BlockHeaderSize);
    Unscramble(old.data() + BlockHeaderSize, old.size() - BlockHeaderSize);
    TVARNEXBlockHeader bhd;
    std::memcpy(&bhd, old.data(), sizeof bhd);
    if (bhd.Length > oldBlockSize - static_cast<std::int32_t>(BlockHeaderSize)) C.Raise(VARNEX_MEMOCORRUPT);
    TVARNEXBlock* blk = fresh->AllocateBlock();
    if (blk->Number != b) C.Raise(VARNEX_MEMOCORRUPT);
    blk->SetPrevNumber(toBlock(bhd.PrevNumber));
    blk->SetNextNumber(toBlock(bhd.NextNumber));
    blk->SetSignature(bhd.Signature);
    blk->SetTotalLength(bhd.TotalLength);
    blk->PutBlockData(0, oldBlockSize - BlockHeaderSize, old.data() + BlockHeaderSize);
    blk->SetLength(bhd.Length);
    blk->IsDirty = true;
    fresh->PutBlock(blk);
    blockPhase.At(b, blocks);
  }
  blockPhase.Done();
  if (freeHead < 0 || freeHead > blocks) C.Raise(VARNEX_MEMOCORRUPT);
  fresh->SetNextFreeBlockNumber(freeHead);
  Log(std::to_string(blocks) + " BLOB blocks of " + C.FTableName + " upgraded to " + "latest table version " +
      LatestVersionText);
  blob.Close();
}

void TVARNEXCursor::TUpgrade::CompleteNewTable() {
  fresh->CompleteUpgrade(version <= 3 ? blobFieldCount * records : oldLastBlobSignature, lastAutoInc,
                         [this](const std::string& Text) { Log(Text); });
  fresh->FlushBuffers({});
  fresh->FlushOSBuffers();
  fresh->CloseCursor();
}

void TVARNEXCursor::TUpgrade::Swap(const std::string& FreshBase, const std::string& Extension,
                                   const std::string& Target, const std::string& UpgradeCopy, bool Replace) {
  auto made = EngineFile(FreshBase + Extension);
  if (!made->Exists()) return;
  if (!Replace) {
    made->DeleteFile();
    return;
  }
  auto target = EngineFile(Target), copy = EngineFile(UpgradeCopy);
  bool moved = false;
  if (target->Exists()) {
    if (!inMemory && copy->Exists()) copy->DeleteFile();
    target->RenameFile(UpgradeCopy);
    moved = true;
  }
  // The old file comes back when the new one cannot take its place.
  auto back = OnFailure([&] {
    if (moved) EngineFile(UpgradeCopy)->RenameFile(Target);
  });
  made->RenameFile(Target);
}

void TVARNEXCursor::TUpgrade::SwapFiles() {
  const std::string freshBase = C.DatabaseManager->DatabaseDirectory() + fresh->TableName();
  // Whatever is left of the new table goes when a rename fails.
  auto dropLeft = OnFailure([&] {
    for (const std::string* ext : {&engine->DataExtension, &engine->IndexExtension, &engine->BlobExtension}) {
      auto f = EngineFile(freshBase + *ext);
      if (f->Exists()) f->DeleteFile();
    }
  });
  const bool indexOld = FileVersion(engine, inMemory, indexName) != TableFileVersion;
  const bool blobOld = FileVersion(engine, inMemory, blobName) != TableFileVersion;
  Swap(freshBase, engine->DataExtension, dataName, dataUp, !resume || dataMissing);
  Swap(freshBase, engine->IndexExtension, indexName, indexUp, hasIndexFile && (!resume || indexOld));
  Swap(freshBase, engine->BlobExtension, blobName, blobUp, !resume || blobOld);
}

void TVARNEXCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) RemoteNotBuilt(500);

  TUpgrade upgrade(*this, SendProgress, SendLog);
  if (!upgrade.ChooseOldFiles()) return;
  upgrade.ReadHeader();
  upgrade.ReadFieldDefinitions();
  upgrade.ReadIndexDefinitions();
  upgrade.CreateNewTable();
  {
    auto dropNew = OnFailure([&] { upgrade.DropNewTable(); });
    upgrade.CopyRecords();
    upgrade.CopyBlobBlocks();
    upgrade.CompleteNewTable();
    dropNew.Dismiss();
  }
  upgrade.SwapFiles();

  upgrade.Log("Upgrade of table " + FTableName + " to version " + LatestVersionText + " completed at " +
              NowText(*DatabaseManager->EngineManager()));
  OnSteppedProgress = nullptr;
  OnLog = nullptr;
}

// What the closing repair of an upgrade puts right on the new, open table: record IDs,
// blob signatures and chains, every index and the text index, the free record chain and the
// counters. A blob chain a live record cannot own (outside the file, a cycle, a block shared
// with another chain) is a damaged blob file.
void TVARNEXCursor::CompleteUpgrade(std::int32_t LastBlobSignatureValue, std::int32_t LastAutoIncValue,
                                    const std::function<void(const std::string&)>& Log) {
  const std::int32_t used = PhysicalRecordsUsed();
  std::vector<std::uint8_t> image(PhysicalRecordSize());
  std::set<std::int32_t> ids, blocks;
  std::int32_t lastID = std::max(TableManager->GetLastRecordID(), LastAutoIncValue), lastAutoInc = LastAutoIncValue,
               lastSignature = LastBlobSignatureValue;
  // New IDs for invalid or repeated ones come after every ID in use.
  for (std::int32_t n = 1; n <= used; ++n) {
    ReadRecord(n, false, false, image.data(), ReadDirectionNone);
    if (GetRecordStatus(image.data()) == RecordActive) lastID = std::max(lastID, GetRecordID(image.data()));
  }
  TableManager->SetLastRecordID(lastID);
  auto write = [&](std::int32_t N) {
    TVARNEXRecord* r = nullptr;
    if (!GetRecord(N, false, false, r, ReadDirectionNone)) Raise(VARNEX_READERR);
    std::memcpy(r->Buffer(), image.data(), std::min<std::size_t>(r->Size(), image.size()));
    r->IsDirty = true;
    PutRecord(r);
  };
  // Two rounds: the live records own their chains first.
  for (int round = 0; round < 2; ++round) {
    for (std::int32_t n = 1; n <= used; ++n) {
      ReadRecord(n, false, false, image.data(), ReadDirectionNone);
      const bool live = GetRecordStatus(image.data()) == RecordActive;
      if (live != (round == 0)) continue;
      bool changed = false;
      if (live) {
        const std::int32_t id = GetRecordID(image.data());
        if (id <= 0 || !ids.insert(id).second) {
          const std::int32_t fresh = TableManager->GetNextRecordID();
          Log("Record ID " + std::to_string(id) + " for physical record # " + std::to_string(n) +
              " is invalid, error fixed");
          PutRecordID(fresh, image.data());
          ids.insert(fresh);
          changed = true;
        }
      }
      for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
        const TVARNEXFieldDefinition& d = *GetPhysicalFieldDefinitionByPos(k);
        std::uint8_t* at = image.data() + d.Offset;
        if (live && d.DataType == dtInteger && d.SubType == stAutoInc && at[0])
          lastAutoInc = std::max(lastAutoInc, Get32(at + 1));
        if (d.DataType != dtBlob) continue;
        const std::int32_t first = Get32(at + 1), signature = Get32(at + 5);
        if (live) lastSignature = std::max(lastSignature, signature);
        // The chain, its back links and signatures; the total length and the null flag of a
        // live record follow what its blocks hold.
        std::vector<std::int32_t> chain;
        std::set<std::int32_t> inChain;
        std::int64_t held = 0;
        bool sound = true;
        for (std::int32_t b = first, prev = 0; b != 0;) {
          if (b < 0 || b > PhysicalBlocksUsed() || blocks.count(b) || !inChain.insert(b).second) {
            sound = false;
            break;
          }
          chain.push_back(b);
          TVARNEXBlock* blk = nullptr;
          if (!GetBlock(b, false, blk, 0)) Raise(VARNEX_READERR);
          const std::int32_t next = blk->NextNumber();
          held += blk->Length();
          if (live) {
            blk->SetSignature(signature);
            blk->SetPrevNumber(prev);
          }
          PutBlock(blk);
          prev = b;
          b = next;
        }
        if (!sound) {
          if (live) Raise(VARNEX_MEMOCORRUPT, d.FieldName.Get());
          // A deleted record gives up a chain it cannot own.
          Put32(at + 1, 0);
          changed = true;
          continue;
        }
        if (live && first != 0) {
          TVARNEXBlock* blk = nullptr;
          if (!GetBlock(first, false, blk, 0)) Raise(VARNEX_READERR);
          if (held > 0x7FFFFFFF) held = 0x7FFFFFFF;
          blk->SetTotalLength(static_cast<std::int32_t>(held));
          PutBlock(blk);
        }
        const std::uint8_t flag = first != 0 && held > 0 ? 1 : 0;
        if (live && at[0] != flag) {
          at[0] = flag;
          changed = true;
        }
        blocks.insert(chain.begin(), chain.end());
      }
      if (changed) {
        PutRecordHash(CalcRecordHash(image.data()), image.data());
        write(n);
      }
    }
  }
  // The free block chain keeps only what no chain owns.
  if (TableManager->HasBlobFields()) {
    std::set<std::int32_t> seen;
    for (std::int32_t b = TableManager->GetBlobHeader()->NextFreeBlock; b != 0;) {
      if (b < 0 || b > PhysicalBlocksUsed() || blocks.count(b) || !seen.insert(b).second) {
        SetNextFreeBlockNumber(0);
        break;
      }
      TVARNEXBlock* blk = nullptr;
      if (!GetBlock(b, false, blk, 0)) Raise(VARNEX_READERR);
      b = blk->NextNumber();
      PutBlock(blk);
    }
    TableManager->SetLastBlobSignature(lastSignature);
  }
  TableManager->SetLastAutoIncID(lastAutoInc);

  // Keys of every index; a record whose key a unique index already holds is deleted.
  std::int32_t live = 0;
  std::vector<std::uint8_t> key(MaxKeyDataSize);
  for (std::int32_t n = 1; n <= used; ++n) {
    ReadRecord(n, false, false, image.data(), ReadDirectionNone);
    if (GetRecordStatus(image.data()) != RecordActive) continue;
    bool duplicate = false;
    for (int p = 0; p <= IndexCount() && !duplicate; ++p) {
      SwitchIndexPos(static_cast<std::uint8_t>(p));
      GetKeyValues(image.data(), key.data());
      duplicate = FKeyUnique && KeyExists(key.data());
    }
    if (duplicate) {
      Log("Error rebuilding index keys for physical record # " + std::to_string(n) + " (logical record ID of " +
          std::to_string(GetRecordID(image.data())) + "), " + "error fixed but physical record deleted");
      PutRecordStatus(RecordFree, image.data());
      write(n);
      continue;
    }
    for (int p = 0; p <= IndexCount(); ++p) {
      SwitchIndexPos(static_cast<std::uint8_t>(p));
      GetKeyValues(image.data(), key.data());
      AddIndexKey(key.data(), n);
    }
    AddTextIndexEntries(image.data(), n);
    ++live;
  }
  SwitchIndexPos(PhysicalOrderPosition);
  // The free record chain links exactly the deleted slots, in physical order.
  std::int32_t head = 0;
  for (std::int32_t n = used; n >= 1; --n) {
    ReadRecord(n, false, false, image.data(), ReadDirectionNone);
    if (GetRecordStatus(image.data()) != RecordFree) continue;
    PutRecordNo(head, image.data());
    write(n);
    head = n;
  }
  TableManager->SetNextFreeRecordNumber(head);
  SetTotalRecordCount(live);
}

}  // namespace varnex
