// A cheap, explicit result of an operation of the platform layer.
// OK costs nothing; the error kinds are the ones callers branch on; the message carries
// the context (path, call) for the user.
#pragma once

#include <string>
#include <utility>

namespace platform {

class [[nodiscard]] Status {
 public:
  enum class Code { kOk, kNotFound, kAccessDenied, kInvalidArgument, kIOError, kUnsupported,
                    kAlreadyExists };

  Status() = default;
  static Status OK() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Code::kNotFound, std::move(msg)); }
  static Status AccessDenied(std::string msg) { return Status(Code::kAccessDenied, std::move(msg)); }
  static Status InvalidArgument(std::string msg) {
    return Status(Code::kInvalidArgument, std::move(msg));
  }
  static Status IOError(std::string msg) { return Status(Code::kIOError, std::move(msg)); }
  static Status Unsupported(std::string msg) { return Status(Code::kUnsupported, std::move(msg)); }
  static Status AlreadyExists(std::string msg) {
    return Status(Code::kAlreadyExists, std::move(msg));
  }
  // Maps an errno value: ENOENT/ENOTDIR to NotFound, EACCES/EPERM to AccessDenied, EEXIST to
  // AlreadyExists, the rest to IOError; the message is "<context>: <strerror>".
  static Status FromErrno(int err, const std::string& context);

  bool ok() const { return code_ == Code::kOk; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  bool IsAccessDenied() const { return code_ == Code::kAccessDenied; }
  bool IsAlreadyExists() const { return code_ == Code::kAlreadyExists; }
  Code code() const { return code_; }
  const std::string& message() const { return msg_; }

 private:
  Status(Code c, std::string msg) : code_(c), msg_(std::move(msg)) {}
  Code code_ = Code::kOk;
  std::string msg_;
};

}  // namespace platform
