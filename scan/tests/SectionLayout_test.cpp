// The declaration line of every section, as the importer turns it into a table: field names,
// type letters and their order, with the optional fields switched on and off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/fsroot.h"
#include "scan/ScanDispatcher.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

using testing::StringOutput;
using testing::TempDir;

struct Layout {
  const char* section;
  const char* declaration;
};

// Every section of these steps, in the order a scan with all options writes them.
const Layout kLayouts[] = {
      {"SCANDIALOG",
       "STANDORT=s,BESCHREIBUNG=s"},
      {"BIOS",
       "POS=i,VER=s,BIOSVENDOR=s,BIOSVERSION=s,BIOSDATE=s,BIOSSIZE=i,SYSTEMMODEL=s"
       ",SYSTEMMANUFACTURER=s,SYSTEMVERSION=s,SYSTEMSERIAL=s,SYSTEMUUID=s"
       ",MAINBOARDMODEL=s,MAINBOARDMANUFACTURER=s,MAINBOARDVERSION=s,MAINBOARDSERIAL=s"
       ",CHASSISMODEL=s,CHASSISMANUFACTURER=s,CHASSISVERSION=s,CHASSISSERIAL=s"
       ",CHASSISASSETTAG=s,MCSUPPORTEDINTERLEAVE=s,MCACTIVEINTERLEAVE=s"
       ",MCMAXMODULESIZE=i,MCSUPPORTEDSPEEDS=s,MCSUPPORTEDTYPES=s,MCSUPPORTEDVOLTAGES=s"
       ",MCSLOTCOUNT=i,WINDOWSPRODUCTKEY=s"},
      {"BIOS_CPU",
       "POS=i,CPU=s,CPUSOCKET=s,CPUUPGRADEINTERFACE=s,CPUMANUFACTURER=s,CPUVERSION=s"
       ",CPUVOLTAGE=f,CPUFREQUENCY=i,CPUEXTERNALFREQUENCY=i,CPUSERIALNUMBER=s"
       ",CPUASSETTAG=s,CPUPARTNUMBER=s"},
      {"BIOS_CACHE",
       "POS=i,CACHEDESIGNATION=s,CACHESOCKET=s,CACHEINSTALLEDSIZE=i,CACHEMAXSIZE=i"
       ",CACHESPEED=i,CACHETYPE=s,CACHEASSOCIATIVITY=s,CACHESRAMTYPE=s"},
      {"MEMORYMODULE",
       "POS=i,MODULEBANK=s,MODULETYPE=s,MODULESIZE=i,MODULESPEED=i"},
      {"MEMORYDEVICE",
       "POS=i,DEVICELOCATOR=s,DEVICEBANKLOCATOR=s,DEVICEMANUFACTURER=s"
       ",DEVICESERIALNUMBER=s,DEVICEASSETTAG=s,DEVICEPARTNUMBER=s,DEVICE=s"
       ",DEVICETYPEDETAILS=s,DEVICEFORMFACTOR=s,DEVICESIZE=i,DEVICESPEED=i"
       ",DEVICETOTALWIDTH=i,DEVICEDATAWIDTH=i"},
      {"PORTSLOT",
       "POS=i,PORTSLOTTYPE=s,PORTSLOTINTERNALDESIGNATOR=s,PORTSLOTINTERNALCONNECTOR=s"
       ",PORTSLOTEXTERNALDESIGNATOR=s,PORTSLOTEXTERNALCONNECTOR=s"},
      {"SYSTEMSLOT",
       "POS=i,SYSTEMSLOTDESIGNATION=s,SYSTEMSLOTTYPE=s,SYSTEMSLOTDATABUS=s"
       ",SYSTEMSLOTCURRENTUSAGE=s,SYSTEMSLOTSLOTLENGTH=s"},
      {"ONBOARDDEVICE",
       "POS=i,ONBOARDDEVICENAME=s,ONBOARDDEVICETYPE=s,ONBOARDDEVICESTATUS=s"},
      {"TEMPERATURE",
       "POS=i,DESCRIPTION=s,LOCATION=s,STATUS=s,MAX=i,MIN=i,RESOLUTION=i,TOLERANCE=i"
       ",ACCURACY=i,NOMINALVALUE=i"},
      {"MEMORY",
       "POS=i,PHYSICALTOTAL=i,PHYSICALFREE=i,PAGEFILETOTAL=i,PAGEFILEFREE=i"
       ",VIRTUALTOTAL=i,VIRTUALFREE=i,PAGESIZE=i"},
      {"CPU",
       "POS=i,CPU_COUNT=i,CPU_PHYSICALCOUNT=i,VENDOR=s,MARKETINGNAME=s,CPUNAME=s"
       ",CODENAME=s,FAMILY=i,MODEL=i,STEPPING=i,CPUTYPE=i,BRAND=i,FREQUENCY=i"
       ",SERIALNUMBER=s,CACHE_LV1_DATA_SIZE=i,CACHE_LV2_DATA_SIZE=i"
       ",CACHE_LV3_DATA_SIZE=i"},
      {"CPU_FEATURES",
       "POS=i,FEATURE=s,NAME=s,OK=b"},
      {"STARTUP",
       "POS=i,STARTSECTION=s,STARTNAME=s,STARTVALUE=s,DESCRIPTION=s,COMPANY=s,VERSION=s"},
      {"OS",
       "POS=i,OSTYPE=s,OSNAME=s,OSEDITION=s,PRODUCTTYPE=s,SERVICEPACK=s,VERSIONNAME=s"
       ",MAJORVERSION=i,MINORVERSION=i,BUILD=i,PRODUCTID=s,PRODUCTKEY=s,REGISTEREDUSER=s"
       ",REGISTEREDORGANISATION=s,DVDREGION=s,LANGUAGEID=s,INSTALLDATE=ts"
       ",DEFAULTBROWSER=s,DEFAULTMAILCLIENT=s,PROXYSERVER=s,USERACCOUNTCONTROL=b"
       ",MACHINEGUID=s,TRUEWINDOWSVERSION=s,INSTALLATIONTYPE=s"},
      {"INSTALLEDSUITES",
       "POS=i,INSTALLEDSUITES=s,INSTALLED=b"},
      {"OS_HOTFIX",
       "POS=i,HOTFIX_ID=s,DESCRIPTION=s,INSTALLDATE=s,INSTALLEDBY=s,COMMENT=s"
       ",SPINEFFECT=s"},
      {"ENVIRONMENT",
       "POS=i,ENVNAME=s,ENVVALUE=s"},
      {"FOLDER",
       "POS=i,FOLDERNAME=s,FOLDERVALUE=s"},
      {"LOCALINFO",
       "POS=i,ABBREVIATECOUNTRYCODE=s,ABBREVIATELANGUAGECODE=s,COUNTRYCODE=s"
       ",CURRENCYDECIMALDIGITS=s,FULLCOUNTRYCODE=s,FULLENGLISHLANGUAGENAME=s"
       ",FULLLOCALIZELANGUAGENAME=s,INTLMONETARYSYMBOL=s,LOCALMONETARYSYMBOL=s"
       ",POSITIVECURRENCYMODE=s,NEGATIVECURRENCYMODE=s,CURRENCYDECIMALSEPARATOR=s"
       ",CURRENCYTHOUSANDSEPARATOR=s,DECIMALSEPARATOR=s,NUMBEROFDECIMALDIGITS=s"
       ",LISTSEPARATOR=s,DATESEPARATOR=s,LONGDATEORDER=s,SHORTDATEORDER=s"
       ",SHORTDATEFORMAT=s,TIMEFORMAT=s,TIMEFORMATSPECIFIER=s,YEARFORMAT=s"
       ",MEASUREMENTSYSTEM=s"},
      {"MSPRODUKT",
       "POS=i,PRODUKTKEY=s,PRODUKTID=s,PRODUKTNAME=s"},
      {"PROGRAMS",
       "POS=i,SHA=s,PRODUKT=s,SWVERSION=s,UNINSTALL=s,COMPANY=s,INSTALLSOURCE=s"
       ",INSTALLDATE=s,URLINFOABOUT=s,LIZENZKEY=s,ISOS=b"},
      {"ENGINES",
       "POS=i,ODBC=s,BDE=s,DAO=s,ADO=s,OPENGL=s,IE=s,NET=s,DIRECTX=s,MSI=s,QT=s"},
      {"TCPIP",
       "POS=i,HOSTNAME=s,DOMAINNAME=s,IPADDRESSES=s,DHCPSCOPENAME=s,NODETYPE=s"
       ",ENABLEPROXY=s,ENABLEROUTING=s,ENABLEDNS=s,PRIMARYDNSSUFFIX=s,DNSSERVERS=s"
       ",DNSSUFFIXES=s"},
      {"TCPIP_ADAPTER",
       "POS=i,ADAPTERNAME=s,ADDRESS=s,IPADDRESS=s,IPADDRESSMASK=s,DHCP_IPADDRESS=s"
       ",GATEWAY_IPADDRESS=s,PRIMARYWINS_IPADDRESS=s,SECONDARYWINS_IPADDRESS=s"
       ",MAXSPEED=i,MTU=i,ADAPTERTYP=s,HAVEWINS=b,ENABLEDHCP=b"},
      {"TCPIP_WINSOCK",
       "POS=i,DESCRIPTION=s,STATUS=s,MAJORVERSION=i,MINORVERSION=i"},
      {"NET_CONNECTIONS",
       "POS=i,CON_NAME=s,CON_USERNAME=s,CON_TYPE=s,CON_ID=i,CON_OPENFILES=i"},
      {"NET_SESSIONS",
       "POS=i,SES_NAME=s,SES_USERNAME=s,SES_SESITYPE=s,SES_TRANSPORT=s"},
      {"NET_OPENFILES",
       "POS=i,OF_NAME=s,OF_USERNAME=s,OF_SHARENAME=s"},
      {"NTSHARE",
       "POS=i,NAME=s,COMMENT=s,PATH=s,SHARETYPE=s,PERMISSIONS=s"},
      {"NTCONNECT",
       "POS=i,NAME=s,USERNAME=s,CONNTYPE=s"},
      {"SYSTEM19",
       "HOSTNAME=s,SYSTEMUUID=s,TRIVOKOID=s,SCANDATE=ts,LOGONUSER=s,REG_USER=s"
       ",REG_DOMAIN=s,ISADMIN=b,TRIVOKVER=s,SRVCOMMENT=s,SCANIP=s"},
};

