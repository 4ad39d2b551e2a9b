#pragma once
// The main window: START, STOP, the four switches with their lamps, the
// activity lamp, the two spectrum captions and level bars, the spectrum
// area, the receive and transmit switch panels, the test generator panel
// and the menu. Every control sits at a fixed place in the client area
// (below the menu bar); the window holds no processing state, it binds to
// the System's models.
//
// Plugging in:
// - the settings windows fill `showSettingsWindow(menuIndex)` (menu items
//   0..11 in menu order: IN_OUT, NOTCH, FILTERS, NR, NB, COMPR, EQUAL,
//   2TONE, AGC, NG, CLIP, DSP) and `hideSettingsWindows()` (called first
//   when the window closes);
// - the program fills `closing()`: the exit sequence after the settings
//   windows are hidden; it returns false to keep the window open.

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>

#include "app/DeviceChoice.h"
#include "gui/SwitchPanel.h"

class QAction;
class QLabel;
class QPushButton;
class QTimer;

namespace orv {
class IniFile;
class Session;
class System;
struct TickReport;
}  // namespace orv

namespace orv::gui {

class LedWidget;
class LevelBarWidget;
class SettingsWindows;
class ProfilesDialog;
class TestGeneratorPanel;
class WrappingMenuBar;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // The initial client area below the menu bar: the window's 379 x 308
  // outer size less a classic frame, caption and two menu rows.
  static constexpr int kClientWidth = 371;
  static constexpr int kClientHeight = 243;
  static constexpr QPoint kPosition{20, 105};
  static constexpr int kMenuItemCount = 14;  // without DEVICES
  static constexpr int kSettingsMenuItems = 12;

  explicit MainWindow(Session& session, QWidget* parent = nullptr);
  ~MainWindow() override;

  std::function<void(int menuIndex)> showSettingsWindow;
  std::function<void()> hideSettingsWindows;
  std::function<bool()> closing;

  // The devices START opens (PortAudio backend), kept by name in the
  // session.
  const DeviceChoice& deviceChoice() const;
  void setDeviceChoice(const DeviceChoice& choice);

  // The spectrum panel, or the note shown in its place without OpenGL.
  QWidget* spectrumArea() const { return spectrumArea_; }
  QWidget* clientArea() const { return centralWidget(); }
  WrappingMenuBar* menu() const { return menu_; }

  // Window places between runs (the section WindowPlaces keeps in the
  // settings file): this window and the twelve settings windows are put at
  // their stored places, each brought onto a screen there is now (a window
  // without one at its first-time place); and their places now written back.
  void restorePlaces(const IniFile& file);
  void rememberPlaces(IniFile& file) const;

  // A note shown after "Stopped" in the status line until the first START
  // (what happened to the settings file at start-up); empty for none.
  void setStatusNote(const QString& note);

  // Shows what moved in the models (their view revisions): lamps, level
  // bars, the test generator. Runs on the 200 ms tick while streaming and
  // after the window's own actions.
  void refresh();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildControls(QWidget* client);
  // Puts the window at `place` (frame position, client size), moved and
  // shrunk as far as needed to lie on a screen there is now.
  void placeOnScreen(const QRect& place);
  void buildMenu();
  void onStart();
  void onStop();
  void onTimer();
  void onEngineChanged();
  void showTick(const TickReport& tick);
  void showActivity();
  void onMixer(int menuIndex);
  void onDevices();
  void showStatus();
  // REC starts or ends a recording; STOP, exit and a failed write end it.
  void onRecord();
  void endRecording();
  void showRecording();
  void onProfiles();

  Session& session_;
  System& system_;
  WrappingMenuBar* menu_;
  QWidget* spectrumArea_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  LedWidget* activity_ = nullptr;
  std::array<SwitchBinding*, 4> switches_{};
  LevelBarWidget* rxBar_ = nullptr;
  LevelBarWidget* txBar_ = nullptr;
  SwitchPanel* rxPanel_ = nullptr;
  SwitchPanel* txPanel_ = nullptr;
  TestGeneratorPanel* testGenerator_ = nullptr;
  SettingsWindows* settingsWindows_ = nullptr;
  QLabel* status_ = nullptr;
  QString statusNote_;
  bool resumed_ = false;  // streaming again after a device came back
  QTimer* timer_ = nullptr;
  QTimer* activityTimer_ = nullptr;
  DrawnRevision activityDrawn_, rxDrawn_, txDrawn_;
  QAction* record_ = nullptr;
  QPointer<ProfilesDialog> profiles_;
};

// A message box that does not block: shown, deleted when closed, found by
// its object name.
void showMessage(QWidget* parent, const char* objectName, const QString& text);

}  // namespace orv::gui
