// The writable store behind one root key.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "registry_internal.h"

namespace platform::reg {

class Hive {
 public:
  virtual ~Hive() = default;
  // The current tree (a file store reloads it when the file changed).
  virtual Node* Root() = 0;
  // ERROR_SUCCESS when changes can be stored, else the Windows error a write would get.
  virtual LONG CheckWritable() = 0;
  // Applies change to a copy of the tree and keeps it (stored) when change succeeds.
  virtual LONG Modify(const std::function<LONG(Node&)>& change) = 0;
  // The file behind the store; "" for memory.
  virtual std::string File() const { return ""; }
};

// <dir>/registry.txt, read when it changed (looked at once per check period, fsroot.h), written atomically under <dir>/registry.lock.
// A file that cannot be read shows nothing; one that does not parse shows nothing and
// refuses writes (ERROR_BADDB), so it is never overwritten.
class FileHive : public Hive {
 public:
  FileHive(HKEY root, std::string dir);
  Node* Root() override;
  LONG CheckWritable() override;
  LONG Modify(const std::function<LONG(Node&)>& change) override;
  std::string File() const override { return path_; }

 private:
  struct Signature {
    ino_t ino = 0;
    off_t size = 0;
    time_t sec = 0;
    long nsec = 0;
    bool operator==(const Signature&) const = default;
  };
  void Refresh();
  LONG Save(const Node& tree);

  HKEY root_;
  std::string dir_, path_;
  Node tree_;
  Signature sig_;
  bool loaded_ = false;
  bool corrupt_ = false;
  uint64_t checked_ = 0;  // check period of the last look at the file (fsroot.h)
};

// A fixture tree: changes stay in memory.
class MemoryHive : public Hive {
 public:
  explicit MemoryHive(Node tree) : tree_(std::move(tree)) {}
  Node* Root() override { return &tree_; }
  LONG CheckWritable() override { return ERROR_SUCCESS; }
  LONG Modify(const std::function<LONG(Node&)>& change) override;

 private:
  Node tree_;
};

// The default store folder of HKEY_CURRENT_USER / HKEY_LOCAL_MACHINE ("" when none).
std::string DefaultStoreDir(HKEY root);

}  // namespace platform::reg
