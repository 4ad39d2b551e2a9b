#pragma once
// Look-ahead RMS compressor for the transmit speech.
//
// A detector measures the RMS of a short window that lies a few
// milliseconds ahead of the current frame, smooths it with separate attack
// and release coefficients into the envelope e, and the gain falls linearly
// as e rises above the threshold: g = G - (level(e) - T)·S, with the make-up
// gain G pulled afresh for every frame (or once for a chunk of frames where
// its pin reads a number held in memory, which no pull can change). The
// detector only ever looks at the input: every window sample is read
// before its frame is scaled.
//
// Threads: init() runs on the user-interface thread and hands the latched
// sample rate and frame count over without a lock; process() adopts them at
// its next start and restarts the envelope there. The envelope lives on the
// streaming side only.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "base/Handover.h"
#include "base/Numeric.h"
#include "base/Params.h"

namespace orv {

// One call's settings, converted from the window's units.
struct CompressorParams {
  double threshold = 0.0;            // T: Tresh / 100, on the scale of compressorLevel()
  double slope = 0.0;                // S: Slope / 100, gain drop per unit of that scale
  double attackCoeff = 0.0;          // exp(-1 / (fs · attack_s))
  double releaseCoeff = 0.0;         // exp(-1 / (fs · release_s))
  std::int64_t lookAheadFrames = 0;  // D = trunc(fs · look-ahead_s)
  std::int64_t windowFrames = 0;     // N = trunc(fs · window_s)
};

CompressorParams compressorParams(std::int32_t sampleRateHz, double thresholdPercent, double slopePercent,
                                  double lookAheadMs, double windowMs, double attackMs, double releaseMs);

// Where the envelope (RMS in sample units) sits on the threshold's 0..1
// scale. See the definition for the choice of scale.
double compressorLevel(double envelope);

// The gain for the current envelope and make-up gain; never negative.
double compressorGain(double makeUpGain, double envelope, const CompressorParams& p);

// The detector of frame k: RMS of the N frames starting D frames ahead,
// frames at or beyond the end of the buffer counting as 0.
double lookAheadRms(std::span<const float> x, std::int64_t k, const CompressorParams& p);

// The detector over one buffer, frame after frame: the same value as
// lookAheadRms(x, k, p), kept as a running sum of the window's squares
// instead of summing the whole window at every frame. The buffer's samples
// are integers, so their squares and the window sums are integers that a
// double holds exactly, in any order of addition: the running sum gives
// the summed window bit for bit. A buffer where that does not hold (a
// sample that is not an integer, or so large that a window sum could leave
// the exact range) takes lookAheadRms() at every frame.
class LookAheadDetector {
 public:
  LookAheadDetector(std::span<const float> x, const CompressorParams& p);

  // The detector of frame k; call it for k = 0, 1, 2, ... in turn, each
  // before frame k is scaled (the window never reaches back behind k).
  double rms(std::int64_t k) {
    if (!exact_) return lookAheadRms(x_, k, p_);
    const double r = std::sqrt(static_cast<double>(sum_) / static_cast<double>(p_.windowFrames));
    // The window of frame k + 1: frame k + D leaves, k + D + N enters.
    const std::int64_t leaving = k + p_.lookAheadFrames;
    const std::int64_t entering = leaving + p_.windowFrames;
    if (leaving < n_) sum_ -= square(leaving);
    if (entering < n_) sum_ += square(entering);
    return r;
  }

  // rms(k), ..., rms(k + count − 1) into r[0..count).
  void rmsChunk(std::int64_t k, int count, double* r);

 private:
  std::int64_t square(std::int64_t i) const {
    const auto v = static_cast<std::int64_t>(x_[static_cast<std::size_t>(i)]);
    return v * v;
  }

  std::span<const float> x_;
  const CompressorParams& p_;
  std::int64_t n_;
  bool exact_ = false;
  std::int64_t sum_ = 0;  // the squares of the current frame's window
};

// Whether the envelope lies so far below the threshold that
// compressorLevel() cannot exceed it: the gain is then the make-up gain,
// without a logarithm. Only a clear margin counts; an envelope near the
// threshold takes the full law.
class QuietBelowThreshold {
 public:
  explicit QuietBelowThreshold(const CompressorParams& p);
  bool operator()(double envelope) const { return envelope < below_; }
  double below() const { return below_; }

