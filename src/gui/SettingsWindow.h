#pragma once
// The twelve settings windows: one class, built from the layout table
// (gui/SettingsWindowLayout.h) over the core's window models. A window only
// binds: a slider's user action sets the model's position (one change per
// position while dragged, one more on release, one per key or page step), a
// field's edit goes through the model's entry-field rule, the ON/OFF button
// toggles the model's switch; what every control shows comes back from the
// model, after the window's own actions and, while the window is shown, on
// a 200 ms tick when the model's view revision moved (a load, another
// window's change).
//
// Each window is a separate top-level window, created hidden with the main
// window; the first time, the twelve open in a cascade beside the main
// window, afterwards where the user left them (kept in the settings file,
// see WindowPlaces). Show brings the one instance to the front; the close
// box hides it and the window that was active before it was shown gets the
// focus back.

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "gui/SettingsWindowLayout.h"
#include "gui/SwitchPanel.h"
#include "gui/WindowPlaces.h"

class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace orv {
class Settings;
class SettingsWindowModel;
}  // namespace orv

namespace orv::gui {

class LedWidget;
class MainWindow;

class SettingsWindow : public QWidget {
  Q_OBJECT
 public:
  // A classic sizeable frame around the client area: 4 pixels on every
  // side and a 19-pixel caption bar. The layout's outer sizes include it.
  static constexpr int kFrameWidth = 8;
  static constexpr int kFrameHeight = 27;

  SettingsWindow(SettingsWindowModel& model, const WindowLayout& layout, QWidget* parent);
  ~SettingsWindow() override;

  // Show: visible and in front; only one instance ever exists.
  void showWindow();
  // Shows the model's state when its view revision moved.
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Row {
    std::size_t index;  // the setting's index in its window model
    QSlider* slider;
    QLineEdit* entry;
  };
  struct SwitchRow {
    std::size_t index;
    QPushButton* button;
    LedWidget* lamp;
  };

  void addRow(const RowSpec& spec);
  void addSwitch(const SwitchRowSpec& spec);
  void bind(const Row& row);

  SettingsWindowModel& model_;
  std::vector<Row> rows_;
  std::vector<SwitchRow> switches_;
  DrawnRevision drawn_;
  QPointer<QWidget> previous_;
  QTimer* timer_;
};

// The twelve windows of the main window, in menu order, with its menu hook
// (items 0..11 show them) and its closing hook (every window hidden).
class SettingsWindows : public QObject {
  Q_OBJECT
 public:
  SettingsWindows(Settings& settings, MainWindow& mainWindow);

  SettingsWindow* window(int menuIndex) const { return windows_.at(static_cast<std::size_t>(menuIndex)); }
  void show(int menuIndex) { window(menuIndex)->showWindow(); }
  void hideAll();

  // Every window at its stored place, brought onto a screen there is now;
  // one without a place at its place in the first-time cascade.
  void restorePlaces(const WindowPlaces& places);
  // Every window's place now (shown or not), by its section's name.
  void rememberPlaces(WindowPlaces& places) const;

 private:
  void cascade();

  MainWindow& mainWindow_;
  std::array<SettingsWindow*, kSettingsWindowCount> windows_{};
};

}  // namespace orv::gui
