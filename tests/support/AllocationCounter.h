#pragma once
// Counts heap allocations made while an AllocationCount is alive, on any
// thread. Linking this support library replaces the global operator new of
// the test executable with a counting one (it still allocates normally).

namespace orv::test {

class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  long count() const;
};

}  // namespace orv::test
