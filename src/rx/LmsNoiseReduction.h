#pragma once
// Adaptive noise reduction: keeps the predictable, tonal part of the signal
// (the prediction) and lets broadband noise, which cannot be predicted,
// fall away. Its weights leak so that they decay where nothing predictable
// remains.

#include "rx/LmsPredictor.h"

namespace orv {

class LmsNoiseReduction : public LmsBlock {
 public:
  LmsNoiseReduction() : LmsBlock(LmsFlavour::NoiseReduction) {}

  // User-interface thread: pulls frameCount and delay and latches them. The
  // clearing uses the order of the latest process call, so it happens on the
  // streaming side when the next process call adopts the values.
  void init(TData in = {});
};

}  // namespace orv
