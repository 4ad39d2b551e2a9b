#pragma once
// A test double of the wave-device layer: the test plays the sound card.
// Buffers complete only when the test says so (fill / play), so the loop's
// pick rules can be driven exactly. Queue behaviour (refusals, done flags,
// reset) is the layer's own queue.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/WaveDevice.h"

namespace orv::test {

struct QueueRequest {
  const WaveHeader* header;
  WaveResult result;
};

class ScriptedCapture final : public CaptureDevice {
 public:
  bool failOpen = false;
  bool failStart = false;
  std::int32_t openedDevice = -1;
  WaveFormat format{};
  int opens = 0, starts = 0, resets = 0, closes = 0, unprepares = 0;
  std::vector<QueueRequest> requests;

  ScriptedCapture() { requests.reserve(64); }

  Status open(std::int32_t device, const WaveFormat& f, WaveEvent& e) override {
    if (failOpen) return Status::failure("no capture device " + std::to_string(device));
    openedDevice = device;
    format = f;
    event_ = &e;
    ++opens;
    e.signal();
    return Status::success();
  }
  WaveResult addBuffer(WaveHeader& h) override {
    const WaveResult r = queue_.add(h);
    requests.push_back({&h, r});
    return r;
  }
  WaveResult unprepareHeader(WaveHeader& h) override {
    ++unprepares;
    return unprepareWaveHeader(h);
  }
  Status start() override {
    ++starts;
    if (failStart) return Status::failure("capture device cannot start");
    return Status::success();
  }
  WaveResult reset() override {
    ++resets;
    queue_.returnAll();
    return WaveResult::Ok;
  }
  WaveResult close() override {
    ++closes;
    if (event_) event_->signal();
    event_ = nullptr;
    return WaveResult::Ok;
  }
  std::string description() const override { return "scripted capture"; }

  // The card fills the next queued buffer with these samples (cut or padded
  // with zeros to its length), marks it done and signals the event.
  void fill(const std::vector<std::int16_t>& samples) {
    const std::uint32_t len = queue_.frontLength();
    std::vector<std::byte> bytes(len, std::byte{0});
    std::memcpy(bytes.data(), samples.data(), std::min<std::size_t>(len, samples.size() * 2));
    queue_.deliver(bytes.data(), bytes.size(), event_);
  }
  bool hasQueued() const { return queue_.hasBuffer(); }

 private:
  CaptureQueue queue_;
  WaveEvent* event_ = nullptr;
};

class ScriptedPlayback final : public PlaybackDevice {
 public:
  bool failOpen = false;
  std::int32_t openedDevice = -1;
  WaveFormat format{};
  int opens = 0, resets = 0, closes = 0, unprepares = 0;
  std::vector<QueueRequest> requests;

  ScriptedPlayback() { requests.reserve(64); }

  Status open(std::int32_t device, const WaveFormat& f) override {
    if (failOpen) return Status::failure("no playback device " + std::to_string(device));
    openedDevice = device;
    format = f;
    ++opens;
    return Status::success();
  }
  WaveResult write(WaveHeader& h) override {
    const WaveResult r = queue_.add(h);
    requests.push_back({&h, r});
    return r;
  }
  WaveResult unprepareHeader(WaveHeader& h) override {
    ++unprepares;
    return unprepareWaveHeader(h);
  }
  WaveResult reset() override {
    ++resets;
    queue_.returnAll();
    return WaveResult::Ok;
  }
  WaveResult close() override {
    ++closes;
    return WaveResult::Ok;
  }
  std::string description() const override { return "scripted playback"; }

  // The card plays the next queued buffer entirely and marks it done;
  // returns its samples.
  std::vector<std::int16_t> play() {
    const std::uint32_t len = queue_.frontLength();
    std::vector<std::int16_t> samples(len / 2);
    queue_.take(reinterpret_cast<std::byte*>(samples.data()), len);
    return samples;
  }
  bool hasQueued() const { return queue_.hasBuffer(); }

 private:
  PlaybackQueue queue_;
};

}  // namespace orv::test
