#pragma once
// The element pack's real array: a fixed list of reals behind an array handle.

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/ArrayHandle.h"

namespace orv {

// A list of reals with fixed storage for 20001 values: add() appends (past
// the capacity it is ignored), get/set outside 0..count-1 read 0 / do
// nothing.
class RealArray final : public ArrayHandle {
 public:
  static constexpr std::int32_t kCapacity = 20001;

  TData get(const TData& index) override;
  void set(const TData& index, const TData& value) override;
  std::int32_t count() override { return count_; }
  void add(const TData& value) override;

  std::int32_t size() const { return count_; }
  double operator[](std::int32_t i) const { return values_[static_cast<std::size_t>(i)]; }

 private:
  std::array<double, kCapacity> values_{};
  std::int32_t count_ = 0;
};

}  // namespace orv
