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
