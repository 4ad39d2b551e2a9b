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

void TestGenerator::showText(std::string& field, std::string text) {
  // A field reports a change only when its text actually changes.
  if (field == text) return;
  field = std::move(text);
  fieldChanged();
}

void TestGenerator::setFrequencyPosition(std::int32_t p) {
  p = std::clamp(p, kFrequencyMin, kFrequencyMax);
  frequency_.store(p, std::memory_order_relaxed);
  showText(frequencyText_, formatInteger(p));
}

void TestGenerator::setAmplitudePosition(std::int32_t p) {
  p = std::clamp(p, kAmplitudeMin, kAmplitudeMax);
  amplitudePosition_ = p;
  const double scaled = static_cast<double>(p) / 1000.0;
  amplitude_.store(scaled, std::memory_order_relaxed);
  showText(amplitudeText_, formatReal(scaled));
}

EntryVerdict TestGenerator::typeFrequency(std::string_view text) {
  const IntegerEntry e = checkIntegerEntry(text);
  if (e.verdict == EntryVerdict::Valid) {
    showText(frequencyText_, std::string(text));
  } else if (e.verdict == EntryVerdict::Emptied) {
    frequencyText_ = "0";
  } else if (e.verdict == EntryVerdict::Pending) {
    frequencyText_ = std::string(text);
  }
  return e.verdict;
}

EntryVerdict TestGenerator::typeAmplitude(std::string_view text) {
  const RealEntry e = checkRealEntry(text);
  if (e.verdict == EntryVerdict::Valid) {
    showText(amplitudeText_, std::string(text));
  } else if (e.verdict == EntryVerdict::Emptied) {
    amplitudeText_ = "0";
  } else if (e.verdict == EntryVerdict::Pending) {
    amplitudeText_ = std::string(text);
  }
  return e.verdict;
}

}  // namespace orv
