/*
 * Ties the core session to the main window for one run. The constructor builds the session, then
 * the window over it, and routes the window's closing hook to onClosing. start() reads the
 * settings through the session, shows a status note, restores the window's places and shows the
 * window. Closing saves once through saveSettings: a failure brings a Retry / Quit anyway box, or
 * a line on stderr when unattended. runProgram turns a termination signal or the desktop session's
 * end into an unattended close, and returns exit code 1 when that save failed.
 */
#include "gui/Program.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cstdio>

#include "app/Session.h"
#include "app/System.h"
#include "app/TerminationSignals.h"
#include "gui/MainWindow.h"

namespace orv::gui {

// session_ is declared before window_, so it is built first and *session_ is valid when the window
// takes it. The second option is true only for StarterFile::WhenMissing.
Program::Program(std::filesystem::path settingsFile, StarterFile starter)
    : session_(std::make_unique<Session>(SessionOptions{
          std::move(settingsFile), starter == StarterFile::WhenMissing, false, true, SystemShows{}})),
      window_(std::make_unique<MainWindow>(*session_)) {
  // onClosing returns true on every path, so this hook never refuses a close.
  window_->closing = [this] { return onClosing(); };
}

Program::~Program() {
  // The window unhooks itself from the core (and stops streaming) before
  // the core goes.
  window_.reset();
  session_.reset();
}

System& Program::system() { return session_->system(); }

const std::filesystem::path& Program::settingsFile() const { return session_->settingsFile(); }

void Program::start() {
  // The two notes are joined with "; " only when both are present, and the first letter is
  // capitalised. For example, "starter written" and "x" become "Starter written; x".
  const StartUpReport report = session_->start();
  QString note = QString::fromStdString(report.starterNote);
  if (!report.keptToItself.empty()) {
    note += (note.isEmpty() ? "" : "; ") + QString::fromStdString(report.keptToItself);
  }
  if (!note.isEmpty()) note[0] = note[0].toUpper();
  window_->setStatusNote(note);
  window_->restorePlaces(session_->startFile());
  window_->refresh();
  window_->show();
  // The message comes after show() so that its box has a visible parent window.
  if (!report.read.ok()) {
    showMessage(window_.get(), "settingsReadMessage",
                QStringLiteral("The settings could not be read; the defaults are used.\n%1")
                    .arg(QString::fromStdString(report.read.message())));
  }
}

Status Program::saveSettings() {
  // The windows' places are the window's own section of the file.
  return session_->save([this](IniFile& file) { window_->rememberPlaces(file); });
}

bool Program::onClosing() {
  // This guards against a second save. A session-end close followed by a signal's close saves only
  // once, and a later close always passes.
  if (saved_) return true;
  for (;;) {
    const Status saved = saveSettings();
    if (saved.ok()) break;
    const QString reason = QString::fromStdString(saved.message());
    // Nobody can answer a box here, so the failure is printed and recorded for runProgram's exit
    // code instead of asked about.
    if (unattended_) {
      std::fprintf(stderr, "orvane: the settings were not saved: %s\n", saved.message().c_str());
      saveFailed_ = true;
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
    // Any answer but Retry, including Quit anyway, ends the loop and lets the window close with
    // the settings unsaved.
    if (box.clickedButton() != retry) break;
  }
  saved_ = true;
  return true;
}

int runProgram(const QStringList& arguments, const std::filesystem::path& settingsFile) {
  // The information box returns 0 before any signal is caught or any settings file is touched.
  if (arguments.size() > 1 && arguments[1] == QStringLiteral("/ih")) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("HiAsm Info"),
                    QStringLiteral("Сделано в HiAsm."));
    box.setObjectName(QStringLiteral("infoMessage"));
    box.exec();
    return 0;
  }

  // Caught from here on: a request that comes during start-up waits in the
  // socket until the message loop runs.
  installTerminationSignals(OnTermination::Report);
  Program program(settingsFile, StarterFile::WhenMissing);
  QSocketNotifier terminate(terminationFd(), QSocketNotifier::Read);
  QObject::connect(&terminate, &QSocketNotifier::activated, &program.window(), [&program] {
    // The pending request is cleared first. Then the close runs onClosing unattended, so a save
    // failure is printed rather than asked about, and the loop is left.
    clearTerminationRequest();
    program.setUnattended(true);
    program.window().close();
    QCoreApplication::quit();
  });
  // The desktop session ends: save now, there may be no close afterwards.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &program.window(),
                   [&program](QSessionManager&) {
                     // Only the window closes here, which saves through onClosing; the message
                     // loop keeps running for the session manager.
                     program.setUnattended(true);
                     program.window().close();
                   });

  program.start();
  const int code = QApplication::exec();
  // Whoever sent the signal learns that the settings were lost.
  return program.saveFailed() ? 1 : code;
}

}  // namespace orv::gui
