// The stream over one blob, memo or graphic field of an engine data set's current record.
// Every call goes to the cursor's blob access on the record buffer that was active when the
// stream was made; the stream buffers nothing. A stream made without an active record reads
// nothing and ignores writes.
#pragma once

#include <cstdint>

#include "platform/db/classes.h"
#include "platform/db/dbtypes.h"

namespace platform::db {
class TField;
}

namespace varnex {

class TVARNEXBaseDataSet;

class TVARNEXBlobStream : public platform::db::TStream {
 public:
  // Write modes on a read-only field raise "Field '%s' cannot be modified"; on a table or
  // query not being edited "Dataset is not in edit or insert mode". bmWrite empties the blob.
  TVARNEXBlobStream(platform::db::TField* Field, platform::db::TBlobStreamMode Mode);
  // Releases a blob that was only read; a written one stays open for the post and the field
  // hears of the change.
  ~TVARNEXBlobStream() override;
  const char* ClassName() const override { return "TVARNEXBlobStream"; }

  std::int32_t Read(void* Buffer, std::int32_t Count) override;
  std::int32_t Write(const void* Buffer, std::int32_t Count) override;
  // A position before the start becomes 0.
  std::int64_t Seek(std::int64_t Offset, platform::db::TSeekOrigin Origin) override;
  std::int64_t Size() override { return BlobSize(); }
  void SetSize(std::int64_t NewSize) override;
  void Truncate();
  bool Opened() const { return FOpened; }
  bool Modified() const { return FModified; }

 private:
  std::uint32_t BlobSize();
  bool Physical() const;

  platform::db::TField* FField;
  TVARNEXBaseDataSet* FDataSet = nullptr;
  std::uint8_t* FBuffer = nullptr;
  std::uint16_t FFieldNo = 0;
  bool FOpened = false;
  bool FModified = false;
  std::int64_t FPosition = 0;
};

}  // namespace varnex
