#pragma once
// The window program's life: start-up (settings read, the start-up fan-out,
// the window shown), and exit (settings windows hidden, every section saved
// in order, streaming stopped before anything is released). A save that
// fails is never silent: the user is told why and may retry or quit anyway.
// The settings are also saved when the desktop session ends or the program
// is asked to terminate (SIGTERM, SIGINT, SIGHUP).

#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/Status.h"

namespace orv {
class Session;
class System;
}  // namespace orv

namespace orv::gui {

class MainWindow;

// Whether a missing settings file is first replaced by the starter file:
// only at the program's own place, never for a file chosen elsewhere.
enum class StarterFile { Never, WhenMissing };

class Program {
 public:
  explicit Program(std::filesystem::path settingsFile, StarterFile starter = StarterFile::Never);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Reads the settings, runs the start-up fan-out and shows the window. A
  // settings file that exists but cannot be read is reported (the defaults
  // are used). With StarterFile::WhenMissing a missing file is first written
  // from the starter settings, and the status line says so (or why it could
  // not be).
  void start();

  // The exit fan-out into the settings file: every section in order, the
  // device choice, the windows' places, then streaming stopped. The reason when the file could
  // not be read or written (the old file is then untouched).
  Status saveSettings();

  // When set, a failed save at exit is written to stderr instead of asking
  // (nobody is there to answer: the session ends or a signal came).
  void setUnattended(bool unattended) { unattended_ = unattended; }
  // An unattended save failed (the settings are lost): the exit code says so.
  bool saveFailed() const { return saveFailed_; }

  Session& session() { return *session_; }
  System& system();
  MainWindow& window() { return *window_; }
  const std::filesystem::path& settingsFile() const;

 private:
  bool onClosing();

  std::unique_ptr<Session> session_;
  std::unique_ptr<MainWindow> window_;
  bool unattended_ = false;
  bool saved_ = false;
  bool saveFailed_ = false;
};

// The whole program: "/ih" as the first argument shows only the information
// box; otherwise start-up, the message loop, exit. `settingsFile` is the
// program's own place for it, where a missing file is replaced by the
// starter file. Needs a QApplication.
int runProgram(const QStringList& arguments, const std::filesystem::path& settingsFile);

}  // namespace orv::gui
