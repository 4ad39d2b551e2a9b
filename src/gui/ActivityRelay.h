#pragma once
// Carries the activity lamp's toggles from the streaming thread to the
// user-interface thread. The streaming side only adds 1 to an eventfd
// counter (a system call: no allocation, no lock, never blocks); the
// user-interface side wakes on the descriptor and emits `toggled()` once
// for however many toggles arrived since.

#include <QObject>

#include "base/Link.h"

class QSocketNotifier;

namespace orv::gui {

class ActivityRelay : public QObject {
  Q_OBJECT
 public:
  explicit ActivityRelay(QObject* parent = nullptr);
  ~ActivityRelay() override;

  // The link to put on the lamp's notification (fired on the streaming
  // thread).
  EventLink link();

 signals:
  void toggled();

 private:
  static void post(void* self, std::uint16_t, TData&);
  void drain();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace orv::gui
