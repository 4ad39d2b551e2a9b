#pragma once
// The extended precision some filter banks evaluate in.
//
// The equaliser and the phase clipper evaluate each filter output in the
// extended precision of the x87 unit (80-bit on x86-64) and round only the
// stored result to float32; using the same type keeps their outputs equal
// to the rounding step. Their reference results depend on the 64-bit
// significand, so a platform whose long double is narrower (or a plain
// double) must not build silently.

#include <limits>

namespace orv {

using Extended = long double;

static_assert(std::numeric_limits<Extended>::digits == 64,
              "the equaliser and phase clipper are specified in x87 extended precision (64-bit significand)");
static_assert(std::numeric_limits<Extended>::max_exponent == 16384,
              "the equaliser and phase clipper need the x87 extended exponent range");

}  // namespace orv
