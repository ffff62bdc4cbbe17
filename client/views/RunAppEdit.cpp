#include "client/views/RunAppEdit.h"

#include <QString>

#include <array>
#include <filesystem>
#include <utility>

#include "client/ClientRoutines.h"
#include "platform/db/fields.h"

namespace client::views {

using platform::db::TDataSet;
using platform::db::TField;

std::string ExpandAppArgument(std::string argument, const TAppParams& params) {
  const std::array<std::pair<QString, const std::string*>, 4> steps{{{QStringLiteral("#IP"), &params.IP},
                                                                     {QStringLiteral("#HOST"), &params.HostName},
                                                                     {QStringLiteral("#USER"), &params.User},
                                                                     {QStringLiteral("#SERIAL"), &params.Serial}}};
  QString text = QString::fromStdString(argument);
  for (const auto& [mark, value] : steps) {
    const QString v = QString::fromStdString(*value);
    qsizetype at = 0;
    while ((at = text.indexOf(mark, at, Qt::CaseInsensitive)) >= 0) {
      text.replace(at, mark.size(), v);
      at += v.size();
    }
  }
  return text.toStdString();
}

std::vector<std::string> AppArguments(const std::string& app_param, const TAppParams& params) {
  std::vector<std::string> args = SplitParameters(app_param);
  for (std::string& a : args) a = ExpandAppArgument(std::move(a), params);
  return args;
}

namespace {

bool Pending(const TDataSet& ds) {
  return ds.Active() && (ds.State() == platform::db::dsEdit || ds.State() == platform::db::dsInsert);
}

std::string Text(const TDataSet& ds, const char* field) {
  const TField* f = ds.Active() ? ds.FindField(field) : nullptr;
  return f && !f->IsNull() ? f->AsString() : std::string();
}

}  // namespace

TfmRunAppEdit::TfmRunAppEdit(TDM& dm) : dm_(dm) {
  RunApps.SetSessionName(dm.DBSession.SessionName());
  RunApps.SetDatabaseName(dm.myDatabase.DatabaseName());
  RunApps.SetTableName("TRUNAPP");
  RunAppSource.SetDataSet(&RunApps);
  dm.ApplyRightsGuard(RunApps);
}

TfmRunAppEdit::~TfmRunAppEdit() {
  try {
    RunApps.Close();
  } catch (const std::exception&) {
  }
}

bool TfmRunAppEdit::Prepare(const TAppParams& params) {
  params_ = params;
  caption_ = params.HostName;
  try {
    dm_.OpenData(&RunApps);
  } catch (const std::exception&) {
    return false;
  }
  return RunApps.Active();
}

void TfmRunAppEdit::ShowFailure(const std::exception& e) {
  dm_.Messages.ShowError(e.what());
  dm_.CheckLostDatabase(e);
}

bool TfmRunAppEdit::PostPending() {
  if (!Pending(RunApps)) return true;
  if (RunApps.State() == platform::db::dsEdit && !RunApps.Modified()) {
    RunApps.Cancel();
    return true;
  }
  try {
    RunApps.Post();
  } catch (const platform::db::EAbort&) {
    return false;
  } catch (const std::exception& e) {
    ShowFailure(e);
    return false;
  }
  return true;
}

void TfmRunAppEdit::Finish(int result) {
  if (result == 1) {
    PostPending();
  }
  try {
    if (Pending(RunApps)) RunApps.Cancel();
    RunApps.Close();
  } catch (const std::exception&) {
  }
}

void TfmRunAppEdit::NeueAnwendung() {
  if (!RunApps.Active() || !PostPending()) return;
  try {
    RunApps.Append();
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
}

void TfmRunAppEdit::AnwendungLoeschen() {
  if (!RunApps.Active() || RunApps.IsEmpty() || !dm_.Messages.AskYesNo(kDeleteRunAppQuestion)) return;
  try {
    if (RunApps.State() == platform::db::dsInsert) RunApps.Cancel();
    else RunApps.Delete();
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
}

void TfmRunAppEdit::ChooseApplication(const std::string& file) {
  if (!RunApps.Active() || file.empty()) return;
  try {
    if (!Pending(RunApps)) RunApps.Edit();
    RunApps.FieldByName("APPLICATION")->SetAsString(file);
    if (Text(RunApps, "NAME").empty())
      RunApps.FieldByName("NAME")->SetAsString(std::filesystem::path(file).filename().string());
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
}

bool TfmRunAppEdit::AnwendungStarten() {
  if (!RunApps.Active() || RunApps.IsEmpty() || !PostPending()) return false;
  const std::string program = Text(RunApps, "APPLICATION");
  std::string error;
  if (!RunProgram(program, AppArguments(Text(RunApps, "APPPARAM"), params_), &error)) {
    dm_.Messages.ShowError(program + ": " + error);
    return false;
  }
  return true;
}

}  // namespace client::views
