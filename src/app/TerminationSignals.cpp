/*
 * Notes SIGTERM, SIGINT and SIGHUP through one handler: in ExitAtOnce mode it removes pending
 * temporaries and exits, otherwise it stores the signal and writes a byte into a socket pair.
 * Callers install first, then poll terminationRequested() or watch terminationFd();
 * clearTerminationRequest() drains the socket and resets the stored signal.
 */
#include "app/TerminationSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "base/AtomicFile.h"

namespace orv {

namespace {

std::atomic<int> gSignal{0};
std::atomic<int> gMode{static_cast<int>(OnTermination::Report)};
// The handler writes to [1] and readers watch [0]; both stay -1 if socketpair fails.
int gPipe[2] = {-1, -1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onTerminationSignal(int signal) {
  if (gMode.load() == static_cast<int>(OnTermination::ExitAtOnce)) {
    removePendingTemporaries();
    ::_exit(128 + signal);
  }
  gSignal.store(signal);
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
}

}  // namespace

void installTerminationSignals(OnTermination mode) {
  gMode.store(static_cast<int>(mode));
  // Created only on the first call; later calls change only the mode and handlers.
  if (gPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) {
    gPipe[0] = gPipe[1] = -1;
  }
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : kSignals) {
    if (s == SIGHUP && mode == OnTermination::ExitAtOnce) {
      struct sigaction old {};
      if (sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    }
    sigaction(s, &sa, nullptr);
  }
}

void restoreTerminationSignals() {
  for (int s : kSignals) std::signal(s, SIG_DFL);
}

bool terminationRequested() { return gSignal.load() != 0; }

int terminationSignal() { return gSignal.load(); }

int terminationFd() { return gPipe[0]; }

void clearTerminationRequest() {
  char bytes[16];
  // The read end is nonblocking, so this loop stops once the socket is empty.
  while (gPipe[0] >= 0 && ::read(gPipe[0], bytes, sizeof bytes) > 0) {
  }
  gSignal.store(0);
}

}  // namespace orv
