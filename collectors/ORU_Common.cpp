// The collector base class.
#include "collectors/ORU_Common.h"

#include <charconv>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_SIF.h"
#include "collectors/Sorvik_SysUtils.h"

namespace sorvik {

namespace {

constexpr int32_t kExeBits = static_cast<int32_t>(sizeof(void*) * 8);

// The leading decimal number of a text; 0 when there is none.
int32_t LeadingNumber(std::string_view s) {
  int32_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

}  // namespace

std::string CollectorKitVersion() {
  return std::to_string(kCollectorKitMajor) + "." + std::to_string(kCollectorKitMinor) + "." +
         std::to_string(kCollectorKitRelease);
}

TSorvik_Component::TSorvik_Component(TSorvik_Component* AOwner, std::string AName)
    : FName(std::move(AName)), FOwner(AOwner) {
  FCTTL = true;
  FAbout = std::string(kCollectorKitName) + " " + CollectorKitVersion();
  FRefresh = "Double-click to get data";
  FLiveData = true;
  FDA = false;
  FSessionID = 0xFFFFFFFFu;
  FLU = GetLoggedUser(FSessionID);
  FSID = GetAccountSIDText("", FLU);
  FST = GetSessionType();
  ReadSystemVersion();
  const TOSFacts& facts = OSFacts();
  FSIR.OSName = facts.OSName;
  FSIR.OSEdition = facts.OSEdition;
  FSIR.SessionID = FSessionID;
  FSIR.Session = SessionTypesToText(FST);
  FSIR.EXEBits = kExeBits;
}

void TSorvik_Component::ReadSystemVersion() {
  const TOSVersionInfoEx& v = OSFacts().OSVersionInfo;
  FSIR.OSMajorVersion = static_cast<int32_t>(v.dwMajorVersion);
  FSIR.OSMinorversion = static_cast<int32_t>(v.dwMinorVersion);
  FSIR.OSBuildNumber = static_cast<int32_t>(v.dwBuildNumber);
  FSIR.OSCSDVersion = v.szCSDVersion;
  FSIR.CSVersion = CollectorKitVersion();
  FSIR.CSName = kCollectorKitName;
}

void TSorvik_Component::SetOnReadHeader(THeaderReader Value) { FHeaderReader = std::move(Value); }

void TSorvik_Component::SetOnWriteHeader(THeaderWriter Value) { FHeaderWriter = std::move(Value); }

void TSorvik_Component::RefreshData(TScanObjects) {
  FLiveData = true;
  ReadSystemVersion();
  FSIR.IP = Trim(GetLocalIPList());
  FSIR.EXEBits = kExeBits;
}

void TSorvik_Component::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                      int32_t AFormat, const std::string& AComment,
                                      TCodeStreamProcedure) {
  if (!FLiveData) throw EAbort();
  if (!AWriteHeader) return;
  if (FHeaderWriter) {
    FHeaderWriter(AFilename, AFormat, AComment);
  } else {
    FSIR.SIFFormat = AFormat;
    FSIR.Comment = AComment;
    FSIR.LoggedUser = GetLoggedUser(0xFFFFFFFFu);
    FSIR.LoggedUserSID = GetAccountSIDText("", FSIR.LoggedUser);
    WriteStorageHeader(AFilename, FSIR);
  }
  AWriteHeader = false;
}

bool TSorvik_Component::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                        TCodeStreamProcedure ACodeStream) {
  FCS = ACodeStream;
  FDA = false;
  FFilename = AFilename;
  FLiveData = false;
  if (AReadHeader) {
    LoadStorageInfo(AFilename, &FSIR);
    AReadHeader = false;
  }
  return true;
}

void TSorvik_Component::LoadStorageInfo(const std::string& AFilename, TStorageInfoRecord* Record) {
  if (FHeaderReader)
    FHeaderReader(AFilename, Record);
  else
    ReadStorageHeader(AFilename, *Record);
}

void TSorvik_Component::SetSession(uint32_t ASessionID) {
  FSessionID = ASessionID;
  FLU = GetLoggedUser(ASessionID);
  FSID = GetAccountSIDText("", FLU);
  FST = GetSessionType();
}

int32_t TSorvik_Component::GetDataVersionNumber() const {
  if (FLiveData) return kCollectorKitMajor * 100 + kCollectorKitMinor;
  const std::string& v = FSIR.CSVersion;
  size_t dot = v.find('.');
  if (dot == std::string::npos) return 0;
  return LeadingNumber(std::string_view(v).substr(0, dot)) * 100 +
         LeadingNumber(std::string_view(v).substr(dot + 1));
}

}  // namespace sorvik
