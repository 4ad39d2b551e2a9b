#include "engine/DeviceRate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/SoxrLibrary.h"

namespace orv {

std::vector<std::int32_t> candidateRates(std::int32_t blockRate, double deviceDefaultRate) {
  std::vector<std::int32_t> rates{blockRate};
  const auto add = [&rates](std::int32_t r) {
    if (r > 0 && std::find(rates.begin(), rates.end(), r) == rates.end()) rates.push_back(r);
  };
  if (std::isfinite(deviceDefaultRate)) add(static_cast<std::int32_t>(std::lround(deviceDefaultRate)));
  for (std::int32_t r : {48000, 44100, 32000, 16000}) add(r);
  return rates;
}

// --- RateConverter ----------------------------------------------------------

void RateConverter::Deleter::operator()(soxr* s) const { soxrLibrary().destroy(s); }

RateConverter::~RateConverter() = default;

Status RateConverter::configure(std::int32_t inRate, std::int32_t outRate, std::int32_t channels) {
  release();
  if (inRate == outRate) return Status::success();
  if (inRate <= 0 || outRate <= 0 || channels <= 0) {
    return Status::failure("cannot convert " + std::to_string(inRate) + " Hz to " + std::to_string(outRate) +
                           " Hz");
  }
  const SoxrLibrary& sx = soxrLibrary();
  if (!sx.error.empty()) {
    return Status::failure("cannot convert " + std::to_string(inRate) + " Hz to " + std::to_string(outRate) +
                           " Hz (" + sx.error + ")");
  }
  // Integers in and out without dither: the block road's samples are
  // integers already, and dither would add noise where none is wanted.
  soxr_io_spec_t io = sx.ioSpec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = sx.qualitySpec(SOXR_HQ, SOXR_VR);
  const soxr_runtime_spec_t runtime = sx.runtimeSpec(1);
  nominal_ = static_cast<double>(inRate) / outRate;
  soxr_error_t error = nullptr;
  // In variable-ratio mode the rates given at creation are the largest
  // input-to-output ratio that will be asked for.
  soxr_.reset(sx.create(nominal_ * (1.0 + 2 * DriftSteering::kMaxCorrection), 1.0,
                        static_cast<unsigned>(channels), &error, &io, &quality, &runtime));
  if (error == nullptr && soxr_) error = sx.setIoRatio(soxr_.get(), nominal_, 0);
  if (error != nullptr || !soxr_) {
    soxr_.reset();
    return Status::failure("cannot convert " + std::to_string(inRate) + " Hz to " + std::to_string(outRate) +
                           " Hz (" + (error ? error : "no converter") + ")");
  }
  channels_ = channels;
  applied_ = 0.0;
  correction_.store(0.0, std::memory_order_relaxed);
  stage_.assign(kStageFrames * static_cast<std::size_t>(channels), 0);
  return Status::success();
}

void RateConverter::release() {
  soxr_.reset();
  stage_.clear();
  stage_.shrink_to_fit();
  source_ = nullptr;
  sourceContext_ = nullptr;
}

void RateConverter::applySteering() {
  const double c = correction_.load(std::memory_order_relaxed);
  if (c == applied_) return;
  applied_ = c;
  // Changed over about 10 ms of output, so a step never clicks.
  soxrLibrary().setIoRatio(soxr_.get(), nominal_ * (1.0 + c), 256);
}

RateConverter::Step RateConverter::push(const std::int16_t* in, std::size_t frames, std::int16_t* out,
                                        std::size_t capacity) {
  Step step;
  applySteering();
  soxrLibrary().process(soxr_.get(), in, frames, &step.consumed, out, capacity, &step.produced);
  return step;
}

std::size_t RateConverter::feed(void* self, const void** data, std::size_t requested) {
  auto* c = static_cast<RateConverter*>(self);
  const std::size_t want = std::clamp<std::size_t>(requested, 1, kStageFrames);
  std::size_t got = c->source_(c->sourceContext_, c->stage_.data(), want);
  got = std::max<std::size_t>(got, 1);  // never the end of the input
  *data = c->stage_.data();
  return got;
}

void RateConverter::pull(std::int16_t* out, std::size_t frames, Source source, void* context) {
  if (source_ != source || sourceContext_ != context) {
    source_ = source;
    sourceContext_ = context;
    soxrLibrary().setInputFn(
        soxr_.get(),
        [](void* self, soxr_cbuf_t* data, std::size_t requested) -> std::size_t {
          return feed(self, reinterpret_cast<const void**>(data), requested);
        },
        this, kStageFrames);
  }
  applySteering();
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t n =
        soxrLibrary().output(soxr_.get(), out + done * static_cast<std::size_t>(channels_), frames - done);
    if (n == 0) break;
    done += n;
  }
  if (done < frames) {
    std::memset(out + done * static_cast<std::size_t>(channels_), 0,
                (frames - done) * static_cast<std::size_t>(channels_) * sizeof(std::int16_t));
  }
}

