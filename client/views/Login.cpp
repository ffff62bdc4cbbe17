#include "client/views/Login.h"

#include <exception>

#include "platform/db/sysutils.h"

namespace client::views {

TfmLogin::TfmLogin(TDM& dm) : dm_(dm) {}

void TfmLogin::FormCreate() { dm_.ReadUserData(edServerName, ConnectToSrvCheckBox); }

bool TfmLogin::AnmeldenClick() {
  try {
    if (!dm_.ConnectToVarnexSrv(TUserConnectType::User, ConnectToSrvCheckBox, edServerName)) return false;
    if (SaveLoginCheckBox) dm_.SaveUserData(edServerName, ConnectToSrvCheckBox);
    dm_.myDatabase.Open();
    return dm_.myDatabase.Connected();
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
  }
  return false;
}

}  // namespace client::views
