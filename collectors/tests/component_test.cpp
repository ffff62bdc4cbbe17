// The collector base and its compound-file storage.
#include <clocale>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_SIF.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/tests/peer.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

using platform::testing::TempDir;

// A collector with a property and a list, stored in its area as the collectors do.
class TTestCollector : public TSorvik_Component {
 public:
  // The base is initialized before FArea, so it gets the area name before the move empties the
  // parameter.
  explicit TTestCollector(std::string Area, TSorvik_Component* AOwner = nullptr)
      : TSorvik_Component(AOwner, Area), FArea(std::move(Area)) {}

  void Clear() override {
    Value.clear();
    Items.clear();
  }
  void RefreshData(TScanObjects AScanObjects) override {
    TSorvik_Component::RefreshData(AScanObjects);
    Clear();
    Value = "live";
    Items = {"a", "b"};
    SetDataAvailable(true);
  }
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat,
                     const std::string& AComment, TCodeStreamProcedure ACodeStream) override {
    // The base runs first: it settles the header and its flag, and for loaded data it ends the
    // save with EAbort before the file is opened for writing.
    TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
    TStoragePtr root = OpenStorageFileForWrite(AFilename);
    // The old area is dropped whole. Otherwise saving fewer items than before would leave stale
    // item streams behind.
    TStoragePtr area = RecreateArea(*root, FArea);
    TStrings props;
    WriteStrProperty(props, "Value", Value);
    // The loader relies on this count to know how many Item_ streams to ask for.
    WriteIntProperty(props, "Count", static_cast<int64_t>(Items.size()));
    WriteStreamLines(*area, "Properties", props, ACodeStream);
    for (size_t i = 0; i < Items.size(); ++i) {
      TStrings item;
      WriteStrProperty(item, "Name", Items[i]);
      WriteStreamLines(*area, "Item_" + std::to_string(i), item, ACodeStream);
    }
    // The area is let go before the root commits, so this method holds nothing open below it at
    // that point.
    area.reset();
    root->Commit();
  }
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream) override {
    // Clearing first means that each early return below leaves the collector empty instead of
    // holding earlier data.
    Clear();
    TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
    TStoragePtr root = OpenStorageFileForRead(AFilename);
    if (!root) return false;
    TStoragePtr area = OpenArea(*root, FArea);
    if (!area) return false;
    TStrings props;
    if (!ReadStreamLines(*area, "Properties", props, StreamCodeProc())) return false;
    Value = ReadStrProperty(props, "Value");
    // A missing count reads as 0 and gives no items. The result of reading an item is not tested:
    // a missing stream adds an empty name, which keeps later items at their positions.
    for (int64_t i = 0; i < ReadIntProperty(props, "Count"); ++i) {
      TStrings item;
      ReadStreamLines(*area, "Item_" + std::to_string(i), item, StreamCodeProc());
      Items.push_back(ReadStrProperty(item, "Name"));
    }
    SetDataAvailable(true);
    return true;
  }
  // Lets a test choose the version text without writing a file that carries it.
  void SetStoredVersion(const std::string& v) { MutableStorageInfo().CSVersion = v; }

  std::string Value;
  TStrings Items;

 private:
  std::string FArea;
};

// A collector owning a sub-collector, passing its header events on.
class TOwnerCollector : public TTestCollector {
 public:
  // The base part is complete before Sub is built, so this can be passed on as the owner.
  TOwnerCollector() : TTestCollector("Owner"), Sub(std::make_unique<TTestCollector>("Sub", this)) {}
  void SetOnWriteHeader(THeaderWriter Value) override {
    TTestCollector::SetOnWriteHeader(Value);
    Sub->SetOnWriteHeader(Value);
  }
  std::unique_ptr<TTestCollector> Sub;
};

