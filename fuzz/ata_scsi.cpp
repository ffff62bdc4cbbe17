// ATA IDENTIFY and SCSI answers: a device whose every request is answered from the input,
// asked in the order the storage collector asks a disk. Each answer takes one byte (odd:
// the request fails), two bytes of returned length, then as many bytes as the request's
// output holds (zeros once the input is used up).
#include <algorithm>
#include <cstring>

#include "collectors/Sorvik_Storage.h"
#include "fuzz/fuzz_target.h"
#include "platform/storagedev.h"

namespace {

class AnsweringDevice : public platform::StorageDeviceBackend {
 public:
  AnsweringDevice(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  platform::DeviceHandle Open(const std::string&) override { return 1; }
  void Close(platform::DeviceHandle) override {}
  bool IoControl(platform::DeviceHandle, uint32_t, const void*, uint32_t, void* out,
                 uint32_t out_size, uint32_t* returned) override {
    const uint8_t flag = Take();
    uint32_t length = Take();
    length |= uint32_t{Take()} << 8;
    auto* o = static_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < out_size; ++i) o[i] = Take();
    *returned = std::min(length, out_size);
    return (flag & 1) == 0;
  }
  std::vector<std::string> DiskInterfaces() override { return {}; }

 private:
  uint8_t Take() { return pos_ < size_ ? data_[pos_++] : 0; }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sorvik;
  // The identify block alone, as every identify path hands it over.
  _IDENTIFY_DEVICE_DATA identify{};
  std::memcpy(&identify, data, std::min(size, sizeof(identify)));
  TDeviceInfo direct;
  InitDeviceInfo(direct);
  ParseIdentifyData(identify, direct);
  (void)IdentifySectorCount(identify);
  (void)DecodeSerialNumber(data, std::min<size_t>(size, 40));

  AnsweringDevice device(data, size);
  platform::ScopedStorageBackend backend(&device);
  const THandle h = OpenPhysicalDrive(0);
  TDeviceInfo a;
  InitDeviceInfo(a);
  (void)GetLengthInfo(h, a.LengthInBytes);
  (void)GetDeviceNumber(h, a.Number);
  (void)IdentifyBySmartCommand(h, a);
  TDeviceInfo b;
  InitDeviceInfo(b);
  if (QueryStorageDescriptor(h, b)) MergeDeviceInfo(b, a);
  InitDeviceInfo(b);
  if (InquiryByScsiPassThrough(h, b)) MergeDeviceInfo(b, a);
  InitDeviceInfo(b);
  if (IdentifyByScsiMiniport(h, b)) MergeDeviceInfo(b, a);
  InitDeviceInfo(b);
  if (IdentifyByAtaPassThrough(h, b)) MergeDeviceInfo(b, a);
  GetDeviceInfo(h, a, true);
  CloseDeviceHandle(h);
  return 0;
}
