/*
 * Simulates a capture and playback device pair driven by one clock thread. In real time it sleeps
 * to a wall clock. In lock-step it waits until the loop has re-queued after each signalled buffer.
 * In simulated mode it interleaves two virtual device clocks with their own rates, periods and
 * skew. Every owner-side open, reset and close stops the clock thread before changing the state it
 * reads, then restarts it if clockNeeded(). The source and sink hooks default to endless silence
 * and a discarding sink.
 */
#include "engine/ClockedWave.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace orv {

namespace {

// Only device 0 exists on this backend.
Status checkDeviceNumber(std::int32_t device, const char* side) {
  if (device == 0) return Status::success();
  return Status::failure(std::string("no ") + side + " device " + std::to_string(device) +
                         " (this backend has only device 0)");
}

Status checkFormat(const WaveFormat& f) {
  // Zero channels, rate or block alignment are refused because later code divides by the block
  // alignment and by the rate.
  if (f.channels == 0 || f.samplesPerSec == 0 || f.blockAlign == 0) {
    return Status::failure("unusable stream format (" + std::to_string(f.channels) + " channels, " +
                           std::to_string(f.samplesPerSec) + " Hz, " + std::to_string(f.bitsPerSample) +
                           " bits)");
  }
  return Status::success();
}

}  // namespace

ClockedWave::ClockedWave(ClockMode mode) : mode_(mode) {}

ClockedWave::~ClockedWave() { stopClock(); }

// After both sides close, clockNeeded() is false, so the final stopClock leaves no clock thread
// running.
void ClockedWave::shutdown() {
  capture_.close();
  playback_.close();
  stopClock();
}

void ClockedWave::setSimulatedClocks(const SimulatedClock& capture, const SimulatedClock& playback) {
  // Ignored while either side is open, because open configures the converters from these settings.
  if (capOpen_ || playOpen_) return;
  simCapture_ = capture;
  simPlayback_ = playback;
}

namespace {

// The rate a side's simulated device runs at: its own when set.
std::int32_t simulatedRate(const SimulatedClock& c, const WaveFormat& f) {
  // For example, a clock rate of 0 on a 24000 Hz format simulates a 24000 Hz device with no
  // conversion.
  return c.rate > 0 ? c.rate : static_cast<std::int32_t>(f.samplesPerSec);
}

}  // namespace

// The default source opens successfully and reads endless silence, so capture never ends unless a
// subclass ends it.
Status ClockedWave::openSource(const WaveFormat&) { return Status::success(); }

std::size_t ClockedWave::readSource(std::byte* dst, std::size_t frames) {
  std::memset(dst, 0, frames * capFormat_.blockAlign);
  return frames;
}

Status ClockedWave::openSink(const WaveFormat&) { return Status::success(); }

void ClockedWave::writeSink(const std::byte*, std::size_t) {}

// --- owner side -------------------------------------------------------------

Status ClockedWave::Capture::open(std::int32_t device, const WaveFormat& format, WaveEvent& event) {
  if (w_.capOpen_) return Status::failure(w_.captureName() + " is already open");
  Status st = checkDeviceNumber(device, "capture");
  if (st.ok()) st = checkFormat(format);
  // In simulated mode, capture converts from the simulated device rate to the stream's own rate.
  if (st.ok() && w_.mode_ == ClockMode::Simulated) {
    const std::int32_t own = static_cast<std::int32_t>(format.samplesPerSec);
    st = w_.capConv_.configure(simulatedRate(w_.simCapture_, format), own, format.channels);
  }
  if (st.ok()) st = w_.openSource(format);
  if (!st.ok()) return st;
  // The clock thread reads the format, the event and the counters, so it is joined before they
  // change.
  w_.stopClock();
  w_.capture_.counters().reset();
  w_.capFormat_ = format;
  w_.event_ = &event;
  w_.capOpen_ = true;
  w_.captureEnded_.store(false, std::memory_order_release);
  w_.ticksAfterEnd_ = 0;
  w_.playedOut_.store(false, std::memory_order_release);
  // Each signal given must be answered by one re-queue attempt before a lock-step or simulated
  // tick proceeds.
  w_.signalsGiven_ = 1;  // the open notification below
  event.signal();
  if (w_.clockNeeded()) w_.startClock();
  return st;
}

