#pragma once
// Moving one channel of the sample buffer into a float32 work table and
// back: every block that works on a float copy of a channel loads and
// stores it here.
//
// The bounds are checked once per call: when every index the call touches
// lies inside plain int32 storage the loops run on the storage directly;
// otherwise each sample goes through SampleAccess (an index outside the
// array reads 0 and writes nothing), with the same results.

#include <cstdint>
#include <span>

#include "base/ArrayHandle.h"

namespace orv {

// What the write-back does with a result outside the 16-bit range.
enum class SampleWriteBack : std::uint8_t {
  Limited,  // clamped to -32767..32767 (a NaN lands on -32767), then truncated toward zero
  Plain,    // truncated toward zero, saturating at the int32 limits (a NaN gives 0)
};

// work[f] = sample[2f + offset] as float32 (exact up to 2^24, rounded to
// nearest above).
void loadChannel(const SampleAccess& s, std::int32_t offset, std::span<float> work);

// sample[2f + offset] = work[f], converted as `rule` says. Only that
// channel's samples are written.
void storeChannel(const SampleAccess& s, std::int32_t offset, std::span<const float> work,
                  SampleWriteBack rule);

// A gain block's pass (gainSample) folded into the load: work[f] is what
// loadChannel() would load after the gain block had written its result,
// the same multiply and rounding, without the write to the buffer between.
void loadChannelAfterGain(const SampleAccess& s, std::int32_t offset, std::span<float> work, double gain);

// A gain block's pass folded into the store: sample[2f + offset] is what
// the gain block gives for the sample storeChannel() would write.
void storeChannelBeforeGain(const SampleAccess& s, std::int32_t offset, std::span<const float> work,
                            SampleWriteBack rule, double gain);

}  // namespace orv
