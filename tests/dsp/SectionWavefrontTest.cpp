#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "dsp/BandPass.h"
#include "dsp/Butterworth.h"
#include "dsp/SectionWavefront.h"
#include "support/BitExact.h"
#include "support/Rig.h"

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
    {FilterKind::LowPass, 3000, 2},   {FilterKind::HighPass, 300, 3},    {FilterKind::LowPass, 110, 10},
    {FilterKind::HighPass, 2000, 11}, {FilterKind::LowPass, 2700, 16},   {FilterKind::HighPass, 50, 30},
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
          ASSERT_EQ(at, -1) << simdWidthName(width) << " order " << c.order << " cutoff " << c.cutoffHz
                            << ", " << inputKindName(kind) << ", call of " << n << ": " << plain[at] << " vs "
                            << fast[at];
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

// Two cascades side by side in one pass are each the plain section loop bit
// for bit, state carried across calls: both band-passes as the chains build
// them (low-pass, write-back, high-pass), cascades of different lengths
// filling the same registers (different lags), and lengths that cannot share
// a pass and run in turn.
TEST(SectionWavefront, TwoCascadesInOnePassEqualThePlainLoopEach) {
  const auto bandPass = [](int low, int high, SampleWriteBack rule, int order) {
    const ButterworthDesign lp = designButterworth(FilterKind::LowPass, high, order, 24000);
    const ButterworthDesign hp = designButterworth(FilterKind::HighPass, low, order, 24000);
    std::vector<SectionLane> lanes;
    for (int k = 0; k < lp.sections; ++k)
      lanes.push_back(butterworthLane(FilterKind::LowPass, lp.section[k]));
    for (int k = 0; k < hp.sections; ++k)
      lanes.push_back(butterworthLane(FilterKind::HighPass, hp.section[k]));
    lanes[static_cast<std::size_t>(lp.sections)].input = writeBackInput(rule);
    return lanes;
  };
  const auto single = [](int cutoff, int order) {
    const ButterworthDesign d = designButterworth(FilterKind::LowPass, cutoff, order, 24000);
    std::vector<SectionLane> lanes;
    for (int k = 0; k < d.sections; ++k) lanes.push_back(butterworthLane(FilterKind::LowPass, d.section[k]));
    return lanes;
  };
  struct Pair {
    std::vector<SectionLane> a, b;
  };
  const std::vector<Pair> pairs{
      {bandPass(300, 2700, SampleWriteBack::Limited, 30), bandPass(200, 2800, SampleWriteBack::Plain, 30)},
      {bandPass(500, 900, SampleWriteBack::Plain, 30), single(3000, 50)},     // 30 and 25 sections
      {single(1000, 2), single(2000, 10)},                                    // 1 and 5
      {single(1000, 20), bandPass(300, 2700, SampleWriteBack::Limited, 30)},  // 10 and 30: in turn
  };
  std::uint32_t seed = 7;
  for (const SimdWidth width : offeredSimdWidths()) {
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const Pair& pair = pairs[p];
      std::vector<BiquadState> aAlone(pair.a.size()), bAlone(pair.b.size());
      std::vector<BiquadState> aTogether(pair.a.size()), bTogether(pair.b.size());
      for (const InputKind kind : kInputKinds) {
        for (const std::size_t n : callLengths()) {
          std::vector<float> a = bitExactInput(kind, n, seed++), b = bitExactInput(kind, n, seed++);
          for (float& v : a) v *= 3.0f;  // past the 16-bit range at the write-back
          std::vector<float> a2 = a, b2 = b;
          runSectionWavefront(SimdWidth::Sse2, pair.a, aAlone, a);
          runSectionWavefront(SimdWidth::Sse2, pair.b, bAlone, b);
          runTwoSectionWavefronts(width, pair.a, aTogether, a2, pair.b, bTogether, b2);
          ASSERT_EQ(firstDifference(a, a2), -1) << simdWidthName(width) << " pair " << p << " first, "
                                                << inputKindName(kind) << ", call of " << n;
          ASSERT_EQ(firstDifference(b, b2), -1) << simdWidthName(width) << " pair " << p << " second, "
                                                << inputKindName(kind) << ", call of " << n;
          for (std::size_t k = 0; k < pair.a.size(); ++k) ASSERT_TRUE(sameState(aAlone[k], aTogether[k]));
          for (std::size_t k = 0; k < pair.b.size(); ++k) ASSERT_TRUE(sameState(bAlone[k], bTogether[k]));
        }
      }
    }
  }
}

}  // namespace

namespace {

// Runs a band-pass over the same input blocks with the plain kernels (the
// low-pass writing back, then the high-pass) and as one cascade at a width.
std::vector<std::int32_t> bandPassRun(SimdWidth width, FilterOutput output, std::int32_t channel,
                                      std::int32_t frames, std::int32_t low, std::int32_t high) {
  const SimdWidth before = activeSimdWidth();
  setActiveSimdWidth(width);
  PinValues pins;
  SampleBuffer buf;
  auto bp = std::make_unique<BandPass>(output, channel);
  bp->samples = samplesOf(buf);
  bp->sampleRate = pins.integer(kFs);
  bp->frameCount = pins.integer(frames);
  bp->bandLow = pins.integer(low);
  bp->bandHigh = pins.integer(high);
  DoneCounter done;
  bp->done = done.link();
  bp->init();
  std::vector<std::int32_t> out;
  std::mt19937 rng(5);
  for (int block = 0; block < 3; ++block) {
    // Full-scale square bursts: the low-pass overshoot leaves the 16-bit
    // range, so the write-back between the filters clamps or saturates.
    for (std::int32_t i = 0; i < SampleBuffer::kSize; ++i)
      buf[static_cast<std::size_t>(i)] = (i / 40) % 2 ? 32767 : (rng() % 3 == 0 ? -32768 : -32767);
    bp->process();
    const auto ch = channelOf(buf, channel == 0 ? 0 : 1, frames);
    out.insert(out.end(), ch.begin(), ch.end());
    const auto other = channelOf(buf, channel == 0 ? 1 : 0, frames);
    out.insert(out.end(), other.begin(), other.end());
  }
  EXPECT_EQ(done.count, 3);
  setActiveSimdWidth(before);
  return out;
}

TEST(BandPass, OneCascadeEqualsTheTwoFiltersInTurn) {
  struct Case {
    FilterOutput output;
    std::int32_t channel, frames, low, high;
  };
  const Case cases[] = {
      {FilterOutput::Limited, 0, 2048, 300, 2700}, {FilterOutput::Plain, 1, 2048, 200, 2800},
      {FilterOutput::Limited, 0, 777, 500, 900},   {FilterOutput::Plain, 1, 10000, 50, 11000},
      {FilterOutput::Limited, 1, 1, 300, 2700},    {FilterOutput::Plain, 0, 2048, 0, 2700},  // no high-pass
  };
  for (const Case& c : cases) {
    const auto plain = bandPassRun(SimdWidth::Plain, c.output, c.channel, c.frames, c.low, c.high);
    for (const SimdWidth width : offeredSimdWidths()) {
      EXPECT_EQ(bandPassRun(width, c.output, c.channel, c.frames, c.low, c.high), plain)
          << simdWidthName(width) << " channel " << c.channel << " frames " << c.frames << " band " << c.low
          << ".." << c.high;
    }
  }
}

}  // namespace
