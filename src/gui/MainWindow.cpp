#include "gui/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <ctime>

#include "app/Session.h"
#include "app/System.h"
#include "gui/DevicesDialog.h"
#include "gui/FocusMarkedButton.h"
#include "gui/GuiFonts.h"
#include "gui/LedWidget.h"
#include "gui/LevelBarWidget.h"
#include "gui/MixerLauncher.h"
#include "gui/ProfilesDialog.h"
#include "gui/ProgramIcon.h"
#include "gui/SettingsWindow.h"
#include "gui/SpectrumPanel.h"
#include "gui/SwitchPanel.h"
#include "gui/TestGeneratorPanel.h"
#include "gui/WindowPlaces.h"
#include "gui/WrappingMenuBar.h"

namespace orv::gui {

namespace {

constexpr int kActivityPollMs = 20;

QPushButton* button(QWidget* parent, const char* name, const char* text, const QRect& r) {
  auto* b = new FocusMarkedButton(QString::fromLatin1(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(r);
  b->setFont(buttonFont());
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

// A flat coloured face with a raised border, so the face colour is exact.
QString faceStyle(const char* face, const char* text, const char* light, const char* dark) {
  return QStringLiteral(
             "QPushButton { background-color: %1; color: %2; border: 1px solid; border-color: %3 %4 %4 %3; }"
             "QPushButton:pressed { border-color: %4 %3 %3 %4; }")
      .arg(QLatin1String(face), QLatin1String(text), QLatin1String(light), QLatin1String(dark));
}

QLabel* caption(QWidget* parent, const char* name, const char* text, const QRect& r, const QColor& colour) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(r);
  l->setFont(captionFont());
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colour);
  l->setPalette(p);
  return l;
}

}  // namespace

void showMessage(QWidget* parent, const char* objectName, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Orvane"), text, QMessageBox::Ok, parent);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

MainWindow::MainWindow(Session& session, QWidget* parent)
    : QMainWindow(parent), session_(session), system_(session.system()) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Orvane"));
  setWindowIcon(programIcon());
  setFont(windowFont());

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("clientArea"));
  client->setAutoFillBackground(true);  // the button face colour of the palette
  setCentralWidget(client);
  buildControls(client);

  menu_ = new WrappingMenuBar(this);
  menu_->setObjectName(QStringLiteral("menuBar"));
  setMenuWidget(menu_);
  buildMenu();

  // While streaming, the activity lamp is looked at often enough to show
  // every toggle (a block lasts 85 ms): its revision is one atomic load, and
  // the streaming thread does nothing for the window but move it.
  activityTimer_ = new QTimer(this);
  activityTimer_->setInterval(kActivityPollMs);
  connect(activityTimer_, &QTimer::timeout, this, &MainWindow::showActivity);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("deviceStatus"));
  statusBar()->addWidget(status_, 1);
  statusBar()->setSizeGripEnabled(false);
  showStatus();

  resize(kClientWidth,
         menu_->heightForWidth(kClientWidth) + kClientHeight + statusBar()->sizeHint().height());
  placeOnScreen(QRect(kPosition, size()));

  // The host tick runs while streaming (and once more after, to show the
  // end): idle, the analysis and the meters have nothing new to look at.
  timer_ = new QTimer(this);
  timer_->setInterval(static_cast<int>(Session::kTickPeriod.count()));
  connect(timer_, &QTimer::timeout, this, &MainWindow::onTimer);
  // The engine tells of each START, STOP and failure on one of its own
  // threads: handed over to this one. A device that stops delivering is
  // tried again until STOP.
  session_.setReconnect(true);
  session_.setEngineChanged([this] {
    QMetaObject::invokeMethod(
        this, [this] { onEngineChanged(); }, Qt::QueuedConnection);
  });
  // The twelve settings windows, hidden until their menu item is chosen.
  settingsWindows_ = new SettingsWindows(system_.settings(), *this);
  refresh();
}

void MainWindow::placeOnScreen(const QRect& place) {
  const QRect safe = keepOnScreens(place, frameMargins(this), availableScreens(), minimumSizeHint());
  resize(safe.size());
  move(safe.topLeft());
}

void MainWindow::restorePlaces(const IniFile& file) {
  WindowPlaces places;
  places.load(file);
  if (const std::optional<QRect> place = places.place(WindowPlaces::kMainWindow)) placeOnScreen(*place);
  settingsWindows_->restorePlaces(places);
}

