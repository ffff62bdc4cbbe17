// One table password known to a session: the MD5 digest of its text and the cipher context
// keyed by that digest. The text itself is not kept: a password is found by comparing the
// digest of a text, so no caller can read a password back in clear.
//
// A table stores its password proof: the digest encrypted with the cipher it keys (two
// cipher blocks). CompareDigest tells whether an entry opens such a table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/varnexen.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_base.h"

namespace varnex {

class TVARNEXPassword : public TVARNEXBaseObject {
 public:
  explicit TVARNEXPassword(TVARNEXEngineManager* Engine) : FEngine(Engine) {}

  // The digest of Text and a new cipher context keyed with it. An empty text clears.
  void Initialize(const std::string& Text);
  // Takes the digest and shares the other entry's cipher context.
  void Copy(const TVARNEXPassword& Other);
  void Clear();
  bool Empty() const { return !FData; }

  // True when Text has this entry's digest.
  bool ComparePassword(const std::string& Text) const;
  // True when the 16 stored bytes are this entry's proof.
  bool CompareDigest(const std::uint8_t* Stored) const;
  // The proof a table stores (16 bytes).
  void GetProof(std::uint8_t* Proof) const;
  const TMD5Digest& Digest() const { return FDigest; }

  // Whole 8-byte blocks in place; nothing without a context.
  void Encrypt(void* Buffer, std::size_t Size) const;
  void Decrypt(void* Buffer, std::size_t Size) const;

 private:
  TVARNEXEngineManager* FEngine;
  TMD5Digest FDigest{};
  std::shared_ptr<TVARNEXCryptoContext> FData;
};

}  // namespace varnex
