// What every processing block owes the chain it sits in, checked over every
// kind of block: done fires exactly once per call whatever the call finds
// (no frames, no array, the block switched off), a frame count beyond what
// the sample buffer holds is cut to the largest count that fits, a call
// without an array leaves the block's state as it was, and where the table
// gives it, the block pulls its pins in the order its chain relies on.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Elements.h"
#include "dsp/BandPass.h"
#include "dsp/Butterworth.h"
#include "dsp/PeakMeter.h"
#include "dsp/SineMixer.h"
#include "dsp/SmallBlocks.h"
#include "dsp/ToneGenerator.h"
#include "engine/ChannelSwap.h"
#include "engine/Spectrum.h"
#include "rx/LmsNoiseReduction.h"
#include "rx/LmsNotch.h"
#include "rx/NoiseBlanker.h"
#include "rx/SegmentAgc.h"
#include "support/Rig.h"
#include "support/Signals.h"
#include "testgen/TestGenerator.h"
#include "tx/Compressor.h"
#include "tx/Equaliser.h"
#include "tx/NoiseGate.h"
#include "tx/PhaseLimiter.h"
#include "tx/SevenBandLimiter.h"
#include "tx/TwoToneGenerator.h"

using namespace orv;
using namespace orv::test;

namespace {

// 20001 slots hold 10000 frames and the spare slot behind them.
constexpr std::int32_t kLargestFit = (SampleBuffer::kSize - 1) / 2;
constexpr std::int32_t kSpare = 2 * kLargestFit;
constexpr std::int32_t kSpareMark = 4242;

// A rig whose samples pin can stop yielding the array, as when the pin's
// source has none to give. The samples pin and the named pins note their
// name in `pulled` each time the block pulls them.
struct Bench : Rig {
  bool arrayPresent = true;
  std::int32_t frames = kFrames;
  bool on = true;
  std::int32_t offSwitch = 0;  // the switch value when not on
  std::string pulled;

  struct NamedPin {
    Bench* bench;
    const char* name;
    TData value;
    void var(TData& out) {
      bench->pulled += name;
      bench->pulled += ' ';
      out = value;
    }
  };
  std::deque<NamedPin> named;  // stable addresses

  EventLink pin(const char* name, TData value) {
    named.push_back(NamedPin{this, name, value});
    return EventLink::to<&NamedPin::var>(named.back());
  }
  void samplesVar(TData& out) {
    pulled += "samples ";
    if (arrayPresent)
      buf.samplesVar(out);
    else
      out = TData{};
  }
  EventLink samplesPin() { return EventLink::to<&Bench::samplesVar>(*this); }
  EventLink frameCount() { return pin("frameCount", TData::ofInt(frames)); }
  EventLink switched(const char* name = "switch") { return pin(name, TData::ofInt(on ? 1 : offSwitch)); }
  EventLink rate() { return pin("sampleRate", TData::ofInt(kFs)); }

