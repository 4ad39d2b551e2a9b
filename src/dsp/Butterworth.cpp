#include "dsp/Butterworth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orv {

namespace {

// All-zero coefficients: every section outputs exactly 0 whatever it gets.
ButterworthDesign blockEverything(std::int32_t n) {
  ButterworthDesign d;
  d.sections = n;
  d.designed = n;
  return d;
}

}  // namespace

ButterworthDesign designButterworth(FilterKind kind, std::int32_t cutoffHz, std::int32_t order,
                                    std::int32_t sampleRateHz) {
  const std::int32_t N = std::min(order, kButterworthMaxOrder);
  const std::int32_t n = N / 2;  // truncated toward zero, also for a negative order
  if (n < 1 || sampleRateHz <= 0) return {};

  // Outside 0 < Fc < Fs/2 the prewarped K is infinite, zero or negative.
  // Take the limit the filter tends to instead: a low-pass closing down to
  // 0 Hz (or a high-pass opening up to Fs/2) passes nothing; a low-pass
  // opening up to Fs/2 (or a high-pass closing down to 0 Hz) passes all.
  const bool atOrBelowZero = cutoffHz <= 0;
  const bool atOrAboveNyquist = 2 * static_cast<std::int64_t>(cutoffHz) >= sampleRateHz;
  if (atOrBelowZero || atOrAboveNyquist) {
    const bool blocks = (kind == FilterKind::LowPass) == atOrBelowZero;
    return blocks ? blockEverything(n) : ButterworthDesign{};
  }

  const double pi = std::numbers::pi;
  const double T = 1.0 / sampleRateHz;
  const double omegaA = 2.0 * pi * cutoffHz;
  const double omegaC = (2.0 / T) * std::sin(omegaA * T / 2.0) / std::cos(omegaA * T / 2.0);
  const double K = 2.0 / (T * omegaC);  // = cot(π·Fc/Fs)
  // Inside the range K is finite and positive; keep the guard so that no
  // rounding corner can ever put a non-finite coefficient into the tables.
  if (!std::isfinite(K) || !(K > 0.0)) return {};

  ButterworthDesign d;
  d.sections = n;
  d.designed = n;
  for (std::int32_t k = 1; k <= n; ++k) {
    ButterworthSection& s = d.section[static_cast<std::size_t>(k - 1)];
    s.a = 2.0 * std::sin((2 * k - 1) * pi / (2.0 * N));
    s.g = 1.0 / (K * K + s.a * K + 1.0);
    s.b1 = 2.0 * (K * K - 1.0) * s.g;
    s.b2 = (K * K - s.a * K + 1.0) * s.g;
    if (kind == FilterKind::HighPass) s.h = K * K * s.g;
  }
  return d;
}

void runButterworthSections(FilterKind kind, std::span<const ButterworthSection> sections,
                            std::span<BiquadState> state, std::span<float> work) {
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const ButterworthSection& c = sections[k];
    BiquadState st = state[k];
    for (float& w : work) {
      const float x = w;
      // Evaluated in double; the section's output is stored as float32,
      // which is what the next section and the state see.
      const double y = kind == FilterKind::LowPass
                           ? (2.0 * st.x1 + x + st.x2) * c.g + c.b1 * st.y1 - c.b2 * st.y2
                           : (x - 2.0 * st.x1 + st.x2) * c.h + c.b1 * st.y1 - c.b2 * st.y2;
      w = toF32(y);
      st.x2 = st.x1;
      st.x1 = x;
      st.y2 = st.y1;
      st.y1 = w;
    }
    state[k] = st;
  }
}

SectionLane butterworthLane(FilterKind kind, const ButterworthSection& s) {
  SectionLane l;
  l.cross = kind == FilterKind::LowPass ? 2.0 : -2.0;
  l.gain = kind == FilterKind::LowPass ? s.g : s.h;
  l.b1 = s.b1;
  l.b2 = s.b2;
  return l;
}

void runButterworthWavefront(SimdWidth width, FilterKind kind, std::span<const ButterworthSection> sections,
                             std::span<BiquadState> state, std::span<float> work) {
  std::array<SectionLane, kButterworthMaxSections> lanes;
  for (std::size_t k = 0; k < sections.size(); ++k) lanes[k] = butterworthLane(kind, sections[k]);
  runSectionWavefront(width, std::span(lanes).first(sections.size()), state, work);
}

void ButterworthFilter::design(TData in) {
  const std::int32_t fc = readIntParam(in, cutoff, 0);
  const std::int32_t n = readIntParam(in, order, 0);
  const std::int32_t fs = readIntParam(in, sampleRate, 0);
  const std::int32_t frames = readIntParam(in, frameCount, 0);
  Latched& next = handover_.prepare();
  next.frameCount = clampFrameCount(frames);
  next.design = designButterworth(kind_, fc, n, fs);
  handover_.publish();
}

void ButterworthFilter::adoptDesign() {
  if (const Latched* d = handover_.adopt()) {
    // A design restarts the sections it designs, on both channels.
    const auto k = static_cast<std::size_t>(d->design.designed);
    std::fill_n(left_.begin(), k, BiquadState{});
    std::fill_n(right_.begin(), k, BiquadState{});
  }
}

void ButterworthFilter::runPass(const SampleAccess& s, std::int32_t offset, std::span<BiquadState> state) {
  const Latched& now = handover_.current();
  const std::int32_t frames = now.frameCount;
  const auto sections = static_cast<std::size_t>(now.design.sections);
  const std::span<float> work(work_.data(), static_cast<std::size_t>(frames));

  loadChannel(s, offset, work);  // the filter runs on float32
  const SimdWidth width = kernelWidth(SimdKernel::SectionWavefront);
  if (width == SimdWidth::Plain) {
    runButterworthSections(kind_, std::span(now.design.section).first(sections), state.first(sections), work);
  } else {
    runButterworthWavefront(width, kind_, std::span(now.design.section).first(sections),
                            state.first(sections), work);
  }
  storeChannel(s, offset, work, output_);
}

void ButterworthFilter::process(TData in) {
  adoptDesign();
  if (readIntParam(in, leftOn, 0) > 0) {
    if (ArrayHandle* a = readArrayParam(samples)) runPass(SampleAccess(*a), 0, left_);
  }
  if (readIntParam(in, rightOn, 0) > 0) {
    if (ArrayHandle* a = readArrayParam(samples)) runPass(SampleAccess(*a), 1, right_);
  }
  fire(done);
}

}  // namespace orv
