/*
 * Wraps one libsoxr stream reached through the lazily opened entry-point table. create() sets up
 * interleaved float64 input and output at high quality on one thread, and process() forwards each
 * call, turning libsoxr's error strings into failures.
 */
#include "base/Resampler.h"

#include <string>

#include "base/SoxrLibrary.h"

namespace orv {

void Resampler::Deleter::operator()(soxr* s) const { soxrLibrary().destroy(s); }

Result<Resampler> Resampler::create(double inputRate, double outputRate, int channels) {
  const SoxrLibrary& sx = soxrLibrary();
  // A library that failed to open or lacks an entry point is reported here, before any of its
  // pointers is called.
  if (!sx.error.empty()) return Status::failure("cannot resample: " + sx.error);
  const soxr_io_spec_t io = sx.ioSpec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = sx.qualitySpec(SOXR_HQ, 0);
  // One thread: the command line may run the block road on the other core.
  const soxr_runtime_spec_t runtime = sx.runtimeSpec(1);
  soxr_error_t error = nullptr;
  Resampler r;
  r.soxr_.reset(
      sx.create(inputRate, outputRate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime));
  // A set error string and a null stream both count as failure. The message casts the rates to
  // whole hertz, so 44100.5 Hz reads 44100.
  if (error != nullptr || !r.soxr_) {
    return Status::failure("cannot resample " + std::to_string(static_cast<long long>(inputRate)) +
                           " Hz to " + std::to_string(static_cast<long long>(outputRate)) + " Hz (" +
                           soxr_strerror(error) + ")");
  }
  return Result<Resampler>(std::move(r));
}

Resampler::~Resampler() = default;

Result<Resampler::Step> Resampler::process(const double* in, std::size_t frames, double* out,
                                           std::size_t capacity) {
  Step step;
  // The frame count is forced to 0 alongside a null input, so the end-of-input call never carries
  // a length.
  const soxr_error_t error = soxrLibrary().process(soxr_.get(), in, in != nullptr ? frames : 0,
                                                   &step.consumed, out, capacity, &step.produced);
  if (error != nullptr) return Status::failure(std::string("resampling failed (") + error + ")");
  return step;
}

}  // namespace orv
