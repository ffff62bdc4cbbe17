// The storage header in the summary-information property set.
#include "collectors/Sorvik_SIF.h"

#include <unistd.h>

#include <cstdio>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Datetime.h"
#include "collectors/Sorvik_SS.h"

namespace sorvik {

namespace {

using platform::FMTID_SummaryInformation;

// Summary-information property ids.
constexpr platform::PROPID PIDSI_TITLE = 2, PIDSI_SUBJECT = 3, PIDSI_AUTHOR = 4,
                           PIDSI_KEYWORDS = 5, PIDSI_COMMENTS = 6, PIDSI_CREATE_DTM = 12,
                           PIDSI_APPNAME = 18, PIDSI_DOC_SECURITY = 19;

constexpr int32_t kSIFVersion = 2;

}  // namespace

void WriteStorageHeader(const std::string& AFilename, const TStorageInfoRecord& Header) {
  const TOSFacts& facts = OSFacts();
  const TVersionInfo& exe = facts.ExeVersionInfo;
  const TOSVersionInfoEx& ver = facts.OSVersionInfo;
  WriteStorageFile(AFilename, [&](TStructuredStorage& root) {
    root.DeletePropertySet(FMTID_SummaryInformation);
    {
      TPropertySetPtr ps = root.OpenPropertySet(FMTID_SummaryInformation, STG_WRITE, true);
      ps->WriteStrById(PIDSI_TITLE, exe.ProductName);
      ps->WriteStrById(PIDSI_APPNAME, exe.ProductName + " " + exe.FileVersion);
      ps->WriteStrById(PIDSI_AUTHOR, exe.Copyright);
      ps->WriteStrById(PIDSI_COMMENTS, Header.Comment);
      char keywords[512];
      std::snprintf(keywords, sizeof keywords, "%s %u.%u.%u %s", facts.OSName.c_str(),
                    ver.dwMajorVersion, ver.dwMinorVersion, ver.dwBuildNumber, facts.OSEdition.c_str());
      ps->WriteStrById(PIDSI_KEYWORDS, keywords);
      ps->WriteStrById(PIDSI_SUBJECT, facts.MachineName);
      platform::FILETIME created;
      DateTimeToFileTime(created, LocalNow());  // local time, not converted to UTC
      ps->WriteFileTimeById(PIDSI_CREATE_DTM, created);
      ps->WriteStrById(PIDSI_DOC_SECURITY, IsAdmin() ? "Admin" : "");
      ps->WriteInt("SIFVersion", kSIFVersion);
      ps->WriteInt("SIFFormat", Header.SIFFormat);
      ps->WriteStr("OS.LoggedUser", Header.LoggedUser);
      ps->WriteStr("OS.LoggedUserSID", Header.LoggedUserSID);
      ps->WriteStr("OS.Account", facts.UserName);
      ps->WriteInt("OS.Platform", ver.dwPlatformId);
      ps->WriteInt("OS.MajorVersion", ver.dwMajorVersion);
      ps->WriteInt("OS.MinorVersion", ver.dwMinorVersion);
      ps->WriteInt("OS.BuildNumber", ver.dwBuildNumber);
      ps->WriteStr("OS.Name", Header.OSName);
      ps->WriteStr("OS.Edition", Header.OSEdition);
      ps->WriteStr("OS.CSD", Trim(ver.szCSDVersion));
      ps->WriteInt("ParentProcessPID", ::getpid());
      ps->WriteStr("Session", Header.Session);
      ps->WriteInt("SessionID", Header.SessionID);
      ps->WriteStr("IP", Header.IP);
      ps->WriteStr("CS.Name", Header.CSName);
      ps->WriteStr("CS.Version", Header.CSVersion);
      ps->WriteInt("EXE.Bits", static_cast<int64_t>(sizeof(void*) * 8));
      ps->Commit();
    }
  });
}

void ReadStorageHeader(const std::string& AFilename, TStorageInfoRecord& Header) {
  try {
    TStoragePtr root = OpenStorageFileForRead(AFilename);
    if (!root) return;
    TPropertySetPtr ps = root->OpenPropertySet(FMTID_SummaryInformation, STG_READ, false);
    if (!ps) return;
    auto i32 = [&](const char* name) { return static_cast<int32_t>(ps->ReadInt(name)); };
    Header.SIFVersion = i32("SIFVersion");
    Header.SIFFormat = i32("SIFFormat");
    Header.Machine = ps->ReadStrById(PIDSI_SUBJECT);
    Header.Application = ps->ReadStrById(PIDSI_APPNAME);
    Header.Copyright = ps->ReadStrById(PIDSI_AUTHOR);
    Header.Title = ps->ReadStrById(PIDSI_TITLE);
    Header.OS = ps->ReadStrById(PIDSI_KEYWORDS);
    Header.Timestamp = FileTimeToDateTime(ps->ReadFileTimeById(PIDSI_CREATE_DTM), false);
    Header.Comment = ps->ReadStrById(PIDSI_COMMENTS);
    Header.LoggedUser = ps->ReadStr("OS.LoggedUser");
    Header.LoggedUserSID = ps->ReadStr("OS.LoggedUserSID");
    Header.Account = ps->ReadStr("OS.Account");
    Header.OSMajorVersion = i32("OS.MajorVersion");
    Header.OSMinorversion = i32("OS.MinorVersion");
    Header.OSBuildNumber = i32("OS.BuildNumber");
    Header.OSCSDVersion = ps->ReadStr("OS.CSD");
    Header.OSName = ps->ReadStr("OS.Name");
    Header.OSEdition = ps->ReadStr("OS.Edition");
    Header.Session = ps->ReadStr("Session");
    Header.SessionID = static_cast<uint32_t>(ps->ReadInt("SessionID"));
    Header.IP = ps->ReadStr("IP");
    Header.Security = ps->ReadStrById(PIDSI_DOC_SECURITY);
    Header.CSVersion = ps->ReadStr("CS.Version");
    Header.CSName = ps->ReadStr("CS.Name");
    Header.EXEBits = i32("EXE.Bits");
  } catch (const std::exception&) {
    // keeps what was read
  }
}

}  // namespace sorvik
