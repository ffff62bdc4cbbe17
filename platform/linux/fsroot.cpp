#include "platform/fsroot.h"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

std::string& RootStorage() {
  static std::string root = "/";
  return root;
}

}  // namespace

const std::string& FsRoot() { return RootStorage(); }

bool FsRootIsLive() { return RootStorage() == "/"; }

void SetFsRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty()) root = "/";
  RootStorage() = std::move(root);
}

std::string RootedPath(std::string_view abs_path) {
  const std::string& root = FsRoot();
  if (root == "/") return std::string(abs_path);
  std::string out = root;
  if (abs_path.empty() || abs_path.front() != '/') out += '/';
  out += abs_path;
  return out;
}

Status ReadWholeFile(const std::string& path, std::string* out) {
  out->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::FromErrno(errno ? errno : ENOENT, path);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Status::IOError(path + ": read error");
  *out = std::move(ss).str();
  return Status::OK();
}

Status ReadRootedFile(std::string_view abs_path, std::string* out) {
  return ReadWholeFile(RootedPath(abs_path), out);
}

ScopedFsRoot::ScopedFsRoot(std::string root) : previous_(FsRoot()) { SetFsRoot(std::move(root)); }

ScopedFsRoot::~ScopedFsRoot() { SetFsRoot(previous_); }

}  // namespace platform
