// The database server's configuration and its crash-safe file.
#include "engine/server/varnexsv_config.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

namespace {

// 256 << 20 is 268,435,456 bytes. ReadWholeFile tests the size against it before resizing its
// buffer, so an oversized or wrongly named file is refused without a huge allocation. A file of
// exactly this size still passes.
constexpr std::int64_t MaxConfigFileSize = std::int64_t{256} << 20;

// Saturates instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464, and -5
// becomes 0. A caller that sends a too large limit therefore gets the highest one, not a small
// arbitrary one.
std::uint16_t To16(std::int32_t value) {
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(value, 0, 65535));
}

// Call it directly after the failed operation, because the message comes from the last OS error
// and another system call may replace that. The text is built before the throw, so the callers'
// cleanup guards, which close and delete files during unwinding, cannot disturb it.
[[noreturn]] void FailOS(const std::string& what, const std::string& name) {
  throw std::runtime_error(what + " " + name + ": " + SystemErrorMessage(LastOSError()));
}

// Anything under the name, whatever its time stamp (FileExistsOnDisk misses files dated
// outside the DOS range); a folder counts, and then fails to load.
bool EntryThere(const std::string& name) { return DiskFileSize(name) >= 0 || DirectoryExistsOnDisk(name); }

// Keeps the final separator: "\data\server.scf" gives "\data\", and a bare "server.scf" gives an
// empty string. Both kinds of slash are accepted, since ConfigFile is used as it was set.
std::string FolderOf(const std::string& name) {
  const std::size_t cut = name.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

// On false, error holds a phrase without the file name, which callers put into their own message.
// bytes may already have been resized by then, so its content counts only after true.
bool ReadWholeFile(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& error) {
  const TVARNEXFileHandle h = OpenFileHandle(name, true, false, false, false);
  if (h == InvalidFileHandle) {
    error = "cannot be opened: " + SystemErrorMessage(LastOSError());
    return false;
  }
  // Closes the handle on each of the returns below, including when resize throws for lack of
  // memory.
  TVARNEXScopeGuard close([&] { CloseFileHandle(h); });
  const std::int64_t size = FileHandleSize(h);
  if (size < 0 || size > MaxConfigFileSize) {
    error = size < 0 ? "its size cannot be read" : "it is too large";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  // A file that shrinks between the size query and the read yields fewer bytes than asked for and
  // is reported as a failure, so a truncated configuration is never handed on as a whole one.
  if (ReadFileHandleAt(h, 0, bytes.data(), size) != size) {
    error = "a read came short";
    return false;
  }
  return true;
}

// Writes name.tmp (owner only), syncs it, renames it over name and syncs the folder: name
// holds either its old bytes or all the new ones.
void WriteFileSafely(const std::string& name, const std::uint8_t* data, std::size_t size) {
  // The temporary file sits in the same folder as the target, which keeps the final rename within
  // one file system; a rename across file systems could not replace the target in one step.
  const std::string tmp = name + ".tmp";
  DeleteDiskFile(tmp);  // left by a save that died
  const TVARNEXFileHandle h = CreateNewFileHandle(tmp, true);
  if (h == InvalidFileHandle) FailOS("cannot create", tmp);
  {
    // Runs after the handle's guard below has closed it.
    auto remove = OnFailure([&] { DeleteDiskFile(tmp); });
    {
      // This inner scope ends before the rename, so the file is closed by the time it takes over
      // the real name.
      TVARNEXScopeGuard close([&] { CloseFileHandle(h); });
      const TVARNEXWriteSpan span{data, size};
      if (WriteFileHandleGather(h, 0, &span, 1) != static_cast<std::int64_t>(size)) FailOS("cannot write", tmp);
      // The data must reach the disk before the rename does. In the other order a power loss could
      // leave the real name pointing at a file whose content was never written.
      if (!FlushFileHandle(h)) FailOS("cannot sync", tmp);
    }
    if (!ReplaceDiskFile(tmp, name)) FailOS("cannot rename over", name);
  }
  // A failure here throws although the new file already stands under its name. The save then
  // counts as failed, the configuration stays dirty, and the same content is written again at the
  // next attempt.
  if (!FlushDiskFolder(FolderOf(name))) FailOS("cannot sync the folder of", name);
}

}  // namespace

// Turns a configured path into an absolute one with backslashes, working on the text alone without
// asking the disk. With the current directory /srv/app, "../db/" becomes "\srv\app\..\db\", and
// ".." removes "app", which leaves "\srv\db\". An empty path yields the current directory.
std::string ExpandServerPath(const std::string& Path) {
  std::string full = SlashesToBackslashes(Path);
  if (full.empty() || full[0] != '\\') {
    full = AddTrailingBackslash(SlashesToBackslashes(CurrentDirectory())) + full;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound is <= so that a path ending in a separator gives one last empty part, which is
  // skipped below. start then becomes size + 1 and the loop ends.
  while (start <= full.size()) {
    std::size_t end = full.find('\\', start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      // A ".." at the root has nothing to remove and is dropped, so "\..\x" becomes "\x".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "\\" + part;
  // The parts carry no trailing separator, so one that the input had is put back here.
  if (!full.empty() && full.back() == '\\') out += "\\";
  // A path such as "\a\.." loses all its parts; the root is returned rather than an empty string.
  return out.empty() ? "\\" : out;
}

// Engine is kept by reference and is used by every load and save, the one in the destructor
// included, so it must outlive this object. The cipher is ready from the start with the default
// password; SetPassword derives it in the same way.
TVARNEXFileServerConfiguration::TVARNEXFileServerConfiguration(TVARNEXEngineManager& Engine,
                                                               TVARNEXServerLog Log)
    : FEngine(Engine), FLog(std::move(Log)) {
  FPassword = DefaultEnginePassword;
  TMD5Digest digest;
  MD5String(FPassword, digest);
  FEngine.CryptoInit(&digest, sizeof digest, FCipher);
}

// Changed() saves each change at once, so there is normally nothing left to do here. This is a
// last try for a change whose write failed earlier.
TVARNEXFileServerConfiguration::~TVARNEXFileServerConfiguration() {
  TLock lock(FSection);
  if (FIsDirty && !ConfigFile.empty()) WriteToFileLocked();
}

// Derived from ConfigFile at each call, so the backup and the administrator password file follow
// when ConfigFile is set to another name.
std::string TVARNEXFileServerConfiguration::BackupFile() const {
  return ForceFileExtension(ConfigFile, ".scf", ".scb");
}

std::string TVARNEXFileServerConfiguration::AdminPasswordFile() const {
  return ForceFileExtension(ConfigFile, ".scf", ".adm");
}

// Loading and saving call this while they hold FSection. A log function that waits for another
// thread which needs this configuration would therefore block for good.
void TVARNEXFileServerConfiguration::Log(TLogCategory Category, const std::string& Text) {
  if (FLog) FLog(Category, leConfiguration, Text);
}

TVARNEXDateTime TVARNEXFileServerConfiguration::Now() const { return Clock ? Clock() : LocalNow(); }

// ---- File --------------------------------------------------------------------------------

void TVARNEXFileServerConfiguration::SetPassword(const std::string& Value) {
  TLock lock(FSection);
  if (SameName(Value, FPassword)) return;
  // Only the cipher changes here. The content is not marked dirty, so a file on disk stays
  // encrypted under the former password until the next save, and a file with its own password
  // needs this call before ReadFromFile.
  FPassword = Value;
  TMD5Digest digest;
  MD5String(FPassword, digest);
  FEngine.CryptoInit(&digest, sizeof digest, FCipher);
}

bool TVARNEXFileServerConfiguration::IsDirty() {
  TLock lock(FSection);
  return FIsDirty;
}

// The file begins with an 8-byte version in clear, which decides how the rest is read: below
// ConfigVersion400 the body is parsed as it stands, otherwise it is decrypted and decompressed
// first. The caller holds FSection, because FCipher is shared with SetPassword and saving.
bool TVARNEXFileServerConfiguration::LoadFile(const std::string& Name,
                                              TVARNEXConfigurationContent& Content,
                                              std::string& Error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(Name, bytes, Error)) return false;
  // Without this check the subtraction bytes.size() - 8 below would wrap to a huge length for a
  // file that is shorter than its version.
  if (bytes.size() < 8) {
    Error = "it holds no version";
    return false;
  }
  std::int64_t version;
  // Copied in the machine's own byte order, the same way WriteToFileLocked stores it.
  std::memcpy(&version, bytes.data(), 8);
  if (version < ConfigVersion400) {
    return ReadPreV4ConfigurationBody(bytes.data() + 8, bytes.size() - 8, Content, Error);
  }
  TVARNEXByteBuffer body;
  try {
    // Undoes the save in reverse order: saving compresses and then encrypts in place, so the bytes
    // are decrypted in place and then decompressed.
    FEngine.Decrypt(FCipher, bytes.data() + 8, bytes.size() - 8);
    FEngine.Decompress(bytes.data() + 8, bytes.size() - 8, body);
  } catch (const std::exception&) {
    // Damage and a wrong password look alike at this point, which is why the message names both.
    Error = "its body does not decompress (damaged, or another password)";
    return false;
  }
  return ReadConfigurationBody(body.data(), body.size(), version, Content, Error);
}

// Tries the configuration file, then its backup, and falls back to defaults only if neither
// exists. If files exist but none can be used it returns false with Error set, rather than
// starting with a default administrator. On failure the content stays empty, so no user can log
// in.
bool TVARNEXFileServerConfiguration::ReadFromFile(std::string& Error) {
  TLock lock(FSection);
  FContent = TVARNEXConfigurationContent{};
  FIsDirty = false;
  // Stays false when the content comes from the backup. The next save then skips copying the
  // damaged configuration file over the good backup.
  FFileIsGood = false;
  const std::string backup = BackupFile();
  const bool fileExists = EntryThere(ConfigFile);
  const bool backupExists = EntryThere(backup);
  if (!fileExists && !backupExists) {
    SetDefaultLocked();
    // Defaults alone are not saved; the configuration file first appears with the first change.
    // Until then each start builds them anew, and AdminPassword keeps the password stable by
    // reading it back from its own file.
    FIsDirty = false;
    return true;
  }
  // Filled and converted as a local object and moved into FContent only at the end, so an error on
  // the way never leaves half of a configuration in use.
  TVARNEXConfigurationContent content;
  std::string fileError = "it is missing";
  // With no file the test stops before LoadFile, and fileError keeps its initial "it is missing"
  // for the message.
  if (fileExists && LoadFile(ConfigFile, content, fileError)) {
    FFileIsGood = true;
  } else {
    Log(lcError, "Configuration file " + ConfigFile + " corrupted or invalid (" + fileError +
                     "), loading the backup " + backup);
    std::string backupError = "it is missing";
    if (!backupExists || !LoadFile(backup, content, backupError)) {
      Error = "Configuration file " + ConfigFile + " and its backup are corrupted or invalid (" +
              fileError + "; " + backupError + "), server not started";
      Log(lcError, Error);
      return false;
    }
  }
  try {
    // LoginUser checks a password against a stored hash, so an entry that is not yet in hash form
    // is converted here. The content is not marked dirty by this; the hashes reach the file with
    // the next save of any change.
    for (auto& [name, user] : content.Users) {
      if (!IsServerPasswordHash(user.Password)) user.Password = HashServerPassword(user.Password, HashIterations);
    }
  } catch (const std::exception& e) {
    Error = e.what();
    return false;
  }
  FContent = std::move(content);
  return true;
}

bool TVARNEXFileServerConfiguration::WriteToFile() {
  TLock lock(FSection);
  return WriteToFileLocked();
}

// Needs FSection held. Every failure, a missing file name included, ends in the catch below as a
// log entry and false, and FIsDirty stays true, so the next change or the destructor tries again.
bool TVARNEXFileServerConfiguration::WriteToFileLocked() {
  if (!FIsDirty) return true;
  try {
    if (ConfigFile.empty()) throw std::runtime_error("no configuration file is set");
    const std::vector<std::uint8_t> body = WriteConfigurationBody(FContent);
    TVARNEXByteBuffer packed;
    FEngine.Compress(body.data(), body.size(), packed, 9);
    // The buffer is sized before encryption, which works in place and leaves the length as it is:
    // 1000 compressed bytes give a file of 1008.
    std::vector<std::uint8_t> file(8 + packed.size());
    std::memcpy(file.data(), &ConfigFileVersion, 8);
    // The version in front stays unencrypted, since LoadFile must read it before it knows whether
    // the body needs the cipher.
    FEngine.Encrypt(FCipher, packed.data(), packed.size());
    std::memcpy(file.data() + 8, packed.data(), packed.size());
    // Only a file that this object has itself loaded or written successfully is worth keeping as
    // the backup. A first save has none, and after a load from the backup the old file is known to
    // be bad.
    if (FFileIsGood && EntryThere(ConfigFile)) {
      std::vector<std::uint8_t> old;
      std::string error;
      if (!ReadWholeFile(ConfigFile, old, error)) {
        throw std::runtime_error("cannot copy " + ConfigFile + " to its backup: " + error);
      }
      // The backup must be complete before the configuration file is touched. With A on disk and B
      // being saved, the backup becomes A first and the file then becomes B, so a crash at any
      // point leaves at least one readable copy.
      WriteFileSafely(BackupFile(), old.data(), old.size());
    }
    WriteFileSafely(ConfigFile, file.data(), file.size());
  } catch (const std::exception& e) {
    Log(lcError, std::string("Server could not save configuration file to disk - ") + e.what());
    return false;
  }
  FIsDirty = false;
  // What was just written can serve as the backup at the next save, even if the file found at the
  // start was damaged.
  FFileIsGood = true;
  return true;
}

// Ends each change that must be saved; the caller holds FSection. It returns true even if the save
// fails, because the change is already in effect in memory; the failure shows in the log and in
// IsDirty(). Callers write "erase(...) != 0 && Changed()" so that nothing is saved when nothing
// was altered.
bool TVARNEXFileServerConfiguration::Changed() {
  FIsDirty = true;
  WriteToFileLocked();
  return true;
}

// Takes the first source that gives a password: DefaultAdminPassword, then the password file, then
// a new random one that is written to that file for the operator to read and for the next start to
// find.
std::string TVARNEXFileServerConfiguration::AdminPassword() {
  if (!DefaultAdminPassword.empty()) return DefaultAdminPassword;
  const std::string name = AdminPasswordFile();
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (EntryThere(name) && ReadWholeFile(name, bytes, error)) {
    // The file is written with a line end, and an editor may add more; these are removed, or they
    // would count as part of the password.
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) return text;
  }
  const std::string password = RandomServerPassword();
  const std::string line = password + "\n";
  const TVARNEXFileHandle h = CreateNewFileHandle(name, true);
  bool written = h != InvalidFileHandle;
  if (written) {
    written = WriteFileHandle(h, line.data(), static_cast<std::int32_t>(line.size())) ==
                  static_cast<std::int32_t>(line.size()) &&
              FlushFileHandle(h);
    CloseFileHandle(h);
  }
  if (!written) {
    // The entry names the file but leaves the password out of the log. The generated password is
    // returned and used all the same.
    Log(lcWarning, "The default administrator's password could not be written to " + name +
                       "; set it in the server settings");
  }
  return password;
}

void TVARNEXFileServerConfiguration::SetDefault() {
  TLock lock(FSection);
  SetDefaultLocked();
}

// Needs FSection held and expects empty content, as ReadFromFile leaves it: push_back and emplace
// add to what is there, so an Admin who already exists would keep his entry.
void TVARNEXFileServerConfiguration::SetDefaultLocked() {
  // CheckIPAddress refuses an address that no pattern here matches, so without "*" a new server
  // would admit nobody through that check.
  FContent.AuthorizedAddresses.push_back("*");
  FContent.DenyLogins = false;
  FContent.MaxConnections = 100;
  FContent.Timeout = 300;
  FContent.DeadSessionInterval = 30;
  FContent.DeadSessionExpires = 43200;
  FContent.MaxDeadSessions = 64;
  FContent.TemporaryDirectory = TempDirectory();
  TVARNEXConfigUser admin;
  admin.FullName = "Server Administrator";
  admin.Password = HashServerPassword(AdminPassword(), HashIterations);
  admin.Description =
      "Default Administrator - For security reasons please remove after establishing existing "
      "users and administrators";
  admin.Administrator = true;
  admin.MaxConnections = 100;
  FContent.Users.emplace("Admin", std::move(admin));
}

void TVARNEXFileServerConfiguration::CheckTemporaryDirectory() {
  TLock lock(FSection);
  // A reference into FContent, so the assignment below changes the setting itself. It is not
  // marked dirty, and the replacement reaches the file only along with some other change.
  std::string& dir = FContent.TemporaryDirectory;
  if (TrimText(dir).empty()) {
    dir = TempDirectory();
  } else if (!DirectoryExistsOnDisk(dir)) {
    CreateDirectoryPath(dir);  // a failure leaves the name
  }
}

// ---- Checks ------------------------------------------------------------------------------

TVARNEXRights TVARNEXFileServerConfiguration::GetAdminRights() { return RightBit(drRestore + 1) - 1; }

// The first pattern that matches in map order decides; rights of several matching entries are
// neither combined nor ranked by how exact they are. If "*" comes before "Ann*", the user Anna
// gets the rights of "*". No match gives 0, which is no rights.
TVARNEXRights TVARNEXFileServerConfiguration::MatchRights(const TVARNEXNameMap<TVARNEXRights>& Users,
                                                          const std::string& UserName) {
  for (const auto& [pattern, rights] : Users) {
    if (WildcardMatch(UserName, pattern, false, false)) return rights;
  }
  return 0;
}

// For callers that already hold FSection. The name is looked up as an exact entry, not as a
// pattern, and an unknown user is no administrator.
bool TVARNEXFileServerConfiguration::IsAdministratorLocked(const std::string& UserName) const {
  auto it = FContent.Users.find(UserName);
  return it != FContent.Users.end() && it->second.Administrator;
}

// An address needs at least one authorized pattern and no blocked one, so blocking wins: with "*"
// authorized, an address that also matches a blocked pattern is refused. An empty authorized list
// refuses every address.
bool TVARNEXFileServerConfiguration::CheckIPAddress(const std::string& RemoteIPAddress) {
  TLock lock(FSection);
  auto matches = [&](const std::string& pattern) { return WildcardMatch(RemoteIPAddress, pattern, false, false); };
  return std::any_of(FContent.AuthorizedAddresses.begin(), FContent.AuthorizedAddresses.end(), matches) &&
         std::none_of(FContent.BlockedAddresses.begin(), FContent.BlockedAddresses.end(), matches);
}

bool TVARNEXFileServerConfiguration::LoginUser(const std::string& UserToLogin,
                                               const std::string& PasswordToUse) {
  // The hash is copied under the lock and verified after its release. Verification is slow by
  // design and would otherwise hold up every thread that needs the configuration, while a
  // reference could dangle if the user were deleted meanwhile.
  std::string stored;
  {
    TLock lock(FSection);
    auto it = FContent.Users.find(UserToLogin);
    if (it == FContent.Users.end()) return false;
    stored = it->second.Password;
  }
  return VerifyServerPassword(stored, PasswordToUse);
}

// Tests the limit and takes the place in one step under the lock, so two logins cannot both get
// the last one. Each true must be matched by one DisconnectUser. With a limit of 2 and 2 open, 3 >
// 2 refuses; a limit of 0 refuses everyone.
bool TVARNEXFileServerConfiguration::CheckUserMaxConnections(const std::string& UserName) {
  TLock lock(FSection);
  auto it = FContent.Users.find(UserName);
  if (it == FContent.Users.end()) return false;
  TVARNEXConfigUser& user = it->second;
  if (user.CurConnections + 1 > user.MaxConnections) return false;
  ++user.CurConnections;
  return true;
}

void TVARNEXFileServerConfiguration::DisconnectUser(const std::string& UserName) {
  TLock lock(FSection);
  auto it = FContent.Users.find(UserName);
  // The user may have been deleted and added again since the login, with the count back at 0; the
  // test keeps it from wrapping below zero.
  if (it != FContent.Users.end() && it->second.CurConnections > 0) --it->second.CurConnections;
}

bool TVARNEXFileServerConfiguration::CheckForAdministrator(const std::string& UserName) {
  TLock lock(FSection);
  return IsAdministratorLocked(UserName);
}

// An administrator passes without an entry in the right list, but the database must exist for him
// too. Other users need the read right; having only other rights is not enough. DataPath is
// written only when the result is true.
bool TVARNEXFileServerConfiguration::CheckForDatabase(const std::string& UserName,
                                                      const std::string& DatabaseName,
                                                      std::string& DataPath) {
  TLock lock(FSection);
  auto it = FContent.Databases.find(DatabaseName);
  if (it == FContent.Databases.end()) return false;
  if (!IsAdministratorLocked(UserName) && (MatchRights(it->second.AuthorizedUsers, UserName) & RightBit(drRead)) == 0)
    return false;
  // The path is stored as configured and made absolute at each use, so a relative one follows the
  // server's current directory.
  DataPath = ExpandServerPath(it->second.Path);
  return true;
}

TVARNEXRights TVARNEXFileServerConfiguration::GetDatabaseRights(const std::string& UserName,
                                                                const std::string& DatabaseName) {
  TLock lock(FSection);
  // Administrators are answered before the database is looked up and get full rights even for a
  // name that does not exist; other users get 0 for such a name.
  if (IsAdministratorLocked(UserName)) return GetAdminRights();
  auto it = FContent.Databases.find(DatabaseName);
  return it == FContent.Databases.end() ? 0 : MatchRights(it->second.AuthorizedUsers, UserName);
}

bool TVARNEXFileServerConfiguration::CheckForProcedure(const std::string& UserName,
                                                       const std::string& ProcedureName) {
  TLock lock(FSection);
  auto it = FContent.Procedures.find(ProcedureName);
  if (it == FContent.Procedures.end()) return false;
  // Any right at all admits a user to a procedure, unlike a database, where the read right is
  // required.
  return IsAdministratorLocked(UserName) || MatchRights(it->second.AuthorizedUsers, UserName) != 0;
}

// ---- Lists -------------------------------------------------------------------------------

namespace {

// Lists the keys in map order, replacing what the list held. The map is read in place, so callers
// hold FSection.
template <typename Map>
void Names(const Map& map, TVARNEXNameList& list) {
  list.clear();
  for (const auto& entry : map) list.push_back(entry.first);
}

}  // namespace

void TVARNEXFileServerConfiguration::GetDatabaseList(const std::string& UserName, bool CheckForAdmin,
                                                     TVARNEXNameList& List) {
  TLock lock(FSection);
  List.clear();
  // With CheckForAdmin false the user name is not looked at and every database is listed.
  // Otherwise the test is that of CheckForDatabase, so a user sees the names that he could open.
  const bool all = !CheckForAdmin || IsAdministratorLocked(UserName);
  for (const auto& [name, db] : FContent.Databases) {
    if (all || (MatchRights(db.AuthorizedUsers, UserName) & RightBit(drRead)) != 0) List.push_back(name);
  }
}

void TVARNEXFileServerConfiguration::GetProcedureList(const std::string& UserName, bool CheckForAdmin,
                                                      TVARNEXNameList& List) {
  TLock lock(FSection);
  List.clear();
  // Follows the rule of CheckForProcedure: any right is enough to see the name.
  const bool all = !CheckForAdmin || IsAdministratorLocked(UserName);
  for (const auto& [name, proc] : FContent.Procedures) {
    if (all || MatchRights(proc.AuthorizedUsers, UserName) != 0) List.push_back(name);
  }
}

// ---- Users -------------------------------------------------------------------------------

void TVARNEXFileServerConfiguration::GetUserList(TVARNEXNameList& List) {
  TLock lock(FSection);
  Names(FContent.Users, List);
}

bool TVARNEXFileServerConfiguration::GetUser(const std::string& UserName, TVARNEXServerUser& User) {
  TLock lock(FSection);
  auto it = FContent.Users.find(UserName);
  if (it == FContent.Users.end()) return false;
  // The stored hash is not handed out; the field is emptied so that nothing the caller had in it
  // remains. ModifyUser reads an empty password as no change, so a user can be fetched, edited and
  // sent back without losing his password.
  User.Password.clear();
  User.Description = it->second.Description;
  User.IsAdministrator = it->second.Administrator;
  User.MaxConnections = it->second.MaxConnections;
  return true;
}

bool TVARNEXFileServerConfiguration::AddUser(const std::string& UserName, const TVARNEXServerUser& User) {
  // Hashed before the lock is taken, because it is slow. The price is a wasted hash when the name
  // turns out to be in use.
  const std::string hash = HashServerPassword(User.Password, HashIterations);
  TLock lock(FSection);
  if (FContent.Users.contains(UserName)) return false;
  TVARNEXConfigUser& user = FContent.Users[UserName];
  user.Password = hash;
  user.Description = User.Description;
  user.Administrator = User.IsAdministrator;
  user.MaxConnections = To16(User.MaxConnections);
  return Changed();
}

bool TVARNEXFileServerConfiguration::ModifyUser(const std::string& UserName, const TVARNEXServerUser& User) {
  // An empty password skips hashing, and the empty string then marks below that the stored one is
  // kept.
  const std::string hash = User.Password.empty() ? std::string() : HashServerPassword(User.Password, HashIterations);
  TLock lock(FSection);
  auto it = FContent.Users.find(UserName);
  if (it == FContent.Users.end()) return false;
  if (!hash.empty()) it->second.Password = hash;
  it->second.Description = User.Description;
  it->second.Administrator = User.IsAdministrator;
  // A limit set below the number of open connections closes none of them; CheckUserMaxConnections
  // refuses new ones until enough have ended.
  it->second.MaxConnections = To16(User.MaxConnections);
  return Changed();
}

bool TVARNEXFileServerConfiguration::ModifyUserPassword(const std::string& UserName,
                                                        const std::string& Password) {
  // Here an empty password is hashed and set like any other, in contrast to ModifyUser.
  const std::string hash = HashServerPassword(Password, HashIterations);
  TLock lock(FSection);
  auto it = FContent.Users.find(UserName);
  if (it == FContent.Users.end()) return false;
  it->second.Password = hash;
  return Changed();
}

bool TVARNEXFileServerConfiguration::DeleteUser(const std::string& UserName) {
  TLock lock(FSection);
  // Entries for this name in the right lists of databases and procedures stay, and apply again if
  // a user of the same name is added later.
  return FContent.Users.erase(UserName) != 0 && Changed();
}

// ---- Databases ---------------------------------------------------------------------------

bool TVARNEXFileServerConfiguration::UsableDirectory(const std::string& Path) {
  // An empty path is accepted without touching the disk, whereas ExpandServerPath would turn it
  // into the current directory.
  if (Path.empty()) return true;
  const std::string full = ExpandServerPath(Path);
  // A missing directory is created, so the check itself can change the disk. It fails only if that
  // is not possible either.
  return DirectoryExistsOnDisk(full) || CreateDirectoryPath(full);
}

void TVARNEXFileServerConfiguration::GetAllDatabaseList(TVARNEXNameList& List) {
  TLock lock(FSection);
  Names(FContent.Databases, List);
}

bool TVARNEXFileServerConfiguration::GetDatabase(const std::string& Name, TVARNEXServerDatabase& Database) {
  TLock lock(FSection);
  auto it = FContent.Databases.find(Name);
  if (it == FContent.Databases.end()) return false;
  Database.Description = it->second.Description;
  Database.Directory = it->second.Path;
  return true;
}

bool TVARNEXFileServerConfiguration::AddDatabase(const std::string& Name, const TVARNEXServerDatabase& Database,
                                                 bool& InvalidDirectory) {
  // False has two causes, and this flag tells them apart: it stays false for a name already in use
  // and becomes true for a directory that can be neither found nor created.
  InvalidDirectory = false;
  TLock lock(FSection);
  // Tested before the directory, so that a refused duplicate name does not leave a newly created
  // folder behind.
  if (FContent.Databases.contains(Name)) return false;
  if (!UsableDirectory(Database.Directory)) {
    InvalidDirectory = true;
    return false;
  }
  TVARNEXConfigDatabase& db = FContent.Databases[Name];
  db.Description = Database.Description;
  // Only the slashes are changed; the path is not expanded here, so a relative path is returned by
  // GetDatabase still relative.
  db.Path = SlashesToBackslashes(Database.Directory);
  return Changed();
}

bool TVARNEXFileServerConfiguration::ModifyDatabase(const std::string& Name,
                                                    const TVARNEXServerDatabase& Database,
                                                    bool& InvalidDirectory) {
  InvalidDirectory = false;
  TLock lock(FSection);
  auto it = FContent.Databases.find(Name);
  if (it == FContent.Databases.end()) return false;
  // Checked before either field is assigned, so a bad directory leaves the entry exactly as it
  // was. The right list is not touched by a modification.
  if (!UsableDirectory(Database.Directory)) {
    InvalidDirectory = true;
    return false;
  }
  it->second.Description = Database.Description;
  it->second.Path = SlashesToBackslashes(Database.Directory);
  return Changed();
}

bool TVARNEXFileServerConfiguration::DeleteDatabase(const std::string& Name) {
  TLock lock(FSection);
  // Removes the entry together with its right list; the directory and its files stay on disk.
  return FContent.Databases.erase(Name) != 0 && Changed();
}

namespace {

// The right-list operations shared by databases and procedures. Entries are found by their
// exact name (letter case ignored), not by pattern.
template <typename Map>
TVARNEXNameMap<TVARNEXRights>* RightsOf(Map& map, const std::string& name) {
  auto it = map.find(name);
  // Points into FContent, so it may be used only while FSection is held and the entry exists. The
  // helpers below take the null of an unknown name and answer false, which lets callers pass the
  // result straight on.
  return it == map.end() ? nullptr : &it->second.AuthorizedUsers;
}

bool GetRightUsers(TVARNEXNameMap<TVARNEXRights>* users, TVARNEXNameList& list) {
  if (!users) return false;
  Names(*users, list);
  return true;
}

bool GetRightEntry(TVARNEXNameMap<TVARNEXRights>* users, const std::string& user, TVARNEXRights& rights) {
  if (!users) return false;
  auto it = users->find(user);
  if (it == users->end()) return false;
  // Written only when the entry is found; otherwise the caller's value stays as it was.
  rights = it->second;
  return true;
}

// Changes an existing entry only. A user without one is refused rather than added, and the caller
// then skips the save.
bool SetRightEntry(TVARNEXNameMap<TVARNEXRights>* users, const std::string& user, TVARNEXRights rights) {
  if (!users) return false;
  auto it = users->find(user);
  if (it == users->end()) return false;
  it->second = rights;
  return true;
}

}  // namespace

bool TVARNEXFileServerConfiguration::GetDatabaseUserList(const std::string& Name, TVARNEXNameList& List) {
  TLock lock(FSection);
  return GetRightUsers(RightsOf(FContent.Databases, Name), List);
}

bool TVARNEXFileServerConfiguration::GetDatabaseUser(const std::string& Name, const std::string& UserName,
                                                     TVARNEXRights& Rights) {
  TLock lock(FSection);
  return GetRightEntry(RightsOf(FContent.Databases, Name), UserName, Rights);
}

bool TVARNEXFileServerConfiguration::AddDatabaseUser(const std::string& Name, const std::string& UserName,
                                                     TVARNEXRights Rights) {
  TLock lock(FSection);
  auto* users = RightsOf(FContent.Databases, Name);
  // emplace leaves an existing entry alone and reports false, so a duplicate neither overwrites
  // rights nor causes a save. The name is not checked against the users, because it may be a
  // pattern such as "Sales*", which MatchRights applies later.
  return users && users->emplace(UserName, Rights).second && Changed();
}

bool TVARNEXFileServerConfiguration::ModifyDatabaseUser(const std::string& Name, const std::string& UserName,
                                                        TVARNEXRights Rights) {
  TLock lock(FSection);
  return SetRightEntry(RightsOf(FContent.Databases, Name), UserName, Rights) && Changed();
}

bool TVARNEXFileServerConfiguration::DeleteDatabaseUser(const std::string& Name, const std::string& UserName) {
  TLock lock(FSection);
  auto* users = RightsOf(FContent.Databases, Name);
  return users && users->erase(UserName) != 0 && Changed();
}

// ---- Procedures --------------------------------------------------------------------------

void TVARNEXFileServerConfiguration::GetAllProcedureList(TVARNEXNameList& List) {
  TLock lock(FSection);
  Names(FContent.Procedures, List);
}

bool TVARNEXFileServerConfiguration::GetProcedure(const std::string& Name, TVARNEXServerProcedure& Procedure) {
  TLock lock(FSection);
  auto it = FContent.Procedures.find(Name);
  if (it == FContent.Procedures.end()) return false;
  Procedure.Description = it->second.Description;
  return true;
}

bool TVARNEXFileServerConfiguration::AddProcedure(const std::string& Name,
                                                  const TVARNEXServerProcedure& Procedure) {
  TLock lock(FSection);
  if (FContent.Procedures.contains(Name)) return false;
  // The new procedure starts with an empty right list, so only administrators can use it until
  // AddProcedureUser is called.
  FContent.Procedures[Name].Description = Procedure.Description;
  return Changed();
}

bool TVARNEXFileServerConfiguration::ModifyProcedure(const std::string& Name,
                                                     const TVARNEXServerProcedure& Procedure) {
  TLock lock(FSection);
  auto it = FContent.Procedures.find(Name);
  if (it == FContent.Procedures.end()) return false;
  it->second.Description = Procedure.Description;
  return Changed();
}

bool TVARNEXFileServerConfiguration::DeleteProcedure(const std::string& Name) {
  TLock lock(FSection);
  return FContent.Procedures.erase(Name) != 0 && Changed();
}

bool TVARNEXFileServerConfiguration::GetProcedureUserList(const std::string& Name, TVARNEXNameList& List) {
  TLock lock(FSection);
  return GetRightUsers(RightsOf(FContent.Procedures, Name), List);
}

bool TVARNEXFileServerConfiguration::GetProcedureUser(const std::string& Name, const std::string& UserName,
                                                      TVARNEXRights& Rights) {
  TLock lock(FSection);
  return GetRightEntry(RightsOf(FContent.Procedures, Name), UserName, Rights);
}

bool TVARNEXFileServerConfiguration::AddProcedureUser(const std::string& Name, const std::string& UserName,
                                                      TVARNEXRights Rights) {
  TLock lock(FSection);
  auto* users = RightsOf(FContent.Procedures, Name);
  // As for databases, a duplicate name keeps its present rights and gives false.
  return users && users->emplace(UserName, Rights).second && Changed();
}

bool TVARNEXFileServerConfiguration::ModifyProcedureUser(const std::string& Name, const std::string& UserName,
                                                         TVARNEXRights Rights) {
  TLock lock(FSection);
  return SetRightEntry(RightsOf(FContent.Procedures, Name), UserName, Rights) && Changed();
}

bool TVARNEXFileServerConfiguration::DeleteProcedureUser(const std::string& Name, const std::string& UserName) {
  TLock lock(FSection);
  auto* users = RightsOf(FContent.Procedures, Name);
  return users && users->erase(UserName) != 0 && Changed();
}

// ---- Events ------------------------------------------------------------------------------

namespace {

// Copies the description and the schedule but not LastRun, StartRun or InProgress. An event that
// is modified while it runs therefore stays marked as running and keeps its last run time.
void CopyEvent(const TVARNEXServerEvent& from, TVARNEXConfigEvent& to) {
  to.Description = from.Description;
  to.RunType = from.RunType;
  to.StartDate = from.StartDate;
  to.EndDate = from.EndDate;
  to.StartTime = from.StartTime;
  to.EndTime = from.EndTime;
  // An interval out of range waits the longest rather than running at every check.
  to.Interval = from.Interval < 0 || from.Interval > 65535 ? 65535 : static_cast<std::uint16_t>(from.Interval);
  std::copy(std::begin(from.Days), std::end(from.Days), to.Days);
  to.DayOfMonth = from.DayOfMonth;
  to.DayOfWeek = from.DayOfWeek;
  std::copy(std::begin(from.Months), std::end(from.Months), to.Months);
}

}  // namespace

void TVARNEXFileServerConfiguration::GetEventList(TVARNEXNameList& List) {
  TLock lock(FSection);
  Names(FContent.Events, List);
}

bool TVARNEXFileServerConfiguration::GetEvent(const std::string& Name, TVARNEXServerEvent& Event) {
  TLock lock(FSection);
  auto it = FContent.Events.find(Name);
  if (it == FContent.Events.end()) return false;
  const TVARNEXConfigEvent& e = it->second;
  Event.Description = e.Description;
  Event.RunType = e.RunType;
  Event.StartDate = e.StartDate;
  Event.EndDate = e.EndDate;
  Event.StartTime = e.StartTime;
  Event.EndTime = e.EndTime;
  Event.Interval = e.Interval;
  std::copy(std::begin(e.Days), std::end(e.Days), Event.Days);
  Event.DayOfMonth = e.DayOfMonth;
  Event.DayOfWeek = e.DayOfWeek;
  std::copy(std::begin(e.Months), std::end(e.Months), Event.Months);
  // These two are only reported. CopyEvent does not take them back from a client, so they change
  // through the run methods below and not through an edit.
  Event.LastRun = e.LastRun;
  Event.InProgress = e.InProgress;
  return true;
}

bool TVARNEXFileServerConfiguration::AddEvent(const std::string& Name, const TVARNEXServerEvent& Event) {
  TLock lock(FSection);
  if (FContent.Events.contains(Name)) return false;
  TVARNEXConfigEvent& e = FContent.Events[Name];
  CopyEvent(Event, e);
  // A new event starts without a run on record, whatever LastRun the caller passed in.
  e.LastRun = 0;
  return Changed();
}

bool TVARNEXFileServerConfiguration::ModifyEvent(const std::string& Name, const TVARNEXServerEvent& Event) {
  TLock lock(FSection);
  auto it = FContent.Events.find(Name);
  if (it == FContent.Events.end()) return false;
  CopyEvent(Event, it->second);
  return Changed();
}

bool TVARNEXFileServerConfiguration::DeleteEvent(const std::string& Name) {
  TLock lock(FSection);
  return FContent.Events.erase(Name) != 0 && Changed();
}

// The mark is set in memory without a save. It is set even if the event is already running;
// ClaimEventRun is the method that refuses in that case.
bool TVARNEXFileServerConfiguration::ModifyEventInProgress(const std::string& EventName, bool EventInProgress) {
  TLock lock(FSection);
  auto it = FContent.Events.find(EventName);
  if (it == FContent.Events.end()) return false;
  it->second.InProgress = EventInProgress;
  // The start time is taken only when a run begins. Clearing the mark leaves it in place, so
  // ModifyEventLastRun can still read it afterwards.
  if (EventInProgress) it->second.StartRun = Now();
  return true;
}

// Test and mark happen under one lock, so of two threads that find the same event due only one
// gets true and runs it. An unknown event gives false as well.
bool TVARNEXFileServerConfiguration::ClaimEventRun(const std::string& EventName, TVARNEXDateTime StartRun) {
  TLock lock(FSection);
  auto it = FContent.Events.find(EventName);
  if (it == FContent.Events.end() || it->second.InProgress) return false;
  it->second.InProgress = true;
  it->second.StartRun = StartRun;
  return true;
}

bool TVARNEXFileServerConfiguration::ModifyEventLastRun(const std::string& EventName) {
  TLock lock(FSection);
  auto it = FContent.Events.find(EventName);
  if (it == FContent.Events.end()) return false;
  // Records when the run began, not when it ended: a run from 02:00 to 02:40 is stored as 02:00.
  // StartRun must therefore have been set by ClaimEventRun or ModifyEventInProgress first. Unlike
  // the running mark, this is saved.
  it->second.LastRun = it->second.StartRun;
  return Changed();
}

// ---- Server settings ---------------------------------------------------------------------

void TVARNEXFileServerConfiguration::GetServer(TVARNEXServerConfig& Config) {
  // One lock covers the whole copy, so the caller never sees a mix of settings from before and
  // after a ModifyServer.
  TLock lock(FSection);
  Config.DenyLogins = FContent.DenyLogins;
  Config.MaxConnections = FContent.MaxConnections;
  Config.ConnectTimeout = FContent.Timeout;
  Config.DeadSessionInterval = FContent.DeadSessionInterval;
  Config.DeadSessionExpires = FContent.DeadSessionExpires;
  Config.MaxDeadSessions = FContent.MaxDeadSessions;
  Config.TempDirectory = FContent.TemporaryDirectory;
  Config.AuthorizedAddresses = FContent.AuthorizedAddresses;
  Config.BlockedAddresses = FContent.BlockedAddresses;
}

// Replaces all settings at once, address lists included, so a caller who wants to change one must
// first fetch the rest with GetServer. Numbers are limited to 0 through 65535, and what GetServer
// returns afterwards may differ from what was sent.
void TVARNEXFileServerConfiguration::ModifyServer(const TVARNEXServerConfig& Config) {
  TLock lock(FSection);
  FContent.DenyLogins = Config.DenyLogins;
  FContent.MaxConnections = To16(Config.MaxConnections);
  FContent.Timeout = To16(Config.ConnectTimeout);
  FContent.DeadSessionInterval = To16(Config.DeadSessionInterval);
  FContent.DeadSessionExpires = To16(Config.DeadSessionExpires);
  FContent.MaxDeadSessions = To16(Config.MaxDeadSessions);
  // Stored as given; a blank or missing directory is dealt with only when CheckTemporaryDirectory
  // runs.
  FContent.TemporaryDirectory = Config.TempDirectory;
  FContent.AuthorizedAddresses = Config.AuthorizedAddresses;
  FContent.BlockedAddresses = Config.BlockedAddresses;
  // There is no result to pass on: the settings apply at once, and a failed save shows only in the
  // log and in IsDirty().
  Changed();
}

}  // namespace varnex
