/*
 * Tests a single-producer single-consumer ring. A writer fills the slot from writeSlot and
 * publishes it with commitWrite; a reader sees it through readSlot until commitRead frees it. The
 * tests cover capacity, order across the wrap, discardAll and a handover between two threads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "base/SpscRing.h"

using orv::SpscRing;

TEST(SpscRing, AFullRingRefusesAndSlotsComeOutInOrderAcrossTheWrap) {
  SpscRing<int> ring(3);
  EXPECT_EQ(ring.readSlot(), nullptr);
  int next = 0, expected = 0;
  for (int round = 0; round < 4; ++round) {
    while (int* slot = ring.writeSlot()) {
      *slot = next++;
      ring.commitWrite();
    }
    // Each round tops the ring back up to three held values and takes two, so later rounds start
    // at shifting positions and cross the wrap.
    EXPECT_EQ(next - expected, 3);  // full at three, whatever the position
    // Take two, leave one in.
    for (int k = 0; k < 2; ++k) {
      ASSERT_NE(ring.readSlot(), nullptr);
      // readSlot is called a second time before commitRead and still gives the same value, so
      // looking at a slot does not consume it.
      EXPECT_EQ(*ring.readSlot(), expected++);
      ring.commitRead();
    }
  }
  ring.discardAll();
  EXPECT_EQ(ring.readSlot(), nullptr);
  ASSERT_NE(ring.writeSlot(), nullptr);
}

// Producer and consumer on two threads (run under ThreadSanitizer by
// scripts/sanitize): every value arrives once, in order, whole.
TEST(SpscRing, TwoThreadsHandOverEveryValueInOrder) {
  struct Pair {
    std::uint64_t a = 0, b = 0;
  };
  SpscRing<Pair> ring(8);
  constexpr std::uint64_t kCount = 200000;
  std::thread producer([&] {
    for (std::uint64_t i = 1; i <= kCount;) {
      if (Pair* p = ring.writeSlot()) {
        p->a = i;
        p->b = ~i;
        ring.commitWrite();
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::uint64_t expected = 1, wrong = 0;
  while (expected <= kCount) {
    if (const Pair* p = ring.readSlot()) {
      if (p->a != expected || p->b != ~expected) ++wrong;
      ring.commitRead();
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_EQ(wrong, 0u);
}
