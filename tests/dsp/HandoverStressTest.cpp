// Designs and oscillator restarts hammered from one thread while another
// streams buffers through the blocks, as the user-interface and streaming
// threads do. Meant to run under ThreadSanitizer as well: the handover must
// be race-free, and whatever design lands, no output may leave its range.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "dsp/Butterworth.h"
#include "dsp/SineMixer.h"
#include "dsp/ToneGenerator.h"
#include "support/Rig.h"

using namespace orv;
using namespace orv::test;

namespace {

template <class Filter>
void wireFilter(Filter& f, Rig& rig, IntSetting& cutoff, IntSetting& order, IntSetting& rate,
                IntSetting& frames, IntSetting& leftOn, IntSetting& rightOn) {
  f.samples = rig.samples();
  f.cutoff = cutoff.var();
  f.order = order.var();
  f.sampleRate = rate.var();
  f.frameCount = frames.var();
  f.leftOn = leftOn.var();
  f.rightOn = rightOn.var();
}

}  // namespace

TEST(HandoverStress, DesignsAndRestartsFromAnotherThreadNeverCorruptTheStream) {
  Rig rig;
  IntSetting on{1}, off{0}, rate{kFs}, frames{kFrames};
  IntSetting lowCut{3000}, highCut{300}, lowOrder{30}, highOrder{30}, plainCut{2500}, plainOrder{10};
  IntSetting mixFreq{3300}, toneFreq{1000}, oscFrames{kFrames};
  RealSetting mixPhase{0.0}, toneAmpl{0.1}, tonePhase{0.0};

  // Left: limited band-pass pair, then the mixer. Right: tone pair, then a plain low-pass.
  ButterworthLowPass lp(FilterOutput::Limited);
  ButterworthHighPass hp(FilterOutput::Limited);
  ButterworthLowPass plain(FilterOutput::Plain);
  wireFilter(lp, rig, lowCut, lowOrder, rate, frames, on, off);
  wireFilter(hp, rig, highCut, highOrder, rate, frames, on, off);
  wireFilter(plain, rig, plainCut, plainOrder, rate, frames, off, on);

  SineMixer mixer;
  mixer.frameCount = oscFrames.var();
  mixer.sampleRate = rate.var();
  mixer.frequency = mixFreq.var();
  mixer.phase = mixPhase.var();
  mixer.leftOn = on.var();
  mixer.rightOn = off.var();
  mixer.samples = rig.samples();

  ToneGenerator tone1(ToneMode::Replace), tone2(ToneMode::Add);
  for (ToneGenerator* g : {&tone1, &tone2}) {
    g->frameCount = oscFrames.var();
    g->sampleRate = rate.var();
    g->frequency = toneFreq.var();
    g->amplitude = toneAmpl.var();
    g->phase = tonePhase.var();
    g->leftOn = off.var();
    g->rightOn = on.var();
    g->samples = rig.samples();
  }

  for (ButterworthFilter* f : std::initializer_list<ButterworthFilter*>{&lp, &hp, &plain}) f->design();
  mixer.init();
  tone1.init();
  tone2.init();

  std::atomic<bool> streaming{true};
  std::thread ui([&] {
    std::mt19937 rng(7);
    auto pick = [&rng](std::initializer_list<int> v) { return v.begin()[rng() % v.size()]; };
    while (streaming.load()) {
      // Valid edges as well as the degenerate ones (0, Fs/2, above).
      lowCut = pick({0, 150, 1800, 3000, 6000, 11999, 12000, 20000});
      highCut = pick({0, 50, 300, 900, 12000});
      lowOrder = pick({0, 1, 5, 10, 30, 101, 400});
      highOrder = pick({0, 2, 10, 30, 60});
      plainCut = pick({0, 500, 2500, 11000, 12000});
      plainOrder = pick({1, 10, 30});
      frames = pick({0, 1, 100, 2048, 30000});
      lp.design();
      hp.design();
      plain.design();
      mixFreq = pick({0, 1000, 3300, 6000, 12000});
      mixPhase = pick({0, 45, 90, 270});
      oscFrames = pick({0, 512, 2048});
      toneFreq = pick({0, 700, 1900, 5000});
      toneAmpl = pick({0, 1}) * 0.1;
      mixer.init();
      tone1.init();
      tone2.init();
      std::this_thread::yield();
    }
  });

  std::mt19937 rng(11);
  std::uniform_int_distribution<int> loud(-32767, 32767);
  int outOfRange = 0;
  for (int b = 0; b < 200; ++b) {
    for (int i = 0; i < 2 * kFrames; ++i) rig.buf[i] = loud(rng);
    lp.process();
    hp.process();
    mixer.process();
    tone1.process();
    tone2.process();
    plain.process();
    for (int f = 0; f < kFrames; ++f) {
      // Left went through limited filters and a factor of at most 1;
      // right holds at most two tones of a tenth (or untouched input) and
      // a plain low-pass whose overshoot stays well inside 4x.
      if (std::abs(rig.buf[2 * f]) > 32767) ++outOfRange;
      if (std::abs(rig.buf[2 * f + 1]) > 4 * 32767) ++outOfRange;
    }
  }
  streaming = false;
  ui.join();
  EXPECT_EQ(outOfRange, 0);

  // Nothing non-finite or stale is left behind: after one more valid
  // design the hammered block filters exactly like a fresh one.
  lowCut = 2000;
  lowOrder = 30;
  frames = kFrames;
  lp.design();
  Rig freshRig;
  ButterworthLowPass fresh(FilterOutput::Limited);
  wireFilter(fresh, freshRig, lowCut, lowOrder, rate, frames, on, off);
  fresh.design();
  for (int i = 0; i < 2 * kFrames; ++i) rig.buf[i] = freshRig.buf[i] = (i * 7919) % 65535 - 32767;
  lp.process();
  fresh.process();
  EXPECT_EQ(std::vector<int>(rig.buf.data(), rig.buf.data() + 2 * kFrames),
            std::vector<int>(freshRig.buf.data(), freshRig.buf.data() + 2 * kFrames));
}
