// drosmet [FILE]: the scan-file viewer.
#include <QApplication>

#include "ui/Skins.h"
#include "ui/widgets/Forms.h"
#include "viewer/Main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("Drosmet");
  ui::ApplySkin(ui::kDefaultSkinTag);  // "Metropolis"
  viewer::TfmMain window;
  window.show();
  // The first argument is the program itself, so mid(1) leaves FILE; loading after show() puts
  // errors over a visible window.
  window.OpenParam(app.arguments().mid(1));
  return app.exec();
}
