// Compound-file storage: the input opened as a file read-only, every storage and stream
// walked and read, every property set read.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/structstg.h"

namespace {

using namespace platform;

// Each set is read three ways: values, names and Stat. A set that cannot be opened is skipped and
// the remaining ones are still read.
void ReadProperties(IStorage& storage) {
  std::vector<STATPROPSETSTG> sets;
  if (FAILED(storage.EnumPropertySets(&sets))) return;
  for (const STATPROPSETSTG& set : sets) {
    IPropertyStoragePtr ps;
    if (FAILED(storage.OpenPropertySet(set.fmtid, STGM_SHARE_EXCLUSIVE, &ps))) continue;
    std::vector<PROPSPEC> specs;
    std::vector<PROPID> ids;
    // Ids 0 to 19 are requested whether or not the set holds them. With the name added below,
    // ReadMultiple gets 21 specifiers and ReadPropertyNames 20 ids.
    for (PROPID id = 0; id < 20; ++id) {
      specs.push_back(PROPSPEC::ById(id));
      ids.push_back(id);
    }
    specs.push_back(PROPSPEC::ByName("SIFVersion"));
    std::vector<PROPVARIANT> values;
    (void)ps->ReadMultiple(specs, &values);
    std::vector<std::string> names;
    (void)ps->ReadPropertyNames(ids, &names);
    STATPROPSETSTG stat;
    (void)ps->Stat(&stat);
  }
}

// Descends into sub-storages before reading the storage's own property sets. The root is depth 0,
// so storages down to depth 16 are enumerated and a deeper one returns at once, which bounds the
// recursion.
void Walk(IStorage& storage, int depth) {
  if (depth > 16) return;
  std::vector<STATSTG> elements;
  if (FAILED(storage.EnumElements(&elements))) return;
  for (const STATSTG& e : elements) {
    if (e.type == STGTY_STORAGE) {
      IStoragePtr inner;
      if (SUCCEEDED(storage.OpenStorage(e.pwcsName, STGM_SHARE_EXCLUSIVE, &inner))) Walk(*inner, depth + 1);
    } else if (e.type == STGTY_STREAM) {
      IStreamPtr stream;
      if (FAILED(storage.OpenStream(e.pwcsName, STGM_SHARE_EXCLUSIVE, &stream))) continue;
      char buffer[4096];
      DWORD got = 0;
      // At most 64 reads of 4096 bytes, 262144 bytes per stream, whatever length the stream
      // claims; a failed or empty read ends the loop sooner.
      for (int i = 0; i < 64 && SUCCEEDED(stream->Read(buffer, sizeof(buffer), &got)) && got > 0; ++i) {
      }
      QWORD end = 0;
      (void)stream->Seek(0, STREAM_SEEK_END, &end);
      STATSTG stat;
      (void)stream->Stat(&stat);
    }
  }
  ReadProperties(storage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratchFile("fuzz.stg", fuzz::Bytes(data, size));
  (void)StgIsStorageFile(path);
  IStoragePtr root;
  if (FAILED(StgOpenStorage(path, STGM_SHARE_EXCLUSIVE, &root))) return 0;
  Walk(*root, 0);
  STATSTG stat;
  (void)root->Stat(&stat);
  return 0;
}
