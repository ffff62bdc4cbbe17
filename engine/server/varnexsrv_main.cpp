// varnexsrv: the database server host. Runs the engine in server mode in the foreground (or
// as the systemd service varnexsrv.service) until SIGTERM or SIGINT, and prepares its
// configuration:
//
//   varnexsrv [--config FILE]                        serve
//   varnexsrv [--config FILE] --init                 new configuration and passwords
//   varnexsrv [--config FILE] --add-user NAME [--admin]
//   varnexsrv [--config FILE] --password NAME
//   varnexsrv [--config FILE] --add-database NAME DIR
//   varnexsrv [--config FILE] --grant USER DB RIGHT,...|all
//
// FILE is the host file (default varnexsrv.ini beside the program); paths in it are relative
// to its folder. A user's password is the first line of standard input when that is no
// terminal, else one is made and printed once. Built-in passwords are refused.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/components/varnexdb_engine.h"
#include "engine/server/varnexsv_configfile.h"
#include "engine/server/varnexsv_install.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_server.h"
#include "engine/support/varnexlb_datetime.h"
#include "platform/db/sysutils.h"
#include "platform/ini.h"

namespace {

namespace fs = std::filesystem;
using namespace varnex;
using platform::db::AnsiToUtf8;
using platform::db::Utf8ToAnsi;

constexpr const char* Section = "Server";
// Given to users made by --add-user; the command line has no option to change it.
constexpr std::int32_t NewUserMaxConnections = 100;

// What the host file says, with paths already resolved. An empty path means that the setting is
// not given. The passwords in Server come from the two password files, and not until LoadSecrets
// runs.
struct THostSettings {
  fs::path HostFile;
  TVARNEXServerSettings Server;
  fs::path ConfigPasswordFile, EncryptionPasswordFile;
  fs::path BackupDirectory, ExchangeDirectory;
};

// std::exit does not unwind the stack, so the destructors of local objects are skipped. The
// callers in this program use it before an engine exists; once one does, errors travel as
// exceptions.
[[noreturn]] void Fail(const std::string& Text) {
  std::cerr << "varnexsrv: " << Text << "\n";
  std::exit(1);
}

fs::path ProgramFolder() {
  std::error_code ec;
  // The link names the running program whatever the current folder is. If it cannot be read, the
  // current folder serves instead.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

fs::path Resolve(const fs::path& Base, const std::string& Value) {
  // An empty value has to stay empty, because Base / "" would turn "not set" into the base folder
  // itself.
  if (Value.empty()) return {};
  const fs::path p(Value);
  return p.is_absolute() ? p : Base / p;
}

THostSettings ReadHostFile(const fs::path& HostFile) {
  platform::IniFile ini;
  const platform::Status status = ini.Load(HostFile.string());
  if (!status.ok()) Fail("cannot read the host file " + HostFile.string());
  // Made absolute first, so a relative --config still yields absolute paths for the files named in
  // it. With /srv/db/varnexsrv.ini the default ConfigFile becomes /srv/db/varnexsrv.scf.
  const fs::path base = fs::absolute(HostFile).parent_path();
  auto text = [&](const char* key, const char* def) { return ini.ReadString(Section, key, def); };
  auto number = [&](const char* key, std::int64_t def) {
    return static_cast<std::int32_t>(ini.ReadInteger(Section, key, def));
  };
  THostSettings h;
  h.HostFile = HostFile;
  TVARNEXServerSettings& s = h.Server;
  // The host file is UTF-8 while the server settings hold ANSI text. Administer hands these
  // settings to the engine as they are; ApplySettings converts back, since the setters it calls
  // are given UTF-8.
  s.ServerName = Utf8ToAnsi(text("Name", "MARDOC"));
  s.ServerDescription = Utf8ToAnsi(text("Description", "VARNEX Database Server"));
  s.MainAddress = text("MainAddress", LoopbackAddress);
  s.MainPort = number("MainPort", 12005);
  s.MainThreadCacheSize = number("MainThreadCacheSize", 10);
  s.AdminAddress = text("AdminAddress", LoopbackAddress);
  s.AdminPort = number("AdminPort", 12006);
  s.AdminThreadCacheSize = number("AdminThreadCacheSize", 1);
  s.EncryptedOnly = ini.ReadBool(Section, "EncryptedOnly", false);
  s.ConfigFileName = Resolve(base, text("ConfigFile", "varnexsrv.scf")).string();
  h.ConfigPasswordFile = Resolve(base, text("ConfigPasswordFile", "varnexsrv.cpw"));
  h.EncryptionPasswordFile = Resolve(base, text("EncryptionPasswordFile", "varnexsrv.epw"));
  // Both folders are empty by default, and MakePrivateFolder then does nothing for them.
  h.BackupDirectory = Resolve(base, text("BackupDirectory", ""));
  h.ExchangeDirectory = Resolve(base, text("ExchangeDirectory", ""));
  // Port 0 passes the check, as do all numbers up to 65535.
  for (std::int32_t port : {s.MainPort, s.AdminPort})
    if (port < 0 || port > 65535) Fail("a port of the host file is out of range");
  return h;
}

// The first line of a password file; nullopt when it is missing or empty.
std::optional<std::string> ReadSecret(const fs::path& File) {
  if (File.empty()) return std::nullopt;
  std::ifstream in(File);
  std::string line;
  // Just the first line counts: a file that starts with a blank line gives no secret even if text
  // follows. A trailing CR is cut below, so a file with Windows line ends gives the same password.
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return std::nullopt;
  return line;
}

// Writes a new secret file (mode 0600); fails when it exists.
void WriteSecret(const fs::path& File, const std::string& Secret) {
  // O_EXCL makes creation fail if the name exists, so a secret in use is not overwritten, and
  // O_NOFOLLOW refuses a symbolic link. The mode is given at creation, so the file is at no time
  // readable by others.
  const int fd = ::open(File.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) Fail("cannot create " + File.string() + ": " + std::strerror(errno));
  const std::string line = Secret + "\n";
  // A short write counts as failure, and fsync comes before success is reported, because a
  // configuration is about to be written that can be opened only with this password.
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // The partial file is removed, since a later --init would otherwise take the cut-off line for a
  // valid password and keep it.
  if (!ok) {
    ::unlink(File.c_str());
    Fail("cannot write " + File.string());
  }
}

// The configuration and encryption passwords from their files (the built-in one when a file
// gives none: the server then warns and keeps its admin listener on loopback).
void LoadSecrets(THostSettings& Host) {
  // The setting is assigned only when the file yields a line; otherwise it keeps the value it was
  // constructed with.
  if (auto s = ReadSecret(Host.ConfigPasswordFile)) Host.Server.ConfigPassword = Utf8ToAnsi(*s);
  if (auto s = ReadSecret(Host.EncryptionPasswordFile)) Host.Server.EncryptionPassword = Utf8ToAnsi(*s);
}

// Makes Folder and its missing parents, each 0700; an existing folder is left as it is.
void MakePrivateFolder(fs::path Folder) {
  // A path such as /a/b/ ends in an empty name, and its parent is /a/b. Dropping the slash first
  // lets the recursion below go up by one real folder at a time.
  if (!Folder.has_filename()) Folder = Folder.parent_path();
  std::error_code ec;
  // An empty path is either a setting not given or the end of the recursion on a relative path.
  // is_directory follows links, so a link to a folder is accepted as it is.
  if (Folder.empty() || fs::is_directory(Folder, ec)) return;
  // symlink_status does not follow links, so a link that leads nowhere is reported here as well.
  if (fs::exists(fs::symlink_status(Folder, ec))) Fail(Folder.string() + " is no folder");
  MakePrivateFolder(Folder.parent_path());
  if (::mkdir(Folder.c_str(), 0700) == 0) return;
  // Saved at once because the is_directory call below can change errno before the message is
  // built.
  const int error = errno;
  // EEXIST with a folder in place means that someone else made it between the check and the mkdir,
  // which is just as good.
  if (error != EEXIST || !fs::is_directory(Folder, ec))
    Fail("cannot create " + Folder.string() + ": " + std::strerror(error));
}

bool IsBuiltInPassword(const std::string& Password) {
  return Password == DefaultEnginePassword || Password == DefaultClientRemotePassword;
}

// A user's password: stdin's first line when stdin is no terminal, else a new one, printed.
std::string UserPassword(const std::string& UserName) {
  std::string password;
  // Input that is empty or starts with a blank line, such as /dev/null, leaves the password empty
  // and falls through to a generated one.
  if (!isatty(STDIN_FILENO)) {
    std::getline(std::cin, password);
    while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) password.pop_back();
  }
  if (password.empty()) {
    password = RandomServerPassword();
    // The password is printed before the engine is opened, so it appears even if the command then
    // fails.
    std::cout << "Password of " << UserName << ": " << password << std::endl;
  }
  // Tested after both branches, so the rule holds for a piped password and for a generated one.
  if (IsBuiltInPassword(password)) Fail("a built-in password is refused; choose another one");
  return password;
}

TVARNEXRights ParseRights(const std::string& Text) {
  // The position in this list is the number of the right, so "read,update" gives RightBit(0) |
  // RightBit(2). The order must follow the numbering of the rights, with restore last, or names
  // would grant the wrong ones.
  static const char* const names[] = {"read",  "insert", "update",   "delete", "create", "alter",
                                      "drop",  "rename", "maintain", "backup", "restore"};
  if (strcasecmp(Text.c_str(), "all") == 0) return RightBit(drRestore + 1) - 1;
  TVARNEXRights rights = 0;
  std::stringstream list(Text);
  std::string name;
  // Names are split at commas and not trimmed: "read, insert" fails on " insert" and
  // "read,,insert" on the empty name. A comma at the very end adds no name and is accepted.
  while (std::getline(list, name, ',')) {
    bool found = false;
    for (unsigned i = 0; i < std::size(names); ++i)
      if (strcasecmp(name.c_str(), names[i]) == 0) {
        rights |= RightBit(i);
        found = true;
      }
    if (!found) Fail("unknown right \"" + name + "\" (read, insert, update, delete, create, alter, drop, "
                     "rename, maintain, backup, restore or all)");
  }
  // Every accepted name sets a bit and an unknown one has already ended the program, so this is
  // reached with 0 only for an empty list.
  if (rights == 0) Fail("no right given");
  return rights;
}

// ---- Log ----------------------------------------------------------------------------------

// The last 10,000 entries.
TVARNEXServerLogRing KeptLog;

void WriteLogLine(const TVARNEXLogRecord& Record) {
  static const char* const categories[] = {"information", "warning", "error"};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  DecodeDate(Record.DateTime, year, month, day);
  DecodeTime(Record.DateTime, hour, minute, second, ms);
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  // A category beyond the three names is shown as information, which also keeps the index inside
  // the table.
  std::string line = std::string(stamp) + " " +
                     (Record.Category < 3 ? categories[Record.Category] : "information") + ": " +
                     AnsiToUtf8(GetLogText(Record.TextLength, Record.Text));
  const std::string user = AnsiToUtf8(GetLogText(Record.ClientUserLength, Record.ClientUser));
  const std::string address = GetLogText(Record.ClientAddressLength, Record.ClientAddress);
  if (!user.empty() || !address.empty()) line += " (" + user + (address.empty() ? "" : "@" + address) + ")";
  line += "\n";
  // One write per entry, so that lines of threads never mix.
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

void InstallLog(TVARNEXEngineInstance& Engine) {
  // Entries go both to standard error and to the ring that the two callbacks below read from. The
  // ring is global, so it outlives the engine that calls them.
  Engine.OnServerLogEvent = [](TVARNEXEngineInstance*, const TVARNEXLogRecord& Record) {
    WriteLogLine(Record);
    KeptLog.Add(Record);
  };
  Engine.OnServerLogCount = [](TVARNEXEngineInstance*, std::int32_t& Count) { Count = KeptLog.Count(); };
  // Numbers from 0, oldest first; others leave the record zero-filled.
  Engine.OnServerLogRecord = [](TVARNEXEngineInstance*, std::int32_t Number, TVARNEXLogRecord& Record) {
    KeptLog.Get(Number, Record);
  };
}

void ApplySettings(TVARNEXEngineInstance& Engine, const THostSettings& Host) {
  const TVARNEXServerSettings& s = Host.Server;
  Engine.SetEngineType(etServer);
  // The lock file lies beside the configuration file. Administer builds the same path, so a
  // command and a running server name the same file; the two expressions must stay alike.
  Engine.SetLockFileName((fs::path(s.ConfigFileName).parent_path() / "varnex.lck").string());
  Engine.SetServerName(AnsiToUtf8(s.ServerName));
  Engine.SetServerDescription(AnsiToUtf8(s.ServerDescription));
  Engine.SetServerMainAddress(s.MainAddress);
  Engine.SetServerMainPort(s.MainPort);
  Engine.SetServerMainThreadCacheSize(s.MainThreadCacheSize);
  Engine.SetServerAdminAddress(s.AdminAddress);
  Engine.SetServerAdminPort(s.AdminPort);
  Engine.SetServerAdminThreadCacheSize(s.AdminThreadCacheSize);
  Engine.SetServerEncryptedOnly(s.EncryptedOnly);
  Engine.SetServerEncryptionPassword(AnsiToUtf8(s.EncryptionPassword));
  Engine.SetServerConfigFileName(s.ConfigFileName);
  Engine.SetServerConfigPassword(AnsiToUtf8(s.ConfigPassword));
}

// ---- Serving ------------------------------------------------------------------------------

int Serve(THostSettings& Host) {
  // The passwords have to be loaded before the next check, which would otherwise see the built-in
  // one even where a file supplies another.
  LoadSecrets(Host);
  if (Host.Server.EncryptedOnly && Host.Server.EncryptionPassword == DefaultEnginePassword)
    Fail("EncryptedOnly needs an encryption password of its own (EncryptionPasswordFile)");
  // A folder that cannot be made ends the program here, before anything has been started.
  MakePrivateFolder(Host.BackupDirectory);
  MakePrivateFolder(Host.ExchangeDirectory);
  // Signals are taken by sigwait below; every thread started from here on has them blocked.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Threads inherit the mask of the one that creates them, so this must come before the engine. A
  // thread with SIGTERM unblocked could receive it, and its default action would end the process
  // without the shutdown below.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  TVARNEXEngineInstance engine;
  InstallDatabaseServer(*engine.Handle(),
                        {Utf8ToAnsi(Host.BackupDirectory.string()), Utf8ToAnsi(Host.ExchangeDirectory.string())});
  // The log and the settings are in place before SetActive, so messages of the start itself are
  // written and the listeners open with the values of the host file.
  InstallLog(engine);
  ApplySettings(engine, Host);
  try {
    engine.SetActive(true);
  } catch (const std::exception& e) {
    std::cerr << "varnexsrv: cannot start: " << e.what() << "\n";
    try {
      // A start that failed halfway may leave parts running. An error during this clean-up is
      // dropped, as the cause of the failed start has been reported already.
      engine.SetActive(false);
    } catch (const std::exception&) {
    }
    return 1;
  }
  if (Host.Server.UsesDefaultPasswords())
    std::cerr << "varnexsrv: a built-in password is in force; set ConfigPasswordFile and "
                 "EncryptionPasswordFile (varnexsrv --init)\n";

  int signal = 0;
  // The main thread sleeps here for as long as the server runs. Both signals lead to the same
  // shutdown, so the number received is not looked at.
  sigwait(&stop, &signal);
  // Listeners close (their connections end and the sessions with them), then the server goes
  // and its configuration is saved.
  int rc = 0;
  try {
    TVARNEXServerConfiguration* config = nullptr;
    if (TVARNEXServerManager* server = engine.Handle()->ServerManager()) {
      // The listeners stop before the configuration is read, and the configuration belongs to the
      // server manager, so it is used before the engine is made inactive.
      engine.Handle()->StopMainServer();
      engine.Handle()->StopAdminServer();
      config = &server->ServerConfiguration();
      TVARNEXServerConfig current;
      // The values are read and handed back unchanged; the call is made for its effect of writing
      // the configuration.
      config->GetServer(current);
      config->ModifyServer(current);
    }
    engine.SetActive(false);
  } catch (const std::exception& e) {
    std::cerr << "varnexsrv: stopping: " << e.what() << "\n";
    rc = 1;
  }
  return rc;
}

// ---- Commands -----------------------------------------------------------------------------

// Runs Work against the server's configuration without opening a listener; the configuration
// is written by every change.
template <typename F>
int Administer(THostSettings& Host, F Work) {
  // Work reports errors by throwing. Calling Fail from inside it would leave the process without
  // the Reset at the end.
  LoadSecrets(Host);
  TVARNEXEngineManager engine;
  engine.IsServer = true;
  InstallDatabaseServer(engine);
  // Information entries are dropped so that a command's terminal shows its own output plus
  // warnings and errors.
  engine.Events.OnServerLogEvent = [](const TVARNEXLogRecord& Record) {
    if (Record.Category != lcInformation) WriteLogLine(Record);
  };
  int rc = 0;
  try {
    engine.Initialize((fs::path(Host.Server.ConfigFileName).parent_path() / "varnex.lck").string(), Host.Server);
    Work(engine);
  } catch (const std::exception& e) {
    std::cerr << "varnexsrv: " << e.what() << "\n";
    rc = 1;
  }
  // Placed after the try block, so the engine is reset whether Initialize, Work or neither failed.
  engine.Reset();
  return rc;
}

int Init(THostSettings& Host) {
  const fs::path scf = ServerConfigFileName(Host.Server.ConfigFileName);
  // Checked before the password files are touched, so --init on an existing set-up changes
  // nothing.
  if (fs::exists(scf)) Fail(scf.string() + " exists already");
  // A file that already holds a password is kept. This step must come before Administer, which
  // loads the passwords from these files and writes the configuration with them.
  for (const fs::path& file : {Host.ConfigPasswordFile, Host.EncryptionPasswordFile})
    if (!file.empty() && !ReadSecret(file)) {
      std::error_code ec;
      // WriteSecret refuses an existing file, so an empty one has to go first. A failure here is
      // ignored because WriteSecret then stops with its own message.
      fs::remove(file, ec);  // an empty one
      WriteSecret(file, RandomServerPassword());
    }
  const int rc = Administer(Host, [&](TVARNEXEngineManager& engine) {
    TVARNEXServerConfig config;
    engine.GetServerConfig(config);
    engine.ModifyServerConfig(config);  // writes the new file
    // The cast is not checked at run time; it relies on the installed server manager being of this
    // type.
    auto& manager = static_cast<TVARNEXTCPServerManager&>(*engine.ServerManager());
    std::cout << "Configuration " << scf.string() << "\n"
              << "Configuration password in " << Host.ConfigPasswordFile.string() << "\n"
              << "Encryption password in " << Host.EncryptionPasswordFile.string() << "\n"
              << "Administrator Admin, password in " << manager.Configuration().AdminPasswordFile() << "\n";
  });
  return rc;
}

void Usage() {
  std::cerr << "usage: varnexsrv [--config FILE] [--init | --add-user NAME [--admin] | --password NAME |\n"
               "                 --add-database NAME DIR | --grant USER DB RIGHT,...|all]\n";
  // Wrong usage exits with 2, while Fail and failed commands give 1.
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fs::path hostFile = ProgramFolder() / "varnexsrv.ini";
  std::string command;
  std::vector<std::string> operands;
  bool admin = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances the loop's own index, so an operand taken here is not looked at again as an option.
    // The reference a stays valid, as args itself does not change.
    auto next = [&]() -> std::string {
      if (i + 1 >= args.size()) Usage();
      return args[++i];
    };
    if (a == "--config") {
      hostFile = next();
    } else if (a == "--admin") {
      admin = true;
    } else if (a == "--init" || a == "--add-user" || a == "--password" || a == "--add-database" ||
               a == "--grant") {
      // One command per run; --config and --admin may stand before or after it.
      if (!command.empty()) Usage();
      command = a;
      // The number of operands each command takes: none for --init, two for --add-database, three
      // for --grant and one for the two user commands.
      const int count = a == "--init" ? 0 : a == "--add-database" ? 2 : a == "--grant" ? 3 : 1;
      for (int k = 0; k < count; ++k) operands.push_back(next());
    } else {
      Usage();
    }
  }
  // Tested after the loop because --admin may come before the command it belongs to.
  if (admin && command != "--add-user") Usage();
  THostSettings host = ReadHostFile(hostFile);

  if (command.empty()) return Serve(host);
  if (command == "--init") return Init(host);
  // A wrong path ends here, before UserPassword reads or prints a password for a server that is
  // not there.
  if (!fs::exists(ServerConfigFileName(host.Server.ConfigFileName)))
    Fail("no configuration " + ServerConfigFileName(host.Server.ConfigFileName) + " (varnexsrv --init makes one)");
  if (command == "--add-user") {
    const std::string password = UserPassword(operands[0]);
    return Administer(host, [&](TVARNEXEngineManager& engine) {
      TVARNEXServerUser user;
      user.Password = Utf8ToAnsi(password);
      user.MaxConnections = NewUserMaxConnections;
      user.IsAdministrator = admin;
      engine.AddServerUser(Utf8ToAnsi(operands[0]), user);
    });
  }
  if (command == "--password") {
    const std::string password = UserPassword(operands[0]);
    return Administer(host, [&](TVARNEXEngineManager& engine) {
      engine.ModifyServerUserPassword(Utf8ToAnsi(operands[0]), Utf8ToAnsi(password));
    });
  }
  if (command == "--add-database") {
    std::error_code ec;
    // A relative folder is taken from the current folder, unlike the paths in the host file. It is
    // stored as an absolute path, so it does not depend on where the server is started.
    const fs::path dir = fs::absolute(operands[1], ec);
    if (ec || !fs::is_directory(dir)) Fail("no folder " + operands[1]);
    return Administer(host, [&](TVARNEXEngineManager& engine) {
      TVARNEXServerDatabase database;
      database.Directory = Utf8ToAnsi(dir.string());
      engine.AddServerDatabase(Utf8ToAnsi(operands[0]), database);
    });
  }
  // --grant
  const TVARNEXRights rights = ParseRights(operands[2]);
  // The rights were parsed before this point, so a misspelt name ends the program with no engine
  // open.
  return Administer(host, [&](TVARNEXEngineManager& engine) {
    const std::string user = Utf8ToAnsi(operands[0]), database = Utf8ToAnsi(operands[1]);
    TVARNEXNameList users;
    engine.GetServerDatabaseUserNames(database, users);
    bool present = false;
    // User names are compared without regard to case, so a grant to "ANN" changes the entry of
    // "ann" instead of adding a second one.
    for (const std::string& u : users) present |= strcasecmp(u.c_str(), user.c_str()) == 0;
    if (present)
      engine.ModifyServerDatabaseUser(database, user, rights);
    else
      engine.AddServerDatabaseUser(database, user, rights);
  });
}
