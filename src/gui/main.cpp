/*
 * Sets the Qt application's name, desktop file name and window icon, then returns runProgram's
 * result for the arguments and the settings file location.
 */
#include <QApplication>

#include "gui/Program.h"
#include "gui/ProgramIcon.h"
#include "settings/SettingsLocation.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("orvane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("orvane"));
  QApplication::setWindowIcon(orv::gui::programIcon());
  return orv::gui::runProgram(QApplication::arguments(), orv::settingsFileLocation());
}