  // Loud noise in every slot, the same for every bench; the spare slot
  // marked.
  void fillNoise() {
    Noise noise{77u};
    for (std::int32_t i = 0; i < SampleBuffer::kSize; ++i)
      buf[static_cast<std::size_t>(i)] = noise.next(30000);
    buf[kSpare] = kSpareMark;
  }
};

// Samples, frame count and done: wired the same way on every block.
template <class B>
void wireCommon(B& b, Bench& bench) {
  b.samples = bench.samplesPin();
  b.frameCount = bench.frameCount();
  b.done = bench.done.link();
}

// A block wired on a bench and made ready (its init or design run); calling
// it runs one process call.
using Process = std::function<void()>;

// The pins a block pulls, by name, each followed by a space.
struct PullOrder {
  const char* init;  // while the bench readies it (nullptr: not checked)
  const char* on;    // one process call, switched on
  const char* off;   // one process call, the switch at `offSwitch`
  std::int32_t offSwitch = 0;
};

struct Kind {
  const char* name;
  bool hasSwitch;
  std::function<Process(Bench&)> make;
  bool writes = true;  // false: the block only reads the buffer
  std::optional<PullOrder> pulls = std::nullopt;
};

template <class B, class... Args>
std::shared_ptr<B> made(Args&&... args) {
  return std::make_shared<B>(std::forward<Args>(args)...);
}

template <class Filter>
Process butterworth(Bench& s, std::shared_ptr<Filter> b, std::int32_t cutoffHz, std::int32_t order) {
  wireCommon(*b, s);
  b->sampleRate = s.rate();
  b->cutoff = s.pins.integer(cutoffHz);
  b->order = s.pins.integer(order);
  b->leftOn = s.switched();
  b->rightOn = s.switched();
  b->design();
  return [b] { b->process(); };
}

Process tone(Bench& s, ToneMode mode, std::int32_t hz, double amplitude, double phaseDegrees) {
  auto b = made<ToneGenerator>(mode);
  wireCommon(*b, s);
  b->sampleRate = s.rate();
  b->frequency = s.pins.integer(hz);
  b->amplitude = s.pins.real(amplitude);
  b->phase = s.pins.real(phaseDegrees);
  b->leftOn = s.switched();
  b->rightOn = s.switched();
  b->init();
  return [b] { b->process(); };
}

template <class Lms>
Process lms(Bench& s, std::shared_ptr<Lms> b, std::int32_t order, double mu, std::int32_t delay) {
  wireCommon(*b, s);
  b->channel = s.pin("channel", TData::ofInt(0));
  b->enable = s.switched("enable");
  b->order = s.pin("order", TData::ofInt(order));
  b->mu = s.pin("mu", TData::ofReal(mu));
  b->delay = s.pin("delay", TData::ofInt(delay));
  b->init();
  return [b] { b->process(); };
}

// The clip switch is the block's switch; the phase switch picks the path.
Process sevenBand(Bench& s, std::int32_t phasePath) {
  auto b = made<SevenBandLimiter>();
  wireCommon(*b, s);
  b->sampleRate = s.rate();
  b->clipOn = s.switched();
  b->clipLevel = s.pins.real(0.05);
  b->clipDrive = s.pins.integer(4);
  b->phaseLimOn = s.pins.integer(phasePath);
  b->phaseLimLevel = s.pins.real(0.05);
  b->phaseLimGain = s.pins.integer(3);
  b->init();
  return [b] { b->process(); };
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = {
      {"GainBlock", false,
       [](Bench& s) -> Process {
         auto b = made<GainBlock>();
         wireCommon(*b, s);
         b->channel = s.pins.integer(0);
         b->gain = s.pins.real(2.0);
         return [b] { b->process(); };
       }},
      {"ClipBlock", false,
       [](Bench& s) -> Process {
         auto b = made<ClipBlock>();
         wireCommon(*b, s);
         b->channel = s.pins.integer(1);
         b->limit = s.pins.real(0.1);
         return [b] { b->process(); };
       }},
      {"ChannelCopy", true,
       [](Bench& s) -> Process {
         auto b = made<ChannelCopy>();
         wireCommon(*b, s);
         b->mode = s.switched();  // mode 0 copies nothing
         return [b] { b->process(); };
       }},
      {"ChannelSwap", true,
       [](Bench& s) -> Process {
         auto b = made<ChannelSwap>();
         wireCommon(*b, s);
         b->swap = s.switched();
         return [b] { b->process(); };
       }},
      {"ButterworthLowPass", true,
       [](Bench& s) { return butterworth(s, made<ButterworthLowPass>(FilterOutput::Limited), 1000, 10); }},
      {"ButterworthHighPass", true,
       [](Bench& s) { return butterworth(s, made<ButterworthHighPass>(FilterOutput::Plain), 300, 7); }},
      {"BandPass", false,
       [](Bench& s) -> Process {
         auto b = made<BandPass>(FilterOutput::Plain, 1);
         wireCommon(*b, s);
         b->sampleRate = s.rate();
         b->bandLow = s.pins.integer(300);
         b->bandHigh = s.pins.integer(2700);
         b->init();
         return [b] { b->process(); };
       }},
      {"SineMixer", true,
       [](Bench& s) -> Process {
         auto b = made<SineMixer>();
         wireCommon(*b, s);
         b->sampleRate = s.rate();
         b->frequency = s.pins.integer(1700);
         b->phase = s.pins.real(30.0);
         b->leftOn = s.switched();
         b->rightOn = s.switched();
         b->init();
         return [b] { b->process(); };
       }},
      {"PeakMeter", true,
       [](Bench& s) -> Process {
         auto b = made<PeakMeter>();
         wireCommon(*b, s);
         b->leftOn = s.switched();
         b->rightOn = s.switched();
         return [b] { b->process(); };
       },
       false},
      {"ToneGenerator (replace)", true, [](Bench& s) { return tone(s, ToneMode::Replace, 1000, 0.5, 10.0); }},
      {"ToneGenerator (add)", true, [](Bench& s) { return tone(s, ToneMode::Add, 700, 0.2, 0.0); }},
      {"LmsNotch", true, [](Bench& s) { return lms(s, made<LmsNotch>(), 10, 0.5, 1); }, true,
       PullOrder{"frameCount order delay ", "enable mu order samples channel ", "enable "}},
      {"LmsNoiseReduction", true, [](Bench& s) { return lms(s, made<LmsNoiseReduction>(), 20, 0.3, 3); },
       true, PullOrder{"frameCount delay ", "enable mu order samples channel ", "enable "}},
      {"NoiseBlanker", true,
       [](Bench& s) -> Process {
         auto b = made<NoiseBlanker>();
         wireCommon(*b, s);
         b->channel = s.pin("channel", TData::ofInt(0));
         b->enable = s.switched("enable");
         b->threshold = s.pin("threshold", TData::ofInt(2));
         b->segments = s.pin("segments", TData::ofInt(8));
         return [b] { b->process(); };
       },
       true, PullOrder{nullptr, "enable frameCount channel threshold segments samples ", "enable "}},
      {"SegmentAgc", true,
       [](Bench& s) -> Process {
         auto b = made<SegmentAgc>();
         wireCommon(*b, s);
         b->sampleRate = s.rate();
         b->channel = s.pin("channel", TData::ofInt(0));
         b->enable = s.switched("enable");
         b->time = s.pin("time", TData::ofReal(0.05));
         b->targetLevel = s.pin("targetLevel", TData::ofInt(8000));
         b->segments = s.pin("segments", TData::ofInt(16));
         return [b] { b->process(); };
       },
       true,
       PullOrder{nullptr, "enable time frameCount sampleRate channel targetLevel segments samples ",
                 "enable ", 3}},
      {"CompressorBlock", true,
       [](Bench& s) -> Process {
         auto b = made<CompressorBlock>();
         wireCommon(*b, s);
         b->sampleRate = s.rate();
         b->enable = s.switched();
         b->channel = s.pins.integer(1);
         b->threshold = s.pins.real(30.0);
         b->slope = s.pins.real(80.0);
         b->lookAhead = s.pins.real(3.0);
         b->window = s.pins.real(1.0);
         b->attack = s.pins.real(1.0);
         b->release = s.pins.real(50.0);
         b->makeUpGain = s.pins.real(1.5);
         b->init();
         return [b] { b->process(); };
       }},
      {"EqualiserBlock", true,
       [](Bench& s) -> Process {
         auto b = made<EqualiserBlock>();
         wireCommon(*b, s);
         b->sampleRate = s.rate();
         b->quality = s.pins.real(2.0);
         b->leftEnable = s.switched();
         b->rightEnable = s.switched();
         for (std::size_t k = 0; k < b->gains.size(); ++k) b->gains[k] = s.pins.real(0.5 + 0.3 * k);
         b->init();
         return [b] { b->process(); };
       }},
      {"NoiseGateBlock", true,
       [](Bench& s) -> Process {
         auto b = made<NoiseGateBlock>();
         wireCommon(*b, s);
         b->enable = s.switched();
         b->channel = s.pins.integer(1);
         b->threshold = s.pins.integer(15000);
         b->segments = s.pins.integer(32);
         return [b] { b->process(); };
       }},
      {"PhaseClipBlock", true,
       [](Bench& s) -> Process {
         auto b = made<PhaseClipBlock>();
         wireCommon(*b, s);
         b->sampleRate = s.rate();
         b->quality = s.pins.real(0.5);
         for (auto& w : b->weights) w = s.pins.real(0.8);
         b->leftEnable = s.switched();
         b->rightEnable = s.switched();
         b->level = s.pins.real(0.1);
         b->init();
         return [b] { b->process(); };
       }},
      {"PhaseLimiter", true,
       [](Bench& s) -> Process {
         auto b = made<PhaseLimiter>();
         wireCommon(*b, s);
         b->sampleRate = s.rate();
         b->alwaysOn = s.switched();
         b->phaseLimLevel = s.pins.real(0.05);
         b->phaseLimGain = s.pins.integer(3);
         b->init();
         return [b] { b->process(); };
       }},
      {"LimiterBand", false,
       [](Bench& s) -> Process {
         auto b = made<LimiterBand>(kLimiterBandEdges[2]);
         wireCommon(*b, s);
         b->sampleRate = s.rate();
         b->clipLevel = s.pins.real(0.05);
         b->clipDrive = s.pins.integer(4);
         b->init();
         return [b] { b->process(); };
       }},
      {"SevenBandLimiter (seven bands)", true, [](Bench& s) { return sevenBand(s, 0); }},
      {"SevenBandLimiter (phase path)", true, [](Bench& s) { return sevenBand(s, 1); }},
      {"TwoToneGenerator", true,
       [](Bench& s) -> Process {
         auto b = made<TwoToneGenerator>();
         wireCommon(*b, s);
         b->sampleRate = s.rate();
         b->toneOn = s.switched();
         b->tone1Freq = s.pins.integer(700);
         b->tone2Freq = s.pins.integer(1900);
         b->toneAmpl = s.pins.real(0.1);
         b->init();
         return [b] { b->process(); };
       }},
      {"SpectrumWindow", true,
       [](Bench& s) -> Process {
         auto b = made<SpectrumWindow>();
         wireCommon(*b, s);
         b->windowType = s.pins.integer(2);
         b->leftEnable = s.switched();
         b->rightEnable = s.switched();
         b->select();
         return [b] { b->apply(); };
       },
       false},
      {"TestGenerator", true,
       [](Bench& s) -> Process {
         auto b = made<TestGenerator>();
         wireCommon(*b, s);
         b->sampleRate = s.rate();
         b->init();
         if (s.on) b->lamp.switchOn();
         return [b] { b->process(); };
       }},
  };
  return table;
}

// A bench with `frames` on the frame-count pin and the block's switch as
// given, filled with noise; returns the block's process call.
struct Placed {
  std::unique_ptr<Bench> bench = std::make_unique<Bench>();
  Process process;
  int doneBefore = 0;

