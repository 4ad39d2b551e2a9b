#include "app/BatchRoad.h"

#include <algorithm>
#include <cstdio>

namespace orv {

int BatchRoad::threadsFor(unsigned cores, double loadAverage) {
  // The calling thread takes one core; the second thread needs another that
  // is idle at least half of the time.
  if (cores < 2 || !(loadAverage >= 0.0)) return 1;
  return loadAverage <= static_cast<double>(cores) - 1.5 ? 2 : 1;
}

int BatchRoad::defaultThreads() {
  double load = -1.0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
    std::fclose(f);
  }
  return threadsFor(std::thread::hardware_concurrency(), load);
}

BatchRoad::Slot::Slot() { handle.setCount(AudioEngine::kFramesPerBlock); }

BatchRoad::BatchRoad(System& system, int threads, int stretch)
    : system_(system), stretch_(std::max(stretch, 1)) {
  const RxChain& rx = system.rx_;
  if (threads < 2 || !(rx.notchLed.isOn() || rx.nrLed.isOn())) return;
  slots_ = std::make_unique<std::array<Slot, kSlots>>();
  worker_ = std::thread([this] { workerLoop(); });
}

BatchRoad::~BatchRoad() {
  if (!worker_.joinable()) return;
  quit_.store(true, std::memory_order_release);
  // A change of the counter the worker sleeps on wakes it; it sees quit_
  // before it would take the count for a block.
  queued_.fetch_add(1, std::memory_order_release);
  queued_.notify_one();
  worker_.join();
  if (collected_ != taken_) restoreLinks();
}

bool BatchRoad::runBlock() {
  if (!worker_.joinable()) {
    system_.runBlock();
    return true;
  }
  const Clock::time_point start = Clock::now();
  if (collected_ == taken_) relink();
  // The first stage in the system's sample buffer: input swap, test
  // generator, the receive chain up to the pair, and there the transmit
  // chain (onPairReached). Then the block moves into its slot.
  Slot& in = slot(taken_);
  in.pairReached = false;
  in.transmitFinished = false;
  filling_ = &in;
  system_.runBlock();
  filling_ = nullptr;
  std::copy_n(system_.sampleBuffer().data(), kSamples, in.samples.data());
  ++taken_;
  // Release: the slot is complete before the worker can see the count.
  queued_.store(taken_, std::memory_order_release);
  if (oneThread_) {
    // The worker is left asleep (a worker still awake may claim the pair:
    // it has a core, then).
    endPairsThrough(taken_ - 1);
  } else {
    queued_.notify_one();
  }
  if (taken_ - collected_ <= static_cast<std::uint32_t>(kMaxLatency)) return false;
  collect();
  // Only the calls that hand a block back are timed: both ways do the same
  // work in them.
  timeBlock(Clock::now() - start);
  return true;
}

void BatchRoad::timeBlock(Clock::duration spent) {
  stretchTime_ += spent;
  if (++inStretch_ < stretch_) return;
  const double perBlock = std::chrono::duration<double>(stretchTime_).count() / inStretch_;
  double& mean = perBlock_[oneThread_ ? 1 : 0];
  mean = mean < 0.0 ? perBlock : 0.5 * (mean + perBlock);
  inStretch_ = 0;
  stretchTime_ = {};
  if (perBlock_[1] < 0.0) {
    oneThread_ = true;  // two threads measured first; one thread next
    return;
  }
  const bool oneIsFaster = perBlock_[1] < perBlock_[0];
  // A clear winner is tried against less often: each try costs a stretch
  // the slower way.
  const double ratio = oneIsFaster ? perBlock_[0] / perBlock_[1] : perBlock_[1] / perBlock_[0];
  const int tryEvery = ratio > 1.25 ? 64 : 8;
  if (++sinceTried_ >= tryEvery) {
    sinceTried_ = 0;
    oneThread_ = !oneIsFaster;
  } else {
    oneThread_ = oneIsFaster;
  }
}

bool BatchRoad::drain() {
  if (!worker_.joinable() || collected_ == taken_) return false;
  collect();
  return true;
}

