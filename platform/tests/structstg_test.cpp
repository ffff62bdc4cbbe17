/*
 * Tests the structured storage functions by writing compound files into a temporary directory and
 * reading them back through the same interface, through olefile as an independent reader, and
 * after deliberate damage. BuildSample makes the file that several tests start from, and
 * StreamText and WriteText move whole stream contents. A storage opened for exclusive use blocks a
 * second open, so the tests drop one root pointer before they open the same path again. The
 * olefile checks are left out where Python or that module is not available.
 */
#include "platform/structstg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace platform {
namespace {

using platform::testing::TempDir;

// Reads from the stream's current position in blocks of 4096 bytes. The end is a successful read
// of zero bytes, so a 10000-byte stream takes four reads: 4096, 4096, 1808 and 0.
std::string StreamText(const IStreamPtr& s) {
  std::string out(4096, '\0');
  std::string all;
  DWORD n = 0;
  do {
    EXPECT_EQ(S_OK, s->Read(out.data(), static_cast<DWORD>(out.size()), &n));
    all.append(out.data(), n);
  } while (n > 0);
  return all;
}

// The ASSERT macros return from the enclosing function, which therefore has to be void. A short
// write counts as a failure even when the call reports S_OK.
void WriteText(const IStreamPtr& s, const std::string& text) {
  DWORD n = 0;
  ASSERT_EQ(S_OK, s->Write(text.data(), static_cast<DWORD>(text.size()), &n));
  ASSERT_EQ(text.size(), n);
}

// The streambuf iterators copy raw bytes; formatted reading would skip whitespace bytes. A file
// that cannot be opened gives an empty vector.
std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Truncation matters because the damage test writes the same path again and again: a shorter file
// must not keep the tail of the one before it.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Runs a Python snippet against olefile; gives its standard output, or "SKIP" without it.
std::string RunOlefile(const std::string& path, const std::string& code) {
  // Importing the module is the probe, so a missing interpreter and a missing module both end in
  // "SKIP".
  if (std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") != 0) return "SKIP";
  std::string script = path + ".py";
  {
    // The inner block closes the script, and so flushes it, before Python is started on it.
    std::ofstream f(script);
    f << "import olefile, sys\nole = olefile.OleFileIO(sys.argv[1])\n" << code;
  }
  // Standard error is merged into the output, so a Python traceback turns up in the failed
  // comparison instead of getting lost.
  std::string cmd = "/usr/bin/python3 " + script + " " + path + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

// A file with a small and a large stream in a nested storage and a summary set.
void BuildSample(const std::string& path) {
  IStoragePtr root;
  // The plain numbers used as modes are these same flags: 18 is STGM_SHARE_EXCLUSIVE |
  // STGM_READWRITE (16 + 2), 4114 adds STGM_CREATE (4096), and 16 alone is exclusive access for
  // reading.
  ASSERT_EQ(S_OK, StgCreateDocfile(path, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, &root));
  IStoragePtr area;
  ASSERT_EQ(S_OK, root->CreateStorage("OS", STGM_CREATE | 18, &area));
  IStreamPtr props, big;
  ASSERT_EQ(S_OK, area->CreateStream("Properties", 18, &props));
  // These 23 bytes lie below the format's 4096-byte cutoff and go into the mini stream, while the
  // 10000 bytes further down get ordinary sectors. One sample thus covers both ways of storing
  // data.
  WriteText(props, "Name=Debian\r\nBuild=12\r\n");
  IStoragePtr inner;
  ASSERT_EQ(S_OK, area->CreateStorage("Updates", STGM_CREATE | 18, &inner));
  ASSERT_EQ(S_OK, inner->CreateStream("Update_0", 18, &big));
  WriteText(big, std::string(10000, 'x'));
  IPropertyStoragePtr ps;
  ASSERT_EQ(S_OK, root->CreatePropertySet(FMTID_SummaryInformation, nullptr, 0, 18 | STGM_CREATE, &ps));
  ASSERT_EQ(S_OK, ps->WriteMultiple({PROPSPEC::ById(2), PROPSPEC::ById(3)},
                                    {PROPVARIANT::Text("Trivok"), PROPVARIANT::Text("PC-ÄÖ")}, 2));
  // This property is addressed by name and has no fixed id, so the set must also store a
  // dictionary from names to ids.
  ASSERT_EQ(S_OK, ps->WriteMultiple({PROPSPEC::ByName("SIFVersion")}, {PROPVARIANT::Int64(2)}, 2));
  ASSERT_EQ(S_OK, ps->WriteMultiple({PROPSPEC::ById(12)},
                                    {PROPVARIANT::FileTime(U64ToFileTime(133000000000000000ull))}, 2));
  // The property set is committed before the root, so that its values are part of what the root's
  // commit writes.
  ASSERT_EQ(S_OK, ps->Commit(STGC_ONLYIFCURRENT));
  ASSERT_EQ(S_OK, root->Commit(STGC_ONLYIFCURRENT));
}

TEST(StructuredStorage, RoundTripOfStoragesStreamsAndProperties) {
  TempDir dir;
  std::string path = dir.path() + "/a.stg";
  BuildSample(path);
  EXPECT_EQ(S_OK, StgIsStorageFile(path));

  IStoragePtr root;
  ASSERT_EQ(S_OK, StgOpenStorage(path, STGM_SHARE_EXCLUSIVE, &root));
  IStoragePtr area, inner;
  ASSERT_EQ(S_OK, root->OpenStorage("os", STGM_SHARE_EXCLUSIVE, &area));  // any case
  IStreamPtr s;
  ASSERT_EQ(S_OK, area->OpenStream("PROPERTIES", 16, &s));
  EXPECT_EQ("Name=Debian\r\nBuild=12\r\n", StreamText(s));
  ASSERT_EQ(S_OK, area->OpenStorage("Updates", 16, &inner));
  ASSERT_EQ(S_OK, inner->OpenStream("Update_0", 16, &s));
  EXPECT_EQ(std::string(10000, 'x'), StreamText(s));

  std::vector<STATSTG> el;
  ASSERT_EQ(S_OK, area->EnumElements(&el));
  ASSERT_EQ(2u, el.size());
  // Compound files order names by length before they compare letters: "Updates" has 7 characters
  // and "Properties" has 10.
  EXPECT_EQ("Updates", el[0].pwcsName);  // shorter name first
  EXPECT_EQ(STGTY_STORAGE, el[0].type);
  EXPECT_EQ("Properties", el[1].pwcsName);
  EXPECT_EQ(23u, el[1].cbSize);

  IPropertyStoragePtr ps;
  ASSERT_EQ(S_OK, root->OpenPropertySet(FMTID_SummaryInformation, 16, &ps));
  std::vector<PROPVARIANT> v;
  // Ids and names may be mixed in one request, and results keep the order of the request. A
  // property that does not exist leaves VT_EMPTY in its place and does not fail the call, so the
  // indexes below stay aligned.
  ASSERT_EQ(S_OK, ps->ReadMultiple({PROPSPEC::ById(3), PROPSPEC::ByName("sifversion"),
                                    PROPSPEC::ById(12), PROPSPEC::ByName("Missing")},
                                   &v));
  EXPECT_EQ("PC-ÄÖ", v[0].strVal);
  EXPECT_EQ(VT_I8, v[1].vt);
  EXPECT_EQ(2, v[1].intVal);
  EXPECT_EQ(133000000000000000ull, FileTimeToU64(v[2].filetime));
  EXPECT_EQ(VT_EMPTY, v[3].vt);
  std::vector<STATPROPSETSTG> sets;
  ASSERT_EQ(S_OK, root->EnumPropertySets(&sets));
  ASSERT_EQ(1u, sets.size());
  EXPECT_EQ(FMTID_SummaryInformation, sets[0].fmtid);

  // Read-only: no writes.
  IStreamPtr w;
  // The root was opened for reading, and the storage below it has to refuse changes as well.
  // Neither failed call may leave a pointer in w.
  EXPECT_EQ(STG_E_ACCESSDENIED, area->CreateStream("X", 18, &w));
  EXPECT_EQ(STG_E_FILENOTFOUND, area->OpenStream("Nothing", 16, &w));
  EXPECT_EQ(nullptr, w);
}

TEST(StructuredStorage, OlefileReadsOurFiles) {
  TempDir dir;
  std::string path = dir.path() + "/a.stg";
  BuildSample(path);
  // The sorted list makes the comparison independent of directory order. Trailing NULs are
  // stripped from the two strings, since olefile may hand over the terminator stored with the
  // text.
  std::string out = RunOlefile(path,
                               "print(sorted('/'.join(e) for e in ole.listdir(storages=True)))\n"
                               "m = ole.get_metadata()\n"
                               "print(repr(m.title.rstrip('\\0')), repr(m.subject.rstrip('\\0')))\n"
                               "print(len(ole.openstream('OS/Updates/Update_0').read()))\n"
                               "print(ole.openstream('OS/Properties').read())\n");
  if (out == "SKIP") GTEST_SKIP() << "python3-olefile is not installed";
  EXPECT_EQ(
      "['\\x05SummaryInformation', 'OS', 'OS/Properties', 'OS/Updates', 'OS/Updates/Update_0']\n"
      "'Trivok' 'PC-ÄÖ'\n"
      "10000\n"
      "b'Name=Debian\\r\\nBuild=12\\r\\n'\n",
      out);
}

// Builds a file with 301 streams, removes one in a second session and checks the result in a
// third, so both the first write and the rewrite of an existing file are covered.
TEST(StructuredStorage, ManyElementsAndLargeStreamsSurviveRewrites) {
  TempDir dir;
  std::string path = dir.path() + "/big.stg";
  {
    IStoragePtr root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path, 4114, &root));
    for (int i = 0; i < 300; ++i) {
      IStreamPtr s;
      ASSERT_EQ(S_OK, root->CreateStream("Item_" + std::to_string(i), 18, &s));
      // The sizes run from 0 to just under 5000 and fall on both sides of the 4096-byte cutoff:
      // Item_0 is empty, Item_1 has 37 bytes, Item_111 has 4107 and Item_150 has 5550 % 5000 =
      // 550.
      WriteText(s, std::string(static_cast<size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26)));
    }
    IStreamPtr huge;  // more FAT sectors than the header's 109 entries: needs a DIFAT sector
    ASSERT_EQ(S_OK, root->CreateStream("Huge", 18, &huge));
    // With 512-byte sectors, 8 MiB are 16384 sectors. A FAT sector holds 128 entries, so the data
    // alone takes 128 FAT sectors, 19 more than the header can list.
    WriteText(huge, std::string(8u << 20, 'h'));
  }
  // The block above ends without a Commit: releasing the last pointer to the root must be enough
  // to save a file created in this mode.
  IStoragePtr root;
  ASSERT_EQ(S_OK, StgOpenStorage(path, 18, &root));
  ASSERT_EQ(S_OK, root->DestroyElement("Item_7"));
  ASSERT_EQ(S_OK, root->Commit(STGC_ONLYIFCURRENT));
  root.reset();
  ASSERT_EQ(S_OK, StgOpenStorage(path, 16, &root));
  std::vector<STATSTG> el;
  ASSERT_EQ(S_OK, root->EnumElements(&el));
  // 300 items and "Huge", less the destroyed "Item_7".
  EXPECT_EQ(300u, el.size());
  for (int i : {0, 1, 150, 299}) {
    IStreamPtr s;
    ASSERT_EQ(S_OK, root->OpenStream("Item_" + std::to_string(i), 16, &s)) << i;
    EXPECT_EQ(std::string(static_cast<size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26)),
              StreamText(s));
  }
  IStreamPtr s;
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream("Item_7", 16, &s));
  ASSERT_EQ(S_OK, root->OpenStream("Huge", 16, &s));
  STATSTG st;
  ASSERT_EQ(S_OK, s->Stat(&st));
  EXPECT_EQ(8u << 20, st.cbSize);
  root.reset();
  std::string out = RunOlefile(path, "print(len(ole.listdir()), ole.get_size('Huge'))\n");
  if (out != "SKIP") {
    EXPECT_EQ("300 8388608\n", out);
  }
}