const ScanStep kSteps[] = {ScanStep::kScanDialog,     ScanStep::kScanBIOS,
                           ScanStep::kScanMemory,     ScanStep::kScanCPU,
                           ScanStep::kScanStartup,    ScanStep::kScanOS,
                           ScanStep::kScanMSProduct,  ScanStep::kScanPrograms,
                           ScanStep::kScanEngines,    ScanStep::kScanNetwork,
                           ScanStep::kScanShares,     ScanStep::kScanConnections,
                           ScanStep::kScanBasicInfo};

std::string DeclarationLine(const ScanSection& s) {
  std::string line;
  for (const ScanField& f : s.fields) (line += line.empty() ? "" : ",") += f.name + "=" + f.type;
  return line;
}

// Runs the steps above with every option on (less `cleared` of Extra) on a machine that has
// nothing but a host name.
std::vector<ScanSection> ScanAll(uint16_t cleared, std::string* output) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "/proc/sys/kernel");
  std::ofstream(dir.path() + "/proc/sys/kernel/hostname") << "pc-01\n";
  platform::ScopedFsRoot root(dir.path());
  std::vector<ScanStepEntry> steps;
  for (const ScanStepEntry& e : ScanSteps())
    if (std::find(std::begin(kSteps), std::end(kSteps), e.step) != std::end(kSteps))
      steps.push_back(e);
  TScanOptions all;
  all.Main = 0xFFFFFFFFu;
  all.Extra = static_cast<uint16_t>(0xFFFF & ~cleared);
  all.Sensor = 0xFF;
  StringOutput out;
  ScanContext ctx(out);
  RunScan(ctx, all, steps);
  *output = out.text;
  bool ok = false;
  std::vector<ScanSection> secs = testing::WrittenSections(ctx, &ok);
  EXPECT_TRUE(ok);
  return secs;
}

