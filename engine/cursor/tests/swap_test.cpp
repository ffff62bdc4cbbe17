// Swapping rebuilt files in: a child process optimising a table is killed (SIGKILL) before
// each step of the swap and during the copy; the next open finds the table either as it was
// or as the optimisation made it, whole, never anything between. Damaged and foreign swap
// markers are handled without touching the files.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/storage/varnexen_session.h"
#include "platform/tests/deadline.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::Index;
using testing::TableChecker;
namespace fs = std::filesystem;

// Kills the process at the Kill-th disk write after Arm (a crash inside a commit).
class KillAtWrite : public TVARNEXOSServicesWrapper {
 public:
  explicit KillAtWrite(int Kill) : TVARNEXOSServicesWrapper(DefaultOSServices()), kill_(Kill) {}
  void Arm() { armed_ = true; }
  std::int32_t WriteFileHandle(TVARNEXFileHandle H, const void* B, std::int32_t N) override {
    if (armed_ && ++writes_ == kill_) ::raise(SIGKILL);
    return TVARNEXOSServicesWrapper::WriteFileHandle(H, B, N);
  }

 private:
  int kill_, writes_ = 0;
  bool armed_ = false;
};

// The renames, deletions and folder syncs of the disk layer, in order, with bare file names.
class FolderLog : public TVARNEXOSServicesWrapper {
  static std::string Base(std::string_view Name) {
    const std::size_t cut = Name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? Name : Name.substr(cut + 1));
  }

 public:
  FolderLog() : TVARNEXOSServicesWrapper(DefaultOSServices()) {}
  bool RenameDiskFile(std::string_view From, std::string_view To) override {
    Steps.push_back("rename " + Base(To));
    return TVARNEXOSServicesWrapper::RenameDiskFile(From, To);
  }
  bool DeleteDiskFile(std::string_view Name) override {
    Steps.push_back("delete " + Base(Name));
    return TVARNEXOSServicesWrapper::DeleteDiskFile(Name);
  }
  bool FlushDiskFolder(std::string_view Name) override {
    Steps.push_back("sync");
    return TVARNEXOSServicesWrapper::FlushDiskFolder(Name);
  }
  std::vector<std::string> Steps;
};

