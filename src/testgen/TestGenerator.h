#pragma once
// The test generator: can replace the received audio (left channel) with a
// sine tone before the receive chain sees it. A lamp switches it; a
// frequency slider (50..5000 Hz) and an amplitude slider (1..1000, scaled
// by 1/1000) set the tone, each with an entry field beside it. Nothing is
// stored: every start begins at 1000 Hz, amplitude 0.1, off.
//
// Any change event of either entry field restarts the tone. A number typed
// into a field moves its slider (clamped into the range) before the restart,
// so the tone plays what the field shows; a field that is left shows the
// value in effect. Both fields follow the one entry-field rule (EntryField).
//
// View: `revision()` moves whenever a slider position or a field's text
// changes; the lamp is a Led with its own revision (see ViewRevision).

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Elements.h"
#include "base/Led.h"
#include "base/ViewRevision.h"
#include "dsp/ToneGenerator.h"
#include "settings/EntryField.h"

namespace orv {

class TestGenerator {
 public:
  static constexpr std::int32_t kFrequencyMin = 50, kFrequencyMax = 5000, kFrequencyStart = 1000;
  static constexpr std::int32_t kAmplitudeMin = 1, kAmplitudeMax = 1000, kAmplitudeStart = 100;

  DataPin samples, sampleRate, frameCount;  // from the engine
  EventLink done;                           // the block may go on
  Led lamp;                                 // ON/OFF

  TestGenerator();
  TestGenerator(const TestGenerator&) = delete;
  TestGenerator& operator=(const TestGenerator&) = delete;

  void init(TData in = {});     // user-interface thread
  void process(TData in = {});  // streaming thread

  // The amplitude the amplitude slider's position `p` plays (p / 1000).
  static double amplitudeAt(std::int32_t p) { return static_cast<double>(p) / 1000.0; }

  // The user moves a slider (clamped into its range).
  void setFrequencyPosition(std::int32_t p);
  void setAmplitudePosition(std::int32_t p);
  // The user leaves `text` in an entry field; the field then shows
  // frequencyText() / amplitudeText() (see EntryField).
  EntryVerdict typeFrequency(std::string_view text);
  EntryVerdict typeAmplitude(std::string_view text);
  // The user left a field: it shows the slider's value.
  void leaveFrequency();
  void leaveAmplitude();

  std::int32_t frequencyPosition() const { return frequency_.load(std::memory_order_relaxed); }
  std::int32_t amplitudePosition() const { return amplitudePosition_; }
  double amplitude() const { return amplitude_.load(std::memory_order_relaxed); }
  const std::string& frequencyText() const { return frequencyField_.text(); }
  const std::string& amplitudeText() const { return amplitudeField_.text(); }
  std::uint64_t restarts() const { return restarts_; }
  std::uint64_t revision() const { return revision_.value(); }

 private:
  // A field's change event restarts the tone.
  EntryVerdict fieldChanged(const EntryChange& change);
  void moveFrequency(std::int32_t p);
  void moveAmplitude(std::int32_t p);
  void leave(EntryField& field, std::string shown);

  Constant phase0_ = Constant::ofReal(0.0), off_ = Constant::ofInt(0);
  std::atomic<std::int32_t> frequency_{kFrequencyStart};
  std::int32_t amplitudePosition_ = kAmplitudeStart;
  std::atomic<double> amplitude_{0.1};  // the scaler's last result
  EntryField frequencyField_{NumberKind::Integer, "1000"};
  EntryField amplitudeField_{NumberKind::Real, "0.1"};
  std::uint64_t restarts_ = 0;
  ViewRevision revision_;
  ToneGenerator tone_{ToneMode::Replace};
};

}  // namespace orv
