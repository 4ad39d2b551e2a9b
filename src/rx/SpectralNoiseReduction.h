#pragma once
// Spectral noise reduction: the second mode of the receive chain's noise
// reduction, for speech.
//
// The channel is cut into 512-point frames with a hop of 256 (so the
// 2048-frame block is eight hops and no block waits for the next), each
// frame is weighted by a square-root Hann window, transformed, given a gain
// per bin and overlap-added back through the same window. The added delay is
// one frame (512 samples).
//
// Per bin:
// - the noise power is tracked from the speech-presence probability of the
//   bin (a bin that is most likely noise updates the estimate, one that is
//   most likely speech keeps it), with a guard against the estimate getting
//   stuck low when the noise grows, and a cap that keeps a narrow peak (a
//   carrier, a long vowel harmonic) from being taken for noise;
// - the a-priori SNR is estimated decision-directed from the previous
//   frame's clean estimate, which smooths it and keeps musical noise low;
// - the gain is the Wiener gain of that a-priori SNR, weighted towards
//   the floor (the most the mode may take off) where speech is unlikely;
//   whether speech is likely is judged on the bin's neighbourhood in time
//   and frequency, so that what is left in pauses is the input noise, the
//   floor quieter, not warbling tones. A click (an impulse a few
//   milliseconds long) moves neither the noise estimate nor that judgement.
//   Every threshold is a ratio to the tracked noise, so the result does not
//   depend on the input level.
//
// Nothing here allocates or plans once constructed: the FFT plans and the
// buffers are made in the constructor. The block below builds its
// estimator only when the spectral mode is first chosen, so a run that never
// chooses it never pays for the planner.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "base/Params.h"
#include "base/SampleBuffer.h"

namespace orv {

class SpectralEstimator {
 public:
  static constexpr std::int32_t kFrame = 512;
  static constexpr std::int32_t kHop = 256;
  static constexpr std::int32_t kBins = kFrame / 2 + 1;
  static constexpr std::int32_t kDelay = kFrame;  // samples between input and output
  static constexpr double kMinReductionDb = 6.0;
  static constexpr double kMaxReductionDb = 30.0;

  SpectralEstimator();
  ~SpectralEstimator();
  SpectralEstimator(const SpectralEstimator&) = delete;
  SpectralEstimator& operator=(const SpectralEstimator&) = delete;

  // Starts over: empty frame buffers (the first kDelay output samples are
  // silence) and a noise estimate taken afresh from the first frames.
  void reset();
  // The most the gain may take off, in dB, kept within 6..30.
  void setReduction(double db);
  // Filters x in place; any length, the frames run on across calls.
  void run(std::span<float> x);

 private:
  void processFrame();
  void detectClick();
  void trackNoise();
  void applyGain();

  float* time_ = nullptr;    // kFrame samples, FFTW-aligned
  float* freq_ = nullptr;    // kBins complex values (interleaved)
  void* forward_ = nullptr;  // fftwf_plan
  void* inverse_ = nullptr;  // fftwf_plan

  std::array<float, kFrame> window_{};
  std::array<float, kFrame> input_{};    // the latest kFrame input samples
  std::array<float, kFrame> overlap_{};  // output being overlap-added
  std::array<float, kHop> output_{};     // the hop being handed out
  std::int32_t fill_ = 0;                // samples of the current hop taken in

  std::array<float, kBins> power_{};       // |Y|^2 of the frame
  std::array<float, kBins> noise_{};       // noise power estimate
  std::array<float, kBins> presence_{};    // smoothed speech presence (stuck guard)
  std::array<float, kBins> cleanPower_{};  // previous frame's |G Y|^2
  std::array<float, kBins> gain_{};
  std::array<float, kBins> gamma_{};        // a-posteriori SNR the gain sees
  std::array<float, kBins> xi_{};           // decision-directed a-priori SNR
  std::array<float, kBins> smoothedSnr_{};  // a-posteriori SNR smoothed over frames
  std::array<double, kBins + 1> sums_{};    // prefix sums over the bins
  std::array<std::int32_t, kBins> hold_{};  // frames the wide presence judgement stays lenient
  static constexpr std::int32_t kClickBlock = 32, kClickBlocks = kHop / kClickBlock,
                                kClickHistory = 4 * kClickBlocks;
  std::array<float, kClickHistory> blockEnergy_{};  // energies of the last stretches, oldest first
  bool click_ = false;                              // the frame holds a click
  bool clickBefore_ = false;                        // the previous hop held one
  std::int32_t frames_ = 0;  // frames since reset (the noise estimate starts from the first ones)
  float floorGain_ = 0.1f;
};

// The block on the receive chain's pins. `enable`: 0 off, 1 on, 2 computes
// but leaves the buffer alone (its output waits in aside() for a
// cross-fade). A call after one that did not run starts the estimator over;
// when it starts over while on, the block's output fades in from its input so
// that lighting it does not click.
//
// The estimator (its transform plans and buffers) is built by prepare(), on
// the user-interface thread, when the spectral mode is chosen; until then a
// call leaves the buffer alone as if the block were off, so the streaming
// thread never plans or allocates.
class SpectralNoiseReduction {
 public:
  static constexpr std::int32_t kOff = 0, kOn = 1, kAside = 2;

  DataPin samples, frameCount, channel, enable, reduction;
  EventLink done;

  // User-interface thread: builds the estimator if it is not built yet and
  // publishes it to the streaming thread. Blocks while FFTW plans.
  void prepare();
  bool prepared() const { return estimator_.load(std::memory_order_acquire) != nullptr; }

  void process(TData in = {});
  // A block in which the chain does not call process(): the next call
  // starts over.
  void rest() { ran_ = false; }

  // The cross-fade of a mode change: the channel becomes (1 - r) * channel
  // + r * aside, r rising over the frames along a raised cosine
  // (fadeIn) or falling (!fadeIn). Uses what the last kAside call left.
  void crossFade(bool fadeIn);

  SpectralNoiseReduction() = default;
  SpectralNoiseReduction(const SpectralNoiseReduction&) = delete;
  SpectralNoiseReduction& operator=(const SpectralNoiseReduction&) = delete;

 private:
  std::unique_ptr<SpectralEstimator> owned_;            // user-interface thread
  std::atomic<SpectralEstimator*> estimator_{nullptr};  // what the streaming thread sees
  std::array<float, SampleBuffer::kSize> work_{};
  std::array<float, SampleBuffer::kSize> dry_{};
  std::int32_t frames_ = 0;  // frames of the last run call
  std::int32_t offset_ = 0;
  ArrayHandle* array_ = nullptr;
  bool ran_ = false;  // the previous call ran the estimator
};

// The raised-cosine weight at frame f of n: 0 at the start, rising to 1.
float fadeWeight(std::int32_t f, std::int32_t n);

}  // namespace orv
