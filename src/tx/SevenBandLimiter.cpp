/*
 * Limits the right channel in one of two ways chosen by switches. In the first, seven bands each
 * filter a work copy that the BandAccumulator reloads from the input, and their results are summed
 * and stored clamped. In the second, the phase limiter runs, followed by an output low-pass. When
 * a SIMD kernel fits every band's current filter design, the seven bands run in one pass instead,
 * borrowing each band's sections and state and returning state, sums and work copy.
 */
#include "tx/SevenBandLimiter.h"

#include <algorithm>
#include <cstdint>

#include "base/Numeric.h"

namespace orv {

// n = 3 with mode 1 gives first 1, step 2, end 6, so the walk visits indices 1, 3 and 5; mode 2
// walks 0 to 5. Only enable 0 or below returns false; an unknown mode returns true with end 0, so
// the caller walks nothing yet still fires.
bool BandAccumulator::readWalk(TData& in, Walk& w) {
  w.array = readArrayParam(samples);
  const std::int32_t n = clampFrameCount(readIntParam(in, frameCount, 0));
  const std::int32_t m = readIntParam(in, mode, 0);
  if (readIntParam(in, enable, 0) <= 0) return false;
  w.end = 2 * n;
  if (m == 0 || m == 1) {
    w.first = m;
    w.step = 2;
  } else if (m == 2) {
    w.first = 0;
    w.step = 1;
  } else {
    w.end = 0;  // no index set for this mode
  }
  return true;
}

// Without an array nothing is copied but loaded still fires, so the next band filters the previous
// work copy.
void BandAccumulator::load(TData in) {
  Walk w;
  if (!readWalk(in, w)) return;
  if (w.array) {
    const SampleAccess s(*w.array);
    for (std::int32_t i = w.first; i < w.end; i += w.step) work_[i] = s.get(i);
  }
  fire(loaded);
}

void BandAccumulator::accumulate(TData in) {
  Walk w;
  if (!readWalk(in, w)) return;
  for (std::int32_t i = w.first; i < w.end; i += w.step) {
    // In the chain A stays within 7 × 32767; repeated accumulation without
    // a store saturates instead of overflowing.
    const std::int64_t sum = static_cast<std::int64_t>(acc_[i]) + work_[i];
    // Example: 2147483640 plus 10 is 2147483650 in 64 bits, stored as INT32_MAX rather than
    // wrapping.
    acc_[i] = sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(sum));
  }
  fire(accumulated);
}

void BandAccumulator::store(TData in) {
  Walk w;
  if (!readWalk(in, w)) return;
  // The sum is cleared even when there is no buffer to write it to, so the
  // next block never starts from this block's bands.
  if (w.array) {
    const SampleAccess s(*w.array);
    for (std::int32_t i = w.first; i < w.end; i += w.step) s.set(i, clampSample(acc_[i]));
  }
  // Clearing comes after writing because the written value is read from acc_.
  for (std::int32_t i = w.first; i < w.end; i += w.step) acc_[i] = 0;
  fire(stored);
}

// Frame f sits at index 2f + 1, so n = 2 reads acc_[1] and acc_[3]; sum must hold at least n
// values.
void BandAccumulator::sumsBefore(std::int32_t n, std::span<std::int32_t> sum) const {
  for (std::int32_t f = 0; f < n; ++f)
    sum[static_cast<std::size_t>(f)] = acc_[static_cast<std::size_t>(2 * f + 1)];
}

// Leaves work_ holding the last band's output and acc_ cleared, as the element chain would, so a
// later block on the elements starts from the same state; samples must reach index 2n - 1.
void BandAccumulator::storeBands(std::int32_t* samples, std::int32_t n, std::span<const std::int32_t> sum,
                                 std::span<const std::int32_t> last) {
  for (std::int32_t f = 0; f < n; ++f) {
    const auto i = static_cast<std::size_t>(2 * f + 1);
    samples[i] = clampSample(sum[static_cast<std::size_t>(f)]);
    acc_[i] = 0;
    work_[i] = last[static_cast<std::size_t>(f)];
  }
}

LimiterBand::LimiterBand(BandEdges edges)
    : lowEdge_(Constant::ofInt(edges.lowHz)), highEdge_(Constant::ofInt(edges.highHz)) {
  wire();
}