  Placed(const Kind& kind, std::int32_t frames, bool on = true, std::int32_t offSwitch = 0) {
    bench->frames = frames;
    bench->on = on;
    bench->offSwitch = offSwitch;
    process = kind.make(*bench);
    bench->fillNoise();
    doneBefore = bench->done.count;
  }
  int fired() const { return bench->done.count - doneBefore; }
};

}  // namespace

TEST(EveryBlock, NoFramesTouchNothingAndStillFireDone) {
  for (const Kind& kind : kinds()) {
    for (std::int32_t frames : {0, -3}) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << frames << " frames");
      Placed run(kind, frames);
      const std::vector<std::int32_t> before = run.bench->all();
      run.process();
      EXPECT_EQ(run.bench->all(), before);
      EXPECT_EQ(run.fired(), 1);
    }
  }
}

// More frames than the buffer holds: the call works on the largest frame
// count that fits, exactly as if that count had been given, and never
// reaches the spare slot behind it.
TEST(EveryBlock, AnAbsurdFrameCountWorksAsTheLargestThatFits) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    Placed absurd(kind, 1'100'000'000), largest(kind, kLargestFit);
    for (int call = 0; call < 2; ++call) {
      absurd.process();
      largest.process();
      ASSERT_EQ(absurd.bench->buf[kSpare], kSpareMark) << "call " << call;
      ASSERT_EQ(absurd.bench->all(), largest.bench->all()) << "call " << call;
    }
    EXPECT_EQ(absurd.fired(), 2);
  }
}

