// korvane: the inventory client. Without a display it says so and ends (Qt would abort).
//
//   korvane                                   the client
//   korvane --screenshots DIR [ACTION ...]    after the start-up, saves the window as
//                                             DIR/main.png, then triggers each action by its
//                                             object name (the window's, then its views')
//                                             and saves what it shows (the
//                                             dialog it opens, which is then closed) as
//                                             DIR/<ACTION>.png; then ends (scripts/screenshots)
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

#include "client/DM.h"
#include "client/views/MainFm.h"
#include "client/views/widgets/MainWindow.h"
#include "reportserver/QueryMainDialog.h"
#include "ui/widgets/Forms.h"

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// What is on screen now: a modal dialog, or else the main window.
bool Save(QWidget& main, const QString& file) {
  QWidget* shown = QApplication::activeModalWidget();
  return (shown ? shown : &main)->grab().save(file);
}

// The screenshot run: one step per action, each after the events before it.
void Screenshots(client::views::TMainWindow& window, const QString& dir, QStringList actions) {
  QTimer::singleShot(1500, &window, [&window, dir, actions]() mutable {
    if (!Save(window, dir + "/main.png")) std::fprintf(stderr, "korvane: cannot write %s/main.png\n", qPrintable(dir));
    for (const QString& name : actions) {
      // The window's actions, then those of its views (the import view's "acImport").
      QAction* action = window.Action(name.toStdString());
      if (!action) action = window.findChild<QAction*>(name);
      if (!action || !action->isEnabled()) {
        std::fprintf(stderr, "korvane: action %s %s\n", qPrintable(name), action ? "is disabled" : "does not exist");
        continue;
      }
      // A dialog the action opens is saved and closed from inside its own loop.
      QTimer::singleShot(800, &window, [&window, dir, name] {
        Save(window, dir + "/" + name + ".png");
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
      });
      action->trigger();
      QApplication::processEvents();
      if (!QApplication::activeModalWidget()) {
        QEventLoop wait;
        QTimer::singleShot(900, &wait, &QEventLoop::quit);
        wait.exec();
      }
    }
    QApplication::quit();
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "korvane: no display (neither DISPLAY nor WAYLAND_DISPLAY is set; "
                         "QT_QPA_PLATFORM=offscreen runs without one)\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("korvane");
  // Qt's own texts in German.
  QTranslator qt_de;
  if (qt_de.load(QLocale(QLocale::German), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qt_de);

  ui::TQtMessages messages(nullptr, client::views::kApplicationTitle);
  client::TDM dm(messages);
  client::DM = &dm;
  // The report designer's query builder works on the client's database.
  ui::SetQueryBuilderHook(reportserver::QueryBuilderHook(dm.DBSession, dm.myDatabase.DatabaseName()));
  int rc = 0;
  {
    client::views::TMainWindow window(dm);
    messages.SetParent(&window);
    window.show();
    const QStringList args = QApplication::arguments();
    if (args.size() >= 3 && args[1] == "--screenshots") {
      QDir().mkpath(args[2]);
      Screenshots(window, args[2], args.mid(3));
    }
    rc = QApplication::exec();
    messages.SetParent(nullptr);
  }
  ui::SetQueryBuilderHook(nullptr);
  client::DM = nullptr;
  return rc;
}
