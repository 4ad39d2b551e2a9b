#include "gui/ActivityRelay.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>
#include <stdexcept>

namespace orv::gui {

ActivityRelay::ActivityRelay(QObject* parent) : QObject(parent) {
  fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("activity lamp: no eventfd available");
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &ActivityRelay::drain);
}

ActivityRelay::~ActivityRelay() {
  delete notifier_;
  ::close(fd_);
}

EventLink ActivityRelay::link() {
  EventLink l;
  l.target = this;
  l.op = &ActivityRelay::post;
  return l;
}

void ActivityRelay::post(void* self, std::uint16_t, TData&) {
  const std::uint64_t one = 1;
  // A full counter (2^64 - 2 pending wake-ups) cannot happen in practice;
  // the write fails without blocking and the next one gets through.
  [[maybe_unused]] const ssize_t n = ::write(static_cast<ActivityRelay*>(self)->fd_, &one, sizeof one);
}

void ActivityRelay::drain() {
  std::uint64_t count = 0;
  if (::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0) emit toggled();
}

}  // namespace orv::gui
