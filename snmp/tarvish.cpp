// tarvish: the SNMP scanner.
//   tarvish --screenshots DIR [ACTION ...]   saves the window as DIR/main.png, triggers each
//                                             action by its object name and saves the dialog
//                                             it shows as DIR/<ACTION>.png; then ends
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

#include "snmp/views/TarvishWindow.h"
#include "ui/widgets/Forms.h"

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
      ui::SaveScreenshots(window, args[2], args.mid(3));
      return 0;
    }
    window.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvish: %s\n", e.what());
    return 1;
  }
}
