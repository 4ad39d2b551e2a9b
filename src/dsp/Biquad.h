#pragma once
// The float32 state of one second-order section: its last two inputs and
// outputs. Every second-order filter of both chains (Butterworth sections,
// equaliser bands, phase limiter all-passes) keeps this state.

namespace orv {

struct BiquadState {
  float x1 = 0.0f;
  float x2 = 0.0f;
  float y1 = 0.0f;
  float y2 = 0.0f;
};

}  // namespace orv
