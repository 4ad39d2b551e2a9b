#pragma once
// Sample-rate conversion of a stream of interleaved channels, for
// recordings at rates other than the block road's: high quality (20-bit
// precision, linear phase, flat to 0.913 of the lower rate's Nyquist
// frequency), in double precision samples of any scale, without dither. The
// output is aligned with the input (the filter's delay is taken out) and
// ends where the input ends once the input's end has been announced.
//
// Streaming: the work buffers are allocated when the resampler is created;
// after that a call only moves samples.

#include <cstddef>
#include <memory>

#include "base/Status.h"

struct soxr;

namespace orv {

class Resampler {
 public:
  static Result<Resampler> create(double inputRate, double outputRate, int channels);

  Resampler(Resampler&&) noexcept = default;
  Resampler& operator=(Resampler&&) noexcept = default;
  ~Resampler();

  struct Step {
    std::size_t consumed = 0;  // input frames taken
    std::size_t produced = 0;  // output frames written
  };
  // Takes up to `frames` frames of `in` and writes up to `capacity` frames
  // into `out`. Input that does not fit the output stays with the caller
  // (see `consumed`). `in` == nullptr announces the end of the input: the
  // rest of the signal comes out over the following calls, until a call
  // produces nothing.
  Result<Step> process(const double* in, std::size_t frames, double* out, std::size_t capacity);

 private:
  Resampler() = default;
  struct Deleter {
    void operator()(soxr* s) const;
  };
  std::unique_ptr<soxr, Deleter> soxr_;
};

}  // namespace orv
