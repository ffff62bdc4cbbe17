// Serialised sections of the server configuration file and the password hashes.
#include "engine/server/varnexsv_configfile.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "engine/support/codepage1252.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

// Both names are upper-cased byte by byte through the Windows-1252 conversion. One character is
// always one byte, so names of different length cannot match and the size test can come first.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar1252(a[i]) != UpperChar1252(b[i])) return false;
  }
  return true;
}

// Compares the upper-cased bytes as unsigned values, because plain char may be signed and would
// then sort accented letters before the ASCII ones. Names that SameName calls equal are equivalent
// here, so a TVARNEXNameMap holds "Sales" and "SALES" under one key.
bool TVARNEXNameLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(UpperChar1252(x)) < static_cast<unsigned char>(UpperChar1252(y));
  });
}

namespace {

// ---- Writing -----------------------------------------------------------------------------

class TBodyWriter {
 public:
  void Bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    FOut.insert(FOut.end(), p, p + size);
  }
  // The field's width in the file is the width of T. Most calls let T follow from the member's
  // declared type, so widening a member of the content structs would also change the file layout.
  template <typename T>
  void Value(T value) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));  // little-endian host
    Bytes(b, sizeof(T));
  }
  void Flag(bool value) { Value<std::uint8_t>(value ? 1 : 0); }
  void Count(std::size_t count) { Value<std::int32_t>(static_cast<std::int32_t>(count)); }
  void Text(const std::string& text) {
    Value<std::int32_t>(static_cast<std::int32_t>(text.size()));
    Bytes(text.data(), text.size());
  }
  // Hands out the buffer itself, so that WriteConfigurationBody can move it away once the last
  // section is written.
  std::vector<std::uint8_t>& Out() { return FOut; }

 private:
  std::vector<std::uint8_t> FOut;
};

// Entries leave in the map's order, sorted without regard to case. ReadRightsList reads this
// layout back when byteRights is false.
void WriteRightsList(TBodyWriter& w, const TVARNEXNameMap<TVARNEXRights>& users) {
  w.Count(users.size());
  for (const auto& [pattern, rights] : users) {
    w.Text(pattern);
    w.Value<std::int32_t>(static_cast<std::int32_t>(rights));
  }
}

// ---- Reading -----------------------------------------------------------------------------

struct TBodyError {
  // Points to a string literal at each throw, so it stays valid while the exception travels.
  // RunReader copies it into the caller's error text.
  const char* What;
};

// Every read checks the bytes left: a field, length or count that runs past the end stops
// the read at once.
class TBodyReader {
 public:
  // The bytes are borrowed and must outlive the reader. shortTexts fixes the text form for the
  // whole body, so the section readers need not know which one is in use.
  TBodyReader(const std::uint8_t* data, std::size_t size, bool shortTexts)
      : FData(data), FLeft(size), FShortTexts(shortTexts) {}

  // The size is checked before anything moves, so FLeft can never wrap below zero and a failed
  // read leaves the position where it was.
  void Bytes(void* out, std::size_t size) {
    if (size > FLeft) throw TBodyError{"the file ends inside a field"};
    if (size > 0) std::memcpy(out, FData, size);
    FData += size;
    FLeft -= size;
  }
  template <typename T>
  T Value() {
    T v;
    Bytes(&v, sizeof(T));
    return v;
  }
  bool Flag() { return Value<std::uint8_t>() != 0; }
  // A count of entries that each take at least minBytes.
  std::size_t Count(std::size_t minBytes) {
    // minBytes must not be zero. Dividing the bytes left, rather than multiplying the count,
    // cannot overflow. With 100 bytes left and entries of at least 17 bytes, a count of 5 passes
    // and 6 is refused before any entry is read.
    const std::int32_t n = Value<std::int32_t>();
    if (n < 0) throw TBodyError{"a negative count"};
    if (static_cast<std::size_t>(n) > FLeft / minBytes) throw TBodyError{"a count beyond the end of the file"};
    return static_cast<std::size_t>(n);
  }
  std::string Text() {
    std::size_t n;
    if (FShortTexts) {
      n = Value<std::uint8_t>();
    } else {
      const std::int32_t length = Value<std::int32_t>();
      if (length < 0) throw TBodyError{"a negative text length"};
      n = static_cast<std::size_t>(length);
    }
    // Tested before the string is built, so a damaged length cannot ask for more memory than the
    // body has bytes. A length of zero gives an empty text.
    if (n > FLeft) throw TBodyError{"a text beyond the end of the file"};
    std::string text(reinterpret_cast<const char*>(FData), n);
    FData += n;
    FLeft -= n;
    // Works on the copy, so the caller's bytes stay as they were. The length byte is read as it
    // stands and takes no part in the scrambling.
    if (FShortTexts) ScrambleBuffer(text.data(), text.size(), PreV4ScrambleUp, PreV4ScrambleDown);
    return text;
  }
  // The size of an empty text, which is its length field alone. The section readers build the
  // smallest entry size for Count from it.
  std::size_t TextSize() const { return FShortTexts ? 1 : 4; }

