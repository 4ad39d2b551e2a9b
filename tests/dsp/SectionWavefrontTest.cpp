#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "dsp/Butterworth.h"
#include "dsp/SectionWavefront.h"
#include "support/BitExact.h"

using namespace orv;
using namespace orv::test;

namespace {

bool sameState(const BiquadState& a, const BiquadState& b) {
  return sameBits(a.x1, b.x1) && sameBits(a.x2, b.x2) && sameBits(a.y1, b.y1) && sameBits(a.y2, b.y2);
}

struct CascadeCase {
  FilterKind kind;
  int cutoffHz;
  int order;
};

// Orders from one section to the 50 the tables hold, odd ones included, and
// cutoffs near both ends of the band.
const std::vector<CascadeCase> kCascades{
    {FilterKind::LowPass, 3000, 2},   {FilterKind::HighPass, 300, 3},   {FilterKind::LowPass, 110, 10},
    {FilterKind::HighPass, 2000, 11}, {FilterKind::LowPass, 2700, 16},  {FilterKind::HighPass, 50, 30},
    {FilterKind::LowPass, 3000, 30},  {FilterKind::HighPass, 11900, 31}, {FilterKind::LowPass, 5, 33},
    {FilterKind::LowPass, 6000, 64},  {FilterKind::HighPass, 1000, 101},
};

// The wavefront is the plain section loop bit for bit: outputs and state,
// for every width, input kind and call length, with state carried across
// calls (and starting from the state a previous signal left).
TEST(SectionWavefront, EqualsThePlainSectionLoopBitForBit) {
  std::uint32_t seed = 1;
  for (const SimdWidth width : offeredSimdWidths()) {
    for (const CascadeCase& c : kCascades) {
      const ButterworthDesign d = designButterworth(c.kind, c.cutoffHz, c.order, 24000);
      const auto sections = std::span(d.section).first(static_cast<std::size_t>(d.sections));
      for (const InputKind kind : kInputKinds) {
        std::vector<BiquadState> plainState(sections.size()), fastState(sections.size());
        for (const std::size_t n : callLengths()) {
          std::vector<float> plain = bitExactInput(kind, n, seed++);
          std::vector<float> fast = plain;
          runButterworthSections(c.kind, sections, plainState, plain);
          runButterworthWavefront(width, c.kind, sections, fastState, fast);
          const long at = firstDifference(plain, fast);
          ASSERT_EQ(at, -1) << simdWidthName(width) << " order " << c.order << " cutoff " << c.cutoffHz << ", "
                            << inputKindName(kind) << ", call of " << n << ": " << plain[at] << " vs " << fast[at];
          for (std::size_t k = 0; k < sections.size(); ++k)
            ASSERT_TRUE(sameState(plainState[k], fastState[k])) << simdWidthName(width) << " section " << k;
        }
      }
    }
  }
}

// Two filters with a write-back to the integer buffer between them run as
// one cascade: the same as the first filter, its write-back, the float32
// load and the second filter.
TEST(SectionWavefront, WriteBackBetweenTwoFiltersEqualsStoreAndLoad) {
  const ButterworthDesign lp = designButterworth(FilterKind::LowPass, 2700, 30, 24000);
  const ButterworthDesign hp = designButterworth(FilterKind::HighPass, 300, 30, 24000);
  const auto lpSections = std::span(lp.section).first(15);
  const auto hpSections = std::span(hp.section).first(15);
  std::uint32_t seed = 99;
  for (const SimdWidth width : offeredSimdWidths()) {
    for (const SampleWriteBack rule : {SampleWriteBack::Limited, SampleWriteBack::Plain}) {
      std::vector<SectionLane> lanes;
      for (const auto& s : lpSections) lanes.push_back(butterworthLane(FilterKind::LowPass, s));
      for (const auto& s : hpSections) lanes.push_back(butterworthLane(FilterKind::HighPass, s));
      lanes[15].input = writeBackInput(rule);
      std::vector<BiquadState> lpState(15), hpState(15), fastState(30);
      for (const InputKind kind : kInputKinds) {
        for (const std::size_t n : callLengths()) {
          // Loud enough that the low-pass overshoot leaves the 16-bit range.
          std::vector<float> plain = bitExactInput(kind, n, seed++);
          for (float& v : plain) v *= 3.0f;
          std::vector<float> fast = plain;
          runButterworthSections(FilterKind::LowPass, lpSections, lpState, plain);
          std::vector<std::int32_t> ints(2 * n + 1);
          Int32ArrayHandle handle(ints.data(), static_cast<std::int32_t>(ints.size()));
          storeChannel(SampleAccess(handle), 0, plain, rule);
          loadChannel(SampleAccess(handle), 0, plain);
          runButterworthSections(FilterKind::HighPass, hpSections, hpState, plain);
          runSectionWavefront(width, lanes, fastState, fast);
          ASSERT_EQ(firstDifference(plain, fast), -1)
              << simdWidthName(width) << ", " << inputKindName(kind) << ", call of " << n;
        }
      }
    }
  }
}

}  // namespace
