/*
 * Tests a peak meter and the level law applied to a peak. For each enabled channel the meter
 * reports the largest magnitude among the first frameCount frames, left before right, then fires
 * done. MeterRig records every event as a string so that both the values and their order are
 * checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/PeakMeter.h"
#include "support/Rig.h"

using namespace orv;
using namespace orv::test;

namespace {

struct MeterRig : Rig {
  IntSetting frames{4}, leftOn{1}, rightOn{0};
  PeakMeter meter;
  std::vector<std::string> events;
  std::function<void(TData&)> onLeft = [this](TData& d) {
    events.push_back("left " + std::to_string(d.toInt()));
  };
  std::function<void(TData&)> onRight = [this](TData& d) {
    events.push_back("right " + std::to_string(d.toInt()));
  };
  std::function<void(TData&)> onDoneEvent = [this](TData& d) {
    events.push_back(d.isNull() ? "done" : "done with data");
  };

  MeterRig() {
    meter.samples = samples();
    meter.frameCount = frames.var();
    meter.leftOn = leftOn.var();
    meter.rightOn = rightOn.var();
    meter.leftPeak = EventLink::toCallable(onLeft);
    meter.rightPeak = EventLink::toCallable(onRight);
    meter.done = EventLink::toCallable(onDoneEvent);
  }
};

}  // namespace

TEST(PeakMeter, ReportsTheLargestMagnitudePerEnabledChannelThenDone) {
  struct Row {
    int leftOn, rightOn;
    std::vector<std::string> events;
  };
  const std::vector<Row> rows = {
      {1, 0, {"left 32767", "done"}},
      {0, 1, {"right 0", "done"}},
      {1, 1, {"left 32767", "right 0", "done"}},
      {0, 0, {"done"}},
  };
  for (const Row& row : rows) {
    MeterRig r;
    r.set(0, {0, -32767, 0, 12});
    // Index 8 is the left sample of frame 4, so 40000 must not be reported.
    r.buf[8] = 40000;  // frame 4 is beyond the frame count
    r.set(1, {0, 0, 0, 0});
    r.leftOn = row.leftOn;
    r.rightOn = row.rightOn;
    r.meter.process();
    EXPECT_EQ(r.events, row.events) << row.leftOn << row.rightOn;
  }
}

// The magnitude of INT32_MIN does not fit in int32, so it is reported as INT32_MAX.
TEST(PeakMeter, MostNegativeSampleSaturatesInsteadOfOverflowing) {
  MeterRig r;
  r.set(0, {1, INT32_MIN, 3, 4});
  r.meter.process();
  EXPECT_EQ(r.events.front(), "left 2147483647");
}

TEST(LevelLaw, RoundedDecibelsAboveFullScaleMinus90) {
  // Expected values from 20·log10(p/32767) + 90 worked out by hand.
  struct Row {
    int peak;
    int level;
  };
  // For example, 16384 gives 20·log10(0.5) + 90 ≈ 83.98, rounded to 84. A peak of 1 gives about
  // -0.3, rounded to 0, and peaks of zero or below give 0.
  const std::vector<Row> rows = {
      {32767, 90}, {16384, 84}, {3277, 70}, {1036, 60}, {1, 0}, {0, 0}, {-5, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(levelFromPeak(row.peak), row.level) << row.peak;
}