 private:
  double below_ = -1.0;  // never, unless the constructor finds a margin
};

// The gain law over many frames at once, without calling the logarithm
// where it need not. The output of a frame is float32(x · g): only the
// float32 it rounds to counts, not every bit of g. So the law is evaluated
// with a fast logarithm whose error is bounded far below that of float32,
// the product is formed from it, and where the whole interval the exact
// product can lie in rounds to one float32 that float32 is the result; a
// frame where the interval straddles a rounding boundary (rare), or whose
// values lie outside the ranges the error bound covers, takes
// compressorGain() itself. Frames quietly below the threshold take the
// make-up gain exactly. Either way each output is the one the frame-by-frame
// law gives, bit for bit.
struct CompressorGainLaw {
  explicit CompressorGainLaw(const CompressorParams& p);

  CompressorParams params;
  double below = -1.0;      // QuietBelowThreshold's bound
  double floorSlope = 0.0;  // k·S of compressorGain(), computed as it does
  double levelPerLn = 0.0;  // compressorLevel(e) = levelPerLn·ln e + levelAtOne
  double levelAtOne = 0.0;
  bool estimates = false;  // whether the settings let the fast law run at all
};

// For i < count in turn: the envelope smoothed towards the detector value
// env[i] (env[i] becomes the envelope), then frames[i] = float32(frames[i]
// · g_i), g_i the gain of that envelope and makeUp[i]. `envelope` carries
// the envelope in and out.
void smoothAndApplyCompressorGains(const CompressorGainLaw& law, double* env, const double* makeUp,
                                   float* frames, int count, double& envelope);

// The frames one pass of compressFrames() works on at a time.
constexpr int kCompressorChunk = 256;

// How often compressFrames() asks for the make-up gain: once per frame, or
// once per chunk for all of its frames, where every frame's answer would
// be the first one's (or another thread's store landing at the chunk's
// start instead of somewhere inside it; see DataPin::readsStoredNumber()).
// A pull through the pin per frame costs about 10 cycles, as much as the
// rest of the frame's gain law.
enum class MakeUpPulls { PerFrame, PerChunk };

// Kernel: compresses the frames of one buffer in place. `envelope` carries
// from call to call; `makeUpGain()` is asked in frame order, as `pulls`
// says. A chunk of frames at a time: the detector of each frame, the
// envelope (a serial chain, nothing else on it), the make-up gains, then
// the gains applied; each frame is still scaled only after every detector
// window that reaches it has been read.
template <class MakeUpGain>
void compressFrames(std::span<float> x, const CompressorParams& p, double& envelope, MakeUpGain&& makeUpGain,
                    MakeUpPulls pulls = MakeUpPulls::PerFrame) {
  const std::int64_t n = static_cast<std::int64_t>(x.size());
  LookAheadDetector detector(x, p);
  const CompressorGainLaw law(p);
  std::array<double, kCompressorChunk> env, makeUp;
  for (std::int64_t first = 0; first < n; first += kCompressorChunk) {
    const int count = static_cast<int>(std::min<std::int64_t>(n - first, kCompressorChunk));
    detector.rmsChunk(first, count, env.data());
    if (pulls == MakeUpPulls::PerChunk) {
      std::fill_n(makeUp.begin(), count, makeUpGain());
    } else {
      for (int i = 0; i < count; ++i) makeUp[static_cast<std::size_t>(i)] = makeUpGain();
    }
    smoothAndApplyCompressorGains(law, env.data(), makeUp.data(), x.data() + first, count, envelope);
  }
}

// The block. Pins: `sampleRate`, `frameCount` (read by init(), in that
// order); `enable` (process() works when it is above 0), then `channel`,
// `threshold` (percent), `slope` (percent), `lookAhead` (ms), `window` (ms),
// `attack` (ms), `release` (ms), `samples`, and `makeUpGain` once per frame
// (once per chunk of frames where it reads a number held in memory).
// `done` fires empty at the end of every process(). No clamping.
//
// Holds a 40 KB work array: a member of a container created once.
class CompressorBlock {
 public:
  DataPin samples, sampleRate, frameCount, enable, channel, threshold, slope, lookAhead, window, attack,
      release, makeUpGain;
  EventLink done;

  // User-interface thread: latch sample rate and frame count; the envelope
  // restarts from 0 when process() adopts them.
  void init(TData in = {});

  // Streaming thread.
  void process(TData in = {});

 private:
  struct Latched {
    std::int32_t sampleRate = 0;
    std::int32_t frameCount = 0;  // 0..kMaxFrames
  };

  Handover<Latched> handover_;
  double envelope_ = 0.0;  // streaming thread only
  // The channel's frames of one call: scratch, loaded before it is read, so
  // left unzeroed (the pages past a block's frames are never touched).
  std::array<float, kMaxFrames> frames_;
};

}  // namespace orv
