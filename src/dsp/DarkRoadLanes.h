#pragma once
// The dark road's channel load and store at a SIMD width: the gain folded
// into the load (loadChannelAfterGain) and into the store
// (storeChannelBeforeGain, or storeChannel without a gain), the same
// results bit for bit. At AVX-512 sixteen frames at a time: the channel's
// samples picked out of the interleaved buffer with one permute and written
// back with masked stores; at the other widths the four-frame loops of
// dsp/ChannelFrames.

#include <cstdint>
#include <span>

#include "dsp/ChannelFrames.h"
#include "dsp/SimdWidth.h"

namespace orv {

// loadChannelAfterGain(), or loadChannel() without a gain.
void loadRoadChannel(SimdWidth width, const SampleAccess& s, std::int32_t offset, std::span<float> work,
                     bool withGain, double gain);

// storeChannelBeforeGain(), or storeChannel() without a gain.
void storeRoadChannel(SimdWidth width, const SampleAccess& s, std::int32_t offset,
                      std::span<const float> work, SampleWriteBack rule, bool withGain, double gain);

}  // namespace orv
