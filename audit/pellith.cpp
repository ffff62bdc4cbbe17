// pellith: the network audit. One instance per user session; a second start ends without a
// window.
//   pellith --screenshots DIR [ACTION ...]   saves the window as DIR/main.png, triggers each
//                                             action by its object name and saves what it
//                                             shows as DIR/<ACTION>.png; then ends
#include <QApplication>
#include <QDir>

#include <cstdio>

#include "audit/views/AuditWindow.h"
#include "platform/singleinstance.h"
#include "ui/widgets/Forms.h"

int main(int argc, char** argv) {
  platform::TSingleInstance instance;
  if (!instance.Acquire("pellith", audit::kSingleInstanceName)) return 0;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "pellith: no display\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Remote Trivok");
  try {
    audit::TDM dm;
    audit::TztMainWindow window(dm);
    const QStringList args = QApplication::arguments();
    if (args.size() >= 3 && args[1] == "--screenshots") {
      QDir().mkpath(args[2]);
      window.Timer1.stop();
      ui::SaveScreenshots(window, args[2], args.mid(3));
      return 0;
    }
    window.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pellith: %s\n", e.what());
    return 1;
  }
}
