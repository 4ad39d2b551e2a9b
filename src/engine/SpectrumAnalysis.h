#pragma once
// The spectrum analysis, a block of its own beside the engine: on the
// streaming thread it takes a windowed copy of every processed block (before
// the output swap, so the receive channel is always on the left); on the
// host's tick it transforms the newest copy of both channels and publishes
// the two spectra for the display.
//
// Block road: the transmit chain's done -> analysisCopy() -> copied (on to
// the output swap). Tick: tick() -> spectraReady.
//
// About 0.4 MB of fixed storage: a member of the system, never on the stack.

#include <cstdint>

#include "base/Elements.h"
#include "engine/Spectrum.h"

namespace orv {

class SpectrumAnalysis {
 public:
  static constexpr std::int32_t kWindowType = 4;  // Blackman-Harris
  static constexpr std::int32_t kSpectrumLastIndex = 20000;

  DataPin frameCount;      // the engine's block length
  DataPin samples;         // the engine's sample buffer
  EventLink copied;        // after the copy of every block (streaming thread)
  EventLink spectraReady;  // after every tick's transforms (tick's thread)

  SpectrumAnalysis();
  SpectrumAnalysis(const SpectrumAnalysis&) = delete;
  SpectrumAnalysis& operator=(const SpectrumAnalysis&) = delete;

  // Start-up: the transform plan, the spectrum arrays, the window table.
  void init(TData in = {});
  // Every processed block, on the streaming thread.
  void analysisCopy(TData in = {});
  // The host's tick: both channels transformed and published.
  void tick();

  void leftSpectrum(TData& out) { store_.left(out); }
  void rightSpectrum(TData& out) { store_.right(out); }
  const SpectrumStore& store() const { return store_; }
  SpectrumWindow& window() { return window_; }

 private:
  void onCopied(TData& d) { fire(copied, d); }
  void onSpectra(TData& d) { fire(spectraReady, d); }

  Constant enabled_ = Constant::ofInt(1);
  Constant windowType_ = Constant::ofInt(kWindowType);
  Constant spectrumLast_ = Constant::ofInt(kSpectrumLastIndex);

  SpectrumWindow window_;
  SpectrumFft fft_;
  SpectrumStore store_;
};

}  // namespace orv
