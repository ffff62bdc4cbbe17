// Base classes of the data-access layer: persistent objects, components with owners and
// notifications, collections, string lists and streams.
//
// Lifetime: an owner deletes its components when it is deleted. A component deleted while
// others refer to it tells them first (Notification with opRemove, to every component that
// asked through FreeNotification and to its owner's components), so no pointer dangles.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/sysutils.h"

namespace platform::db {

class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual const char* ClassName() const { return "TPersistent"; }
  // Copies Source into this object; the default asks Source->AssignTo(this).
  virtual void Assign(const TPersistent* source);
  virtual TPersistent* GetOwner() const { return nullptr; }
  // The name path shown in messages.
  virtual std::string GetNamePath() const { return ClassName(); }

 protected:
  // Raises EConvertError "<source class> kann nicht zu <dest class> zugewiesen werden".
  virtual void AssignTo(TPersistent* dest) const;
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

enum class TOperation { opInsert, opRemove };

// Component state flags.
inline constexpr unsigned csLoading = 1, csReading = 2, csDestroying = 4, csDesigning = 8,
                          csUpdating = 16;

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  const char* ClassName() const override { return "TComponent"; }

  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name);
  TComponent* Owner() const { return owner_; }
  TPersistent* GetOwner() const override { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  TComponent* FindComponent(const std::string& name) const;
  unsigned ComponentState() const { return state_; }
  intptr_t Tag = 0;

  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Asks to be told (Notification opRemove) when component is deleted.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Loading phase: BeginLoading sets csLoading and csReading; EndLoading clears them and
  // calls Loaded.
  void BeginLoading();
  void EndLoading();

 protected:
  virtual void Notification(TComponent* component, TOperation operation);
  virtual void Loaded();
  // Sets csDestroying; a destructor calls it first so overrides see the flag.
  void Destroying();

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void NotifyAll(TComponent* component, TOperation operation);
  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  unsigned state_ = 0;
};

// Holds an update bracket (BeginUpdate / EndUpdate) of a collection or string list open for
// a scope; null holds none. A failure of EndUpdate while an exception unwinds is dropped.
template <typename T>
class TUpdateLock {
 public:
  explicit TUpdateLock(T* target) : target_(target), unwinding_(std::uncaught_exceptions()) {
    if (target_) target_->BeginUpdate();
  }
  ~TUpdateLock() noexcept(false) {
    if (!target_) return;
    if (std::uncaught_exceptions() > unwinding_) {
      try {
        target_->EndUpdate();
      } catch (...) {
        // already unwinding: the error in flight is the one to report
      }
      return;
    }
    target_->EndUpdate();
  }
  TUpdateLock(const TUpdateLock&) = delete;
  TUpdateLock& operator=(const TUpdateLock&) = delete;

 private:
  T* target_;
  int unwinding_;
};

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;
  const char* ClassName() const override { return "TCollectionItem"; }
  TCollection* Collection() const { return collection_; }
  void SetCollection(TCollection* collection);
  int Index() const;
  void SetIndex(int index);
  int ID() const { return id_; }
  virtual std::string DisplayName() const { return ClassName(); }
  TPersistent* GetOwner() const override;

 protected:
  // Tells the collection that this item (or, with all_items, the whole collection) changed.
  void Changed(bool all_items);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

class TCollection : public TPersistent {
 public:
  TCollection() = default;
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;
  const char* ClassName() const override { return "TCollection"; }

  int Count() const { return static_cast<int>(items_.size()); }
  // EListError for an index outside the collection.
  TCollectionItem* Items(int index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return update_count_; }
  void Assign(const TPersistent* source) override;

 protected:
  // Makes a new item of the collection's item class (which adds itself).
  virtual TCollectionItem* NewItem() { return new TCollectionItem(this); }
  // Called after items were added, removed, moved or changed (item null: several or all)
  // once no update bracket is open.
  virtual void Update(TCollectionItem* item) { (void)item; }
  // Called when an item joins or leaves (notification before removal).
  virtual void Added(TCollectionItem* item) { (void)item; }
  virtual void Deleting(TCollectionItem* item) { (void)item; }
  void Changed();
  [[noreturn]] void IndexError(int index) const;

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  void ItemChanged(TCollectionItem* item);
  std::vector<TCollectionItem*> items_;
  int next_id_ = 0;
  int update_count_ = 0;
};

