#include "client/views/PCMain.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/components/varnexdb_params.h"
#include "engine/support/varnexlb_datetime.h"
#include "platform/db/fields.h"
#include "platform/scope_guard.h"
#include "ui/ReportService.h"

namespace client::views {

using platform::db::TField;
using platform::db::Variant;

const char* const kPCMasterSQL =
    "SELECT TPC_ID.PC_ID, TPC_ID.TRIVOKOID, TPC_ID.SYSTEMUUID, TPC_ID.HOSTNAME, TPC_ID.REG_USER, TPC_ID.REG_DOMAIN, "
    "TPC_ID.SCANIP, TPC_ID.LOGONUSER, TPC_ID.TRIVOKVER, TPC_ID.SRVCOMMENT, TPC_ID.SCANDATE, TPC_ID.OU, TPC_ID.ACTIVE, "
    "TPC_OS.OSNAME, TPC_OS.OSEDITION, TPC_OS.PRODUCTKEY, TPC_CPU.MARKETINGNAME, TPC_CPU.CPUNAME, "
    "TPC_BIOS.SYSTEMMANUFACTURER, TPC_BIOS.SYSTEMMODEL, TPC_BIOS.SYSTEMSERIAL, TPC_BIOS.WINDOWSPRODUCTKEY, "
    "TINVENTAR.INVENTAR_ID, TINVENTAR.INV_STATUS_RADIO, TINVENTAR.INV_NUMMER, TINVENTAR.INV_UNTERNEHMEN, "
    "TINVENTAR.INV_ABTEILUNG, TINVENTAR.INV_ANWENDER, TINVENTAR.INV_STANDORT, TINVENTAR.INV_HAUS, TINVENTAR.INV_RAUM, "
    "TINVENTAR.INV_KOSTENSTELLE, TINVENTAR.INV_LIEFERANT, TINVENTAR.INV_COLOR "
    "FROM TPC_ID "
    "LEFT OUTER JOIN TPC_BIOS ON (TPC_ID.PC_ID = TPC_BIOS.PC_ID) "
    "LEFT OUTER JOIN TPC_CPU ON (TPC_ID.PC_ID = TPC_CPU.PC_ID) "
    "LEFT OUTER JOIN TPC_OS ON (TPC_ID.PC_ID = TPC_OS.PC_ID) "
    "LEFT OUTER JOIN TINVENTAR ON (TPC_ID.PC_ID = TINVENTAR.PC_ID) "
    "ORDER BY TPC_ID.HOSTNAME";

const char* const kPCPageCaptions[kPCPageCount] = {
    "PC-System", "Bios",    "CPU",     "OS",       "Memory",  "Network", "Software",
    "Disk",      "Printer", "Display", "Services", "Devices", "Notiz",   "Inventar"};

const char* const kPCOverviewSQL =
    "SELECT TPC_ID.PC_ID, TPC_ID.SCANDATE, TPC_ID.TRIVOKVER, TPC_ID.TRIVOKOID, TPC_ID.HOSTNAME, TPC_ID.SRVCOMMENT, "
    "TPC_ID.LOGONUSER, TPC_ID.ISADMIN, TPC_BIOS.SYSTEMMODEL, TPC_BIOS.SYSTEMMANUFACTURER, TPC_BIOS.SYSTEMSERIAL, "
    "TPC_CPU.CPUNAME, TPC_CPU.FREQUENCY, TPC_MEMORY.PHYSICALTOTAL, TPC_MEMORY.PHYSICALFREE, TPC_OS.OSTYPE, "
    "TPC_OS.OSEDITION, TPC_OS.PRODUCTTYPE AS OSPRODUCTTYPE, TPC_OS.REGISTEREDUSER, TPC_OS.REGISTEREDORGANISATION, "
    "TPC_ID.REG_USER, TPC_ID.REG_DOMAIN, TPC_OS.PRODUCTKEY, TPC_BIOS.WINDOWSPRODUCTKEY, TPC_ENGINES.ODBC, "
    "TPC_ENGINES.BDE, TPC_ENGINES.DAO, TPC_ENGINES.ADO, TPC_ENGINES.OPENGL, TPC_ENGINES.IE, TPC_ENGINES.NET, "
    "TPC_ENGINES.DIRECTX, TPC_ENGINES.MSI, TPC_ENGINES.QT "
    "FROM TPC_ID "
    "LEFT OUTER JOIN TPC_BIOS ON (TPC_ID.PC_ID = TPC_BIOS.PC_ID) "
    "LEFT OUTER JOIN TPC_CPU ON (TPC_ID.PC_ID = TPC_CPU.PC_ID) "
    "LEFT OUTER JOIN TPC_OS ON (TPC_ID.PC_ID = TPC_OS.PC_ID) "
    "LEFT OUTER JOIN TPC_MEMORY ON (TPC_ID.PC_ID = TPC_MEMORY.PC_ID) "
    "LEFT OUTER JOIN TPC_ENGINES ON (TPC_ID.PC_ID = TPC_ENGINES.PC_ID) "
    "WHERE TPC_ID.PC_ID = :PC_ID";

namespace {
constexpr bool kCard = true, kTable = false;
}  // namespace

const TPCLevel kPCLevels[] = {
    {1, "Bios", kCard, "", "TPC_BIOS",
     "VER, BIOSVENDOR, BIOSVERSION, BIOSDATE, BIOSSIZE, SYSTEMMODEL, SYSTEMMANUFACTURER, SYSTEMVERSION, SYSTEMSERIAL, "
     "SYSTEMUUID, MAINBOARDMODEL, MAINBOARDMANUFACTURER, MAINBOARDVERSION, MAINBOARDSERIAL, CHASSISMODEL, "
     "CHASSISMANUFACTURER, CHASSISVERSION, CHASSISSERIAL, CHASSISASSETTAG, MCSUPPORTEDINTERLEAVE, MCACTIVEINTERLEAVE, "
     "MCMAXMODULESIZE, MCSUPPORTEDSPEEDS, MCSUPPORTEDTYPES, MCSUPPORTEDVOLTAGES, MCSLOTCOUNT, WINDOWSPRODUCTKEY",
     "", ""},
    {1, "Port Slots", kTable, "PCView BiosGrid 1", "TPC_PORTSLOT",
     "PORTSLOTTYPE, PORTSLOTINTERNALDESIGNATOR, PORTSLOTINTERNALCONNECTOR, PORTSLOTEXTERNALDESIGNATOR, "
     "PORTSLOTEXTERNALCONNECTOR",
     "", ""},
    {1, "System Slots", kTable, "PCView BiosGrid 2", "TPC_SYSTEMSLOT",
     "SYSTEMSLOTDESIGNATION, SYSTEMSLOTTYPE, SYSTEMSLOTDATABUS, SYSTEMSLOTCURRENTUSAGE, SYSTEMSLOTSLOTLENGTH", "", ""},
    {2, "CPU Information", kCard, "", "TPC_CPU",
     "CPU_COUNT, CPU_PHYSICALCOUNT, VENDOR, MARKETINGNAME, CPUNAME, CODENAME, FAMILY, MODEL, STEPPING, CPUTYPE, BRAND, "
     "FREQUENCY, SERIALNUMBER, CACHE_LV1_DATA_SIZE, CACHE_LV2_DATA_SIZE, CACHE_LV3_DATA_SIZE",
     "", ""},
    {2, "Bios CPU Information", kCard, "", "TPC_BIOS_CPU",
     "CPU, CPUSOCKET, CPUUPGRADEINTERFACE, CPUMANUFACTURER, CPUVERSION, CPUVOLTAGE, CPUFREQUENCY, "
     "CPUEXTERNALFREQUENCY, CPUSERIALNUMBER, CPUASSETTAG, CPUPARTNUMBER",
     "", ""},
    {2, "Cpu Features", kTable, "", "TPC_CPU_FEATURES", "FEATURE, NAME, OK", "", ""},
    {3, "Betriebsystem", kCard, "", "TPC_OS",
     "OSTYPE, OSNAME, OSEDITION, PRODUCTTYPE, SERVICEPACK, VERSIONNAME, MAJORVERSION, MINORVERSION, BUILD, PRODUCTID, "
     "PRODUCTKEY, REGISTEREDUSER, REGISTEREDORGANISATION, DVDREGION, LANGUAGEID, INSTALLDATE, DEFAULTBROWSER, "
     "DEFAULTMAILCLIENT, PROXYSERVER, USERACCOUNTCONTROL, MACHINEGUID, TRUEWINDOWSVERSION, INSTALLATIONTYPE",
     "", ""},
    {3, "Environment", kTable, "PCView OSGrid 1", "TPC_ENVIRONMENT", "ENVNAME, ENVVALUE", "", ""},
    {3, "L\xC3\xA4nder" "einstellung", kCard, "", "TPC_LOCALINFO",
     "ABBREVIATECOUNTRYCODE, ABBREVIATELANGUAGECODE, COUNTRYCODE, CURRENCYDECIMALDIGITS, FULLCOUNTRYCODE, "
     "FULLENGLISHLANGUAGENAME, FULLLOCALIZELANGUAGENAME, INTLMONETARYSYMBOL, LOCALMONETARYSYMBOL, "
     "POSITIVECURRENCYMODE, NEGATIVECURRENCYMODE, CURRENCYDECIMALSEPARATOR, CURRENCYTHOUSANDSEPARATOR, "
     "DECIMALSEPARATOR, NUMBEROFDECIMALDIGITS, LISTSEPARATOR, DATESEPARATOR, LONGDATEORDER, SHORTDATEORDER, "
     "SHORTDATEFORMAT, TIMEFORMAT, TIMEFORMATSPECIFIER, YEARFORMAT, MEASUREMENTSYSTEM",
     "", ""},
    {3, "Hot Fixes", kTable, "PCView OSGrid 2", "TPC_OS_HOTFIX",
     "HOTFIX_ID, DESCRIPTION, INSTALLDATE, INSTALLEDBY, COMMENT, SPINEFFECT", "", ""},
    {3, "Autostarts", kTable, "PCView OSGrid 3", "TPC_STARTUP", "STARTSECTION, STARTNAME, STARTVALUE", "", ""},
    {3, "Antivirus", kCard, "", "TPC_ANTIVIRUS",
     "TYP, NAME, PATH, FILEVERSION, COMPANYNAME, DESCRIPTION, COPYRIGHT, PRODUCTNAME, COMMENTS, STATE", "", ""},
    {4, "Memory", kCard, "", "TPC_MEMORY",
     "PHYSICALTOTAL, PHYSICALFREE, PAGEFILETOTAL, PAGEFILEFREE, VIRTUALTOTAL, VIRTUALFREE, PAGESIZE", "", ""},
    {4, "Memory Device", kTable, "PCView MemoryGrid 1", "TPC_MEMORYDEVICE",
     "DEVICELOCATOR, DEVICEBANKLOCATOR, DEVICE, DEVICETYPEDETAILS, DEVICEFORMFACTOR, DEVICESIZE, DEVICEMANUFACTURER, "
     "DEVICESERIALNUMBER, DEVICEASSETTAG, DEVICEPARTNUMBER, DEVICESPEED, DEVICETOTALWIDTH, DEVICEDATAWIDTH",
     "", ""},
    {4, "Memory Module", kTable, "PCView MemoryGrid 2", "TPC_MEMORYMODULE",
     "MODULEBANK, MODULETYPE, MODULESIZE, MODULESPEED", "", ""},
    {5, "Network", kCard, "", "TPC_TCPIP",
     "HOSTNAME, DOMAINNAME, IPADDRESSES, DHCPSCOPENAME, NODETYPE, ENABLEPROXY, ENABLEROUTING, ENABLEDNS, "
     "PRIMARYDNSSUFFIX, DNSSERVERS, DNSSUFFIXES",
     "", ""},
    {5, "TCP/IP", kCard, "", "TPC_TCPIP_ADAPTER",
     "ADAPTERNAME, ADDRESS, IPADDRESS, IPADDRESSMASK, DHCP_IPADDRESS, GATEWAY_IPADDRESS, PRIMARYWINS_IPADDRESS, "
     "SECONDARYWINS_IPADDRESS, MAXSPEED, MTU, ADAPTERTYP, HAVEWINS, ENABLEDHCP",
     "", ""},
    {5, "Net Share", kTable, "PCView NetworkGrid 1", "TPC_NTSHARE", "NAME, COMMENT, PATH, SHARETYPE, PERMISSIONS", "",
     ""},
    {6, "Software", kTable, "PCView ProgGrid 1", "", "PRODUKT, SWVERSION, COMPANY, COMMENT, LIZENZKEY, VISIBLE", "",
     "SELECT DISTINCT TPROGRAMS.PRODUKT, TPROGRAMS.SWVERSION, TPROGRAMS.COMPANY, TPROGRAMS.COMMENT, "
     "TPC_PROGRAMS.LIZENZKEY, TPROGRAMS.VISIBLE, TPROGRAMS.PROGRAMCOLOR FROM TPC_PROGRAMS INNER JOIN TPROGRAMS ON "
     "(TPC_PROGRAMS.PROGRAMS_ID = TPROGRAMS.PROGRAMS_ID) WHERE TPC_PROGRAMS.PC_ID = :PC_ID ORDER BY TPROGRAMS.PRODUKT"},
    {7, "Storage", kTable, "PCView DiskGrid 1", "TPC_STORAGE",
     "PHYSICALINDEX, DEVICE, MEDIATYPE, SERIALNUMBER, MODELNUMBER, REVISIONNUMBER, CYLINDERCOUNT, TRACKSPERCYLINDER, "
     "SECTORSPERTRACK, BYTESPERSECTOR, CAPACITY, READ_CDR, READ_CDRW, WRITE_CDR, WRITE_CDRW, READ_DVDROM, READ_DVDR, "
     "WRITE_DVDR, WRITE_DVDRAM",
     "", ""},
    {7, "Partitionen", kTable, "PCView DiskGrid 2", "TPC_DISK",
     "DISK, VOLUMELABEL, FILESYSTEM, DISKTYPE, SERIALNUMBER, CAPACITY, FREESPACE, BYTESPERSECTOR, SECTORSPERCLUSTER, "
     "FREECLUSTERS, TOTALCLUSTERS, FILECOMPRESSION, VOLUMEISCOMPRESSED, LONGFILENAMES, ENCRYPTEDFILESYSTEMSUPPORT, "
     "DISKQUOTASSUPPORT",
     "", ""},
    {8, "Printer", kTable, "PCView PrinterGrid 1", "TPC_PRINTER",
     "NAME, ISDEFAULT, DRIVER, PORT, LOCATION, COMMENT, SHARE, MONITOR", "", ""},
    {9, "Anzeige", kCard, "", "TPC_DISPLAY",
     "ADAPTER, CHIPSET, DAC, MEMORYSIZE, BIOSVERSION, BIOSDATE, BIOSSTRING, TECHNOLOGY, DEVICEDRIVERVERSION, "
     "HORIZONTALRESOLUTION, VERTICALRESOLUTION, COLORDEPTH, PIXELWIDTH, PIXELHEIGHT, PIXELDIAGONAL, FONTRESOLUTION, "
     "VERTICALREFRESHRATE",
     "", ""},
    {9, "Monitor", kCard, "", "TPC_MONITOR",
     "DESCRIPTION, NAME, PRODUCTNUMBER, PRODUCTCODE, MANUFACTURERCODE, MODEL, MANUFACTURER, EDID, GAMMA, SERIALNUMBER, "
     "DATUM",
     "", ""},
    {9, "Modes", kTable, "", "TPC_DISPLAYMODES", "MODE", "", ""},
    {10, "Services", kTable, "PCView ServiceGrid", "TPC_SERVICES",
     "DRIVERTYPE, STARTTYPE, DISPLAYNAME, SERVICENAME, BINARYPATHNAME, DRIVERVERSION, COMPANYNAME, DESCRIPTION, "
     "COPYRIGHT, PRODUCTNAME",
     "DRIVERTYPE", ""},
    {11, "Devices", kTable, "PCView DeviceGrid", "TPC_DEVICES",
     "CLASSNAME, DESCRIPTION, MANUFACTURER, DRIVERVERSION, SERVICE, SERVICENAME", "CLASSNAME", ""},
    {13, "Inventar", kCard, "", "",
     "INV_NAME, INV_MODEL, INV_GRUPPE, INV_NUMMER, INV_UNTERNEHMEN, INV_SERIENNUMMER, INV_STANDORT", "",
     "SELECT INVENTAR_ID, PCLINK_ID, INV_NAME, INV_MODEL, INV_GRUPPE, INV_NUMMER, INV_UNTERNEHMEN, INV_SERIENNUMMER, "
     "INV_STANDORT FROM TINVENTAR WHERE PCLINK_ID = :PC_ID ORDER BY INV_NAME"},
};
const size_t kPCLevelCount = std::size(kPCLevels);

std::string PCLevelSQL(const TPCLevel& level) {
  if (*level.SQL) return level.SQL;
  const bool bios = std::string(level.Table) == "TPC_BIOS";
  // POS is also a function of the dialect: quoted.
  return std::string("SELECT PC_ID, ") + (bios ? "" : "\"POS\", ") + level.Columns + " FROM " + level.Table +
         " WHERE PC_ID = :PC_ID ORDER BY " + (*level.Order ? level.Order : bios ? "PC_ID" : "\"POS\"");
}

bool PCCheckColumn(const std::string& field) {
  static const char* const kChecks[] = {
      "ISADMIN",       "OK",          "USERACCOUNTCONTROL", "HAVEWINS",        "ENABLEDHCP",
      "READ_CDR",      "READ_CDRW",   "WRITE_CDR",          "WRITE_CDRW",      "READ_DVDROM",
      "READ_DVDR",     "WRITE_DVDR",  "WRITE_DVDRAM",       "FILECOMPRESSION", "VOLUMEISCOMPRESSED",
      "LONGFILENAMES", "ENCRYPTEDFILESYSTEMSUPPORT", "DISKQUOTASSUPPORT"};
  return std::any_of(std::begin(kChecks), std::end(kChecks), [&](const char* c) { return field == c; });
}

const TInventarAction kPCActions[] = {
    {"acClose", "Schlie\xC3\x9F" "en", 0},
    {"acRefresh", "Aktualisieren", 0},
    {"acPrintPreview", "Druckvorschau", 0},
    {"acExpandGroups", "Gruppe ein/ausklappen", 0},
    {"acReport11", "Bearbeiten", EDITREPORT},
    {"acReport12", "Vorschau", 0},
    {"acReport13", "Druck", 0},
    {"acReport21", "Bearbeiten", EDITREPORT},
    {"acReport22", "Vorschau", 0},
    {"acReport23", "Druck", 0},
    {"acOpenInventar", "Inventar \xC3\xB6" "ffnen", VIEWINV},
    {"acAutoInventarLink", "Setze Inventarlink (auto)", CANEDIT},
    {"acChangeInventarLink", "\xC3\x84" "ndere Inventar Link", CANEDIT},
    {"acRunApp", "Anwendungen", 0},
    {"acDeactivate", "PC deaktivieren", CANEDIT},
    {"acRename", "PC Umbenennen", CANEDIT},
    {"acUnlink", "Inventarlink aufl\xC3\xB6sen", CANEDIT},
    {"acDeletePC", "PC l\xC3\xB6schen", CANDELETE},
};
const size_t kPCActionCount = std::size(kPCActions);

namespace {

bool Pending(const platform::db::TDataSet& ds) {
  return ds.Active() && (ds.State() == platform::db::dsEdit || ds.State() == platform::db::dsInsert);
}

}  // namespace

TfmPCMain::TfmPCMain(TDM& dm) : dm_(dm) {
  Now = [] { return varnex::LocalNow(); };
  BindTo(dm, Master);
  Master.SQL().SetText(kPCMasterSQL);
  MasterSource.SetDataSet(&Master);
  MasterModel.ReadOnly = true;
  AskPrefix = [] { return std::optional<std::string>(); };

  static const TPCLevel kOverviewLevel = {kPCOverviewPage, "PC-System", true, "", "", "", "", kPCOverviewSQL};
  const auto make = [this](const TPCLevel& level) {
    auto d = std::make_unique<TPCDetail>(level);
    BindTo(dm_, d->Query);
    d->Query.SQL().SetText(PCLevelSQL(level));
    TPCDetail* raw = d.get();
    d->Query.BeforeOpen = [this, raw](platform::db::TDataSet*) {
      raw->Query.ParamByName("PC_ID")->SetAsInteger(CurrentPCId());
      ++raw->Opens;
    };
    d->Model.ReadOnly = true;
    d->Model.SetDataSet(&d->Query);
    return d;
  };
  overview_ = make(kOverviewLevel);
  for (const TPCLevel& level : kPCLevels) details_.push_back(make(level));

  BindTo(dm, Notiz);
  Notiz.SetTableName("TPC_NOTIZ");
  Notiz.SetIndexName("PC_ID_IDX");
  Notiz.SetOnFilterRecord([this](platform::db::TDataSet* ds, bool& accept) {
    const TField* f = ds->FindField("PC_ID");
    accept = f && !f->IsNull() && f->AsInteger() == CurrentPCId();
  });
  Notiz.SetFiltered(true);
  Notiz.BeforeOpen = [this](platform::db::TDataSet*) { ++NotizOpens; };
  Notiz.OnNewRecord = [this](platform::db::TDataSet* ds) { ds->FieldByName("PC_ID")->SetAsInteger(CurrentPCId()); };
  Notiz.BeforePost = [this](platform::db::TDataSet* ds) { ds->FieldByName("CHANGEDATE")->SetAsDateTime(Now()); };
  dm.ApplyRightsGuard(Notiz);
  NotizSource.SetDataSet(&Notiz);

  BindTo(dm, ReportData);
  ReportData.SetTableName("TPC_ID");
  ReportData.SetIndexName("PC_ID_IDX");
  ShowReportEx = [](int tag, platform::db::TDataSet* ds, TReportDataMode data, TReportOpenMode open) {
    if (ui::Reports) ui::Reports->ShowReportEx(tag, ds, data, open);
  };
}

TfmPCMain::~TfmPCMain() {
  MasterModel.SetDataSet(nullptr);
  try {
    for (auto& d : details_) d->Query.Close();
    overview_->Query.Close();
    Notiz.Close();
    ReportData.Close();
    Master.Close();
  } catch (const std::exception&) {
  }
}

bool TfmPCMain::InitForm() {
  PostNote();
  try {
    overview_->Query.Close();
    Master.Close();
    Master.Open();
  } catch (const std::exception& e) {
    Master.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    MasterModel.SetDataSet(nullptr);
    return false;
  }
  static const std::pair<const char*, const char*> kCaptions[] = {
      {"SCANIP", "IP"},      {"REG_USER", "USER"}, {"REG_DOMAIN", "DOMAIN"}, {"SRVCOMMENT", "COMMENT"},
      {"OSNAME", "OS"}, {"MARKETINGNAME", "CPU MARKETINGNAME"}};
  for (const auto& [field, caption] : kCaptions)
    if (TField* f = Master.FindField(field)) f->SetDisplayLabel(caption);
  MasterModel.SetDataSet(&Master);
  MasterModel.Reload();
  try {
    overview_->Query.Open();
  } catch (const std::exception& e) {
    overview_->Query.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
  ReadPage(true);
  return true;
}

void TfmPCMain::FormCloseQuery() {
  PostNote();
  try {
    for (int p = 0; p < kPCPageCount; ++p) {
      const std::vector<platform::db::TDataSet*> sets = PageDataSets(p);
      dm_.CloseManyDataSet(sets, static_cast<int>(sets.size()) - 1);
    }
    overview_->Query.Close();
    Master.Close();
  } catch (const std::exception&) {
  }
}

std::vector<TPCDetail*> TfmPCMain::PageDetails(int page) {
  std::vector<TPCDetail*> out;
  if (page == kPCOverviewPage) out.push_back(overview_.get());
  for (auto& d : details_)
    if (d->Level.Page == page) out.push_back(d.get());
  return out;
}

std::vector<platform::db::TDataSet*> TfmPCMain::PageDataSets(int page) {
  std::vector<platform::db::TDataSet*> out;
  if (page == kPCNotizPage) out.push_back(&Notiz);
  for (auto& d : details_)
    if (d->Level.Page == page) out.push_back(&d->Query);
  return out;
}

void TfmPCMain::ReadPage(bool again) {
  const std::vector<platform::db::TDataSet*> sets = PageDataSets(page_);
  if (sets.empty() || !Master.Active()) return;
  try {
    if (again) dm_.CloseManyDataSet(sets, static_cast<int>(sets.size()) - 1);
    dm_.FirstOpenDataSet(sets, static_cast<int>(sets.size()) - 1);
  } catch (const std::exception&) {
    // FirstOpenDataSet has shown it.
  }
}

void TfmPCMain::SetPage(int page) {
  if (page < 0 || page >= kPCPageCount || page == page_) return;
  if (page_ == kPCNotizPage) PostNote();
  const std::vector<platform::db::TDataSet*> old = PageDataSets(page_);
  try {
    dm_.CloseManyDataSet(old, static_cast<int>(old.size()) - 1);
  } catch (const std::exception&) {
  }
  page_ = page;
  ReadPage(false);
}

void TfmPCMain::MasterScrolled() {
  PostNote();
  if (!Master.Active()) return;
  try {
    overview_->Query.Close();
    overview_->Query.Open();
  } catch (const std::exception& e) {
    overview_->Query.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return;
  }
  ReadPage(true);
}

std::string TfmPCMain::NoteText() const {
  if (!Notiz.Active() || Notiz.IsEmpty()) return {};
  const TField* f = Notiz.FindField("NOTIZ");
  return f && !f->IsNull() ? f->AsString() : std::string();
}

void TfmPCMain::SetNoteText(const std::string& text) {
  if (!Notiz.Active() || CurrentPCId() == 0) return;
  try {
    if (!Pending(Notiz)) {
      if (Notiz.IsEmpty()) Notiz.Append();
      else Notiz.Edit();
    }
    Notiz.FieldByName("NOTIZ")->SetAsString(text);
  } catch (const platform::db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    if (Notiz.Active()) Notiz.Cancel();
  }
}

void TfmPCMain::PostNote() {
  if (!Pending(Notiz)) return;
  try {
    Notiz.Post();
  } catch (const platform::db::EAbort&) {
    Notiz.Cancel();
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    if (Notiz.Active()) Notiz.Cancel();
  }
}

std::int32_t TfmPCMain::CurrentPCId() const {
  const TField* f = Master.Active() && !Master.IsEmpty() ? Master.FindField("PC_ID") : nullptr;
  return f && !f->IsNull() ? f->AsInteger() : 0;
}

void TfmPCMain::Refresh() {
  if (!dm_.DBSession.Active()) return;
  PostNote();
  const std::int32_t current = CurrentPCId();
  if (!InitForm()) return;
  const std::int32_t first = CurrentPCId();
  if (current != 0 && LocatePC(current) && CurrentPCId() != first) MasterScrolled();
}

bool TfmPCMain::LocatePC(std::int32_t PC_ID) {
  if (!Master.Active()) return false;
  // The row of the PC, else the current row stays.
  const platform::db::TBookmark here = Master.GetBookmark();
  for (Master.First(); !Master.Eof(); Master.Next())
    if (CurrentPCId() == PC_ID) return true;
  Master.GotoBookmark(here);
  return false;
}

bool TfmPCMain::ActionEnabled(const std::string& name) const {
  for (const TInventarAction& a : kPCActions)
    if (name == a.Name) return a.Right == 0 || (dm_.DBRecht & a.Right) != 0;
  return false;
}

bool TfmPCMain::Check(const std::string& ids, std::uint32_t right) {
  if (ids.empty()) {
    dm_.Messages.ShowInformation(kSelectRecordsMessage);
    return false;
  }
  if ((dm_.DBRecht & right) == 0) {
    dm_.Messages.ShowError(kNoRightsMessage);
    return false;
  }
  return true;
}

bool TfmPCMain::Execute(const std::string& sql) {
  try {
    dm_.ExecQuery.Close();
    dm_.ExecQuery.SQL().SetText(sql);
    dm_.ExecQuery.ExecSQL();
    dm_.ExecQuery.Close();
  } catch (const std::exception& e) {
    dm_.ExecQuery.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return false;
  }
  return true;
}

void TfmPCMain::Deactivate(const std::string& PC_IDs) {
  const std::string ids = CleanIdList(PC_IDs);
  if (!Check(ids, CANEDIT) || !dm_.Messages.AskYesNo(kDeactivateQuestion)) return;
  if (Execute("UPDATE \"TPC_ID\" SET ACTIVE = False WHERE TPC_ID.PC_ID IN (" + ids + ")"))
    Execute("UPDATE \"TPC_PROGRAMS\" SET ACTIVE = False WHERE TPC_PROGRAMS.PC_ID IN (" + ids + ")");
  Refresh();
}

void TfmPCMain::Rename(const std::string& PC_IDs) {
  const std::string ids = CleanIdList(PC_IDs);
  if (!Check(ids, CANEDIT) || !dm_.Messages.AskYesNo(kRenameQuestion)) return;
  const std::optional<std::string> prefix = AskPrefix();
  if (!prefix || prefix->empty()) return;
  // The longest host name of the selection decides.
  std::string longest;
  try {
    varnex::TVARNEXQuery& q = dm_.ExecQuery;
    q.Close();
    q.SQL().SetText("SELECT HOSTNAME FROM TPC_ID WHERE TPC_ID.PC_ID IN (" + ids + ")");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string host = q.Fields()[0]->IsNull() ? std::string() : q.Fields()[0]->AsString();
      if (QString::fromStdString(host).size() > QString::fromStdString(longest).size()) longest = host;
    }
    q.Close();
  } catch (const std::exception& e) {
    dm_.ExecQuery.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return;
  }
  const std::string renamed = *prefix + longest;
  if (QString::fromStdString(renamed).size() > kHostNameWidth) {
    std::string text = kRenameTooLongMessage;
    text.replace(text.find("%s"), 2, renamed);
    dm_.Messages.ShowError(text);
    return;
  }
  try {
    varnex::TVARNEXQuery& q = dm_.ExecQuery;
    q.Close();
    q.SQL().SetText("UPDATE \"TPC_ID\" SET HOSTNAME = :PREFIX || HOSTNAME WHERE TPC_ID.PC_ID IN (" + ids + ")");
    q.ParamByName("PREFIX")->SetAsString(*prefix);
    q.ExecSQL();
    q.Close();
  } catch (const std::exception& e) {
    dm_.ExecQuery.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
  Refresh();
}

void TfmPCMain::Unlink(const std::string& INVENTAR_IDs) {
  const std::string ids = CleanIdList(INVENTAR_IDs);
  if (ids.empty()) return;
  if (!Check(ids, CANEDIT) || !dm_.Messages.AskYesNo(kUnlinkItemQuestion)) return;
  Execute("UPDATE \"TINVENTAR\" SET PC_ID = Null WHERE TINVENTAR.INVENTAR_ID IN (" + ids + ")");
  Refresh();
}

void TfmPCMain::DeletePCs(const std::string& PC_IDs) {
  const std::string ids = CleanIdList(PC_IDs);
  if (!Check(ids, CANDELETE) || !dm_.Messages.AskYesNo(kDeletePCQuestion)) return;
  size_t at = 0;
  while (at < ids.size()) {
    const size_t comma = std::min(ids.find(',', at), ids.size());
    const std::int32_t id = static_cast<std::int32_t>(std::stol(ids.substr(at, comma - at)));
    try {
      dm_.ExecDeletePC(id);
    } catch (const std::exception& e) {
      dm_.Messages.ShowError(e.what());
      dm_.CheckLostDatabase(e);
      break;
    }
    at = comma + 1;
  }
  Refresh();
}

std::string TfmPCMain::CurrentText(const char* field) const {
  const TField* f = Master.Active() && !Master.IsEmpty() ? Master.FindField(field) : nullptr;
  return f && !f->IsNull() ? f->AsString() : std::string();
}

TfmInventarEdit& TfmPCMain::Editor() {
  if (!editor_) editor_ = std::make_unique<TfmInventarEdit>(dm_);
  return *editor_;
}

void TfmPCMain::AutoInventarLink(const std::string& PC_IDs) {
  const std::string ids = CleanIdList(PC_IDs);
  if (ids.empty()) return;
  if (!Check(ids, CANEDIT)) return;
  Editor().PCImport(ids);
  Refresh();
}

void TfmPCMain::ChangeInventarLink() {
  const std::int32_t pc = CurrentPCId();
  if (pc == 0 || !Check(std::to_string(pc), CANEDIT)) return;
  const std::string host = CurrentText("HOSTNAME");
  const std::optional<std::string> uid = ChooseItem ? ChooseItem(host) : std::nullopt;
  if (!uid || uid->empty()) return;
  Editor().ChangePCLink({"UID=" + *uid, "PC_ID=" + std::to_string(pc), "HOSTNAME=" + host});
  Refresh();
}

void TfmPCMain::OpenInventar() {
  if (!ActionEnabled("acOpenInventar") || CurrentPCId() == 0) return;
  const std::string item = CurrentText("INVENTAR_ID");
  if (item.empty()) {
    dm_.Messages.ShowInformation(kNoInventarLinkMessage);
    return;
  }
  if (OpenItem) OpenItem(static_cast<std::int32_t>(std::stol(item)));
  Refresh();
}

TAppParams TfmPCMain::AppParams() const {
  return {CurrentText("HOSTNAME"), CurrentText("SCANIP"), CurrentText("SYSTEMSERIAL"), CurrentText("LOGONUSER")};
}

void TfmPCMain::ShowReport(int tag, const std::string& PC_IDs) {
  const int report = tag / 10 == 1 ? kPCReportA : tag / 10 == 2 ? kPCReportB : 0;
  if (report == 0 || tag % 10 < 1 || tag % 10 > 3) return;
  const TReportOpenMode mode = tag % 10 == 1   ? TReportOpenMode::rDesign
                               : tag % 10 == 2 ? TReportOpenMode::rPreview
                                               : TReportOpenMode::rPrint;
  if (mode == TReportOpenMode::rDesign && (dm_.DBRecht & EDITREPORT) == 0) {
    dm_.Messages.ShowError(kNoRightsMessage);
    return;
  }
  const std::string ids = CleanIdList(PC_IDs);
  if (ids.empty()) {
    dm_.Messages.ShowInformation(kMarkRecordsMessage);
    return;
  }
  auto close = platform::ScopeGuard([this] {
    try {
      ReportData.Close();
    } catch (const std::exception&) {
    }
  });
  try {
    ReportData.Close();
    ReportData.SetFilterText("PC_ID IN (" + ids + ")");
    ReportData.SetFiltered(true);
    ReportData.Open();
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return;
  }
  if (ShowReportEx) ShowReportEx(report, &ReportData, TReportDataMode::All, mode);
}

bool TfmPCMain::ShowPC(std::int32_t PC_ID) {
  bool found = false;
  try {
    found = LocatePC(PC_ID);
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    return false;
  }
  if (!found) dm_.Messages.ShowInformation(kRecordNotFoundMessage);
  else MasterScrolled();
  return found;
}

namespace {
bool Inactive(const QVariant& active) { return active.isValid() && !active.isNull() && !active.toBool(); }
}  // namespace

QVariant PCMasterFont(const QVariant& active, const QVariant& inventar_id, bool host_column) {
  QFont font;
  if (Inactive(active)) {
    font.setItalic(true);
    font.setStrikeOut(true);
  } else if (host_column && inventar_id.isValid() && !inventar_id.isNull()) {
    font.setBold(true);
    font.setUnderline(true);
  } else {
    return {};
  }
  return font;
}

QVariant PCMasterForeground(const QVariant& active, const QVariant& inv_color) {
  if (Inactive(active) || !inv_color.isValid() || inv_color.isNull()) return {};
  // A Windows colour value: 0x00BBGGRR.
  const unsigned v = inv_color.toUInt();
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

}  // namespace client::views
