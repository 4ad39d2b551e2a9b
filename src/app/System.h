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

// What a front end shows of the block road. The window shows the spectra and
// the level meters, `run` only the meters, `process` neither; what nothing
// shows is neither built nor fed on the block road.
struct SystemShows {
  bool spectrum = true;
  bool meters = true;
};

class System {
 public:
  // The main window's switches, lamps and level bars.
  Led swapInputLed, swapOutputLed, sidebandLed, dspLed;
  ActivityLed activityLed;
  LevelBar rxLevelBar, txLevelBar;

  // Containers, in creation order (the spectrum panel is the window's own).
  AudioEngine engine;
  // The spectrum analysis beside the engine: a copy of every processed block,
  // transformed at every tick.
  SpectrumAnalysis spectrum;
  // The twelve settings windows' models and the switch store.
  Settings settings;
  RxChain rx;
  TxChain tx;
  TestGenerator testGenerator;
  // Records the blocks as they go to the sound card (and the capture as it
  // enters the chains) while a recording runs.
  Recorder recorder{AudioEngine::kSampleRate};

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
  SampleBuffer& sampleBuffer() { return engine.stream().sampleBuffer(); }

  std::uint64_t spectrumFrames() const { return spectrumFrames_.load(std::memory_order_relaxed); }

 private:
  void wire();
  void wireRx();
  void wireTx();
  void onCaptured(TData& d);
  void onBlockFinished(TData& d);
  void onSpectrumReady(TData& d);
  void closingBetweenSaves(TData d);

  SystemShows shows_;
  SampleSnapshot snapshot_;
  Hub<2> sidebandFanOut_;
  std::atomic<std::uint64_t> spectrumFrames_{0};
};

}  // namespace orv