WaveResult ClockedWave::Capture::addBuffer(WaveHeader& h) {
  if (!w_.capOpen_) return WaveResult::NotOpen;
  const WaveResult r = w_.capQueue_.add(h);
  // Lock-step counts every re-queue request of a pass, refused or not: the
  // last thing a pass does with the devices, once per wake-up. Filling the
  // next buffer earlier could let the pass pick it instead of the one that
  // woke it.
  if (w_.capRunning_.load(std::memory_order_acquire))
    w_.queueAttempts_.fetch_add(1, std::memory_order_acq_rel);
  // Wakes a clock thread waiting in waitForLoop or waitAnswered.
  w_.wake_.bump();
  return r;
}

Status ClockedWave::Capture::start() {
  if (!w_.capOpen_) return Status::failure("the capture device is not open");
  w_.stopClock();
  // Attempts restart at 0 while signalsGiven_ keeps the open's 1, so the first tick waits for one
  // addBuffer after start.
  w_.queueAttempts_.store(0, std::memory_order_release);
  w_.capRunning_.store(true, std::memory_order_release);
  w_.startClock();
  return Status::success();
}

WaveResult ClockedWave::Capture::reset() {
  if (!w_.capOpen_) return WaveResult::NotOpen;
  w_.stopClock();
  w_.capRunning_.store(false, std::memory_order_release);
  // Hands every queued buffer back to the owner.
  w_.capQueue_.returnAll();
  if (w_.clockNeeded()) w_.startClock();
  return WaveResult::Ok;
}

WaveResult ClockedWave::Capture::close() {
  if (!w_.capOpen_) return WaveResult::NotOpen;
  w_.stopClock();
  w_.capRunning_.store(false, std::memory_order_release);
  w_.capQueue_.returnAll();
  w_.closeSource();
  w_.capConv_.release();
  w_.capOpen_ = false;
  // The event pointer is cleared before the close notification, so no tick can signal it
  // afterwards.
  WaveEvent* ev = w_.event_;
  w_.event_ = nullptr;
  if (ev) ev->signal();  // the close notification
  if (w_.clockNeeded()) w_.startClock();
  return WaveResult::Ok;
}

Status ClockedWave::Playback::open(std::int32_t device, const WaveFormat& format) {
  if (w_.playOpen_) return Status::failure(w_.playbackName() + " is already open");
  Status st = checkDeviceNumber(device, "playback");
  if (st.ok()) st = checkFormat(format);
  if (st.ok() && w_.mode_ == ClockMode::Simulated) {
    const std::int32_t own = static_cast<std::int32_t>(format.samplesPerSec);
    // Playback converts the other way, from the stream rate to the simulated device rate.
    st = w_.playConv_.configure(own, simulatedRate(w_.simPlayback_, format), format.channels);
  }
  if (st.ok()) st = w_.openSink(format);
  if (!st.ok()) return st;
  w_.stopClock();
  w_.playback_.counters().reset();
  w_.playFormat_ = format;
  w_.playOpen_ = true;
  // Playback stays silent and uncounted until the first buffer arrives.
  w_.playing_ = false;
  if (w_.clockNeeded()) w_.startClock();
  return st;
}

WaveResult ClockedWave::Playback::write(WaveHeader& h) {
  if (!w_.playOpen_) return WaveResult::NotOpen;
  return w_.playQueue_.add(h);
}

WaveResult ClockedWave::Playback::reset() {
  if (!w_.playOpen_) return WaveResult::NotOpen;
  w_.stopClock();
  w_.playQueue_.returnAll();
  w_.playing_ = false;
  if (w_.clockNeeded()) w_.startClock();
  return WaveResult::Ok;
}

WaveResult ClockedWave::Playback::close() {
  if (!w_.playOpen_) return WaveResult::NotOpen;
  w_.stopClock();
  w_.playQueue_.returnAll();
  w_.closeSink();
  w_.playConv_.release();
  w_.playOpen_ = false;
  if (w_.clockNeeded()) w_.startClock();
  return WaveResult::Ok;
}

bool ClockedWave::Capture::steer(double correction) {
  // Returns false when no converter is active, which is the case outside simulated mode or when
  // the rates match.
  if (!w_.capConv_.active()) return false;
  w_.capConv_.converter().steer(correction);
  return true;
}

