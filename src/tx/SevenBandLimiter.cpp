#include "tx/SevenBandLimiter.h"

#include "dsp/Numeric.h"
#include "tx/TxSupport.h"

namespace orv {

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

void BandAccumulator::load(TData& in) {
  Walk w;
  if (!readWalk(in, w)) return;
  if (w.array) {
    const SampleAccess s(*w.array);
    for (std::int32_t i = w.first; i < w.end; i += w.step) work_[i] = s.get(i);
  }
  fire(loaded);
}

void BandAccumulator::accumulate(TData& in) {
  Walk w;
  if (!readWalk(in, w)) return;
  for (std::int32_t i = w.first; i < w.end; i += w.step) {
    // In the chain A stays within 7 × 32767; repeated accumulation without
    // a store saturates instead of overflowing.
    const std::int64_t sum = static_cast<std::int64_t>(acc_[i]) + work_[i];
    acc_[i] = sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(sum));
  }
  fire(accumulated);
}

void BandAccumulator::store(TData& in) {
  Walk w;
  if (!readWalk(in, w)) return;
  if (w.array) {
    const SampleAccess s(*w.array);
    for (std::int32_t i = w.first; i < w.end; i += w.step) {
      acc_[i] = clampSample(acc_[i]);
      s.set(i, acc_[i]);
      acc_[i] = 0;
    }
  }
  fire(stored);
}

LimiterBand::LimiterBand(BandEdges edges)
    : lowEdge_(Constant::ofInt(edges.lowHz)), highEdge_(Constant::ofInt(edges.highHz)) {
  wire();
}

// Every route of the band, in one place.
void LimiterBand::wire() {
  drive_.samples = forwardPin(samples);
  drive_.frameCount = forwardPin(frameCount);
  drive_.channel = right_.var();
  drive_.gain = forwardPin(clipDrive);
  drive_.done = workPoint<ButterworthFilter, &ButterworthFilter::process>(highPass_);

  highPass_.samples = forwardPin(samples);
  highPass_.sampleRate = forwardPin(sampleRate);
  highPass_.frameCount = forwardPin(frameCount);
  highPass_.cutoff = lowEdge_.var();
  highPass_.order = order_.var();
  highPass_.leftOn = leftOff_.var();
  highPass_.rightOn = right_.var();
  highPass_.done = workPoint<ClipBlock, &ClipBlock::process>(clip_);

  clip_.samples = forwardPin(samples);
  clip_.frameCount = forwardPin(frameCount);
  clip_.channel = right_.var();
  clip_.limit = forwardPin(clipLevel);
  clip_.done = workPoint<ButterworthFilter, &ButterworthFilter::process>(lowPass_);

  lowPass_.samples = forwardPin(samples);
  lowPass_.sampleRate = forwardPin(sampleRate);
  lowPass_.frameCount = forwardPin(frameCount);
  lowPass_.cutoff = highEdge_.var();
  lowPass_.order = order_.var();
  lowPass_.leftOn = leftOff_.var();
  lowPass_.rightOn = right_.var();
  lowPass_.done = EventLink::to<&LimiterBand::finished>(*this);
}

void LimiterBand::init(TData& in) {
  highPass_.design(in);
  lowPass_.design(in);
}

void LimiterBand::process(TData& in) { drive_.process(in); }

SevenBandLimiter::SevenBandLimiter() { wire(); }

// Every route of the container, in one place.
void SevenBandLimiter::wire() {
  const EventLink finish = EventLink::to<&SevenBandLimiter::finished>(*this);

  clipSwitch_.route = forwardPin(clipOn);
  clipSwitch_.out0 = finish;
  clipSwitch_.out1 = workPoint<RouteSwitch, &RouteSwitch::select>(pathSwitch_);

  pathSwitch_.route = forwardPin(phaseLimOn);
  pathSwitch_.out0 = EventLink::to<&Hub<2>::in>(startBands_);
  pathSwitch_.out1 = workPoint<PhaseLimiter, &PhaseLimiter::process>(phaseLimiter_);

  // Seven-band path: load, band 1, accumulate, load, band 2, ..., band 7,
  // accumulate, store.
  accumulator_.samples = forwardPin(samples);
  accumulator_.frameCount = forwardPin(frameCount);
  accumulator_.mode = one_.var();  // odd indices: the right channel
  accumulator_.enable = one_.var();
  accumulator_.stored = finish;
  const EventLink load = EventLink::to<&BandAccumulator::load>(accumulator_);
  const EventLink accumulate = EventLink::to<&BandAccumulator::accumulate>(accumulator_);
  startBands_.out[0] = load;
  startBands_.out[1] = workPoint<LimiterBand, &LimiterBand::process>(bands_[0]);
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    LimiterBand& band = bands_[k];
    band.samples = EventLink::to<&BandAccumulator::workVar>(accumulator_);
    band.sampleRate = forwardPin(sampleRate);
    band.frameCount = forwardPin(frameCount);
    band.clipLevel = forwardPin(clipLevel);
    band.clipDrive = forwardPin(clipDrive);
    band.done = EventLink::to<&Hub<3>::in>(afterBand_[k]);
    afterBand_[k].out[0] = accumulate;
    if (k + 1 < bands_.size()) {
      afterBand_[k].out[1] = load;
      afterBand_[k].out[2] = workPoint<LimiterBand, &LimiterBand::process>(bands_[k + 1]);
    } else {
      afterBand_[k].out[1] = EventLink::to<&BandAccumulator::store>(accumulator_);
    }
  }

  // Phase path: the phase limiter, then the 3000 Hz low-pass.
  phaseLimiter_.samples = forwardPin(samples);
  phaseLimiter_.sampleRate = forwardPin(sampleRate);
  phaseLimiter_.frameCount = forwardPin(frameCount);
  phaseLimiter_.alwaysOn = one_.var();
  phaseLimiter_.phaseLimLevel = forwardPin(phaseLimLevel);
  phaseLimiter_.phaseLimGain = forwardPin(phaseLimGain);
  phaseLimiter_.done = workPoint<ButterworthFilter, &ButterworthFilter::process>(outputLowPass_);

  outputLowPass_.samples = forwardPin(samples);
  outputLowPass_.sampleRate = forwardPin(sampleRate);
  outputLowPass_.frameCount = forwardPin(frameCount);
  outputLowPass_.cutoff = outputCutoff_.var();
  outputLowPass_.order = outputOrder_.var();
  outputLowPass_.leftOn = zero_.var();
  outputLowPass_.rightOn = one_.var();
  outputLowPass_.done = finish;
}

void SevenBandLimiter::init(TData& in) {
  for (LimiterBand& band : bands_) band.init(in);
  phaseLimiter_.init(in);
  outputLowPass_.design(in);
}

void SevenBandLimiter::process(TData& in) { clipSwitch_.select(in); }

}  // namespace orv
