#pragma once
// Waiting for another thread (the streaming loop, a device callback) to
// reach a state, with a limit so a hang fails the test instead of the run.

#include <chrono>
#include <thread>

namespace orv::test {

// Polls `done` until it returns true (then true) or `limit` has passed
// (then false).
template <class Done>
bool waitFor(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace orv::test