class SwapTest : public testing::CursorFixture {
 protected:
  // T: ID integer (unique primary), NAME varchar(20), MEMO; 200 records appended in
  // descending ID order with every third one deleted, so that optimising changes the order.
  // Names: "n<ID>", or with NameModulo "n<ID % NameModulo>" (duplicates).
  void Build(const std::string& Table = "T", std::int32_t NameModulo = 0) {
    auto memo = Field(3, "MEMO", dtBlob);
    memo.SubType = stMemo;
    TVARNEXCursor* c = Create(Table, {Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 20), memo},
                              {Index("", {1}, true)});
    std::vector<std::uint8_t> r(c->RecordSize());
    for (std::int32_t id = 200; id >= 1; --id) {
      c->InitRecord(r.data());
      c->PutField(1, r.data(), &id);
      c->PutField(2, r.data(), ("n" + std::to_string(NameModulo ? id % NameModulo : id)).c_str());
      if (id % 5 == 0) {
        const std::string text(static_cast<std::size_t>(id) * 7, 'm');
        c->OpenBlob(3, r.data(), 2);
        c->PutBlob(3, r.data(), 0, text.data(), static_cast<std::uint32_t>(text.size()));
      }
      c->AppendRecord(r.data());
    }
    for (std::int32_t slot = 3; slot <= 200; slot += 3) testing::DeleteSlot(*c, slot);
    c->CloseCursor();
    delete c;
    fs::create_directories(saved);
    for (const char* ext : {".dat", ".idx", ".blb"})
      fs::copy_file(dir.Root() + "/" + Table + ext, saved + "/" + Table + ext, fs::copy_options::overwrite_existing);
  }
  // The folder as Build left it.
  void Restore() {
    for (const auto& e : fs::directory_iterator(dir.Root()))
      if (e.is_regular_file() && e.path().filename() != "varnex.lck") fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(saved))
      fs::copy_file(e.path(), dir.Root() + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
  }
  // IDs in physical order and every record's fields, read through a fresh cursor.
  struct TState {
    std::vector<std::int32_t> Order;
    std::map<std::int32_t, std::string> Values;
    std::string Finding;
  };
  TState Read(const std::string& Table = "T") {
    TState s;
    TVARNEXCursor* c = NewCursor(Table, true);
    c->OpenCursor();
    c->SetIndexPos(PhysicalOrderPosition);
    std::vector<std::uint8_t> r(c->RecordSize());
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == ReadOK) {
      if (r[0] != 0) continue;
      std::int32_t id = 0;
      bool blank = false;
      c->GetField(1, r.data(), &id, blank);
      std::string memo(c->OpenBlob(3, r.data(), 1), '\0');
      if (!memo.empty()) c->GetBlob(3, r.data(), 0, memo.data(), static_cast<std::uint32_t>(memo.size()));
      c->FreeBlob(3, r.data());
      s.Order.push_back(id);
      s.Values[id] = std::to_string(TVARNEXCursor::GetRecordID(r.data())) + " " +
                     reinterpret_cast<const char*>(&r[c->GetFieldDefinitionByPos(2)->Offset + 1u]) + " " + memo;
    }
    s.Finding = TableChecker(*c).Check();
    c->CloseCursor();
    delete c;
    return s;
  }
  // In a forked child: an engine of its own and a closed exclusive cursor on T.
  TVARNEXCursor* ChildTable(TVARNEXEngineManager& E, const std::string& Table = "T") {
    E.Initialize("varnex.lck");
    auto* c = new TVARNEXCursor(E.StartSession()->OpenDatabase("DB", dir.Root() + "/", false, false, false));
    c->SetTableName(Table);
    c->Exclusive = true;
    return c;
  }
  // Optimises T in a child that kills itself at swap step Step (-1: during the copy; a step
  // past the last: not at all). True when the child ran to its end.
  // Alter: a field QTY added instead of the optimisation.
  bool OptimiseInChild(int Step, bool SuppressBackups, bool Alter = false) {
    const pid_t pid = fork();
    if (pid == 0) {
      TVARNEXEngineManager e;
      TVARNEXCursor* c = ChildTable(e);
      // Set again after a close (which clears the progress hook).
      auto hooks = [&] {
        c->OnSwapStep = [Step](int S) {
          if (S == Step) ::raise(SIGKILL);
        };
        c->OnProgress = [Step](std::uint16_t Percent) {
          if (Step < 0 && Percent >= 50 && Percent < 100) ::raise(SIGKILL);
        };
      };
      hooks();
      try {
        if (!Alter) {
          c->OptimizeTable("", SuppressBackups, true);
        } else {
          c->OpenCursor();
          std::vector<TVARNEXFieldDefinition> fields;
          for (int i = 1; i <= c->PhysicalFieldCount(); ++i) fields.push_back(*c->GetPhysicalFieldDefinitionByPos(i));
          fields.push_back(Field(4, "QTY", dtInteger));
          std::vector<TVARNEXIndexDefinition> indexes(32);
          indexes[0] = *c->GetIndexDefinition(0);
          c->CloseCursor();
          hooks();
          c->AlterTable(0, 1, 0, false, "", "test table", 4096, 512, -1, nullptr, {}, {}, SuppressBackups, true, false,
                        4, fields, 0, indexes);
        }
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    const int status = platform::testing::WaitChild(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string saved = dir.Root() + "/saved";
};

TEST_F(SwapTest, AKilledOptimisationLeavesTheOldOrTheNewTableWhole) {
  Build();
  const TState before = Read();
  ASSERT_EQ(before.Finding, "");
  std::vector<std::int32_t> sorted = before.Order;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_NE(sorted, before.Order);

  for (bool suppress : {false, true}) {
    int completed = 0, killed = 0;
    for (int step = -1; step <= 16; ++step) {
      Restore();
      const bool finished = OptimiseInChild(step, suppress);
      const TState after = Read();
      const std::string where = (suppress ? "drop " : "keep ") + std::to_string(step);
      EXPECT_EQ(after.Finding, "") << where;
      EXPECT_EQ(after.Values, before.Values) << where;
      EXPECT_TRUE(after.Order == before.Order || after.Order == sorted) << where;
      EXPECT_FALSE(fs::exists(dir.Root() + "/T.swp")) << where;
      if (finished) {
        ++completed;
        EXPECT_EQ(after.Order, sorted) << where;
        EXPECT_EQ(fs::exists(dir.Root() + "/T.dbk"), !suppress) << where;
      }
      // A kill inside the swap: the next open completed it.
      if (!finished && step >= 0) {
        ++killed;
        EXPECT_EQ(after.Order, sorted) << where;
      }
      if (step < 0) {
        EXPECT_EQ(after.Order, before.Order) << where;
      }
      if (!suppress && !finished && step >= 0) {
        for (const char* ext : {".dbk", ".ibk", ".bbk"}) EXPECT_TRUE(fs::exists(dir.Root() + "/T" + ext)) << where << ext;
      }
      if (suppress) {
        for (const char* ext : {".dbk", ".ibk", ".bbk"}) EXPECT_FALSE(fs::exists(dir.Root() + "/T" + ext)) << where << ext;
      }
    }
    // The steps run out: the last runs end normally.
    EXPECT_GE(completed, 2) << suppress;
    EXPECT_EQ(killed, suppress ? 13 : 10);  // every step of the swap
  }
}

// The same for a restructure, which swaps its new files in the same way.
TEST_F(SwapTest, AKilledRestructureLeavesTheOldOrTheNewTableWhole) {
  Build();
  const TState before = Read();
  int killed = 0;
  for (int step = -1; step <= 10; ++step) {
    Restore();
    const bool finished = OptimiseInChild(step, false, true);
    const TState after = Read();
    EXPECT_EQ(after.Finding, "") << step;
    EXPECT_EQ(after.Values, before.Values) << step;
    TVARNEXCursor* c = NewCursor("T", true);
    c->OpenCursor();
    // Killed in the copy: the old structure; in the swap or not at all: the new one.
    EXPECT_EQ(c->FieldCount(), step < 0 ? 3 : 4) << step;
    c->CloseCursor();
    delete c;
    if (!finished && step >= 0) ++killed;
  }
  EXPECT_EQ(killed, 10);
}

// An index build killed halfway: the next open puts the index file's copy back.
TEST_F(SwapTest, AKilledIndexBuildLeavesTheTableAsItWas) {
  Build();
  const TState before = Read();
  const std::string index = testing::FileBytes(dir.Root() + "/T.idx");
  for (bool kill : {true, false}) {
    Restore();
    const pid_t pid = fork();
    if (pid == 0) {
      TVARNEXEngineManager e;
      TVARNEXCursor* c = ChildTable(e);
      c->OnProgress = [kill](std::uint16_t Percent) {
        if (kill && Percent >= 50) ::raise(SIGKILL);
      };
      try {
        c->OpenCursor();
        c->AddSecondaryIndex(Index("ByName", {2}), false, true, false);
        c->CloseCursor();
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    const int status = platform::testing::WaitChild(pid);
    EXPECT_EQ(WIFSIGNALED(status), kill);
    EXPECT_EQ(kill, fs::exists(dir.Root() + "/T.swp"));
    const TState after = Read();
    EXPECT_EQ(after.Finding, "") << kill;
    EXPECT_EQ(after.Values, before.Values) << kill;
    EXPECT_FALSE(fs::exists(dir.Root() + "/T.swp"));
    TVARNEXCursor* c = NewCursor("T", true);
    c->OpenCursor();
    EXPECT_EQ(c->IndexCount(), kill ? 0 : 1);
    c->CloseCursor();
    delete c;
    if (kill) {
      EXPECT_EQ(testing::FileBytes(dir.Root() + "/T.idx"), index);
    }
  }
}

TEST_F(SwapTest, MarkersCutShortDamagedOrHeldAreHandled) {
  Build();
  const TState before = Read();
  const std::string marker = dir.Root() + "/T.swp";
  auto write = [&](const std::string& Text) { std::ofstream(marker, std::ios::binary) << Text; };
  // Cut short before the last line: nothing had moved; the marker goes.
  Restore();
  write("VARNEX table swap 1\nTMP1\ndat idx");
  EXPECT_EQ(Read().Values, before.Values);
  EXPECT_FALSE(fs::exists(marker));
  // Whole but naming a path: refused, the files left alone.
  Restore();
  write("VARNEX table swap 1\n../T\ndat idx blb\nkeep\nend\n");
  TVARNEXCursor* c = NewCursor("T", true);
  EXPECT_EQ(CodeOf([&] { c->OpenCursor(); }), VARNEX_HEADERCORRUPT);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_TRUE(fs::exists(dir.Root() + "/T.dat"));
  // Held by a swap that still runs (another process holds the lock): 10241, nothing moved.
  write("VARNEX table swap 1\nTMP1\ndat idx blb\nkeep\nend\n");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    TVARNEXEngineManager e;
    e.Initialize("varnex.lck");
    TVARNEXEngineFile f(&e);
    f.FileName = marker;
    f.OpenFile();
    const bool locked = f.LockRegion(true, 0, 1);
    char b = locked ? 1 : 0;
    if (::write(ready[1], &b, 1) != 1) ::_exit(3);
    (void)::read(release[0], &b, 1);
    ::_exit(0);
  }
  char b = 0;
  ASSERT_EQ(platform::testing::ReadWithin(ready[0], &b, 1), 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(CodeOf([&] { c->OpenCursor(); }), VARNEX_LOCKED);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(::write(release[1], &b, 1), 1);
  EXPECT_TRUE(platform::testing::ChildExitsWith(pid, 0));
  // Released: the swap is completed; TMP1 has no files, so the old ones only move aside.
  write("VARNEX table swap 1\nTMP1\ndat idx blb\nkeep\nend\n");
  std::error_code ec;
  fs::copy_file(dir.Root() + "/T.dat", dir.Root() + "/TMP1.dat", ec);
  fs::copy_file(dir.Root() + "/T.idx", dir.Root() + "/TMP1.idx", ec);
  fs::copy_file(dir.Root() + "/T.blb", dir.Root() + "/TMP1.blb", ec);
  EXPECT_EQ(CodeOf([&] { c->OpenCursor(); }), 0);
  c->CloseCursor();
  delete c;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(dir.Root() + "/TMP1.dat"));
  EXPECT_TRUE(fs::exists(dir.Root() + "/T.dbk"));
  EXPECT_EQ(Read().Values, before.Values);
  for (int p : {ready[0], ready[1], release[0], release[1]}) ::close(p);
}

// Restoring a table's files from another name (the restore half of a swap): a child killed
// before each step leaves the old table or the restored one, whole; the next open completes.
TEST_F(SwapTest, AKilledRestoreFromAnotherNameLeavesTheOldOrTheNewTableWhole) {
  Build();
  Build("N", 7);
  const TState old = Read(), fresh = Read("N");
  ASSERT_NE(old.Values, fresh.Values);
  int killed = 0;
  for (int step = 0; step <= 11; ++step) {
    Restore();
    const pid_t pid = fork();
    if (pid == 0) {
      TVARNEXEngineManager e;
      TVARNEXCursor* c = ChildTable(e, "N");
      c->OnSwapStep = [step](int S) {
        if (S == step) ::raise(SIGKILL);
      };
      try {
        c->InternalRestoreTable(nullptr, "T");
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    const int status = platform::testing::WaitChild(pid);
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(finished || WIFSIGNALED(status)) << step;
    const TState after = Read();
    EXPECT_EQ(after.Finding, "") << step;
    // The marker is on disk before the first step: whatever the kill, the restore completes.
    EXPECT_EQ(after.Values, fresh.Values) << step;
    EXPECT_EQ(after.Order, fresh.Order) << step;
    EXPECT_FALSE(fs::exists(dir.Root() + "/T.swp")) << step;
    EXPECT_FALSE(fs::exists(dir.Root() + "/N.dat")) << step;
    // The old files stay under the backup names.
    EXPECT_TRUE(fs::exists(dir.Root() + "/T.dbk")) << step;
    if (!finished) ++killed;
  }
  EXPECT_EQ(killed, 10);

  // Either table in use: refused before anything moves.
  Restore();
  TVARNEXCursor* open = NewCursor("T");
  open->OpenCursor();
  TVARNEXCursor* source = NewCursor("N", true);
  EXPECT_EQ(CodeOf([&] { source->InternalRestoreTable(db, "T"); }), VARNEX_OSEACCES);
  open->CloseCursor();
  delete open;
  EXPECT_TRUE(fs::exists(dir.Root() + "/N.dat"));
  EXPECT_FALSE(fs::exists(dir.Root() + "/T.swp"));
  EXPECT_FALSE(fs::exists(dir.Root() + "/T.dbk"));
  EXPECT_EQ(Read().Values, old.Values);
  delete source;
}

// A unique index built over duplicates with "continue": the given-up records are deleted in a
// transaction and the index built again. A child killed during the first build, before, during
// and after the deletions' commit, and during the second build leaves the table whole: as it
// was, without the given-up records, or with the new index as well.
TEST_F(SwapTest, AKilledBuildThatGivesRecordsUpLeavesTheTableWhole) {
  Build("T", 50);
  const TState before = Read();
  // Where a child dies: a swap step, a progress report (the Nth at or above 50 %), or the Nth
  // disk write of the deletions' commit.
  struct Kill {
    int step = -1, progress = 0, write = 0;
  };
  auto run = [&](Kill K) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::optional<KillAtWrite> writes;
      std::optional<TVARNEXScopedOSServices> installed;
      if (K.write > 0) installed.emplace(writes.emplace(K.write));
      TVARNEXEngineManager e;
      TVARNEXCursor* c = ChildTable(e);
      int reports = 0;
      try {
        c->OpenCursor();
        c->OnSwapStep = [&](int S) {
          if (S == K.step) ::raise(SIGKILL);
          if (S == TVARNEXCursor::GivenUpStepCommit && writes) writes->Arm();
        };
        c->OnProgress = [&](std::uint16_t Percent) {
          if (Percent >= 50 && Percent < 100 && ++reports == K.progress) ::raise(SIGKILL);
        };
        c->OnDataLost = [](std::uint8_t, const std::string&, bool& Continue, bool& StopAsking) {
          Continue = true;
          StopAsking = true;
        };
        c->AddSecondaryIndex(Index("ByName", {2}, true), false, true, true);
        c->CloseCursor();
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    const int status = platform::testing::WaitChild(pid);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    return WIFEXITED(status);
  };
  auto indexes = [&] {
    TVARNEXCursor* c = NewCursor("T", true);
    c->OpenCursor();
    const int n = c->IndexCount();
    c->CloseCursor();
    delete c;
    return n;
  };
  Restore();
  ASSERT_TRUE(run({}));
  const TState done = Read();
  ASSERT_EQ(done.Finding, "");
  ASSERT_EQ(done.Values.size(), 50u);
  ASSERT_EQ(indexes(), 1);

  std::vector<Kill> kills = {{-1, 1, 0},
                             {-1, 2, 0},
                             {TVARNEXCursor::GivenUpStepBegin, 0, 0},
                             {TVARNEXCursor::GivenUpStepCommit, 0, 0},
                             {TVARNEXCursor::GivenUpStepEnd, 0, 0}};
  for (int w : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96}) kills.push_back({-1, 0, w});
  int withoutRecords = 0, asBefore = 0;
  for (const Kill& k : kills) {
    const std::string where =
        std::to_string(k.step) + "/" + std::to_string(k.progress) + "/" + std::to_string(k.write);
    Restore();
    const bool finished = run(k);
    const TState after = Read();
    EXPECT_EQ(after.Finding, "") << where;
    EXPECT_TRUE(after.Values == before.Values || after.Values == done.Values) << where;
    const int n = indexes();
    if (n == 1 || finished) {
      EXPECT_EQ(after.Values, done.Values) << where;
    }
    if (!finished && n == 0) (after.Values == before.Values ? asBefore : withoutRecords) += 1;
  }
  // Both the state before the commit and the one after it were met.
  EXPECT_GT(asBefore, 0);
  EXPECT_GT(withoutRecords, 0);
}

// The folder is synced after the marker is written and after the renames, before the marker goes.
TEST_F(SwapTest, TheFolderIsSyncedAroundTheRenames) {
  Build();
  FolderLog log;
  {
    TVARNEXScopedOSServices installed(log);
    TVARNEXCursor* c = NewCursor("T", true);
    c->OptimizeTable("", false, false);
    delete c;
  }
  const auto& s = log.Steps;
  auto first = [&](const std::string& What) { return std::find(s.begin(), s.end(), What) - s.begin(); };
  std::ptrdiff_t lastRename = -1, firstRename = -1;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i].rfind("rename ", 0) == 0) {
      lastRename = static_cast<std::ptrdiff_t>(i);
      if (firstRename < 0) firstRename = lastRename;
    }
  const std::ptrdiff_t markerGone = first("delete T.swp");
  ASSERT_GE(firstRename, 0);
  ASSERT_LT(markerGone, static_cast<std::ptrdiff_t>(s.size())) << ::testing::PrintToString(s);
  EXPECT_NE(std::find(s.begin(), s.begin() + firstRename, "sync"), s.begin() + firstRename);
  EXPECT_NE(std::find(s.begin() + lastRename, s.begin() + markerGone, "sync"), s.begin() + markerGone);
}

}  // namespace
}  // namespace varnex
