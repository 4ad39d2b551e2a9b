#pragma once
// A switch lamp as a model, without any widget.
//
// A lamp's state is read by the blocks on the streaming thread while the
// user-interface thread switches it, so the state is one atomic number.
// Every change fires the change event with the new state (on the thread
// that made the change), then moves the view revision.

#include <atomic>
#include <cstdint>

#include "base/Link.h"
#include "base/ViewRevision.h"

namespace orv {

class Led {
 public:
  EventLink changed;  // carries the new state, Integer 0 or 1

  std::int32_t state() const { return state_.load(std::memory_order_relaxed); }
  bool isOn() const { return state() == 1; }
  // Moves on every change of the state (see ViewRevision).
  std::uint64_t revision() const { return revision_.value(); }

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
    revision_.bump();
    fire(changed, TData::ofInt(s));
  }

  std::atomic<std::int32_t> state_{0};
  ViewRevision revision_;
};

}  // namespace orv
