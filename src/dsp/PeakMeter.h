#pragma once
// Peak meter: the largest absolute sample of one or both channels, and the
// level law that turns a peak into the integer shown on a level bar.

#include <cstdint>

#include "base/Params.h"

namespace orv {

// Level of a peak on the bar's scale: round(20·log10(peak/32767) + 90), ties
// to even, computed in the steps divide, log10, ×20, +90. Full scale is 90,
// half scale 84, a peak of 1 is 0. Silence (a peak of 0) has no logarithm;
// it is the bottom of the bar, 0, so a bar falls when the signal stops.
std::int32_t levelFromPeak(std::int32_t peak);

// Kernel: max |sample[2f + offset]| over frames f in 0..frames-1, saturated
// to the int32 range (|-2^31| does not fit).
std::int32_t channelPeak(const SampleAccess& s, std::int32_t offset, std::int32_t frames);

// Pins: `leftOn`, `rightOn` (integer, above 0 enables), `frameCount` and
// `samples`, pulled for each enabled channel (leftOn, frameCount, samples,
// then rightOn, frameCount, samples). Events: `leftPeak`, `rightPeak` carry
// the channel's peak as an integer (only when the channel is enabled and an
// array was obtained); `done` fires empty, last, on every call.
//
// The meter reads whatever array its pin gives; a meter running on the
// user-interface thread is to be given a snapshot the streaming thread
// published, not the live buffer.
class PeakMeter {
 public:
  DataPin samples, frameCount, leftOn, rightOn;
  EventLink leftPeak, rightPeak, done;

  void process(TData in = {});
};

}  // namespace orv
