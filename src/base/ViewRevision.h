#pragma once
// View notifications: how a window learns of changes it did not make.
//
// Every scheme link has a single target and the routing takes them all, so a
// window never listens on a link. Instead every model a window shows carries
// a revision: a counter that moves on every change of what the window shows,
// whoever made it — a load moving sliders, the core lighting a lamp, a level
// timer, the streaming thread toggling the activity lamp, or the window's own
// action. A window remembers the revision it last drew and, on its 200 ms
// tick and right after each of its own actions, refreshes what moved:
//
//     if (const auto r = model.revision(); r != drawn_) { drawn_ = r; refresh(); }
//
// The models that carry one: `Led` (every switch lamp), `ActivityLed`,
// `LevelBar`, `SettingsWindowModel` (one per window, any of its settings) and
// `TestGenerator` (its fields and sliders; its lamp is a `Led`).
//
// Bumping is one lock-free atomic add: it never allocates and never
// blocks, so the streaming thread may bump (the activity lamp does, once per
// block). Reading is one atomic load, from any thread.

#include <atomic>
#include <cstdint>

namespace orv {

class ViewRevision {
 public:
  std::uint64_t value() const { return count_.load(std::memory_order_acquire); }
  // The state the window shows is already in place when the count moves.
  void bump() { count_.fetch_add(1, std::memory_order_release); }

 private:
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
  std::atomic<std::uint64_t> count_{0};
};

}  // namespace orv
