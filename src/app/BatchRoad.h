#pragma once
// The block road for processing a recording (orvane-cli process) on one or
// two threads. With one thread it is System::runBlock(). With two it is a
// pipeline split at the receive chain's notch/noise-reduction pair, which
// costs about as much as the whole rest of the road: a worker thread runs
// the pair for block k while the calling thread runs everything before the
// pair for a later block (input swap, test generator, the receive chain up
// to its AGC, and the whole transmit chain) and everything after it for an
// earlier one (output gain, the end of the road). The output is bit for bit
// the one-thread road's, kMaxLatency blocks later.
//
// Why the road may be cut and reordered there: the transmit chain reads and
// writes only the right channel and keeps no state shared with the receive
// chain, so it runs before the pair instead of after the receive chain; the
// pair reads and writes only the left channel; each stage's state runs on
// from block to block in block order, whichever thread runs it. Settings
// and switches are read when each stage runs: the road is for a recording
// processed with one set of settings.
//
// Each block in flight lives in a slot of a fixed ring; the calling thread
// copies it in after the first stage and back into the system's sample
// buffer for the last, so the two threads never write the same block. The
// handoff is a single-producer, single-consumer queue of counters with
// acquire/release ordering; a thread with nothing to do sleeps on the
// counter it waits for (std::atomic wait: a short spin, then the kernel),
// never on a lock. A pair the worker has not started by the time the
// calling thread needs its block runs on the calling thread instead, so a
// worker that gets no core (a busy machine) costs a wait only when it was
// interrupted in the middle of a pair, and the road is deep enough for the
// calling thread to run several blocks ahead before it needs that pair (a
// thread that loses its core usually loses it for a few milliseconds, a
// block's share of the road takes well under one). Nothing is allocated per
// block.
//
// Whether the second thread pays is measured as the road runs, not guessed:
// the calling thread times its share of the road over stretches of blocks,
// some with the pairs handed to the worker and some with every pair run on
// the calling thread at once (the one-thread road, the slots and the order
// unchanged), and takes the faster way, trying the other again now and then
// (on a shared machine the answer changes from minute to minute).
//
// When both notch and noise reduction are dark there is nothing worth a
// second thread: the road runs on one, whatever was asked for.
//
// Threads: construct, run blocks and destroy on one thread (the caller's).
// While blocks are in flight the road has relinked the routes around the
// pair (the receive chain's seams and Done, the transmit chain's Done);
// drive the system only through the road until drain() has emptied it, when
// they are the system's own again. The live engine never uses this: its
// streaming thread runs the road alone, one block per callback.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "app/System.h"

namespace orv {

class BatchRoad {
 public:
  // Two threads only where a core is free for the second: on a machine
  // whose cores are all busy the second thread waits for a core, and even
  // the road that times itself comes out anywhere from a little faster to
  // a little slower than one thread (its choice cannot foresee what the
  // other programs do next). Judged from the core count and the one-minute
  // load average at start-up (/proc/loadavg).
  static int defaultThreads();
  // The same for a given core count and load average (negative: unknown,
  // which gives one thread).
  static int threadsFor(unsigned cores, double loadAverage);

  // How many blocks the two-thread road times before it chooses again.
  static constexpr int kStretch = 16;

  // `threads` is 1 or 2. With 2, and the notch or the noise reduction lit,
  // the worker thread starts here. `stretch`: blocks per timed stretch.
  BatchRoad(System& system, int threads, int stretch = kStretch);
  // Ends and joins the worker; blocks still in flight are dropped.
  ~BatchRoad();
  BatchRoad(const BatchRoad&) = delete;
  BatchRoad& operator=(const BatchRoad&) = delete;

  // How many calls of runBlock() the output trails the input: 0 on one
  // thread, kMaxLatency on two (a 2048-frame block is 85 ms of audio).
  static constexpr int kMaxLatency = 6;
  int threads() const { return worker_.joinable() ? 2 : 1; }
  int latency() const { return threads() == 2 ? kMaxLatency : 0; }