// --- capture and playback ---------------------------------------------------

std::size_t CaptureConversion::deliver(const std::int16_t* in, std::size_t frames, CaptureQueue& queue,
                                       WaveEvent* event) {
  const std::size_t ch = static_cast<std::size_t>(converter_.channels());
  const std::size_t capacity = std::min<std::size_t>(kOutFrames, out_.size() / ch);
  const std::size_t frameBytes = ch * sizeof(std::int16_t);
  std::size_t lost = 0;
  for (;;) {
    const RateConverter::Step s = converter_.push(in, frames, out_.data(), capacity);
    if (s.produced > 0) {
      const std::size_t bytes = s.produced * frameBytes;
      const std::size_t stored = queue.deliver(reinterpret_cast<const std::byte*>(out_.data()), bytes, event);
      lost += (bytes - stored) / frameBytes;
    }
    in += s.consumed * ch;
    frames -= s.consumed;
    // Done once everything is taken and the output no longer fills up.
    if (frames == 0 && s.produced < capacity) break;
    if (s.consumed == 0 && s.produced == 0) break;
  }
  return lost;
}

std::size_t PlaybackConversion::fromQueue(void* self, std::int16_t* dst, std::size_t maxFrames) {
  auto* p = static_cast<PlaybackConversion*>(self);
  const std::size_t ch = static_cast<std::size_t>(p->converter_.channels());
  const std::size_t frameBytes = ch * sizeof(std::int16_t);
  const std::size_t taken = p->queue_->take(reinterpret_cast<std::byte*>(dst), maxFrames * frameBytes);
  if (taken >= frameBytes) return taken / frameBytes;
  // Nothing queued: the converter gets a little silence and asks again.
  const std::size_t filler = std::min<std::size_t>(maxFrames, 64);
  std::memset(dst, 0, filler * frameBytes);
  p->silence_ += filler;
  return filler;
}

std::size_t PlaybackConversion::take(std::int16_t* out, std::size_t frames, PlaybackQueue& queue) {
  queue_ = &queue;
  silence_ = 0;
  converter_.pull(out, frames, &PlaybackConversion::fromQueue, this);
  return silence_;
}

// --- DriftSteering ----------------------------------------------------------

void DriftSteering::reset(std::int32_t framesPerBlock) {
  frames_ = std::max<std::int32_t>(framesPerBlock, 1);
  passes_ = 0;
  smoothed_ = 0.0;
  integral_ = 0.0;
}

double DriftSteering::update(double depthFrames) {
  // Proportional and integral terms per block, with the error in blocks:
  // a 0.1 % clock difference would settle at a tenth of a block from the
  // target on the proportional term alone, and the integral takes that out.
  // The loop's time constant is some ten seconds, slow enough that the
  // callback-sized steps in the depth do not wobble the pitch audibly.
  constexpr double kSmoothing = 0.05;
  constexpr double kProportional = 0.01;
  constexpr double kIntegral = 0.00005;
  ++passes_;
  if (passes_ <= kSettlePasses) {
    smoothed_ = depthFrames;
    return 0.0;
  }
  smoothed_ += kSmoothing * (depthFrames - smoothed_);
  const double error = (smoothed_ - target()) / frames_;
  integral_ = std::clamp(integral_ + kIntegral * error, -kMaxCorrection, kMaxCorrection);
  return std::clamp(kProportional * error + integral_, -kMaxCorrection, kMaxCorrection);
}

}  // namespace orv
