#include "gui/Program.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "app/System.h"
#include "gui/MainWindow.h"
#include "settings/FactorySettings.h"

namespace orv::gui {

Program::Program(std::filesystem::path settingsFile, StarterFile starter)
    : settingsFile_(std::move(settingsFile)),
      starter_(starter),
      system_(std::make_unique<System>()),
      window_(std::make_unique<MainWindow>(*system_)) {
  window_->closing = [this] { return onClosing(); };
}

Program::~Program() {
  // The window unhooks itself from the core (and stops streaming) before
  // the core goes.
  window_.reset();
  system_.reset();
}

void Program::start() {
  QString starterNote;
  if (starter_ == StarterFile::WhenMissing) {
    Result<bool> installed = installFactorySettings(settingsFile_);
    if (!installed.ok()) {
      starterNote =
          QStringLiteral("The starter settings could not be created (%1); the missing-file values are in use")
              .arg(QString::fromStdString(installed.message()));
    } else if (*installed) {
      starterNote = QStringLiteral("Created %1 with the starter settings")
                        .arg(QString::fromStdString(settingsFile_.string()));
    }
  }
  Result<IniFile> loaded = IniFile::load(settingsFile_);
  const Status status = loaded.status();
  const IniFile file = std::move(loaded).valueOr(IniFile{});
  system_->startUp(file);
  window_->setDeviceChoice(DeviceChoice::read(file));
  window_->setStatusNote(starterNote);
  window_->refresh();
  window_->show();
  if (!status.ok()) {
    showMessage(window_.get(), "settingsReadMessage",
                QStringLiteral("The settings could not be read; the defaults are used.\n%1")
                    .arg(QString::fromStdString(status.message())));
  }
}

Status Program::saveSettings() {
  // Start from the file as it is, so every line the program does not own
  // stays as it was.
  Result<IniFile> loaded = IniFile::load(settingsFile_);
  Status status = loaded.status();
  IniFile file = std::move(loaded).valueOr(IniFile{});
  system_->exitFanOut(file);
  if (!status.ok()) return status;
  window_->deviceChoice().write(file);
  return file.save(settingsFile_);
}

bool Program::onClosing() {
  if (saved_) return true;
  for (;;) {
    const Status saved = saveSettings();
    if (saved.ok()) break;
    const QString reason = QString::fromStdString(saved.message());
    if (unattended_) {
      std::fprintf(stderr, "orvane: the settings were not saved: %s\n", saved.message().c_str());
      break;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvane"),
                    QStringLiteral("The settings could not be saved.\n%1").arg(reason), QMessageBox::NoButton,
                    window_.get());
    box.setObjectName(QStringLiteral("saveFailedMessage"));
    QPushButton* retry = box.addButton(QMessageBox::Retry);
    QPushButton* quit = box.addButton(QStringLiteral("Quit anyway"), QMessageBox::DestructiveRole);
    quit->setObjectName(QStringLiteral("quitAnywayButton"));
    box.setDefaultButton(retry);
    box.exec();
    if (box.clickedButton() != retry) break;
  }
  saved_ = true;
  return true;
}

namespace {

// A terminate request arrives as a signal; the handler only writes one byte
// into this pair, and the message loop closes the window (which saves).
int gSignalPipe[2] = {-1, -1};

extern "C" void onTerminateSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

void catchTerminateSignals() {
  if (gSignalPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = onTerminateSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}

}  // namespace

int runProgram(const QStringList& arguments, const std::filesystem::path& settingsFile) {
  if (arguments.size() > 1 && arguments[1] == QStringLiteral("/ih")) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("HiAsm Info"),
                    QStringLiteral("Сделано в HiAsm."));
    box.setObjectName(QStringLiteral("infoMessage"));
    box.exec();
    return 0;
  }

  // Caught from here on: a request that comes during start-up waits in the
  // socket until the message loop runs.
  catchTerminateSignals();
  Program program(settingsFile, StarterFile::WhenMissing);
  QSocketNotifier terminate(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&terminate, &QSocketNotifier::activated, &program.window(), [&program] {
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &byte, 1);
    program.setUnattended(true);
    program.window().close();
    QCoreApplication::quit();
  });
  // The desktop session ends: save now, there may be no close afterwards.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &program.window(),
                   [&program](QSessionManager&) {
                     program.setUnattended(true);
                     program.window().close();
                   });

  program.start();
  return QApplication::exec();
}

}  // namespace orv::gui
