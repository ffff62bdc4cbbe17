#include "engine/storage/varnexen_errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <iterator>

#include "engine/storage/varnexen.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {
namespace {

// The last-error field a placeholder takes, in the order of the message's placeholders.
enum class F : std::uint8_t {
  None, Table, Database, Index, Field, Message, Line, Column, Session, Server, User, Procedure,
  Event, OSError
};

struct ErrorEntry {
  std::uint16_t Code;
  const char* Name;     // "" when the code has no constant name
  const char* Message;  // nullptr: the default message
  std::array<F, 4> Fields;
};

constexpr const char* DefaultMessage = "An unknown error occurred";

// Sorted by code.
constexpr ErrorEntry ErrorTable[] = {
    {0, "VARNEX_NONE", nullptr, {}},
    {8705, "VARNEX_BOF", "Beginning of table '%s' unexpectedly encountered", {F::Table}},
    {8706, "VARNEX_EOF", "End of table '%s' unexpectedly encountered", {F::Table}},
    {8708, "VARNEX_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", {F::Table}},
    {8709, "VARNEX_NOCURRREC", "No current record in the table '%s'", {F::Table}},
    {8710, "VARNEX_RECNOTFOUND", "Record not found in the table '%s'", {F::Table}},
    {8711, "VARNEX_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {F::Table}},
    {8961, "VARNEX_HEADERCORRUPT", "Header information corrupt in the table '%s'", {F::Table}},
    {8962, "VARNEX_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {F::Table}},
    {8963, "VARNEX_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {F::Table}},
    {8965, "VARNEX_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {F::Table}},
    {9217, "VARNEX_READERR", "Error reading from the table or backup file '%s'", {F::Table}},
    {9218, "VARNEX_WRITEERR", "Error writing to the table or backup file '%s'", {F::Table}},
    {9477, "VARNEX_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {F::Table}},
    {9479, "VARNEX_TABLEFULL", "The table '%s' is full and cannot contain any more data", {F::Table}},
    {9480, "VARNEX_DATABASEFULL", "The database '%s' is full and cannot contain any more tables", {F::Database}},
    {9482, "VARNEX_INTERNALLIMIT", "Too many filters defined for the table '%s'", {F::Table}},
    {9487, "VARNEX_INDEXLIMIT", "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'", {F::Table}},
    {9492, "VARNEX_FLDLIMIT", "Maximum or minimum limits on number of fields exceeded in the table '%s'", {F::Table}},
    {9494, "VARNEX_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {F::Table}},
    {9498, "VARNEX_BLOBLIMIT", "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", {F::Table}},
    {9729, "VARNEX_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", {F::Index, F::Table}},
    {9730, "VARNEX_MINVALERR", "The value for the field '%s' in the table '%s' is below the minimum allowable value", {F::Field, F::Table}},
    {9731, "VARNEX_MAXVALERR", "The value for the field '%s' in the table '%s' is above the maximum allowable value", {F::Field, F::Table}},
    {9732, "VARNEX_REQDERR", "A value must be provided for the field '%s' in the table '%s'", {F::Field, F::Table}},
    {9985, "VARNEX_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'", {F::Field, F::Table}},
    {9993, "VARNEX_PRIMARYKEYREDEFINE", "A primary index is already defined for the table '%s' and cannot be added again", {F::Table}},
    {9998, "VARNEX_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", {F::Table}},
    {10000, "VARNEX_INVALIDFLDTYPE", "Invalid field definition specified for the field '%s' in the table '%s'", {F::Field, F::Table}},
    {10006, "VARNEX_INVALIDVCHKSTRUCT", "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'", {F::Field, F::Table}},
    {10010, "VARNEX_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table '%s'", {F::Table}},
    {10015, "VARNEX_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {F::Table}},
    {10022, "VARNEX_INVALIDINDEXNAME", "Invalid secondary index name '%s' specified for the table '%s'", {F::Index, F::Table}},
    {10023, "VARNEX_INVALIDIDXDESC", "Invalid field number '%s' specified in the index '%s' for the table '%s'", {F::Field, F::Index, F::Table}},
    {10026, "VARNEX_INVALIDKEY", "Invalid key size specified in the index '%s' for the table '%s'", {F::Index, F::Table}},
    {10027, "VARNEX_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'", {F::Index, F::Table}},
    {10029, "VARNEX_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {F::Table}},
    {10030, "VARNEX_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", {F::Table}},
    {10031, "VARNEX_TABLEOPEN", "The table '%s' is already in use", {F::Table}},
    {10038, "VARNEX_INVALIDFIELDNAME", "Invalid or duplicate field name '%s' specified for the table '%s'", {F::Field, F::Table}},
    {10050, "VARNEX_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {F::Table}},
    {10051, "VARNEX_INVALIDFILTER", "Filter error for the table '%s' - %s at line %u, column %u", {F::Table, F::Message, F::Line, F::Column}},
    {10221, "VARNEX_LOCKREADLOCK", "Cannot read lock the lock file for the database '%s'", {F::Database}},
    {10222, "VARNEX_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database '%s'", {F::Database}},
    {10223, "VARNEX_LOCKWRITELOCK", "Cannot write lock the lock file for the database '%s'", {F::Database}},
    {10224, "VARNEX_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database '%s'", {F::Database}},
    {10225, "VARNEX_READLOCK", "Cannot read lock the table '%s'", {F::Table}},
    {10226, "VARNEX_READUNLOCK", "Cannot read unlock the table '%s'", {F::Table}},
    {10227, "VARNEX_WRITELOCK", "Cannot write lock the table '%s'", {F::Table}},
    {10228, "VARNEX_WRITEUNLOCK", "Cannot write unlock the table '%s'", {F::Table}},
    {10229, "VARNEX_TRANSLOCK", "Transaction cannot lock the database '%s'", {F::Database}},
    {10230, "VARNEX_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {F::Database}},
    {10241, "VARNEX_LOCKED", "Cannot lock the table '%s'", {F::Table}},
    {10242, "VARNEX_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {F::Table}},
    {10243, "", "Cannot lock the session (ID: %u)", {F::Session}},
    {10253, "VARNEX_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {F::Table}},
    {10258, "VARNEX_RECLOCKFAILED", "Cannot lock record in the table '%s'", {F::Table}},
    {10498, "VARNEX_NOTSUFFTABLERIGHTS", "Insufficient rights to the table '%s', a password is required", {F::Table}},
    {10753, "VARNEX_NOTABLOB", "Invalid BLOB field '%s' specified for the table '%s'", {F::Field, F::Table}},
    {11010, "VARNEX_OSENOENT", "Table or backup file '%s' does not exist", {F::Table}},
    {11012, "VARNEX_OSEMFILE", "Too many operating system files open while attempting to open the table '%s'", {F::Table}},
    {11013, "VARNEX_OSEACCES", "Access denied to table or backup file '%s'", {F::Table}},
    {11014, "VARNEX_OSEBADF", "Invalid operating system file handle for the table '%s'", {F::Table}},
    {11016, "VARNEX_OSENOMEM", "There is insufficient operating system memory available for the current operation", {}},
    {11023, "VARNEX_OSENODEV", "Access denied to logical operating system device for the table '%s'", {F::Table}},
    {11025, "VARNEX_OSENOTSAM", "The table or backup file '%s' has been moved", {F::Table}},
    {11047, "VARNEX_OSUNKNOWN", "An unknown operating system error %u occurred with the table or backup file '%s'", {F::OSError, F::Table}},
    {11276, "VARNEX_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", {F::Server}},
    {11277, "VARNEX_REMOTEENCRYPTREQ", "The database server at '%s' requires an encrypted connection", {F::Server}},
    {11279, "VARNEX_REMOTEUNKNOWN", "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log", {F::Message, F::Server}},
    {11280, "VARNEX_REMOTECONNECT", "A connection to the database server at '%s' cannot be established", {F::Server}},
    {11281, "VARNEX_REMOTENOLOGIN", "A connection to the database server at '%s' cannot be established, the server is not accepting new logins", {F::Server}},
    {11282, "VARNEX_REMOTEMAXCONNECT", "A connection to the database server at '%s' cannot be established, the maximum number of server or user connections has been reached", {F::Server}},
    {11283, "VARNEX_REMOTEADDRESSBLOCK", "A connection to the database server at '%s' cannot be established, the client address is blocked", {F::Server}},
    {11284, "VARNEX_REMOTECALLBACK", nullptr, {}},
    {11285, "VARNEX_REMOTECALLBACKERR", "A server callback error occurred for the database server at '%s'", {F::Server}},
    {11286, "VARNEX_REMOTEVERSION", "A call to the database server at '%s' failed, the client engine version does not match the server", {F::Server}},
    {11287, "VARNEX_REMOTEINVLOGIN", "A connection to the database server at '%s' cannot be established, the login information provided is invalid", {F::Server}},
    {11288, "VARNEX_REMOTENOTAUTH", "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'", {F::User, F::Database, F::Server}},
    {11289, "VARNEX_REMOTENOTADMIN", "The user '%s' is not authorized to perform administration functions on the database server at '%s'", {F::User, F::Server}},
    {11290, "VARNEX_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291, "VARNEX_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'", {F::User, F::Server}},
    {11292, "VARNEX_REMOTEDUPUSER", "The user '%s' already exists on the database server at '%s'", {F::User, F::Server}},
    {11293, "VARNEX_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294, "VARNEX_REMOTENODB", "The database '%s' does not exist on the database server at '%s'", {F::Database, F::Server}},
    {11295, "VARNEX_REMOTEDUPDB", "The database '%s' already exists on the database server at '%s'", {F::Database, F::Server}},
    {11296, "VARNEX_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297, "VARNEX_REMOTENODBUSER", "The database user '%s' does not exist for the database '%s' on the database server at '%s'", {F::User, F::Database, F::Server}},
    {11298, "VARNEX_REMOTEDUPDBUSER", "The database user '%s' already exists for the database '%s' on the database server at '%s'", {F::User, F::Database, F::Server}},
    {11299, "", "The procedure name is either invalid or blank", {}},
    {11300, "", "The procedure '%s' does not exist on the database server at '%s'", {F::Procedure, F::Server}},
    {11301, "", "The procedure '%s' already exists on the database server at '%s'", {F::Procedure, F::Server}},
    {11302, "", "The procedure user name is either invalid or blank", {}},
    {11303, "", "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'", {F::User, F::Procedure, F::Server}},
    {11304, "", "The procedure user '%s' already exists for the database '%s' on the database server at '%s'", {F::User, F::Procedure, F::Server}},
    {11305, "", "The event name is either invalid or blank", {}},
    {11306, "", "The event '%s' does not exist on the database server at '%s'", {F::Event, F::Server}},
    {11307, "", "The event '%s' already exists on the database server at '%s'", {F::Event, F::Server}},
    {11308, "VARNEX_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at '%s'", {F::Server}},
    {11309, "VARNEX_IMPORTERROR", "An error occurred during the import into the table '%s' - %s", {F::Table, F::Message}},
    {11310, "VARNEX_EXPORTERROR", "An error occurred during the export from the table '%s' - %s", {F::Table, F::Message}},
    {11312, "VARNEX_LOADSTREAMERROR", "An error occurred during the loading of a stream into the table '%s' - %s", {F::Table, F::Message}},
    {11313, "VARNEX_SAVESTREAMERROR", "An error occurred during the saving of the table '%s' to a stream - %s", {F::Table, F::Message}},
    {11314, "VARNEX_TRIGGERERROR", "An error occurred during a trigger on the table '%s' - %s", {F::Table, F::Message}},
    {11315, "", "An error occurred during a transaction trigger on the database '%s' - %s", {F::Database, F::Message}},
    {11316, "", nullptr, {}},
    {11949, "VARNEX_SQLPARSE", "SQL parsing error - %s at line %u, column %u", {F::Message, F::Line, F::Column}},
    {11950, "VARNEX_SQLEXEC", "SQL execution error - %s", {F::Message}},
    {12035, "VARNEX_OLDVERSION", "The table '%s' is not the correct version", {F::Table}},
    {12036, "VARNEX_BADSIGNATURE", "The table or backup file '%s' is not valid", {F::Table}},
    {12292, "VARNEX_SEARCHCOLREQD", "Invalid field '%s' specified for the index '%s' in the table '%s'", {F::Field, F::Index, F::Table}},
    {13060, "VARNEX_TABLEEXISTS", "The table '%s' already exists", {F::Table}},
    {15001, "VARNEX_COMPRESS", "Error compressing data", {}},
    {15002, "VARNEX_UNCOMPRESS", "Error uncompressing data", {}},
    {15878, "VARNEX_CANNOTLOADLDDRV", "The locale support for the table '%s' is not available or installed", {F::Table}},
};

const ErrorEntry* FindEntry(std::uint16_t code) {
  auto it = std::lower_bound(std::begin(ErrorTable), std::end(ErrorTable), code,
                             [](const ErrorEntry& e, std::uint16_t c) { return e.Code < c; });
  return (it != std::end(ErrorTable) && it->Code == code) ? it : nullptr;
}

const std::string& TextField(F f, const TVARNEXLastError& d) {
  static const std::string empty;
  switch (f) {
    case F::Table: return d.TableName;
    case F::Database: return d.DatabaseName;
    case F::Index: return d.IndexName;
    case F::Field: return d.FieldName;
    case F::Message: return d.Message;
    case F::Server: return d.RemoteName;
    case F::User: return d.UserName;
    case F::Procedure: return d.ProcedureName;
    case F::Event: return d.EventName;
    default: return empty;
  }
}

std::uint32_t NumberField(F f, const TVARNEXLastError& d) {
  switch (f) {
    case F::Line: return d.Line;
    case F::Column: return d.Column;
    case F::Session: return d.SessionID;
    case F::OSError: return d.OSErrorNumber;
    default: return 0;
  }
}

void AppendNumber(std::string& out, std::uint32_t value) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}


// Swallowed engine errors are recorded with their codes.
std::uint16_t EngineErrorCode(const std::exception& e) {
  auto* engineError = dynamic_cast<const EVARNEXEngineError*>(&e);
  return engineError ? engineError->ErrorCode : 0;
}
[[maybe_unused]] const bool kCodeReaderInstalled = (SetSwallowedErrorCodeReader(&EngineErrorCode), true);

}  // namespace

std::string TranslateErrorConstant(std::uint16_t code) {
  const ErrorEntry* e = FindEntry(code);
  return e ? e->Name : "";
}

std::string FormatErrorMessage(std::uint16_t code, const TVARNEXLastError& details) {
  const ErrorEntry* e = FindEntry(code);
  std::string out;
  if (!e || !e->Message) {
    out = DefaultMessage;
  } else {
    std::size_t next = 0;
    for (const char* p = e->Message; *p; ++p) {
      if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
        F f = next < e->Fields.size() ? e->Fields[next] : F::None;
        ++next;
        if (p[1] == 's') {
          const std::size_t start = out.size();
          out += TextField(f, details);
          // Table and database names are paths: shown with the file layer's "/".
          if (f == F::Table || f == F::Database) std::replace(out.begin() + start, out.end(), '\\', '/');
        } else {
          AppendNumber(out, NumberField(f, details));
        }
        ++p;
      } else {
        out += *p;
      }
    }
  }
  if (out.size() > ErrorStringBufferSize - 1) out.resize(ErrorStringBufferSize - 1);
  return out;
}

namespace {

std::string EngineErrorMessage(std::uint16_t code, const TVARNEXLastError& d) {
  std::string out = "VARNEX Engine Error # ";
  AppendNumber(out, code);
  out += ' ';
  out += FormatErrorMessage(code, d);
  return out;
}

}  // namespace

EVARNEXEngineError::EVARNEXEngineError(std::uint16_t code)
    : EVARNEXEngineError(code, EngineManager()->LastError()) {}

EVARNEXEngineError::EVARNEXEngineError(std::uint16_t code, const TVARNEXLastError& details)
    : platform::db::EDatabaseError(EngineErrorMessage(code, details)) {
  Fill(code, details);
}

void EVARNEXEngineError::Fill(std::uint16_t code, const TVARNEXLastError& d) {
  ErrorCode = code;
  ErrorText = FormatErrorMessage(code, d);
  ErrorRemoteName = d.RemoteName;
  ErrorUserName = d.UserName;
  ErrorDatabaseName = d.DatabaseName;
  ErrorTableName = d.TableName;
  ErrorFieldName = d.FieldName;
  ErrorIndexName = d.IndexName;
  ErrorMessage = d.Message;
  ErrorProcedureName = d.ProcedureName;
  ErrorEventName = d.EventName;
  ErrorLine = d.Line;
  ErrorColumn = d.Column;
  OSErrorCode = d.OSErrorNumber;
  SocketErrorCode = d.SocketErrorNumber;
}

// Engine manager: the last-error record.

thread_local std::uint32_t TVARNEXEngineManager::TPendingOSError = 0;
thread_local std::uint32_t TVARNEXEngineManager::TPendingSocketError = 0;

void TVARNEXEngineManager::RaiseError(std::uint16_t ErrorCode, const TVARNEXErrorDetails& d) {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  FLastError = TVARNEXLastError{};
  static_cast<TVARNEXErrorDetails&>(FLastError) = d;
  FLastError.ErrorNumber = ErrorCode;
  FLastError.OSErrorNumber = TPendingOSError;
  FLastError.SocketErrorNumber = TPendingSocketError;
  TPendingOSError = 0;
  TPendingSocketError = 0;
  // Built while the lock is held, so the exception copies a consistent record.
  throw EVARNEXEngineError(ErrorCode, FLastError);
}

void TVARNEXEngineManager::RaiseError(std::uint16_t ErrorCode) {
  RaiseError(ErrorCode, TVARNEXErrorDetails{});
}

std::string TVARNEXEngineManager::GetErrorString(std::uint16_t ErrorCode) const {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  return FormatErrorMessage(ErrorCode, FLastError);
}

void TVARNEXEngineManager::GetErrorString(std::uint16_t ErrorCode, char* Msg) const {
  std::string text = GetErrorString(ErrorCode);
  std::copy(text.begin(), text.end(), Msg);
  Msg[text.size()] = '\0';
}

TVARNEXLastError TVARNEXEngineManager::LastError() const {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  return FLastError;
}

std::uint16_t TVARNEXEngineManager::ConvertExceptionToCode(const std::exception& E) {
  if (auto* engineError = dynamic_cast<const EVARNEXEngineError*>(&E)) {
    return engineError->ErrorCode;
  }
  return VARNEX_OSUNKNOWN;
}

std::uint16_t TVARNEXEngineManager::ConvertExceptionToCode(std::exception_ptr E) {
  try {
    if (E) std::rethrow_exception(E);
  } catch (const std::exception& e) {
    return ConvertExceptionToCode(e);
  } catch (...) {
    // Not a std::exception: it carries no code, so it is the unknown OS error below.
  }
  return VARNEX_OSUNKNOWN;
}

std::uint16_t TVARNEXEngineManager::OSError() {
  std::uint16_t code = OSErrorToEngineError();
  TPendingOSError = code;
  return code;
}

void TVARNEXEngineManager::SetPendingOSError(std::uint32_t EngineCode) {
  TPendingOSError = EngineCode;
}

void TVARNEXEngineManager::SetSocketErrorNumber(std::uint32_t ErrorNumber) {
  TPendingSocketError = ErrorNumber;
}

}  // namespace varnex