// Every route of the band, in one place.
void LimiterBand::wire() {
  // Every stage acts in place on the right channel of the same samples pin, each done event
  // starting the next; the low-pass done is the band's done.
  drive_.samples = pullFrom(samples);
  drive_.frameCount = pullFrom(frameCount);
  drive_.channel = right_.var();
  drive_.gain = pullFrom(clipDrive);
  drive_.done = EventLink::to<&ButterworthFilter::process>(highPass_);

  highPass_.samples = pullFrom(samples);
  highPass_.sampleRate = pullFrom(sampleRate);
  highPass_.frameCount = pullFrom(frameCount);
  highPass_.cutoff = lowEdge_.var();
  highPass_.order = order_.var();
  highPass_.leftOn = leftOff_.var();
  highPass_.rightOn = right_.var();
  highPass_.done = EventLink::to<&ClipBlock::process>(clip_);

  clip_.samples = pullFrom(samples);
  clip_.frameCount = pullFrom(frameCount);
  clip_.channel = right_.var();
  clip_.limit = pullFrom(clipLevel);
  clip_.done = EventLink::to<&ButterworthFilter::process>(lowPass_);

  lowPass_.samples = pullFrom(samples);
  lowPass_.sampleRate = pullFrom(sampleRate);
  lowPass_.frameCount = pullFrom(frameCount);
  lowPass_.cutoff = highEdge_.var();
  lowPass_.order = order_.var();
  lowPass_.leftOn = leftOff_.var();
  lowPass_.rightOn = right_.var();
  lowPass_.done = forwardTo(done);
}

void LimiterBand::init(TData in) {
  highPass_.design(in);
  lowPass_.design(in);
}

void LimiterBand::process(TData in) { drive_.process(in); }

// Both pending designs are adopted before the check, so even a false return leaves them adopted.
// Lane entries below kLimiterBandSections are the high-pass sections and states, the next ones the
// low-pass, in element order.
bool LimiterBand::takeLane(std::int32_t frames, std::array<SectionLane, kLimiterBandStages>& lane,
                           std::array<BiquadState, kLimiterBandStages>& state) {
  highPass_.adoptDesign();
  lowPass_.adoptDesign();
  const auto& hp = highPass_.handover_.current();
  const auto& lp = lowPass_.handover_.current();
  constexpr auto sections = static_cast<std::int32_t>(kLimiterBandSections);
  if (hp.frameCount != frames || lp.frameCount != frames || hp.design.sections != sections ||
      lp.design.sections != sections) {
    return false;
  }
  for (std::size_t k = 0; k < kLimiterBandSections; ++k) {
    lane[k] = butterworthLane(FilterKind::HighPass, hp.design.section[k]);
    state[k] = highPass_.right_[k];
    lane[kLimiterBandSections + k] = butterworthLane(FilterKind::LowPass, lp.design.section[k]);
    state[kLimiterBandSections + k] = lowPass_.right_[k];
  }
  return true;
}

// Same layout as takeLane(): the first half goes to the high-pass, the second half to the
// low-pass.
void LimiterBand::keepLane(const std::array<BiquadState, kLimiterBandStages>& state) {
  std::copy_n(state.begin(), kLimiterBandSections, highPass_.right_.begin());
  std::copy_n(state.begin() + kLimiterBandSections, kLimiterBandSections, lowPass_.right_.begin());
}

SevenBandLimiter::SevenBandLimiter() { wire(); }

