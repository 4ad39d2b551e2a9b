/*
 * Replaces the plain and aligned global operator new, their array forms and eight delete forms
 * with counting versions. Every allocation goes through countedAlloc, which bumps one shared
 * counter only while the armed flag is set, then allocates with malloc or aligned_alloc. An
 * AllocationCount zeroes the counter and arms it when constructed, disarms it when destroyed, and
 * count() reads the total. Each delete form frees with std::free, which releases memory from both
 * allocators.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> gArmed{false};
std::atomic<long> gAllocations{0};

void* countedAlloc(std::size_t size, std::size_t align) {
  // The count is taken before allocating, so an allocation that then throws is still counted.
  if (gArmed.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request becomes one byte, so new still returns a distinct non-null pointer instead
  // of whatever malloc(0) gives.
  if (size == 0) size = 1;
  // aligned_alloc needs a size that is a multiple of the alignment: size 10 with align 64 gives
  // (10+63)/64*64 = 64.
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                              : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace orv::test {

AllocationCount::AllocationCount() {
  // Reset before arming; overlapping instances share the counter, so a second one zeroes it and
  // the first one's destructor disarms it.
  gAllocations.store(0);
  gArmed.store(true);
}
AllocationCount::~AllocationCount() { gArmed.store(false); }
long AllocationCount::count() const { return gAllocations.load(); }

}  // namespace orv::test

void* operator new(std::size_t size) { return countedAlloc(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return countedAlloc(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t align) {
  return countedAlloc(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return countedAlloc(size, static_cast<std::size_t>(align));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