 private:
  const std::uint8_t* FData;
  std::size_t FLeft;
  bool FShortTexts;
};

void ReadAddresses(TBodyReader& r, std::vector<std::string>& list) {
  const std::size_t n = r.Count(r.TextSize());
  for (std::size_t i = 0; i < n; ++i) list.push_back(r.Text());
}

// Serves both body forms, since they differ here only in how a text is stored. Nothing in the
// stream names a field, so this order must match WriteConfigurationBody; one swapped line would
// misread everything after it.
void ReadSettings(TBodyReader& r, TVARNEXConfigurationContent& c) {
  ReadAddresses(r, c.AuthorizedAddresses);
  ReadAddresses(r, c.BlockedAddresses);
  c.DenyLogins = r.Flag();
  c.MaxConnections = r.Value<std::uint16_t>();
  c.Timeout = r.Value<std::uint16_t>();
  c.DeadSessionInterval = r.Value<std::uint16_t>();
  c.DeadSessionExpires = r.Value<std::uint16_t>();
  c.MaxDeadSessions = r.Value<std::uint16_t>();
  c.TemporaryDirectory = r.Text();
}

void ReadUsers(TBodyReader& r, std::int64_t version, bool preV4, TVARNEXConfigurationContent& c) {
  // The smallest user is four texts and the Administrator byte. The 16-bit number of later
  // versions is left out, so the bound holds for every version.
  const std::size_t n = r.Count(4 * r.TextSize() + 1);
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = r.Text();
    TVARNEXConfigUser u;
    u.FullName = r.Text();
    u.Password = r.Text();
    u.Description = r.Text();
    u.Administrator = r.Flag();
    // When the field is absent the member keeps its initial value. Reading it anyway would take
    // the first two bytes of the next entry.
    if (!preV4 && version >= ConfigVersion409) u.MaxConnections = r.Value<std::uint16_t>();
    // emplace keeps the first of two names that differ only in case. The later entry is dropped,
    // but its bytes have been consumed, so the next entry still starts at the right place.
    c.Users.emplace(std::move(name), std::move(u));
  }
}

void ReadRightsList(TBodyReader& r, bool byteRights, TVARNEXNameMap<TVARNEXRights>& users) {
  const std::size_t n = r.Count(r.TextSize() + (byteRights ? 1 : 4));
  for (std::size_t i = 0; i < n; ++i) {
    std::string pattern = r.Text();
    const TVARNEXRights rights = byteRights ? r.Value<std::uint8_t>()
                                            : static_cast<TVARNEXRights>(r.Value<std::int32_t>());
    users.emplace(std::move(pattern), rights);
  }
}

void ReadDatabases(TBodyReader& r, std::int64_t version, bool preV4, TVARNEXConfigurationContent& c) {
  // Two texts and the 4-byte count of the rights list: at least 12 bytes with 32-bit text lengths,
  // 6 with 1-byte lengths. The optional Description is not counted.
  const std::size_t n = r.Count(2 * r.TextSize() + 4);
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = r.Text();
    TVARNEXConfigDatabase d;
    if (!preV4 && version >= ConfigVersion422) d.Description = r.Text();
    d.Path = r.Text();
    ReadRightsList(r, preV4, d.AuthorizedUsers);
    c.Databases.emplace(std::move(name), std::move(d));
  }
}

// Takes no preV4 flag, because ReadPreV4ConfigurationBody stops after the databases and never
// comes here.
void ReadProcedures(TBodyReader& r, std::int64_t version, TVARNEXConfigurationContent& c) {
  const std::size_t n = r.Count(r.TextSize() + 4);
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = r.Text();
    TVARNEXConfigProcedure p;
    if (version >= ConfigVersion423) p.Description = r.Text();
    ReadRightsList(r, false, p.AuthorizedUsers);
    c.Procedures.emplace(std::move(name), std::move(p));
  }
}