void MainWindow::rememberPlaces(IniFile& file) const {
  WindowPlaces places;
  places.remember(WindowPlaces::kMainWindow, QRect(pos(), size()));
  settingsWindows_->rememberPlaces(places);
  places.save(file);
}

MainWindow::~MainWindow() {
  session_.setEngineChanged({});
  for (SwitchBinding* s : switches_) delete s;
}

void MainWindow::buildControls(QWidget* client) {
  start_ = button(client, "startButton", "START", {10, 5, 45, 15});
  start_->setStyleSheet(faceStyle("rgb(0,255,0)", "rgb(0,128,0)", "rgb(160,255,160)", "rgb(0,128,0)"));
  activity_ = new LedWidget(client);
  activity_->setObjectName(QStringLiteral("activityLed"));
  activity_->setGeometry(60, 5, 15, 15);
  // Red text on a red face cannot be read: the text is dark red.
  stop_ = button(client, "stopButton", "STOP", {80, 5, 45, 15});
  stop_->setStyleSheet(faceStyle("rgb(255,0,0)", "rgb(128,0,0)", "rgb(255,160,160)", "rgb(128,0,0)"));
  connect(start_, &QPushButton::clicked, this, &MainWindow::onStart);
  connect(stop_, &QPushButton::clicked, this, &MainWindow::onStop);

  const std::array<SwitchSpec, 4> specs{{
      {"L_R IN", "swapInput", {140, 5, 45, 15}, {190, 5}, &system_.swapInputLed},
      {"L_R OUT", "swapOutput", {210, 5, 50, 15}, {265, 5}, &system_.swapOutputLed},
      {"USB/LSB", "sideband", {285, 5, 50, 15}, {340, 5}, &system_.sidebandLed},
      {"DSP", "dsp", {140, 25, 45, 15}, {190, 25}, &system_.dspLed},
  }};
  for (std::size_t i = 0; i < specs.size(); ++i) switches_[i] = new SwitchBinding(client, specs[i]);

  caption(client, "rxCaption", "RX SPECTRUM", {15, 25, 112, 20}, QColor(0, 128, 0));
  caption(client, "txCaption", "TX SPECTRUM", {245, 25, 111, 20}, QColor(255, 0, 0));

  spectrumArea_ = createSpectrumDisplay(system_, client);

  rxBar_ = new LevelBarWidget(client);
  rxBar_->setObjectName(QStringLiteral("rxLevelBar"));
  rxBar_->setGeometry(15, 150, 160, 10);
  txBar_ = new LevelBarWidget(client);
  txBar_->setObjectName(QStringLiteral("txLevelBar"));
  txBar_->setGeometry(190, 150, 160, 10);

  rxPanel_ = makeRxSwitchPanel(system_.rxSwitches(), client);
  txPanel_ = makeTxSwitchPanel(system_.txSwitches(), client);
  testGenerator_ = new TestGeneratorPanel(system_.testGenerator(), client);
}

void MainWindow::buildMenu() {
  static constexpr std::array<const char*, kMenuItemCount> kItems{"IN_OUT", "NOTCH", "FILTERS", "NR",    "NB",
                                                                  "COMPR",  "EQUAL", "2TONE",   "AGC",   "NG",
                                                                  "CLIP",   "DSP",   "MixIN",   "MixOUT"};
  // The letter of each item Alt chooses it with (its index in the text):
  // I N F R B C E 2 A G L D M O, V for DEVICES and P for PROFILES (REC has
  // no letter of its own left).
  static constexpr std::array<int, kMenuItemCount> kMnemonics{0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 3};
  for (int i = 0; i < kMenuItemCount; ++i) {
    auto* a = new QAction(QString::fromLatin1(kItems[static_cast<std::size_t>(i)]), this);
    a->setObjectName(QStringLiteral("menuItem%1").arg(i));
    if (i < kSettingsMenuItems) {
      connect(a, &QAction::triggered, this, [this, i] {
        if (showSettingsWindow) showSettingsWindow(i);
      });
    } else {
      connect(a, &QAction::triggered, this, [this, i] { onMixer(i); });
    }
    menu_->addItem(a, kMnemonics[static_cast<std::size_t>(i)]);
  }
  auto* devices = new QAction(QStringLiteral("DEVICES"), this);
  devices->setObjectName(QStringLiteral("menuDevices"));
  connect(devices, &QAction::triggered, this, &MainWindow::onDevices);
  menu_->addItem(devices, 2);
  record_ = new QAction(QStringLiteral("REC"), this);
  record_->setObjectName(QStringLiteral("menuRec"));
  connect(record_, &QAction::triggered, this, &MainWindow::onRecord);
  menu_->addItem(record_);
  auto* profiles = new QAction(QStringLiteral("PROFILES"), this);
  profiles->setObjectName(QStringLiteral("menuProfiles"));
  connect(profiles, &QAction::triggered, this, &MainWindow::onProfiles);
  menu_->addItem(profiles, 0);  // P
}

