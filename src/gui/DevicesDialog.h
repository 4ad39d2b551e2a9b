#pragma once
// The DEVICES dialog: the capture and the playback device, each picked from
// the engine's device list (the system default first). A stored device
// that is gone stays listed, marked as not available, until another is
// picked.

#include <QDialog>

#include "app/DeviceChoice.h"

class QComboBox;

namespace orv::gui {

class DevicesDialog : public QDialog {
  Q_OBJECT
 public:
  DevicesDialog(const AudioDeviceList& devices, const DeviceChoice& current, QWidget* parent);
  DeviceChoice choice() const;

 private:
  QComboBox* capture_;
  QComboBox* playback_;
};

}  // namespace orv::gui