bool ClockedWave::Playback::steer(double correction) {
  if (!w_.playConv_.active()) return false;
  w_.playConv_.converter().steer(correction);
  return true;
}

std::int64_t ClockedWave::Playback::queuedFrames() const {
  const std::int64_t align = w_.playFormat_.blockAlign;
  // For example, 8192 queued bytes at a block alignment of 4 is 2048 frames. A zero alignment,
  // meaning never opened, reports 0.
  return align > 0 ? w_.playQueue_.queuedBytes() / align : 0;
}

// --- the clock --------------------------------------------------------------

bool ClockedWave::clockNeeded() const {
  // In real time an open playback side keeps the clock running before capture starts. The other
  // modes tick only while capturing.
  if (mode_ != ClockMode::RealTime) return capRunning_.load(std::memory_order_acquire);
  return playOpen_ || capRunning_.load(std::memory_order_acquire);
}

void ClockedWave::startClock() {
  // Calling this while the thread exists does nothing, so it is safe to repeat after every owner
  // action.
  if (clock_.joinable()) return;
  stopClock_.store(false, std::memory_order_release);
  clock_ = std::thread([this] { run(); });
}

void ClockedWave::stopClock() {
  if (!clock_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(sleepMutex_);
    // The flag is set under sleepMutex_ so the real-time wait_until cannot miss it, and the bump
    // below wakes the lock-step waits.
    stopClock_.store(true, std::memory_order_release);
  }
  sleepCv_.notify_all();
  wake_.bump();
  clock_.join();
}

bool ClockedWave::waitForLoop() {
  for (;;) {
    // The counter is read before the checks, so a bump that lands between a check and the wait
    // still ends waitChange.
    const std::uint32_t seen = wake_.current();
    if (stopClock_.load(std::memory_order_acquire)) return false;
    const bool answered = queueAttempts_.load(std::memory_order_acquire) >= signalsGiven_;
    if (answered && capQueue_.hasBuffer()) return true;
    wake_.waitChange(seen);
  }
}

std::size_t ClockedWave::tickFrames() {
  std::size_t frames = 0;
  // A tick is sized by the front capture buffer, else by the front playback buffer, else by the
  // previous tick. For example, 8192 bytes at alignment 4 gives 2048 frames.
  if (capRunning_.load(std::memory_order_acquire) && capQueue_.frontLength() > 0) {
    frames = capQueue_.frontLength() / capFormat_.blockAlign;
  } else if (playOpen_ && playQueue_.frontLength() > 0) {
    frames = playQueue_.frontLength() / playFormat_.blockAlign;
  } else {
    frames = lastTickFrames_;
  }
  std::size_t widest = 1;
  if (capOpen_) widest = std::max<std::size_t>(widest, capFormat_.blockAlign);
  if (playOpen_) widest = std::max<std::size_t>(widest, playFormat_.blockAlign);
  // Capped so that a tick never exceeds the temporary buffers at the wider alignment of the two
  // sides.
  frames = std::min(frames, kTempBytes / widest);
  lastTickFrames_ = frames;
  return frames;
}

bool ClockedWave::playTick(std::size_t frames) {
  // Once the source's last block has been played, nothing more reaches the
  // sink: what the owner's stop leaves queued was processed from silence.
  if (playedOut_.load(std::memory_order_relaxed)) return false;
  const std::size_t bytes = frames * playFormat_.blockAlign;
  const std::size_t taken = playQueue_.take(playTemp_.data(), bytes);
  if (taken > 0) playing_ = true;
  // Before the first buffer nothing reaches the sink and no frames are counted.
  if (!playing_) return false;  // nothing queued since open: the device is idle
  // A short queue is padded with silence to the full tick.
  std::memset(playTemp_.data() + taken, 0, bytes - taken);
  writeSink(playTemp_.data(), frames);
  framesPlayed_.fetch_add(frames, std::memory_order_acq_rel);
  // True only when some queued data was actually played.
  return taken > 0;
}

