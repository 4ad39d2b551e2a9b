#pragma once
// The activity lamp: toggled by the streaming thread at the end of every block.

#include <atomic>
#include <cstdint>

#include "base/Link.h"

namespace orv {

// The activity lamp is toggled by the streaming thread at the end of every
// block. It only records the new state; a window polls or is notified through
// `onToggle`, which must hand the repaint over to its own thread.
class ActivityLed {
 public:
  void toggle(TData&) {
    blocks_.fetch_add(1, std::memory_order_relaxed);
    std::int32_t s = state_.load(std::memory_order_relaxed) == 1 ? 0 : 1;
    state_.store(s, std::memory_order_relaxed);
    fire(onToggle, TData::ofInt(s));
  }
  std::int32_t state() const { return state_.load(std::memory_order_relaxed); }
  std::uint64_t toggles() const { return blocks_.load(std::memory_order_relaxed); }

  EventLink onToggle;  // called on the streaming thread: queue, never paint

 private:
  std::atomic<std::int32_t> state_{0};
  std::atomic<std::uint64_t> blocks_{0};
};

}  // namespace orv
