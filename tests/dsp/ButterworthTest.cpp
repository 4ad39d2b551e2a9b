#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/Butterworth.h"
#include "support/Rig.h"
#include "support/Signals.h"

using namespace orv;
using namespace orv::test;

namespace {

// A filter block wired to settings, the way a chain wires it.
struct FilterRig : Rig {
  IntSetting cutoff{3000}, order{10}, rate{kFs}, frames{2048}, leftOn{1}, rightOn{0};
  std::unique_ptr<ButterworthFilter> filter;

  FilterRig(FilterKind kind, FilterOutput output) {
    if (kind == FilterKind::LowPass) {
      filter = std::make_unique<ButterworthLowPass>(output);
    } else {
      filter = std::make_unique<ButterworthHighPass>(output);
    }
    ButterworthFilter& f = *filter;
    f.samples = samples();
    f.cutoff = cutoff.var();
    f.order = order.var();
    f.sampleRate = rate.var();
    f.frameCount = frames.var();
    f.leftOn = leftOn.var();
    f.rightOn = rightOn.var();
    f.done = done.link();
  }
  ButterworthFilter* operator->() { return filter.get(); }
};

// Reference written straight from the design and section formulas: N div 2
// sections, float32 state, each output evaluated in double and stored as
// float32, then the write-back (optionally clamped) truncated toward zero.
class ReferenceFilter {
 public:
  ReferenceFilter(bool highPass, int fc, int N, int fs, bool limited)
      : highPass_(highPass), limited_(limited) {
    const double T = 1.0 / fs;
    const double wa = 2.0 * kPi * fc;
    const double Wc = (2.0 / T) * std::sin(wa * T / 2.0) / std::cos(wa * T / 2.0);
    const double K = 2.0 / (T * Wc);
    for (int k = 1; k <= N / 2; ++k) {
      const double a = 2.0 * std::sin((2 * k - 1) * kPi / (2.0 * N));
      Sec s;
      s.G = 1.0 / (K * K + a * K + 1.0);
      s.B1 = 2.0 * (K * K - 1.0) * s.G;
      s.B2 = (K * K - a * K + 1.0) * s.G;
      s.H = K * K * s.G;
      secs_.push_back(s);
    }
  }

  std::vector<int> run(const std::vector<int>& in) {
    std::vector<float> w(in.begin(), in.end());
    for (Sec& s : secs_) {
      for (float& v : w) {
        const float x = v;
        double y;
        if (highPass_) {
          y = (x - 2.0 * s.x1 + s.x2) * s.H + s.B1 * s.y1 - s.B2 * s.y2;
        } else {
          y = (2.0 * s.x1 + x + s.x2) * s.G + s.B1 * s.y1 - s.B2 * s.y2;
        }
        v = static_cast<float>(y);
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = v;
      }
    }
    std::vector<int> out;
    for (float v : w) {
      double d = v;
      if (limited_) d = std::clamp(d, -32767.0, 32767.0);
      out.push_back(static_cast<int>(std::trunc(d)));
    }
    return out;
  }

