// MD5 digest (RFC 1321) and the Blowfish block cipher in CBC mode.
//
// Both work on caller-owned memory only: nothing here allocates, raises or touches a file.
// Byte images are part of the engine's file and wire formats and must stay exact:
//   - a TMD5Digest is the standard 16-byte MD5 value (each word little-endian, A first);
//   - a TBlowfishContext is one 4184-byte block: IV, chain, S-boxes, P-array.
//
// Protection note: the engine keys Blowfish with an unsalted MD5 of a password and a zero IV,
// leaves the last (size mod 8) bytes of each buffer in clear and carries no integrity check.
// Table and stream encryption is therefore obfuscation, kept for compatibility with existing
// files and peers; remote sessions that need confidentiality belong inside TLS or a tunnel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnex {

// ---- Digest ---------------------------------------------------------------------------

struct TMD5Digest {
  uint32_t A = 0;
  uint32_t B = 0;
  uint32_t C = 0;
  uint32_t D = 0;
};
static_assert(sizeof(TMD5Digest) == 16);

// Working state of one digest. Lives on the caller's stack; MD5Final zero-fills it.
struct TMD5Context {
  uint32_t State[4];   // chaining words
  uint32_t Count[2];   // bits processed mod 2^64, low word first
  uint8_t Buffer[64];  // input not yet transformed
};

// Zero-fills the context and sets the RFC 1321 initial chaining values.
void MD5Init(TMD5Context& context);
// Adds count bytes; any number of calls, any sizes.
void MD5Update(TMD5Context& context, const void* data, size_t count);
// Pads, writes the digest and zero-fills the context.
void MD5Final(TMD5Digest& digest, TMD5Context& context);
// Init, one Update, Final.
void MD5Buffer(const void* data, size_t count, TMD5Digest& digest);
// Digest of the bytes of an 8-bit text (no terminator).
void MD5String(std::string_view text, TMD5Digest& digest);
// 32 upper-case hexadecimal digits, byte 0 first.
std::string MD5DigestToString(const TMD5Digest& digest);
bool MD5DigestsEqual(const TMD5Digest& a, const TMD5Digest& b);

// ---- Digests of several buffers at once -------------------------------------------------
// Each digest is MD5Buffer's of its input, for every length and any number of inputs; the
// lane implementations digest up to eight inputs side by side.

struct TMD5Input {
  const void* Data = nullptr;
  size_t Count = 0;
};
// digests[k] = MD5 of inputs[k] for k < count, through the widest implementation the CPU
// runs (picked once at run time), else the scalar one.
void MD5Buffers(const TMD5Input* inputs, size_t count, TMD5Digest* digests);
// One input after the other through MD5Buffer.
void MD5BuffersScalar(const TMD5Input* inputs, size_t count, TMD5Digest* digests);
// Eight lanes of AVX2. REQUIRES: MD5LanesAvx2Supported().
void MD5BuffersAvx2(const TMD5Input* inputs, size_t count, TMD5Digest* digests);
bool MD5LanesAvx2Supported();

// ---- Block cipher ---------------------------------------------------------------------

struct TBlowfishContext {
  uint8_t IV[8];
  uint8_t Chain[8];
  uint32_t S[4][256];
  uint32_t P[18];
};
inline constexpr size_t BlowfishContextSize = 4184;
static_assert(sizeof(TBlowfishContext) == BlowfishContextSize);

// Key schedule. key points to keyLength bytes; iv to 8 bytes or nullptr (zero IV).
// Returns false, leaving the context untouched, when keyLength is 0.
bool BlowfishInit(TBlowfishContext& context, const void* key, size_t keyLength,
                  const void* iv = nullptr);
// One 8-byte block in CBC mode; input and output may be the same buffer.
// REQUIRES: one buffer at a time per context (the chain block changes with every call).
void BlowfishEncryptBlockCBC(TBlowfishContext& context, const void* input, void* output);
void BlowfishDecryptBlockCBC(TBlowfishContext& context, const void* input, void* output);
// Copies the IV into the chaining block (done after every buffer).
void BlowfishReset(TBlowfishContext& context);

// One block without chaining.
void BlowfishEncipher(const TBlowfishContext& context, const void* input, void* output);
void BlowfishDecipher(const TBlowfishContext& context, const void* input, void* output);

}  // namespace varnex
