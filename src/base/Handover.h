#pragma once
// Lock-free handover of a design (filter coefficients, oscillator restart,
// recomputed constants) from the user-interface thread to the streaming
// thread.
//
// The writer prepares a complete value off the audio path and publishes it;
// the block adopts the newest published value at the start of its next
// process() call. A triple buffer: the writer owns one slot, the reader owns
// one slot, and the third is exchanged atomically together with a "fresh"
// bit. Neither side ever waits or allocates, and a reader never sees a
// half-written value. If several values are published between two adoptions
// the reader gets the newest; every design is a complete replacement, so
// that is the value the block must end up with.
//
// Single writer, single reader: the writer side must not be used from two
// threads at once (the UI thread is the only designer).

#include <atomic>
#include <cstdint>
#include <utility>

namespace orv {

template <class T>
class Handover {
 public:
  Handover() = default;
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;

  // Writer side: the slot to fill. Its previous content is an older value,
  // not necessarily the last published one: fill every field.
  T& prepare() { return slots_[writeIndex_]; }

  // Writer side: make the prepared value the newest.
  void publish() {
    std::uint32_t old = middle_.exchange(writeIndex_ | kFresh, std::memory_order_acq_rel);
    writeIndex_ = old & kIndexMask;
  }

  // Convenience: copy a complete value in and publish it.
  void publish(const T& value) {
    prepare() = value;
    publish();
  }

  // Reader side: if a new value was published since the last adoption,
  // return it (valid until the next adopt call); otherwise nullptr.
  const T* adopt() {
    if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return nullptr;
    std::uint32_t old = middle_.exchange(readIndex_, std::memory_order_acq_rel);
    readIndex_ = old & kIndexMask;
    return &slots_[readIndex_];
  }

  // Reader side: the value adopted last (a default-constructed T before the
  // first adoption). Stable until the next adopt call.
  const T& current() const { return slots_[readIndex_]; }

  bool pending() const { return (middle_.load(std::memory_order_acquire) & kFresh) != 0; }

 private:
  static constexpr std::uint32_t kFresh = 4;
  static constexpr std::uint32_t kIndexMask = 3;

  T slots_[3]{};
  std::uint32_t writeIndex_ = 0;  // writer thread only
  std::uint32_t readIndex_ = 1;   // reader thread only
  std::atomic<std::uint32_t> middle_{2};
};

}  // namespace orv
