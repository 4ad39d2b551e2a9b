#pragma once
// The road's gains and band-passes, run late and together. While a block
// runs with every switch of both chains dark, each channel meets a gain, a
// band-pass and a gain again, with nothing between them that touches the
// buffer: run one by one they load and store each channel six times and run
// the two band-passes' cascades one after the other, each waiting on its
// sections' feedback chains at every step. Here a gain block or band-pass
// given the road hands it its pass instead of running it; the road runs what
// it holds when something else needs the buffer, or when the chains are
// done: each channel's gains folded into its load and store (the same
// multiply and rounding at the same place, only without the write to the
// buffer between), both band-passes' sections in one wavefront.
//
// The result is bit for bit the blocks' own, whatever is lit: every block
// that touches the buffer pulls the chains' sample pin first, and that pin
// is the road's `samplesVar()`, which runs everything held before it hands
// the buffer out. A switch that is lit (or lit in the middle of a block)
// thus only makes the road run earlier and less of it together. The filters
// keep their own state: the road runs their cascades on it.
//
// Threads: one block's chains run on one thread, between open() and
// close(), as one nested call; a road that runs the chains of a block on
// two threads (or hands a block between buffers) must leave it closed, and
// then every block runs its pass itself. Nothing is allocated.

#include <array>
#include <cstdint>

#include "base/ArrayHandle.h"
#include "base/Link.h"

namespace orv {

class BandPass;

class DarkRoad {
 public:
  // The sample buffer, as the chains' blocks would pull it.
  DataPin samples;

  // The var point to link the chains' sample pins to: a pull runs what the
  // road holds first.
  EventLink samplesVar() { return EventLink::to<&DarkRoad::pullSamples>(*this); }

  // Around one block's chains. open() does nothing while the plain kernels
  // are chosen (they are the reference of every fast path); close() runs
  // what the road holds.
  void open();
  void close();
  bool isOpen() const { return open_; }

  // The blocks' side. The array a block would pull through `pin`, without
  // running what the road holds (the block may hand its pass over).
  ArrayHandle* arrayQuietly(const DataPin& pin);
  // A gain block's pass over frames [0, n) of channel `offset`: true when
  // the road took it; false when the block is to run it now (the road has
  // then run everything it held).
  bool deferGain(ArrayHandle& array, std::int32_t offset, std::int32_t n, double gain);
  // The same for a band-pass whose designs are adopted for this block.
  bool deferBandPass(BandPass& bandPass);

  // Runs everything the road holds.
  void flush();

 private:
  // What one channel has handed over, in the order the blocks ran: a gain,
  // a band-pass, a gain, each optional.
  struct Channel {
    ArrayHandle* array = nullptr;
    std::int32_t frames = 0;
    bool gainBefore = false, gainAfter = false;
    double before = 0.0, after = 0.0;
    BandPass* bandPass = nullptr;

    bool holds() const { return array != nullptr; }
    bool takes(const ArrayHandle& a, std::int32_t n) const {
      return !holds() || (array == &a && frames == n);
    }
  };

  void pullSamples(TData& out);
  void runChannel(Channel& c);
  void runBothBandPasses();

  std::array<Channel, 2> channels_{};
  bool open_ = false;
  bool quiet_ = false;
};

}  // namespace orv
