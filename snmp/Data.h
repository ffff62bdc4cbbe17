// The SNMP scanner's data module TDM: the database connection (local folder or the database
// server, as Logon says), the tables TSNMPCONFIG and TTARVISH (script CREATEDBSQL), the
// optional vendor list TVENDOR, one walk table per device named by its MAC text, the SNMP
// manager's set-up from the settings row, the scans and walks and their two answer handlers.
//
// A plain class without widgets; everything runs on the window thread. The three events
// SNMPMsg, SNMPProzess and SNMPRequest tell the window what happens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "audit/NetCalc.h"
#include "audit/ztMain.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"
#include "snmp/SnmpMgr.h"

namespace tarvish {

inline constexpr const char* kConfigTable = "TSNMPCONFIG";
inline constexpr const char* kTarvishTable = "TTARVISH";
inline constexpr const char* kVendorTable = "TVENDOR";
inline constexpr const char* kSettingsRowName = "SNMP Einstellung %d";
// The user's settings store (mode 0600) holds the SNMPv3 password; SNMPPASS stays empty.
inline constexpr const char* kTarvishKey = "Software\\Malvorn\\Trivok\\Tarvish";
inline constexpr const char* kSnmpPasswordValue = "SnmpPassword";
inline constexpr std::int32_t kRemotePort = 12005;
inline constexpr std::size_t kMaxOidLength = 100;

enum class TScanType { fromBroadcast, fromList, fromSelect };

// The script run at every start.
const std::string& CreateDBSQL();

// The name of an SNMP type code, "Unknow" for any code not in the table.
std::string ValueTypeName(int TypeCode);

// At most width bytes (the engine's Windows-1252 text).
std::string CutToWidth(std::string_view bytes, std::size_t width);

// An answer's value as the engine's Windows-1252 bytes: valid UTF-8 that the code page holds
// is converted, anything else kept byte for byte.
std::string ValueToAnsi(const std::string& value);

// Lines "name=value" of the given (name, value) rows.
std::vector<std::string> GetIDListFromSelected(const std::vector<std::pair<std::string, std::string>>& Rows);

// The SNMPv3 password of the user's settings store.
std::string ReadSnmpPassword();
void WriteSnmpPassword(const std::string& Password);

class TDM {
 public:
  // app_path: the program folder (empty: the folder of the running program). Connects the
  // database (raises with the connection's message when it cannot), runs CREATEDBSQL, opens
  // TTARVISH and TSNMPCONFIG and takes the local network.
  explicit TDM(const std::string& app_path = "");
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

 private:
  varnex::TVARNEXEngineComponentsUse FEngineUse;

 public:
  varnex::TVARNEXSession DBSession;
  varnex::TVARNEXDatabase myDatabase;
  varnex::TVARNEXTable SnmpConfigTable, TarvishTable, SnmpWalkTable, VendorTable;
  varnex::TVARNEXQuery CREATEDBSQLQuery;
  TSnmpManager ipnSNMPMgr;
  audit::TNetworkCalc NetworkCalc;

  std::string AppPath;
  bool RemoteSession = false;
  std::int32_t aRequestId = 0;
  bool UseVendorTable = false;
  bool BreakJob = false;

  std::function<void(const std::string& Msg)> SNMPMsg;
  std::function<void(bool SnmpRun)> SNMPProzess;
  std::function<void(std::int32_t RequestID)> SNMPRequest;
  // Shows the IP-range dialog; true on OK (its list in ipRange).
  std::function<bool(audit::TfmIpRange&)> ShowIpRange;
  audit::TfmIpRange IpRange;
  // The window's pending messages, processed during long loops.
  std::function<void()> ProcessMessages;
  // The ARP lookup of an answering address (default platform::ResolveMacAddress).
  std::function<std::string(const std::string& Address)> ResolveMac;

  // ---- connection
  bool ConnectDB();
  void ReadUserData(std::string& Host, bool& Remote);
  bool ConnectSession(bool Remote, const std::string& Host);
  std::string DatabaseDir() const { return AppPath + "/Database"; }

  // ---- routines
  std::string VendorOrganisation(const std::string& ObjectID);
  // True when the table exists or was made (encrypted with Password unless it is empty).
  bool CreateWalkTable(const std::string& TableName, const std::string& DatabaseName, const std::string& Password);
  void PresetIpRange(audit::TfmIpRange& Form);
  // The settings row: inserts one when the table is empty.
  void EnsureSettingsRow();

  // ---- scans
  void InitSnmpMGR();
  void StartTarvish(TScanType ScanType, const std::vector<std::string>& IPList = {});
  void SnmpWalkFromList(const std::vector<std::string>& MACList);
  void ipnSNMPMgrResponse1(const TSnmpResponse& R);
  void ipnSNMPMgrResponse2(const TSnmpResponse& R);

  void DoSNMPMsg(const std::string& Text);
  void DoSNMPProzess(bool Running);
  void DoSNMPRequest(std::int32_t Id);

 private:
  void SnmpConfigTableAfterInsert();
  void myDatabaseAfterConnect();
  std::string ConfigString(const char* Field);
  void ScanAddress(const std::string& Address);
  std::string WalkTablePassword();
};

}  // namespace tarvish
