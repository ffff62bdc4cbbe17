// Shared definitions of the collectors: the collector areas, the streams the storage side
// works on, the stream codec hook and the silent abort.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvik {

// The collector areas; member n of TScanObjects is bit n.
enum class TScanObject : uint8_t {
  soCPU, soMachine, soDevices, soDisplay, soMonitor, soNetwork, soMedia, soMemory, soStorage,
  soUSB, soEngines, soAPM, soDisk, soOS, soPrinters, soSoftware, soStartup, soProcesses,
  soMSProduct, soBT, soEventLog, soAD, soSecurity, soWIFI, soNetCreds, soUSBHistory, soWLANC,
  soFirewall, soMicrosoftUpdateSession
};
inline constexpr unsigned kScanObjectCount = 29;

// A set of TScanObject held in 32 bits.
struct TScanObjects {
  uint32_t Bits = 0;
  static constexpr TScanObjects All() { return TScanObjects{0x1FFFFFFFu}; }
  constexpr bool Has(TScanObject o) const { return Bits & (1u << static_cast<unsigned>(o)); }
  constexpr void Include(TScanObject o) { Bits |= 1u << static_cast<unsigned>(o); }
  constexpr void Exclude(TScanObject o) { Bits &= ~(1u << static_cast<unsigned>(o)); }
  bool operator==(const TScanObjects&) const = default;
};

// Lines of text (the run-time library's string list).
using TStrings = std::vector<std::string>;

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// A byte stream with a position (the run-time library's stream class).
class TStream {
 public:
  virtual ~TStream() = default;
  // Bytes read or written; fewer than asked at the end or on failure.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // The new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  int64_t Size();
};

// A stream in memory.
class TMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  void Clear() { Data.clear(); Pos = 0; }

  std::vector<uint8_t> Data;
  int64_t Pos = 0;
};

// The stream codec of the storage side: reads InStream and writes the coded (or decoded)
// bytes to OutStream. Empty when no codec is used. It may raise to report a failure.
using TCodeStreamProcedure = void (*)(TStream& InStream, TStream& OutStream);

// The silent abort: an operation cancelled on purpose; no handler reports it.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

}  // namespace sorvik
