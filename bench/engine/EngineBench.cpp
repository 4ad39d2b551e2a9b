// Per-block costs of the engine: one streaming pass (both conversions and
// both channel swaps, no processing chain) and one analysis tick (copy, two
// 2048-point transforms, publishing both spectra). Items are frames.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "base/Elements.h"
#include "engine/AudioEngine.h"
#include "engine/ChannelSwap.h"
#include "engine/SoundCardStream.h"
#include "engine/SpectrumAnalysis.h"

namespace orv {
namespace {

// A sound card that completes every buffer the moment it is queued, so a
// pass always finds done buffers on both sides and measures only the loop.
class InstantCapture final : public CaptureDevice {
 public:
  // Ignores the device, format and wave event it is given and reports success.
  Status open(std::int32_t, const WaveFormat&, WaveEvent&) override { return Status::success(); }
  // Marks the header done on the spot, so every buffer queued is already complete when the
  // stream's pass looks at it.
  WaveResult addBuffer(WaveHeader& h) override { return complete(h); }
  Status start() override { return Status::success(); }
  WaveResult reset() override { return WaveResult::Ok; }
  WaveResult close() override { return WaveResult::Ok; }
  std::string description() const override { return "instant"; }
  // Sets the header's flags to prepared and done with release ordering, so a thread that loads the
  // flags with acquire ordering and sees done also sees the writes made before this store.
  static WaveResult complete(WaveHeader& h) {
    h.flags.store(kHeaderPrepared | kHeaderDone, std::memory_order_release);
    return WaveResult::Ok;
  }
};

// The playback side of the same sound card: every written buffer completes at once through the
// capture device's helper.
class InstantPlayback final : public PlaybackDevice {
 public:
  Status open(std::int32_t, const WaveFormat&) override { return Status::success(); }
  WaveResult write(WaveHeader& h) override { return InstantCapture::complete(h); }
  WaveResult reset() override { return WaveResult::Ok; }
  WaveResult close() override { return WaveResult::Ok; }
  std::string description() const override { return "instant"; }
};

struct PassRig {
  Constant frames = Constant::ofInt(2048), bits = Constant::ofInt(16), channels = Constant::ofInt(2),
           rate = Constant::ofInt(24000), device = Constant::ofInt(0), swapOn = Constant::ofInt(1);
  std::unique_ptr<SoundCardStream> stream = std::make_unique<SoundCardStream>();
  ChannelSwap inSwap, outSwap;
  InstantCapture capture;
  InstantPlayback playback;

  PassRig() {
    SoundCardStream& s = *stream;
    s.framesPerBlock = frames.var();
    s.inBits = s.outBits = bits.var();
    s.inChannels = s.outChannels = channels.var();
    s.inRate = s.outRate = rate.var();
    s.inDevice = s.outDevice = device.var();
    const EventLink samples = EventLink::to<&SoundCardStream::samples>(s);
    // Both swaps share the stream's sample pin, frame count and an enabled swap, so each pass
    // swaps the channels on the way in and again on the way out.
    for (ChannelSwap* w : {&inSwap, &outSwap}) {
      w->swap = swapOn.var();
      w->frameCount = frames.var();
      w->samples = samples;
    }
    // Chains the pass: the stream's block goes to the input swap, whose done event runs the output
    // swap.
    s.blockReady = EventLink::to<&ChannelSwap::process>(inSwap);
    inSwap.done = EventLink::to<&ChannelSwap::process>(outSwap);
    s.setDevices(&capture, &playback);
    // A stream that failed to start would leave nothing to measure, so the rig stops the process.
    if (!s.start().ok()) std::abort();
  }
};

void BM_StreamPassWithSwaps(benchmark::State& state) {
  PassRig rig;
  for (auto _ : state) {
    // The capture device ignores the event it is given at open, so the loop signals it itself
    // before each pass.
    rig.stream->bufferEvent().signal();
    benchmark::DoNotOptimize(rig.stream->runPass());
  }
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_StreamPassWithSwaps);

// The analysis beside an engine, its pins on the engine's buffer.
struct AnalysisBench {
  std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine>();
  std::unique_ptr<SpectrumAnalysis> analysis = std::make_unique<SpectrumAnalysis>();
  AnalysisBench() {
    // The pins must be set before init.
    analysis->frameCount = EventLink::to<&AudioEngine::framesPerBlock>(*engine);
    analysis->samples = EventLink::to<&AudioEngine::samples>(*engine);
    analysis->init();
  }
};

void BM_AnalysisTick(benchmark::State& state) {
  AnalysisBench rig;
  std::int32_t* s = rig.engine->stream().sampleBuffer().data();
  // 4096 values fill 2048 stereo frames; the analysis copy is taken once, so every tick works on
  // the same copy.
  for (int i = 0; i < 4096; ++i) s[i] = (i * 7919) % 60000 - 30000;
  rig.analysis->analysisCopy();
  for (auto _ : state) rig.analysis->tick();
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_AnalysisTick);

void BM_BlockProcessedCopyAndSwap(benchmark::State& state) {
  AnalysisBench rig;
  // Each iteration times the analysis copy together with the engine's own end-of-block step.
  for (auto _ : state) {
    rig.analysis->analysisCopy();
    rig.engine->blockProcessed();
  }
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_BlockProcessedCopyAndSwap);

}  // namespace
}  // namespace orv