TEST(StructuredStorage, SecondOpenIsAShareViolationAndOtherFilesAreRejected) {
  TempDir dir;
  std::string path = dir.path() + "/a.stg";
  BuildSample(path);
  IStoragePtr a, b;
  ASSERT_EQ(S_OK, StgOpenStorage(path, 18, &a));
  EXPECT_EQ(STG_E_SHAREVIOLATION, StgOpenStorage(path, 16, &b));
  // Releasing the only pointer ends the exclusive access, so the same open now succeeds.
  a.reset();
  EXPECT_EQ(S_OK, StgOpenStorage(path, 16, &b));

  std::string text = dir.path() + "/t.txt";
  WriteBytes(text, {'h', 'e', 'l', 'l', 'o'});
  // S_FALSE is a success code: the file could be examined but is not a storage. A caller that
  // tests only with SUCCEEDED would take it for one.
  EXPECT_EQ(S_FALSE, StgIsStorageFile(text));
  EXPECT_EQ(STG_E_INVALIDHEADER, StgOpenStorage(text, 16, &b));
  EXPECT_EQ(STG_E_FILENOTFOUND, StgIsStorageFile(dir.path() + "/none"));
  EXPECT_EQ(STG_E_FILENOTFOUND, StgOpenStorage(dir.path() + "/none", 16, &b));
  // Without STGM_CREATE an existing file is never replaced, whatever it contains.
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, StgCreateDocfile(text, 18, &b));
}

