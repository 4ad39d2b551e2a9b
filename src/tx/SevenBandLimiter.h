#pragma once
// The limiter section of the transmit chain. Switched on, it either splits
// the signal into seven adjacent bands between 110 and 3000 Hz, drives and
// hard-clips each band on its own, band-limits the clipped band again and
// sums the seven results, or hands the buffer to the phase limiter followed
// by a 3000 Hz low-pass. Clipping each band separately keeps the
// intermodulation of one band out of the others; the second band filter
// removes most of the harmonics the clipper made.

#include <array>
#include <cstdint>
#include <span>

#include "base/Elements.h"
#include "base/Params.h"
#include "dsp/Butterworth.h"
#include "dsp/SmallBlocks.h"
#include "tx/LimiterBands.h"
#include "tx/PhaseLimiter.h"

namespace orv {

// The band work copy W and the accumulator A of the seven-band path, both
// 20001 int32 values indexed like the SampleBuffer, all zero at start.
//
// Every operation pulls, in this order, `samples`, `frameCount`, `mode`
// (0 even indices, 1 odd indices, 2 every index, each up to 2n-1; any other
// value walks no index) and `enable`; with enable 0 or below it returns at
// once and fires nothing.
//   load():       W[i] = sample i; fires `loaded`.
//   accumulate(): A[i] = A[i] + W[i]; fires `accumulated`.
//   store():      A[i] clamped to -32767..32767, sample i = A[i], A[i] = 0;
//                 fires `stored`.
// Without a sample array load() and store() touch nothing and still fire.
// The var point workVar() offers W as an array (get W[i]; set stores the
// value converted to an integer, reals rounded half to even; no element
// count), always the same handle.
class BandAccumulator {
 public:
  static constexpr std::int32_t kSize = 20001;

  DataPin samples, frameCount, mode, enable;
  EventLink loaded, accumulated, stored;

  BandAccumulator() : view_(work_.data(), kSize) {}
  BandAccumulator(const BandAccumulator&) = delete;
  BandAccumulator& operator=(const BandAccumulator&) = delete;

  void load(TData in);
  void accumulate(TData in);
  void store(TData in);
  void workVar(TData& out) { out = TData::ofArray(&view_); }

  const std::array<std::int32_t, kSize>& work() const { return work_; }
  const std::array<std::int32_t, kSize>& accumulator() const { return acc_; }

  // The seven bands run as one kernel instead of load, band, accumulate ×7
  // and store on the odd indices of n frames: sumsBefore() gives each
  // frame's accumulator value the kernel starts from; storeBands() writes
  // what store() would (sample = the clamped sum, A cleared) and leaves W
  // as the last band left it. Neither fires anything.
  void sumsBefore(std::int32_t n, std::span<std::int32_t> sum) const;
  void storeBands(std::int32_t* samples, std::int32_t n, std::span<const std::int32_t> sum,
                  std::span<const std::int32_t> last);

 private:
  // The index walk of one operation; false when the operation is disabled.
  struct Walk {
    ArrayHandle* array = nullptr;
    std::int32_t first = 0;
    std::int32_t step = 1;
    std::int32_t end = 0;  // one past the last index
  };
  bool readWalk(TData& in, Walk& w);

  std::array<std::int32_t, kSize> work_{};
  std::array<std::int32_t, kSize> acc_{};
  Int32ArrayHandle view_;
};

// The band edges in Hz, band 1 to band 7; adjacent bands share an edge.
struct BandEdges {
  std::int32_t lowHz;
  std::int32_t highHz;
};
constexpr std::array<BandEdges, 7> kLimiterBandEdges{
    {{1875, 3000}, {1170, 1875}, {730, 1170}, {460, 730}, {285, 460}, {180, 285}, {110, 180}}};

// One band: drive (gain block, × clipDrive, truncated and clamped), a
// 10th-order high-pass at the lower edge, a clipper at clipLevel, a
// 10th-order low-pass at the upper edge, all on the right channel of the
// array at `samples` (the accumulator's work copy), so every intermediate
// result is an integer.
//
// init() designs the high-pass, then the low-pass, both from zero state.
class LimiterBand {
 public:
  DataPin samples, sampleRate, frameCount, clipLevel, clipDrive;
  EventLink done;

