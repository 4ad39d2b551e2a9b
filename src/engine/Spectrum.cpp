/*
 * Builds the spectrum path in three stages. SpectrumWindow::select fills a weight table, and
 * apply() windows each enabled channel of the sample array into written_ and publishes it through
 * the handover. analysisCopy() adopts the newest copy into reading_, which CopyHandle exposes.
 * SpectrumFft::copy pulls that handle and loads interleaved complex arrays with zero imaginary
 * parts. It then runs the plan made by twiddles() on each channel, scales by 1/n and writes
 * through the spectrum pins, with transformLeft chaining to transformRight and then spectraReady.
 * twiddles() must run first: without a plan, transform() leaves the data untouched.
 */
#include "engine/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/ChannelLanes.h"
#include "base/Numeric.h"
#include "engine/Pcm16.h"

namespace orv {

// --- SpectrumStore ---------------------------------------------

void SpectrumStore::init(TData in) {
  // The count is inclusive, so last + 1 zeros go to each array, and a negative last adds none. A
  // second init() appends to what is already there rather than replacing it.
  const std::int32_t last = readIntParam(in, lastIndex, 0);
  for (std::int32_t i = 0; i <= last; ++i) {
    left_.add(TData::ofReal(0.0));
    right_.add(TData::ofReal(0.0));
  }
}

// --- SpectrumWindow --------------------------------------------------------

double spectrumWindowWeight(std::int32_t type, std::int32_t i, std::int32_t n) {
  // x = 2πi/n, so n = 4, i = 1 gives x = π/2, c1 = 0, and a type 2 weight of 0.5. At i = 0, type 2
  // gives 0 and type 4 gives 0.00006. select() only calls this while i < n, so n = 0 never reaches
  // the division.
  const long double x = 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(i) / n;
  const long double c1 = std::cos(x);
  const long double c2 = std::cos(2.0L * x);
  const long double c3 = std::cos(3.0L * x);
  long double w = 0.0L;
  switch (type) {
    case 1:
      w = 0.54L - 0.46L * c1;
      break;
    case 2:
      w = 0.5L - 0.5L * c1;
      break;
    case 3:
      w = 0.42L - 0.5L * c1 + 0.08L * c2;
      break;
    case 4:
      w = 0.35875L - 0.48829L * c1 + 0.14128L * c2 - 0.01168L * c3;
      break;
    default:
      return 0.0;
  }
  return static_cast<double>(w);  // the table stores 64-bit reals
}

std::string_view spectrumWindowName(std::int32_t type) {
  switch (type) {
    case 1:
      return "Хамминга";
    case 2:
      return "Хеннинга";
    case 3:
      return "Блэкмана";
    case 4:
      return "Блэкмана-Харриса";
    default:
      return "ОТКЛ.";
  }
}

void SpectrumWindow::select(TData in) {
  const std::int32_t n = readIntParam(in, frameCount, 0);
  const std::int32_t type = readIntParam(in, windowType, 0);
  // The table and the copy hold at most 10000 frames' worth; more would run
  // past them.
  frames_ = std::clamp<std::int32_t>(n, 0, SpectrumFft::kMaxPoints);
  // A type outside 1..4 only marks the window off; the table keeps the weights of the last valid
  // type.
  if (type >= 1 && type <= 4) {
    for (std::int32_t i = 0; i < frames_; ++i)
      table_[static_cast<std::size_t>(i)] = spectrumWindowWeight(type, i, frames_);
    off_ = false;
  } else {
    off_ = true;
  }
  fire(name, TData::ofString(spectrumWindowName(type)));
}

void SpectrumWindow::applyTo(const SampleAccess& s, std::int32_t c) {
  // The product is taken in double, truncated toward an int, and only its low 16 bits are kept.
  const auto weighted = [this](std::int32_t sample, std::int32_t i) {
    return low16(truncToInt(static_cast<double>(sample) * table_[static_cast<std::size_t>(i)]));
  };
  std::int32_t i = 0;
  // Samples are interleaved, frame i of channel c at 2i + c. For frames_ = 3, c = 1 the indices
  // are 1, 3, 5, the last being 2*(3-1)+1. Without contiguous storage up to that index, each
  // sample is read through get().
  if (const std::int32_t* p = s.storageFor(c, 2 * (frames_ - 1) + c)) {
#if defined(__SSE2__)
    // Four frames per step. With frames_ = 10 this loop covers frames 0..7 and the scalar loop
    // below finishes 8 and 9.
    for (; i + 4 <= frames_; i += 4) {
      const __m128i v = lanes::loadEveryOther4(p + 2 * i + c);
      const double* w = &table_[static_cast<std::size_t>(i)];
      alignas(16) std::int32_t four[4];
      _mm_store_si128(
          reinterpret_cast<__m128i*>(four),
          lanes::joinPairs(lanes::truncToInt2(_mm_mul_pd(lanes::lowPair(v), _mm_loadu_pd(w))),
                           lanes::truncToInt2(_mm_mul_pd(lanes::highPair(v), _mm_loadu_pd(w + 2)))));
      for (std::int32_t j = 0; j < 4; ++j)
        written_[static_cast<std::size_t>(2 * (i + j) + c)] = low16(four[j]);
    }
#endif
    for (; i < frames_; ++i) written_[static_cast<std::size_t>(2 * i + c)] = weighted(p[2 * i + c], i);
    return;
  }
  for (; i < frames_; ++i) written_[static_cast<std::size_t>(2 * i + c)] = weighted(s.get(2 * i + c), i);
}

void SpectrumWindow::apply(TData in) {
  // While off, no copy is published, so readers keep the last one; done fires either way.
  if (!off_) {
    bool changed = false;
    for (std::int32_t c = 0; c < 2; ++c) {
      const std::int32_t enable = readIntParam(in, c == 0 ? leftEnable : rightEnable, 0);
      ArrayHandle* array = readArrayParam(samples);
      if (enable > 0 && array) {
        applyTo(SampleAccess(*array), c);
        changed = true;
      }
    }
    // A disabled channel keeps its previous values in written_, and those go out with the other
    // channel's new ones.
    if (changed) handover_.publish(written_);
  }
  fire(done);
}

void SpectrumWindow::analysisCopy(TData& out) {
  // Without a newer complete copy, reading_ stays as it was, and handle_ keeps reading it.
  if (const Copy* newest = handover_.adopt()) reading_ = *newest;
  out = TData::ofArray(&handle_);
}

TData SpectrumWindow::CopyHandle::get(const TData& index) {
  const std::int32_t i = index.toIndex();
  // Out-of-range reads give 0, and out-of-range writes are ignored.
  return TData::ofInt(i >= 0 && i < kCopySize ? copy_[static_cast<std::size_t>(i)] : 0);
}

void SpectrumWindow::CopyHandle::set(const TData& index, const TData& value) {
  const std::int32_t i = index.toIndex();
  if (i >= 0 && i < kCopySize) copy_[static_cast<std::size_t>(i)] = low16(value.toInt());
}

// --- SpectrumFft -----------------------------------------------------------

SpectrumFft::SpectrumFft()
    : left_(fftwf_alloc_real(2 * kMaxPoints)), right_(fftwf_alloc_real(2 * kMaxPoints)) {
  // Zeroed so that a transform before the first load works on silence.
  std::fill(left_, left_ + 2 * kMaxPoints, 0.0f);
  std::fill(right_, right_ + 2 * kMaxPoints, 0.0f);
}

SpectrumFft::~SpectrumFft() {
  if (plan_) fftwf_destroy_plan(plan_);
  fftwf_free(left_);
  fftwf_free(right_);
}

void SpectrumFft::twiddles(TData in) {
  // A repeated call with the same clamped n keeps the existing plan; n = 0 leaves no plan at all.
  const std::int32_t n = std::clamp<std::int32_t>(readIntParam(in, frameCount, 0), 0, kMaxPoints);
  if (plan_ && n == n_) return;
  if (plan_) fftwf_destroy_plan(plan_);
  plan_ = nullptr;
  n_ = n;
  if (n_ == 0) return;
  // In place, so that a tick without a new copy transforms the arrays as
  // they are. FFTW_BACKWARD is the e^{+2 pi i nk/N} direction. ESTIMATE does
  // not touch the arrays while planning; the plan is made here once and
  // reused by every tick.
  auto* l = reinterpret_cast<fftwf_complex*>(left_);
  // The plan is made on left_ yet executed on right_ as well. This relies on both buffers coming
  // from fftwf_alloc_real with the same alignment and on both being used in place.
  plan_ = fftwf_plan_dft_1d(n_, l, l, FFTW_BACKWARD, FFTW_ESTIMATE);
}

void SpectrumFft::copy(TData in) {
  if (ArrayHandle* a = readArrayParam(analysisCopy)) {
    for (std::int32_t i = 0; i < n_; ++i) {
      const std::size_t k = 2 * static_cast<std::size_t>(i);
      // Even indices of the copy feed the left channel, odd ones the right.
      left_[k] = static_cast<float>(low16(a->get(TData::ofInt(2 * i)).toInt()));
      left_[k + 1] = 0.0f;
      right_[k] = static_cast<float>(low16(a->get(TData::ofInt(2 * i + 1)).toInt()));
      right_[k + 1] = 0.0f;
    }
  }
  transformLeft(in);
}

void SpectrumFft::transformLeft(TData in) {
  transform(left_);
  publish(left_, leftSpectrum);
  transformRight(in);
}

void SpectrumFft::transformRight(TData) {
  transform(right_);
  publish(right_, rightSpectrum);
  fire(spectraReady);
}

void SpectrumFft::transform(float* data) {
  if (!plan_) return;
  auto* c = reinterpret_cast<fftwf_complex*>(data);
  fftwf_execute_dft(plan_, c, c);
  const float n = static_cast<float>(n_);
  // For n = 2048, a constant input of 1 ends with bin 0 at 1 after this division.
  for (std::int32_t k = 0; k < 2 * n_; ++k) data[k] = data[k] / n;  // float32 division, as stored
}

void SpectrumFft::publish(const float* data, const DataPin& pin) {
  ArrayHandle* a = readArrayParam(pin);
  if (!a) return;
  // 2n entries are written: for n = 10000 that is indices 0..19999, which fit the store's 20001.
  for (std::int32_t k = 0; k < 2 * n_; ++k) a->set(TData::ofInt(k), TData::ofReal(data[k]));
}

}  // namespace orv
