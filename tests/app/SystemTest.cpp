// The headless system: start-up and exit fan-outs, the block road, the main
// switches and the settings file, observed from outside.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/System.h"
#include "support/Signals.h"
#include "support/TempFolder.h"

using namespace orv;
using namespace orv::test;

namespace {

// Unity gains in and out on both chains, so levels are easy to follow.
const char* kUnityGains =
    "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"
    "[FILTERS]\nSSBmin=300\nSSBmax=2700\nTXmin=100\nTXmax=3000\nCWmin=400\nCWmax=800\n";

}  // namespace

TEST(SystemStartUp, ReceiveChainSeesPositionsBeforeLoadExceptTheDelaysItLatchesAgain) {
  auto s = std::make_unique<System>();
  s->startUp(IniFile::parse(
      "[FILTERS]\nSSBmin=300\nSSBmax=2700\nTXmin=200\nTXmax=2800\n[NOTCH]\nDelay=7\n[NR]\nDelay=9\n"));
  // Receive chain initialised before the loads: 50 + 2000 Hz.
  EXPECT_EQ(s->rx().mixerFrequency(), 2050);
  // Transmit chain after them: 200 + 2800 Hz.
  EXPECT_EQ(s->tx().mixerFrequency(), 3000);
  // Both adaptive filters latched the loaded delays, and latch a moved one
  // at the next block.
  s->runBlock();
  EXPECT_EQ(s->rx().notch().latchedDelay(), 7);
  EXPECT_EQ(s->rx().noiseReduction().latchedDelay(), 9);
  s->settings().setPosition(SettingKey::NotchDelay, 20);
  s->settings().typeEntry(SettingKey::NrDelay, "3");
  EXPECT_EQ(s->rx().notch().latchedDelay(), 7);  // the streaming side adopts it at its next block
  s->runBlock();
  EXPECT_EQ(s->rx().notch().latchedDelay(), 20);
  EXPECT_EQ(s->rx().noiseReduction().latchedDelay(), 3);
  // The band-pass followed the loaded SSB edges through the filters' change
  // event; the mixer follows at the first USB/LSB change.
  s->sidebandLed.click();
  EXPECT_EQ(s->rx().mixerFrequency(), 3000);
  EXPECT_EQ(s->tx().mixerFrequency(), 3000);
}

TEST(SystemStartUp, WhatTheCoreChangesMovesTheViewRevisions) {
  auto s = std::make_unique<System>();
  std::vector<std::uint64_t> windowsBefore;
  for (std::size_t w = 0; w < kSettingsWindowCount; ++w) {
    windowsBefore.push_back(s->settings().window(static_cast<SettingsOwner>(w)).revision());
  }
  const std::uint64_t swapBefore = s->swapInputLed.revision(), dspBefore = s->dspLed.revision();
  s->startUp(IniFile::parse("[L_R]\nL_Rin=1\n"));
  // Every window's sliders moved with the load; the core lit one lamp.
  for (std::size_t w = 0; w < kSettingsWindowCount; ++w) {
    EXPECT_GT(s->settings().window(static_cast<SettingsOwner>(w)).revision(), windowsBefore[w]) << w;
  }
  EXPECT_EQ(s->swapInputLed.revision(), swapBefore + 1);
  EXPECT_EQ(s->dspLed.revision(), dspBefore);

  const std::uint64_t eq = s->settings().window(SettingsOwner::EqualiserWindow).revision();
  const std::uint64_t notch = s->settings().window(SettingsOwner::NotchWindow).revision();
  s->settings().setPosition(SettingKey::k3, 30);
  EXPECT_GT(s->settings().window(SettingsOwner::EqualiserWindow).revision(), eq);
  EXPECT_EQ(s->settings().window(SettingsOwner::NotchWindow).revision(), notch);
}

TEST(BlockRoad, BothSwapsSendTheLeftInputThroughTheTransmitChainToTheLeftOutput) {
  auto s = std::make_unique<System>();
  s->startUp(IniFile::parse(kUnityGains));
  s->swapInputLed.click();
  s->swapOutputLed.click();
  // The receive chain's output gain at its minimum marks which chain a
  // signal went through.
  s->settings().setPosition(SettingKey::RXout, 5);
  long n = 0;
  for (int block = 0; block < 6; ++block) {
    SampleBuffer& b = s->sampleBuffer();
    fillTone(b, 0, 1000, 10000, n);
    for (int f = 0; f < kFrames; ++f) b[2 * f + 1] = 0;
    s->runBlock();
  }
  EXPECT_NEAR(rms(s->sampleBuffer(), 0), 10000 / std::sqrt(2.0), 300);
  EXPECT_LT(rms(s->sampleBuffer(), 1), 50);
}

