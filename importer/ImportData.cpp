/*
 * Opens the inventory database for the importer and sets up the scan import on top of it. The
 * constructor starts the engine and prepares session and database without opening them.
 * InitTessira then runs Connect, which picks local or remote access, opens both and creates the
 * import last, so Import() has an object to return only after Connect has run to its end.
 */
#include "importer/ImportData.h"

#include "client/ClientRoutines.h"
#include "client/SettingsStore.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "platform/db/sysutils.h"

namespace tessira {

TDM::TDM() {
  varnex::InitializeEngineComponents();
  const client::TConnectionSettings settings = client::ReadConnectionSettings();
  RemoteUser = settings.RemoteUser;
  RemotePassword = settings.RemotePassword;
  session_ = std::make_unique<varnex::TVARNEXSession>();
  session_->SetAutoSessionName(true);
  session_->SetLockProtocol(varnex::lpPessimistic);
  session_->SetRemoteAddress("127.0.0.1");
  database_ = std::make_unique<varnex::TVARNEXDatabase>(session_.get());
  database_->SetDatabaseName("ztDataBase");
  database_->SetRemoteDatabase("Trivok Database");
}

TDM::~TDM() {
  // The import was built on the database and the database on the session, so they are released in
  // that order, and the engine is shut down last.
  import_.reset();
  if (database_) database_->SetConnected(false);
  database_.reset();
  session_.reset();
  varnex::FinalizeEngineComponents();
}

bool TDM::InitTessira(const std::string& host) {
  try {
    return Connect(host);
  } catch (const std::exception& e) {
    // Raised again as a plain error with the same message.
    throw platform::db::Exception(e.what());
  }
}

bool TDM::Connect(const std::string& host) {
  // A repeated call starts over: the import is bound to the database, so it goes before the
  // database and session are closed.
  import_.reset();
  database_->SetConnected(false);
  if (session_->Active()) session_->Close();
  session_->SetSessionType(host.empty() ? varnex::stLocal : varnex::stRemote);
  session_->SetRemotePort(12005);
  session_->SetRemoteHost(host);
  session_->SetPrivateDir(client::GetTempDir());
  session_->Open();
  const std::string dir = client::GetAppSubDir("Database");
  if (dir.empty()) return false;
  database_->SetDirectory(dir);
  database_->SetConnected(true);
  if (!database_->Connected()) return false;
  import_ = std::make_unique<client::TIDM>(database_.get());
  import_->RebuildPCTags = false;
  return true;
}

}  // namespace tessira
