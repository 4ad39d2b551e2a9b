// The streaming loop against a scripted sound card: what goes out, what comes
// in, which buffers are picked and re-queued, and start/stop behaviour.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ScriptedDevice.h"
#include "base/Elements.h"
#include "engine/SoundCardStream.h"

namespace orv {
namespace {

using test::QueueRequest;
using test::ScriptedCapture;
using test::ScriptedPlayback;

// 2048 stereo frames give 4096 values per block. At 16 bits that is 8192 bytes per device buffer.
constexpr std::int32_t kFrames = 2048;
constexpr std::int32_t kValues = 2 * kFrames;  // 4096 samples per block

// Constants feed the stream's format and device inputs, and the scripted devices stand in for the
// sound card. blockReady counts blocks and calls onBlock, which tests use to act as the chain.
struct LoopRig {
  Constant frames = Constant::ofInt(kFrames);
  Constant bits = Constant::ofInt(16);
  Constant channels = Constant::ofInt(2);
  Constant rate = Constant::ofInt(24000);
  Constant inDev = Constant::ofInt(3);
  Constant outDev = Constant::ofInt(5);
  std::unique_ptr<SoundCardStream> stream = std::make_unique<SoundCardStream>();
  ScriptedCapture capture;
  ScriptedPlayback playback;
  int blocks = 0;
  std::function<void()> onBlock;
  std::function<void(TData&)> ready = [this](TData&) {
    ++blocks;
    if (onBlock) onBlock();
  };

