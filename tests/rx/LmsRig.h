#pragma once
// An adaptive notch or noise reduction wired the way the receive chain
// wires it: every pin on a constant, the shared sample buffer on samples.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Elements.h"
#include "base/SampleBuffer.h"
#include "rx/LmsNoiseReduction.h"
#include "rx/LmsNotch.h"
#include "rx/LmsReference.h"
#include "support/Rig.h"

namespace orv::test {

template <class Block>
struct LmsRig : Rig {
  static constexpr bool kNotch = std::is_same_v<Block, LmsNotch>;

  Constant frames = Constant::ofInt(kFrames);
  Constant channel = Constant::ofInt(0);
  Constant enable = Constant::ofInt(1);
  Constant order = Constant::ofInt(10);
  Constant mu = Constant::ofReal(0.5);
  Constant delay = Constant::ofInt(1);
  Block block;

  LmsRig() {
    block.samples = samples();
    block.frameCount = frames.var();
    block.channel = channel.var();
    block.enable = enable.var();
    block.order = order.var();
    block.mu = mu.var();
    block.delay = delay.var();
    block.done = done.link();
  }

  void setOrder(int n) { order = Constant::ofInt(n); }
  void setMu(double m) { mu = Constant::ofReal(m); }

  int offset() const { return channel.data.toInt() == 0 ? 0 : 1; }

  // One process call on `in` (placed on the selected channel, the other
  // channel holding a fixed pattern); returns the selected channel after it.
  std::vector<int> processBlock(const std::vector<int>& in) {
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

  // A long signal in consecutive blocks; returns the whole output.
  std::vector<int> processSignal(const std::vector<int>& signal) {
    std::vector<int> out;
    for (std::size_t first = 0; first < signal.size(); first += kFrames) {
      std::vector<int> chunk(signal.begin() + first, signal.begin() + first + kFrames);
      const std::vector<int> o = processBlock(chunk);
      out.insert(out.end(), o.begin(), o.end());
    }
    return out;
  }

  bool otherChannelUntouched(int count) const {
    const int c = offset();
    for (int f = 0; f < count; ++f) {
      if (buf[2 * f + 1 - c] != otherChannel(f)) return false;
    }
    return true;
  }

  static int otherChannel(int f) { return (f * 7919) % 65535 - 32767; }
};

// The two adaptive blocks, for the tests that hold for both.
using LmsBlockTypes = ::testing::Types<LmsNotch, LmsNoiseReduction>;
struct LmsBlockName {
  template <class Block>
  static std::string GetName(int) {
    return LmsRig<Block>::kNotch ? "Notch" : "NoiseReduction";
  }
};

// The reference run the same way, block by block.
inline std::vector<int> referenceSignal(LmsReference& ref, const std::vector<int>& signal, int order,
                                        double mu) {
  std::vector<int> out;
  for (std::size_t first = 0; first < signal.size(); first += kFrames) {
    std::vector<int> chunk(signal.begin() + first, signal.begin() + first + kFrames);
    const std::vector<int> o = ref.process(chunk, order, mu);
    out.insert(out.end(), o.begin(), o.end());
  }
  return out;
}

}  // namespace orv::test
