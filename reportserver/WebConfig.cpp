/*
 * Reads config.xml strictly into a TWebConfig and checks login passwords against its accounts.
 * LoadWebConfig limits and reads the file, ParseWebConfig runs a TReader over the bytes, and the
 * caller's configuration is replaced only when the whole text has passed. For a login, FindAccount
 * picks the account by name and CheckPassword derives a hash to compare. The functions keep no
 * state between calls, so threads can share one unchanging configuration.
 */
#include "reportserver/WebConfig.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QFile>
#include <QXmlStreamReader>

#include <map>
#include <set>

namespace reportserver {
namespace {

using platform::Status;

// An absolute path is kept; "reports" under "/opt/app" becomes "/opt/app/reports". An empty path
// would give the program folder itself, so the callers refuse it first.
std::string JoinRelative(const std::string& app_dir, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return app_dir + "/" + path;
}

// Colons are dropped wherever they stand, then each pair of digits makes a byte: "0A:ff" gives 10
// and 255. Empty text, an odd number of digits or any other character fails, and out may then hold
// the bytes before the bad one.
bool ParseHex(std::string text, std::vector<std::uint8_t>* out) {
  std::string digits;
  for (char c : text)
    if (c != ':') digits += c;
  if (digits.empty() || digits.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    int byte = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char c = digits[k];
      const int v = c >= '0' && c <= '9' ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (v < 0) return false;
      byte = byte * 16 + v;
    }
    out->push_back(std::uint8_t(byte));
  }
  return true;
}

bool ParseInt(const std::string& text, int min, int max, int* out) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the loop needs no overflow
  // check. Signs and blanks fail, while leading zeros are accepted and count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

bool IsAddressLiteral(const std::string& a) {
  // The buffer has room for the 16 bytes of an IPv6 address; the bytes are not used. Host names
  // such as "localhost" fail, as nothing is resolved.
  unsigned char buf[16];
  return inet_pton(AF_INET, a.c_str(), buf) == 1 || inet_pton(AF_INET6, a.c_str(), buf) == 1;
}

bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == ':') return false;
  return true;
}

// A single forward pass over one document; a reader is used for one Read.
class TReader {
 public:
  explicit TReader(const QByteArray& text) : xml_(text) {}

  Status Fail(const std::string& why) {
    return Status::InvalidArgument("config.xml, line " + std::to_string(xml_.lineNumber()) + ": " + why);
  }

  // The element's attributes; an attribute not in `allowed` or a required one missing fails.
  Status Attributes(const std::set<std::string>& allowed, const std::set<std::string>& required,
                    std::map<std::string, std::string>* out) {
    out->clear();
    for (const QXmlStreamAttribute& a : xml_.attributes()) {
      const std::string name = a.qualifiedName().toString().toStdString();
      // Checked before the required names, so a misspelling is reported as such: prot="80" on
      // <server> gives unknown attribute "prot", not a missing port.
      if (!allowed.count(name)) return Fail("unknown attribute \"" + name + "\"");
      (*out)[name] = a.value().toString().toStdString();
    }
    for (const std::string& r : required)
      if (!out->count(r)) return Fail("attribute \"" + r + "\" missing");
    return Status::OK();
  }

