// The Trusted Platform Module as WMI's Win32_Tpm describes it.
//
//   TPM 1.2: /sys/class/tpm/tpm0/device/caps ("Manufacturer: 0x...", "TCG version: 1.2",
//            "Firmware version: 6.40"), device/enabled and device/active;
//   TPM 2.0: one TPM2_GetCapability(TPM_CAP_TPM_PROPERTIES) for the fixed properties and one
//            for TPM_PT_STARTUP_CLEAR, sent to /dev/tpmrm0 (root or the tss group).
// The kind comes from /sys/class/tpm/tpm0/tpm_version_major (older kernels without it: 1.2
// when device/caps exists, else 2.0). Everything below the fixture root. No TPM, or no access: NotFound /
// AccessDenied, and the facts stay empty, as Win32_Tpm answers only administrators.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/status.h"

namespace platform {

struct TpmFacts {
  std::string SpecVersion;              // "2.0, 0, 1.38"
  std::string ManufacturerIdTxt;        // "INTC"
  uint32_t ManufacturerId = 0;          // the four characters as a big-endian number
  std::string ManufacturerVersion;      // firmware version "7.2.0.1"
  std::string ManufacturerVersionInfo;  // the vendor strings
  bool Enabled = false, Activated = false;
};

Status ReadTpmFacts(TpmFacts* facts);

// Sends one command to the TPM and returns its response (tests replace the device).
using TpmTransport = std::function<Status(const std::string& command, std::string* response)>;

class ScopedTpmTransport {
 public:
  explicit ScopedTpmTransport(TpmTransport transport);
  ~ScopedTpmTransport();
  ScopedTpmTransport(const ScopedTpmTransport&) = delete;
  ScopedTpmTransport& operator=(const ScopedTpmTransport&) = delete;

 private:
  TpmTransport previous_;
};

}  // namespace platform