void ReadEvents(TBodyReader& r, TVARNEXConfigurationContent& c) {
  const std::size_t n = r.Count(2 * r.TextSize() + EventRecordSize);
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = r.Text();
    TVARNEXConfigEvent e;
    e.Description = r.Text();
    // The reads from here to LastRun must add up to EventRecordSize: 1 + 4 x 8 + 2 + 2 + 7 + 1 + 1
    // + 12 + 8 = 66.
    e.RunType = r.Value<std::uint8_t>();
    e.StartDate = r.Value<double>();
    e.EndDate = r.Value<double>();
    e.StartTime = r.Value<double>();
    e.EndTime = r.Value<double>();
    e.Interval = r.Value<std::uint16_t>();
    r.Value<std::uint16_t>();  // the Sunday and Monday flags again
    for (bool& day : e.Days) day = r.Flag();
    e.DayOfMonth = r.Value<std::uint8_t>();
    e.DayOfWeek = r.Value<std::uint8_t>();
    for (bool& month : e.Months) month = r.Flag();
    e.LastRun = r.Value<double>();
    c.Events.emplace(std::move(name), std::move(e));
  }
}

// Starts from fresh content, so entries of an earlier read cannot mix with the new ones. Only
// TBodyError becomes a false result; other exceptions, such as a failed allocation, pass on to the
// caller. On success error is left untouched.
template <typename Read>
bool RunReader(TVARNEXConfigurationContent& content, std::string& error, Read&& read) {
  content = TVARNEXConfigurationContent{};
  try {
    read();
  } catch (const TBodyError& e) {
    error = e.What;
    return false;
  }
  return true;
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

bool Unhex(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.empty() || text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t b = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
    // from_chars stops at the first character that is not a digit and still reports success, so
    // "4g" would pass as 4. Comparing the end pointer makes both characters count.
    if (ec != std::errc() || end != text.data() + i + 2) return false;
    out.push_back(b);
  }
  return true;
}

// Used for new hashes only; VerifyServerPassword takes the salt's length from the stored text.
constexpr std::size_t SaltBytes = 16;
// The size of one SHA-256 digest. A stored hash of another length is refused.
constexpr std::size_t HashBytes = 32;

bool Pbkdf2(std::string_view password, const std::uint8_t* salt, std::size_t saltSize,
            std::uint32_t iterations, std::uint8_t* out, std::size_t outSize) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                           static_cast<int>(saltSize), static_cast<int>(iterations), EVP_sha256(),
                           static_cast<int>(outSize), out) == 1;
}

}  // namespace

// Writes the newest layout with every optional field, so the bytes can only be read back with a
// version of at least ConfigVersion423. The members marked as run time only are not written.
std::vector<std::uint8_t> WriteConfigurationBody(const TVARNEXConfigurationContent& c) {
  TBodyWriter w;
  w.Count(c.AuthorizedAddresses.size());
  for (const auto& a : c.AuthorizedAddresses) w.Text(a);
  w.Count(c.BlockedAddresses.size());
  for (const auto& a : c.BlockedAddresses) w.Text(a);
  w.Flag(c.DenyLogins);
  w.Value(c.MaxConnections);
  w.Value(c.Timeout);
  w.Value(c.DeadSessionInterval);
  w.Value(c.DeadSessionExpires);
  w.Value(c.MaxDeadSessions);
  w.Text(c.TemporaryDirectory);
  w.Count(c.Users.size());
  for (const auto& [name, u] : c.Users) {
    w.Text(name);
    w.Text(u.FullName);
    w.Text(u.Password);
    w.Text(u.Description);
    w.Flag(u.Administrator);
    w.Value(u.MaxConnections);
  }
  w.Count(c.Databases.size());
  for (const auto& [name, d] : c.Databases) {
    w.Text(name);
    w.Text(d.Description);
    w.Text(d.Path);
    WriteRightsList(w, d.AuthorizedUsers);
  }
  w.Count(c.Procedures.size());
  for (const auto& [name, p] : c.Procedures) {
    w.Text(name);
    w.Text(p.Description);
    WriteRightsList(w, p.AuthorizedUsers);
  }
  w.Count(c.Events.size());
  for (const auto& [name, e] : c.Events) {
    w.Text(name);
    w.Text(e.Description);
    w.Value(e.RunType);
    w.Value(e.StartDate);
    w.Value(e.EndDate);
    w.Value(e.StartTime);
    w.Value(e.EndTime);
    w.Value(e.Interval);
    w.Flag(e.Days[0]);
    w.Flag(e.Days[1]);
    for (bool day : e.Days) w.Flag(day);
    w.Value(e.DayOfMonth);
    w.Value(e.DayOfWeek);
    for (bool month : e.Months) w.Flag(month);
    w.Value(e.LastRun);
  }
  // Out returns an lvalue reference, so without the move the whole buffer would be copied.
  return std::move(w.Out());
}

