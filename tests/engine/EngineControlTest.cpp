// START and STOP off the caller's thread: requests are carried out by the
// engine's worker in the order given, and every change of status is
// announced.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "engine/AudioEngine.h"
#include "support/Wait.h"

namespace orv {
namespace {

using test::waitFor;

TEST(EngineControl, RequestedStartsAndStopsRunInOrderOnTheWorkerAndAreAnnounced) {
  auto engine = std::make_unique<AudioEngine>();
  std::atomic<int> notices{0};
  std::function<void(TData&)> onStatus = [&](TData&) { notices.fetch_add(1); };
  engine->statusChanged = EventLink::toCallable(onStatus);
  DeviceConfig cfg;
  cfg.backend = DeviceBackend::Virtual;
  engine->setDeviceConfig(cfg);

  const std::uint64_t revision = engine->status().revision;
  engine->requestStart();
  ASSERT_TRUE(waitFor([&] { return !engine->busy(); }));
  EngineStatus s = engine->status();
  EXPECT_EQ(s.state, EngineState::Streaming);
  EXPECT_FALSE(s.failed);
  EXPECT_NE(s.description.find("virtual device"), std::string::npos) << s.description;
  EXPECT_GE(s.revision, revision + 2) << "starting, then streaming";
  EXPECT_TRUE(engine->isStreaming());

  // Several requests in a row: the last one decides.
  engine->requestStop();
  engine->requestStart();
  engine->requestStop();
  ASSERT_TRUE(waitFor([&] { return !engine->busy(); }));
  s = engine->status();
  EXPECT_EQ(s.state, EngineState::Idle);
  EXPECT_FALSE(engine->isStreaming());
  EXPECT_EQ(static_cast<std::uint64_t>(notices.load()), s.revision - revision);
}

TEST(EngineControl, AStartThatFailsLeavesTheEngineIdleWithTheReason) {
  auto engine = std::make_unique<AudioEngine>();
  DeviceConfig cfg;
  cfg.backend = DeviceBackend::File;
  cfg.captureFile = "/dev/null/none.wav";  // a path under a regular file never opens
  engine->setDeviceConfig(cfg);
  engine->requestStart();
  ASSERT_TRUE(waitFor([&] { return !engine->busy(); }));
  const EngineStatus s = engine->status();
  EXPECT_EQ(s.state, EngineState::Idle);
  EXPECT_TRUE(s.failed);
  EXPECT_FALSE(s.message.empty());
  EXPECT_FALSE(engine->isStreaming());
}

}  // namespace
}  // namespace orv