  explicit LimiterBand(BandEdges edges);
  LimiterBand(const LimiterBand&) = delete;
  LimiterBand& operator=(const LimiterBand&) = delete;

  void init(TData in = {});
  void process(TData in = {});

  // The band as one lane of the seven-band kernel: adopts the filters'
  // pending designs (as their own process() would) and fills in their
  // sections and right-channel state; false unless both filters run five
  // sections over `frames` frames, in which case the elements must run.
  bool takeLane(std::int32_t frames, std::array<SectionLane, kLimiterBandStages>& lane,
                std::array<BiquadState, kLimiterBandStages>& state);
  // The state the kernel left, back into the filters.
  void keepLane(const std::array<BiquadState, kLimiterBandStages>& state);

 private:
  void wire();

  GainBlock drive_;
  ButterworthHighPass highPass_{FilterOutput::Plain};
  ClipBlock clip_;
  ButterworthLowPass lowPass_{FilterOutput::Plain};
  Constant right_ = Constant::ofInt(1);
  Constant leftOff_ = Constant::ofInt(0);
  Constant order_ = Constant::ofInt(10);
  Constant lowEdge_;
  Constant highEdge_;
};

// The container.
//
// init() sets up bands 1..7, the phase limiter, then the output low-pass.
//
// process(): clipOn 0 passes the buffer on untouched; 1 goes on to the
// phaseLimOn switch: 0 runs the seven bands (for each band: load a fresh
// copy, process it, accumulate it; after band 7 store the clamped sum), 1
// runs the phase limiter and then the 3000 Hz low-pass (order 10, right
// channel, unclamped). A switch value other than 0 or 1 ends the chain.
//
// At any SIMD width but Plain the seven bands run as one kernel
// (runLimiterBands) with the same results, filter states and work copy as
// the elements; it reads each pin once per buffer where the elements read
// it once per band. The elements run instead whenever the kernel cannot
// stand in for them exactly: the plain width, no plain sample storage, or
// a filter whose design does not run five sections over the current frame
// count.
//
// About 1.2 MB of tables: create it once (on the heap or as a member of a
// container that is), never on the stack.
class SevenBandLimiter {
 public:
  DataPin samples, sampleRate, frameCount, clipOn, clipLevel, clipDrive, phaseLimOn, phaseLimLevel,
      phaseLimGain;
  EventLink done;

  SevenBandLimiter();
  SevenBandLimiter(const SevenBandLimiter&) = delete;
  SevenBandLimiter& operator=(const SevenBandLimiter&) = delete;

  void init(TData in = {});
  void process(TData in = {});

  const BandAccumulator& accumulator() const { return accumulator_; }

 private:
  void wire();
  void runBands(TData in);
  bool runBandsAsOneKernel();

  RouteSwitch clipSwitch_;
  RouteSwitch pathSwitch_;
  BandAccumulator accumulator_;
  std::array<LimiterBand, 7> bands_{LimiterBand(kLimiterBandEdges[0]), LimiterBand(kLimiterBandEdges[1]),
                                    LimiterBand(kLimiterBandEdges[2]), LimiterBand(kLimiterBandEdges[3]),
                                    LimiterBand(kLimiterBandEdges[4]), LimiterBand(kLimiterBandEdges[5]),
                                    LimiterBand(kLimiterBandEdges[6])};
  Hub<2> startBands_;                // load, band 1
  std::array<Hub<3>, 7> afterBand_;  // accumulate, then load + next band, or store after band 7
  PhaseLimiter phaseLimiter_;
  ButterworthLowPass outputLowPass_{FilterOutput::Plain};
  Constant one_ = Constant::ofInt(1);
  Constant zero_ = Constant::ofInt(0);
  Constant outputCutoff_ = Constant::ofInt(3000);
  Constant outputOrder_ = Constant::ofInt(10);

  // The kernel's tables (streaming thread only).
  LimiterBandsDesign kernelDesign_;
  LimiterBandsState kernelState_;
  // Scratch of one block, every frame written before it is read: left
  // unzeroed, so the pages past a block's frames are never touched.
  std::array<float, kMaxFrames> driven_;
  std::array<std::int32_t, kMaxFrames> sum_;
  std::array<std::int32_t, kMaxFrames> last_;
};

}  // namespace orv
