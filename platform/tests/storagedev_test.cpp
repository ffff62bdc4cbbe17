/*
 * Runs a table of SCSI command blocks through ScsiCdbAllowed and compares each verdict with the
 * expected one. The check gets nothing but raw bytes and a length, so a row is a complete command
 * block and no device is opened. Plain SCSI commands come first, then ATA commands wrapped in
 * twelve and in sixteen bytes, where the same ATA field sits at a different offset.
 */
#include "platform/storagedev.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace platform {
namespace {

// Only the fixed reading commands may reach a device; each refused row differs from an allowed
// one in a single field.
TEST(StorageDevices, PassThroughAllowsOnlyTheFixedReadingCommands) {
  // The row with features in byte 2 pins the offsets: bytes 2 and 4 hold 0xD0, but byte 3, the
  // real features field, holds 0xD8. A check that looked at a neighbouring byte would wrongly
  // allow it.
  const struct {
    const char* what;
    // The vector's size becomes the length argument, so a known opcode in a block of another
    // length must be refused.
    std::vector<uint8_t> cdb;
    bool allowed;
  } cases[] = {
      {"INQUIRY", {0x12, 0, 0, 0, 96, 0}, true},
      {"MODE SENSE(6)", {0x1A, 0, 0x2A, 0, 0xFF, 0}, true},
      {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}, false},
      {"INQUIRY in ten bytes", {0x12, 0, 0, 0, 96, 0, 0, 0, 0, 0}, false},
      {"WRITE(10)", {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, false},
      // ATA PASS-THROUGH(12): protocol in byte 1, features 3, count 4, device 8, command 9.
      {"12: IDENTIFY DEVICE", {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 0}, true},
      {"12: IDENTIFY PACKET DEVICE", {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xA1, 0, 0}, true},
      {"12: SMART READ DATA", {0xA1, 0x08, 0x0E, 0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}, true},
      {"12: SMART READ THRESHOLDS", {0xA1, 0x08, 0x0E, 0xD1, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0},
       true},
      {"12: SMART ENABLE", {0xA1, 0x08, 0x0E, 0xD8, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}, false},
      {"12: SMART READ DATA features in byte 2",
       {0xA1, 0x08, 0xD0, 0xD8, 0xD0, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}, false},
      {"12: IDENTIFY as PIO data-out", {0xA1, 0x0A, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 0}, false},
      {"12: IDENTIFY as non-data", {0xA1, 0x06, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 0}, false},
      {"12: WRITE SECTORS", {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0x30, 0, 0}, false},
      {"12: opcode in sixteen bytes",
       {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 0, 0, 0, 0, 0}, false},
      {"12: READ(12) with IDENTIFY's bytes", {0xA8, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 0},
       false},
      // ATA PASS-THROUGH(16): features in byte 4, count 6, device 13, command 14.
      {"16: IDENTIFY DEVICE", {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0}, true},
      {"16: SMART READ DATA",
       {0x85, 0x08, 0x0E, 0, 0xD0, 0, 1, 0, 1, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}, true},
      {"16: SMART ENABLE",
       {0x85, 0x08, 0x0E, 0, 0xD8, 0, 1, 0, 1, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}, false},
      {"16: IDENTIFY as PIO data-out",
       {0x85, 0x0A, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0}, false},
      {"16: opcode in twelve bytes", {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0xEC}, false},
  };
  // EXPECT lets the loop go on after a mismatch, and the row's name in the message tells which
  // command it was.
  for (const auto& c : cases)
    EXPECT_EQ(ScsiCdbAllowed(c.cdb.data(), static_cast<uint8_t>(c.cdb.size())), c.allowed)
        << c.what;
}

}  // namespace
}  // namespace platform
