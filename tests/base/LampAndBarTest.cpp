/*
 * Checks that a lamp fires its change link only when its state really changes and exposes that
 * state to pulls, and that a level bar clamps positions into 0 to 90.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/ActivityLed.h"
#include "base/Led.h"
#include "base/LevelBar.h"

using namespace orv;

TEST(Lamp, FiresItsChangeOnlyWhenTheStateChanges) {
  Led led;
  std::vector<int> changes;
  std::function<void(TData&)> onChange = [&](TData& d) { changes.push_back(d.toInt()); };
  led.changed = EventLink::toCallable(onChange);
  led.switchOff();  // already off
  led.switchOn();
  led.switchOn();  // already on: nothing
  led.click();
  led.click();
  // The first switchOff is silent and switchOn gives 1; the second switchOn gives nothing, and the
  // two clicks toggle to 0 and back to 1.
  EXPECT_EQ(changes, (std::vector<int>{1, 0, 1}));
  DataPin state;
  state = led.stateVar();
  EXPECT_EQ(state.pull().toInt(), 1);
}

TEST(LevelBar, ClampsANewPositionIntoZeroToNinety) {
  LevelBar bar;
  struct Row {
    int in, shown;
  };
  for (const Row& r : std::vector<Row>{{120, 90}, {-5, 0}, {45, 45}, {90, 90}, {0, 0}}) {
    TData v = TData::ofInt(r.in);
    bar.setPosition(v);
    EXPECT_EQ(bar.position(), r.shown) << r.in;
  }
}
