#include "base/HugePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace orv {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mappedBytes(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

void* allocateOnHugePages(std::size_t bytes) {
  // Map one huge page more than needed, so that an aligned start can be cut
  // out of it, then give the unaligned head and tail back.
  const std::size_t length = mappedBytes(bytes);
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = start + length + kHugePage;
  if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  // Advice only: without huge pages the storage is ordinary memory.
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void releaseHugePages(void* storage, std::size_t bytes) noexcept {
  if (storage != nullptr) ::munmap(storage, mappedBytes(bytes));
}

}  // namespace orv
