#pragma once
// The headless assembly of the whole program, shared by the window and the
// command line: every container created once in the main window's creation
// order, every route linked once (`wire()`), the start-up and exit fan-outs,
// the main window's switches as models, and the host timer's tick.
//
// Threads: construction, start-up, exit, switch clicks, setting changes and
// `timerTick()` belong to one thread (the user-interface thread, or the
// command line's main thread). The block road runs on the engine's streaming
// thread, or on the caller's thread through `runBlock()` when processing a
// recording offline.
//
// A System holds several megabytes of fixed tables: create it on the heap
// (std::make_unique), once.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/Recorder.h"
#include "app/SampleSnapshot.h"
#include "base/ActivityLed.h"
#include "base/Elements.h"
#include "base/HugePages.h"
#include "base/Led.h"
#include "base/LevelBar.h"
#include "base/Status.h"
#include "engine/AudioEngine.h"
#include "engine/SpectrumAnalysis.h"
#include "rx/RxChain.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "testgen/TestGenerator.h"
#include "tx/TxChain.h"

namespace orv {

// The receive chain's switches, as the window's switch panel and the command
// line's --rx press them.
struct ReceiveSwitches {
  Led& notch;
  Led& ssbCw;
  Led& nb;
  Led& nr;
  Led& agc;
  Led& micTest;
};

// The transmit chain's switches (the window's panel, the command line's --tx).
struct TransmitSwitches {
  Led& compressor;
  Led& equaliser;
  Led& gate;
  Led& clip;
  Led& twoTone;
};

// What a front end shows of the block road. The window shows the spectra and
// the level meters, `run` only the meters, `process` neither; what nothing
// shows is neither built nor fed on the block road.
struct SystemShows {
  bool spectrum = true;
  bool meters = true;
};

// What a front end can change is the public, non-const part of this class:
// the main switches, lamps and bars, the settings models, the two chains'
// switches, the test generator, the recorder, streaming, and the lifecycle
// below. The containers themselves are private; the chains, the engine and
// the spectrum analysis are readable (const) for views and checks only.
class System {
 public:
  // A System is a few megabytes whose members are touched all over at
  // construction: it lives on huge pages (see base/HugePages.h).
  static void* operator new(std::size_t bytes);
  static void operator delete(void* storage, std::size_t bytes) noexcept;

  // The main window's switches, lamps and level bars.
  Led swapInputLed, swapOutputLed, sidebandLed, dspLed;
  ActivityLed activityLed;
  LevelBar rxLevelBar, txLevelBar;

  // The spectrum display's hook: fired after every analysis tick (the
  // window draws a frame; headless it only counts).
  EventLink spectrumShown;
  // ... and its exit step: the display clears its buffers (after the receive
  // chain's exit step, before the switches are saved).
  EventLink spectrumCleared;

  explicit System(SystemShows shows = {});
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // The twelve settings windows' models and the switch store.
  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  ReceiveSwitches rxSwitches();
  TransmitSwitches txSwitches();
  // The test generator panel's model: its lamp, frequency and amplitude.
  TestGenerator& testGenerator() { return testGenerator_; }
  // Records the blocks as they go to the sound card (and the capture as it
  // enters the chains) while a recording runs.
  Recorder& recorder() { return recorder_; }
  const Recorder& recorder() const { return recorder_; }

  // Streaming. The front ends go through the session (app/Session.h), which
  // picks the devices; the engine's state is read through engine().
  void setDeviceConfig(const DeviceConfig& config) { engine_.setDeviceConfig(config); }
  Status startStreaming() { return engine_.startStreaming(); }
  void stopStreaming() { engine_.stopStreaming(); }

  // Read-only views: the engine's state and figures, the analysis's spectra,
  // the chains' state.
  const AudioEngine& engine() const { return engine_; }
  const SpectrumAnalysis& spectrum() const { return spectrum_; }
  const RxChain& rx() const { return rx_; }
  const TxChain& tx() const { return tx_; }

  // Start-up fan-out with the settings of `file`: engine, receive chain, the
  // twelve loads, test generator, the switch store, transmit chain. (Reading
  // the settings file is the session's: app/Session.h.)
  void startUp(const IniFile& file);
  // The settings load of the start-up fan-out alone, on a running program
  // (a profile): every window's load in order, then the switch store. The
  // main switches it keeps go off first, so that exactly the ones the file
  // stores as on are lit, as at a start. Loaded positions raise the same
  // change events as a slider: while streaming the next block has them.
  void applySettings(const IniFile& file);

  // Exit fan-out: every section saved into `file` in order, then the engine
  // stopped if it is streaming. (Writing the file is the session's.)
  void exitFanOut(IniFile& file);

  // The host's 200 ms timer: spectrum analysis and both level meters.
  void timerTick();

  // Offline: run the block road on the current content of the sample buffer
  // (as if the sound card had just delivered it), on the calling thread.
  void runBlock();
  SampleBuffer& sampleBuffer() { return engine_.stream().sampleBuffer(); }

  std::uint64_t spectrumFrames() const { return spectrumFrames_.load(std::memory_order_relaxed); }

 private:
  // The session drives the engine's requests and notifications; the batch
  // road reroutes the chains' ends for its second thread.
  friend class Session;
  friend class BatchRoad;

  void wire();
  void wireRx();
  void wireTx();
  void onCaptured(TData& d);
  void onBlockFinished(TData& d);
  void onSpectrumReady(TData& d);
  void closingBetweenSaves(TData d);

  // Containers, in creation order (the spectrum panel is the window's own).
  AudioEngine engine_;
  // The spectrum analysis beside the engine: a copy of every processed block,
  // transformed at every tick (built only where a spectrum is shown).
  SpectrumAnalysis spectrum_;
  Settings settings_;
  RxChain rx_;
  TxChain tx_;
  TestGenerator testGenerator_;
  Recorder recorder_{AudioEngine::kSampleRate};

  SystemShows shows_;
  SampleSnapshot snapshot_;
  Hub<2> sidebandFanOut_;
  std::atomic<std::uint64_t> spectrumFrames_{0};
};

}  // namespace orv
