/*
 * Dispatches runLimiterBands to the runBands kernel built for the chosen SIMD width.
 * ORV_SIMD_KERNEL names the kernel source for SimdLanes.inl to build.
 */
#include "tx/LimiterBands.h"

#include "dsp/SimdLanes.h"

namespace orv {

#define ORV_SIMD_KERNEL "tx/LimiterBandsKernel.inl"
#include "dsp/SimdLanes.inl"

namespace {

// One entry per width; at(width) picks it.
constexpr WidthKernels kRunBands{&simd_sse2::runBands, &simd_avx2::runBands, &simd_avx512::runBands,
                                 &simd_avx512x2::runBands};

}  // namespace

void runLimiterBands(SimdWidth width, const LimiterBandsDesign& design, LimiterBandsState& state,
                     std::span<const float> driven, std::int32_t clipLimit, std::span<std::int32_t> sum,
                     std::span<std::int32_t> last) {
  const auto n = static_cast<int>(driven.size());
  kRunBands.at(width)(design, state, driven.data(), n, clipLimit, sum.data(), last.data());
}

}  // namespace orv
