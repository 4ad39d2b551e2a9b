/*
 * Builds the DEVICES dialog as a form: an error line if the sound system could not be listed, a
 * capture and a playback combo box, a note, and OK/Cancel buttons wired to accept and reject.
 * choice() reads the selected item data of both boxes back as a DeviceChoice.
 */
#include "gui/DevicesDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

namespace orv::gui {

namespace {

// The first item stores an empty name meaning the system default and is labelled with the first
// listed device. If the stored name is not found, for example a removed device "X", it is appended
// as "X (not available)" and selected, so OK keeps it.
QComboBox* deviceBox(QWidget* parent, const char* name, const std::vector<AudioDeviceInfo>& list,
                     const std::string& current) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  // The item data is what is stored: the device's name, empty for the
  // system default.
  const QString defaultName =
      list.empty() ? QStringLiteral("none found") : QString::fromStdString(list.front().name);
  box->addItem(QStringLiteral("System default (%1)").arg(defaultName), QString());
  for (const AudioDeviceInfo& d : list) {
    box->addItem(
        QStringLiteral("%1 (%2)").arg(QString::fromStdString(d.name), QString::fromStdString(d.hostApi)),
        QString::fromStdString(d.name));
  }
  const QString want = QString::fromStdString(current);
  int index = box->findData(want);
  if (index < 0) {
    box->addItem(QStringLiteral("%1 (not available)").arg(want), want);
    index = box->count() - 1;
  }
  box->setCurrentIndex(index);
  return box;
}

}  // namespace

DevicesDialog::DevicesDialog(const AudioDeviceList& devices, const DeviceChoice& current, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("devicesDialog"));
  setWindowTitle(QStringLiteral("DEVICES"));
  auto* form = new QFormLayout(this);
  // The error line appears only when the device list carries an error text. The boxes are still
  // built, possibly holding only the default item.
  if (!devices.error.empty()) {
    auto* error = new QLabel(
        QStringLiteral("The sound system cannot be reached: %1").arg(QString::fromStdString(devices.error)),
        this);
    error->setWordWrap(true);
    form->addRow(error);
  }
  capture_ = deviceBox(this, "captureDevices", devices.capture, current.capture);
  playback_ = deviceBox(this, "playbackDevices", devices.playback, current.playback);
  form->addRow(QStringLiteral("Capture:"), capture_);
  form->addRow(QStringLiteral("Playback:"), playback_);
  auto* note = new QLabel(QStringLiteral("A change takes effect at the next START."), this);
  form->addRow(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("devicesButtons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

// Returns item data, not the shown text, so the host API suffix never reaches the stored choice.
DeviceChoice DevicesDialog::choice() const {
  return {capture_->currentData().toString().toStdString(),
          playback_->currentData().toString().toStdString()};
}

}  // namespace orv::gui
