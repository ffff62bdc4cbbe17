/*
 * Runs the window from file to tabs to export. LoadScanFile fills the list and sections_ in the
 * same order, so a list row is an index into sections_. ListBoxClick then either shows a tab again
 * through ShowViewTab or has ShowSection build a view. Each tab carries the index of its view in
 * table_forms_ as tab data; views are dropped all together in CloseAllViews, which keeps these
 * indexes right. Export walks the visible tabs, and dialogs, messages and the opening of the
 * result go through replaceable function members.
 */
#include "viewer/Main.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QTabBar>

#include "ui/ExportWriters.h"
#include "ui/ShellOpen.h"
#include "viewer/HtmlExport.h"

namespace viewer {

TfmMain::TfmMain()
    : list_box_(new QListWidget), page_control_(new QTabWidget) {
  setObjectName("fmMain");
  setWindowTitle("Drosmet");
  list_box_->setObjectName("ListBox");
  page_control_->setObjectName("PageControl");
  page_control_->setTabsClosable(true);
  page_control_->setDocumentMode(true);

  QMenu* file = menuBar()->addMenu("File");
  auto action = [this, file](const char* name, const char* caption, const char* hint) {
    QAction* a = file->addAction(caption);
    a->setObjectName(name);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
  };
  ac_open_ = action("acOpenFile", "Open", "Open ENB Scan Files");
  ac_export_ = action("acExport", "Export", "Export Data");
  file->addSeparator();
  ac_close_ = action("acClose", "Close", "Close Application");
  file->setToolTipsVisible(true);

  auto* split = new QSplitter;
  split->addWidget(list_box_);
  split->addWidget(page_control_);
  split->setStretchFactor(1, 1);
  split->setSizes({180, 820});
  setCentralWidget(split);
  resize(1000, 650);

  // Starts in the Scans folder beside the program if there is one; an empty start folder leaves
  // the choice to Qt.
  ChooseOpenFile = [this] {
    const QString scans = QCoreApplication::applicationDirPath() + "/Scans";
    return QFileDialog::getOpenFileName(this, "Open", QDir(scans).exists() ? scans : QString(),
                                        ui::QtFileFilter("ScanFiles|*.zpc;*scan"));
  };
  // A cancelled dialog gives an empty string, as getOpenFileName does, and Export takes it as "do
  // nothing".
  ChooseSaveFile = [this] {
    QFileDialog dialog(this, "Export");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("html");
    dialog.setNameFilter(ui::QtFileFilter("HTML|*.html"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                     : QString();
  };
  ShowMessage = [this](const QString& text) { QMessageBox::critical(this, "Drosmet", text); };
  OpenDocument = [](const std::string& target, std::string* error) { return ui::ShellOpen(target, error); };

  QObject::connect(ac_open_, &QAction::triggered, this, [this] {
    const QString path = ChooseOpenFile();
    if (!path.isEmpty()) LoadScanFile(path);
  });
  QObject::connect(ac_export_, &QAction::triggered, this, [this] { Export(); });
  QObject::connect(ac_close_, &QAction::triggered, this, &QWidget::close);
  QObject::connect(list_box_, &QListWidget::itemClicked, this, [this] { ListBoxClick(); });
  // A double click can fire both signals; once the view exists, the second call finds it by
  // caption and just shows its tab.
  QObject::connect(list_box_, &QListWidget::itemActivated, this, [this] { ListBoxClick(); });
  // Hiding leaves the tab, its data and its view in place, so the view comes back as the user left
  // it.
  QObject::connect(page_control_, &QTabWidget::tabCloseRequested, this, [this](int tab) {
    page_control_->setTabVisible(tab, false);  // hidden, not closed
    UpdateCloseButtons();
  });
  QObject::connect(page_control_, &QTabWidget::currentChanged, this, [this] { UpdateCloseButtons(); });
}

// The removals can emit currentChanged, whose handler uses this window, so they are done while it
// still exists as a TfmMain.
TfmMain::~TfmMain() { CloseAllViews(); }

void TfmMain::OpenParam(const QStringList& args) {
  if (!args.isEmpty() && QFileInfo(args.front()).isFile()) LoadScanFile(args.front());
}

// removeTab does not delete the page widget, so the views are deleted in a second step, when no
// tab shows them any more.
void TfmMain::CloseAllViews() {
  while (page_control_->count() > 0) page_control_->removeTab(0);
  for (auto& [name, view] : table_forms_) delete view;
  table_forms_.clear();
}

bool TfmMain::LoadScanFile(const QString& path) {
  // Views are looked up by caption: one left over from the last file would be shown for the new
  // file's section of the same name.
  CloseAllViews();
  list_box_->clear();
  sections_.clear();
  // The qualifier is needed, as the member function of the same name hides the free one.
  TLoadedScan loaded = viewer::LoadScanFile(QDir::toNativeSeparators(path).toStdString(), MaxInflatedSize);
  sections_ = std::move(loaded.Sections);
  for (const TSectionEntry& s : sections_) list_box_->addItem(s.Caption);
  if (!sections_.empty()) {
    // setCurrentRow emits neither itemClicked nor itemActivated, so the click is made by hand.
    list_box_->setCurrentRow(0);
    ListBoxClick();
  }
  // Comes last, so that the sections read before the damage are already on screen behind the
  // message.
  if (!loaded.Error.isEmpty()) ShowMessage(loaded.Error);
  return loaded.Error.isEmpty();
}

void TfmMain::ListBoxClick() {
  const int entry = list_box_->currentRow();
  if (entry < 0 || entry >= static_cast<int>(sections_.size())) return;
  const QString& caption = sections_[static_cast<size_t>(entry)].Caption;
  for (size_t v = 0; v < table_forms_.size(); ++v)
    if (table_forms_[v].first == caption) return ShowViewTab(static_cast<int>(v));
  ShowSection(entry);
}

// The entry must be a valid index; ListBoxClick has checked it. When the model cannot be made, no
// tab and no table_forms_ entry is left, so the next click tries again.
void TfmMain::ShowSection(int entry) {
  const TSectionEntry& s = sections_[static_cast<size_t>(entry)];
  QString error;
  std::unique_ptr<TSectionModel> model = TSectionModel::Make(s.Section, &error);
  if (!model) {
    ShowMessage(error);
    return;
  }
  TViewForm* view;
  // A section without rows gets the table too, not an empty card view.
  if (s.Section.rows.size() == 1)
    view = new TfmCardView(std::move(model));
  else
    view = new TfmTableView(std::move(model));
  table_forms_.emplace_back(s.Caption, view);
  const int tab = page_control_->addTab(view, s.Caption);
  // The view was added just above, so size() - 1 is its index: the third view gets 2.
  page_control_->tabBar()->setTabData(tab, static_cast<int>(table_forms_.size() - 1));
  page_control_->setCurrentIndex(tab);
  // setCurrentIndex sends no signal for a tab that is current already, as the first one added is,
  // so the buttons are updated here as well.
  UpdateCloseButtons();
}

void TfmMain::ShowViewTab(int view) {
  for (int tab = 0; tab < page_control_->count(); ++tab) {
    if (page_control_->tabBar()->tabData(tab).toInt() != view) continue;
    // Undoes the hiding by the close button; on a visible tab it changes nothing.
    page_control_->setTabVisible(tab, true);
    page_control_->setCurrentIndex(tab);
    UpdateCloseButtons();
    return;
  }
}

TViewForm* TfmMain::ViewOfTab(int tab) const {
  if (tab < 0 || tab >= page_control_->count()) return nullptr;
  const int view = page_control_->tabBar()->tabData(tab).toInt();
  return view >= 0 && view < ViewCount() ? table_forms_[static_cast<size_t>(view)].second : nullptr;
}

void TfmMain::UpdateCloseButtons() {
  // The close button on the active tab only.
  QTabBar* bar = page_control_->tabBar();
  // The style decides on which side the close button sits, so both are asked; a side without one
  // gives null.
  for (int tab = 0; tab < bar->count(); ++tab)
    for (auto side : {QTabBar::LeftSide, QTabBar::RightSide})
      if (QWidget* button = bar->tabButton(tab, side)) button->setVisible(tab == bar->currentIndex());
}

bool TfmMain::Export() {
  if (page_control_->count() == 0) return false;
  const QString chosen = ChooseSaveFile();
  if (chosen.isEmpty()) return false;
  // The chosen file gives just the folder and the base name: "out/pc1.html" leads to
  // "index_pc1.html", "pc1_nav.html" and the pages beside them.
  const QFileInfo file(chosen);
  const QString folder = file.absolutePath();
  const QString base = file.completeBaseName();
  std::vector<TExportPage> pages;
  std::vector<int> tabs;
  for (int tab = 0; tab < page_control_->count(); ++tab) {
    // Hidden tabs leave gaps, so tabs keeps the tab number of each page: with tabs 0 and 2
    // visible, pages 0 and 1 belong to tabs {0, 2}.
    if (!page_control_->isTabVisible(tab)) continue;
    pages.push_back({PageFileName(base, page_control_->tabText(tab)), page_control_->tabText(tab)});
    tabs.push_back(tab);
  }
  if (pages.empty()) return false;
  QString error;
  if (!WriteIndexPages(folder, base, pages, &error)) {
    ShowMessage(error);
    return false;
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    const TViewForm* view = ViewOfTab(tabs[i]);
    if (!view) continue;
    if (!ui::WriteExport(view->ExportTable(pages[i].Caption), ui::ekHtml, QDir(folder).filePath(pages[i].FileName),
                         &error)) {
      ShowMessage(error);
      return false;
    }
    QCoreApplication::processEvents();
  }
  std::string open_error;
  // The pages are on disk by now, so a failure to open them is shown but the export still counts
  // as done.
  if (!OpenDocument(QDir(folder).filePath("index_" + base + ".html").toStdString(), &open_error))
    ShowMessage(QString::fromStdString(open_error));
  return true;
}

}  // namespace viewer
