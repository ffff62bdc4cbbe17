// tarvish: the SNMP scanner.
//   tarvish --screenshots DIR [ACTION ...]   saves the window as DIR/main.png, triggers each
//                                             action by its object name and saves the dialog
//                                             it shows as DIR/<ACTION>.png; then ends
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "snmp/views/TarvishWindow.h"

namespace {

void Screenshots(tarvish::TTarvishWindow& window, const QString& dir, const QStringList& actions) {
  window.show();
  QApplication::processEvents();
  window.grab().save(dir + "/main.png");
  for (const QString& name : actions) {
    auto* action = window.findChild<QAction*>(name);
    if (!action) continue;
    QTimer::singleShot(300, [dir, name] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
          d->grab().save(dir + "/" + name + ".png");
          d->reject();
        }
      }
    });
    action->trigger();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "tarvish: no display\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarvish");
  try {
    tarvish::TDM dm;
    tarvish::TTarvishWindow window(dm);
    const QStringList args = QApplication::arguments();
    if (args.size() >= 3 && args[1] == "--screenshots") {
      QDir().mkpath(args[2]);
      Screenshots(window, args[2], args.mid(3));
      return 0;
    }
    window.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvish: %s\n", e.what());
    return 1;
  }
}
