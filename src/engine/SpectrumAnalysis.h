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
// About 0.7 MB of fixed storage, made by build() (or init()): a front end
// that never shows a spectrum (the command line) calls neither, and then the
// analysis costs neither the storage nor the transform plan, and the block
// road passes through analysisCopy() untouched.

#include <cstdint>
#include <memory>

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

  SpectrumAnalysis(const SpectrumAnalysis&) = delete;
  SpectrumAnalysis& operator=(const SpectrumAnalysis&) = delete;

  SpectrumAnalysis();
  ~SpectrumAnalysis();

  // The storage and its wiring, once (before streaming, on the start-up
  // thread): the spectrum arrays can be handed to a display from here on.
  void build();
  // Start-up (before streaming, on the start-up thread): build() if not
  // yet, then the transform plan, the spectrum arrays, the window table.
  void init(TData in = {});
  bool isBuilt() const { return parts_ != nullptr; }
  // Every processed block, on the streaming thread; without init() only
  // `copied` fires.
  void analysisCopy(TData in = {});
  // The host's tick: both channels transformed and published (nothing
  // without init()).
  void tick();

  // The spectra and the window: only after build().
  void leftSpectrum(TData& out) { parts_->store.left(out); }
  void rightSpectrum(TData& out) { parts_->store.right(out); }
  const SpectrumStore& store() const { return parts_->store; }
  SpectrumWindow& window() { return parts_->window; }

 private:
  struct Parts {
    SpectrumWindow window;
    SpectrumFft fft;
    SpectrumStore store;
  };

  void onCopied(TData& d) { fire(copied, d); }
  void onSpectra(TData& d) { fire(spectraReady, d); }

  Constant enabled_ = Constant::ofInt(1);
  Constant windowType_ = Constant::ofInt(kWindowType);
  Constant spectrumLast_ = Constant::ofInt(kSpectrumLastIndex);

  std::unique_ptr<Parts> parts_;
};

}  // namespace orv
