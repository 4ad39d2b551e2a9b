#pragma once
// A copy of the processed block that the streaming thread publishes at the
// end of every block, for readers on the user-interface thread (the level
// meters). Reading the live SampleBuffer from another thread would be a data
// race; the copy is handed over lock-free and the readers see one whole
// block, the newest published one.

#include <array>
#include <cstdint>

#include "base/ArrayHandle.h"
#include "base/Handover.h"
#include "base/SampleBuffer.h"

namespace orv {

class SampleSnapshot {
 public:
  // Enough for the engine's 2048 frames of two channels plus the spare slot;
  // larger blocks are cut to this size.
  static constexpr std::int32_t kSize = 4097;
  using Block = std::array<std::int32_t, kSize>;

  SampleSnapshot() : view_(nullptr, 0) {}

  // Streaming thread: copy the first `count` entries of the buffer.
  void publish(const SampleBuffer& buffer, std::int32_t count) {
    if (count > kSize) count = kSize;
    if (count < 0) count = 0;
    Block& b = handover_.prepare();
    for (std::int32_t i = 0; i < count; ++i) b[i] = buffer[i];
    for (std::int32_t i = count; i < kSize; ++i) b[i] = 0;
    handover_.publish();
  }

  // Reader thread: take the newest block if one arrived, and expose it as an
  // array for the meters. Returns the handle; valid until the next refresh.
  ArrayHandle& refresh() {
    handover_.adopt();
    view_.rebind(const_cast<std::int32_t*>(handover_.current().data()), kSize);
    return view_;
  }
  void samplesVar(TData& out) { out = TData::ofArray(&view_); }

 private:
  Handover<Block> handover_;
  Int32ArrayHandle view_;
};

}  // namespace orv
