#pragma once
// Numeric pieces shared by the transmit filter banks.

#include "base/Extended.h"

namespace orv {

// Float32 state of one second-order section: the last two inputs and
// outputs.
struct BiquadState {
  float x1 = 0.0f;
  float x2 = 0.0f;
  float y1 = 0.0f;
  float y2 = 0.0f;
};

}  // namespace orv
