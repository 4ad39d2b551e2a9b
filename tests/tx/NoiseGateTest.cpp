/*
 * Checks a gate block that splits the first n frames of the right channel (channel 1) into a set
 * number of equal segments and zeroes each segment whose mean magnitude is below the threshold.
 * GateRig wires every pin of the block from the shared Rig. Each test fills the buffer, calls
 * process() once, and then checks three things: the right channel, that the left channel is
 * untouched, and that the done link fired exactly once.
 */
#include <gtest/gtest.h>

#include "support/Rig.h"
#include "support/Signals.h"
#include "tx/NoiseGate.h"

using namespace orv;
using namespace orv::test;

namespace {

// The same value goes to the block's threshold pin and into the AtThreshold and JustBelow samples,
// so both boundary cases are tied to it.
constexpr std::int32_t kThreshold = 1000;

struct GateRig : Rig {
  std::unique_ptr<NoiseGateBlock> block = std::make_unique<NoiseGateBlock>();

  // The channel pin is fixed at 1, the channel the tests fill and read; the left channel (0) must
  // come through unchanged.
  GateRig(std::int32_t n, std::int32_t enable, std::int32_t segments) {
    NoiseGateBlock& b = *block;
    b.samples = samplesOf(buf);
    b.frameCount = pins.integer(n);
    b.enable = pins.integer(enable);
    b.channel = pins.integer(1);
    b.threshold = pins.integer(kThreshold);
    b.segments = pins.integer(segments);
    b.done = done.link();
  }
};

// One segment's content by kind: speech well above the threshold, a pause
// well below it, exactly at the threshold (mean = T), and half a unit below.
enum class Seg { Speech, Pause, AtThreshold, JustBelow };

std::int32_t segmentSample(Seg kind, std::int32_t k, Noise& noise) {
  // Alternating the sign by frame parity keeps the boundary segments' mean magnitude exact:
  // AtThreshold gives 1000, -1000, ... (mean 1000), and JustBelow gives 1000, -999, ... (mean
  // 999.5 over an even-length segment).
  const std::int32_t sign = k % 2 == 0 ? 1 : -1;
  switch (kind) {
    case Seg::Speech:
      return noise.next(12000) + sign * 1500;  // mean |x| around 4500
    case Seg::Pause:
      return noise.next(600);  // mean |x| around 150
    case Seg::AtThreshold:
      return sign * kThreshold;
    case Seg::JustBelow:
      return sign * (kThreshold - k % 2);  // mean T - 0.5
  }
  // Reached only for a value outside the four enumerators.
  return 0;
}

}  // namespace

// The rows cover a frame count that divides evenly (2048, d = 256) and two that leave a remainder:
// 2050 leaves 2 frames and 803 leaves 3 (d = 100, frames 800 to 802).
TEST(NoiseGate, SilencesExactlyTheSegmentsBelowTheThreshold) {
  struct Row {
    std::int32_t n;
    std::vector<Seg> segments;
  };
  using S = Seg;
  const std::vector<Row> rows = {
      {2048, {S::Speech, S::Pause, S::Speech, S::AtThreshold, S::JustBelow, S::Pause, S::Speech, S::Pause}},
      // 2050 frames: d = 256, frames 2048 and 2049 belong to no segment.
      {2050, {S::Pause, S::Speech, S::Speech, S::Speech, S::Speech, S::Speech, S::Pause, S::Pause}},
      {803, {S::JustBelow, S::AtThreshold, S::Speech, S::Pause, S::Pause, S::Speech, S::Pause, S::Speech}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    GateRig rig(row.n, 1, 8);
    const std::int32_t d = row.n / 8;
    Noise noise{static_cast<std::uint32_t>(row.n)};
    std::vector<std::int32_t> in(static_cast<std::size_t>(row.n));
    for (std::int32_t k = 0; k < row.n; ++k) {
      // Clamping the segment index to 7 keeps the remainder frames from indexing past the last
      // entry; those frames get the value 3 anyway.
      const std::size_t s = static_cast<std::size_t>(std::min(k / d, 7));
      // The remainder after the last segment is quiet: it would be gated if
      // it belonged to one.
      in[static_cast<std::size_t>(k)] = k < 8 * d ? segmentSample(row.segments[s], k, noise) : 3;
    }
    fillChannel(rig.buf, 1, row.n, [&](std::int32_t k) { return in[static_cast<std::size_t>(k)]; });
    // A ramp on the left channel exposes any write to channel 0.
    fillChannel(rig.buf, 0, row.n, [](std::int32_t k) { return -k; });
    rig.block->process();

    const auto out = channelOf(rig.buf, 1, row.n);
    for (std::int32_t k = 0; k < row.n; ++k) {
      const bool inSegment = k < 8 * d;
      const Seg kind = row.segments[static_cast<std::size_t>(std::min(k / d, 7))];
      // The expectation fixes a strict comparison: an AtThreshold segment (mean exactly T) passes
      // unchanged, while JustBelow (mean T - 0.5) and Pause are zeroed.
      const bool gated = inSegment && (kind == Seg::Pause || kind == Seg::JustBelow);
      ASSERT_EQ(out[static_cast<std::size_t>(k)], gated ? 0 : in[static_cast<std::size_t>(k)])
          << "frame " << k;
      ASSERT_EQ(rig.buf[2 * k], -k);
    }
    EXPECT_EQ(rig.done.count, 1);
  }
}

// Every sample is in -3..3, so a gate that ran would zero the buffer. Each row is a case where
// nothing may change: 5 frames give d = 0 with 8 segments, 0 segments, and an enable value of 2,
// which counts as off.
TEST(NoiseGate, PassesTheBufferWhenItCannotOrMustNotGate) {
  struct Row {
    const char* why;
    std::int32_t n, enable, segments;
  };
  const Row rows[] = {
      {"fewer frames than segments", 5, 1, 8},
      {"no segments", 2048, 1, 0},
      {"enable 2 is not on", 2048, 2, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    GateRig rig(row.n, row.enable, row.segments);
    for (std::int32_t i = 0; i < 2 * row.n; ++i) rig.buf[i] = i % 7 - 3;  // far below the threshold
    // The snapshot spans all SampleBuffer::kSize entries, not just 2n, so a write past the frame
    // count is caught as well.
    const std::vector<std::int32_t> before(rig.buf.data(), rig.buf.data() + SampleBuffer::kSize);
    rig.block->process();
    EXPECT_EQ(std::vector<std::int32_t>(rig.buf.data(), rig.buf.data() + SampleBuffer::kSize), before);
    // done fires even when the gate does nothing.
    EXPECT_EQ(rig.done.count, 1);
  }
}
