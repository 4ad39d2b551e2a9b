#pragma once
// The seven limiter bands as one kernel. Each band is a cascade of ten
// second-order sections (its 10th-order high-pass, then its 10th-order
// low-pass) with the clipper between the two filters. The seven bands are
// the lanes of the registers (padded to eight with a lane that is never
// read: one register at AVX-512, two at AVX2, four at SSE2), and each
// filter runs as a wavefront over a chunk of frames: section s works on
// frame t − s while the first works on frame t, so the feedback chains of
// its five sections and of all the bands in the register overlap instead of
// running one filter after another. A pass is one filter of one register,
// small enough for its state to stay in the registers.
//
// Every lane does the same IEEE operations in the same order as the
// element road (double evaluation, float32 state, no fused multiply-add),
// and the integer steps between the blocks (the high-pass's write-back, the
// clipper, the low-pass's write-back, the accumulation) are done exactly as
// the blocks do them, so the results are those of running the bands one by
// one, bit for bit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp/Biquad.h"
#include "dsp/SectionWavefront.h"
#include "dsp/SimdWidth.h"

namespace orv {

constexpr std::size_t kLimiterBandCount = 7;
constexpr std::size_t kLimiterBandSections = 5;  // order 10
// Sections 0..4 of a band's cascade are its high-pass, 5..9 its low-pass.
constexpr std::size_t kLimiterBandStages = 2 * kLimiterBandSections;

struct LimiterBandsDesign {
  // Only cross, gain, b1 and b2 are used; what lies between the two filters
  // is fixed (write-back, clipper, load).
  std::array<std::array<SectionLane, kLimiterBandStages>, kLimiterBandCount> band{};
};

struct LimiterBandsState {
  std::array<std::array<BiquadState, kLimiterBandStages>, kLimiterBandCount> band{};
};

// Runs the seven bands over the frames of `driven` (the driven input as the
// high-passes load it: the gain block's integer result as float32, the same
// for every band). Per band and frame: the high-pass; its write-back
// (truncated toward zero, saturating at the int32 limits, NaN giving 0); the
// clipper at ±clipLimit (the upper test first); the low-pass; its
// write-back, o_k. Then, for each frame f, in band order:
// sum[f] = sum[f] + o_k, each addition saturating at the int32 limits (sum
// holds the accumulator's values on entry), and last[f] = o_7, the band
// work copy the last band leaves behind. The state carries from call to
// call. `width` must be one the CPU supports; Plain runs at SSE2.
void runLimiterBands(SimdWidth width, const LimiterBandsDesign& design, LimiterBandsState& state,
                     std::span<const float> driven, std::int32_t clipLimit, std::span<std::int32_t> sum,
                     std::span<std::int32_t> last);

}  // namespace orv