 private:
  struct Sec {
    double G = 0, B1 = 0, B2 = 0, H = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  bool highPass_;
  bool limited_;
  std::vector<Sec> secs_;
};

// Square wave at full scale: the Butterworth step response overshoots, so
// the filtered signal leaves the 16-bit range.
std::vector<int> loudSquare(int frames, int start) {
  std::vector<int> v(frames);
  for (int f = 0; f < frames; ++f) v[f] = ((start + f) / 20) % 2 ? -32767 : 32767;
  return v;
}

// Gain in dB at frequency f, measured by streaming a sine of amplitude 1e6
// (plain variant, so nothing clips) through six 2048-frame buffers and
// fitting the last two, after the transient has died away.
double measuredGainDb(FilterKind kind, int order, int fc, double f) {
  FilterRig r(kind, FilterOutput::Plain);
  r.cutoff = fc;
  r.order = order;
  r->design();
  constexpr double A = 1.0e6;
  constexpr int kBlocks = 6, kN = 2048;
  std::vector<double> tail;
  for (int b = 0; b < kBlocks; ++b) {
    for (int i = 0; i < kN; ++i) {
      const long n = static_cast<long>(b) * kN + i;
      r.buf[2 * i] =
          static_cast<int>(std::lround(A * std::sin(2.0 * kPi * f / kFs * static_cast<double>(n))));
    }
    r->process();
    if (b >= kBlocks - 2) {
      for (int i = 0; i < kN; ++i) tail.push_back(r.buf[2 * i]);
    }
  }
  return 20.0 * std::log10(fitAmplitude(tail, f, static_cast<std::int64_t>(kBlocks - 2) * kN) / A);
}

// |H(f)|² of the digital Butterworth made by the prewarped bilinear
// transform; the high-pass has the reciprocal frequency ratio.
double closedFormGainDb(FilterKind kind, int order, int fc, double f) {
  double ratio = std::tan(kPi * f / kFs) / std::tan(kPi * fc / kFs);
  if (kind == FilterKind::HighPass) ratio = 1.0 / ratio;
  return -10.0 * std::log10(1.0 + std::pow(ratio, 2.0 * order));
}

}  // namespace

// Tolerance: 0.01 dB down to -50 dB, 0.5 dB below. The float32 state adds
// rounding noise of a few units on a signal of 1e6; in the pass band and
// the transition that is far below 0.01 dB, while deep in the stop band
// (-75 to -90 dB, an output amplitude of 30 to 200) it is a visible part of
// what the fit sees.
TEST(ButterworthResponse, MatchesTheClosedFormInPassAndStopBand) {
  struct Row {
    FilterKind kind;
    int order, fc;
    std::vector<double> freqs;
  };
  const std::vector<Row> rows = {
      {FilterKind::LowPass, 10, 3000, {500, 2500, 3000, 3500, 4500, 6000}},
      {FilterKind::LowPass, 30, 3000, {1000, 2800, 3000, 3200, 3500, 4000}},
      {FilterKind::HighPass, 10, 1000, {500, 800, 1000, 1200, 3000}},
      {FilterKind::HighPass, 30, 300, {250, 275, 300, 330, 2000}},
  };
  for (const Row& row : rows) {
    for (double f : row.freqs) {
      SCOPED_TRACE(testing::Message() << (row.kind == FilterKind::LowPass ? "low-pass" : "high-pass")
                                      << " order " << row.order << " fc " << row.fc << " at " << f << " Hz");
      const double expected = closedFormGainDb(row.kind, row.order, row.fc, f);
      const double tol = expected >= -50.0 ? 0.01 : 0.5;
      EXPECT_NEAR(measuredGainDb(row.kind, row.order, row.fc, f), expected, tol);
    }
  }
}

TEST(ButterworthBlock, MatchesTheReferenceRecurrenceExactlyInBothOutputVariants) {
  struct Row {
    FilterKind kind;
    int order, fc;
  };
  const std::vector<Row> rows = {
      {FilterKind::LowPass, 5, 3000},  // odd order: two sections with the order-5 a_k
      {FilterKind::HighPass, 5, 700},
      {FilterKind::LowPass, 10, 2800},
      {FilterKind::HighPass, 30, 300},
  };
  for (const Row& row : rows) {
    for (FilterOutput out : {FilterOutput::Limited, FilterOutput::Plain}) {
      const bool limited = out == FilterOutput::Limited;
      SCOPED_TRACE(testing::Message() << "order " << row.order << (limited ? " limited" : " plain"));
      FilterRig r(row.kind, out);
      r.cutoff = row.fc;
      r.order = row.order;
      r.frames = 700;
      r->design();
      ReferenceFilter ref(row.kind == FilterKind::HighPass, row.fc, row.order, kFs, limited);
      int beyondRange = 0;
      for (int b = 0; b < 3; ++b) {  // the state runs on across buffers
        const std::vector<int> in = loudSquare(700, b * 700);
        r.set(0, in);
        r->process();
        const std::vector<int> got = r.get(0, 700);
        ASSERT_EQ(got, ref.run(in)) << "buffer " << b;
        beyondRange += static_cast<int>(
            std::count_if(got.begin(), got.end(), [](int v) { return std::abs(v) > 32767; }));
      }
      // The plain variant really leaves the 16-bit range here; the limited one never does.
      if (limited) {
        EXPECT_EQ(beyondRange, 0);
      } else {
        EXPECT_GT(beyondRange, 0);
      }
    }
  }
}

TEST(ButterworthBlock, OddOrderUsesTheDampingOfThatOrderNotOfOneLess) {
  const ButterworthDesign d5 = designButterworth(FilterKind::LowPass, 3000, 5, kFs);
  ASSERT_EQ(d5.sections, 2);
  EXPECT_DOUBLE_EQ(d5.section[0].a, 2.0 * std::sin(kPi / 10));
  EXPECT_DOUBLE_EQ(d5.section[1].a, 2.0 * std::sin(3 * kPi / 10));
}

TEST(ButterworthBlock, LowPassSettlesToUnityAtDcAndHighPassAtHalfTheSampleRate) {
  FilterRig lp(FilterKind::LowPass, FilterOutput::Limited);
  lp.order = 30;
  lp->design();
  FilterRig hp(FilterKind::HighPass, FilterOutput::Limited);
  hp.order = 30;
  hp.cutoff = 300;
  hp->design();
  FilterRig hpDc(FilterKind::HighPass, FilterOutput::Limited);
  hpDc.order = 30;
  hpDc.cutoff = 300;
  hpDc->design();
  for (int b = 0; b < 4; ++b) {
    lp.fill(0, 2048, 1000);
    lp->process();
    for (int f = 0; f < 2048; ++f) hp.buf[2 * f] = f % 2 ? -1000 : 1000;
    hp->process();
    hpDc.fill(0, 2048, 1000);
    hpDc->process();
  }
  for (int f = 2000; f < 2048; ++f) {
    EXPECT_TRUE(lp.buf[2 * f] == 999 || lp.buf[2 * f] == 1000) << lp.buf[2 * f];
    const int expectSign = f % 2 ? -1 : 1;
    const int v = hp.buf[2 * f] * expectSign;
    EXPECT_TRUE(v == 999 || v == 1000) << hp.buf[2 * f];
    EXPECT_EQ(hpDc.buf[2 * f], 0);
  }
}

TEST(ButterworthBlock, OrderBelowTwoPassesSamplesThroughExceptForTheLimitedClamp) {
  for (int order : {1, 0, -3}) {
    for (FilterKind kind : {FilterKind::LowPass, FilterKind::HighPass}) {
      FilterRig limited(kind, FilterOutput::Limited), plain(kind, FilterOutput::Plain);
      for (FilterRig* r : {&limited, &plain}) {
        r->order = order;
        r->frames = 5;
        (*r)->design();
        r->set(0, {40000, -40000, 123, -7, 32767});
        (*r)->process();
      }
      SCOPED_TRACE(order);
      EXPECT_EQ(limited.get(0, 5), (std::vector<int>{32767, -32767, 123, -7, 32767}));
      EXPECT_EQ(plain.get(0, 5), (std::vector<int>{40000, -40000, 123, -7, 32767}));
    }
  }
}

TEST(ButterworthBlock, ProcessUsesTheFrameCountLatchedByDesignAndTouchesOnlyEnabledChannels) {
  FilterRig r(FilterKind::LowPass, FilterOutput::Plain);
  r.frames = 100;
  r->design();
  r.frames = 300;  // no effect until the next design
  r.leftOn = 0;
  r.rightOn = 1;
  const std::vector<int> left = loudSquare(400, 0), right = loudSquare(400, 75);
  r.set(0, left);
  r.set(1, right);
  r->process();

  EXPECT_EQ(r.get(0, 400), left);
  const std::vector<int> got = r.get(1, 400);
  ReferenceFilter ref(false, 3000, 10, kFs, false);
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 100),
            ref.run(std::vector<int>(right.begin(), right.begin() + 100)));
  EXPECT_EQ(std::vector<int>(got.begin() + 100, got.end()),
            std::vector<int>(right.begin() + 100, right.end()));
  EXPECT_EQ(r.done.count, 1);
}

