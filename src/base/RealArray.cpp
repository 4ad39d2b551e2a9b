/*
 * Values are stored as doubles through toReal, and indices come from toIndex. An unparsable string
 * index is -1, which each range check below rejects.
 */
#include "base/RealArray.h"

namespace orv {

TData RealArray::get(const TData& index) {
  const std::int32_t i = index.toIndex();
  return TData::ofReal(i >= 0 && i < count_ ? values_[static_cast<std::size_t>(i)] : 0.0);
}

void RealArray::set(const TData& index, const TData& value) {
  const std::int32_t i = index.toIndex();
  if (i >= 0 && i < count_) values_[static_cast<std::size_t>(i)] = value.toReal();
}

void RealArray::add(const TData& value) {
  if (count_ < kCapacity) values_[static_cast<std::size_t>(count_++)] = value.toReal();
}

}  // namespace orv
