#pragma once
// The one shared block of audio: 20001 signed 32-bit values, frame i with
// its left (receive) sample at 2i and its right (transmit) sample at 2i+1.
// Every block processes it in place.

#include <array>
#include <atomic>
#include <cstdint>

#include "base/ArrayHandle.h"

namespace orv {

class SampleBuffer {
 public:
  static constexpr std::int32_t kSize = 20001;

  SampleBuffer() : handle_(data_.data(), kSize) { data_.fill(0); }
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;

  std::int32_t* data() { return data_.data(); }
  const std::int32_t* data() const { return data_.data(); }
  std::int32_t& operator[](std::size_t i) { return data_[i]; }
  std::int32_t operator[](std::size_t i) const { return data_[i]; }

  // count() of the handle reports frames-per-block, not the element count.
  void setFramesPerBlock(std::int32_t n) { handle_.setCount(n); }

  ArrayHandle& handle() { return handle_; }
  // The var point that exposes the handle.
  void samplesVar(TData& out) { out = TData::ofArray(&handle_); }

 private:
  std::array<std::int32_t, kSize> data_;
  Int32ArrayHandle handle_;
};

}  // namespace orv