bool ReadConfigurationBody(const std::uint8_t* Data, std::size_t Size, std::int64_t Version,
                           TVARNEXConfigurationContent& Content, std::string& Error) {
  return RunReader(Content, Error, [&] {
    TBodyReader r(Data, Size, false);
    ReadSettings(r, Content);
    ReadUsers(r, Version, false, Content);
    ReadDatabases(r, Version, false, Content);
    // Strictly above: at exactly 40400 the event count follows the databases directly.
    if (Version > ConfigVersion404) ReadProcedures(r, Version, Content);
    ReadEvents(r, Content);
  });
}

bool ReadPreV4ConfigurationBody(const std::uint8_t* Data, std::size_t Size,
                                TVARNEXConfigurationContent& Content, std::string& Error) {
  return RunReader(Content, Error, [&] {
    TBodyReader r(Data, Size, true);
    ReadSettings(r, Content);
    // Version 0 goes with the preV4 flag, so no version test can switch on a later field.
    // Procedures and events stay empty.
    ReadUsers(r, 0, true, Content);
    ReadDatabases(r, 0, true, Content);
  });
}

std::string HashServerPassword(std::string_view Password, std::uint32_t Iterations) {
  // VerifyServerPassword refuses an iteration count of zero, so such a hash must never be made.
  Iterations = std::max<std::uint32_t>(Iterations, 1);
  std::uint8_t salt[SaltBytes];
  std::uint8_t hash[HashBytes];
  if (RAND_bytes(salt, sizeof salt) != 1 || !Pbkdf2(Password, salt, sizeof salt, Iterations, hash, sizeof hash)) {
    throw std::runtime_error("no password hash could be made (random bytes or digest missing)");
  }
  // Neither decimal nor hex digits contain "$", so the parts can be split again without escapes.
  // Since the count is stored with the hash, a new setting leaves existing hashes valid.
  return std::string(PasswordHashPrefix) + std::to_string(Iterations) + "$" + Hex(salt, sizeof salt) + "$" +
         Hex(hash, sizeof hash);
}

bool IsServerPasswordHash(std::string_view Stored) { return Stored.starts_with(PasswordHashPrefix); }

bool VerifyServerPassword(std::string_view Stored, std::string_view Password) {
  if (!IsServerPasswordHash(Stored)) {
    return Stored.size() == Password.size() && CRYPTO_memcmp(Stored.data(), Password.data(), Stored.size()) == 0;
  }
  std::string_view rest = Stored.substr(PasswordHashPrefix.size());
  const std::size_t d1 = rest.find('$');
  // A missing first "$" makes d2 npos as well, so one test covers both. In "100000$ab$cd" d1 is 6
  // and d2 is 9, and the salt is the two characters from 7.
  const std::size_t d2 = d1 == std::string_view::npos ? d1 : rest.find('$', d1 + 1);
  if (d2 == std::string_view::npos) return false;
  std::uint32_t iterations = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + d1, iterations);
  // All characters before the "$" must be digits. The upper limit bounds the time one check can
  // take and keeps the count positive when Pbkdf2 casts it to int.
  if (ec != std::errc() || end != rest.data() + d1 || iterations == 0 || iterations > 100000000) return false;
  std::vector<std::uint8_t> salt, expected;
  if (!Unhex(rest.substr(d1 + 1, d2 - d1 - 1), salt) || !Unhex(rest.substr(d2 + 1), expected)) return false;
  // Must come before the final compare, which reads HashBytes bytes from expected whatever its
  // size.
  if (expected.size() != HashBytes) return false;
  std::uint8_t hash[HashBytes];
  if (!Pbkdf2(Password, salt.data(), salt.size(), iterations, hash, sizeof hash)) return false;
  return CRYPTO_memcmp(hash, expected.data(), HashBytes) == 0;
}

std::string RandomServerPassword() {
  std::uint8_t bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a password");
  return Hex(bytes, sizeof bytes);
}

}  // namespace varnex