void ClockedWave::captureTick(std::size_t frames) {
  const std::size_t bytes = frames * capFormat_.blockAlign;
  std::size_t got = 0;
  if (!captureEnded_.load(std::memory_order_relaxed)) {
    got = readSource(capTemp_.data(), frames);
    // The first short read marks the end. Later ticks deliver only silence.
    if (got < frames) captureEnded_.store(true, std::memory_order_release);
  }
  std::memset(capTemp_.data() + got * capFormat_.blockAlign, 0, bytes - got * capFormat_.blockAlign);
  const bool hadBuffer = capQueue_.hasBuffer();
  const std::uint32_t before = capQueue_.frontLength();
  const std::size_t stored = capQueue_.deliver(capTemp_.data(), bytes, event_);
  // Bytes that found no buffer are counted as dropped frames.
  if (stored < bytes)
    framesDropped_.fetch_add((bytes - stored) / capFormat_.blockAlign, std::memory_order_relaxed);
  // In lock-step a tick is exactly the front buffer, so it completes it.
  if (hadBuffer && stored >= before) {
    ++signalsGiven_;
    buffersCaptured_.fetch_add(1, std::memory_order_acq_rel);
  }
}

bool ClockedWave::waitAnswered() {
  for (;;) {
    const std::uint32_t seen = wake_.current();
    if (stopClock_.load(std::memory_order_acquire)) return false;
    // Like waitForLoop, but it does not need a free capture buffer.
    if (queueAttempts_.load(std::memory_order_acquire) >= signalsGiven_) return true;
    wake_.waitChange(seen);
  }
}

void ClockedWave::simulatedCaptureTick() {
  // Every simulated capture callback carries exactly one period of frames, whatever the buffer
  // size.
  const std::size_t frames = simCapture_.period;
  const std::size_t align = capFormat_.blockAlign;
  std::size_t got = 0;
  if (!captureEnded_.load(std::memory_order_relaxed)) {
    got = readSource(capTemp_.data(), frames);
    if (got < frames) captureEnded_.store(true, std::memory_order_release);
  }
  std::memset(capTemp_.data() + got * align, 0, (frames - got) * align);
  const std::uint64_t before = capQueue_.completed();
  std::size_t lost = 0;
  if (capConv_.active()) {
    lost =
        capConv_.deliver(reinterpret_cast<const std::int16_t*>(capTemp_.data()), frames, capQueue_, event_);
  } else {
    // The shortfall of stored bytes, divided by the block alignment, is the number of frames lost.
    lost = (frames * align - capQueue_.deliver(capTemp_.data(), frames * align, event_)) / align;
  }
  // Every buffer completed in this tick is one more signal the loop must answer.
  const std::uint64_t filled = capQueue_.completed() - before;
  signalsGiven_ += filled;
  buffersCaptured_.fetch_add(filled, std::memory_order_acq_rel);
  DeviceCounters& c = capture_.counters();
  c.callbacks.fetch_add(1, std::memory_order_relaxed);
  if (lost > 0) {
    c.framesLost.fetch_add(lost, std::memory_order_relaxed);
    framesDropped_.fetch_add(lost, std::memory_order_relaxed);
  }
}

void ClockedWave::simulatedPlayTick() {
  const std::size_t frames = simPlayback_.period;
  const std::size_t align = playFormat_.blockAlign;
  std::size_t silent = 0;
  const bool had = playQueue_.hasBuffer();
  if (playConv_.active()) {
    silent = playConv_.take(reinterpret_cast<std::int16_t*>(playTemp_.data()), frames, playQueue_);
  } else {
    const std::size_t taken = playQueue_.take(playTemp_.data(), frames * align);
    std::memset(playTemp_.data() + taken, 0, frames * align - taken);
    silent = (frames * align - taken) / align;
  }
  // Silence is counted only once a buffer has been seen, so the idle start does not show as
  // underruns.
  if (had) playing_ = true;
  DeviceCounters& c = playback_.counters();
  c.callbacks.fetch_add(1, std::memory_order_relaxed);
  if (playing_ && silent > 0) c.silentFrames.fetch_add(silent, std::memory_order_relaxed);
  writeSink(playTemp_.data(), frames);
  framesPlayed_.fetch_add(frames, std::memory_order_acq_rel);
}

