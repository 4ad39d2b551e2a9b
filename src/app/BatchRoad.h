#pragma once
// The block road for processing a recording (orvane-cli process) on one or
// two threads. With one thread it is System::runBlock(). With two, the
// transmit chain of each block runs on a worker thread while the calling
// thread runs the receive chain of the same block; the output is bit for bit
// the one-thread road's.
//
// Why the block splits there: before the chains only the input swap touches
// the right channel (it runs first, on the whole block), and the test
// generator writes only the left channel; the receive chain reads and writes
// only the left channel, the transmit chain only the right; everything after
// the chains (analysis copy, output swap, MICtest copy, the meters' snapshot)
// reads both channels and runs once both chains have finished. The chains
// change no state they share: settings and switches are only read while a
// block runs.
//
// The transmit chain works on a copy of the block whose right channel is
// copied back afterwards, so the two threads never write into the same cache
// lines.
//
// Threads: construct, run blocks and destroy on one thread (the caller's).
// While a two-thread road runs a block it borrows the routes after the test
// generator, after the receive chain and after the transmit chain, and the
// transmit chain's sample pin; they are the system's own again when
// runBlock() returns. The worker sleeps on a condition variable between
// blocks (never spins: on a busy machine a spinning handoff is several times
// slower than a blocking one), and a transmit chain the worker has not
// started by the time the receive chain is done runs on the calling thread
// rather than waiting for the worker to get a core. Nothing is allocated per
// block.
//
// The live engine never uses this: its streaming thread runs the road alone.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "app/System.h"

namespace orv {

class BatchRoad {
 public:
  // Two threads only where a core is free for the second: on a machine
  // whose cores are all busy the second thread waits for a core and the
  // road is slower than on one. Judged from the core count and the
  // one-minute load average at start-up (/proc/loadavg).
  static int defaultThreads();
  // The same for a given core count and load average (negative: unknown,
  // which gives one thread).
  static int threadsFor(unsigned cores, double loadAverage);

  // `threads` is 1 or 2. With 2 the worker thread starts here.
  BatchRoad(System& system, int threads);
  // Ends and joins the worker.
  ~BatchRoad();
  BatchRoad(const BatchRoad&) = delete;
  BatchRoad& operator=(const BatchRoad&) = delete;

  int threads() const { return worker_.joinable() ? 2 : 1; }

  // How many blocks' transmit chains the worker thread has run (the others
  // ran on the calling thread).
  std::uint64_t transmitChainsOnWorker();

  // The block road on the current content of the system's sample buffer,
  // like System::runBlock().
  void runBlock();

 private:
  // None: the worker is idle; Transmit: a block's transmit chain waits for
  // it; Running: the worker runs it; Quit: the worker ends.
  enum class Job { None, Transmit, Running, Quit };

  void onGenerated(TData& d);
  void onReceiveFinished(TData&) { receiveFinished_ = true; }
  void onTransmitFinished(TData& d);
  void runTransmitChain();
  void workerLoop();

  System& system_;
  // The transmit chain's copy of the block (80 KB: on the heap).
  std::unique_ptr<SampleBuffer> transmitBuffer_;

  // The system's own routes, saved while a block borrows them: the test
  // generator's Done (into the receive chain), the receive chain's Done
  // (into the transmit chain) and the transmit chain's Done (into the rest
  // of the road).
  EventLink afterGenerator_, afterReceive_, afterTransmit_;
  DataPin transmitSamples_;

  bool receiveFinished_ = false;  // calling thread only
  // Written by the worker inside the transmit chain, read by the calling
  // thread after the handoff back.
  bool transmitFinished_ = false;
  TData transmitValue_;

  std::mutex mutex_;
  std::condition_variable wake_;      // a job for the worker
  std::condition_variable finished_;  // the worker is idle again
  Job job_ = Job::None;
  std::uint64_t onWorker_ = 0;
  std::thread worker_;
};

}  // namespace orv
