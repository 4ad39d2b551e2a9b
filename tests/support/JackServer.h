#pragma once
// A JACK dummy server for real-time device tests, and the private ALSA
// configuration that reaches it: ALSA is pointed (ALSA_CONFIG_PATH) at a file
// whose default PCM is a `file` plugin that captures from a prepared raw
// file and records what is played, over a slave PCM (`null`, or the jack
// plugin through `plug`, which the server's clock paces).

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace orv::test {

// A JACK dummy server, started and stopped by the test, gives the file PCM a
// real-time clock.
class JackServer {
 public:
  explicit JackServer(const std::string& name, int rate = 24000) : name_(name), rate_(std::to_string(rate)) {
    start();
    ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  }
  ~JackServer() {
    stop();
    ::unsetenv("JACK_DEFAULT_SERVER");
  }
  void start() {
    std::fflush(stdout);  // the child's reopening would write it out again
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server ends with the test process, even one that crashes: a
      // server left behind holds one of the few places JACK has for servers.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execlp("jackd", "jackd", "-n", name_.c_str(), "-r", "-t", "10000", "-d", "dummy", "-r", rate_.c_str(),
               "-p", "2048", nullptr);
      ::_exit(127);
    }
  }
  // Ends the server as a restart of the sound server does. (A killed
  // server leaves the sound library's own JACK client in a state in which
  // reading the device list again crashes inside the JACK library.)
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  bool running() const {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  std::string name_;
  std::string rate_;
  pid_t pid_ = -1;
};

// The jack plugin only speaks float; `plug` converts, so the file plugin
// above it sees the 16-bit frames the engine asked for.
inline const char* const kPlugOverJack =
    "{\n    type plug\n    slave.pcm {\n      type jack\n"
    "      playback_ports { 0 system:playback_1 1 system:playback_2 }\n"
    "      capture_ports { 0 system:capture_1 1 system:capture_2 }\n    }\n  }";

// Writes the configuration: `pcm.!default` must exist, or PortAudio 19.6
// fails an assertion while it enumerates devices.
inline void writeAlsaFileDevice(const std::string& conf, const std::string& slave, const std::string& inRaw,
                                const std::string& outRaw) {
  std::ofstream(conf) << "pcm.!default {\n  type file\n  slave.pcm " << slave << "\n  file \"" << outRaw
                      << "\"\n  infile \"" << inRaw << "\"\n  format \"raw\"\n}\n";
}

}  // namespace orv::test