TEST(StructuredStorage, DamagedFilesAreRejectedNeverCrash) {
  TempDir dir;
  std::string path = dir.path() + "/a.stg";
  BuildSample(path);
  const auto good = ReadBytes(path);
  // The fixed seed gives the same sequence of damage in each run, so a failing round can be
  // repeated.
  std::mt19937 rng(7);
  std::string bad = dir.path() + "/bad.stg";
  int rejected = 0;
  for (int round = 0; round < 300; ++round) {
    auto b = good;
    if (round % 3 == 0) {
      // Every third round cuts the file to between 0 and size - 1 bytes, so at least one byte is
      // lost. The other rounds overwrite up to eight bytes at random places.
      b.resize(rng() % b.size());
    } else {
      for (int k = 0; k < 1 + round % 8; ++k) b[rng() % b.size()] = static_cast<unsigned char>(rng());
    }
    WriteBytes(bad, b);
    IStoragePtr root;
    HRESULT hr = StgOpenStorage(bad, 16, &root);
    if (FAILED(hr)) {
      ++rejected;
      continue;
    }
    // Whatever opened must be walkable.
    std::vector<STATSTG> el;
    (void)root->EnumElements(&el);
    IPropertyStoragePtr ps;
    if (SUCCEEDED(root->OpenPropertySet(FMTID_SummaryInformation, 16, &ps))) {
      std::vector<PROPVARIANT> v;
      (void)ps->ReadMultiple({PROPSPEC::ById(2), PROPSPEC::ByName("SIFVersion")}, &v);
    }
  }
  // The bound is loose on purpose of the method: a changed byte inside stream data or unused space
  // need not be noticed on opening, so not all 300 files can be expected to fail.
  EXPECT_GT(rejected, 50);
}

