#include "snmp/Data.h"
#include "snmp/CreateDBSQL.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>

#include "client/ClientRoutines.h"
#include "client/DM.h"
#include "client/SettingsStore.h"
#include "client/UpgradeScripts.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/support/varnexlb_datetime.h"
#include "platform/arp.h"
#include "platform/codepage.h"
#include "platform/filewrite.h"
#include "platform/registry.h"

namespace tarvish {

using platform::db::Variant;

namespace {

// Columns of TTARVISH and their widths.
constexpr std::size_t kDescriptionWidth = 250, kNameWidth = 50, kShortWidth = 25, kWalkValueWidth = 255,
                      kCommunityWidth = 50;

bool IsException(int type) {
  return type == ASN_NULL || type == SNMP_NOSUCHOBJECT || type == SNMP_NOSUCHINSTANCE || type == SNMP_ENDOFMIBVIEW;
}

}  // namespace

const std::string& CreateDBSQL() {
  static const std::string sql = std::string(client::kUpgradeScriptHeader) + kCreateDBSQLScript;
  return sql;
}

std::string ValueTypeName(int TypeCode) {
  switch (TypeCode) {
    case ASN_INTEGER: return "Integer";
    case ASN_OCTET_STR: return "OctetString";
    case ASN_NULL: return "Null";
    case ASN_OBJECT_ID: return "ObjectId";
    case ASN_IPADDRESS: return "IPAddress";
    case ASN_COUNTER: return "Counter32";
    case ASN_GAUGE: return "Gauge32";
    case ASN_TIMETICKS: return "TimeTicks";
    case ASN_OPAQUE: return "Opaque";
    case ASN_NSAP: return "NSAP";
    case ASN_COUNTER64: return "Counter64";
    case ASN_UINTEGER: return "UnsignedInteger32";
    case SNMP_NOSUCHOBJECT: return "NoSuchObject";
    case SNMP_NOSUCHINSTANCE: return "NoSuchInstance";
    case SNMP_ENDOFMIBVIEW: return "EndOfMibView";
    default: return "Unknow";
  }
}

std::string CutToWidth(std::string_view bytes, std::size_t width) {
  return std::string(bytes.substr(0, std::min(bytes.size(), width)));
}

std::string ValueToAnsi(const std::string& value) {
  std::string ansi;
  if (platform::Utf8ToAnsi1252(value, &ansi)) return ansi;
  return value;
}

std::vector<std::string> GetIDListFromSelected(const std::vector<std::pair<std::string, std::string>>& Rows) {
  std::vector<std::string> lines;
  for (const auto& [n, v] : Rows) lines.push_back(n + "=" + v);
  return lines;
}

std::string ReadSnmpPassword() {
  return client::ReadRegString(platform::HKEY_CURRENT_USER, kTarvishKey, kSnmpPasswordValue);
}

void WriteSnmpPassword(const std::string& Password) {
  client::WriteRegString(platform::HKEY_CURRENT_USER, kTarvishKey, kSnmpPasswordValue, Password);
}

// ---- creation

TDM::TDM(const std::string& app_path) {
  AppPath = app_path.empty() ? client::GetAppDir() : app_path;
  ResolveMac = [](const std::string& a) { return platform::ResolveMacAddress(a); };
  const client::TConnectionSettings settings = client::ReadConnectionSettings();
  DBSession.SetAutoSessionName(true);
  DBSession.SetLockProtocol(varnex::lpOptimistic);
  DBSession.SetRemoteAddress("127.0.0.1");
  DBSession.SetRemoteUser(settings.RemoteUser);
  DBSession.SetRemotePassword(settings.RemotePassword);
  myDatabase.SetSessionName(DBSession.SessionName());
  myDatabase.SetDatabaseName("ztDataBase");
  myDatabase.SetRemoteDatabase("Trivok Database");
  myDatabase.AfterConnect = [this](platform::db::TCustomConnection*) { myDatabaseAfterConnect(); };
  for (varnex::TVARNEXDBDataSet* d : std::initializer_list<varnex::TVARNEXDBDataSet*>{
           &SnmpConfigTable, &TarvishTable, &SnmpWalkTable, &VendorTable, &CREATEDBSQLQuery}) {
    d->SetSessionName(DBSession.SessionName());
    d->SetDatabaseName(myDatabase.DatabaseName());
  }
  SnmpConfigTable.SetTableName(kConfigTable);
  SnmpConfigTable.AfterInsert = [this](platform::db::TDataSet*) { SnmpConfigTableAfterInsert(); };
  TarvishTable.SetTableName(kTarvishTable);
  TarvishTable.SetIndexName("MACADR_IDX");
  SnmpWalkTable.SetIndexName("");  // the primary index IDX on OID
  VendorTable.SetTableName(kVendorTable);
  VendorTable.SetReadOnly(true);
  CREATEDBSQLQuery.SQL().SetText(CreateDBSQL());
  ipnSNMPMgr.ProcessMessages = [this] {
    if (ProcessMessages) ProcessMessages();
  };

  if (ConnectDB()) {
    try {
      CREATEDBSQLQuery.ExecSQL();
    } catch (const std::exception&) {
      // The tables are used as they are found.
    }
    CREATEDBSQLQuery.Close();
    TarvishTable.Open();
    SnmpConfigTable.Open();
    UseVendorTable = VendorTable.Exists();
  }
  NetworkCalc = audit::LocalNetwork();
}

TDM::~TDM() {
  ipnSNMPMgr.OnResponse = nullptr;
  ipnSNMPMgr.Deactivate();
  try {
    myDatabase.CloseDataSets();
    myDatabase.Close();
    DBSession.Close();
  } catch (const std::exception&) {
    varnex::RecordSwallowedError("tarvish TDM: closing the database");
  }
}

// ---- connection

bool TDM::ConnectDB() {
  try {
    if (DBSession.Active()) DBSession.Close();
    std::string host;
    bool remote = false;
    ReadUserData(host, remote);
    if (!remote) {
      if (const platform::Status made = platform::MakeFolders(DatabaseDir()); !made.ok())
        throw std::runtime_error(made.message());
      myDatabase.SetDirectory(DatabaseDir());
    }
    if (ConnectSession(remote, host)) myDatabase.Open();
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
  return myDatabase.Connected();
}

void TDM::ReadUserData(std::string& Host, bool& Remote) {
  const client::TLogonData d =
      client::ParseLogon(client::ReadRegString(platform::HKEY_CURRENT_USER, client::kUserKey, client::kLogonValue));
  Host = d.Host;
  Remote = d.Remote;
}

bool TDM::ConnectSession(bool Remote, const std::string& Host) {
  try {
    if (DBSession.Active()) DBSession.Close();
    DBSession.SetSessionType(Remote ? varnex::stRemote : varnex::stLocal);
    DBSession.SetRemotePort(kRemotePort);
    DBSession.SetRemoteHost(Host);
    DBSession.SetPrivateDir(client::GetTempDir());
    DBSession.Open();
  } catch (const std::exception&) {
    try {
      DBSession.Close();
    } catch (const std::exception&) {
      varnex::RecordSwallowedError("tarvish TDM: closing a failed session");
    }
    throw;
  }
  RemoteSession = Remote;
  return DBSession.Active();
}

void TDM::myDatabaseAfterConnect() { DBSession.AddPassword(client::ReadConnectionSettings().TablePassword); }

std::string TDM::WalkTablePassword() { return client::ReadConnectionSettings().TablePassword; }

void TDM::SnmpConfigTableAfterInsert() {
  char name[64];
  std::snprintf(name, sizeof name, kSettingsRowName, SnmpConfigTable.RecordCount());
  SnmpConfigTable.FieldByName("NAME")->SetAsString(name);
}

void TDM::EnsureSettingsRow() {
  if (!SnmpConfigTable.Active()) SnmpConfigTable.Open();
  // Values the settings dialog passed to the row stay pending (a scan reads them).
  if (SnmpConfigTable.State() != platform::db::dsBrowse) return;
  if (SnmpConfigTable.RecordCount() > 0) {
    SnmpConfigTable.First();
    return;
  }
  SnmpConfigTable.Insert();
  SnmpConfigTable.Post();
  SnmpConfigTable.First();
}

// ---- routines

std::string TDM::VendorOrganisation(const std::string& ObjectID) {
  if (ObjectID.size() <= 11) return {};
  std::string key = ObjectID.substr(12);
  if (const std::size_t dot = key.find('.'); dot != std::string::npos) key.erase(dot);
  std::string result;
  try {
    VendorTable.Open();
    if (VendorTable.Locate("VENDOR_ID", Variant(key), {})) result = VendorTable.FieldByName("ORGANISATION")->AsString();
  } catch (const std::exception&) {
    result.clear();
  }
  try {
    VendorTable.Close();
  } catch (const std::exception&) {
    varnex::RecordSwallowedError("tarvish TDM: closing TVENDOR");
  }
  return result;
}

bool TDM::CreateWalkTable(const std::string& TableName, const std::string& DatabaseName, const std::string& Password) {
  if (!platform::IsHyphenMac(TableName)) return false;
  try {
    varnex::TVARNEXTable t;
    t.SetSessionName(DBSession.SessionName());
    t.SetDatabaseName(DatabaseName);
    t.SetTableName(TableName);
    if (t.Exists()) return true;
    t.SetExclusive(true);
    t.FieldDefs().Add("OID", platform::db::ftString, kMaxOidLength);
    t.FieldDefs().Add("VALUE", platform::db::ftString, kWalkValueWidth);
    t.FieldDefs().Add("VALUETYPE", platform::db::ftString, kShortWidth);
    t.IndexDefs().Add("IDX", "OID", platform::db::ixPrimary | platform::db::ixUnique);
    t.CreateTable(0, 1, 0, !Password.empty(), Password);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TDM::PresetIpRange(audit::TfmIpRange& Form) { Form.PresetIpRange(NetworkCalc); }

// ---- events

void TDM::DoSNMPMsg(const std::string& Text) {
  if (SNMPMsg) SNMPMsg(Text);
}
void TDM::DoSNMPProzess(bool Running) {
  if (SNMPProzess) SNMPProzess(Running);
}
void TDM::DoSNMPRequest(std::int32_t Id) {
  if (SNMPRequest) SNMPRequest(Id);
}

// ---- the manager and the scans

std::string TDM::ConfigString(const char* Field) { return SnmpConfigTable.FieldByName(Field)->AsString(); }

void TDM::InitSnmpMGR() {
  EnsureSettingsRow();
  ipnSNMPMgr.Reset();
  ipnSNMPMgr.Community = ConfigString("COMMUNITY");
  ipnSNMPMgr.RemotePort = SnmpConfigTable.FieldByName("SNMPPORT")->AsInteger();
  ipnSNMPMgr.SnmpVersion = SnmpConfigTable.FieldByName("SNMPVERSION")->AsInteger();
  ipnSNMPMgr.User = ConfigString("SNMPUSER");
  ipnSNMPMgr.Password = ReadSnmpPassword();
  for (const char* f : {"OID_DESCRIPTION", "OID_ID", "OID_UPTIME", "OID_CONTACT", "OID_NAME", "OID_LOCATION"})
    ipnSNMPMgr.Objects.push_back(ConfigString(f));
}

void TDM::ScanAddress(const std::string& Address) {
  ipnSNMPMgr.Timeout = 1;
  ipnSNMPMgr.RemoteHost = Address;
  try {
    ipnSNMPMgr.Activate();
    DoSNMPMsg("Send Scan to " + Address);
    aRequestId = ipnSNMPMgr.SendGetRequest();
  } catch (const std::exception& e) {
    DoSNMPMsg(std::string("Error: ") + e.what());
    DoSNMPRequest(0);
  }
  if (ProcessMessages) ProcessMessages();
}

void TDM::StartTarvish(TScanType ScanType, const std::vector<std::string>& IPList) {
  InitSnmpMGR();
  ipnSNMPMgr.OnResponse = [this](const TSnmpResponse& r) { ipnSNMPMgrResponse1(r); };
  // A request's answer counts only while that request is in flight.
  aRequestId = 0;
  DoSNMPProzess(true);
  struct TFinish {
    TDM& dm;
    ~TFinish() {
      dm.DoSNMPProzess(false);
      dm.DoSNMPMsg("Scan finish");
      dm.DoSNMPRequest(0);
    }
  } finish{*this};
  switch (ScanType) {
    case TScanType::fromBroadcast:
      ipnSNMPMgr.Timeout = 0;
      ipnSNMPMgr.RemoteHost = "255.255.255.255";
      DoSNMPMsg("Send Broadcast Scan to 255.255.255.255");
      try {
        ipnSNMPMgr.Activate();
        aRequestId = ipnSNMPMgr.SendGetRequest();
        if (ProcessMessages) ProcessMessages();
      } catch (const std::exception& e) {
        DoSNMPMsg(std::string("Send Broadcast Scan Error:") + e.what());
      }
      break;
    case TScanType::fromList: {
      PresetIpRange(IpRange);
      if (!ShowIpRange || !ShowIpRange(IpRange)) break;
      for (const std::string& address : IpRange.ipRange) {
        DoSNMPProzess(true);
        if (BreakJob) break;
        ScanAddress(address);
      }
      break;
    }
    case TScanType::fromSelect:
      for (const std::string& line : IPList) {
        DoSNMPProzess(true);
        if (BreakJob) break;
        const std::size_t eq = line.find('=');
        ScanAddress(eq == std::string::npos ? line : line.substr(eq + 1));
      }
      break;
  }
}

void TDM::ipnSNMPMgrResponse1(const TSnmpResponse& R) {
  DoSNMPProzess(true);
  DoSNMPRequest(R.RequestId);
  const bool in_flight = R.RequestId != 0 && R.RequestId == ipnSNMPMgr.RequestInFlight();
  if ((R.ErrorStatus == 0 || R.ErrorStatus == SNMP_ERR_NOSUCHNAME) && in_flight && !R.Objects.empty()) {
    DoSNMPMsg("Response Data from " + R.SourceAddress);
    const std::string mac = ResolveMac ? ResolveMac(R.SourceAddress) : std::string();
    if (!platform::IsHyphenMac(mac)) {
      DoSNMPMsg("Die MAC Adresse konnte nicht aufgel\xC3\xB6st werden, " + R.SourceAddress);
    } else {
      try {
        if (TarvishTable.FindKey({Variant(mac)})) {
          TarvishTable.Edit();
        } else {
          TarvishTable.Insert();
        }
        const std::vector<std::string>& oids = ipnSNMPMgr.Objects;
        auto set = [&](const char* field, const std::string& value, std::size_t width) {
          TarvishTable.FieldByName(field)->SetAsAnsiString(CutToWidth(ValueToAnsi(value), width));
        };
        for (const TSnmpObject& o : R.Objects) {
          if (IsException(o.Type)) continue;  // never a Null or an exception over a stored value
          if (o.Oid == oids[0]) set("SNMPDESCRIPTION", o.Value, kDescriptionWidth);
          if (o.Oid == oids[1]) {
            set("SNMPID", o.Value, kShortWidth);
            if (UseVendorTable) set("SNMPORGANIZATION", VendorOrganisation(o.Value), kNameWidth);
          }
          if (o.Oid == oids[2]) set("SNMPUPTIME", o.Value.size() <= kShortWidth ? o.Value : "0", kShortWidth);
          if (o.Oid == oids[3]) set("SNMPCONTACT", o.Value, kNameWidth);
          if (o.Oid == oids[4]) set("SNMPNAME", o.Value, kNameWidth);
          if (o.Oid == oids[5]) set("SNMPLOCATION", o.Value, kNameWidth);
        }
        TarvishTable.FieldByName("IPADR")->SetAsString(R.SourceAddress);
        TarvishTable.FieldByName("SCANDATETIME")->SetAsDateTime(varnex::LocalNow());
        set("SNMPCOMMUNITY", R.Community, kCommunityWidth);
        set("SNMPUSER", R.User, kShortWidth);
        TarvishTable.FieldByName("MACADR")->SetAsString(mac);
        TarvishTable.Post();
      } catch (const std::exception& e) {
        if (TarvishTable.State() != platform::db::dsBrowse) TarvishTable.Cancel();
        DoSNMPMsg(std::string("Error: ") + e.what());
      }
    }
  } else {
    DoSNMPMsg("Response Error from " + R.SourceAddress + " (" + R.ErrorDescription + ")");
  }
  if (BreakJob) {
    ipnSNMPMgr.Deactivate();
    DoSNMPMsg("Break Job");
  }
  DoSNMPProzess(false);
  DoSNMPMsg("Scan finish");
}

void TDM::SnmpWalkFromList(const std::vector<std::string>& MACList) {
  ipnSNMPMgr.OnResponse = [this](const TSnmpResponse& r) { ipnSNMPMgrResponse2(r); };
  DoSNMPProzess(true);
  struct TFinish {
    TDM& dm;
    ~TFinish() {
      dm.DoSNMPRequest(0);
      dm.ipnSNMPMgr.Timeout = 0;
      dm.ipnSNMPMgr.Deactivate();
      dm.DoSNMPProzess(false);
      dm.DoSNMPMsg("Walk finish");
    }
  } finish{*this};
  InitSnmpMGR();
  ipnSNMPMgr.WalkLimit = SnmpConfigTable.FieldByName("SNMPWALKLIMIT")->AsInteger();
  const std::string start = ConfigString("SNMPWALKSTARTOID");
  const std::string description = ConfigString("OID_DESCRIPTION");
  for (const std::string& line : MACList) {
    aRequestId = -1;
    if (BreakJob) break;
    const std::size_t eq = line.find('=');
    const std::string mac = line.substr(0, eq), address = eq == std::string::npos ? "" : line.substr(eq + 1);
    ipnSNMPMgr.Deactivate();
    ipnSNMPMgr.Objects = {description};
    ipnSNMPMgr.RemoteHost = address;
    DoSNMPMsg("Walk Remote Host: " + address);
    try {
      ipnSNMPMgr.Timeout = 1;
      ipnSNMPMgr.Activate();
      ipnSNMPMgr.SendGetRequest();
      if (ProcessMessages) ProcessMessages();
    } catch (const std::exception& e) {
      DoSNMPMsg(std::string("Error: ") + e.what());
      continue;
    }
    try {
      ipnSNMPMgr.Deactivate();
      ipnSNMPMgr.Timeout = 60;
      ipnSNMPMgr.Objects.clear();
      ipnSNMPMgr.Activate();
      aRequestId = 1;
      CreateWalkTable(mac, myDatabase.DatabaseName(), WalkTablePassword());
      if (!platform::IsHyphenMac(mac)) throw std::runtime_error("Invalid MAC address: " + mac);
      SnmpWalkTable.Close();
      SnmpWalkTable.SetTableName(mac);
      SnmpWalkTable.Open();
      ipnSNMPMgr.Walk(start);
      if (ProcessMessages) ProcessMessages();
    } catch (const std::exception& e) {
      DoSNMPMsg(std::string("Error: ") + e.what());
    }
    try {
      SnmpWalkTable.Close();
    } catch (const std::exception& e) {
      DoSNMPMsg(std::string("Error: ") + e.what());
    }
  }
}

void TDM::ipnSNMPMgrResponse2(const TSnmpResponse& R) {
  DoSNMPRequest(R.RequestId);
  if (R.ErrorStatus == 0 && !R.Objects.empty() && aRequestId == 1 && SnmpWalkTable.Active()) {
    const TSnmpObject& o = R.Objects.front();
    if (o.Oid.size() > kMaxOidLength) {
      DoSNMPMsg("OID too long, not stored: " + o.Oid.substr(0, kMaxOidLength) + "...");
    } else {
      try {
        if (SnmpWalkTable.FindKey({Variant(o.Oid)}))
          SnmpWalkTable.Edit();
        else
          SnmpWalkTable.Insert();
        SnmpWalkTable.FieldByName("OID")->SetAsString(o.Oid);
        SnmpWalkTable.FieldByName("VALUE")->SetAsAnsiString(CutToWidth(ValueToAnsi(o.Value), kWalkValueWidth));
        SnmpWalkTable.FieldByName("VALUETYPE")->SetAsString(ValueTypeName(o.Type));
        SnmpWalkTable.Post();
      } catch (const std::exception& e) {
        if (SnmpWalkTable.State() != platform::db::dsBrowse) SnmpWalkTable.Cancel();
        DoSNMPMsg(std::string("Error: ") + e.what());
      }
    }
  }
  if (BreakJob) {
    ipnSNMPMgr.Deactivate();
    DoSNMPMsg("Break Job");
  }
}

}  // namespace tarvish
