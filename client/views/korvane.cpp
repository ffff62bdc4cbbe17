// korvane: the inventory client. Without a display it says so and ends (Qt would abort).
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

#include "client/DM.h"
#include "client/views/MainFm.h"
#include "client/views/widgets/MainWindow.h"
#include "ui/widgets/Forms.h"

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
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
  int rc = 0;
  {
    client::views::TMainWindow window(dm);
    messages.SetParent(&window);
    window.show();
    rc = QApplication::exec();
    messages.SetParent(nullptr);
  }
  client::DM = nullptr;
  return rc;
}
