/*
 * Chains a Butterworth low-pass into a sine mixer on one channel. wire() routes the filter's done
 * into the mixer and the mixer's done out to the container's done. setup() must have tuned the
 * mixer before process() gives useful output.
 */
#include "dsp/SidebandInverter.h"

#include "base/TData.h"

namespace orv {

SidebandInverter::SidebandInverter(FilterOutput output, std::int32_t channel) : preFilter_(output) {
  wire(channel);
}

// Every route of the container, in one place.
void SidebandInverter::wire(std::int32_t channel) {
  const EventLink on = pullFrom(invert);
  const EventLink off = off_.var();

  preFilter_.samples = pullFrom(samples);
  preFilter_.sampleRate = pullFrom(sampleRate);
  preFilter_.frameCount = pullFrom(frameCount);
  preFilter_.cutoff = pullFrom(bandHigh);
  preFilter_.order = order_.var();
  // The chosen channel's enable pulls `invert` and the other gets the constant 0, so only one
  // channel is ever touched.
  preFilter_.leftOn = channel == 0 ? on : off;
  preFilter_.rightOn = channel == 0 ? off : on;
  preFilter_.done = EventLink::to<&SineMixer::process>(mixer_);

  mixer_.frameCount = pullFrom(frameCount);
  mixer_.sampleRate = pullFrom(sampleRate);
  // The mixer's frequency pin reads the atomic, which setup() fills.
  mixer_.frequency = EventLink::toValue(mixerFrequency_);
  mixer_.phase = phase0_.var();
  mixer_.leftOn = channel == 0 ? on : off;
  mixer_.rightOn = channel == 0 ? off : on;
  mixer_.samples = pullFrom(samples);
  mixer_.done = forwardTo(done);
}

// The inversion follows the band edges only here, not on every band change.
void SidebandInverter::setup(TData) {
  const double sum = bandLow.pull().toReal() + bandHigh.pull().toReal();
  // The store comes before mixer_.init() so init reads the new frequency. For example, bandLow 300
  // and bandHigh 3000 tune it to 3300.
  mixerFrequency_.store(roundHalfEven(sum), std::memory_order_relaxed);
  mixer_.init();
  preFilter_.design();
}

void SidebandInverter::process(TData in) { preFilter_.process(in); }

}  // namespace orv
