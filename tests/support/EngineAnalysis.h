#pragma once
// An engine and the spectrum analysis beside it, wired as the system wires
// them (the analysis reads the engine's block length and sample buffer) and
// initialised: for tests of the analysis without the chains.

#include <memory>

#include "engine/AudioEngine.h"
#include "engine/SpectrumAnalysis.h"

namespace orv::test {

struct EngineAnalysis {
  std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine>();
  std::unique_ptr<SpectrumAnalysis> analysis = std::make_unique<SpectrumAnalysis>();

  EngineAnalysis() {
    analysis->frameCount = EventLink::to<&AudioEngine::framesPerBlock>(*engine);
    analysis->samples = EventLink::to<&AudioEngine::samples>(*engine);
    analysis->init();
  }
};

}  // namespace orv::test
