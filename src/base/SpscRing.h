#pragma once
// A lock-free ring of fixed-size slots between exactly one producer thread
// and one consumer thread (the streaming thread handing blocks to a file
// writer). Neither side ever waits or allocates: a full ring refuses the
// producer, an empty one the consumer, and each decides what to do then.
//
// The producer fills the slot writeSlot() gives, in place, and commitWrite()
// hands it over; the consumer reads the slot readSlot() gives and
// commitRead() gives it back. A slot between writeSlot() and commitWrite()
// belongs to the producer alone, so it may be filled in several steps.
//
// Storage is allocated once, by the constructor, and not value-initialised:
// a slot is read only after the producer filled it, so the pages of a ring
// that is never used are never touched.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orv {

template <class T>
class SpscRing {
 public:
  explicit SpscRing(std::size_t capacity)
      : slots_(std::make_unique_for_overwrite<T[]>(capacity)), capacity_(capacity) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t capacity() const { return capacity_; }

  // Producer: the next free slot, or nullptr when the consumer still holds
  // every slot.
  T* writeSlot() {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= capacity_) return nullptr;
    return &slots_[head % capacity_];
  }
  // Producer: hands the slot writeSlot() gave to the consumer.
  void commitWrite() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Consumer: the oldest filled slot, or nullptr when there is none.
  T* readSlot() {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[tail % capacity_];
  }
  // Consumer: gives the slot readSlot() gave back to the producer.
  void commitRead() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  // Consumer: drops every filled slot unread.
  void discardAll() { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  std::unique_ptr<T[]> slots_;
  std::size_t capacity_;
  // Counts of slots ever handed over in each direction; apart in cache
  // lines so the two threads do not contend for one.
  alignas(64) std::atomic<std::uint64_t> head_{0};
  alignas(64) std::atomic<std::uint64_t> tail_{0};
};

}  // namespace orv
