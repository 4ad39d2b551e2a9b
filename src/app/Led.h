#pragma once
// Switch lamps and level bars as models, without any widget.
//
// A lamp's state is read by the blocks on the streaming thread while the
// user-interface thread switches it, so the state is one atomic number.
// Every change fires the change event with the new state (on the thread
// that made the change).

#include <atomic>
#include <cstdint>

#include "app/elements/Link.h"

namespace orv {

class Led {
 public:
  EventLink changed;  // carries the new state, Integer 0 or 1

  std::int32_t state() const { return state_.load(std::memory_order_relaxed); }
  bool isOn() const { return state() == 1; }

  void switchOn() { setState(1); }
  void switchOff() { setState(0); }
  void toggle() { setState(state() == 1 ? 0 : 1); }
  // The button beside a lamp toggles it.
  void click() { toggle(); }

  // Work points, for linking events to the lamp.
  void switchOnPoint(TData&) { switchOn(); }
  void togglePoint(TData&) { toggle(); }

  // The var point offering the state.
  EventLink stateVar() const { return EventLink::toValue(state_); }

 private:
  void setState(std::int32_t s) {
    if (state_.exchange(s, std::memory_order_relaxed) == s) return;
    fire(changed, TData::ofInt(s));
  }

  std::atomic<std::int32_t> state_{0};
};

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

// A level bar: range 0..90, a new position is clamped into the range.
class LevelBar {
 public:
  static constexpr std::int32_t kMax = 90;

  void setPosition(TData& d) { set(d.toInt()); }
  void set(std::int32_t p) {
    if (p < 0) p = 0;
    if (p > kMax) p = kMax;
    position_.store(p, std::memory_order_relaxed);
    updates_.fetch_add(1, std::memory_order_relaxed);
  }
  std::int32_t position() const { return position_.load(std::memory_order_relaxed); }
  std::uint64_t updates() const { return updates_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> position_{0};
  std::atomic<std::uint64_t> updates_{0};
};

}  // namespace orv
