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

EntryVerdict TestGenerator::fieldChanged(const EntryChange& change) {
  if (change.changed) revision_.bump();
  if (change.reports()) init();
  return change.verdict;
}

void TestGenerator::setFrequencyPosition(std::int32_t p) {
  p = std::clamp(p, kFrequencyMin, kFrequencyMax);
  frequency_.store(p, std::memory_order_relaxed);
  revision_.bump();
  fieldChanged(frequencyField_.show(formatInteger(p)));
}

void TestGenerator::setAmplitudePosition(std::int32_t p) {
  p = std::clamp(p, kAmplitudeMin, kAmplitudeMax);
  amplitudePosition_ = p;
  const double scaled = amplitudeAt(p);
  amplitude_.store(scaled, std::memory_order_relaxed);
  revision_.bump();
  fieldChanged(amplitudeField_.show(formatReal(scaled)));
}

EntryVerdict TestGenerator::typeFrequency(std::string_view text) {
  return fieldChanged(frequencyField_.edit(text));
}

EntryVerdict TestGenerator::typeAmplitude(std::string_view text) {
  return fieldChanged(amplitudeField_.edit(text));
}

}  // namespace orv
