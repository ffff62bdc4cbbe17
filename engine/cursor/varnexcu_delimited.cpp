// Delimited text import and export: one record a line, lines ending in CR LF, values
// separated by a one-byte delimiter, bare or quoted with ' or " (the quote doubled inside).
// Export quotes every string value in double quotes and writes nulls and blobs as empty
// values; import accepts CR and LF inside quoted values, so an exported table reads back.
//
// Import reads the file in chunks of at most 64 KiB into a buffer of 65537 bytes. A record
// the chunk ends in is moved to the front and read again once the buffer is refilled; a
// record that does not fit the whole buffer is refused with the tokenizer's error.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_buffers.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_importparser.h"
#include "engine/support/varnexlb_numeric.h"

namespace varnex {

namespace {

constexpr std::size_t ChunkSize = 65536;
constexpr std::size_t MaxValueChars = 512;
// A text value's conversion buffer: the longest value, its zero and room for any stored form.
constexpr std::size_t ValueBufferSize = kConvertBufferSize + 64;

bool IsDateTimeType(std::uint8_t T) { return T == dtDate || T == dtTime || T == dtTimeStamp; }
bool IsDecimalType(std::uint8_t T) { return T == dtFloat || T == dtBCD; }

// Progress whenever the whole percentage grew by the session's step.
void ReportProgress(const std::function<void(std::uint16_t)>& Callback, int Step, int& Reported, std::int64_t Done,
                    std::int64_t Total) {
  if (!Callback || Total <= 0) return;
  const int percent = static_cast<int>(std::min<std::int64_t>(100, Done * 100 / Total));
  if (percent >= Reported + Step) {
    Reported = percent;
    Callback(static_cast<std::uint16_t>(percent));
  }
}

// Raised when the buffer ends inside a record and more of the file is left.
struct TNeedMore {};

// The tokenizer's error as the engine's, with its line and column.
[[noreturn]] void RaiseImportError(TVARNEXCursor& C, const EVARNEXSupportError& E) {
  TVARNEXErrorDetails d;
  d.TableName = C.ProperTableName();
  d.DatabaseName = C.ProperDatabaseName();
  d.Message = E.Details().Message;
  d.Line = E.Details().Line;
  d.Column = E.Details().Column;
  C.DatabaseManager->EngineManager()->RaiseError(E.ErrorCode(), d);
}

}  // namespace

std::int32_t TVARNEXCursor::ImportTable(const std::string& FileToImport, char Delimiter,
                                        std::uint16_t NumberOfFields,
                                        std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
                                        const std::string& DateFormat, const std::string& TimeFormat,
                                        char DecSeparator, bool ReadHeaders, bool SendProgress) {
  if (IsRemote()) RemoteNotBuilt(560);
  CheckNotReadOnly();
  TVARNEXEngineFile file(DatabaseManager->EngineManager());
  file.FileName = FileToImport;
  file.Exclusive = true;
  file.ReadOnly = true;
  file.OpenFile();
  TVARNEXScopeGuard closeFile([&] { file.CloseFile(); });
  TVARNEXScopeGuard refresh([&] { ForceRefresh(); });
  const std::int64_t fileSize = file.GetSize();

  TVARNEXImportParser parser(nullptr);
  parser.SetErrorCode(VARNEX_IMPORTERROR);
  parser.SetErrorContext("import data");
  parser.SetErrorTableName(ProperTableName());
  parser.SetErrorDBName(ProperDatabaseName());
  parser.SetFieldDelimiter(Delimiter);
  parser.SetQuotedLineBreaks(true);

  if (ReadHeaders) {
    FieldDefinitions.clear();
    NumberOfFields = 0;
  }
  NumberOfFields = static_cast<std::uint16_t>(std::min<std::size_t>(NumberOfFields, FieldDefinitions.size()));
  bool headerPending = ReadHeaders;
  std::vector<TVARNEXFieldDefinition> header;

  std::vector<char> buffer(ChunkSize + 1, 0);
  std::size_t filled = 0;
  std::int64_t readTotal = 0;
  std::int32_t line = 1, added = 0;
  const int step = std::max<int>(1, ProgressPercent());
  int reported = 0;
  std::vector<std::uint8_t> r(std::max(FRecordSize, PhysicalRecordSize()));
  std::vector<char> value(ValueBufferSize);

  auto putValue = [&](const TVARNEXFieldDefinition& Column, std::string Text) {
    if (Column.FieldName.Len == 0) return;
    // The table's own definition of the field the column names.
    const TVARNEXFieldDefinition& D = *GetFieldDefinition(Column.FieldNum);
    if (D.DataType == dtBlob) {
      PutField(D.FieldNum, r.data(), nullptr);
      return;
    }
    if (Text.size() > MaxValueChars) Text.resize(MaxValueChars);
    if (D.DataType == dtString) {
      PutField(D.FieldNum, r.data(), Text.c_str());
      return;
    }
    // An empty value of another type leaves the field as it was set up.
    if (Text.empty()) return;
    std::fill(value.begin(), value.end(), 0);
    std::memcpy(value.data(), Text.data(), Text.size());
    auto* bytes = reinterpret_cast<std::uint8_t*>(value.data());
    bool converted;
    if (IsDateTimeType(D.DataType))
      converted = FormattedTextToStoredDateTime(value.data(), value.size(), D.DataType, DateFormat, TimeFormat);
    else if (IsDecimalType(D.DataType))
      converted = FormattedTextToStoredNumber(value.data(), value.size(), D.DataType, D.DataDecimals, DecSeparator);
    else
      converted = ConvertFieldData(dtString, static_cast<std::uint16_t>(kConvertBufferSize), 0, bytes, D.DataDecimals,
                                   D.DataSize, D.DataType);
    if (!converted) parser.InvalidExpressionError();
    PutField(D.FieldNum, r.data(), value.data());
  };

  for (;;) {
    // Fill the buffer behind what is kept from the last chunk.
    const std::int32_t want = static_cast<std::int32_t>(ChunkSize - filled);
    const std::int32_t got = want > 0 ? file.Read(buffer.data() + filled, want, true) : 0;
    filled += static_cast<std::size_t>(got);
    readTotal += got;
    buffer[filled] = 0;
    const bool atFileEnd = readTotal >= fileSize || (got == 0 && want > 0);
    if (!ReadHeaders && NumberOfFields == 0) {
      parser.SetExpression(buffer.data());
      try {
        parser.InvalidError("No fields specified");
      } catch (const EVARNEXSupportError& e) {
        RaiseImportError(*this, e);
      }
    }

    parser.SetExpression(buffer.data());
    parser.SetCurLine(line);
    std::size_t recordStart = 0;
    std::int32_t recordLine = line;
    bool finished = false;
    try {
      InitRecord(r.data());
      std::size_t column = 0;
      bool content = false, columnHasValue = false;
      header.clear();
      auto endRecord = [&](std::size_t Next) {
        if (headerPending) {
          if (header.empty()) parser.InvalidError("No fields specified");
          FieldDefinitions = header;
          NumberOfFields = static_cast<std::uint16_t>(header.size());
          headerPending = false;
        } else if (content) {
          AppendRecord(r.data(), true, true);
          ++added;
        }
        InitRecord(r.data());
        column = 0;
        content = columnHasValue = false;
        header.clear();
        recordStart = Next;
      };
      for (;;) {
        const std::uint8_t token = parser.NextToken();
        const std::size_t at = static_cast<std::size_t>(parser.TokenPtr() - buffer.data());
        if (token == itEnd) {
          if (at < filled) {
            // A zero byte: the end of the text only where the file ends.
            if (!(atFileEnd && at + 1 == filled)) parser.InvalidExpressionError();
          } else if (!atFileEnd) {
            throw TNeedMore{};
          }
          if (content || headerPending) endRecord(at);
          finished = true;
          break;
        }
        if (token == itCarriageReturn || token == itLineFeed) {
          if (token == itCarriageReturn && parser.NextToken() != itLineFeed) {
            if (parser.Token() == itEnd && !atFileEnd) throw TNeedMore{};
            parser.ExpectedExpressionError("LF");
          }
          endRecord(static_cast<std::size_t>(parser.TokenPtr() - buffer.data()) + 1);
          parser.IncLine();
          recordLine = parser.CurLine();
          continue;
        }
        content = true;
        if (token == static_cast<std::uint8_t>(Delimiter) && token != itValue && token != itSingleQuoted &&
            token != itDoubleQuoted) {
          ++column;
          columnHasValue = false;
          continue;
        }
        // Two values in one column: the delimiter is missing.
        if (columnHasValue) parser.ExpectedExpressionError(std::string(1, Delimiter));
        columnHasValue = true;
        if (headerPending) {
          TVARNEXFieldDefinition d = *GetFieldDefinitionByName(parser.TokenAsString());
          header.push_back(d);
          continue;
        }
        if (column >= NumberOfFields) parser.InvalidError("Invalid number of fields");
        putValue(FieldDefinitions[column], parser.TokenAsString());
      }
    } catch (const TNeedMore&) {
      // The chunk ends inside a record: it is read again with more of the file.
    } catch (const EVARNEXSupportError& e) {
      // The chunk may have cut the record short: it is read again with more of the file.
      if (atFileEnd || (recordStart == 0 && filled == ChunkSize)) RaiseImportError(*this, e);
    } catch (const EVARNEXEngineError&) {
      if (atFileEnd || (recordStart == 0 && filled == ChunkSize)) throw;
    }
    if (SendProgress) ReportProgress(OnProgress, step, reported, readTotal, fileSize);
    if (finished) break;
    if (recordStart == 0 && filled == ChunkSize) {
      // The record fills the whole buffer.
      try {
        parser.InvalidExpressionError();
      } catch (const EVARNEXSupportError& e) {
        RaiseImportError(*this, e);
      }
    }
    std::memmove(buffer.data(), buffer.data() + recordStart, filled - recordStart);
    filled -= recordStart;
    line = recordLine;
  }
  if (SendProgress && OnProgress) OnProgress(100);
  return added;
}

std::int32_t TVARNEXCursor::ExportTable(const std::string& ExportToFile, char Delimiter,
                                        std::uint16_t NumberOfFields,
                                        const std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
                                        const std::string& DateFormat, const std::string& TimeFormat,
                                        char DecSeparator, bool WriteHeaders, bool SendProgress) {
  if (IsRemote()) RemoteNotBuilt(570);
  NumberOfFields = static_cast<std::uint16_t>(std::min<std::size_t>(NumberOfFields, FieldDefinitions.size()));
  if (NumberOfFields == 0) Raise(VARNEX_EXPORTERROR, {}, {}, "No fields specified for export data");
  TVARNEXEngineFile file(DatabaseManager->EngineManager());
  file.FileName = ExportToFile;
  file.Exclusive = true;
  file.CreateFile();
  // A failed export leaves no partly written file.
  auto removeFile = OnFailure([&] {
    file.CloseFile();
    file.DeleteFile();
  });

  std::string out;
  out.reserve(ChunkSize + 1);
  auto put = [&](const std::string& Text) {
    if (out.size() + Text.size() >= ChunkSize) {
      file.Write(out.data(), static_cast<std::int32_t>(out.size()));
      out.clear();
    }
    if (Text.size() >= ChunkSize) file.Write(Text.data(), static_cast<std::int32_t>(Text.size()));
    else out += Text;
  };
  auto endValue = [&](std::size_t K) { put(K + 1 == NumberOfFields ? std::string("\r\n") : std::string(1, Delimiter)); };

  if (WriteHeaders)
    for (std::size_t k = 0; k < NumberOfFields; ++k) {
      put(FieldDefinitions[k].FieldName.Get());
      endValue(k);
    }

  std::vector<std::uint8_t> r(std::max(FRecordSize, PhysicalRecordSize()));
  std::vector<char> value(ValueBufferSize);
  const std::int32_t total = RecordCount();
  const int step = std::max<int>(1, ProgressPercent());
  int reported = 0;
  std::int32_t written = 0;
  SetToBegin();
  while (GetNextRecord(r.data()) == ReadOK) {
    for (std::size_t k = 0; k < NumberOfFields; ++k) {
      const TVARNEXFieldDefinition& d = *GetFieldDefinition(FieldDefinitions[k].FieldNum);
      bool blank = false;
      std::fill(value.begin(), value.end(), 0);
      if (d.DataType != dtBlob) GetField(d.FieldNum, r.data(), value.data(), blank);
      if (d.DataType == dtBlob || blank) {
        endValue(k);
        continue;
      }
      auto* bytes = reinterpret_cast<std::uint8_t*>(value.data());
      bool converted = true;
      if (d.DataType == dtString) {
        value[std::min<std::size_t>(d.DataSize, value.size() - 1)] = 0;
      } else if (IsDateTimeType(d.DataType)) {
        converted = StoredDateTimeToFormattedText(value.data(), value.size(), d.DataType, DateFormat, TimeFormat);
      } else if (IsDecimalType(d.DataType)) {
        converted = StoredNumberToFormattedText(value.data(), value.size(), d.DataType, DecSeparator);
      } else {
        converted = ConvertFieldData(d.DataType, d.DataSize, d.DataDecimals, bytes, 0,
                                     static_cast<std::uint16_t>(kConvertBufferSize), dtString);
      }
      if (!converted) Raise(VARNEX_EXPORTERROR, d.FieldName.Get(), {}, "Error exporting data value");
      std::string text(value.data(), ::strnlen(value.data(), MaxValueChars));
      if (d.DataType == dtString) {
        std::string quoted = "\"";
        for (char c : text) {
          quoted += c;
          if (c == '"') quoted += '"';
        }
        text = quoted + "\"";
      }
      put(text);
      endValue(k);
    }
    ++written;
    if (SendProgress) ReportProgress(OnProgress, step, reported, written, total);
  }
  if (!out.empty()) file.Write(out.data(), static_cast<std::int32_t>(out.size()));
  file.Flush();
  removeFile.Dismiss();
  file.CloseFile();
  if (SendProgress && OnProgress) OnProgress(100);
  return written;
}

}  // namespace varnex
