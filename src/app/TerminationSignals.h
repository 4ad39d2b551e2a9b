#pragma once
// The one way both programs handle SIGINT, SIGTERM and SIGHUP. Installed
// first thing, before anything slow (settings, devices), so a request that
// comes during start-up is never lost and never kills the program half-way.
//
// The handler only does what is safe in a signal handler: it notes the
// signal and writes one byte into a socket pair. The window watches the
// socket's read end and closes (which saves); `run` polls `requested()` and
// stops streaming. `process`, whose work may block in a read, asks for the
// exit at once instead: the handler removes the named temporaries still
// open and ends the process with 128 + the signal's number.

namespace orv {

enum class OnTermination {
  Report,     // noted for the program's loop to act on
  ExitAtOnce  // temporaries removed, then _exit(128 + signal)
};

// Installs the handler for SIGINT, SIGTERM and SIGHUP (again: changes the
// mode only). SIGHUP is left alone with ExitAtOnce where it is ignored
// already (nohup).
void installTerminationSignals(OnTermination mode);

// Puts the default actions back (the program is done with its loop).
void restoreTerminationSignals();

// A terminate request has come since the handler was installed.
bool terminationRequested();
// Its signal number, 0 for none.
int terminationSignal();

// Readable once a request has come: the window's event loop watches it.
// -1 before installTerminationSignals().
int terminationFd();

// Forgets a request taken care of (the window drains the socket).
void clearTerminationRequest();

}  // namespace orv
