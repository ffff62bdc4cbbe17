/*
 * Counts calls per kind of operation and makes chosen ones fail or write short, so that error
 * paths can be exercised without a real fault. A test arms a rule; each overridden call then asks
 * Next for a verdict, and either returns its failure value or goes on to the wrapped services. A
 * failed call does not reach the target, except a close, which is carried out anyway. Counters,
 * rules and the fired count are shared by all threads under one mutex. Rules hold absolute call
 * numbers, so Reset clears them along with the counters.
 */
#include "engine/support/varnexlb_osfault.h"

#include <algorithm>
#include <vector>

namespace varnex {

namespace {

// Used when a rule is armed with error 0, so that the injected failure carries a code fitting the
// operation.
std::uint32_t DefaultFaultError(TVARNEXFaultOp op) {
  switch (op) {
    case TVARNEXFaultOp::Read: return ERROR_READ_FAULT;
    case TVARNEXFaultOp::Write:
    case TVARNEXFaultOp::Sync: return ERROR_WRITE_FAULT;
    case TVARNEXFaultOp::Lock: return ERROR_LOCK_VIOLATION;
    case TVARNEXFaultOp::Open:
    case TVARNEXFaultOp::Create: return ERROR_SHARING_VIOLATION;
    // Operations without a case above, such as Close, Delete, Unlock and Truncate, end here.
    default: return ERROR_ACCESS_DENIED;
  }
}

}  // namespace

TVARNEXFaultInjectingOSServices::TVARNEXFaultInjectingOSServices(TVARNEXOSServices& target)
    : TVARNEXOSServicesWrapper(target) {}

// Arms a single failure, with n counted from now: after 5 calls of op, n = 2 gives call 7. An n of
// 0 disarms the operation. Each operation has one rule slot, so this also replaces a rule set by
// FailFrom.
void TVARNEXFaultInjectingOSServices::FailNth(TVARNEXFaultOp op, std::uint64_t n, std::uint32_t error) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto i = static_cast<std::size_t>(op);
  rules_[i] = Rule{n == 0 ? 0 : calls_[i] + n, false, error != 0 ? error : DefaultFaultError(op)};
}

// Same counting as FailNth, but the rule is sticky: the call reached and those after it fail until
// the rule is replaced or Reset runs.
void TVARNEXFaultInjectingOSServices::FailFrom(TVARNEXFaultOp op, std::uint64_t n, std::uint32_t error) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto i = static_cast<std::size_t>(op);
  rules_[i] = Rule{n == 0 ? 0 : calls_[i] + n, true, error != 0 ? error : DefaultFaultError(op)};
}

void TVARNEXFaultInjectingOSServices::CutWriteShort(std::uint64_t n, std::int32_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The cut has its own slot beside the Write rule and counts on the same Write counter, so both
  // can be armed together.
  cutAt_ = n == 0 ? 0 : calls_[static_cast<std::size_t>(TVARNEXFaultOp::Write)] + n;
  // A negative size becomes 0, which lets the gathered write convert it to an unsigned size
  // without wrapping.
  cutBytes_ = std::max<std::int32_t>(bytes, 0);
}

// OnCall is left in place.
void TVARNEXFaultInjectingOSServices::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  calls_.fill(0);
  rules_.fill(Rule{});
  cutAt_ = 0;
  cutBytes_ = 0;
  fired_ = 0;
}

// Includes the calls that were made to fail, as Next counts before it decides.
std::uint64_t TVARNEXFaultInjectingOSServices::Calls(TVARNEXFaultOp op) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_[static_cast<std::size_t>(op)];
}

std::uint64_t TVARNEXFaultInjectingOSServices::FaultsFired() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return fired_;
}

// Takes the next call number and decides its fate in one locked step, so two threads can never
// share a number. Only the write overrides pass cutBytes; with null, kCutShort cannot be returned.
// On kFail the thread's last error is already set when this returns.
TVARNEXFaultInjectingOSServices::Verdict TVARNEXFaultInjectingOSServices::Next(TVARNEXFaultOp op,
                                                                              std::int32_t* cutBytes) {
  std::uint64_t number;
  Verdict verdict = Verdict::kPass;
  std::uint32_t error = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto i = static_cast<std::size_t>(op);
    number = ++calls_[i];
    const Rule& rule = rules_[i];
    // Numbers start at 1, so 0 can mean disarmed. With at = 7, a plain rule matches call 7 only, a
    // sticky one 7, 8 and so on. A failure takes precedence over a cut due at the same call.
    if (rule.at != 0 && (number == rule.at || (rule.sticky && number > rule.at))) {
      verdict = Verdict::kFail;
      error = rule.error;
    } else if (cutBytes != nullptr && cutAt_ != 0 && number == cutAt_) {
      verdict = Verdict::kCutShort;
      *cutBytes = cutBytes_;
    }
    if (verdict != Verdict::kPass) ++fired_;
  }
  // Runs after mutex_ is released, so the callback may read counters or arm rules without
  // deadlock; a rule armed here affects later calls only, as this verdict is settled. The
  // recursive mutex admits one thread at a time, yet lets the callback make file calls through
  // this object.
  if (OnCall) {
    std::lock_guard<std::recursive_mutex> guard(onCallMutex_);
    OnCall(op, number);
  }
  // Set after the callback, whose own file calls could overwrite the last error.
  if (verdict == Verdict::kFail) SetLastOSError(error);
  return verdict;
}