void MainWindow::onRecord() {
  Recorder& recorder = system_.recorder();
  if (recorder.state() != Recorder::State::Idle) {
    endRecording();
    return;
  }
  if (!system_.engine().isStreaming()) {
    showMessage(this, "recordMessage", QStringLiteral("REC records while streaming: press START first."));
    return;
  }
  // [Recording] Format=FLAC and Capture=1 in the settings file choose FLAC
  // and the capture beside what is played.
  const IniFile& file = session_.startFile();
  const RecordFormat format = recordFormatFor("." + file.read("Recording", "Format").value_or("wav"));
  const RecordTarget target = datedRecordTarget(recordingFolder(), std::time(nullptr), format,
                                                file.readInteger("Recording", "Capture") == 1);
  const Status started = recorder.start(target);
  if (!started.ok()) {
    showMessage(this, "recordMessage",
                QStringLiteral("REC failed: %1").arg(QString::fromStdString(started.message())));
  }
  showRecording();
}

void MainWindow::endRecording() {
  Recorder& recorder = system_.recorder();
  if (recorder.state() == Recorder::State::Idle) return;
  const double seconds = recorder.secondsWritten();
  const Status ended = recorder.stop();
  showRecording();
  if (!ended.ok()) {
    showMessage(this, "recordMessage", QString::fromStdString(ended.message()));
    return;
  }
  const QString recorded = QStringLiteral("Recorded %1 s into %2")
                               .arg(seconds, 0, 'f', 1)
                               .arg(QString::fromStdString(recorder.target().output.string()));
  // After why streaming ended, when it ended by itself.
  statusNote_ = statusNote_.isEmpty() || statusNote_.startsWith(QStringLiteral("Recorded"))
                    ? recorded
                    : statusNote_ + QStringLiteral("; ") + recorded;
  showStatus();
}

