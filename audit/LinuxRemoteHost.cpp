// The SSH backend of TRemoteHost (libssh): probes on sockets, the login with the host key
// checked against a known_hosts file, files over SFTP, commands on an exec channel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "audit/RemoteHost.h"

namespace audit {
namespace {

using platform::Status;

bool ToAddress(const std::string& ip, sockaddr_in* sa) {
  std::memset(sa, 0, sizeof *sa);
  sa->sin_family = AF_INET;
  return inet_pton(AF_INET, ip.c_str(), &sa->sin_addr) == 1;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string HomeKnownHosts() {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.ssh/known_hosts";
}

class LinuxRemoteHost final : public TRemoteHost {
 public:
  explicit LinuxRemoteHost(TRemoteSettings s) : s_(std::move(s)) {
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
  }
  ~LinuxRemoteHost() override {
    if (sftp_) sftp_free(sftp_);
    if (ssh_) {
      ssh_disconnect(ssh_);
      ssh_free(ssh_);
    }
  }

  bool Ping(const std::string& ip, int timeout_ms) override { return PingHost(ip, timeout_ms, s_.SshPort); }
  std::string ResolveHostName(const std::string& ip) override { return ReverseLookup(ip); }
  bool PortOpen(const std::string& ip, int port, int timeout_ms) override { return TcpPortOpen(ip, port, timeout_ms); }

  Status Connect(const std::string& ip) override {
    ip_ = ip;
    ssh_ = ssh_new();
    if (!ssh_) return Status::IOError("cannot create an SSH session");
    const std::string known = s_.KnownHostsFile.empty() ? HomeKnownHosts() : s_.KnownHostsFile;
    const unsigned port = static_cast<unsigned>(s_.SshPort);
    const long timeout = s_.ConnectTimeoutS;
    const int no = 0;
    ssh_options_set(ssh_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(ssh_, SSH_OPTIONS_HOST, ip.c_str());
    ssh_options_set(ssh_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(ssh_, SSH_OPTIONS_USER, s_.RemoteUser.c_str());
    ssh_options_set(ssh_, SSH_OPTIONS_KNOWNHOSTS, known.c_str());
    ssh_options_set(ssh_, SSH_OPTIONS_TIMEOUT, &timeout);
    if (ssh_connect(ssh_) != SSH_OK) return Error();
    if (Status s = CheckHostKey(known); !s.ok()) return s;
    if (Status s = Login(); !s.ok()) return s;
    sftp_ = sftp_new(ssh_);
    if (!sftp_ || sftp_init(sftp_) != SSH_OK) return Error();
    return Status::OK();
  }

  std::string Where() const override { return s_.RemoteUser + "@" + ip_; }

  Status Stat(const std::string& path, TRemoteStat* st) override {
    sftp_attributes a = sftp_stat(sftp_, path.c_str());
    if (!a) return SftpError(path);
    st->IsDir = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
    st->Size = a->size;
    sftp_attributes_free(a);
    return Status::OK();
  }

  Status ReadFile(const std::string& path, std::size_t cap, std::string* data) override {
    data->clear();
    return ReadEach(path, [&](const char* p, std::size_t n) {
      if (data->size() + n > cap)
        return Status::InvalidArgument(path + " is larger than " + std::to_string(cap) + " bytes");
      data->append(p, n);
      return Status::OK();
    });
  }

  // sha256sum on the PC; without it, the file read over SFTP.
  Status FileSha256(const std::string& path, std::string* hex) override {
    int status = 0;
    std::string output;
    if (Exec("sha256sum -b -- " + ShellQuote(path), &status, &output).ok() && status == 0 && output.size() >= 64 &&
        output.find_first_not_of("0123456789abcdef") >= 64) {
      *hex = output.substr(0, 64);
      return Status::OK();
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    Status s = ReadEach(path, [&](const char* p, std::size_t n) {
      EVP_DigestUpdate(ctx, p, n);
      return Status::OK();
    });
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(ctx, md, &n);
    EVP_MD_CTX_free(ctx);
    if (!s.ok()) return s;
    static const char* digits = "0123456789abcdef";
    hex->clear();
    for (unsigned i = 0; i < n; ++i) {
      *hex += digits[md[i] >> 4];
      *hex += digits[md[i] & 15];
    }
    return Status::OK();
  }

  // Into a temporary name created exclusively, then renamed over the path (SFTP version 3
  // renames only onto a free name: else rename(2) by "mv"); a short or failed one is
  // removed. Small files go over SFTP; larger ones are streamed through "cat" on an exec
  // channel (SFTP version 3 waits for each block), their size checked over SFTP.
  Status WriteFile(const std::string& path, std::string_view data, int mode) override {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const std::string tmp = path + ".tmp-" + std::to_string(rng() % 1000000000);
    Status s = data.size() <= kSftpWriteLimit ? SftpWrite(tmp, data, mode) : StreamWrite(tmp, data);
    if (s.ok() && sftp_chmod(sftp_, tmp.c_str(), static_cast<mode_t>(mode)) != 0) s = SftpError(tmp);
    if (s.ok() && sftp_rename(sftp_, tmp.c_str(), path.c_str()) != 0) {
      int status = 0;
      std::string output;
      s = Exec("exec mv -f -T -- " + ShellQuote(tmp) + " " + ShellQuote(path), &status, &output);
      if (s.ok() && status != 0) s = Status::IOError("cannot rename " + tmp + ": " + output.substr(0, 200));
    }
    if (!s.ok()) sftp_unlink(sftp_, tmp.c_str());
    return s;
  }

  Status RemoveFile(const std::string& path) override {
    if (sftp_unlink(sftp_, path.c_str()) != 0) return SftpError(path);
    return Status::OK();
  }

  Status Run(const std::vector<std::string>& argv, int* exit_status, std::string* output) override {
    return Exec(CommandLine(argv), exit_status, output);
  }

  Status RunAll(const std::vector<std::vector<std::string>>& commands, int* exit_status,
                std::string* output) override {
    std::string cmd;
    for (const auto& argv : commands) cmd += (cmd.empty() ? "" : " && ") + CommandLine(argv);
    return Exec(cmd, exit_status, output);
  }

 private:
  static constexpr std::size_t kSftpWriteLimit = 64 * 1024;

  Status SftpWrite(const std::string& tmp, std::string_view data, int mode) {
    sftp_file f = sftp_open(sftp_, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, static_cast<mode_t>(mode) & 0700);
    if (!f) return SftpError(tmp);
    Status s;
    for (std::size_t off = 0; off < data.size() && s.ok();) {
      const ssize_t w = sftp_write(f, data.data() + off, std::min<std::size_t>(data.size() - off, 32768));
      if (w <= 0) s = SftpError(tmp);
      else off += static_cast<std::size_t>(w);
    }
    if (sftp_close(f) != SSH_NO_ERROR && s.ok()) s = SftpError(tmp);
    return s;
  }

  Status StreamWrite(const std::string& tmp, std::string_view data) {
    int status = 0;
    std::string output;
    Status s = Exec("set -C; umask 077; exec cat > " + ShellQuote(tmp), &status, &output, data);
    if (s.ok() && status != 0) {
      while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
      return Status::IOError("cannot write " + tmp + (output.empty() ? "" : ": " + output.substr(0, 200)));
    }
    TRemoteStat st;
    if (s.ok()) s = Stat(tmp, &st);
    if (s.ok() && st.Size != data.size()) s = Status::IOError("cannot write " + tmp + ": the copy is short");
    return s;
  }

  std::string CommandLine(const std::vector<std::string>& argv) const {
    std::string cmd = s_.RemoteUser == "root" ? "" : "sudo -n ";
    for (std::size_t i = 0; i < argv.size(); ++i) cmd += (i ? " " : "") + ShellQuote(argv[i]);
    return cmd;
  }

  Status Error() const { return Status::IOError(ssh_ ? ssh_get_error(ssh_) : "SSH error"); }

  Status SftpError(const std::string& path) const {
    const int code = sftp_get_error(sftp_);
    if (code == SSH_FX_NO_SUCH_FILE || code == SSH_FX_NO_SUCH_PATH) return Status::NotFound(path + ": no such file");
    if (code == SSH_FX_PERMISSION_DENIED) return Status::AccessDenied(path + ": permission denied");
    return Status::IOError(path + ": " + ssh_get_error(ssh_) + " (SFTP " + std::to_string(code) + ")");
  }

  Status CheckHostKey(const std::string& known) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(ssh_, &key) != SSH_OK) return Error();
    unsigned char* hash = nullptr;
    std::size_t hlen = 0;
    std::string fingerprint;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hlen) == SSH_OK) {
      char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hlen);
      if (fp) fingerprint = fp;
      ssh_string_free_char(fp);
      ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    switch (ssh_session_is_known_server(ssh_)) {
      case SSH_KNOWN_HOSTS_OK:
        return Status::OK();
      case SSH_KNOWN_HOSTS_CHANGED:
      case SSH_KNOWN_HOSTS_OTHER:
        return Status::AccessDenied("Host key of " + ip_ + " has changed: " + fingerprint + " differs from " + known);
      case SSH_KNOWN_HOSTS_NOT_FOUND:
      case SSH_KNOWN_HOSTS_UNKNOWN:
        return Status::AccessDenied("Host key of " + ip_ + " is unknown: " + fingerprint + " is not in " + known);
      default:
        return Error();
    }
  }

  Status Login() {
    if (s_.KeyFile.empty()) {
      if (ssh_userauth_agent(ssh_, nullptr) == SSH_AUTH_SUCCESS) return Status::OK();
      return Status::AccessDenied("SSH login of " + Where() + " refused: " + ssh_get_error(ssh_));
    }
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(s_.KeyFile.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK)
      return Status::IOError("cannot read the key file " + s_.KeyFile);
    const int rc = ssh_userauth_publickey(ssh_, nullptr, key);
    ssh_key_free(key);
    if (rc == SSH_AUTH_SUCCESS) return Status::OK();
    return Status::AccessDenied("SSH login of " + Where() + " refused: " + ssh_get_error(ssh_));
  }

  template <class F>
  Status ReadEach(const std::string& path, F&& take) {
    sftp_file f = sftp_open(sftp_, path.c_str(), O_RDONLY, 0);
    if (!f) return SftpError(path);
    char buf[65536];
    Status s;
    for (;;) {
      const ssize_t r = sftp_read(f, buf, sizeof buf);
      if (r < 0) {
        s = SftpError(path);
        break;
      }
      if (r == 0) break;
      s = take(buf, static_cast<std::size_t>(r));
      if (!s.ok()) break;
    }
    sftp_close(f);
    return s;
  }

  // Runs the command line, feeding it input; what it prints on stdout and stderr.
  Status Exec(const std::string& cmd, int* exit_status, std::string* output, std::string_view input = {}) {
    output->clear();
    ssh_channel ch = ssh_channel_new(ssh_);
    if (!ch) return Error();
    Status s;
    if (ssh_channel_open_session(ch) != SSH_OK || ssh_channel_request_exec(ch, cmd.c_str()) != SSH_OK) {
      s = Error();
    } else {
      for (std::size_t off = 0; off < input.size();) {
        const std::size_t chunk = std::min<std::size_t>(input.size() - off, 1 << 20);
        const int w = ssh_channel_write(ch, input.data() + off, static_cast<std::uint32_t>(chunk));
        if (w <= 0) {
          s = Error();
          break;
        }
        off += static_cast<std::size_t>(w);
      }
      ssh_channel_send_eof(ch);
      char buf[4096];
      for (int is_stderr : {0, 1}) {
        for (;;) {
          const int n = ssh_channel_read(ch, buf, sizeof buf, is_stderr);
          if (n <= 0) break;
          if (output->size() < 65536) output->append(buf, static_cast<std::size_t>(n));
        }
      }
      *exit_status = ssh_channel_get_exit_status(ch);
    }
    ssh_channel_close(ch);
    ssh_channel_free(ch);
    return s;
  }

  TRemoteSettings s_;
  std::string ip_;
  ssh_session ssh_ = nullptr;
  sftp_session sftp_ = nullptr;
};

}  // namespace

std::unique_ptr<TRemoteHost> NewLinuxRemoteHost(const TRemoteSettings& settings) {
  return std::make_unique<LinuxRemoteHost>(settings);
}

std::string ShellQuote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

bool TcpPortOpen(const std::string& ip, int port, int timeout_ms, bool refused_answers) {
  sockaddr_in sa;
  if (!ToAddress(ip, &sa) || port <= 0 || port > 65535) return false;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool result = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    result = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, timeout_ms) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      result = err == 0 || (refused_answers && err == ECONNREFUSED);
    }
  } else {
    result = refused_answers && errno == ECONNREFUSED;
  }
  close(fd);
  return result;
}

bool PingHost(const std::string& ip, int timeout_ms, int fallback_port) {
  sockaddr_in sa;
  if (!ToAddress(ip, &sa)) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  // Without an unprivileged ICMP socket (net.ipv4.ping_group_range) a TCP connection stands
  // in: any answer, a refusal too, means the host is up.
  if (fd < 0) return TcpPortOpen(ip, fallback_port, timeout_ms, true);
  icmphdr req{};
  req.type = ICMP_ECHO;
  req.un.echo.sequence = htons(1);
  bool answered = false;
  if (sendto(fd, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == sizeof req) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (int left; !answered && (left = RemainingMs(deadline)) > 0;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, left) != 1) break;
      unsigned char buf[1500];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n >= static_cast<ssize_t>(sizeof(icmphdr)) && from.sin_addr.s_addr == sa.sin_addr.s_addr &&
          reinterpret_cast<icmphdr*>(buf)->type == ICMP_ECHOREPLY)
        answered = true;
    }
  }
  close(fd);
  return answered;
}

std::string ReverseLookup(const std::string& ip) {
  sockaddr_in sa;
  if (!ToAddress(ip, &sa)) return "";
  char host[1025] = {};
  if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return "";
  return host;
}

}  // namespace audit