TVARNEXFileHandle TVARNEXFaultInjectingOSServices::OpenFileHandle(std::string_view name, bool readOnly,
                                                                  bool exclusive, bool hidden,
                                                                  bool temporary) {
  if (Next(TVARNEXFaultOp::Open) == Verdict::kFail) return InvalidFileHandle;
  return TVARNEXOSServicesWrapper::OpenFileHandle(name, readOnly, exclusive, hidden, temporary);
}

TVARNEXFileHandle TVARNEXFaultInjectingOSServices::CreateFileHandle(std::string_view name, bool temporary,
                                                                    bool hidden) {
  if (Next(TVARNEXFaultOp::Create) == Verdict::kFail) return InvalidFileHandle;
  return TVARNEXOSServicesWrapper::CreateFileHandle(name, temporary, hidden);
}

TVARNEXFileHandle TVARNEXFaultInjectingOSServices::CreateNewFileHandle(std::string_view name, bool ownerOnly) {
  if (Next(TVARNEXFaultOp::Create) == Verdict::kFail) return InvalidFileHandle;
  return TVARNEXOSServicesWrapper::CreateNewFileHandle(name, ownerOnly);
}

bool TVARNEXFaultInjectingOSServices::CloseFileHandle(TVARNEXFileHandle handle) {
  // A failed close still closes: the handle must not leak into later cases.
  bool fail = Next(TVARNEXFaultOp::Close) == Verdict::kFail;
  // Saved now because the real close may change the last error; it is restored below for an
  // injected failure.
  std::uint32_t error = LastOSError();
  bool ok = TVARNEXOSServicesWrapper::CloseFileHandle(handle);
  if (!fail) return ok;
  SetLastOSError(error);
  return false;
}

bool TVARNEXFaultInjectingOSServices::DeleteDiskFile(std::string_view name) {
  if (Next(TVARNEXFaultOp::Delete) == Verdict::kFail) return false;
  return TVARNEXOSServicesWrapper::DeleteDiskFile(name);
}

bool TVARNEXFaultInjectingOSServices::RenameDiskFile(std::string_view oldName, std::string_view newName) {
  if (Next(TVARNEXFaultOp::Rename) == Verdict::kFail) return false;
  return TVARNEXOSServicesWrapper::RenameDiskFile(oldName, newName);
}

// Shares the Rename counter and rule with RenameDiskFile.
bool TVARNEXFaultInjectingOSServices::ReplaceDiskFile(std::string_view oldName, std::string_view newName) {
  if (Next(TVARNEXFaultOp::Rename) == Verdict::kFail) return false;
  return TVARNEXOSServicesWrapper::ReplaceDiskFile(oldName, newName);
}

bool TVARNEXFaultInjectingOSServices::LockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset,
                                                     std::uint64_t length) {
  if (Next(TVARNEXFaultOp::Lock) == Verdict::kFail) return false;
  return TVARNEXOSServicesWrapper::LockFileRegion(handle, offset, length);
}

bool TVARNEXFaultInjectingOSServices::UnlockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset,
                                                       std::uint64_t length) {
  if (Next(TVARNEXFaultOp::Unlock) == Verdict::kFail) return false;
  return TVARNEXOSServicesWrapper::UnlockFileRegion(handle, offset, length);
}

bool TVARNEXFaultInjectingOSServices::UnlockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset,
                                                                std::uint64_t length) {
  if (Next(TVARNEXFaultOp::Unlock) == Verdict::kFail) return false;
  return TVARNEXOSServicesWrapper::UnlockAdjacentFileRegions(handle, offset, length);
}

// Counts as one Lock call, whatever the number of bytes locked.
bool TVARNEXFaultInjectingOSServices::LockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset,
                                                              std::uint64_t count) {
  if (Next(TVARNEXFaultOp::Lock) == Verdict::kFail) return false;
  return TVARNEXOSServicesWrapper::LockAdjacentFileRegions(handle, offset, count);
}