TEST(BlockRoad, OutputSwapComesAfterTheAnalysisCopyAndBeforeTheMicTestCopy) {
  auto run = [](bool swapOut) {
    auto s = std::make_unique<System>();
    s->startUp(IniFile::parse(kUnityGains));
    if (swapOut) s->swapOutputLed.click();
    s->rxSwitches().micTest.click();
    long n = 0;
    for (int block = 0; block < 4; ++block) {
      SampleBuffer& b = s->sampleBuffer();
      fillTone(b, 0, 1000, 8000, n);                       // receive input
      for (int f = 0; f < kFrames; ++f) b[2 * f + 1] = 0;  // silent microphone
      s->runBlock();
    }
    s->timerTick();
    std::vector<double> spectrum(20001);
    const RealArray& left = s->spectrum().store().leftArray();
    for (int k = 0; k < 20001; ++k) spectrum[k] = left[k];
    return std::make_pair(rms(s->sampleBuffer(), 0), spectrum);
  };
  const auto [plainLeft, plainSpectrum] = run(false);
  const auto [swappedLeft, swappedSpectrum] = run(true);
  // MICtest repeats the right output on the left: without the swap that is
  // the silent transmit output, with it the receive output.
  EXPECT_LT(plainLeft, 50);
  EXPECT_GT(swappedLeft, 4000);
  // The spectra are taken before the output swap: identical either way.
  EXPECT_EQ(plainSpectrum, swappedSpectrum);
  double peak = 0;
  for (int k = 0; k < 2048; ++k)
    peak = std::max(peak, std::hypot(plainSpectrum[2 * k], plainSpectrum[2 * k + 1]));
  EXPECT_GT(peak, 1000);
}

TEST(BlockRoad, ActivityLampTogglesOncePerBlockAndLevelsComeFromThePublishedBlock) {
  auto s = std::make_unique<System>();
  s->startUp(IniFile::parse(kUnityGains));
  long n = 0;
  for (int block = 0; block < 3; ++block) {
    fillTone(s->sampleBuffer(), 0, 1000, 32000, n);
    s->runBlock();
  }
  EXPECT_EQ(s->activityLed.revision(), 3u);
  EXPECT_EQ(s->activityLed.state(), 1);
  s->timerTick();
  EXPECT_NEAR(s->rxLevelBar.position(), 90, 1);
  EXPECT_EQ(s->txLevelBar.position(), 0);  // the silent microphone
  EXPECT_EQ(s->spectrumFrames(), 1u);

  // Once the receive chain's output is exact silence (its filters have rung
  // out), the bar is empty.
  for (int block = 0; block < 8; ++block) {
    fillTone(s->sampleBuffer(), 0, 1000, 0, n);
    s->runBlock();
  }
  s->timerTick();
  EXPECT_EQ(s->rxLevelBar.position(), 0);
}

TEST(BlockRoad, AStoredDspOfTwoLeavesTheLampDarkAndTheChainsRunInNormalMode) {
  auto s = std::make_unique<System>();
  s->startUp(IniFile::parse("[L_R]\nDSP=2\n"));
  // A stored 2 is kept but leaves the lamp dark; the chains read the lamp.
  EXPECT_EQ(s->dspLed.state(), 0);
  s->runBlock();
  EXPECT_EQ(s->activityLed.revision(), 1u);
}

// What a front end does not show is not built and not fed, and leaves the
// processed output alone: the same blocks through a system that shows
// everything and through one that shows nothing come out bit for bit alike.
TEST(BlockRoad, ASystemThatShowsNothingBuildsNoSpectrumAndProcessesAlike) {
  auto started = [](SystemShows shows) {
    auto s = std::make_unique<System>(shows);
    s->startUp(IniFile::parse(kUnityGains));
    const ReceiveSwitches rx = s->rxSwitches();
    const TransmitSwitches tx = s->txSwitches();
    for (Led* l : {&rx.notch, &rx.nr, &rx.agc, &tx.compressor, &tx.clip}) l->click();
    return s;
  };
  auto shown = started(SystemShows{});
  auto headless = started(SystemShows{.spectrum = false, .meters = false});
  EXPECT_TRUE(shown->spectrum().isBuilt());
  EXPECT_FALSE(headless->spectrum().isBuilt());
  long n = 0;
  for (int block = 0; block < 6; ++block) {
    const long at = n;
    for (System* s : {shown.get(), headless.get()}) {
      n = at;
      fillTone(s->sampleBuffer(), 0, 1000, 12000, n);
      n = at;
      fillTone(s->sampleBuffer(), 1, 450, 9000, n);
      s->runBlock();
    }
    for (int i = 0; i < 2 * kFrames; ++i) {
      ASSERT_EQ(headless->sampleBuffer()[i], shown->sampleBuffer()[i])
          << "block " << block << " sample " << i;
    }
  }
  EXPECT_EQ(headless->activityLed.revision(), 6u);
  // The tick transforms nothing and the meters stay empty: nothing was
  // copied for them. (The notch takes the receive tone out; the
  // microphone's tone shows on the transmit meter.)
  headless->timerTick();
  EXPECT_EQ(headless->spectrumFrames(), 0u);
  EXPECT_EQ(headless->txLevelBar.position(), 0);
  shown->timerTick();
  EXPECT_EQ(shown->spectrumFrames(), 1u);
  EXPECT_GT(shown->txLevelBar.position(), 0);
}
