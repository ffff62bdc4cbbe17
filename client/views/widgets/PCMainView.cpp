#include "client/views/widgets/PCMainView.h"

#include <QAction>
#include <QInputDialog>
#include <QToolBar>
#include <QVBoxLayout>

namespace client::views {

TPCMasterStyleModel::TPCMasterStyleModel(ui::TDataSetModel& source, QObject* parent)
    : QIdentityProxyModel(parent), source_(source) {
  setSourceModel(&source);
}

QVariant TPCMasterStyleModel::Raw(int row, const char* field) const {
  const int column = source_.ColumnOfField(field);
  return column < 0 ? QVariant() : source_.index(row, column).data(ui::RawValueRole);
}

QVariant TPCMasterStyleModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::FontRole)
    return PCMasterFont(Raw(index.row(), "ACTIVE"), Raw(index.row(), "INVENTAR_ID"),
                        index.column() == source_.ColumnOfField("HOSTNAME"));
  if (role == Qt::ForegroundRole)
    return PCMasterForeground(Raw(index.row(), "ACTIVE"), Raw(index.row(), "INV_COLOR"));
  return QIdentityProxyModel::data(index, role);
}

TPCMainWidget::TPCMainWidget(TDM& dm, QWidget* parent)
    : QWidget(parent), dm_(dm), form_(dm), styles_(form_.MasterModel, this), grid_(new ui::TGrid(this)) {
  setObjectName("fmPCMain");
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  const auto action = [&](const char* name, auto slot) {
    for (size_t i = 0; i < kPCActionCount; ++i)
      if (std::string(kPCActions[i].Name) == name) {
        QAction* a = bar->addAction(QString::fromUtf8(kPCActions[i].Caption));
        a->setObjectName(name);
        a->setEnabled(form_.ActionEnabled(name));
        connect(a, &QAction::triggered, this, slot);
      }
  };
  action("acRefresh", [this] { form_.Refresh(); });
  action("acDeactivate", [this] { form_.Deactivate(Selected("PC_ID")); });
  action("acRename", [this] { form_.Rename(Selected("PC_ID")); });
  action("acUnlink", [this] { form_.Unlink(Selected("INVENTAR_ID")); });
  action("acDeletePC", [this] { form_.DeletePCs(Selected("PC_ID")); });
  layout->addWidget(bar);
  form_.AskPrefix = [this]() -> std::optional<std::string> {
    bool ok = false;
    const QString text = QInputDialog::getText(this, "New Hostname", QString::fromUtf8("Pr\xC3\xA4" "fix"),
                                               QLineEdit::Normal, QString(), &ok);
    if (!ok) return std::nullopt;
    return text.toStdString();
  };
  grid_->setObjectName("PCOverViewGrid2");
  grid_->SetSourceModel(&styles_);
  grid_->ShowFindPanel();
  grid_->View().setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  connect(&form_.MasterModel, &QAbstractItemModel::modelReset, this, [this] {
    for (const char* hidden : {"PC_ID", "TRIVOKOID", "SYSTEMUUID", "MARKETINGNAME", "INVENTAR_ID"})
      if (const int c = form_.MasterModel.ColumnOfField(hidden); c >= 0) grid_->SetColumnHidden(c, true);
  });
  layout->addWidget(grid_, 1);
}

TPCMainWidget::~TPCMainWidget() = default;

bool TPCMainWidget::InitForm() {
  const bool ok = form_.InitForm();
  for (QAction* a : findChildren<QAction*>())
    if (!a->objectName().isEmpty()) a->setEnabled(form_.ActionEnabled(a->objectName().toStdString()));
  return ok;
}

std::string TPCMainWidget::Selected(const char* field) {
  QStringList ids;
  grid_->GetIDListFromSelected(form_.MasterModel.ColumnOfField(field), true, ids);
  return ids.join(",").toStdString();
}

}  // namespace client::views
