// WMI access for the collectors: connect to a namespace, run a query or list a class into a
// plain table of texts, and read one property of one instance from that table.
//
// Usual order: WMIConnect, one or more WMICommand, GetInstancePropValue per property,
// ReleaseIntf of the services. Without WMI (this system) WMIConnect gives False and the
// collectors skip their WMI data.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "collectors/Sorvik_WbemScripting_TLB.h"

namespace sorvik {

struct TInstanceProperty {
  std::string Name;
  std::string Value;
};
// The properties of one instance, in the order WMI enumerates them.
using TInstanceProperties = std::vector<TInstanceProperty>;
// One entry per instance of a result set. Holds no interface references.
using TInstances = std::vector<TInstanceProperties>;

// Connects to Namespace of Machine (empty machine, user and password: the local machine as
// the current user). False, with Services reset, on any failure.
bool WMIConnect(const std::string& Machine, const std::string& User, const std::string& Password,
                std::shared_ptr<ISWbemServices>& Services,
                const std::string& Namespace = "root\\CIMV2");

// Runs Command into Instances (cleared first): a command that begins with "SELECT" (any case)
// as a WQL query, anything else as the class name of a shallow instance listing. Returns the
// number of instances, -1 when Services is not assigned. Failing calls raise EOleError.
int WMICommand(ISWbemServices* Services, const std::string& Command, TInstances& Instances);

// The text form of one property value: "NULL", decimal integers (arrays joined by ";"),
// reals with the program's decimal separator, strings (arrays joined by "|"), "True"/"False",
// "<CIM Object>", date-times and references as delivered, "<16-bit character>", else empty.
// Raises EOleError for a value that cannot be turned into text (an array of reals).
std::string WMIValueToText(const ISWbemProperty& Property);

// Value of PropertyName (ignoring case) of instance Index; for a "|" array the word Element
// (from 0); trimmed. Empty when the instance or property is missing. Never raises.
void GetInstancePropValue(const TInstances& Instances, const std::string& PropertyName,
                          int Index, std::string& Value, int Element = 0);

// Drops the reference; anything raised by the release is swallowed.
template <typename T>
void ReleaseIntf(std::shared_ptr<T>& Intf) {
  try {
    Intf.reset();
  } catch (...) {
    // a release that raises has dropped the reference all the same: nothing is missing
  }
}

// The Windows domain from Win32_ComputerSystem: True when the computer is part of a domain.
bool GetDomainWMI(std::string& Domain);

}  // namespace sorvik
