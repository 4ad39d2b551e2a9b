#pragma once
// Storage for large, long-lived objects on transparent huge pages where the
// system offers them. A freshly started program pays for every 4 KiB page it
// touches with a page fault (on a virtual machine, a round trip through the
// hypervisor each); an object of a few megabytes whose members are touched
// all over costs hundreds of faults at start-up, and one or two on 2 MiB
// pages. Where huge pages are off, the storage is ordinary anonymous memory.

#include <cstddef>

namespace orv {

// Zeroed storage of at least `bytes`, aligned to 2 MiB (so any object fits
// it); released with releaseHugePages and the same `bytes`. Throws
// std::bad_alloc when the system has no memory for it.
void* allocateOnHugePages(std::size_t bytes);
void releaseHugePages(void* storage, std::size_t bytes) noexcept;

}  // namespace orv