void ClockedWave::runSimulated() {
  // Each side's n-th period ends at n x period / (rate x (1 + skew)).
  const auto periodSeconds = [](const SimulatedClock& c, const WaveFormat& f) {
    // For example, a period of 512 frames at 48000 Hz with skew 0.001 lasts 512 / 48048 s, about
    // 10.66 ms.
    return static_cast<double>(c.period) / (simulatedRate(c, f) * (1.0 + c.skew));
  };
  const double capPeriod = periodSeconds(simCapture_, capFormat_);
  const double playPeriod = periodSeconds(simPlayback_, playFormat_);
  std::uint64_t capTicks = 0;
  std::uint64_t playTicks = 0;
  for (;;) {
    // Simulated time advances only as fast as the loop answers, never by the wall clock.
    if (!waitAnswered()) return;
    const bool capturing = capRunning_.load(std::memory_order_acquire);
    const double capDue = static_cast<double>(capTicks + 1) * capPeriod;
    const double playDue = static_cast<double>(playTicks + 1) * playPeriod;
    // The side due first ticks next; capture wins ties.
    if (capturing && (!playOpen_ || capDue <= playDue)) {
      simSeconds_.store(capDue, std::memory_order_release);
      simulatedCaptureTick();
      ++capTicks;
    } else if (playOpen_) {
      simSeconds_.store(playDue, std::memory_order_release);
      simulatedPlayTick();
      ++playTicks;
    } else {
      // With neither side active, the thread waits for an owner action or a stop.
      const std::uint32_t seen = wake_.current();
      if (stopClock_.load(std::memory_order_acquire)) return;
      wake_.waitChange(seen);
    }
  }
}

void ClockedWave::run() {
  if (mode_ == ClockMode::Simulated) {
    runSimulated();
    return;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0 = Clock::now();
  std::uint64_t framesSoFar = 0;
  for (;;) {
    std::size_t frames = 0;
    if (mode_ == ClockMode::LockStep) {
      if (!waitForLoop()) return;
      // A processed block reaches playback three ticks after it was captured
      // (two buffers queued ahead plus the loop's own block): after the tick
      // that delivered the source's last frames, three more play it out.
      if (captureEnded_.load(std::memory_order_relaxed)) {
        // kFlushTicks further ticks carry the final block through to playback before playedOut is
        // reported.
        if (ticksAfterEnd_ >= kFlushTicks) {
          playedOut_.store(true, std::memory_order_release);
          return;
        }
        ++ticksAfterEnd_;
      }
      frames = tickFrames();
    } else {
      // Capture's rate sets the pace when it is open, else playback's.
      const std::uint64_t rate = capOpen_ ? capFormat_.samplesPerSec : playFormat_.samplesPerSec;
      frames = tickFrames();
      // A tick's frames are complete at the end of its period, as on a card;
      // with nothing queued yet, look again in 10 ms.
      const std::uint64_t until =
          framesSoFar + (frames > 0 ? frames : std::max<std::uint64_t>(rate / 100, 1));
      // Whole seconds and the remainder apart, so that the product cannot
      // overflow however long the device runs.
      const std::uint64_t ns = until / rate * 1'000'000'000ULL + until % rate * 1'000'000'000ULL / rate;
      const Clock::time_point due = t0 + std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
      std::unique_lock<std::mutex> lock(sleepMutex_);
      if (sleepCv_.wait_until(lock, due, [this] { return stopClock_.load(std::memory_order_acquire); }))
        return;
      lock.unlock();
      framesSoFar = until;
      // An empty tick only advances time; nothing is played or captured.
      if (frames == 0) continue;
      // In real time the source's end is not the end of the run either: its
      // last block is still on its way through the two queued buffers and
      // the loop. Only ticks that play a queued buffer bring it closer (an
      // underrun plays silence in between).
      const bool ended = captureEnded_.load(std::memory_order_relaxed);
      const bool played = playOpen_ && playTick(frames);
      if (ended && played && ++ticksAfterEnd_ >= kFlushTicks) {
        playedOut_.store(true, std::memory_order_release);
        return;
      }
      if (capRunning_.load(std::memory_order_acquire)) captureTick(frames);
      continue;
    }
    // Lock-step plays before it captures, so each tick's playback is taken before the new block is
    // delivered.
    if (playOpen_) playTick(frames);
    if (capRunning_.load(std::memory_order_acquire)) captureTick(frames);
  }
}

}  // namespace orv