TEST(ButterworthBlock, DesignTakesUnconnectedParametersFromTheIncomingChainInOrder) {
  FilterRig wired(FilterKind::LowPass, FilterOutput::Plain);
  wired.cutoff = 2000;
  wired.order = 6;
  wired.frames = 300;
  wired->design();

  FilterRig chained(FilterKind::LowPass, FilterOutput::Plain);
  chained->cutoff = DataPin{};
  chained->order = DataPin{};
  chained->sampleRate = DataPin{};
  chained->frameCount = DataPin{};
  TData frames = TData::ofInt(300), rate = TData::ofInt(kFs), order = TData::ofInt(6),
        in = TData::ofInt(2000);
  rate.next = &frames;
  order.next = &rate;
  in.next = &order;
  chained->design(in);

  for (FilterRig* r : {&wired, &chained}) {
    r->set(0, loudSquare(400, 0));
    (*r)->process();
  }
  EXPECT_EQ(chained.get(0, 400), wired.get(0, 400));
}

// Outside 0 < cutoff < Fs/2 the filter takes its limit: closed down it
// passes nothing, opened up it passes everything. Nothing non-finite is
// left behind: a later valid design filters exactly like a fresh block.
TEST(ButterworthBlock, CutoffOutsideTheBandGivesTheFiltersLimitAndLeavesNothingBehind) {
  struct Row {
    FilterKind kind;
    int cutoff, rate;
    bool passes;
  };
  const std::vector<Row> rows = {
      {FilterKind::LowPass, 0, kFs, false},      {FilterKind::LowPass, -50, kFs, false},
      {FilterKind::LowPass, 12000, kFs, true},   {FilterKind::LowPass, 30000, kFs, true},
      {FilterKind::HighPass, 0, kFs, true},      {FilterKind::HighPass, 12000, kFs, false},
      {FilterKind::HighPass, 20000, kFs, false}, {FilterKind::LowPass, 3000, 0, true},
  };
  const std::vector<int> in = loudSquare(500, 20);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "cutoff " << row.cutoff << " rate " << row.rate);
    FilterRig r(row.kind, FilterOutput::Plain);
    r.frames = 500;
    r.order = 30;
    r.cutoff = 1500;
    r->design();
    r.set(0, in);
    r->process();  // leave some state behind

    r.cutoff = row.cutoff;
    r.rate = row.rate;
    r->design();
    for (int b = 0; b < 2; ++b) {
      r.set(0, in);
      r->process();
      EXPECT_EQ(r.get(0, 500), row.passes ? in : std::vector<int>(500, 0));
    }

    r.cutoff = 1500;
    r.rate = kFs;
    r->design();
    r.set(0, in);
    r->process();
    EXPECT_EQ(r.get(0, 500), ReferenceFilter(row.kind == FilterKind::HighPass, 1500, 30, kFs, false).run(in));
  }
}

TEST(ButterworthBlock, OrderAndFrameCountBeyondTheTablesAreLimitedToThem) {
  FilterRig big(FilterKind::LowPass, FilterOutput::Limited), max(FilterKind::LowPass, FilterOutput::Limited);
  big.order = 500;
  big.frames = 50000;
  max.order = 101;
  max.frames = 10000;
  for (FilterRig* r : {&big, &max}) {
    (*r)->design();
    r->set(0, loudSquare(10000, 0));
    r->buf[20000] = 4242;  // the spare slot after the last frame
    (*r)->process();
    EXPECT_EQ(r->buf[20000], 4242);
  }
  EXPECT_EQ(big.get(0, 10000), max.get(0, 10000));
  EXPECT_EQ(designButterworth(FilterKind::HighPass, 1000, 500, kFs).sections, kButterworthMaxSections);
}
