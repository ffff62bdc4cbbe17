#include "collectors/Sorvik_WbemScripting_TLB.h"

#include "platform/com.h"

namespace sorvik {

void TSWbemLocator::Connect() {
  if (intf_) return;
  // No component server exists on this system, so no locator is ever created here; a held
  // locator comes only through ConnectTo.
  platform::Status s = platform::CreateServerObject(kClassId);
  throw EOleError(s.ok() ? std::string("SWbemLocator: no server object") : s.message());
}

void TSWbemLocator::ConnectTo(std::shared_ptr<ISWbemLocator> locator) {
  Disconnect();
  intf_ = std::move(locator);
}

ISWbemLocator& TSWbemLocator::DefaultInterface() {
  if (!intf_) Connect();
  if (!intf_)
    throw EOleError(
        "DefaultInterface is NULL. Component is not connected to Server. You must call "
        "'Connect' or 'ConnectTo' before this operation");
  return *intf_;
}

std::shared_ptr<ISWbemServices> TSWbemLocator::ConnectServer(
    const std::string& server, const std::string& name_space, const std::string& user,
    const std::string& password, const std::string& locale, const std::string& authority,
    int security_flags) {
  return DefaultInterface().ConnectServer(server, name_space, user, password, locale, authority,
                                          security_flags);
}

}  // namespace sorvik
