#include <QApplication>
#include <memory>

#include "app/System.h"
#include "gui/MainWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto system = std::make_unique<orv::System>();
  orv::gui::MainWindow window(*system);
  window.show();
  return app.exec();
}