void MainWindow::showRecording() {
  const Recorder& recorder = system_.recorder();
  if (!recorder.isRecording()) {
    record_->setText(QStringLiteral("REC"));
    record_->setToolTip(QString());
    return;
  }
  const auto seconds = static_cast<int>(recorder.secondsWritten());
  record_->setText(
      QStringLiteral("REC \u25CF %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
  record_->setToolTip(QString::fromStdString(recorder.target().output.string()));
}

void MainWindow::onProfiles() {
  if (session_.settingsFile().empty()) {
    showMessage(this, "profilesMessage",
                QStringLiteral("Profiles are kept beside the settings file; there is none."));
    return;
  }
  if (!profiles_) {
    profiles_ = new ProfilesDialog(
        ProfileStore(session_.settingsFile()),
        [this] {
          IniFile file;
          system_.settings().save(file);
          return file;
        },
        [this](const IniFile& file) {
          system_.applySettings(file);
          refresh();
        },
        this);
  }
  profiles_->reload();
  profiles_->show();
  profiles_->raise();
  profiles_->activateWindow();
}

void MainWindow::onMixer(int menuIndex) {
  const QString problem =
      launchMixer(menuIndex == kSettingsMenuItems ? MixerPage::Recording : MixerPage::Playback);
  if (!problem.isEmpty()) showMessage(this, "mixerMessage", problem);
}

const DeviceChoice& MainWindow::deviceChoice() const { return session_.devices(); }

void MainWindow::setDeviceChoice(const DeviceChoice& choice) { session_.devices() = choice; }

void MainWindow::onDevices() {
  auto* dialog = new DevicesDialog(AudioEngine::listDevices(), deviceChoice(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] { setDeviceChoice(dialog->choice()); });
  dialog->open();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (hideSettingsWindows) hideSettingsWindows();
  if (closing && !closing()) {
    e->ignore();
    return;
  }
  timer_->stop();
  activityTimer_->stop();
  // Streaming has stopped with the save: the recording is complete.
  (void)system_.recorder().stop();
  e->accept();
}

void MainWindow::onStart() {
  // Taken while stopped (or while reconnecting, which it gives up for a
  // fresh START); ignored while a START or STOP is under way.
  const StreamPhase phase = session_.phase();
  if (phase != StreamPhase::Idle && phase != StreamPhase::Retrying) return;
  const Session::Started started = session_.requestStart();
  if (!started.status.ok()) return;
  statusNote_.clear();  // seen by now; the line shows the devices from here on
  resumed_ = false;
  timer_->start();  // looks for the end of the START, should no notice come
  showStatus();
  if (!started.note.empty()) showMessage(this, "startMessage", QString::fromStdString(started.note));
}

void MainWindow::onStop() {
  // Taken in order: a STOP pressed while START opens the devices closes
  // them once they are open.
  if (session_.phase() == StreamPhase::Idle) return;
  session_.requestStop();
  timer_->start();
  showStatus();
  endRecording();
}

void MainWindow::onEngineChanged() { showTick(session_.poll()); }

void MainWindow::showTick(const TickReport& tick) {
  if (tick.started) {
    statusNote_.clear();
  } else if (tick.startFailed) {
    showMessage(this, "startMessage",
                QStringLiteral("START failed: %1").arg(QString::fromStdString(tick.reason)));
  } else if (tick.ended) {
    // Streaming ended without STOP (a device that fails): the status line
    // says why until the next START.
    statusNote_ = QString::fromStdString(tick.reason);
  }
  if (tick.vanished) resumed_ = false;
  if (tick.resumed) resumed_ = true;
  // A recording ends with streaming, or by itself when a write failed.
  if (tick.ended || tick.vanished || system_.recorder().state() == Recorder::State::Failed) endRecording();
  showStatus();
  refresh();
}

void MainWindow::showStatus() {
  const StreamPhase phase = session_.phase();
  const bool streaming = phase == StreamPhase::Streaming && system_.engine().isStreaming();
  if (streaming) {
    activityTimer_->start();
  } else {
    activityTimer_->stop();
  }
  // The host tick runs until the session is idle: while streaming for the
  // analysis and the meters, while starting or stopping to see it done,
  // while reconnecting to try again.
  if (timer_ && phase != StreamPhase::Idle) timer_->start();
  QString text;
  switch (phase) {
    case StreamPhase::Starting:
      text = QStringLiteral("starting…");
      break;
    case StreamPhase::Stopping:
      text = QStringLiteral("stopping…");
      break;
    case StreamPhase::Retrying:
      text = QStringLiteral("%1 — retrying").arg(QString::fromStdString(session_.vanishedReason()));
      break;
    case StreamPhase::Streaming:
      if (streaming) {
        // The stream's health beside the devices, renewed at every tick.
        text = (resumed_ ? QStringLiteral("Resumed on %1; %2") : QStringLiteral("Running on %1; %2"))
                   .arg(QString::fromStdString(system_.engine().status().description),
                        QString::fromStdString(system_.engine().figures().describe()));
        break;
      }
      [[fallthrough]];
    case StreamPhase::Idle:
      text =
          statusNote_.isEmpty() ? QStringLiteral("Stopped") : QStringLiteral("Stopped. %1").arg(statusNote_);
      break;
  }
  status_->setText(text);
  // The line may be cut at the window's width; the whole of it on hover.
  status_->setToolTip(phase == StreamPhase::Idle && statusNote_.isEmpty() ? QString() : text);
}

void MainWindow::setStatusNote(const QString& note) {
  statusNote_ = note;
  showStatus();
}

void MainWindow::showActivity() {
  if (activityDrawn_.moved(system_.activityLed.revision()))
    activity_->setOn(system_.activityLed.state() == 1);
}

void MainWindow::onTimer() {
  showTick(session_.tick());
  showRecording();
  if (session_.phase() == StreamPhase::Idle) timer_->stop();
}

void MainWindow::refresh() {
  showActivity();
  for (SwitchBinding* s : switches_) s->refresh();
  // The bars show the levels of what streams: stopped (STOP, or a device
  // that failed), both are empty, whatever the meters last measured.
  const bool streaming = system_.engine().isStreaming();
  const auto showBar = [streaming](LevelBarWidget* bar, DrawnRevision& drawn, const LevelBar& level) {
    if (drawn.moved(level.revision()) || !streaming) bar->setPosition(streaming ? level.position() : 0);
  };
  showBar(rxBar_, rxDrawn_, system_.rxLevelBar);
  showBar(txBar_, txDrawn_, system_.txLevelBar);
  rxPanel_->refresh();
  txPanel_->refresh();
  testGenerator_->refresh();
}

}  // namespace orv::gui
