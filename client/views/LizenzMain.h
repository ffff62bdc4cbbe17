// The licence view's logic (view 10, "Lizenzen"): the read-only list of every licence with its
// items' units (GESAMT), its parent licence (UPDATEVON) and the installations of its programs
// (INSTALLATIONEN, a calculated column), and the actions that open the licence editor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "client/DM.h"
#include "client/views/InventarEdit.h"
#include "engine/components/varnexdb_query.h"
#include "platform/db/datalinks.h"
#include "ui/DataSetModel.h"

namespace client::views {

inline constexpr int kLizenzView = 10;
inline constexpr const char* kLizenzMainCaption = "Lizenzen";
inline constexpr const char* kLizenzGridStore = "LizenzOverViewGrid";
inline constexpr const char* kLizenzPrintStore = "LizenzTab";
inline constexpr const char* kLizenzPrintTitle = "Lizenz Liste";
// TLIZENZ left-joined with its items and its parent licence, grouped by the licence columns.
extern const char* const kLizenzListSQL;
// The installations of every licence's programs, one per PC and program, inactive PCs too.
extern const char* const kLizenzInstallCountSQL;

extern const TInventarAction kLizenzMainActions[];
extern const size_t kLizenzMainActionCount;

// LIZENZ_ID -> installations, by one GROUP BY. Errors are raised.
std::map<std::int32_t, std::int32_t> ReadInstallCounts(TDM& dm);

class TfmLizenzMain {
 public:
  explicit TfmLizenzMain(TDM& dm);
  ~TfmLizenzMain();
  TfmLizenzMain(const TfmLizenzMain&) = delete;
  TfmLizenzMain& operator=(const TfmLizenzMain&) = delete;

  // The counts read, the list opened; a failure shows its message and leaves it empty.
  bool InitForm();
  // The list read again, the current licence kept (or `locate` when not 0).
  void Refresh(std::int32_t locate = 0);
  std::int32_t CurrentId() const;
  bool Locate(std::int32_t LIZENZ_ID);
  bool ActionEnabled(const std::string& name) const;
  // "Neue Lizenz" and "Lizenz bearbeiten" (a double click): the editor through ShowLizenzEdit,
  // then the list read again (after editing, on the edited licence).
  void NeueLizenz();
  void LizenzBearbeiten();
  std::function<int(std::int32_t ID)> ShowLizenzEdit;

  varnex::TVARNEXQuery List;
  platform::db::TDataSource Source;
  ui::TDataSetModel Model;
  std::map<std::int32_t, std::int32_t> InstallCounts;

 private:
  void CreateFields();
  TDM& dm_;
  bool fields_made_ = false;
};

}  // namespace client::views
