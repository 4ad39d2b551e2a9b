#pragma once
// Adaptive notch: removes steady tones (carriers, heterodynes) by
// predicting them from the recent past and keeping only what could not be
// predicted.

#include "rx/LmsPredictor.h"

namespace orv {

class LmsNotch : public LmsBlock {
 public:
  LmsNotch() : LmsBlock(LmsFlavour::Notch) {}

  // User-interface thread: pulls frameCount, order and delay and latches
  // all three; the streaming side adopts them and clears history and
  // weights at the start of its next process call.
  void init(TData in = {});
};

}  // namespace orv
