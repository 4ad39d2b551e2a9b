/*
 * Implements the device side of a buffer-queue audio interface: a PCM format builder, byte copies
 * done as relaxed atomics, a fixed ring of header pointers shared by one owner and one device
 * thread, and the capture and playback queues built on that ring. The owner prepares a header,
 * then pushes it. The device thread walks front() in deliver or take and hands each finished
 * buffer back through completeFront, whose release store of the done flag publishes the buffer's
 * bytes. Each queue's cursor_ is the offset into its front buffer, and returnAll empties a queue
 * while no device thread runs.
 */
#include "engine/WaveDevice.h"

#include <algorithm>

namespace orv {

WaveFormat WaveFormat::pcm(std::int32_t channels, std::int32_t rate, std::int32_t bits) {
  WaveFormat f;
  f.formatTag = 1;
  f.channels = static_cast<std::uint16_t>(channels);
  f.samplesPerSec = static_cast<std::uint32_t>(rate);
  f.bitsPerSample = static_cast<std::uint16_t>(bits);
  // For example, 2 channels of 16 bits at 44100 Hz give a blockAlign of 4 bytes and an
  // avgBytesPerSec of 176400.
  f.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.avgBytesPerSec = static_cast<std::uint32_t>(channels * rate * bits / 8);
  f.extraSize = 0;
  return f;
}

void storeShared(std::byte* shared, const std::byte* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    std::atomic_ref<std::byte>(shared[i]).store(src[i], std::memory_order_relaxed);
}

void loadShared(std::byte* dst, const std::byte* shared, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    dst[i] = std::atomic_ref<std::byte>(const_cast<std::byte&>(shared[i])).load(std::memory_order_relaxed);
  }
}

WaveResult HeaderQueue::push(WaveHeader& h) {
  const std::uint32_t f = h.flags.load(std::memory_order_acquire);
  if ((f & kHeaderPrepared) == 0) return WaveResult::Unprepared;
  if ((f & kHeaderInQueue) != 0) return WaveResult::StillQueued;
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  // Both counters only ever grow, so tail minus head is the number of queued headers even after
  // they wrap. With head 3 and tail 19 the ring holds 16 and is full.
  if (tail - head_.load(std::memory_order_acquire) >= kCapacity) return WaveResult::QueueFull;
  // The device does not look at a header before it is in the ring, so the
  // flags can be rewritten here without racing with it.
  h.flags.store((f & ~kHeaderDone) | kHeaderInQueue, std::memory_order_relaxed);
  ring_[tail % kCapacity] = &h;
  // The release store publishes the ring slot and the rewritten flags before front()'s acquire
  // load of tail_ can see the new entry.
  tail_.store(tail + 1, std::memory_order_release);
  return WaveResult::Ok;
}

WaveHeader* HeaderQueue::front() const {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return nullptr;
  return ring_[head % kCapacity];
}

void HeaderQueue::completeFront() {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  // The caller must already have seen a non-null front(), because an empty ring holds no valid
  // slot here.
  WaveHeader* h = ring_[head % kCapacity];
  const std::uint32_t f = h->flags.load(std::memory_order_relaxed);
  // Release: the buffer's content is complete before the owner sees done.
  h->flags.store((f & ~kHeaderInQueue) | kHeaderDone, std::memory_order_release);
  // Advancing head_ with release frees the slot for push, which checks capacity with an acquire
  // load of head_.
  head_.store(head + 1, std::memory_order_release);
}

std::size_t CaptureQueue::deliver(const std::byte* src, std::size_t bytes, WaveEvent* event) {
  std::size_t stored = 0;
  for (;;) {
    WaveHeader* h = queue_.front();
    if (!h) break;
    const std::size_t room = h->bufferLength - cursor_;
    // A zero-length buffer is full as soon as the device looks at it.
    if (room > 0 && stored == bytes) break;
    const std::size_t n = std::min<std::size_t>(room, bytes - stored);
    storeShared(h->data + cursor_, src + stored, n);
    cursor_ += n;
    stored += n;
    if (cursor_ >= h->bufferLength) {
      // bytesRecorded is written before completeFront's release store, so an owner that sees done
      // also sees the count.
      h->bytesRecorded = static_cast<std::uint32_t>(cursor_);
      cursor_ = 0;
      ++completed_;
      queue_.completeFront();
      if (event) event->signal();
    }
  }
  return stored;
}

std::uint32_t CaptureQueue::frontLength() const {
  const WaveHeader* h = queue_.front();
  return h ? h->bufferLength : 0;
}

void CaptureQueue::returnAll() {
  while (WaveHeader* h = queue_.front()) {
    // Only the front buffer can be partly filled. Once cursor_ is reset, every later buffer
    // reports 0 bytes.
    h->bytesRecorded = static_cast<std::uint32_t>(cursor_);
    cursor_ = 0;
    queue_.completeFront();
  }
  cursor_ = 0;
}

WaveResult PlaybackQueue::add(WaveHeader& h) {
  // Counted before the push: the device may take from it at once.
  queued_.fetch_add(h.bufferLength, std::memory_order_acq_rel);
  const WaveResult r = queue_.push(h);
  // A refused push rolls back the count added above, so queuedBytes only ever counts accepted
  // buffers.
  if (r != WaveResult::Ok) queued_.fetch_sub(h.bufferLength, std::memory_order_acq_rel);
  return r;
}

std::size_t PlaybackQueue::take(std::byte* dst, std::size_t bytes) {
  std::size_t taken = 0;
  while (taken < bytes) {
    WaveHeader* h = queue_.front();
    if (!h) break;
    // A zero-length buffer gives n of 0 and is completed at once, because cursor_ 0 is not less
    // than length 0.
    const std::size_t n = std::min<std::size_t>(h->bufferLength - cursor_, bytes - taken);
    loadShared(dst + taken, h->data + cursor_, n);
    cursor_ += n;
    taken += n;
    // Lowered as bytes are copied, so queuedBytes falls during a buffer and not only when it
    // completes.
    queued_.fetch_sub(static_cast<std::int64_t>(n), std::memory_order_acq_rel);
    if (cursor_ >= h->bufferLength) {
      cursor_ = 0;
      queue_.completeFront();
    }
  }
  return taken;
}

std::uint32_t PlaybackQueue::frontLength() const {
  const WaveHeader* h = queue_.front();
  return h ? h->bufferLength : 0;
}

void PlaybackQueue::returnAll() {
  while (queue_.front()) queue_.completeFront();
  cursor_ = 0;
  // Set to zero rather than lowered, because buffers handed back unplayed leave nothing queued.
  queued_.store(0, std::memory_order_release);
}

WaveResult prepareWaveHeader(WaveHeader& h) {
  const std::uint32_t f = h.flags.load(std::memory_order_acquire);
  // Preparing is refused while the header is queued. Otherwise it only sets a bit, so preparing
  // twice changes nothing.
  if ((f & kHeaderInQueue) != 0) return WaveResult::StillQueued;
  h.flags.store(f | kHeaderPrepared, std::memory_order_release);
  return WaveResult::Ok;
}

WaveResult unprepareWaveHeader(WaveHeader& h) {
  const std::uint32_t f = h.flags.load(std::memory_order_acquire);
  if ((f & kHeaderInQueue) != 0) return WaveResult::StillQueued;
  h.flags.store(f & ~kHeaderPrepared, std::memory_order_release);
  return WaveResult::Ok;
}

}  // namespace orv
