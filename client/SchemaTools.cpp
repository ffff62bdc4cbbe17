/*
 * Builds, upgrades and describes the inventory database directly on the engine's managers and
 * cursors. LocalDatabase supplies the open database that the free functions work on, so it has to
 * outlive the pointer it hands out. CreateSchema and RunSchemaScript both send SQL through a
 * statement manager, but the first stops at any error while the second passes over existence
 * errors. RunUpgradeSteps ties the script runner to ReadSchemaVersion: the version stored in the
 * database, not a counter, selects the next step.
 */
#include "client/SchemaTools.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <memory>
#include <vector>

#include "client/Schema.h"
#include "client/UpgradeScripts.h"
#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_scriptsplit.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_errorhook.h"
#include "platform/filewrite.h"
#include "platform/scope_guard.h"

namespace client {
namespace {

using varnex::TVARNEXCursor;
using varnex::TVARNEXDatabaseManager;

// The errors that only say a table, column or index is already there or not there.
bool IsExistenceError(std::uint16_t code) {
  return code == varnex::VARNEX_INDEXEXISTS || code == varnex::VARNEX_OSENOENT ||
         code == varnex::VARNEX_INVALIDINDEXNAME;
}

std::unique_ptr<TVARNEXCursor> OpenTable(TVARNEXDatabaseManager* db, const std::string& name) {
  auto c = std::make_unique<TVARNEXCursor>(db);
  c->SetTableName(name);
  c->OpenCursor();
  return c;
}

}  // namespace

struct LocalDatabase::Impl {
  std::string privateDir;
  varnex::TVARNEXEngineManager engine;
  varnex::TVARNEXSessionManager* session = nullptr;
  TVARNEXDatabaseManager* db = nullptr;
};

LocalDatabase::LocalDatabase(const std::string& folder) : impl_(std::make_unique<Impl>()) {
  const std::string prefix = (std::filesystem::temp_directory_path() / "korvane-db-").string();
  if (!platform::MakeUniqueFolder(prefix, &impl_->privateDir).ok())
    throw std::runtime_error("cannot create a temporary folder");
  // A constructor that throws does not run the destructor, so this guard removes the folder
  // instead. It can still read impl_, because locals are destroyed before members.
  auto remove = platform::OnFailure([&] { (void)platform::RemoveTree(impl_->privateDir); });
  impl_->engine.Initialize("varnex.lck");
  impl_->session = impl_->engine.StartSession();
  impl_->session->SetPrivateDirectory(impl_->privateDir + "/");
  impl_->db = impl_->session->OpenDatabase("DB", folder + "/", false, false, false);
}

LocalDatabase::~LocalDatabase() {
  // Copied because impl_.reset() destroys privateDir along with the engine. The engine goes first
  // so that it no longer uses the folder when the tree is removed.
  const std::string dir = impl_->privateDir;
  impl_.reset();
  (void)platform::RemoveTree(dir);
}

TVARNEXDatabaseManager* LocalDatabase::Database() const { return impl_->db; }

void CreateSchema(TVARNEXDatabaseManager* db, int version) {
  varnex::TVARNEXStatementManager s(db);
  for (const std::string& sql : SchemaStatements(version)) {
    try {
      s.PrepareStatement(sql);
      s.ExecuteStatement();
    } catch (const std::exception& e) {
      // The new exception carries the message and the SQL but not the engine's error type or code.
      throw std::runtime_error(std::string(e.what()) + "\nin: " + sql);
    }
  }
}

void RunSchemaScript(TVARNEXDatabaseManager* db, const std::string& script) {
  varnex::TVARNEXStatementManager s(db);
  std::string text = script;
  while (varnex::SQLHoldsStatement(text)) {
    // Outside the try block, so an error raised while parsing ends the script whatever its code.
    s.ParseStatement(text);
    // Taken before the same manager is used again to prepare and execute; it is needed even when
    // the statement is skipped.
    const std::string rest = s.Rest();
    try {
      s.PrepareStatement(text);
      s.ExecuteStatement();
    } catch (const varnex::EVARNEXEngineError& e) {
      // The two exception types share the test but not the access: ErrorCode is a field in one and
      // a method in the other.
      if (!IsExistenceError(e.ErrorCode)) throw;
    } catch (const varnex::EVARNEXSupportError& e) {
      if (!IsExistenceError(e.ErrorCode())) throw;
    }
    // Each round must shorten the text; without this check a rest that did not shrink would run
    // the same statement forever.
    if (rest.size() >= text.size()) return;
    text = rest;
  }
}

std::optional<int> ReadSchemaVersion(TVARNEXDatabaseManager* db) {
  if (!db->TableExists("DBVERSION", false, false)) return std::nullopt;
  auto c = OpenTable(db, "DBVERSION");
  std::optional<int> best;
  std::vector<std::uint8_t> r(c->RecordSize());
  // Physical order visits the records without an index, deleted ones included, hence the test of
  // the first byte below.
  c->SetIndexPos(varnex::PhysicalOrderPosition);
  c->SetToBegin();
  while (c->GetNextRecord(r.data()) == varnex::ReadOK) {
    if (r[0] != 0) continue;  // deleted
    std::int32_t v = 0;
    bool blank = false;
    c->GetField(1, r.data(), &v, blank);
    // Rows may stand in any order: 3100, 5200, 4000 gives 5200. Blank values do not count.
    if (!blank && (!best || v > *best)) best = v;
  }
  c->CloseCursor();
  return best;
}

int RunUpgradeSteps(TVARNEXDatabaseManager* db, const std::function<bool(const std::string&)>& confirm) {
  for (const UpgradeStep& step : UpgradeSteps()) {
    // Read anew for each step, so a step that stores a new version lets a later one in the list
    // match. The list is passed through once, so its order counts. With no stored version nothing
    // matches and the result is 0.
    if (ReadSchemaVersion(db) != step.runsWhen) continue;
    if (!confirm(kUpgradeStepMessage)) break;
    RunSchemaScript(db, step.text);
  }
  return ReadSchemaVersion(db).value_or(0);
}

std::string DumpSchema(TVARNEXDatabaseManager* db) {
  std::vector<std::string> names;
  db->ListTableNames(names);
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) {
    auto c = OpenTable(db, name);
    out += "TABLE " + name + "\n";
    std::vector<std::string> fieldNames;
    for (int i = 1; i <= c->PhysicalFieldCount(); ++i) {
      const auto& f = *c->GetPhysicalFieldDefinitionByPos(i);
      fieldNames.push_back(f.FieldName.Get());
      out += "  FIELD " + f.FieldName.Get() + " type " + std::to_string(f.DataType) + "/" +
             std::to_string(f.SubType) + " size " + std::to_string(f.Length) + "," + std::to_string(f.Decimals) +
             (f.Required ? " required" : "") + (f.Default.Get().empty() ? "" : " default " + f.Default.Get()) +
             "\n";
    }
    std::vector<std::string> indexes;
    // Position 0 is the primary index, so the loop runs up to and including IndexCount.
    for (int p = 0; p <= c->IndexCount(); ++p) {
      const auto& d = *c->GetIndexDefinition(p);
      std::string line = "  INDEX " + std::string(p == 0 ? "(primary) " : "") + d.IndexName.Get() + " (";
      for (int k = 0; k < d.KeyFieldCount; ++k) {
        const int num = d.KeyFields[k];
        // Key field numbers start at 1 and the vector at 0: with fields ID and NAME, number 2
        // gives NAME. A number outside the fields is printed as it is, such as #0.
        line += (k ? "," : "") + (num >= 1 && num <= int(fieldNames.size()) ? fieldNames[num - 1]
                                                                             : "#" + std::to_string(num));
      }
      indexes.push_back(line + ")" + (d.KeyUnique ? " unique" : "") + "\n");
    }
    // Sorting whole lines makes the dump independent of the order the indexes were created in.
    std::sort(indexes.begin(), indexes.end());
    for (const std::string& i : indexes) out += i;
    c->CloseCursor();
  }
  return out;
}

}  // namespace client