TEST(SectionLayout, DeclarationLinesOfEverySection) {
  std::string output;
  const std::vector<ScanSection> secs = ScanAll(0, &output);
  EXPECT_EQ(output, std::string(std::size(kSteps), '.'));  // no writer failed
  ASSERT_EQ(secs.size(), std::size(kLayouts));
  for (size_t i = 0; i < secs.size(); ++i) {
    EXPECT_EQ(secs[i].name, kLayouts[i].section);
    EXPECT_EQ(DeclarationLine(secs[i]), kLayouts[i].declaration) << kLayouts[i].section;
  }
}

TEST(SectionLayout, OptionalFieldsLeaveTheOthersInPlace) {
  std::string output;
  const uint16_t sha = 1u << opt::kProgramsSHA.bit, oid = 1u << opt::kTrivokOID.bit;
  const std::map<std::string, std::string> without = {
      {"PROGRAMS", "SHA=s,"}, {"SYSTEM19", "TRIVOKOID=s,"}};
  std::map<std::string, std::string> got;
  for (const ScanSection& s : ScanAll(sha | oid, &output)) got[s.name] = DeclarationLine(s);
  for (const Layout& l : kLayouts) {
    std::string want = l.declaration;
    if (without.count(l.section)) want.erase(want.find(without.at(l.section)), without.at(l.section).size());
    EXPECT_EQ(got[l.section], want) << l.section;
  }
}

}  // namespace
}  // namespace scan