  LoopRig() {
    SoundCardStream& s = *stream;
    s.framesPerBlock = frames.var();
    s.inBits = bits.var();
    s.outBits = bits.var();
    s.inChannels = channels.var();
    s.outChannels = channels.var();
    s.inRate = rate.var();
    s.outRate = rate.var();
    s.inDevice = inDev.var();
    s.outDevice = outDev.var();
    s.blockReady = EventLink::toCallable(ready);
    s.setDevices(&capture, &playback);
  }
  std::int32_t* samples() { return stream->sampleBuffer().data(); }
  const QueueRequest& lastIn() const { return capture.requests.back(); }
  const QueueRequest& lastOut() const { return playback.requests.back(); }
};

// base + i wraps as int16. For example, pattern(-7000) runs from -7000 up to -2905.
std::vector<std::int16_t> pattern(std::int16_t base) {
  std::vector<std::int16_t> v(kValues);
  for (std::int32_t i = 0; i < kValues; ++i) v[i] = static_cast<std::int16_t>(base + i);
  return v;
}

TEST(StreamLoop, StartOpensBothDevicesInTheStreamFormatAndQueuesTwoBuffersEach) {
  LoopRig rig;
  ASSERT_TRUE(rig.stream->start().ok());
  // blockAlign is 2 channels * 2 bytes = 4, and avgBytesPerSec is 24000 * 4 = 96000. formatTag 1
  // is PCM.
  EXPECT_EQ(rig.stream->bytesPerBuffer(), 8192);
  for (const WaveFormat* f : {&rig.capture.format, &rig.playback.format}) {
    EXPECT_EQ(f->formatTag, 1);
    EXPECT_EQ(f->channels, 2);
    EXPECT_EQ(f->samplesPerSec, 24000u);
    EXPECT_EQ(f->bitsPerSample, 16);
    EXPECT_EQ(f->blockAlign, 4);
    EXPECT_EQ(f->avgBytesPerSec, 96000u);
    EXPECT_EQ(f->extraSize, 0);
  }
  EXPECT_EQ(rig.capture.openedDevice, 3);
  EXPECT_EQ(rig.playback.openedDevice, 5);
  ASSERT_EQ(rig.capture.requests.size(), 2u);
  ASSERT_EQ(rig.playback.requests.size(), 2u);
  for (const auto* reqs : {&rig.capture.requests, &rig.playback.requests}) {
    for (const QueueRequest& r : *reqs) {
      EXPECT_EQ(r.result, WaveResult::Ok);
      EXPECT_EQ(r.header->bufferLength, 8192u);
    }
    EXPECT_NE((*reqs)[0].header, (*reqs)[1].header);
  }
  EXPECT_EQ(rig.capture.starts, 1);
  // The scripted capture signals the event on open. This is what lets the first runPass() proceed
  // before any buffer is done.
  EXPECT_TRUE(rig.stream->bufferEvent().isSignalled()) << "the open notification wakes the first pass";
}

TEST(StreamLoop, OpenNotificationPassKeepsIndexesAndItsQueueRequestsAreRefused) {
  LoopRig rig;
  ASSERT_TRUE(rig.stream->start().ok());
  // No buffer is done yet, so the indexes stay 0. The chain still runs once and header 0 is
  // re-queued on both sides, and the still-queued buffer refuses it.
  ASSERT_TRUE(rig.stream->runPass());
  EXPECT_EQ(rig.blocks, 1);
  EXPECT_EQ(rig.stream->currentInputIndex(), 0);
  EXPECT_EQ(rig.stream->currentOutputIndex(), 0);
  ASSERT_EQ(rig.capture.requests.size(), 3u);
  ASSERT_EQ(rig.playback.requests.size(), 3u);
  EXPECT_EQ(rig.lastOut().result, WaveResult::StillQueued);
  EXPECT_EQ(rig.lastOut().header, rig.playback.requests[0].header);
  EXPECT_EQ(rig.lastIn().result, WaveResult::StillQueued);
  EXPECT_EQ(rig.lastIn().header, rig.capture.requests[0].header);
  // Refused requests changed nothing: both buffers are still queued once.
  EXPECT_TRUE(rig.capture.requests[0].header->queued());
  EXPECT_TRUE(rig.capture.requests[1].header->queued());
}

TEST(StreamLoop, PicksTheHighestDoneBufferOnEachSide) {
  LoopRig rig;
  ASSERT_TRUE(rig.stream->start().ok());
  ASSERT_TRUE(rig.stream->runPass());  // open notification
  rig.capture.fill(pattern(100));
  rig.capture.fill(pattern(-7000));
  rig.playback.play();
  rig.playback.play();
  // Both headers are done on each side. The loop takes index 1, the higher, so the samples hold
  // the second fill and header 1 is re-queued Ok.
  ASSERT_TRUE(rig.stream->runPass());
  EXPECT_EQ(rig.stream->currentInputIndex(), 1);
  EXPECT_EQ(rig.stream->currentOutputIndex(), 1);
  EXPECT_EQ(rig.lastIn().header, rig.capture.requests[1].header);
  EXPECT_EQ(rig.lastIn().result, WaveResult::Ok);
  EXPECT_EQ(rig.lastOut().header, rig.playback.requests[1].header);
  EXPECT_EQ(rig.lastOut().result, WaveResult::Ok);
  const std::vector<std::int16_t> expected = pattern(-7000);
  for (std::int32_t i = 0; i < kValues; ++i) ASSERT_EQ(rig.samples()[i], expected[i]) << "index " << i;
}

TEST(StreamLoop, ConvertsOutAsLow16BitsAndInSignExtendedWithTheSpareSlotKeptFromDevices) {
  LoopRig rig;
  ASSERT_TRUE(rig.stream->start().ok());
  // The chain leaves out-of-range values (blocks that do not clamp) and a
  // marker in the spare slot after the block.
  rig.onBlock = [&] {
    std::int32_t* s = rig.samples();
    // Only the low 16 bits go out: 40000 - 65536 = -25536, and -40000 + 65536 = 25536.
    s[0] = 40000;
    s[1] = -40000;
    s[2] = 32767;
    s[3] = -32768;
    s[4095] = 70000;
    // Index 4096 is the spare slot just past the block's 4096 values. It must survive both the
    // outgoing and the incoming copy.
    s[4096] = 1234;
  };
  ASSERT_TRUE(rig.stream->runPass());  // open notification: the chain runs once
  rig.playback.play();                 // header 0 played: the next pass refills it
  std::vector<std::int16_t> captured(kValues, 0);
  captured[0] = -32768;
  captured[1] = 32767;
  captured[2] = -1;
  rig.capture.fill(captured);
  ASSERT_TRUE(rig.stream->runPass());

  ASSERT_EQ(rig.playback.requests.back().result, WaveResult::Ok);
  // Header 1 was queued empty at start and plays first. Header 0 carries the refilled block.
  rig.playback.play();  // header 1: silence from the start
  const std::vector<std::int16_t> out = rig.playback.play();
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kValues)) << "only the block reaches the device";
  EXPECT_EQ(out[0], -25536);
  EXPECT_EQ(out[1], 25536);
  EXPECT_EQ(out[2], 32767);
  EXPECT_EQ(out[3], -32768);
  EXPECT_EQ(out[4095], 4464);  // 70000 - 65536
  EXPECT_EQ(rig.samples()[4096], 1234);
}

// Incoming samples are sign-extended, so -1 stays -1 rather than becoming 65535.
TEST(StreamLoop, CapturedExtremesArriveUnchanged) {
  LoopRig rig;
  ASSERT_TRUE(rig.stream->start().ok());
  ASSERT_TRUE(rig.stream->runPass());
  std::vector<std::int16_t> captured(kValues, 0);
  captured[0] = -32768;
  captured[1] = 32767;
  captured[4095] = -1;
  rig.capture.fill(captured);
  std::vector<std::int32_t> seen;
  rig.onBlock = [&] { seen.assign(rig.samples(), rig.samples() + kValues); };
  ASSERT_TRUE(rig.stream->runPass());
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kValues));
  EXPECT_EQ(seen[0], -32768);
  EXPECT_EQ(seen[1], 32767);
  EXPECT_EQ(seen[4095], -1);
}

TEST(StreamLoop, StopRequestEndsTheLoopAtTheTopOfAPassWithoutTouchingAnything) {
  LoopRig rig;
  ASSERT_TRUE(rig.stream->start().ok());
  rig.stream->requestStop();
  const std::size_t inRequests = rig.capture.requests.size();
  const std::size_t outRequests = rig.playback.requests.size();
  // The stop flag is checked at the top of each pass. Here the loop returns before the chain runs
  // or any buffer is queued.
  rig.stream->streamLoop();  // returns: the request was seen at the top of the first pass
  EXPECT_EQ(rig.blocks, 0);
  EXPECT_EQ(rig.capture.requests.size(), inRequests);
  EXPECT_EQ(rig.playback.requests.size(), outRequests);
}