void BatchRoad::endPairsThrough(std::uint32_t block) {
  for (;;) {
    const std::uint32_t next = finished_.load(std::memory_order_acquire);
    if (static_cast<std::int32_t>(next - block) > 0) return;
    std::uint32_t unclaimed = next;
    if (claimed_.compare_exchange_strong(unclaimed, next + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      // The worker has not started it (it has no core, or is still on its
      // way): waiting would add its wait for a core to this block.
      runPair(next);
      finished_.store(next + 1, std::memory_order_release);
      finished_.notify_one();
    } else {
      // The worker runs it: its state is the worker's until it ends.
      finished_.wait(next, std::memory_order_acquire);
    }
  }
}

void BatchRoad::collect() {
  const std::uint32_t block = collected_;
  endPairsThrough(block);
  // The last stage, in the system's sample buffer.
  Slot& out = slot(block);
  std::copy_n(out.samples.data(), kSamples, system_.sampleBuffer().data());
  if (out.pairReached) {
    finishing_ = &out;
    system_.rx_.runTail();
    finishing_ = nullptr;
  }
  ++collected_;
  if (collected_ == taken_) restoreLinks();
}

// Before the first block of a run: the receive chain stops at the pair (the
// first stage), the pair finishes without going on (the worker's stage),
// and the receive chain's Done skips the transmit chain, which has run in
// the first stage.
void BatchRoad::relink() {
  RxChain& rx = system_.rx_;
  TxChain& tx = system_.tx_;
  pairReached_ = rx.pairReached;
  pairFinished_ = rx.pairFinished;
  pairSamples_ = rx.pairSamples;
  afterReceive_ = rx.done;
  afterTransmit_ = tx.done;
  rx.pairReached = EventLink::to<&BatchRoad::onPairReached>(*this);
  rx.pairFinished = EventLink{};
  rx.done = EventLink::to<&BatchRoad::onReceiveFinished>(*this);
  tx.done = EventLink::to<&BatchRoad::onTransmitFinished>(*this);
}

// The road is empty (or its worker gone): the system's own routes again.
void BatchRoad::restoreLinks() {
  RxChain& rx = system_.rx_;
  rx.pairReached = pairReached_;
  rx.pairFinished = pairFinished_;
  rx.pairSamples = pairSamples_;
  rx.done = afterReceive_;
  system_.tx_.done = afterTransmit_;
}

// On whichever thread claimed the block; only one at a time.
void BatchRoad::runPair(std::uint32_t block) {
  Slot& s = slot(block);
  if (!s.pairReached) return;
  RxChain& rx = system_.rx_;
  rx.pairSamples = EventLink::to<&Slot::samplesVar>(s);
  rx.runPair(s.pairValue);
}

void BatchRoad::onPairReached(TData& d) {
  filling_->pairReached = true;
  filling_->pairValue = d;
  // The transmit chain, which takes nothing from the receive chain's value.
  fire(afterReceive_);
}

void BatchRoad::onTransmitFinished(TData& d) {
  filling_->transmitFinished = true;
  filling_->transmitValue = d;
}

// The receive chain's Done in the last stage: what followed the transmit
// chain's Done, with its value.
void BatchRoad::onReceiveFinished(TData&) {
  if (finishing_->transmitFinished) fire(afterTransmit_, finishing_->transmitValue);
}

void BatchRoad::workerLoop() {
  for (;;) {
    // The next pair to run: every earlier one has ended.
    const std::uint32_t block = finished_.load(std::memory_order_acquire);
    std::uint32_t queued = queued_.load(std::memory_order_acquire);
    while (queued == block && !quit_.load(std::memory_order_acquire)) {
      queued_.wait(queued, std::memory_order_acquire);
      queued = queued_.load(std::memory_order_acquire);
    }
    if (quit_.load(std::memory_order_acquire)) return;
    std::uint32_t unclaimed = block;
    if (claimed_.compare_exchange_strong(unclaimed, block + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      runPair(block);
      onWorker_.fetch_add(1, std::memory_order_relaxed);
      finished_.store(block + 1, std::memory_order_release);
      finished_.notify_one();
    } else {
      // The calling thread took this pair: the next one waits for its end.
      finished_.wait(block, std::memory_order_acquire);
    }
  }
}

}  // namespace orv
