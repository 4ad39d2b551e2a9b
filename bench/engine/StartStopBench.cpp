// Resident memory over many START/STOP pairs on the sound-card backend
// (PortAudio over an ALSA file device with a null slave, so no hardware is
// needed): the sound library is initialised once per process, so memory
// must stay flat however often streaming starts and stops. Reported as
// counters (resident kB before and after, and growth per 100 pairs), not
// judged: run `bench_engine --benchmark_filter=StartStop`.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/AudioEngine.h"

namespace orv {
namespace {

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

void BM_StartStopPairs(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orvane-startstop-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::vector<char> silence(4 * 2048 * 20, 0);
    std::ofstream(dir / "in.raw", std::ios::binary)
        .write(silence.data(), static_cast<std::streamsize>(silence.size()));
    std::ofstream(dir / "asound.conf")
        << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" << (dir / "out.raw").string()
        << "\"\n  infile \"" << (dir / "in.raw").string() << "\"\n  format \"raw\"\n}\n";
  }
  ::setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
  AudioEngine::rescanDevices();
  auto engine = std::make_unique<AudioEngine>();
  const int pairs = static_cast<int>(state.range(0));
  // A first pair loads what the libraries load once.
  (void)engine->startStreaming();
  engine->stopStreaming();
  const long before = residentKb();
  for (auto _ : state) {
    for (int i = 0; i < pairs; ++i) {
      if (!engine->startStreaming().ok()) state.SkipWithError("START failed");
      engine->stopStreaming();
    }
  }
  const long after = residentKb();
  state.counters["rss_kB_before"] = static_cast<double>(before);
  state.counters["rss_kB_after"] = static_cast<double>(after);
  state.counters["kB_per_100_pairs"] =
      static_cast<double>(after - before) * 100.0 / (static_cast<double>(pairs) * state.iterations());
  engine.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_StartStopPairs)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orv
