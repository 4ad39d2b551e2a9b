#pragma once
// The activity lamp: toggled by the streaming thread at the end of every block.

#include <atomic>
#include <cstdint>

#include "base/Link.h"
#include "base/ViewRevision.h"

namespace orv {

// The streaming thread only records the new state and moves the revision
// (one count per block, never an allocation or a wait); a window may poll
// both on its own thread (see ViewRevision). `onToggle` is fired on the
// streaming thread at the very end of every block: whoever takes it must
// neither allocate nor block (the window wakes its own thread through an
// eventfd; the stress test checks every block there).
class ActivityLed {
 public:
  void toggle(TData&) {
    std::int32_t s = state_.load(std::memory_order_relaxed) == 1 ? 0 : 1;
    state_.store(s, std::memory_order_relaxed);
    revision_.bump();
    fire(onToggle, TData::ofInt(s));
  }
  std::int32_t state() const { return state_.load(std::memory_order_relaxed); }
  // The number of toggles so far.
  std::uint64_t revision() const { return revision_.value(); }

  EventLink onToggle;  // called on the streaming thread

 private:
  std::atomic<std::int32_t> state_{0};
  ViewRevision revision_;
};

}  // namespace orv
