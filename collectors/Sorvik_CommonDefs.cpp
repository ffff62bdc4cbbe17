#include "collectors/Sorvik_CommonDefs.h"

#include <cmath>
#include <cstring>

#include "collectors/RtlUtils.h"
#include "platform/process.h"
#include "platform/text.h"

namespace sorvik {
namespace {

// Nearest integer, halves to even (the default rounding mode).
int64_t RoundEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// The file-name part of a Windows or Linux path, without its extension.
std::string BaseNameWithoutExt(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\/") + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// ---- TSample ----

void TSample::Clear(bool AOnlyAccumulated) {
  AccumulatedValue = AccumulatedDelta = 0;
  AccumulatedCount = 0;
  if (!AOnlyAccumulated) Value = Delta = Max = Min = MaxDelta = MinDelta = 0;
}

void TSample::Update(double ANewValue) {
  const double delta = ANewValue - Value;
  AccumulatedDelta += delta;
  if (delta > MaxDelta) MaxDelta = delta;
  if (delta < MinDelta) MinDelta = delta;
  Delta = delta;
  Value = ANewValue;
  AccumulatedValue += ANewValue;
  ++AccumulatedCount;
  if (ANewValue > Max) Max = ANewValue;
  if (ANewValue < Min) Min = ANewValue;
}

double TSample::AverageValue() const {
  return AccumulatedCount == 0 ? 0 : AccumulatedValue / AccumulatedCount;
}

double TSample::AverageDelta() const {
  return AccumulatedCount < 2 ? 0 : AccumulatedDelta / AccumulatedCount;
}

int64_t TSample::RoundValue() const { return RoundEven(Value); }
uint64_t TSample::RoundUValue() const { return static_cast<uint64_t>(RoundEven(Value)); }
int64_t TSample::RoundDelta() const { return RoundEven(Delta); }
int64_t TSample::RoundMax() const { return RoundEven(Max); }
int64_t TSample::RoundMin() const { return RoundEven(Min); }
int64_t TSample::RoundMaxDelta() const { return RoundEven(MaxDelta); }
int64_t TSample::RoundMinDelta() const { return RoundEven(MinDelta); }
int64_t TSample::RoundAccumulatedValue() const { return RoundEven(AccumulatedValue); }
int64_t TSample::RoundAccumulatedDelta() const { return RoundEven(AccumulatedDelta); }

// ---- TSamples ----

void TSamples::ClearValues(bool AOnlyAccumulated) {
  for (TSample& s : Items) s.Clear(AOnlyAccumulated);
}

void TSamples::Update(int AIndex, double ANewValue) {
  Items[static_cast<size_t>(AIndex)].Update(ANewValue);
}

namespace {

double SumOf(const std::vector<TSample>& items, double TSample::*field) {
  double r = 0;
  for (const TSample& s : items) r += s.*field;
  return r;
}

}  // namespace

double TSamples::Sum() const { return SumOf(Items, &TSample::Value); }
double TSamples::SumDelta() const { return SumOf(Items, &TSample::Delta); }
double TSamples::SumAccumulatedValue() const { return SumOf(Items, &TSample::AccumulatedValue); }
double TSamples::SumAccumulatedDelta() const { return SumOf(Items, &TSample::AccumulatedDelta); }

double TSamples::AverageValue() const { return Count() <= 0 ? 0 : Sum() / Count(); }
double TSamples::AverageDelta() const { return Count() <= 0 ? 0 : SumDelta() / Count(); }

// ---- TVersionInfo ----

std::string TVersionInfo::GetCompany() const {
  const std::string company = Trim(CompanyName), copyright = Trim(Copyright);
  if (company.empty()) return copyright;
  if (ContainsText(Copyright, CompanyName)) return copyright;
  if (!copyright.empty()) return company + " - " + copyright;
  return company;
}

std::string TVersionInfo::GetFullDesc(bool AIncludeVersion) const {
  std::string d = Trim(Description);
  if (d.empty()) d = Trim(ProductName);
  if (d.empty()) d = BaseNameWithoutExt(FileName);
  if (AIncludeVersion) d = Trim(d + " " + FileVersion);
  if (!Trim(ProductName).empty() && !Trim(Description).empty() &&
      !platform::SameName(ProductName, Description))
    d = Trim(d) + " - " + Trim(ProductName);
  return d;
}

// ---- TVolumeTable ----

int TVolumeTable::FindVolume(const std::string& ADiskSign) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (platform::SameName(Items[i].DiskSign, ADiskSign)) return static_cast<int>(i);
  return -1;
}

// ---- TProcessRecord ----

void TProcessRecord::Initialize() { *this = TProcessRecord{}; }

void TProcessRecord::Finalize() {
  if (Handle) platform::CloseProcessHandle(Handle);
  Handle = 0;
  ThreadList.clear();
  ModuleList.clear();
  HandleList.clear();
}

int TProcessRecord::IndexOfThread(uint32_t ATID) const {
  for (size_t i = 0; i < ThreadList.size(); ++i)
    if (ThreadList[i].ID == ATID) return static_cast<int>(i);
  return -1;
}

void ZeroMem(void* Block, int Size) {
  if (Block && Size > 0) std::memset(Block, 0, static_cast<size_t>(Size));
}

}  // namespace sorvik
