#include "app/BatchRoad.h"

#include <algorithm>
#include <cstdio>

namespace orv {

namespace {

constexpr std::int32_t kSamplesPerBlock = AudioEngine::kChannels * AudioEngine::kFramesPerBlock;

}  // namespace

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

BatchRoad::BatchRoad(System& system, int threads) : system_(system) {
  if (threads < 2) return;
  transmitBuffer_ = std::make_unique<SampleBuffer>();
  transmitBuffer_->setFramesPerBlock(AudioEngine::kFramesPerBlock);
  worker_ = std::thread([this] { workerLoop(); });
}

BatchRoad::~BatchRoad() {
  if (!worker_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    job_ = Job::Quit;
  }
  wake_.notify_one();
  worker_.join();
}

std::uint64_t BatchRoad::transmitChainsOnWorker() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return onWorker_;
}

void BatchRoad::runBlock() {
  if (!worker_.joinable()) {
    system_.runBlock();
    return;
  }
  System& s = system_;
  afterGenerator_ = s.testGenerator_.done;
  afterReceive_ = s.rx_.done;
  afterTransmit_ = s.tx_.done;
  transmitSamples_ = s.tx_.samples;
  s.testGenerator_.done = EventLink::to<&BatchRoad::onGenerated>(*this);
  s.rx_.done = EventLink::to<&BatchRoad::onReceiveFinished>(*this);
  s.tx_.done = EventLink::to<&BatchRoad::onTransmitFinished>(*this);
  s.tx_.samples = EventLink::to<&SampleBuffer::samplesVar>(*transmitBuffer_);
  // Input swap and test generator, then onGenerated() runs the chains and
  // the rest of the road.
  s.runBlock();
  s.testGenerator_.done = afterGenerator_;
  s.rx_.done = afterReceive_;
  s.tx_.done = afterTransmit_;
  s.tx_.samples = transmitSamples_;
}

// The block has been through the input swap and the test generator: both
// chains can start.
void BatchRoad::onGenerated(TData& d) {
  SampleBuffer& block = system_.sampleBuffer();
  std::copy_n(block.data(), kSamplesPerBlock, transmitBuffer_->data());
  receiveFinished_ = false;
  transmitFinished_ = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    job_ = Job::Transmit;
  }
  wake_.notify_one();

  fire(afterGenerator_, d);  // the receive chain, on this thread

  bool runHere = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (job_ == Job::Transmit) {
      // The worker has not got a core yet (a busy machine): waiting for it
      // would only add its wait to the block, so this thread takes the job.
      job_ = Job::None;
      runHere = true;
    } else {
      finished_.wait(lock, [this] { return job_ == Job::None; });
    }
  }
  if (runHere) runTransmitChain();
  // A receive chain that ends the block without Done leaves the transmit
  // chain's result out, as it would never have run. (Its route switch only
  // ends the block for a DSP mode other than 0 or 1, which a lamp never
  // gives.)
  if (!receiveFinished_) return;
  const std::int32_t* right = transmitBuffer_->data();
  std::int32_t* out = block.data();
  for (std::int32_t i = 1; i < kSamplesPerBlock; i += 2) out[i] = right[i];
  if (transmitFinished_) fire(afterTransmit_, transmitValue_);
}

void BatchRoad::onTransmitFinished(TData& d) {
  transmitFinished_ = true;
  transmitValue_ = d;
}

// What follows the receive chain's Done: the transmit chain, which takes
// nothing from the receive chain's value.
void BatchRoad::runTransmitChain() { fire(afterReceive_); }

void BatchRoad::workerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return job_ == Job::Transmit || job_ == Job::Quit; });
    if (job_ == Job::Quit) return;
    job_ = Job::Running;
    lock.unlock();
    runTransmitChain();
    lock.lock();
    ++onWorker_;
    job_ = Job::None;
    finished_.notify_one();
  }
}

}  // namespace orv
