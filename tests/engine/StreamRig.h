#pragma once
// A SoundCardStream wired to the engine's stream format (two channels,
// 16 bits, 24000 Hz, 2048 frames, device 0 on both sides) over devices the
// test provides, with the loop on a thread of its own.

#include <functional>
#include <memory>
#include <thread>

#include "base/Elements.h"
#include "engine/SoundCardStream.h"

namespace orv::test {

struct StreamRig {
  Constant frames = Constant::ofInt(2048);
  Constant bits = Constant::ofInt(16);
  Constant channels = Constant::ofInt(2);
  Constant rate = Constant::ofInt(24000);
  Constant device = Constant::ofInt(0);
  std::unique_ptr<SoundCardStream> stream = std::make_unique<SoundCardStream>();
  std::function<void(TData&)> onBlock = [](TData&) {};
  std::thread loop;

  StreamRig(CaptureDevice& capture, PlaybackDevice& playback) {
    SoundCardStream& s = *stream;
    s.framesPerBlock = frames.var();
    s.inBits = bits.var();
    s.outBits = bits.var();
    s.inChannels = channels.var();
    s.outChannels = channels.var();
    s.inRate = rate.var();
    s.outRate = rate.var();
    s.inDevice = device.var();
    s.outDevice = device.var();
    s.blockReady = EventLink::toCallable(onBlock);
    s.setDevices(&capture, &playback);
  }
  ~StreamRig() { finish(); }

  Status start() {
    Status st = stream->start();
    if (st.ok()) loop = std::thread([this] { stream->streamLoop(); });
    return st;
  }
  // Ends the loop (if it has not ended on a request from the chain) and
  // closes the devices.
  void finish() {
    if (!loop.joinable()) return;
    stream->requestStop();
    loop.join();
    stream->stop();
  }
};

}  // namespace orv::test