// A collection that names an owner (GetOwner).
class TOwnedCollection : public TCollection {
 public:
  explicit TOwnedCollection(TPersistent* owner) : owner_(owner) {}
  TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// A list of strings with an object per entry. Case-insensitive by default.
class TStrings : public TPersistent {
 public:
  const char* ClassName() const override { return "TStrings"; }
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string& s);
  virtual void* GetObject(int index) const { (void)index; return nullptr; }
  virtual void PutObject(int index, void* object) { (void)index; (void)object; }
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual int Add(const std::string& s);
  int AddObject(const std::string& s, void* object);
  void AddStrings(const TStrings& strings);
  virtual int IndexOf(const std::string& s) const;
  int IndexOfName(const std::string& name) const;
  int IndexOfObject(const void* object) const;
  // "Name=Value" entries.
  std::string Names(int index) const;
  std::string Values(const std::string& name) const;
  void SetValue(const std::string& name, const std::string& value);
  // Entries joined by "\n" (each entry followed by it); setting splits at "\n", "\r\n".
  std::string Text() const;
  void SetText(const std::string& text);
  // Entries joined by delimiter (";" for field lists).
  std::string DelimitedText(char delimiter) const;
  void BeginUpdate();
  void EndUpdate();
  void Assign(const TPersistent* source) override;
  bool CaseSensitive() const { return case_sensitive_; }
  virtual void SetCaseSensitive(bool value) { case_sensitive_ = value; }

 protected:
  int CompareStrings(const std::string& a, const std::string& b) const;
  virtual void SetUpdateState(bool updating) { (void)updating; }
  int UpdateCount() const { return update_count_; }

 private:
  int update_count_ = 0;
  bool case_sensitive_ = false;
};

class TStringList : public TStrings {
 public:
  const char* ClassName() const override { return "TStringList"; }
  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  void* GetObject(int index) const override;
  void PutObject(int index, void* object) override;
  int Add(const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  int IndexOf(const std::string& s) const override;
  // Binary search of a sorted list: true and the index when found, else the insert position.
  bool Find(const std::string& s, int& index) const;
  void Sort();
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  void SetCaseSensitive(bool value) override;
  TDuplicates Duplicates = TDuplicates::dupIgnore;
  std::function<void(TStringList*)> OnChange, OnChanging;

 protected:
  void SetUpdateState(bool updating) override;

 private:
  struct Item {
    std::string s;
    void* object = nullptr;
  };
  void CheckIndex(int index, bool allow_end) const;
  void Changing();
  void Changed();
  void InsertItem(int index, const std::string& s, void* object);
  std::vector<Item> items_;
  bool sorted_ = false;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TPersistent {
 public:
  const char* ClassName() const override { return "TStream"; }
  // Bytes actually read or written.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t size);
  // Exactly count bytes or EReadError / EWriteError.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source at its position (0: the whole source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  const char* ClassName() const override { return "TMemoryStream"; }
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;
  void Clear();
  uint8_t* Memory() { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path);

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// Open modes and share modes of TFileStream.
inline constexpr uint16_t fmOpenRead = 0x0000, fmOpenWrite = 0x0001, fmOpenReadWrite = 0x0002,
                          fmShareCompat = 0x0000, fmShareExclusive = 0x0010,
                          fmShareDenyWrite = 0x0020, fmShareDenyRead = 0x0030,
                          fmShareDenyNone = 0x0040, fmCreate = 0xFF00;

// A file as a stream. fmCreate creates or truncates the file (open for reading and writing).
// Share modes are kept between streams through OFD locks on marker bytes past any file
// data: fmShareDenyWrite fails while another stream has the file open for writing, and
// while it is open no stream can open the file for writing; fmShareExclusive denies both.
// Failures raise EFOpenError naming the path and the reason.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& path, uint16_t mode);
  ~TFileStream() override;
  const char* ClassName() const override { return "TFileStream"; }
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform::db