TEST(StreamLoop, StopResetsUnpreparesAndClosesOnceAndStopBeforeStartDoesNothing) {
  LoopRig rig;
  // Before any start nothing is open, so stop() must touch neither device.
  rig.stream->stop();  // before any start
  EXPECT_EQ(rig.capture.resets + rig.capture.closes + rig.playback.resets + rig.playback.closes, 0);

  ASSERT_TRUE(rig.stream->start().ok());
  rig.stream->requestStop();
  rig.stream->streamLoop();
  rig.stream->stop();
  EXPECT_EQ(rig.capture.resets, 1);
  EXPECT_EQ(rig.playback.resets, 1);
  // Each side unprepares both of its headers once.
  EXPECT_EQ(rig.capture.unprepares, 2);
  EXPECT_EQ(rig.playback.unprepares, 2);
  EXPECT_EQ(rig.capture.closes, 1);
  EXPECT_EQ(rig.playback.closes, 1);
  for (const QueueRequest& r : rig.capture.requests)
    EXPECT_TRUE(r.header->done()) << "reset hands buffers back";

  // The first stop left nothing open, so the counters stay at one.
  rig.stream->stop();  // a second stop
  EXPECT_EQ(rig.capture.resets, 1);
  EXPECT_EQ(rig.capture.closes, 1);
}

TEST(StreamLoop, RestartOpensAgainWithTheSameFormatAndKeepsTheCurrentIndexes) {
  LoopRig rig;
  ASSERT_TRUE(rig.stream->start().ok());
  ASSERT_TRUE(rig.stream->runPass());
  rig.capture.fill(pattern(1));
  rig.capture.fill(pattern(2));
  rig.playback.play();
  rig.playback.play();
  ASSERT_TRUE(rig.stream->runPass());
  ASSERT_EQ(rig.stream->currentInputIndex(), 1);
  rig.stream->requestStop();
  rig.stream->streamLoop();
  rig.stream->stop();

  // The requests are cleared, so entries 0 and 1 are the two headers queued by the second start.
  rig.capture.requests.clear();
  rig.playback.requests.clear();
  ASSERT_TRUE(rig.stream->start().ok());
  EXPECT_EQ(rig.capture.opens, 2);
  EXPECT_EQ(rig.capture.format.samplesPerSec, 24000u);
  EXPECT_EQ(rig.stream->bytesPerBuffer(), 8192);
  EXPECT_EQ(rig.stream->currentInputIndex(), 1);
  EXPECT_EQ(rig.stream->currentOutputIndex(), 1);
  ASSERT_TRUE(rig.stream->runPass());  // open notification of the second run
  EXPECT_EQ(rig.lastIn().header, rig.capture.requests[1].header) << "the kept index names header 1";
  // The kept index 1 names a header that is still queued, so its re-queue is refused.
  EXPECT_EQ(rig.lastIn().result, WaveResult::StillQueued);
}

TEST(StreamLoop, ADeviceThatCannotBeOpenedIsReportedAndLeavesNothingOpen) {
  for (bool captureFails : {true, false}) {
    LoopRig rig;
    rig.capture.failOpen = captureFails;
    rig.playback.failOpen = !captureFails;
    const Status st = rig.stream->start();
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find(captureFails ? "capture device 3" : "playback device 5"), std::string::npos)
        << st.message();
    EXPECT_FALSE(rig.stream->isOpen());
    // Capture opens first. When only playback fails, the already opened capture is closed, and
    // start() is never reached.
    EXPECT_EQ(rig.capture.closes, captureFails ? 0 : 1) << "an opened capture device is closed again";
    EXPECT_EQ(rig.capture.starts, 0);
    rig.stream->stop();  // nothing to stop
    EXPECT_EQ(rig.capture.resets + rig.playback.resets, 0);
  }
}

TEST(StreamLoop, ACaptureThatCannotStartIsReportedAndLeavesNothingOpen) {
  LoopRig rig;
  rig.capture.failStart = true;
  const Status st = rig.stream->start();
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("cannot start"), std::string::npos) << st.message();
  EXPECT_FALSE(rig.stream->isOpen());
  // Start fails after both devices are open and their buffers prepared. Each side then unprepares
  // its two headers and closes once, and the stream can start again.
  EXPECT_EQ(rig.capture.closes, 1);
  EXPECT_EQ(rig.playback.closes, 1);
  EXPECT_EQ(rig.capture.unprepares, 2);
  EXPECT_EQ(rig.playback.unprepares, 2);
  // A later start that works runs normally.
  rig.capture.failStart = false;
  EXPECT_TRUE(rig.stream->start().ok());
  EXPECT_TRUE(rig.stream->isOpen());
  rig.stream->stop();
}

}  // namespace
}  // namespace orv
