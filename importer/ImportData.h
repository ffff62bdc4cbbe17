// tessira's data module: its own engine session and database (a local folder, or the engine's
// database server, which comes with the client/server transport) around the scan import.
#pragma once

#include <memory>
#include <string>

#include "client/ImportData.h"

namespace varnex {
class TVARNEXSession;
class TVARNEXDatabase;
}  // namespace varnex

namespace tessira {

class TDM {
 public:
  TDM();
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // Connects to the server at host (port 12005, database "Trivok Database"), or with an empty
  // host to the folder Database beside the program. True when the database is connected;
  // a failure is raised again as a plain error (platform::db::Exception) with its message.
  bool InitTessira(const std::string& host);

  // The import; valid after InitTessira returned true.
  client::TIDM& Import() { return *import_; }

  varnex::TVARNEXSession* DBSession() const { return session_.get(); }
  varnex::TVARNEXDatabase* Database() const { return database_.get(); }

  // Remote login, from the connection settings (never logged or shown).
  std::string RemoteUser, RemotePassword;

 private:
  bool Connect(const std::string& host);

  std::unique_ptr<varnex::TVARNEXSession> session_;
  std::unique_ptr<varnex::TVARNEXDatabase> database_;
  std::unique_ptr<client::TIDM> import_;
};

}  // namespace tessira
