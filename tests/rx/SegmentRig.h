#pragma once
// A noise blanker or segment AGC wired to constants and the shared sample
// buffer, with helpers to fill and read one channel.

#include <memory>
#include <vector>

#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "support/Rig.h"

namespace orv::test {

template <class Block>
struct SegmentRig : Rig {
  Constant frames = Constant::ofInt(2048);
  Constant channel = Constant::ofInt(0);
  Constant enable = Constant::ofInt(1);
  Constant segments = Constant::ofInt(8);
  Block block;

  SegmentRig() {
    block.samples = samples();
    block.frameCount = frames.var();
    block.channel = channel.var();
    block.enable = enable.var();
    block.segments = segments.var();
    block.done = done.link();
  }

  int offset() const { return channel.data.toInt() == 0 ? 0 : 1; }

  // Puts `in` on the selected channel and a fixed pattern on the other,
  // processes once, returns the selected channel.
  std::vector<int> run(const std::vector<int>& in) {
    const int c = offset();
    for (int f = 0; f < static_cast<int>(in.size()); ++f) {
      buf[2 * f + c] = in[f];
      buf[2 * f + 1 - c] = otherChannel(f);
    }
    block.process();
    std::vector<int> out(in.size());
    for (int f = 0; f < static_cast<int>(in.size()); ++f) out[f] = buf[2 * f + c];
    return out;
  }

  bool otherChannelUntouched(int count) const {
    const int c = offset();
    for (int f = 0; f < count; ++f) {
      if (buf[2 * f + 1 - c] != otherChannel(f)) return false;
    }
    return true;
  }

  static int otherChannel(int f) { return 40000 - f; }  // out of range on purpose: must stay as it is
};

}  // namespace orv::test
