#pragma once
// A level bar as a model, without any widget.

#include <atomic>
#include <cstdint>

#include "base/TData.h"
#include "base/ViewRevision.h"

namespace orv {

// A level bar: range 0..90, a new position is clamped into the range. Every
// level a chain reports moves the revision, even an unchanged one.
class LevelBar {
 public:
  static constexpr std::int32_t kMax = 90;

  void setPosition(TData& d) { set(d.toInt()); }
  void set(std::int32_t p) {
    if (p < 0) p = 0;
    if (p > kMax) p = kMax;
    position_.store(p, std::memory_order_relaxed);
    revision_.bump();
  }
  std::int32_t position() const { return position_.load(std::memory_order_relaxed); }
  std::uint64_t revision() const { return revision_.value(); }

 private:
  std::atomic<std::int32_t> position_{0};
  ViewRevision revision_;
};

}  // namespace orv
