#include "engine/SoundCardStream.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/Pcm16.h"

namespace orv {

Status SoundCardStream::start(TData in) {
  if (open_) return Status::success();
  if (!capture_ || !playback_) return Status::failure("no sound devices are set up");

  inCount_ = 2;
  outCount_ = 2;
  const std::int32_t frames = readIntParam(in, framesPerBlock, 0);
  const std::int32_t inB = readIntParam(in, inBits, 0);
  const std::int32_t outB = readIntParam(in, outBits, 0);
  const std::int32_t inCh = readIntParam(in, inChannels, 0);
  const std::int32_t outCh = readIntParam(in, outChannels, 0);
  const std::int32_t inHz = readIntParam(in, inRate, 0);
  const std::int32_t outHz = readIntParam(in, outRate, 0);
  const std::int32_t inDev = readIntParam(in, inDevice, 0);
  const std::int32_t outDev = readIntParam(in, outDevice, 0);

  buffer_.setFramesPerBlock(frames);
  bytesPerBuffer_ = inCh * frames * inB / 8;
  inFormat_ = WaveFormat::pcm(inCh, inHz, inB);
  outFormat_ = WaveFormat::pcm(outCh, outHz, outB);
  // The sizes are the caller's to respect; out of range they are cut to the
  // storage so that no conversion can run past it.
  copyBytes_ = static_cast<std::size_t>(std::clamp<std::int32_t>(bytesPerBuffer_, 0, kSlotBytes));
  lastIndex_ = std::clamp<std::int32_t>(inCh * frames, -1, SampleBuffer::kSize - 1);
  pcm16_ = inB == 16;

  event_.clear();
  Status opened = capture_->open(inDev, inFormat_, event_);
  if (!opened.ok()) return opened;
  opened = playback_->open(outDev, outFormat_);
  if (!opened.ok()) {
    capture_->close();
    event_.clear();
    return opened;
  }

  for (std::int32_t k = 0; k < 2; ++k) {
    WaveHeader& ih = inHeaders_[k];
    std::fill_n(inSlots_[k].begin(), copyBytes_, std::byte{0});
    ih.data = inSlots_[k].data();
    ih.bufferLength = static_cast<std::uint32_t>(copyBytes_);
    ih.flags.store(0, std::memory_order_release);
    WaveHeader& oh = outHeaders_[k];
    // Silence until the first processed block takes the slot's place.
    std::fill_n(outSlots_[k].begin(), copyBytes_, std::byte{0});
    oh.data = outSlots_[k].data();
    oh.bufferLength = static_cast<std::uint32_t>(copyBytes_);
    oh.flags.store(0, std::memory_order_release);
  }
  for (std::int32_t k = 0; k < 2; ++k) capture_->prepareHeader(inHeaders_[k]);
  for (std::int32_t k = 0; k < 2; ++k) capture_->addBuffer(inHeaders_[k]);
  for (std::int32_t k = 0; k < 2; ++k) playback_->prepareHeader(outHeaders_[k]);
  for (std::int32_t k = 0; k < 2; ++k) playback_->write(outHeaders_[k]);

  stopRequested_.store(false, std::memory_order_release);
  stoppedMark_.store(false, std::memory_order_release);
  capturing_ = false;
  steering_.reset(frames);
  figures_.reset();
  open_ = true;
  const Status started = capture_->start();
  if (!started.ok()) {
    // A capture that cannot start would leave the loop waiting for a buffer
    // that never comes: undo the start and report why instead.
    stop();
    return started;
  }
  return Status::success();
}

void SoundCardStream::streamLoop(TData) {
  while (runPass()) {
  }
}

bool SoundCardStream::runPass() {
  event_.wait();
  if (stopRequested_.load(std::memory_order_acquire)) return false;

  const bool stopped = stoppedMark_.load(std::memory_order_acquire);
  // Output pick: the highest-numbered played buffer; none keeps the index.
  bool played = false;
  for (std::int32_t k = 0; k < outCount_; ++k) {
    if (outHeaders_[k].done() && !stopped) {
      currentOutput_ = k;
      played = true;
    }
  }
  steer();
  std::int32_t target = currentOutput_ + 2;
  if (target > outCount_ - 1) target -= outCount_;

  // The conversions run to channels x frames inclusive: the spare slot after
  // the block travels through the scratch but never reaches a device, because
  // only bytes-per-buffer bytes are copied.
  if (pcm16_) {
    const std::int32_t* s = buffer_.data();
    for (std::int32_t j = 0; j <= lastIndex_; ++j) scratch_[j] = low16(s[j]);
    storeShared(outSlots_[target].data(), reinterpret_cast<const std::byte*>(scratch_.data()), copyBytes_);
  }
  playback_->write(outHeaders_[currentOutput_]);

  bool captured = false;
  for (std::int32_t k = 0; k < inCount_; ++k) {
    if (inHeaders_[k].done() && !stopped) {
      currentInput_ = k;
      captured = true;
    }
  }
  if (capturing_) {
    if (!played) figures_.blocksDropped.fetch_add(1, std::memory_order_relaxed);
    if (!captured) figures_.blocksRepeated.fetch_add(1, std::memory_order_relaxed);
  }
  capturing_ = capturing_ || captured;
  figures_.passes.fetch_add(1, std::memory_order_relaxed);
  if (pcm16_) {
    loadShared(reinterpret_cast<std::byte*>(scratch_.data()), inSlots_[currentInput_].data(), copyBytes_);
    std::int32_t* s = buffer_.data();
    for (std::int32_t j = 0; j <= lastIndex_; ++j) s[j] = scratch_[j];  // sign-extended
  }
  capture_->addBuffer(inHeaders_[currentInput_]);

  fire(blockReady);
  return true;
}

void SoundCardStream::steer() {
  // Sampled at the same moment of every pass, just before this block is
  // queued, the depth is free of the sawtooth the queueing itself draws.
  const std::int64_t frames = playback_->queuedFrames();
  const double depth = static_cast<double>(frames);
  figures_.lastDepth.store(frames, std::memory_order_relaxed);
  const double c = steering_.update(depth);
  if (!playback_->steer(c)) capture_->steer(c);
  figures_.queueDepth.store(steering_.locked() ? steering_.smoothed() : depth, std::memory_order_relaxed);
  figures_.correction.store(c, std::memory_order_relaxed);
}

void SoundCardStream::requestStop() {
  stopRequested_.store(true, std::memory_order_release);
  event_.signal();
}

void SoundCardStream::stop(TData) {
  if (!open_ || stoppedMark_.load(std::memory_order_acquire)) return;
  stoppedMark_.store(true, std::memory_order_release);
  capture_->reset();
  playback_->reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(kStopPauseMs));
  for (std::int32_t k = 0; k < inCount_; ++k) capture_->unprepareHeader(inHeaders_[k]);
  for (std::int32_t k = 0; k < outCount_; ++k) playback_->unprepareHeader(outHeaders_[k]);
  capture_->close();
  playback_->close();
  lastStop_ = playback_->closeStatus();
  event_.clear();
  open_ = false;
}

}  // namespace orv
