/*
 * Checks that ChannelSettings raises a switch-on event only for an L_R value stored as 1, and that
 * it saves what it last stored. Switches stands in for the main window. connect() binds the
 * store's three EventLink fields to its handlers. Each handler records the switch's digit and
 * stores 1 back.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "settings/ChannelSettings.h"

namespace orv {
namespace {

// The main window's three switches as far as the store sees them: switched
// on by the store's events, and every change stored back.
struct Switches {
  explicit Switches(ChannelSettings& s) : store(s) {}
  ChannelSettings& store;
  std::array<int, 3> state{};
  std::string order;

  void on(std::size_t i) {
    order += static_cast<char>('0' + i);
    // A repeated event is still recorded in order but stores nothing a second time.
    if (state[i] == 1) return;
    state[i] = 1;
    TData v = TData::ofInt(1);
    if (i == 0) store.storeSwapInput(v);
    if (i == 1) store.storeSwapOutput(v);
    if (i == 2) store.storeDsp(v);
  }
  void swapInputOn(TData&) { on(0); }
  void swapOutputOn(TData&) { on(1); }
  void dspOn(TData&) { on(2); }

  void connect() {
    store.swapInputOn = EventLink::to<&Switches::swapInputOn>(*this);
    store.swapOutputOn = EventLink::to<&Switches::swapOutputOn>(*this);
    store.dspOn = EventLink::to<&Switches::dspOn>(*this);
  }
};

TEST(ChannelSettings, OnlyAStoredOneSwitchesOn) {
  ChannelSettings store;
  Switches switches(store);
  switches.connect();
  // Names match regardless of case, so l_rin=1 raises event 0; DSP=2 raises none.
  store.load(IniFile::parse("[l_r]\nl_rin=1\nL_Rout=0\nDSP=2\n"));
  EXPECT_EQ(switches.order, "0");
  EXPECT_EQ(switches.state, (std::array<int, 3>{1, 0, 0}));

  IniFile out;
  store.save(out);
  // Saving into an empty file uses the program's own spelling; DSP keeps the stored 2.
  EXPECT_EQ(out.text(), "[L_R]\nL_Rin=1\nL_Rout=0\nDSP=2\n");

  TData pressed = TData::ofInt(1);
  store.storeDsp(pressed);  // the DSP button was pressed
  TData released = TData::ofInt(0);
  store.storeSwapInput(released);
  store.save(out);
  EXPECT_EQ(out.read("L_R", "DSP"), "1");
  EXPECT_EQ(out.read("L_R", "L_Rin"), "0");
}

TEST(ChannelSettings, EventsFollowKeyOrderAndAMissingSectionLeavesAllOff) {
  ChannelSettings store;
  Switches switches(store);
  switches.connect();
  store.load(IniFile::parse("[L_R]\nDSP=1\nL_Rout=1\nL_Rin=1\n"));
  // Events follow the fixed key order L_Rin, L_Rout, DSP, although the file lists DSP first.
  EXPECT_EQ(switches.order, "012");

  ChannelSettings fresh;
  Switches none(fresh);
  none.connect();
  // An empty file raises no event and leaves every stored value at 0.
  fresh.load(IniFile{});
  EXPECT_EQ(none.order, "");
  EXPECT_EQ(fresh.storedSwapInput() + fresh.storedSwapOutput() + fresh.storedDsp(), 0);
}

}  // namespace
}  // namespace orv