std::int64_t TVARNEXFaultInjectingOSServices::SeekFileHandle(TVARNEXFileHandle handle, std::int64_t distance,
                                                             TVARNEXSeekOrigin origin) {
  if (Next(TVARNEXFaultOp::Seek) == Verdict::kFail) return -1;
  return TVARNEXOSServicesWrapper::SeekFileHandle(handle, distance, origin);
}

std::int32_t TVARNEXFaultInjectingOSServices::ReadFileHandle(TVARNEXFileHandle handle, void* buffer,
                                                             std::int32_t count) {
  if (Next(TVARNEXFaultOp::Read) == Verdict::kFail) return -1;
  return TVARNEXOSServicesWrapper::ReadFileHandle(handle, buffer, count);
}

std::int32_t TVARNEXFaultInjectingOSServices::WriteFileHandle(TVARNEXFileHandle handle, const void* buffer,
                                                              std::int32_t count) {
  std::int32_t cut = 0;
  switch (Next(TVARNEXFaultOp::Write, &cut)) {
    case Verdict::kFail: return -1;
    case Verdict::kCutShort: {
      std::int32_t n = TVARNEXOSServicesWrapper::WriteFileHandle(handle, buffer, std::min(cut, count));
      // A short count alone gives no reason, so the error is set as for a full disk. When the real
      // write fails, its own error stays.
      if (n >= 0) SetLastOSError(ERROR_DISK_FULL);
      return n;
    }
    case Verdict::kPass: break;
  }
  return TVARNEXOSServicesWrapper::WriteFileHandle(handle, buffer, count);
}

// Counted as a Seek, so a rule on Seek also hits size queries of open files.
std::int64_t TVARNEXFaultInjectingOSServices::FileHandleSize(TVARNEXFileHandle handle) {
  if (Next(TVARNEXFaultOp::Seek) == Verdict::kFail) return -1;
  return TVARNEXOSServicesWrapper::FileHandleSize(handle);
}

// Shares the Read counter with ReadFileHandle. Seeks the target makes to serve it are not counted
// here.
std::int64_t TVARNEXFaultInjectingOSServices::ReadFileHandleAt(TVARNEXFileHandle handle, std::int64_t offset,
                                                               void* buffer, std::int64_t count) {
  if (Next(TVARNEXFaultOp::Read) == Verdict::kFail) return -1;
  return TVARNEXOSServicesWrapper::ReadFileHandleAt(handle, offset, buffer, count);
}

std::int64_t TVARNEXFaultInjectingOSServices::WriteFileHandleGather(TVARNEXFileHandle handle, std::int64_t offset,
                                                                    const TVARNEXWriteSpan* spans,
                                                                    std::size_t count) {
  std::int32_t cut = 0;
  switch (Next(TVARNEXFaultOp::Write, &cut)) {
    case Verdict::kFail: return -1;
    case Verdict::kCutShort: {
      std::vector<TVARNEXWriteSpan> first;
      std::size_t left = static_cast<std::size_t>(cut);
      // Keeps the leading spans up to cut bytes in total: with cut = 10 and spans of 6 and 8
      // bytes, it passes on 6 and 4. A cut of 0 leaves the list empty.
      for (std::size_t k = 0; k < count && left > 0; ++k) {
        first.push_back({spans[k].Data, std::min(left, spans[k].Size)});
        left -= first.back().Size;
      }
      std::int64_t n = TVARNEXOSServicesWrapper::WriteFileHandleGather(handle, offset, first.data(), first.size());
      if (n >= 0) SetLastOSError(ERROR_DISK_FULL);
      return n;
    }
    case Verdict::kPass: break;
  }
  return TVARNEXOSServicesWrapper::WriteFileHandleGather(handle, offset, spans, count);
}

bool TVARNEXFaultInjectingOSServices::TruncateFileHandle(TVARNEXFileHandle handle) {
  if (Next(TVARNEXFaultOp::Truncate) == Verdict::kFail) return false;
  return TVARNEXOSServicesWrapper::TruncateFileHandle(handle);
}

bool TVARNEXFaultInjectingOSServices::FlushFileHandle(TVARNEXFileHandle handle) {
  if (Next(TVARNEXFaultOp::Sync) == Verdict::kFail) return false;
  return TVARNEXOSServicesWrapper::FlushFileHandle(handle);
}

std::int64_t TVARNEXFaultInjectingOSServices::DiskFileSize(std::string_view name) {
  if (Next(TVARNEXFaultOp::Size) == Verdict::kFail) return -1;
  return TVARNEXOSServicesWrapper::DiskFileSize(name);
}

// An injected failure neither creates the folder nor narrows its permissions.
bool TVARNEXFaultInjectingOSServices::UsePrivateDirectory(std::string_view name) {
  if (Next(TVARNEXFaultOp::Folder) == Verdict::kFail) return false;
  return TVARNEXOSServicesWrapper::UsePrivateDirectory(name);
}

}  // namespace varnex