  // Fills config while reading and can leave it half filled on failure, so it needs a scratch
  // object from the caller.
  Status Read(const std::string& app_dir, TWebConfig* config) {
    bool root = false, server = false, reports = false, tls = false;
    std::set<std::string> names;
    int depth = 0;
    // atEnd is also true after an XML error, so malformed text leaves the loop and is reported by
    // hasError below, ahead of the checks for missing elements.
    while (!xml_.atEnd()) {
      const QXmlStreamReader::TokenType token = xml_.readNext();
      if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
        return Fail("no DTD or entities");
      // Indentation and line breaks between elements arrive as characters too and are let through.
      if (token == QXmlStreamReader::Characters && !xml_.isWhitespace()) return Fail("unexpected text");
      // The root has depth 1 and its children depth 2. An end tag lowers the depth before the next
      // start raises it, so siblings stay at 2 and a nested element reaches 3 and is refused.
      if (token == QXmlStreamReader::EndElement) --depth;
      if (token != QXmlStreamReader::StartElement) continue;
      const std::string element = xml_.name().toString().toStdString();
      ++depth;
      if (depth == 1) {
        if (element != "ulvaro" || root) return Fail("the root element must be <ulvaro>");
        root = true;
        if (!xml_.attributes().isEmpty()) return Fail("<ulvaro> takes no attributes");
        continue;
      }
      if (depth > 2) return Fail("<" + element + "> may not hold elements");
      std::map<std::string, std::string> a;
      if (element == "server") {
        if (server) return Fail("<server> twice");
        server = true;
        if (Status s = Attributes({"address", "port"}, {"port"}, &a); !s.ok()) return s;
        if (a.count("address")) config->address = a["address"];
        // Checked also when the attribute is absent, so the default address has to pass the same
        // test.
        if (!IsAddressLiteral(config->address)) return Fail("address \"" + config->address + "\" is no IP address");
        if (!ParseInt(a["port"], 1, 65535, &config->port)) return Fail("port \"" + a["port"] + "\" is not 1 to 65535");
      } else if (element == "reports") {
        if (reports) return Fail("<reports> twice");
        reports = true;
        if (Status s = Attributes({"folder"}, {"folder"}, &a); !s.ok()) return s;
        if (a["folder"].empty()) return Fail("empty report folder");
        config->report_folder = JoinRelative(app_dir, a["folder"]);
      } else if (element == "tls") {
        if (tls) return Fail("<tls> twice");
        tls = true;
        if (Status s = Attributes({"certificate", "key"}, {"certificate", "key"}, &a); !s.ok()) return s;
        if (a["certificate"].empty() || a["key"].empty()) return Fail("empty TLS certificate or key");
        config->tls_certificate = JoinRelative(app_dir, a["certificate"]);
        config->tls_key = JoinRelative(app_dir, a["key"]);
      } else if (element == "account") {
        if (Status s = Attributes({"name", "salt", "hash", "iterations"}, {"name", "salt", "hash", "iterations"}, &a);
            !s.ok())
          return s;
        TWebAccount account;
        account.name = a["name"];
        if (!PlainName(account.name)) return Fail("account name \"" + account.name + "\" is empty, too long or holds \":\"");
        // FindAccount stops at the first account with a matching name, so a second one would never
        // be tried.
        if (!names.insert(account.name).second) return Fail("account \"" + account.name + "\" twice");
        if (!ParseHex(a["salt"], &account.salt) || account.salt.size() > 1024) return Fail("salt is no hex text");
        // 16 to 64 bytes are 32 to 128 hex digits. The length matters beyond this check, since
        // CheckPassword derives as many bytes as the stored hash has.
        if (!ParseHex(a["hash"], &account.hash) || account.hash.size() < 16 || account.hash.size() > 64)
          return Fail("hash is no hex text of 16 to 64 bytes");
        // The upper limit has nine digits, the most that ParseInt accepts.
        if (!ParseInt(a["iterations"], 1, 100000000, &account.iterations)) return Fail("iterations out of range");
        config->accounts.push_back(std::move(account));
      } else {
        return Fail("unknown element <" + element + ">");
      }
    }
    if (xml_.hasError()) return Fail(xml_.errorString().toStdString());
    if (!root) return Fail("no <ulvaro> element");
    if (!server) return Fail("<server> missing");
    if (!reports) return Fail("<reports> missing");
    // Stands after the loop because the elements may come in any order. A loopback address may do
    // without accounts and TLS; any other needs both.
    if (!IsLoopbackAddress(config->address) && (config->accounts.empty() || !config->Tls()))
      return Status::InvalidArgument("config.xml: binding " + config->address +
                                     ", an address other than loopback, needs at least one account and a TLS "
                                     "certificate");
    return Status::OK();
  }

 private:
  QXmlStreamReader xml_;
};

}  // namespace

Status ParseWebConfig(const QByteArray& text, const std::string& app_dir, TWebConfig* out) {
  // A local object takes the partial results, so out stays unchanged when the text is refused.
  TWebConfig config;
  if (Status s = TReader(text).Read(app_dir, &config); !s.ok()) return s;
  *out = std::move(config);
  return Status::OK();
}

Status LoadWebConfig(const std::string& path, const std::string& app_dir, TWebConfig* out) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly))
    return Status::NotFound("Cannot read the configuration " + path + ": " + file.errorString().toStdString());
  // Checked before readAll, so an oversized file is not loaded; exactly 1048576 bytes still pass.
  if (file.size() > 1024 * 1024) return Status::InvalidArgument("The configuration " + path + " is too large");
  Status s = ParseWebConfig(file.readAll(), app_dir, out);
  return s.ok() ? s : Status::InvalidArgument(path + ": " + s.message());
}

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4;
  // ntohl puts the first octet in the top byte, and the shift by 24 leaves it alone, so the whole
  // 127 block counts as loopback. Text that is no address falls through to the IPv6 test and gives
  // false.
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool CheckPassword(const TWebAccount& account, const std::string& password) {
  // The stored hash sets the length to derive: a 32-byte hash is compared with 32 derived bytes. A
  // derivation that fails counts as a wrong password.
  std::vector<std::uint8_t> derived(account.hash.size());
  if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), account.salt.data(), int(account.salt.size()),
                        account.iterations, EVP_sha256(), int(derived.size()), derived.data()) != 1)
    return false;
  // Takes the same time wherever the bytes differ, so the response time does not tell how much of
  // the hash matched.
  return CRYPTO_memcmp(derived.data(), account.hash.data(), derived.size()) == 0;
}

const TWebAccount* FindAccount(const TWebConfig& config, const std::string& name, const std::string& password) {
  for (const TWebAccount& a : config.accounts)
    if (a.name == name) return CheckPassword(a, password) ? &a : nullptr;
  return nullptr;
}

}  // namespace reportserver
