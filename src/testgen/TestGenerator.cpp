/*
 * Drives a tone generator that can replace the received left channel. The constructor wires the
 * tone's inputs to the engine pins, the lamp, and two atomics: the frequency position and the
 * scaled amplitude. Slider moves and typed numbers write those atomics on the user-interface
 * thread. Each field change event then calls init(), which restarts the tone. Every text or
 * position change bumps the view revision.
 */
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
  // The right channel's switch is tied to a constant 0, so only the left channel can be replaced.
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
  // Callers move the slider before this point, so the restarted tone plays the value the field now
  // shows.
  if (change.reports()) init();
  return change.verdict;
}

void TestGenerator::moveFrequency(std::int32_t p) {
  frequency_.store(std::clamp(p, kFrequencyMin, kFrequencyMax), std::memory_order_relaxed);
  revision_.bump();
}

void TestGenerator::moveAmplitude(std::int32_t p) {
  amplitudePosition_ = std::clamp(p, kAmplitudeMin, kAmplitudeMax);
  amplitude_.store(amplitudeAt(amplitudePosition_), std::memory_order_relaxed);
  revision_.bump();
}

void TestGenerator::setFrequencyPosition(std::int32_t p) {
  moveFrequency(p);
  // The field shows the clamped position, not p. A move to 9000 shows "5000", and that field
  // change restarts the tone.
  fieldChanged(frequencyField_.show(formatInteger(frequencyPosition())));
}

void TestGenerator::setAmplitudePosition(std::int32_t p) {
  moveAmplitude(p);
  fieldChanged(amplitudeField_.show(formatReal(amplitude())));
}

namespace {

// The nearest slider position of a typed number, limited before rounding (a
// typed 1e300 has no integer position).
std::int32_t typedPosition(double v, std::int32_t min, std::int32_t max) {
  // Example: a typed 7000 clamps to 5000, and 1e300 also gives 5000 rather than an out-of-range
  // cast.
  return roundHalfEven(std::clamp(v, static_cast<double>(min), static_cast<double>(max)));
}

}  // namespace

EntryVerdict TestGenerator::typeFrequency(std::string_view text) {
  const EntryChange change = frequencyField_.edit(text);
  if (change.reports()) moveFrequency(typedPosition(change.number.toReal(), kFrequencyMin, kFrequencyMax));
  return fieldChanged(change);
}

EntryVerdict TestGenerator::typeAmplitude(std::string_view text) {
  const EntryChange change = amplitudeField_.edit(text);
  if (change.reports())
    moveAmplitude(typedPosition(1000.0 * change.number.toReal(), kAmplitudeMin, kAmplitudeMax));
  return fieldChanged(change);
}

void TestGenerator::leave(EntryField& field, std::string shown) {
  // The value in effect did not change: nothing restarts.
  if (field.show(std::move(shown)).changed) revision_.bump();
}

void TestGenerator::leaveFrequency() { leave(frequencyField_, formatInteger(frequencyPosition())); }

void TestGenerator::leaveAmplitude() { leave(amplitudeField_, formatReal(amplitude())); }

}  // namespace orv
