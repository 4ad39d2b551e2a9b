/*
 * Each pin returns its fixed value and appends its name and a space to one shared log, so two
 * pulls of pins "a" then "b" leave "a b " to compare against.
 */
#pragma once
// Pins that record the order in which a block pulls them.

#include <memory>
#include <string>
#include <vector>

#include "base/Link.h"
#include "base/SampleBuffer.h"

namespace orv::test {

struct PullLog {
  std::string log;
  SampleBuffer buf;
  struct Source {
    PullLog* owner;
    const char* name;
    TData value;
    void var(TData& out) {
      owner->log += name;
      owner->log += ' ';
      out = value;
    }
  };
  // Sources are held by unique_ptr so the address bound into each EventLink stays put when the
  // vector grows.
  std::vector<std::unique_ptr<Source>> sources;
  EventLink pin(const char* name, TData value) {
    sources.push_back(std::make_unique<Source>(Source{this, name, value}));
    return EventLink::to<&Source::var>(*sources.back());
  }
  void samplesVar(TData& out) {
    log += "samples ";
    buf.samplesVar(out);
  }
  EventLink samples() { return EventLink::to<&PullLog::samplesVar>(*this); }
};

}  // namespace orv::test
