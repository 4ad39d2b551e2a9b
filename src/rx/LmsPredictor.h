#pragma once
// The adaptive linear predictor behind the notch and the noise reduction.
//
// Each frame is predicted from N older inputs taken after a decorrelation
// delay D (history entries D .. D+N-1), and the N weights follow a
// normalised least-mean-squares step. The notch outputs the prediction error
// (what is left once the steady tones are predicted away); the noise
// reduction outputs the prediction itself (the tonal part) and lets its
// weights leak so that they decay where nothing predictable remains.
//
// Every intermediate is rounded to float32 exactly where the predictor
// stores it; with -ffp-contract=off the double intermediates are the same
// on every build.

#include <array>
#include <cstdint>
#include <span>

#include "base/Handover.h"
#include "base/Params.h"

namespace orv {

enum class LmsFlavour { Notch, NoiseReduction };

// The numeric core, free of pins: the history and weight tables and the
// per-frame recurrence over a span of float32 samples.
class LmsPredictor {
 public:
  static constexpr std::int32_t kTableSize = 401;
  // About 32767^2: normalises the update to the 16-bit sample scale.
  static constexpr double kNormaliser = 1073741820.0;
  // The noise reduction's per-frame weight leak, stored as float32.
  static constexpr float kLeak = 0.9995f;

  // The order and delay the tables can hold: the delay is kept within
  // 0..400 and the order cut so that N + D <= 401. An order below 1 (or
  // none left after the cut) gives order 0: no predictor at all.
  struct Taps {
    std::int32_t order;
    std::int32_t delay;
  };
  static Taps fitTaps(std::int32_t order, std::int32_t delay);

  explicit LmsPredictor(LmsFlavour flavour) : flavour_(flavour) {}

  // The initialisation's clearing: history 0..N+D and weights 0..N (one
  // past the entries in use), each only when its upper index is not
  // negative, and never past the tables.
  void clear(std::int32_t order, std::int32_t delay);

  // Runs the recurrence over x in place: x[f] becomes the notch's
  // prediction error or the noise reduction's prediction. `taps` must come
  // from fitTaps; with order 0 nothing is done. Fast unless the plain
  // kernels are chosen (activeSimdWidth()).
  void run(std::span<float> x, Taps taps, double mu);

  // The plain kernel (shifting the history table every frame), kept as the
  // reference of the fast one: a sliding history window and the weight
  // update several weights at a time, bit for bit the same.
  void runPlain(std::span<float> x, Taps taps, double mu);
  void runFast(std::span<float> x, Taps taps, double mu);

  // A notch followed by a noise reduction over the notch's written-back
  // output (limited to -32767..32767 and truncated, as the buffer holds it):
  // the same as first.run(x) with that write-back and second.run(x), with
  // the notch's frame f+1 predicted alongside the noise reduction's frame f
  // so that their two serial sums overlap. x is left as the second's output
  // (before its own write-back).
  static void runPair(LmsPredictor& first, Taps firstTaps, double firstMu, LmsPredictor& second,
                      Taps secondTaps, double secondMu, std::span<float> x);

  // One step of runPair's two predictions: the serial sums of history
  // windows ha, hb against weights wa, wb over na, nb >= 1 taps, each
  // rounded to float32 at every tap, as the active width computes them.
  // Returns how many of the two its fast route could not vouch for and
  // recomputed the plain way.
  static int predictTwo(const float* ha, const float* wa, std::int32_t na, const float* hb, const float* wb,
                        std::int32_t nb, float& ya, float& yb);

  const std::array<float, kTableSize>& history() const { return h_; }
  const std::array<float, kTableSize>& weights() const { return w_; }

 private:
  class Pass;
  template <LmsFlavour F>
  void runFlavour(std::span<float> x, std::int32_t order, std::int32_t delay, double mu);
  double activeEnergy(std::int32_t order, std::int32_t delay) const;
  void restart();

  // Frames one fast pass slides its history window over; longer spans run
  // as several passes.
  static constexpr std::int32_t kSlideFrames = 10000;

  LmsFlavour flavour_;
  std::array<float, kTableSize> h_{};  // h_[0] the most recent input
  std::array<float, kTableSize> w_{};
  // The fast pass's history: the window h_[j] = slide_[base + j] moves one
  // entry down per frame instead of shifting the table.
  std::array<float, kSlideFrames + kTableSize> slide_{};
};

// What the initialisation hands from the user-interface thread to the
// streaming thread. Adopting it always clears history and weights.
struct LmsInitValues {
  std::int32_t frameCount = 0;
  std::int32_t delay = 0;
  std::int32_t order = 0;
  bool latchesOrder = false;  // the notch latches its order too
};

// Pins and the process call shared by both blocks. Holds a 20001-entry
// float work table: meant to be a member of a container created once.
class LmsBlock;

// The notch's process() and then the noise reduction's, as their done link
// would chain them (first.done is not fired: it is the link to second);
// when both run over the same channel the two predictors run as a pair
// (LmsPredictor::runPair). Fires second.done.
void runLmsPair(LmsBlock& first, LmsBlock& second, TData in = {});

class LmsBlock {
 public:
  DataPin samples, frameCount, channel, enable, order, mu, delay;
  EventLink done;

  // Acts when enable > 0: pulls mu, order, samples, channel in that order
  // and runs the predictor over the latched frame count. Disabled, history
  // and weights stay frozen. Fires done in every case.
  void process(TData in = {});

  const LmsPredictor& predictor() const { return predictor_; }
  // The delay the last adopted initialisation latched (streaming side).
  std::int32_t latchedDelay() const { return delay_; }

 protected:
  explicit LmsBlock(LmsFlavour flavour) : predictor_(flavour) {}
  // UI side: hand the latched values over to the next process call.
  void publishInit(const LmsInitValues& values) { handover_.publish(values); }

 private:
  friend void runLmsPair(LmsBlock& first, LmsBlock& second, TData in);

  // What one process call runs, after it adopted a pending initialisation
  // and pulled its pins; array is null when it runs nothing.
  struct Call {
    ArrayHandle* array = nullptr;
    std::int32_t offset = 0;
    LmsPredictor::Taps taps{};
  };
  Call begin(TData& in);
  std::span<float> frames();  // the latched frames of the work table
  void run(const Call& c);    // load, predict, write back (limited)

  Handover<LmsInitValues> handover_;
  LmsPredictor predictor_;
  std::array<float, 20001> x_{};
  // Streaming-side state: only process() touches these.
  std::int32_t frames_ = 0;
  std::int32_t delay_ = 0;
  std::int32_t order_ = 0;
  double mu_ = 0.0;
};

}  // namespace orv
