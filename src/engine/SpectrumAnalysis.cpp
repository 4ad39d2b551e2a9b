/*
 * Owns the spectrum parts, created once by build(). The window takes frame count and samples
 * through this object's pins, with both channels enabled and type 4 fixed as constants. Its done
 * forwards to copied, and the FFT pulls its copy from the window and publishes into the store.
 * init() then plans the transform, seeds the arrays and fills the window table, after which
 * analysisCopy() runs per block and tick() per timer tick.
 */
#include "engine/SpectrumAnalysis.h"

namespace orv {

SpectrumAnalysis::SpectrumAnalysis() = default;
SpectrumAnalysis::~SpectrumAnalysis() = default;

void SpectrumAnalysis::build() {
  // A second call changes nothing, so the wiring and storage are made once.
  if (parts_) return;
  parts_ = std::make_unique<Parts>();
  SpectrumWindow& window = parts_->window;
  SpectrumFft& fft = parts_->fft;
  SpectrumStore& store = parts_->store;
  window.frameCount = pullFrom(frameCount);
  window.windowType = windowType_.var();
  window.leftEnable = enabled_.var();
  window.rightEnable = enabled_.var();
  window.samples = pullFrom(samples);
  window.done = EventLink::to<&SpectrumAnalysis::onCopied>(*this);

  fft.frameCount = pullFrom(frameCount);
  fft.analysisCopy = EventLink::to<&SpectrumWindow::analysisCopy>(window);
  fft.leftSpectrum = EventLink::to<&SpectrumStore::left>(store);
  fft.rightSpectrum = EventLink::to<&SpectrumStore::right>(store);
  fft.spectraReady = EventLink::to<&SpectrumAnalysis::onSpectra>(*this);

  store.lastIndex = spectrumLast_.var();
}

void SpectrumAnalysis::init(TData) {
  build();
  parts_->fft.twiddles();
  parts_->store.init();
  parts_->window.select();
}

void SpectrumAnalysis::analysisCopy(TData in) {
  if (parts_) {
    // copied then fires through window.done, so each block fires it exactly once whether or not
    // the parts exist.
    parts_->window.apply(in);
  } else {
    fire(copied, in);
  }
}

void SpectrumAnalysis::tick() {
  if (parts_) parts_->fft.copy();
}

}  // namespace orv
