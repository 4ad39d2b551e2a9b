#pragma once
// Numeric pieces shared by the transmit filter banks.

namespace orv {

// The equaliser and the phase clipper evaluate each filter output in the
// extended precision of the x87 unit (80-bit on x86-64) and round only the
// stored result to float32; using the same type keeps their outputs equal
// to the rounding step.
using Extended = long double;

// Float32 state of one second-order section: the last two inputs and
// outputs.
struct BiquadState {
  float x1 = 0.0f;
  float x2 = 0.0f;
  float y1 = 0.0f;
  float y2 = 0.0f;
};

}  // namespace orv
