#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/Rig.h"
#include "support/Signals.h"
#include "tx/Compressor.h"
#include "tx/Equaliser.h"
#include "tx/PhaseLimiter.h"

using namespace orv;
using namespace orv::test;

// The settings windows re-initialise the compressor and the equaliser on
// the user-interface thread while the streaming thread processes buffers.
// The handover must be race-free (this test is meant to run clean under
// ThreadSanitizer) and every output must stay within the clipper's reach.
TEST(InitWhileStreaming, CompressorEqualiserAndPhaseClipperTakeNewSettingsWithoutTearing) {
  Rig rig;
  PinValues& pins = rig.pins;
  SampleBuffer& buf = rig.buf;
  auto comp = std::make_unique<CompressorBlock>();
  auto eq = std::make_unique<EqualiserBlock>();
  auto clip = std::make_unique<PhaseClipBlock>();
  std::atomic<double> gain{1.0};
  std::atomic<std::int32_t> rate{kFs};

  comp->samples = samplesOf(buf);
  comp->sampleRate = EventLink::toValue(rate);
  comp->frameCount = pins.integer(kFrames);
  comp->enable = pins.integer(1);
  comp->channel = pins.integer(1);
  comp->threshold = pins.real(20.0);
  comp->slope = pins.real(100.0);
  comp->lookAhead = pins.real(3.0);
  comp->window = pins.real(1.0);
  comp->attack = pins.real(0.1);
  comp->release = pins.real(300.0);
  comp->makeUpGain = pins.real(1.0);

  eq->samples = samplesOf(buf);
  eq->sampleRate = EventLink::toValue(rate);
  eq->frameCount = pins.integer(kFrames);
  eq->quality = pins.real(2.0);
  eq->leftEnable = pins.integer(0);
  eq->rightEnable = pins.integer(1);
  for (auto& g : eq->gains) g = EventLink::toValue(gain);

  clip->samples = samplesOf(buf);
  clip->sampleRate = EventLink::toValue(rate);
  clip->frameCount = pins.integer(kFrames);
  clip->quality = pins.real(0.5);
  for (auto& w : clip->weights) w = pins.real(0.5);
  clip->leftEnable = pins.integer(0);
  clip->rightEnable = pins.integer(1);
  clip->level = pins.real(0.05);

  comp->init();
  eq->init();
  clip->init();

  std::atomic<bool> stop{false};
  std::thread ui([&] {
    for (int i = 0; !stop.load(); ++i) {
      gain.store(i % 2 ? 0.1 : 1.0);
      rate.store(i % 3 ? kFs : 48000);
      comp->init();
      eq->init();
      clip->init();
      std::this_thread::yield();
    }
  });

  Noise noise;
  for (int blk = 0; blk < 60; ++blk) {
    fillChannel(buf, 1, kFrames, [&](std::int32_t) { return noise.next(20000); });
    comp->process();
    eq->process();
    clip->process();
    // The clipper last: five sections at ±0.05 of full scale, weights 0.5.
    for (std::int32_t v : channelOf(buf, 1, kFrames)) ASSERT_LE(std::abs(v), 5 * 0.5 * 0.05 * 32767.0 + 1.0);
  }
  stop.store(true);
  ui.join();
}