// Every route of the container, in one place.
void SevenBandLimiter::wire() {
  // One link for every way out: clip off, the accumulator's store and the output low-pass.
  const EventLink finish = forwardTo(done);

  clipSwitch_.route = pullFrom(clipOn);
  clipSwitch_.out0 = finish;
  clipSwitch_.out1 = EventLink::to<&RouteSwitch::select>(pathSwitch_);

  pathSwitch_.route = pullFrom(phaseLimOn);
  pathSwitch_.out0 = EventLink::to<&SevenBandLimiter::runBands>(*this);
  pathSwitch_.out1 = EventLink::to<&PhaseLimiter::process>(phaseLimiter_);

  // Seven-band path: load, band 1, accumulate, load, band 2, ..., band 7,
  // accumulate, store.
  accumulator_.samples = pullFrom(samples);
  accumulator_.frameCount = pullFrom(frameCount);
  accumulator_.mode = one_.var();  // odd indices: the right channel
  accumulator_.enable = one_.var();
  accumulator_.stored = finish;
  // load before each band gives it a fresh copy of the input rather than the previous band's
  // output; accumulate after each band runs before the next load overwrites the work copy.
  const EventLink load = EventLink::to<&BandAccumulator::load>(accumulator_);
  const EventLink accumulate = EventLink::to<&BandAccumulator::accumulate>(accumulator_);
  startBands_.out[0] = load;
  startBands_.out[1] = EventLink::to<&LimiterBand::process>(bands_[0]);
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    LimiterBand& band = bands_[k];
    // Bands work on the accumulator's work copy, so the buffer itself changes only at store.
    band.samples = EventLink::to<&BandAccumulator::workVar>(accumulator_);
    band.sampleRate = pullFrom(sampleRate);
    band.frameCount = pullFrom(frameCount);
    band.clipLevel = pullFrom(clipLevel);
    band.clipDrive = pullFrom(clipDrive);
    band.done = EventLink::to<&Hub<3>::in>(afterBand_[k]);
    afterBand_[k].out[0] = accumulate;
    if (k + 1 < bands_.size()) {
      afterBand_[k].out[1] = load;
      afterBand_[k].out[2] = EventLink::to<&LimiterBand::process>(bands_[k + 1]);
    } else {
      afterBand_[k].out[1] = EventLink::to<&BandAccumulator::store>(accumulator_);
    }
  }

  // Phase path: the phase limiter, then the 3000 Hz low-pass.
  phaseLimiter_.samples = pullFrom(samples);
  phaseLimiter_.sampleRate = pullFrom(sampleRate);
  phaseLimiter_.frameCount = pullFrom(frameCount);
  phaseLimiter_.alwaysOn = one_.var();
  phaseLimiter_.phaseLimLevel = pullFrom(phaseLimLevel);
  phaseLimiter_.phaseLimGain = pullFrom(phaseLimGain);
  phaseLimiter_.done = EventLink::to<&ButterworthFilter::process>(outputLowPass_);

  outputLowPass_.samples = pullFrom(samples);
  outputLowPass_.sampleRate = pullFrom(sampleRate);
  outputLowPass_.frameCount = pullFrom(frameCount);
  outputLowPass_.cutoff = outputCutoff_.var();
  outputLowPass_.order = outputOrder_.var();
  outputLowPass_.leftOn = zero_.var();
  outputLowPass_.rightOn = one_.var();
  outputLowPass_.done = finish;
}

void SevenBandLimiter::init(TData in) {
  for (LimiterBand& band : bands_) band.init(in);
  phaseLimiter_.init(in);
  outputLowPass_.design(in);
}

void SevenBandLimiter::process(TData in) { clipSwitch_.select(in); }

void SevenBandLimiter::runBands(TData in) {
  // The kernel path fires nothing from the accumulator, so done is fired here in place of its
  // stored event.
  if (runBandsAsOneKernel()) {
    fire(done);
    return;
  }
  startBands_.in(in);
}

// The seven bands in one pass when the kernel can stand in for the elements
// exactly; false when the elements are to run.
bool SevenBandLimiter::runBandsAsOneKernel() {
  const SimdWidth width = kernelWidth(SimdKernel::LimiterBands);
  if (width == SimdWidth::Plain) return false;
  // Without a buffer the elements still filter the stale work copy.
  ArrayHandle* array = readArrayParam(samples);
  if (!array) return false;
  const std::int32_t n = clampFrameCount(readIntParam(frameCount));
  // Plain int32 storage covering indices 1 to 2n - 1; null sends the block to the elements.
  std::int32_t* p = SampleAccess(*array).storageFor(1, 2 * n - 1);
  if (!p) return false;
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    // A false from band k leaves earlier bands' designs adopted and the tables partly filled; the
    // elements then run with those designs.
    if (!bands_[k].takeLane(n, kernelDesign_.band[k], kernelState_.band[k])) return false;
  }
  const double drive = readRealParam(clipDrive);
  // clipLevel 0.5 gives 16383.5, truncated to 16383.
  const std::int32_t limit = truncToInt(readRealParam(clipLevel) * 32767.0);  // as the clipper takes it

  const auto frames = static_cast<std::size_t>(n);
  const std::span<float> driven = std::span(driven_).first(frames);
  const std::span<std::int32_t> sum = std::span(sum_).first(frames), last = std::span(last_).first(frames);
  // Every band drives the same fresh copy: the gain block's integer result,
  // loaded as float32 by the high-passes.
  for (std::size_t f = 0; f < frames; ++f) driven[f] = static_cast<float>(gainSample(p[2 * f + 1], drive));
  // The kernel adds the bands onto the accumulator's current right-channel values.
  accumulator_.sumsBefore(n, sum);
  runLimiterBands(width, kernelDesign_, kernelState_, driven, limit, sum, last);
  for (std::size_t k = 0; k < bands_.size(); ++k) bands_[k].keepLane(kernelState_.band[k]);
  accumulator_.storeBands(p, n, sum, last);
  return true;
}

}  // namespace orv
