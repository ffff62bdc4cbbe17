// Engine error codes, their constant names and English messages, the last-error record and
// the engine's exception.
//
// Every failure inside the engine is one 16-bit code (0 = no error). The engine manager keeps
// the details of the most recent error in one record (TVARNEXLastError) and raises
// EVARNEXEngineError through TVARNEXEngineManager::RaiseError (varnexen.h).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/db/sysutils.h"

namespace varnex {

// The whole error vocabulary. Codes marked "(unnamed)" have no constant name for
// TranslateErrorConstant; the C++ names here are only for raising them.
inline constexpr std::uint16_t VARNEX_NONE = 0;
inline constexpr std::uint16_t VARNEX_BOF = 8705;
inline constexpr std::uint16_t VARNEX_EOF = 8706;
inline constexpr std::uint16_t VARNEX_KEYORRECDELETED = 8708;
inline constexpr std::uint16_t VARNEX_NOCURRREC = 8709;
inline constexpr std::uint16_t VARNEX_RECNOTFOUND = 8710;
inline constexpr std::uint16_t VARNEX_ENDOFBLOB = 8711;
inline constexpr std::uint16_t VARNEX_HEADERCORRUPT = 8961;
inline constexpr std::uint16_t VARNEX_FILECORRUPT = 8962;
inline constexpr std::uint16_t VARNEX_MEMOCORRUPT = 8963;
inline constexpr std::uint16_t VARNEX_INDEXCORRUPT = 8965;
inline constexpr std::uint16_t VARNEX_READERR = 9217;
inline constexpr std::uint16_t VARNEX_WRITEERR = 9218;
inline constexpr std::uint16_t VARNEX_RECTOOBIG = 9477;
inline constexpr std::uint16_t VARNEX_TABLEFULL = 9479;
inline constexpr std::uint16_t VARNEX_DATABASEFULL = 9480;
inline constexpr std::uint16_t VARNEX_INTERNALLIMIT = 9482;
inline constexpr std::uint16_t VARNEX_INDEXLIMIT = 9487;
inline constexpr std::uint16_t VARNEX_FLDLIMIT = 9492;
inline constexpr std::uint16_t VARNEX_OPENBLOBLIMIT = 9494;
inline constexpr std::uint16_t VARNEX_BLOBLIMIT = 9498;
inline constexpr std::uint16_t VARNEX_KEYVIOL = 9729;
inline constexpr std::uint16_t VARNEX_MINVALERR = 9730;
inline constexpr std::uint16_t VARNEX_MAXVALERR = 9731;
inline constexpr std::uint16_t VARNEX_REQDERR = 9732;
inline constexpr std::uint16_t VARNEX_OUTOFRANGE = 9985;
inline constexpr std::uint16_t VARNEX_PRIMARYKEYREDEFINE = 9993;
inline constexpr std::uint16_t VARNEX_INVALIDBLOBOFFSET = 9998;
inline constexpr std::uint16_t VARNEX_INVALIDFLDTYPE = 10000;
inline constexpr std::uint16_t VARNEX_INVALIDVCHKSTRUCT = 10006;
inline constexpr std::uint16_t VARNEX_INDEXNAMEREQUIRED = 10010;
inline constexpr std::uint16_t VARNEX_INVALIDPASSWORD = 10015;
inline constexpr std::uint16_t VARNEX_INVALIDINDEXNAME = 10022;
inline constexpr std::uint16_t VARNEX_INVALIDIDXDESC = 10023;
inline constexpr std::uint16_t VARNEX_INVALIDKEY = 10026;
inline constexpr std::uint16_t VARNEX_INDEXEXISTS = 10027;
inline constexpr std::uint16_t VARNEX_INVALIDBLOBLEN = 10029;
inline constexpr std::uint16_t VARNEX_INVALIDBLOBHANDLE = 10030;
inline constexpr std::uint16_t VARNEX_TABLEOPEN = 10031;
inline constexpr std::uint16_t VARNEX_INVALIDFIELDNAME = 10038;
inline constexpr std::uint16_t VARNEX_NOSUCHFILTER = 10050;
inline constexpr std::uint16_t VARNEX_INVALIDFILTER = 10051;
inline constexpr std::uint16_t VARNEX_LOCKREADLOCK = 10221;
inline constexpr std::uint16_t VARNEX_LOCKREADUNLOCK = 10222;
inline constexpr std::uint16_t VARNEX_LOCKWRITELOCK = 10223;
inline constexpr std::uint16_t VARNEX_LOCKWRITEUNLOCK = 10224;
inline constexpr std::uint16_t VARNEX_READLOCK = 10225;
inline constexpr std::uint16_t VARNEX_READUNLOCK = 10226;
inline constexpr std::uint16_t VARNEX_WRITELOCK = 10227;
inline constexpr std::uint16_t VARNEX_WRITEUNLOCK = 10228;
inline constexpr std::uint16_t VARNEX_TRANSLOCK = 10229;
inline constexpr std::uint16_t VARNEX_TRANSUNLOCK = 10230;
inline constexpr std::uint16_t VARNEX_LOCKED = 10241;
inline constexpr std::uint16_t VARNEX_UNLOCKFAILED = 10242;
inline constexpr std::uint16_t VARNEX_SESSIONLOCK = 10243;  // (unnamed)
inline constexpr std::uint16_t VARNEX_NEEDEXCLACCESS = 10253;
inline constexpr std::uint16_t VARNEX_RECLOCKFAILED = 10258;
inline constexpr std::uint16_t VARNEX_NOTSUFFTABLERIGHTS = 10498;
inline constexpr std::uint16_t VARNEX_NOTABLOB = 10753;
inline constexpr std::uint16_t VARNEX_OSENOENT = 11010;
inline constexpr std::uint16_t VARNEX_OSEMFILE = 11012;
inline constexpr std::uint16_t VARNEX_OSEACCES = 11013;
inline constexpr std::uint16_t VARNEX_OSEBADF = 11014;
inline constexpr std::uint16_t VARNEX_OSENOMEM = 11016;
inline constexpr std::uint16_t VARNEX_OSENODEV = 11023;
inline constexpr std::uint16_t VARNEX_OSENOTSAM = 11025;
inline constexpr std::uint16_t VARNEX_OSUNKNOWN = 11047;
inline constexpr std::uint16_t VARNEX_REMOTECOMMLOST = 11276;
inline constexpr std::uint16_t VARNEX_REMOTEENCRYPTREQ = 11277;
inline constexpr std::uint16_t VARNEX_REMOTEUNKNOWN = 11279;
inline constexpr std::uint16_t VARNEX_REMOTECONNECT = 11280;
inline constexpr std::uint16_t VARNEX_REMOTENOLOGIN = 11281;
inline constexpr std::uint16_t VARNEX_REMOTEMAXCONNECT = 11282;
inline constexpr std::uint16_t VARNEX_REMOTEADDRESSBLOCK = 11283;
inline constexpr std::uint16_t VARNEX_REMOTECALLBACK = 11284;
inline constexpr std::uint16_t VARNEX_REMOTECALLBACKERR = 11285;
inline constexpr std::uint16_t VARNEX_REMOTEVERSION = 11286;
inline constexpr std::uint16_t VARNEX_REMOTEINVLOGIN = 11287;
inline constexpr std::uint16_t VARNEX_REMOTENOTAUTH = 11288;
inline constexpr std::uint16_t VARNEX_REMOTENOTADMIN = 11289;
inline constexpr std::uint16_t VARNEX_REMOTEINVUSER = 11290;
inline constexpr std::uint16_t VARNEX_REMOTENOUSER = 11291;
inline constexpr std::uint16_t VARNEX_REMOTEDUPUSER = 11292;
inline constexpr std::uint16_t VARNEX_REMOTEINVDB = 11293;
inline constexpr std::uint16_t VARNEX_REMOTENODB = 11294;
inline constexpr std::uint16_t VARNEX_REMOTEDUPDB = 11295;
inline constexpr std::uint16_t VARNEX_REMOTEINVDBUSER = 11296;
inline constexpr std::uint16_t VARNEX_REMOTENODBUSER = 11297;
inline constexpr std::uint16_t VARNEX_REMOTEDUPDBUSER = 11298;
inline constexpr std::uint16_t VARNEX_REMOTEINVPROC = 11299;      // (unnamed)
inline constexpr std::uint16_t VARNEX_REMOTENOPROC = 11300;       // (unnamed)
inline constexpr std::uint16_t VARNEX_REMOTEDUPPROC = 11301;      // (unnamed)
inline constexpr std::uint16_t VARNEX_REMOTEINVPROCUSER = 11302;  // (unnamed)
inline constexpr std::uint16_t VARNEX_REMOTENOPROCUSER = 11303;   // (unnamed)
inline constexpr std::uint16_t VARNEX_REMOTEDUPPROCUSER = 11304;  // (unnamed)
inline constexpr std::uint16_t VARNEX_REMOTEINVEVENT = 11305;     // (unnamed)
inline constexpr std::uint16_t VARNEX_REMOTENOEVENT = 11306;      // (unnamed)
inline constexpr std::uint16_t VARNEX_REMOTEDUPEVENT = 11307;     // (unnamed)
inline constexpr std::uint16_t VARNEX_REMOTEINVREQUEST = 11308;
inline constexpr std::uint16_t VARNEX_IMPORTERROR = 11309;
inline constexpr std::uint16_t VARNEX_EXPORTERROR = 11310;
inline constexpr std::uint16_t VARNEX_LOADSTREAMERROR = 11312;
inline constexpr std::uint16_t VARNEX_SAVESTREAMERROR = 11313;
inline constexpr std::uint16_t VARNEX_TRIGGERERROR = 11314;
inline constexpr std::uint16_t VARNEX_TRANSTRIGGERERROR = 11315;  // (unnamed)
inline constexpr std::uint16_t VARNEX_SQLTRIGGERERROR = 11316;    // (unnamed)
inline constexpr std::uint16_t VARNEX_SQLPARSE = 11949;
inline constexpr std::uint16_t VARNEX_SQLEXEC = 11950;
inline constexpr std::uint16_t VARNEX_OLDVERSION = 12035;
inline constexpr std::uint16_t VARNEX_BADSIGNATURE = 12036;
inline constexpr std::uint16_t VARNEX_SEARCHCOLREQD = 12292;
inline constexpr std::uint16_t VARNEX_TABLEEXISTS = 13060;
inline constexpr std::uint16_t VARNEX_COMPRESS = 15001;
inline constexpr std::uint16_t VARNEX_UNCOMPRESS = 15002;
inline constexpr std::uint16_t VARNEX_CANNOTLOADLDDRV = 15878;

// Size of the caller buffer GetErrorString fills: at most 254 characters and a zero.
inline constexpr std::size_t ErrorStringBufferSize = 255;

// Optional details of a raised error (every field may stay empty or 0).
struct TVARNEXErrorDetails {
  std::string RemoteName;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string Message;
  std::string ProcedureName;
  std::string EventName;
  std::uint32_t Line = 0;
  std::uint32_t Column = 0;
  std::uint32_t SessionID = 0;
};

// The details of one error with its code. The engine manager keeps one for the whole engine.
struct TVARNEXLastError : TVARNEXErrorDetails {
  std::uint16_t ErrorNumber = 0;
  std::uint32_t OSErrorNumber = 0;      // the mapped engine code OSError produced, else 0
  std::uint32_t SocketErrorNumber = 0;  // pending socket error number, else 0
};

// The constant name of a code ("VARNEX_BOF"), or "" for a code without one.
std::string TranslateErrorConstant(std::uint16_t code);

// The English message of a code with the record's fields in the order of its placeholders,
// cut to 254 characters. Unlisted codes and codes without a message of their own give
// "An unknown error occurred".
std::string FormatErrorMessage(std::uint16_t code, const TVARNEXLastError& details);

class TVARNEXEngineManager;

// The engine's exception: the code, its message and a copy of the last-error record.
// what() is "VARNEX Engine Error # <code> <message>".
// Derives from the data-access layer's database error, so handlers of database errors in
// general also catch it.
class EVARNEXEngineError : public platform::db::EDatabaseError {
 public:
  // Takes the message and details from the process's engine manager (EngineManager()).
  explicit EVARNEXEngineError(std::uint16_t code);
  // Takes them from the given record (the manager builds it under its error lock).
  EVARNEXEngineError(std::uint16_t code, const TVARNEXLastError& details);

  std::uint16_t ErrorCode = 0;
  std::string ErrorText;  // the message of GetErrorString
  std::string ErrorRemoteName;
  std::string ErrorUserName;
  std::string ErrorDatabaseName;
  std::string ErrorTableName;
  std::string ErrorFieldName;
  std::string ErrorIndexName;
  std::string ErrorMessage;
  std::string ErrorProcedureName;
  std::string ErrorEventName;
  std::uint32_t ErrorLine = 0;
  std::uint32_t ErrorColumn = 0;
  std::uint32_t OSErrorCode = 0;
  std::uint32_t SocketErrorCode = 0;

 private:
  void Fill(std::uint16_t code, const TVARNEXLastError& details);
};

}  // namespace varnex