  // How many blocks' pairs the worker thread has run (the others ran on the
  // calling thread).
  std::uint64_t pairsOnWorker() const { return onWorker_.load(std::memory_order_relaxed); }

  // Takes the block in the system's sample buffer onto the road. On return
  // the buffer holds the processed block that entered latency() calls
  // earlier, and the result is true; false while the road fills (the
  // buffer's content is then the road's own).
  bool runBlock();
  // No more input: the next block still on the road, processed, into the
  // sample buffer; false once the road is empty.
  bool drain();

 private:
  // The blocks in flight at most: the one the calling thread collects and
  // those queued after it.
  static constexpr std::uint32_t kSlots = kMaxLatency + 1;
  static constexpr std::int32_t kSamples = 2 * AudioEngine::kFramesPerBlock;

  // One block in flight: its samples between the stages, what the first
  // stage left for the others, its own handle for the pair's blocks.
  struct Slot {
    Slot();
    // The var point the pair's blocks pull while it runs on this slot.
    void samplesVar(TData& out) { out = TData::ofArray(&handle); }

    alignas(64) std::array<std::int32_t, kSamples> samples;
    Int32ArrayHandle handle{samples.data(), kSamples};
    // The first stage reached the pair (false: the receive chain ended the
    // block early, and nothing after it runs), with the AGC's value.
    bool pairReached = false;
    TData pairValue;
    // The transmit chain ran to its Done, with its value.
    bool transmitFinished = false;
    TData transmitValue;
  };

  using Clock = std::chrono::steady_clock;

  Slot& slot(std::uint32_t block) { return (*slots_)[block % kSlots]; }
  // Every pair up to and including `block` has ended once this returns: the
  // calling thread runs those the worker has not claimed, in order, and
  // waits for the one it runs.
  void endPairsThrough(std::uint32_t block);
  // One timed call of runBlock(); at the end of a stretch, the way to run
  // the next one.
  void timeBlock(Clock::duration spent);
  void relink();
  void restoreLinks();
  void runPair(std::uint32_t block);
  // Waits for (or runs) block `collected_`'s pair, then its last stage in
  // the system's sample buffer.
  void collect();
  void onPairReached(TData& d);
  void onTransmitFinished(TData& d);
  void onReceiveFinished(TData&);
  void workerLoop();

  System& system_;
  std::unique_ptr<std::array<Slot, kSlots>> slots_;

  // The system's own routes, saved while blocks are in flight.
  EventLink pairReached_, pairFinished_, afterReceive_, afterTransmit_;
  DataPin pairSamples_;

  // Calling thread only: blocks taken in and blocks handed back; the slot
  // the first stage fills and the one the last stage works on.
  std::uint32_t taken_ = 0, collected_ = 0;
  Slot* filling_ = nullptr;
  Slot* finishing_ = nullptr;

  // Calling thread only: how this stretch runs the pairs (true: each on the
  // calling thread as soon as its block is queued), its blocks and time so
  // far, the latest time per block of each way in seconds (two threads,
  // one; negative until measured), and the stretches since the other way
  // was last tried.
  const int stretch_;
  bool oneThread_ = false;
  int inStretch_ = 0;
  Clock::duration stretchTime_{};
  std::array<double, 2> perBlock_{-1.0, -1.0};
  int sinceTried_ = 0;

  // The queue. `queued_` counts blocks whose first stage is done (written
  // by the calling thread); a pair is claimed by moving `claimed_` from its
  // block number to the next, and only once every earlier pair has ended
  // (`finished_` equals its block number), so pairs run one at a time, in
  // order, on whichever thread claimed them.
  alignas(64) std::atomic<std::uint32_t> queued_{0};
  alignas(64) std::atomic<std::uint32_t> claimed_{0};
  alignas(64) std::atomic<std::uint32_t> finished_{0};
  std::atomic<bool> quit_{false};
  std::atomic<std::uint64_t> onWorker_{0};
  std::thread worker_;
};

}  // namespace orv
