#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fsroot.h"
#include "scan/QV_Routines.h"
#include "scan/ScanFileReader.h"
#include "scan/ScanFileWriter.h"
#include "scan/ScanFormat.h"

#include "scan/tests/ScanTestUtil.h"
#include "platform/tests/deadline.h"

namespace scan {
namespace {

namespace fs = std::filesystem;

using testing::StringOutput;
using testing::TempDir;

std::string Section(std::initializer_list<const char*> decls,
                    std::initializer_list<std::initializer_list<const char*>> rows) {
  TMemFields f;
  for (const char* d : decls) f.AddField(d);
  for (const auto& row : rows) {
    auto d = decls.begin();
    for (const char* v : row) {
      const std::string_view decl(*d++);
      f.AddFieldValue(decl.substr(0, decl.find('=')), v);
    }
  }
  f.GetCSV();
  return f.SCVStream();
}

std::string Compress(std::string_view raw) {
  std::string out;
  EXPECT_TRUE(CompressScanStream(raw, &out).ok());
  return out;
}

TEST(ScanFileWriter, HeaderLayout) {
  ScanFileWriter w;
  w.WriteScanSection("SYSTEM19", 1, "A=s\r\n");
  w.WriteScanSection("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 7, "");  // 26 characters: cut to 25
  const std::string& s = w.Stream();
  ASSERT_EQ(s.size(), 36u + 5 + 36);
  EXPECT_EQ(s[0], 8);
  EXPECT_EQ(s.substr(1, 8), "SYSTEM19");
  EXPECT_EQ(s.substr(28, 4), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(s.substr(32, 4), std::string("\x05\0\0\0", 4));
  EXPECT_EQ(s.substr(36, 5), "A=s\r\n");
  EXPECT_EQ(s[41], 25);
  EXPECT_EQ(s.substr(42, 25), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(s.substr(41 + 28, 4), std::string("\x07\0\0\0", 4));
}

// The written stream is one zlib stream with a 32 KiB window that zlib itself inflates whole,
// for an empty text, a short one and one of many blocks with parts that do not compress.
TEST(ScanFileWriter, WritesOneZlibStream) {
  std::string big;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    big += i % 3 ? static_cast<char>(x >> 24) : "0123456789ABCDEF"[i % 16];
  }
  for (const std::string& raw : {std::string(), std::string("A=s\r\n\"x\"\r\n"), big}) {
    const std::string z = Compress(raw);
    ASSERT_GE(z.size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x78);  // deflate, 32 KiB window
    EXPECT_EQ((static_cast<unsigned char>(z[0]) * 256 + static_cast<unsigned char>(z[1])) % 31, 0);
    z_stream s{};
    ASSERT_EQ(inflateInit(&s), Z_OK);
    std::string back(raw.size() + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = reinterpret_cast<Bytef*>(back.data());
    s.avail_out = static_cast<uInt>(back.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END) << raw.size();
    EXPECT_EQ(s.avail_in, 0u);  // nothing after the checksum
    back.resize(s.total_out);
    inflateEnd(&s);
    EXPECT_EQ(back, raw);
  }
}

TEST(ScanFileReader, RoundTripOfSections) {
  ScanFileWriter w;
  w.WriteScanSection("EMPTY", 1, Section({"POS=i", "X=s"}, {}));
  w.WriteScanSection("NOFIELDS", 1, "");
  w.WriteScanSection("PROGRAMS", 1,
                     Section({"POS=i", "NAME=s", "SHA=s"},
                             {{"1", "a\"b,c", "\xC3\xA4\xC3\x9F"}, {"2", "  ", "x\ny"}}));
  w.WriteScanSection("SYSTEM19", 1, Section({"HOSTNAME=s", "ISADMIN=b"}, {{"PC1", "1"}}));

  ScanFileReader r;
  ASSERT_TRUE(r.OpenBytes(Compress(w.Stream())).ok());
  ScanSection sec;
  platform::Status s;
  std::vector<ScanSection> got;
  while (r.Next(&sec, &s)) got.push_back(sec);
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].name, "EMPTY");
  ASSERT_EQ(got[0].fields.size(), 2u);
  EXPECT_EQ(got[0].fields[1].name, "X");
  EXPECT_EQ(got[0].fields[1].type, "s");
  EXPECT_TRUE(got[0].rows.empty());
  EXPECT_TRUE(got[1].fields.empty());
  EXPECT_EQ(got[2].FieldIndex("SHA"), 2);
  ASSERT_EQ(got[2].rows.size(), 2u);
  EXPECT_EQ(got[2].rows[0], (std::vector<std::string>{"1", "a\"b,c", "\xE4\xDF"}));
  EXPECT_EQ(got[2].rows[1], (std::vector<std::string>{"2", "", "x y"}));
  EXPECT_EQ(got[3].rows[0][0], "PC1");
}

TEST(ScanFileReader, IgnoresMeaninglessHeaderBytes) {
  ScanFileWriter w;
  w.WriteScanSection("SYSTEM19", 1, "A=s\r\n\"x\"\r\n");
  std::string raw = w.Stream();
  for (size_t i = 9; i < 28; ++i) raw[i] = static_cast<char>(0xA5);  // after the name, padding
  raw[28] = 9;                                                          // value not relied on
  ScanFileReader r;
  ASSERT_TRUE(r.OpenBytes(Compress(raw)).ok());
  ScanSection sec;
  platform::Status s;
  ASSERT_TRUE(r.Next(&sec, &s)) << s.message();
  EXPECT_EQ(sec.name, "SYSTEM19");
  EXPECT_EQ(sec.rows.at(0).at(0), "x");
  EXPECT_FALSE(r.Next(&sec, &s));
  EXPECT_TRUE(s.ok());
}

TEST(ScanFileReader, RejectsDamagedFiles) {
  // A record of that body; len, when given, replaces the body length.
  auto raw_with = [](std::string_view name, std::string_view body, int64_t len = -2) {
    ScanFileWriter w;
    w.WriteScanSection(name, 1, body);
    std::string raw = w.Stream();
    if (len == -2) return raw;
    for (int i = 0; i < 4; ++i) raw[32 + i] = static_cast<char>((static_cast<uint32_t>(len) >> (8 * i)) & 0xFF);
    return raw;
  };
  const std::string good = Compress(raw_with("OS", "A=s\r\n\"x\"\r\n"));
  struct Case { const char* name; std::string file; const char* error; };
  const Case cases[] = {
      {"not zlib", "this is not a scan file", "Decompression error"},
      {"empty file", "", "Decompression error"},
      {"truncated stream", good.substr(0, good.size() - 3), "Decompression error"},
      {"trailing data", good + "junk", "data after the zlib stream"},
      {"body runs past the data", Compress(raw_with("OS", "A=s\r\n", 50)), "runs past the data"},
      {"negative body length", Compress(raw_with("OS", "A=s\r\n", -1)), "runs past the data"},
      {"bad section name", Compress(raw_with("../X", "A=s\r\n")), "section name"},
      {"lower-case field name", Compress(raw_with("OS", "a=s\r\n")), "field name"},
      {"declaration without =", Compress(raw_with("OS", "AB\r\n")), "no \"=\""},
      {"unprintable field name", Compress(raw_with("OS", "A\x01\xe9=s\r\n")), "field name \"A??\" is not allowed"},
      {"unclosed quote", Compress(raw_with("OS", "A=s\r\n\"x\r\n")), "closing double quote"},
      {"unquoted value", Compress(raw_with("OS", "A=s\r\nx\r\n")), "double quote"},
      {"too few values", Compress(raw_with("OS", "A=s,B=s\r\n\"x\"\r\n")), "1 values for 2"},
      {"duplicate field", Compress(raw_with("OS", "A=s,A=s\r\n")), "declared twice"},
  };
  for (const Case& c : cases) {
    ScanFileReader r;
    platform::Status s = r.OpenBytes(c.file);
    if (s.ok()) {
      ScanSection sec;
      while (r.Next(&sec, &s)) {
      }
    }
    EXPECT_FALSE(s.ok()) << c.name;
    EXPECT_NE(s.message().find(c.error), std::string::npos) << c.name << ": " << s.message();
  }
}

// Row lines end at CR LF only; quotes inside a value are doubled. Bodies as another writer
// may hand them over, with what each row reads as (values joined by "|") or the error.
TEST(ScanFileReader, SplitsRowLinesAndQuotedValues) {
  struct Case { const char* body; const char* rows; const char* error; };
  const Case cases[] = {
      {"A=s,B=s\r\n\"x\ny\",\"a\rb\"\r\n\"\",\"\"\r\n", "x\ny|a\rb;|", nullptr},
      {"A=s\r\n\"x\"\r\n\"y\"", "x;y", nullptr},  // the last line without CR LF
      {"A=s\r\n\"\"\"\"\r\n\"\"\"a\"\"\"\"b\"\"\"\r\n", "\";\"a\"\"b\"", nullptr},
      {"A=s\r\n\"x\"\r", nullptr, "closing double quote is not followed by a comma"},
      {"A=s\r\n\"x\r\n\"\r\n", nullptr, "row 1: a value has no closing double quote"},
      {"A=s\r\n\"x\"\"\r\n", nullptr, "row 1: a value has no closing double quote"},
      {"A=s\r\n\"x\",\r\n", nullptr, "row 1: a value does not start with a double quote"},
      {"A=s\r\n\"x\"\r\n\r\n", nullptr, "row 2: a value does not start with a double quote"},
      {"A=s\r\n\"x\",\"y\"\r\n", nullptr, "row 1 has 2 values for 1 fields"},
  };
  // Each body also goes into a section that holds more and longer rows of another section
  // before: nothing of those may show through.
  const std::string longer(40, 'L');
  const std::string earlier = "A=s,B=s,C=s\r\n\"" + longer + "\",\"" + longer + "\",\"" + longer + "\"\r\n" +
                              "\"1\",\"2\",\"3\"\r\n\"4\",\"5\",\"6\"\r\n";
  auto joined = [](const ScanSection& sec) {
    std::string rows;
    for (const auto& row : sec.rows) {
      if (!rows.empty()) rows += ';';
      for (size_t i = 0; i < row.size(); ++i) rows += (i ? "|" : "") + row[i];
    }
    return rows;
  };
  for (const Case& c : cases) {
    ScanSection sec, reused;
    ASSERT_TRUE(ParseScanSectionBody("BIOS", earlier, &reused).ok());
    const platform::Status s = ParseScanSectionBody("OS", c.body, &sec);
    const platform::Status again = ParseScanSectionBody("OS", c.body, &reused);
    EXPECT_EQ(again.message(), s.message()) << c.body;
    EXPECT_EQ(joined(reused), joined(sec)) << c.body;
    if (c.error) {
      EXPECT_NE(s.message().find(c.error), std::string::npos) << c.body << ": " << s.message();
      continue;
    }
    ASSERT_TRUE(s.ok()) << c.body << ": " << s.message();
    EXPECT_EQ(reused.name, "OS");
    EXPECT_EQ(reused.fields.size(), sec.fields.size());
    EXPECT_EQ(joined(sec), c.rows) << c.body;
  }
}

TEST(ScanFileReader, CapsTheInflatedSize) {
  const std::string zeros(1 << 20, '\0');
  std::string raw;
  EXPECT_FALSE(InflateScanData(Compress(zeros), &raw, 1000).ok());
  EXPECT_NE(InflateScanData(Compress(zeros), &raw, (1 << 20) - 1).message().find("inflates beyond"),
            std::string::npos);
  EXPECT_TRUE(InflateScanData(Compress(zeros), &raw, 1 << 20).ok());
  EXPECT_EQ(raw, zeros);
}

// A zlib stream of Size zero bytes, deflated fast chunk by chunk (about 4.5 KiB per MiB).
std::string ZeroBomb(size_t size) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 1), Z_OK);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[65536];
  for (size_t left = size;;) {
    const size_t n = std::min(left, zeros.size());
    left -= n;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_END || flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return out;
}

// A 1 MB file that inflates to 256 MiB is refused as soon as it passes the cap, and reading
// it never costs much more memory than the cap.
TEST(ScanFileReader, AZlibBombIsRefusedEarly) {
  TempDir dir;
  const std::string path = dir.path() + "/PC1.scan";
  {
    const std::string bomb = ZeroBomb(size_t{256} << 20);
    ASSERT_LT(bomb.size(), 2u << 20);
    std::ofstream(path, std::ios::binary) << bomb;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(50);
    ScanFileReader r;
    const platform::Status s = r.OpenFile(path);
    _exit(!s.ok() && s.message().find("inflates beyond 67108864 bytes") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#ifndef __SANITIZE_ADDRESS__  // the sanitizer keeps freed memory in quarantine
  EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "KiB at most";
#endif
}

// The cap is the reader's setting: a file within the default is refused below a lower one,
// before it is inflated when the file alone is larger.
TEST(ScanFileReader, TheCapIsASetting) {
  TempDir dir;
  const std::string path = dir.path() + "/PC1.scan";
  ScanFileWriter w;
  w.WriteScanSection("OS", 1, "A=s\r\n\"" + std::string(300000, 'x') + "\"\r\n");
  std::ofstream(path, std::ios::binary) << Compress(w.Stream());
  ScanFileReader r;
  EXPECT_EQ(r.MaxInflatedSize(), size_t{64} << 20);
  EXPECT_TRUE(r.OpenFile(path).ok());
  r.SetMaxInflatedSize(100000);
  EXPECT_NE(r.OpenFile(path).message().find("inflates beyond 100000 bytes"), std::string::npos);
  r.SetMaxInflatedSize(100);
  EXPECT_NE(r.OpenFile(path).message().find("too large for a scan file"), std::string::npos);
  std::vector<ScanSection> sections;
  EXPECT_TRUE(ReadScanFile(path, &sections).ok());
  EXPECT_FALSE(ReadScanFile(path, &sections, 100000).ok());
}

TEST(SaveScanFile, WritesAFileThatPythonReads) {
  TempDir dir;
  ScanFileWriter w;
  w.WriteScanSection("OS", 1, Section({"NAME=s", "N=i"}, {{"Debian \"12\"", "5"}}));
  w.WriteScanSection("SYSTEM19", 1, Section({"HOSTNAME=s"}, {{"PC1"}}));
  const std::string path = dir.path() + "/PC1.scan";
  StringOutput out;
  ASSERT_TRUE(SaveScanFile(w, path, out));
  EXPECT_EQ(out.text, "Scan gespeichert unter: " + path + "\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"PC1.scan"});
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // An independent reader: Python's zlib and a few lines of parsing.
  const std::string py =
      "import zlib,sys,struct\n"
      "d=zlib.decompress(open(sys.argv[1],'rb').read());p=0\n"
      "while len(d)-p>=36:\n"
      "  n=d[p];name=d[p+1:p+1+n].decode();ln=struct.unpack('<i',d[p+32:p+36])[0]\n"
      "  body=d[p+36:p+36+ln].decode('cp1252');p+=36+ln\n"
      "  lines=body.split('\\r\\n');print(name,lines[0],lines[1:-1])\n";
  const std::string script = dir.path() + "/read.py";
  std::ofstream(script) << py;
  std::string cmd = "python3 " + script + " " + path + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string got;
  char buf[256];
  while (fgets(buf, sizeof(buf), p)) got += buf;
  ASSERT_EQ(pclose(p), 0) << got;
  EXPECT_EQ(got,
            "OS NAME=s,N=i ['\"Debian \"\"12\"\"\",\"5\"']\n"
            "SYSTEM19 HOSTNAME=s ['\"PC1\"']\n");
}

TEST(SaveScanFile, ReplacesAPlantedLinkInsteadOfFollowingIt) {
  TempDir dir;
  const std::string victim = dir.path() + "/victim";
  std::ofstream(victim) << "keep";
  const std::string path = dir.path() + "/PC1.scan";
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  ScanFileWriter w;
  w.WriteScanSection("SYSTEM19", 1, "A=s\r\n");
  ASSERT_TRUE(WriteScanFile(w.Stream(), path).ok());
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(victim, &text).ok());
  EXPECT_EQ(text, "keep");
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  std::vector<ScanSection> secs;
  ASSERT_TRUE(ReadScanFile(path, &secs).ok());
  ASSERT_EQ(secs.size(), 1u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"PC1.scan", "victim"}));
}

TEST(SaveScanFile, UnwritableFolderLeavesNothing) {
  TempDir dir;
  const std::string ro = dir.path() + "/ro";
  ASSERT_EQ(mkdir(ro.c_str(), 0500), 0);
  ScanFileWriter w;
  w.WriteScanSection("SYSTEM19", 1, "A=s\r\n");
  StringOutput out;
  const std::string path = (geteuid() == 0 ? dir.path() + "/missing" : ro) + "/PC1.scan";
  EXPECT_FALSE(SaveScanFile(w, path, out));
  EXPECT_NE(out.text.find("Cannot create file \"" + path + "\": "), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("gespeichert"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(ro));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"ro"});
}

TEST(SaveScanFile, AFailingWriteRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string path = dir.path() + "/PC1.scan";
  // Incompressible data, so the file outgrows the size limit of the child.
  std::string raw(1 << 20, '\0');
  uint32_t x = 12345;
  for (char& c : raw) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    const platform::Status s = WriteScanFile(raw, path);
    _exit(!s.ok() && s.message().find("Cannot write file") != std::string::npos ? 0 : 1);
  }
  EXPECT_TRUE(platform::testing::ChildExitsWith(pid, 0));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace scan
