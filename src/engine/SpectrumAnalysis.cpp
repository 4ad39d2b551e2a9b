#include "engine/SpectrumAnalysis.h"

namespace orv {

SpectrumAnalysis::SpectrumAnalysis() {
  window_.frameCount = pullFrom(frameCount);
  window_.windowType = windowType_.var();
  window_.leftEnable = enabled_.var();
  window_.rightEnable = enabled_.var();
  window_.samples = pullFrom(samples);
  window_.done = EventLink::to<&SpectrumAnalysis::onCopied>(*this);

  fft_.frameCount = pullFrom(frameCount);
  fft_.analysisCopy = EventLink::to<&SpectrumWindow::analysisCopy>(window_);
  fft_.leftSpectrum = EventLink::to<&SpectrumStore::left>(store_);
  fft_.rightSpectrum = EventLink::to<&SpectrumStore::right>(store_);
  fft_.spectraReady = EventLink::to<&SpectrumAnalysis::onSpectra>(*this);

  store_.lastIndex = spectrumLast_.var();
}

void SpectrumAnalysis::init(TData) {
  fft_.twiddles();
  store_.init();
  window_.select();
}

void SpectrumAnalysis::analysisCopy(TData in) { window_.apply(in); }

void SpectrumAnalysis::tick() { fft_.copy(); }

}  // namespace orv
