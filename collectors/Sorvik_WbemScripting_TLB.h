// The WMI scripting objects the collectors use, and the locator component that reaches them.
//
// The interfaces mirror the scripting library: a locator connects to a namespace and hands
// out a services object; the services object runs a query or lists the instances of a class
// into an object set; every object carries its properties with a CIM type and a value.
// Without a WMI server (this system) the locator cannot be created and connecting raises.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace sorvik {

// An OLE call that failed (a failing HRESULT, a server that cannot be created).
class EOleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// CIM types of WMI properties (the wbemCimtype values).
enum WbemCimType : int {
  wbemCimtypeSint16 = 2,
  wbemCimtypeSint32 = 3,
  wbemCimtypeReal32 = 4,
  wbemCimtypeReal64 = 5,
  wbemCimtypeString = 8,
  wbemCimtypeBoolean = 11,
  wbemCimtypeObject = 13,
  wbemCimtypeSint8 = 16,
  wbemCimtypeUint8 = 17,
  wbemCimtypeUint16 = 18,
  wbemCimtypeUint32 = 19,
  wbemCimtypeSint64 = 20,
  wbemCimtypeUint64 = 21,
  wbemCimtypeDatetime = 101,
  wbemCimtypeReference = 102,
  wbemCimtypeChar16 = 103,
};

inline constexpr int wbemFlagReturnImmediately = 16;
inline constexpr int wbemQueryFlagShallow = 1;

// The value of one property as WMI delivers it: Null, a scalar or an array.
using TWbemVariant = std::variant<std::monostate, int64_t, std::vector<int64_t>, double,
                                  std::vector<double>, std::string, std::vector<std::string>,
                                  bool>;

struct ISWbemProperty {
  std::string Name;
  int CIMType = 0;
  TWbemVariant Value;  // std::monostate is Null
};

// One object of a result set: its properties in the order WMI enumerates them.
struct ISWbemObject {
  std::vector<ISWbemProperty> Properties_;
};

using ISWbemObjectSet = std::vector<ISWbemObject>;

// A connection to one namespace. Failing calls raise EOleError.
class ISWbemServices {
 public:
  virtual ~ISWbemServices() = default;
  virtual ISWbemObjectSet ExecQuery(const std::string& query, const std::string& language,
                                    int flags) = 0;
  virtual ISWbemObjectSet InstancesOf(const std::string& class_name, int flags) = 0;
};

class ISWbemSecurity {
 public:
  virtual ~ISWbemSecurity() = default;
};

class ISWbemLocator {
 public:
  virtual ~ISWbemLocator() = default;
  virtual std::shared_ptr<ISWbemServices> ConnectServer(
      const std::string& server, const std::string& name_space, const std::string& user,
      const std::string& password, const std::string& locale, const std::string& authority,
      int security_flags) = 0;
  virtual std::shared_ptr<ISWbemSecurity> Security_() = 0;
};

// Thin wrapper of the scripting locator object (SWbemLocator).
class TSWbemLocator {
 public:
  static constexpr const char* kClassId = "{76A64158-CB41-11D1-8B02-00600806D9B6}";
  static constexpr const char* kInterfaceId = "{76A6415B-CB41-11D1-8B02-00600806D9B6}";

  TSWbemLocator() = default;
  ~TSWbemLocator() { Disconnect(); }
  TSWbemLocator(const TSWbemLocator&) = delete;
  TSWbemLocator& operator=(const TSWbemLocator&) = delete;

  // Creates the server object when none is held. Raises EOleError when it cannot be created.
  void Connect();
  // Disconnects and keeps the given locator.
  void ConnectTo(std::shared_ptr<ISWbemLocator> locator);
  void Disconnect() { intf_.reset(); }
  // The held interface; connects first when none is held. Raises when still none.
  ISWbemLocator& DefaultInterface();
  std::shared_ptr<ISWbemSecurity> Security_() { return DefaultInterface().Security_(); }
  // Forwards to the locator; a failing call raises EOleError.
  std::shared_ptr<ISWbemServices> ConnectServer(const std::string& server,
                                                const std::string& name_space,
                                                const std::string& user,
                                                const std::string& password,
                                                const std::string& locale,
                                                const std::string& authority, int security_flags);

 private:
  std::shared_ptr<ISWbemLocator> intf_;
};

}  // namespace sorvik
