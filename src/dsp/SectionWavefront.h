#pragma once
// A cascade of second-order sections run as a wavefront: section k works on
// sample t - 2k while section 0 works on sample t, several sections side by
// side in the lanes of a SIMD register. Each section's feedback chain is
// serial; across sections there is none, so the chains of all sections
// overlap instead of running one after another over the whole block.
//
// Every lane does the same IEEE operations in the same order as the plain
// section loop (double evaluation, float32 state, no fused multiply-add),
// so the results are bit for bit those of running the sections one by one.
// The skew of 2 samples per section means a section's input was computed two
// steps earlier: moving it across lanes never sits on a feedback chain.

#include <cstdint>
#include <span>

#include "dsp/Biquad.h"
#include "dsp/ChannelFrames.h"
#include "dsp/SimdWidth.h"

namespace orv {

// One section of the cascade: y = ((cross·x1 + x) + x2)·gain + b1·y1 − b2·y2,
// rounded to float32. A low-pass section has cross 2 and gain g, a high-pass
// section cross −2 and gain h: −2·x1 + x is exactly x − 2·x1.
//
// `input` is what happens to the section's input before it: nothing, or the
// write-back of a filter that ended just before it (limited or plain) and the
// float32 load of the next, so two filters separated by a write-back to the
// integer buffer run as one cascade.
struct SectionLane {
  enum class Input : std::uint8_t { Direct, Limited, Plain };
  double cross = 0.0;
  double gain = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  Input input = Input::Direct;
};

// The input step for the write-back rule of the filter before a section.
inline SectionLane::Input writeBackInput(SampleWriteBack rule) {
  return rule == SampleWriteBack::Limited ? SectionLane::Input::Limited : SectionLane::Input::Plain;
}

// Runs `work` through sections[0..n) (state[k] belongs to sections[k]) at
// the given width; the CPU must support it.
void runSectionWavefront(SimdWidth width, std::span<const SectionLane> sections, std::span<BiquadState> state,
                         std::span<float> work);

// Two independent cascades over the same number of frames (workA and workB
// the same size, separate storage), bit for bit two runSectionWavefront()
// calls. Where the width has the registers for it (AVX-512, up to 32
// sections each, both filling the same number of registers) they run as one
// pass with both cascades side by side in the lanes: a pass waits on its
// sections' feedback chains at every step, and the other cascade's sections
// fill that wait. Otherwise they run one after the other.
void runTwoSectionWavefronts(SimdWidth width, std::span<const SectionLane> sectionsA,
                             std::span<BiquadState> stateA, std::span<float> workA,
                             std::span<const SectionLane> sectionsB, std::span<BiquadState> stateB,
                             std::span<float> workB);

}  // namespace orv