// Python with olefile on a file; "SKIP" without olefile.
std::string Olefile(const std::string& path, const std::string& code) {
  // The import ends with a non-zero status when olefile or Python itself is absent, and callers
  // then pass over the comparison.
  if (std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") != 0) return "SKIP";
  std::string script = path + ".py";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python runs it.
  std::ofstream(script) << "import olefile, sys\nole = olefile.OleFileIO(sys.argv[1])\n" << code;
  // Error output is merged in, so a Python failure shows up in the compared text.
  return test::PeerOutput("/usr/bin/python3 " + script + " " + path + " 2>&1");
}

TEST(CollectorBase, FreshCollectorDefaults) {
  TTestCollector c("Test");
  EXPECT_TRUE(c.LiveData());
  EXPECT_FALSE(c.DataAvailable());
  EXPECT_EQ(0xFFFFFFFFu, c.SessionID());
  EXPECT_TRUE(c.ConvertTimeToLocal());
  EXPECT_EQ("Double-click to get data", c._Refresh());
  // Pointer size in bits: 8 bytes give 64.
  EXPECT_EQ(static_cast<int32_t>(sizeof(void*) * 8), c.StorageInfo().EXEBits);
  EXPECT_EQ(0, c.StorageInfo().SIFVersion);
  EXPECT_EQ(CollectorKitVersion(), c.StorageInfo().CSVersion);
  EXPECT_EQ(SessionTypesToText(c.Session()), c.StorageInfo().Session);
  EXPECT_TRUE(c.StorageFilename().empty());
  EXPECT_EQ(kCollectorKitMajor * 100 + kCollectorKitMinor, c.DataVersionNumber());
  c.RefreshData(TScanObjects::All());
  EXPECT_TRUE(c.DataAvailable());
}

// What the caller's record gives the header comes back from it field by field.
TEST(CollectorBase, StorageHeaderKeepsTheCallersFields) {
  TempDir dir;
  const std::string file = dir.path() + "/pc.sif";
  TStorageInfoRecord w;
  // The texts all differ from one another, so two fields swapped in writing or reading would fail
  // the test.
  w.SIFFormat = 9;
  w.Comment = "comment";
  w.LoggedUser = "anna";
  w.LoggedUserSID = "S-1-5-21-1";
  w.OSName = "Debian GNU/Linux";
  w.OSEdition = "bookworm";
  w.Session = "Console";
  w.SessionID = 3;
  w.IP = "192.0.2.7";
  w.CSName = "kit";
  w.CSVersion = "9.8.7";
  WriteStorageHeader(file, w);
  TStorageInfoRecord r;
  ReadStorageHeader(file, r);
  EXPECT_EQ(r.SIFFormat, 9);
  EXPECT_EQ(r.Comment, "comment");
  EXPECT_EQ(r.LoggedUser, "anna");
  EXPECT_EQ(r.LoggedUserSID, "S-1-5-21-1");
  EXPECT_EQ(r.OSName, "Debian GNU/Linux");
  EXPECT_EQ(r.OSEdition, "bookworm");
  EXPECT_EQ(r.Session, "Console");
  EXPECT_EQ(r.SessionID, 3u);
  EXPECT_EQ(r.IP, "192.0.2.7");
  EXPECT_EQ(r.CSName, "kit");
  EXPECT_EQ(r.CSVersion, "9.8.7");
}

TEST(CollectorBase, TwoCollectorsOneFileOneHeaderAndOwnAreasReplaced) {
  TempDir dir;
  const std::string file = dir.path() + "/pc.sif";
  TTestCollector a("Alpha"), b("Beta");
  a.RefreshData(TScanObjects::All());
  b.RefreshData(TScanObjects::All());
  // Three items now and one later, so that leftovers of the larger save would be visible.
  b.Items = {"x", "y", "z"};
  int headers = 0;
  // One flag is passed through both saves. The first save writes the header and clears it, which
  // tells the second to write none.
  bool write_header = true;
  a.SaveToStorage(file, write_header, 7, "first", nullptr);
  EXPECT_FALSE(write_header);
  b.SetOnWriteHeader([&](const std::string&, int32_t, const std::string&) { ++headers; });
  b.SaveToStorage(file, write_header, 7, "second", nullptr);
  EXPECT_EQ(0, headers);  // the shared flag was already cleared

  // Saving Beta again with fewer items replaces its area only.
  b.Items = {"only"};
  // With the flag false, the format 0 and empty comment passed here must not reach the header,
  // which keeps 7 and "first".
  bool again = false;
  b.SaveToStorage(file, again, 0, "", nullptr);

  TStorageInfoRecord h;
  ReadStorageHeader(file, h);
  EXPECT_EQ(2, h.SIFVersion);
  EXPECT_EQ(7, h.SIFFormat);
  EXPECT_EQ("first", h.Comment);
  EXPECT_EQ(OSFacts().MachineName, h.Machine);
  EXPECT_EQ(CollectorKitVersion(), h.CSVersion);
  EXPECT_EQ(kCollectorKitName, h.CSName);
  EXPECT_EQ(static_cast<int32_t>(sizeof(void*) * 8), h.EXEBits);
  EXPECT_EQ(IsAdmin() ? "Admin" : "", h.Security);
  // The moment of saving cannot be predicted, so only a lower bound is tested.
  EXPECT_GT(h.Timestamp, 40000.0);

  TTestCollector la("Alpha"), lb("Beta");
  // The same sharing applies to loading: the first collector reads the header and clears the flag
  // for the next one.
  bool read_header = true;
  EXPECT_TRUE(la.LoadFromStorage(file, read_header, nullptr));
  EXPECT_FALSE(read_header);
  EXPECT_EQ(7, la.StorageInfo().SIFFormat);
  EXPECT_TRUE(lb.LoadFromStorage(file, read_header, nullptr));
  EXPECT_EQ((TStrings{"a", "b"}), la.Items);
  EXPECT_EQ("live", la.Value);
  EXPECT_EQ((TStrings{"only"}), lb.Items);
  EXPECT_TRUE(la.DataAvailable());
  EXPECT_FALSE(la.LiveData());
  EXPECT_EQ(file, la.StorageFilename());
  EXPECT_EQ(0, lb.StorageInfo().SIFFormat);  // header not read a second time

  // An independent reader lists the streams. Beta/Item_1 and Beta/Item_2 must be gone after the
  // smaller save. The comment may arrive as bytes or text and may end in zero bytes, so both are
  // stripped.
  std::string out = Olefile(file,
                            "print(sorted('/'.join(e) for e in ole.listdir()))\n"
                            "m = ole.get_metadata()\n"
                            "print(m.comments.rstrip(b'\\0') if isinstance(m.comments, bytes) else "
                            "m.comments.rstrip('\\0'))\n");
  if (out != "SKIP") {
    EXPECT_EQ(
        "['\\x05SummaryInformation', 'Alpha/Item_0', 'Alpha/Item_1', 'Alpha/Properties', "
        "'Beta/Item_0', 'Beta/Properties']\nfirst",
        out);
  }
}

TEST(CollectorBase, StoredDataIsNeverWrittenBackAndHeaderFlagsHold) {
  TempDir dir;
  const std::string file = dir.path() + "/pc.sif";
  TTestCollector a("Alpha");
  a.RefreshData(TScanObjects::All());
  bool wh = true;
  a.SaveToStorage(file, wh, 3, "c", nullptr);

  TTestCollector l("Alpha");
  // Copied before loading, so the fields can be compared after a load that was told not to read
  // the header.
  const TStorageInfoRecord before = l.StorageInfo();
  bool rh = false;
  EXPECT_TRUE(l.LoadFromStorage(file, rh, nullptr));
  EXPECT_EQ(before.SIFFormat, l.StorageInfo().SIFFormat);  // header left alone
  EXPECT_EQ(before.CSVersion, l.StorageInfo().CSVersion);
  EXPECT_FALSE(l.LiveData());
  bool wh2 = true;
  EXPECT_THROW(l.SaveToStorage(file, wh2, 0, "", nullptr), EAbort);
  // The refused save wrote no header, so the flag must still ask for one.
  EXPECT_TRUE(wh2);

  // A file that is no compound file loads nothing.
  std::string text = dir.path() + "/plain.txt";
  std::ofstream(text) << "not a compound file";
  TTestCollector n("Alpha");
  EXPECT_FALSE(n.LoadFromStorage(text, rh, nullptr));
  EXPECT_FALSE(n.DataAvailable());
}

TEST(CollectorBase, DataVersionNumberOfStoredVersions) {
  struct Case {
    const char* version;
    // Major times 100 plus minor, with the third part ignored: "1.2.3" gives 102 and "2.15" gives
    // 215. A text without a dot gives 0, and an empty minor counts as 0, so "1." gives 100.
    int32_t expected;
  } cases[] = {{"1.2.3", 102}, {"", 0}, {"7", 0}, {"1.", 100}, {"2.15", 215}, {"x.y.z", 0}};
  for (const auto& c : cases) {
    TTestCollector t("T");
    bool rh = false;
    // There is no file to find here; the version under test comes from SetStoredVersion.
    t.LoadFromStorage("/nonexistent/file", rh, nullptr);
    t.SetStoredVersion(c.version);
    EXPECT_EQ(c.expected, t.DataVersionNumber()) << c.version;
  }
}

TEST(CollectorBase, HeaderWriterReachesSubCollectors) {
  TOwnerCollector o;
  std::string seen;
  o.SetOnWriteHeader([&](const std::string& f, int32_t fmt, const std::string& comment) {
    // Appending rather than assigning makes a second call of the writer visible in the comparison
    // below.
    seen += f + ":" + std::to_string(fmt) + ":" + comment + ";";
  });
  // The writer was set on the owner only, so finding it here proves that it was passed on.
  ASSERT_TRUE(o.Sub->OnWriteHeader());
  EXPECT_EQ(&o, o.Sub->Owner());
  TempDir dir;
  bool wh = true;
  o.Sub->RefreshData(TScanObjects::All());
  o.Sub->SaveToStorage(dir.path() + "/s", wh, 5, "note", nullptr);
  EXPECT_EQ(dir.path() + "/s:5:note;", seen);
  EXPECT_FALSE(wh);
  TStorageInfoRecord h;
  ReadStorageHeader(dir.path() + "/s", h);
  EXPECT_EQ(0, h.SIFVersion);  // the replacement wrote no built-in header
}

TEST(StorageLines, NameValueRoutines) {
  TStrings l;
  // German locales write a decimal comma, so this shows that numbers are stored with a point
  // whatever the locale. A null result means the locale is not installed, and the test goes on in
  // the current one.
  const char* old = std::setlocale(LC_ALL, "de_DE.UTF-8");
  WriteFloatProperty(l, "Half", 0.5);
  WriteDTProperty(l, "When", 45000.25);
  if (old) std::setlocale(LC_ALL, "C");
  WriteIntProperty(l, "Big", -9000000000LL);
  // Only the first equals sign separates name and value, so the value may contain more of them.
  WriteStrProperty(l, "Text", "a=b");
  WriteStrProperty(l, "text", "second");
  WriteStrProperty(l, "Bad", "abc");
  WriteBoolProperty(l, "Flag", true);
  EXPECT_EQ("Half=0.500000000", l[0]);
  EXPECT_EQ("When=45000.250000000", l[1]);
  EXPECT_EQ("Big=-9000000000", l[2]);
  EXPECT_EQ("a=b", ReadStrProperty(l, "TEXT"));  // first line of the name, any case
  EXPECT_EQ(-9000000000LL, ReadIntProperty(l, "big"));
  // A text that is no number reads as 0, the same as a missing name.
  EXPECT_EQ(0, ReadIntProperty(l, "Bad"));
  EXPECT_EQ(0, ReadIntProperty(l, "Missing"));
  EXPECT_EQ("", ReadStrProperty(l, "Missing"));
  EXPECT_DOUBLE_EQ(0.5, ReadFloatProperty(l, "Half"));
  EXPECT_DOUBLE_EQ(45000.25, ReadDTProperty(l, "When"));
  EXPECT_DOUBLE_EQ(0, ReadFloatProperty(l, "Bad"));
  EXPECT_TRUE(ReadBoolProperty(l, "Flag"));
}

// XOR with a fixed byte undoes itself, so one routine serves for both writing and reading.
void XorCodec(TStream& In, TStream& Out) {
  // Rewinds its input itself, so it works wherever the caller left the position.
  In.SetPosition(0);
  uint8_t b;
  while (In.Read(&b, 1) == 1) {
    b ^= 0x5A;
    Out.Write(&b, 1);
  }
}
void FailingCodec(TStream&, TStream&) { throw std::runtime_error("codec failed"); }

TEST(StorageLines, StreamsThroughTheCodec) {
  TMemoryStream s;
  WriteStrings({"A=1", "B=2"}, s, XorCodec);
  EXPECT_EQ(0, s.Position());
  // Each line is 3 characters plus CR and LF, so two lines take 10 bytes.
  ASSERT_EQ(10u, s.Data.size());
  EXPECT_EQ('A' ^ 0x5A, s.Data[0]);
  TStrings back;
  ReadStrings(s, back, XorCodec);
  EXPECT_EQ((TStrings{"A=1", "B=2"}), back);

  // A failing codec is an error, never raw bytes taken for data.
  TStrings failed{"left"};
  // The list held "left" before the call; it must be emptied even though the codec throws.
  EXPECT_THROW(ReadStrings(s, failed, FailingCodec), std::runtime_error);
  EXPECT_TRUE(failed.empty());
  TMemoryStream m;
  EXPECT_THROW(ReadMemStream(s, m, FailingCodec), std::runtime_error);
  EXPECT_TRUE(m.Data.empty());

  TMemoryStream plain;
  WriteStrings({"x", "", "y"}, plain, nullptr);
  // An empty string is kept as a bare line end, so line positions survive storage.
  EXPECT_EQ("x\r\n\r\ny\r\n", std::string(plain.Data.begin(), plain.Data.end()));
  TMemoryStream mixed;
  // LF, CR and CRLF each end one line, with the CRLF pair counted once, and the last line needs no
  // end. The result replaces the lines that back held.
  mixed.Write("a\nb\rc\r\nd", 8);
  ReadStrings(mixed, back, nullptr);
  EXPECT_EQ((TStrings{"a", "b", "c", "d"}), back);

  TMemoryStream mem, out, round;
  mem.Write("\x01\x02\x03", 3);
  WriteMemStream(mem, out, XorCodec);
  EXPECT_EQ(0, mem.Position());
  // Both streams are left rewound, so the output can be read straight away.
  EXPECT_EQ(0, out.Position());
  ReadMemStream(out, round, XorCodec);
  EXPECT_EQ(mem.Data, round.Data);
  EXPECT_EQ(0, round.Position());
}

TEST(StorageWrappers, PathsMissingElementsAndSizes) {
  TempDir dir;
  const std::string file = dir.path() + "/w.stg";
  {
    // The enclosing block releases the root before the file is opened again for reading.
    TStoragePtr root = OpenStorageFileForWrite(file);
    EXPECT_EQ(nullptr, root->OpenStream("Missing", STG_WRITE, false));
    EXPECT_EQ(nullptr, root->OpenSubStorage("Missing", STG_WRITE, false));
    // An empty name gives no stream even when creation is asked for.
    EXPECT_EQ(nullptr, root->OpenStream("", STG_WRITE, true));
    // Creation makes the storages A and B on the way, and the leading backslash is accepted.
    TStorageStreamPtr s = root->OpenStream("\\A\\B\\Data", STG_WRITE, true);
    ASSERT_NE(nullptr, s);
    WriteStrings({"k=v"}, *s, nullptr);
    EXPECT_TRUE(root->ElementExists("a"));
    EXPECT_EQ(platform::STGTY_STORAGE, root->GetElementByName("A").Props.type);
    // A missing element is answered with an empty record, not an error.
    EXPECT_EQ("", root->GetElementByName("Nope").Name);
    TStorageStreamPtr t = root->OpenStream("Top", STG_WRITE, true);
    WriteStrings({"12345678"}, *t, nullptr);
    s.reset();
    t.reset();
    // "k=v" with its line end takes 5 bytes and "12345678" takes 10. The size therefore includes
    // streams in nested storages, while the element count covers only the top level.
    EXPECT_EQ(15, root->GetSize());
    EXPECT_EQ(2, root->ElementCount());
    root->DeleteElement("A");
    // Deleting a name that does not exist is no error.
    root->DeleteElement("NotThere");
    EXPECT_FALSE(root->ElementExists("A"));
    root->Commit();
  }
  TStoragePtr root = OpenStorageFileForRead(file);
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(1, root->ElementCount());
  // A missing last part gives null, but a missing storage on the way to it throws.
  EXPECT_THROW(root->OpenSubStorage("A\\B", STG_READ, false), EOleSysError);  // path part missing
  EXPECT_EQ(nullptr, OpenArea(*root, "A"));
  TStrings lines;
  // Element names match in any case, so "top" finds the stream "Top".
  EXPECT_TRUE(ReadStreamLines(*root, "top", lines, nullptr));
  EXPECT_EQ((TStrings{"12345678"}), lines);
}

}  // namespace
}  // namespace sorvik
