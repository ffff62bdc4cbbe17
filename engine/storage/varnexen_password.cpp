#include "engine/storage/varnexen_password.h"

#include <cstring>

namespace varnex {

void TVARNEXPassword::Initialize(const std::string& Text) {
  Clear();
  if (Text.empty()) return;
  MD5String(Text, FDigest);
  auto data = std::make_shared<TVARNEXCryptoContext>();
  FEngine->CryptoInit(&FDigest, 16, *data);
  FData = std::move(data);
}

void TVARNEXPassword::Copy(const TVARNEXPassword& Other) {
  FDigest = Other.FDigest;
  FData = Other.FData;
}

void TVARNEXPassword::Clear() {
  FDigest = TMD5Digest{};
  FData.reset();
}

bool TVARNEXPassword::ComparePassword(const std::string& Text) const {
  if (!FData) return Text.empty();
  TMD5Digest d;
  MD5String(Text, d);
  return std::memcmp(&d, &FDigest, 16) == 0;
}

bool TVARNEXPassword::CompareDigest(const std::uint8_t* Stored) const {
  if (!FData) return false;
  std::uint8_t copy[16];
  std::memcpy(copy, Stored, 16);
  Decrypt(copy, 16);
  return std::memcmp(copy, &FDigest, 16) == 0;
}

void TVARNEXPassword::GetProof(std::uint8_t* Proof) const {
  std::memcpy(Proof, &FDigest, 16);
  Encrypt(Proof, 16);
}

void TVARNEXPassword::Encrypt(void* Buffer, std::size_t Size) const {
  if (FData) FEngine->Encrypt(*FData, Buffer, Size);
}

void TVARNEXPassword::Decrypt(void* Buffer, std::size_t Size) const {
  if (FData) FEngine->Decrypt(*FData, Buffer, Size);
}

}  // namespace varnex
