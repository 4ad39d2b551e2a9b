#pragma once
// Running a device at a rate other than the block road's.
//
// A device that does not take 24000 Hz is opened at a rate it does take and
// converted at its boundary: captured frames are converted to 24000 Hz before
// they reach the queued buffers, and played frames are converted from the
// queued buffers to the device's rate. The block road never sees the device's
// rate.
//
// Two devices run on two clocks. Even at the same nominal rate they differ by
// up to about 0.1 %, which with fixed buffers becomes a dropped or repeated
// block every few minutes. The conversion ratio of one side is therefore
// steered from the depth of the playback queue (DriftSteering), so the queue
// holds steady and the delay stays where it started.
//
// Threads: configure() and release() run on the owner's thread with the
// device stopped (they allocate); steer() on any thread; the conversions run
// on the device's thread, move samples only and take no lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Status.h"
#include "engine/WaveDevice.h"

struct soxr;

namespace orv {

// The rates a device is tried at, in order: the block road's own rate, then
// the device's default rate, then the common rates (each once).
std::vector<std::int32_t> candidateRates(std::int32_t blockRate, double deviceDefaultRate);

// A variable-ratio converter of interleaved 16-bit frames.
class RateConverter {
 public:
  RateConverter() = default;
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // Owner thread: converts from `inRate` to `outRate`; equal rates release
  // the converter (frames pass as they are).
  Status configure(std::int32_t inRate, std::int32_t outRate, std::int32_t channels);
  void release();
  bool active() const { return soxr_ != nullptr; }
  std::int32_t channels() const { return channels_; }

  // Any thread: the ratio becomes nominal x (1 + correction) from the next
  // conversion on, changing smoothly over a few milliseconds. A positive
  // correction takes more input per output frame.
  void steer(double correction) { correction_.store(correction, std::memory_order_relaxed); }
  double correction() const { return correction_.load(std::memory_order_relaxed); }

  // Device thread. Push: takes up to `frames` input frames, writes up to
  // `capacity` output frames; returns {consumed, produced}.
  struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
  };
  Step push(const std::int16_t* in, std::size_t frames, std::int16_t* out, std::size_t capacity);

  // Device thread. Pull: writes exactly `frames` output frames, taking input
  // from `source(dst, maxFrames)` (which must return at least one frame).
  using Source = std::size_t (*)(void* context, std::int16_t* dst, std::size_t maxFrames);
  void pull(std::int16_t* out, std::size_t frames, Source source, void* context);

 private:
  void applySteering();
  static std::size_t feed(void* self, const void** data, std::size_t requested);

  struct Deleter {
    void operator()(soxr* s) const;
  };
  std::unique_ptr<soxr, Deleter> soxr_;
  std::int32_t channels_ = 0;
  double nominal_ = 1.0;  // input frames per output frame
  double applied_ = 0.0;  // the correction in force (device thread)
  std::atomic<double> correction_{0.0};
  // Pull mode's input staging (device thread).
  static constexpr std::size_t kStageFrames = 4096;
  std::vector<std::int16_t> stage_;
  Source source_ = nullptr;
  void* sourceContext_ = nullptr;
};

// A capture side at a device rate: device frames in, 24000 Hz frames into
// the capture queue.
class CaptureConversion {
 public:
  Status configure(std::int32_t deviceRate, std::int32_t blockRate, std::int32_t channels) {
    return converter_.configure(deviceRate, blockRate, channels);
  }
  void release() { converter_.release(); }
  bool active() const { return converter_.active(); }
  RateConverter& converter() { return converter_; }

  // Device thread; returns the converted frames that found no buffer.
  std::size_t deliver(const std::int16_t* in, std::size_t frames, CaptureQueue& queue, WaveEvent* event);

 private:
  static constexpr std::size_t kOutFrames = 4096;
  RateConverter converter_;
  std::array<std::int16_t, kOutFrames * 8> out_{};
};

// A playback side at a device rate: 24000 Hz frames out of the playback
// queue, device frames to the card. Where the queue runs dry the conversion
// is fed silence (counted as an underrun by the caller's queue figures).
class PlaybackConversion {
 public:
  Status configure(std::int32_t blockRate, std::int32_t deviceRate, std::int32_t channels) {
    return converter_.configure(blockRate, deviceRate, channels);
  }
  void release() { converter_.release(); }
  bool active() const { return converter_.active(); }
  RateConverter& converter() { return converter_; }

  // Device thread: writes exactly `frames` device frames into `out`; returns
  // how many block-road frames had to be made up as silence.
  std::size_t take(std::int16_t* out, std::size_t frames, PlaybackQueue& queue);

 private:
  static std::size_t fromQueue(void* self, std::int16_t* dst, std::size_t maxFrames);
  RateConverter converter_;
  PlaybackQueue* queue_ = nullptr;
  std::size_t silence_ = 0;
};

// Holds the playback queue's depth by steering one side's conversion ratio.
// Fed once per block with the queue depth seen just before the block is
// queued (the sawtooth the blocks draw, sampled at the same phase every
// time). With two playback buffers that depth must stay between none (the
// card runs dry) and one block (both buffers still queued: the block is
// dropped), so it is held at half a block, the farthest from both; from
// where a start leaves it that is less than a block away.
class DriftSteering {
 public:
  static constexpr int kSettlePasses = 8;  // start-up blocks not looked at
  static constexpr double kMaxCorrection = 0.005;

  void reset(std::int32_t framesPerBlock);
  // Returns the correction to steer by.
  double update(double depthFrames);
  // The depth the queue is held at, and the smoothed depth now (frames).
  double target() const { return frames_ / 2.0; }
  double smoothed() const { return smoothed_; }
  bool locked() const { return passes_ > kSettlePasses; }

 private:
  std::int32_t frames_ = 2048;
  int passes_ = 0;
  double smoothed_ = 0.0;
  double integral_ = 0.0;
};

}  // namespace orv