// No array on the samples pin: nothing is processed, done still fires, and
// the block's state (filter memories, oscillator phases, envelopes) is left
// as it was: the next call with the array gives what a fresh block gives.
TEST(EveryBlock, NoArrayStillFiresDoneAndLeavesTheStateAsItWas) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    Placed skipped(kind, kFrames), fresh(kind, kFrames);
    const std::vector<std::int32_t> before = skipped.bench->all();
    skipped.bench->arrayPresent = false;
    skipped.process();
    EXPECT_EQ(skipped.fired(), 1);
    EXPECT_EQ(skipped.bench->all(), before);

    skipped.bench->arrayPresent = true;
    skipped.process();
    fresh.process();
    EXPECT_EQ(skipped.bench->all(), fresh.bench->all());
    if (kind.writes) {
      EXPECT_NE(fresh.bench->all(), before) << "the wired block does work";
    }
  }
}

TEST(EveryBlock, SwitchedOffTouchesNothingAndStillFiresDone) {
  for (const Kind& kind : kinds()) {
    if (!kind.hasSwitch) continue;
    SCOPED_TRACE(kind.name);
    Placed run(kind, kFrames, false);
    const std::vector<std::int32_t> before = run.bench->all();
    run.process();
    run.process();
    EXPECT_EQ(run.bench->all(), before);
    EXPECT_EQ(run.fired(), 2);
  }
}

TEST(EveryBlock, PullsItsPinsInTheOrderItsChainReliesOn) {
  for (const Kind& kind : kinds()) {
    if (!kind.pulls) continue;
    SCOPED_TRACE(kind.name);
    const PullOrder& order = *kind.pulls;
    Placed on(kind, kFrames);
    if (order.init) {
      EXPECT_EQ(on.bench->pulled, order.init);
    }
    on.bench->pulled.clear();
    on.process();
    EXPECT_EQ(on.bench->pulled, order.on);

    Placed off(kind, kFrames, false, order.offSwitch);
    off.bench->pulled.clear();
    off.process();
    EXPECT_EQ(off.bench->pulled, order.off);
  }
}
