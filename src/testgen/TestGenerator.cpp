#include "testgen/TestGenerator.h"

#include <algorithm>

#include "settings/NumberText.h"

namespace orv {

TestGenerator::TestGenerator() {
  tone_.samples = pullFrom(samples);
  tone_.sampleRate = pullFrom(sampleRate);
  tone_.frameCount = pullFrom(frameCount);
  tone_.frequency = EventLink::toValue(frequency_);
  tone_.amplitude = EventLink::toValue(amplitude_);
  tone_.phase = phase0_.var();
  tone_.leftOn = lamp.stateVar();
  tone_.rightOn = off_.var();
  tone_.done = forwardTo(done);
}

void TestGenerator::init(TData) {
  ++restarts_;
  tone_.init();
}

void TestGenerator::process(TData) { tone_.process(); }

void TestGenerator::showText(std::string& field, std::string& lastValid, std::string text) {
  lastValid = text;
  // A field reports a change only when its text actually changes.
  if (field == text) return;
  field = std::move(text);
  fieldChanged();
}

void TestGenerator::setFrequencyPosition(std::int32_t p) {
  p = std::clamp(p, kFrequencyMin, kFrequencyMax);
  frequency_.store(p, std::memory_order_relaxed);
  showText(frequencyText_, frequencyValid_, formatInteger(p));
}

void TestGenerator::setAmplitudePosition(std::int32_t p) {
  p = std::clamp(p, kAmplitudeMin, kAmplitudeMax);
  amplitudePosition_ = p;
  const double scaled = static_cast<double>(p) / 1000.0;
  amplitude_.store(scaled, std::memory_order_relaxed);
  showText(amplitudeText_, amplitudeValid_, formatReal(scaled));
}

// The entry-field rules: a valid number is shown (and restarts the tone when
// the text changed), a text that needs only a 0 appended stays as typed, an
// emptied field shows "0", and a refused text gives way to the last valid one.
EntryVerdict TestGenerator::typeInto(std::string& field, std::string& lastValid, std::string_view text,
                                     EntryVerdict verdict) {
  switch (verdict) {
    case EntryVerdict::Valid: showText(field, lastValid, std::string(text)); break;
    case EntryVerdict::Pending: field = std::string(text); break;
    case EntryVerdict::Emptied: field.assign(1, '0'); break;
    case EntryVerdict::Refused: field = lastValid; break;
  }
  return verdict;
}

EntryVerdict TestGenerator::typeFrequency(std::string_view text) {
  return typeInto(frequencyText_, frequencyValid_, text, checkIntegerEntry(text).verdict);
}

EntryVerdict TestGenerator::typeAmplitude(std::string_view text) {
  return typeInto(amplitudeText_, amplitudeValid_, text, checkRealEntry(text).verdict);
}

}  // namespace orv