TEST(StructuredStorage, PropertySetNamesOfFormatIds) {
  EXPECT_EQ("\005SummaryInformation", FmtIdToPropStgName(FMTID_SummaryInformation));
  // The documented example: {5D45A3A4-...} style ids map to 26 letters and back.
  FMTID id{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  std::string name = FmtIdToPropStgName(id);
  // One \005 character and 26 letters: at five bits a letter, 26 letters give 130 bits, just
  // enough for the 128 bits of the id.
  ASSERT_EQ(27u, name.size());
  FMTID back;
  ASSERT_TRUE(PropStgNameToFmtId(name, &back));
  EXPECT_EQ(id, back);
  // Without the leading \005 a name is an ordinary stream name and has no format id.
  EXPECT_FALSE(PropStgNameToFmtId("Properties", &back));
}

TEST(StructuredStorage, InvalidNamesAndReplacedElements) {
  TempDir dir;
  IStoragePtr root;
  ASSERT_EQ(S_OK, StgCreateDocfile(dir.path() + "/n.stg", 4114, &root));
  IStreamPtr s;
  EXPECT_EQ(STG_E_INVALIDNAME, root->CreateStream("a/b", 18, &s));
  // The format allows 31 characters, as its 64-byte name field holds UTF-16 with a terminator; 32
  // is the first length that fails.
  EXPECT_EQ(STG_E_INVALIDNAME, root->CreateStream(std::string(32, 'n'), 18, &s));
  EXPECT_EQ(STG_E_INVALIDNAME, root->CreateStream("", 18, &s));
  ASSERT_EQ(S_OK, root->CreateStream("Data", 18, &s));
  WriteText(s, "old");
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, root->CreateStream("DATA", 18, &s));
  // Names match in any case, so "DATA" collides with "Data". With STGM_CREATE the old stream is
  // replaced by an empty one, and its text "old" must not show through.
  ASSERT_EQ(S_OK, root->CreateStream("DATA", 18 | STGM_CREATE, &s));
  IStreamPtr r;
  ASSERT_EQ(S_OK, root->OpenStream("data", 16, &r));
  EXPECT_EQ("", StreamText(r));
}

}  // namespace
}  // namespace platform
