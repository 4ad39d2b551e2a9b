#include "dsp/SectionWavefront.h"

#include <algorithm>

#include "dsp/SimdLanes.h"

namespace orv {

#define ORV_SIMD_KERNEL "dsp/SectionWavefrontKernel.inl"
#include "dsp/SimdLanes.inl"

namespace {

constexpr WidthKernels kRunSections{&simd_sse2::runSections, &simd_avx2::runSections,
                                    &simd_avx512::runSections, &simd_avx512x2::runSections};
constexpr WidthKernels kRunTwoCascades{&simd_sse2::runTwoCascades, &simd_avx2::runTwoCascades,
                                       &simd_avx512::runTwoCascades, &simd_avx512x2::runTwoCascades};

// The longest cascades that still run faster two sections per register
// (measured on an AVX-512 machine: up to 10 sections with 32 registers, up
// to 5 with 16). A short cascade waits on its float32 round trip at every
// step, a long one needs the wide registers' throughput.
constexpr int kNarrowMostSectionsAvx512 = 10;
constexpr int kNarrowMostSectionsAvx2 = 5;

}  // namespace

void runSectionWavefront(SimdWidth width, std::span<const SectionLane> sections, std::span<BiquadState> state,
                         std::span<float> work) {
  const auto count = static_cast<int>(sections.size());
  const auto n = static_cast<int>(work.size());
  if (count == 0) return;
  auto run = kRunSections.at(width);
  if (width == SimdWidth::Avx512 && count <= kNarrowMostSectionsAvx512) run = kRunSections.avx512x2;
  // On AVX2 CPUs short cascades take the SSE2 copy (16 registers suffice for them).
  if (width == SimdWidth::Avx2 && count <= kNarrowMostSectionsAvx2) run = kRunSections.sse2;
  run(sections.data(), state.data(), count, work.data(), n);
}

void runTwoSectionWavefronts(SimdWidth width, std::span<const SectionLane> sectionsA,
                             std::span<BiquadState> stateA, std::span<float> workA,
                             std::span<const SectionLane> sectionsB, std::span<BiquadState> stateB,
                             std::span<float> workB) {
  const auto countA = static_cast<int>(sectionsA.size());
  const auto countB = static_cast<int>(sectionsB.size());
  // Eight lanes a register: only AVX-512 has the registers for two cascades
  // of a band-pass's size.
  constexpr int kLanes = 8;
  const int half = (countA + kLanes - 1) / kLanes;
  const bool together =
      width == SimdWidth::Avx512 && countA > 0 && countB > 0 && half == (countB + kLanes - 1) / kLanes &&
      workA.size() == workB.size() &&
      kRunTwoCascades.at(width)(sectionsA.data(), stateA.data(), countA, workA.data(), sectionsB.data(),
                                stateB.data(), countB, workB.data(), static_cast<int>(workA.size()), half);
  if (together) return;
  runSectionWavefront(width, sectionsA, stateA, workA);
  runSectionWavefront(width, sectionsB, stateB, workB);
}

}  // namespace orv
