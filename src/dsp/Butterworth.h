#pragma once
// Even-order Butterworth low-pass and high-pass filters: a cascade of
// second-order sections designed with the bilinear transform and a
// prewarped cutoff. Every fixed-frequency filter of both chains is one of
// these, filtering the left channel, the right channel or both with separate
// state per channel.
//
// The design is a pure function (designButterworth) returning coefficients
// in double precision. The filter block runs the sections with float32 state
// and evaluates each output in double, rounded to float32 at every section,
// so the result is fixed to the rounding step.
//
// Threads: design() is called on the user-interface thread while process()
// runs on the streaming thread. design() prepares a complete design and hands
// it over without a lock; process() adopts the newest one at the start of its
// next call (resetting the state of the sections that design covers), so a
// design never lands in the middle of a buffer.
//
// A block holds about 50 KB of tables (the work buffer, three handover slots
// of coefficients): place it as a member of a container created once, not on
// the stack of a work call.

#include <array>
#include <cstdint>
#include <span>

#include "base/Handover.h"
#include "base/Numeric.h"
#include "base/Params.h"
#include "dsp/Biquad.h"
#include "dsp/ChannelFrames.h"
#include "dsp/SectionWavefront.h"

namespace orv {

enum class FilterKind : std::uint8_t { LowPass, HighPass };

// What the write-back does with a result outside the 16-bit range: the
// receive side clamps to -32767..32767, the transmit side converts unclamped.
using FilterOutput = SampleWriteBack;

constexpr std::int32_t kButterworthMaxOrder = 101;
constexpr std::int32_t kButterworthMaxSections = kButterworthMaxOrder / 2;  // 50

// One second-order section. Low-pass: y = (2·x1 + x + x2)·g + b1·y1 − b2·y2;
// high-pass: y = (x − 2·x1 + x2)·h + b1·y1 − b2·y2. `a` is the section's
// damping term 2·sin((2k−1)·π/(2N)), kept for inspection.
struct ButterworthSection {
  double a = 0.0;
  double g = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double h = 0.0;
};

struct ButterworthDesign {
  // Sections process() runs; 0 passes the signal through untouched (apart
  // from the limited write-back).
  std::int32_t sections = 0;
  // Sections whose coefficients this design sets (and whose state it
  // resets); 0 when the design designs nothing.
  std::int32_t designed = 0;
  std::array<ButterworthSection, kButterworthMaxSections> section{};
};

// The design for a cutoff (Hz, the -3 dB point), an order N and a sample
// rate (Hz). N div 2 sections; an odd N leaves out the first-order factor of
// the order-N polynomial (order N-1); N < 2 designs nothing. N above 101 is
// designed as 101 (the tables hold 50 sections).
//
// A cutoff with no finite positive K (cutoff <= 0, cutoff >= Fs/2, or a
// sample rate <= 0) has no proper design; the filter then takes the limit it
// tends to: a low-pass with cutoff <= 0 and a high-pass with cutoff >= Fs/2
// block everything (sections with all-zero coefficients), a low-pass with
// cutoff >= Fs/2 and a high-pass with cutoff <= 0 pass everything (no
// section runs). A sample rate <= 0 also passes everything. Either way no
// coefficient is ever non-finite.
ButterworthDesign designButterworth(FilterKind kind, std::int32_t cutoffHz, std::int32_t order,
                                    std::int32_t sampleRateHz);

// Kernel: runs `work` through sections[0..n) in turn, each over the whole
// span, updating the state. n = sections.size() = state.size(). The plain
// loop, kept as the reference of the wavefront below.
void runButterworthSections(FilterKind kind, std::span<const ButterworthSection> sections,
                            std::span<BiquadState> state, std::span<float> work);

// A section as a lane of the wavefront kernel.
SectionLane butterworthLane(FilterKind kind, const ButterworthSection& s);

// The same as runButterworthSections, bit for bit, as a wavefront at the
// given SIMD width (the blocks use kernelWidth(SimdKernel::SectionWavefront)).
void runButterworthWavefront(SimdWidth width, FilterKind kind, std::span<const ButterworthSection> sections,
                             std::span<BiquadState> state, std::span<float> work);

// The block. Pins: `samples` (the SampleBuffer), `sampleRate`, `frameCount`,
// `cutoff`, `order` (read by design(), in the order cutoff, order, sample
// rate, frame count), `leftOn`, `rightOn` (read by process(): leftOn, then
// samples if enabled, rightOn, then samples again if enabled). `done` fires
// empty at the end of every process().
class ButterworthFilter {
 public:
  DataPin samples, sampleRate, frameCount, cutoff, order, leftOn, rightOn;
  EventLink done;

  ButterworthFilter(const ButterworthFilter&) = delete;
  ButterworthFilter& operator=(const ButterworthFilter&) = delete;

  // User-interface thread.
  void design(TData in = {});

  // Streaming thread.
  void process(TData in = {});

  FilterKind kind() const { return kind_; }
  FilterOutput output() const { return output_; }

 protected:
  friend class BandPass;     // runs its two filters as one cascade
  friend class LimiterBand;  // runs its two filters as lanes of the seven-band kernel

  ButterworthFilter(FilterKind kind, FilterOutput output) : kind_(kind), output_(output) {}

 private:
  // Everything design() latches, handed over whole.
  struct Latched {
    std::int32_t frameCount = 0;  // 0..10000: process() handles this many frames
    ButterworthDesign design;
  };

  void adoptDesign();
  void runPass(const SampleAccess& s, std::int32_t offset, std::span<BiquadState> state);

  FilterKind kind_;
  FilterOutput output_;
  Handover<Latched> handover_;
  // Streaming thread only.
  std::array<BiquadState, kButterworthMaxSections> left_{};
  std::array<BiquadState, kButterworthMaxSections> right_{};
  // One channel's frames of the pass: scratch, loaded before it is read, so
  // left unzeroed (the pages past a block's frames are never touched).
  std::array<float, kMaxFrames> work_;
};

class ButterworthLowPass final : public ButterworthFilter {
 public:
  explicit ButterworthLowPass(FilterOutput output) : ButterworthFilter(FilterKind::LowPass, output) {}
};

class ButterworthHighPass final : public ButterworthFilter {
 public:
  explicit ButterworthHighPass(FilterOutput output) : ButterworthFilter(FilterKind::HighPass, output) {}
};

}  // namespace orv
