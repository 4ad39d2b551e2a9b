#pragma once
// 16-bit PCM narrowing used where samples leave for a device or an analysis
// copy.

#include <cstdint>

namespace orv {

// The low 16 bits of a 32-bit value read as a signed 16-bit sample (two's
// complement wrap-around, not a clamp): 40000 becomes -25536. Out-of-range
// values reach this point only from blocks that do not clamp, and the device
// gets what their low bits say.
inline std::int16_t low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

}  // namespace orv
