// TfmLogin: the logon dialog's logic ("DB Anmeldung"): host, "Anmeldung speichern" and
// "Server Datenbank verwenden", and the connection made by "Anmelden".
#pragma once

#include <string>

#include "client/DM.h"

namespace client::views {

inline constexpr const char* kLoginCaption = "DB Anmeldung";

class TfmLogin {
 public:
  explicit TfmLogin(TDM& dm);
  // Shows the stored logon choice (ReadUserData).
  void FormCreate();
  // The host edit is enabled only while the server box is checked.
  bool ServerNameEnabled() const { return ConnectToSrvCheckBox; }
  // "Anmelden": connects with the host and the server box; when it connected, stores the
  // choice if "Anmeldung speichern" is checked and opens the database. True: the dialog
  // closes with OK. An error is shown and the dialog stays open (false).
  bool AnmeldenClick();

  std::string edServerName = "Localhost";
  bool SaveLoginCheckBox = true;
  bool ConnectToSrvCheckBox = false;

 private:
  TDM& dm_;
};

}  // namespace client::views
