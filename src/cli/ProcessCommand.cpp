// orvane-cli process IN OUT, or process -o DIR IN...: recordings through the
// whole block road.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <set>

#include "app/BatchRoad.h"
#include "app/TerminationSignals.h"
#include "base/AtomicFile.h"
#include "cli/Commands.h"
#include "cli/OptionChecks.h"
#include "cli/SwitchOptions.h"

namespace orv::cli {

namespace {

struct ProcessOptions {
  std::vector<std::string> files;
  std::string outputFolder;
  std::int32_t rate = 0;  // 0: the input's
  int threads = BatchRoad::defaultThreads();
  CommonOptions common;
};

// What became of a recording that was not stereo at 24000 Hz, for the
// summary line; nothing for one that was.
std::string howProcessed(const ProcessedRecording& r) {
  std::string note;
  if (r.inputRate != AudioEngine::kSampleRate || r.outputRate != AudioEngine::kSampleRate) {
    note = std::to_string(r.inputRate) + " Hz in, " + std::to_string(r.outputRate) +
           " Hz out, processed at " + std::to_string(AudioEngine::kSampleRate) + " Hz";
  }
  if (r.channels == 1) {
    note += (note.empty() ? "" : "; ") +
            std::string("mono: processed as receiver audio, the left output written");
  }
  return note.empty() ? note : " (" + note + ")";
}

// One recording on a freshly started system (no state of one file's run
// reaches the next). One line on stderr either way; true when written.
bool processOne(const std::string& in, const std::string& out, const ProcessOptions& o, System& system,
                const std::string& used) {
  // Writing the output would destroy the recording being read.
  if (sameFile(in, out)) {
    std::cerr << "orvane-cli: " << in << " and " << out
              << " are the same file; the input would be destroyed\n";
    return false;
  }
  const bool showProgress = ::isatty(STDERR_FILENO) == 1;
  int lastPercent = -1;
  auto progress = [&](double fraction) {
    const int percent = static_cast<int>(fraction * 100.0);
    if (percent != lastPercent) {
      lastPercent = percent;
      std::fprintf(stderr, "\rprocessing %s: %3d %%", in.c_str(), percent);
    }
  };
  const std::optional<std::int32_t> rate = o.rate > 0 ? std::optional<std::int32_t>(o.rate) : std::nullopt;
  Result<ProcessedRecording> r = processRecording(
      system, in, out, rate, showProgress ? std::function<void(double)>(progress) : nullptr, o.threads);
  if (showProgress && lastPercent >= 0) std::fputc('\n', stderr);
  if (!r.ok()) {
    std::cerr << "orvane-cli: " << r.message() << '\n';
    return false;
  }
  std::fprintf(stderr, "orvane-cli: %s: %lld frames written%s; settings: %s; switches lit: %s\n", out.c_str(),
               static_cast<long long>(r->frames), howProcessed(*r).c_str(), used.c_str(),
               litSwitches(system).c_str());
  return true;
}

void runProcess(ProcessOptions& o) {
  // Before anything slow: an interrupted run leaves no temporary behind.
  installTerminationSignals(OnTermination::ExitAtOnce);
  validateCommonOptions(o.common);
  std::vector<std::pair<std::string, std::string>> jobs;  // input, output
  if (o.outputFolder.empty()) {
    if (o.files.size() != 2) {
      throw CLI::ValidationError("expected IN OUT, or -o DIR with one or more inputs, got " +
                                 std::to_string(o.files.size()) + (o.files.size() == 1 ? " file" : " files"));
    }
    jobs.emplace_back(o.files[0], o.files[1]);
  } else {
    if (o.files.empty()) throw CLI::ValidationError("-o DIR: no input recordings named");
    std::error_code ec;
    if (!std::filesystem::is_directory(o.outputFolder, ec)) fail(o.outputFolder + ": not a folder");
    for (const std::string& in : o.files) {
      jobs.emplace_back(
          in, (std::filesystem::path(o.outputFolder) / std::filesystem::path(in).filename()).string());
    }
  }

  std::string used;
  const std::unique_ptr<Session> session =
      startSession(o.common, used, SystemShows{.spectrum = false, .meters = false});
  bool fresh = true;  // the first recording runs on the system as started
  int failed = 0;
  std::set<std::string> written;
  for (const auto& [in, out] : jobs) {
    // Two inputs of one name (from two folders) would write one output,
    // the second replacing the first.
    if (!written.insert(out).second) {
      std::cerr << "orvane-cli: " << in << ": " << out
                << " is written from another input of this run already\n";
      ++failed;
      continue;
    }
    if (!fresh) {
      session->restart();
      applySwitches(session->system(), o.common.switches);
    }
    fresh = false;
    if (!processOne(in, out, o, session->system(), used)) ++failed;
  }
  if (failed > 0) {
    if (jobs.size() > 1) {
      std::cerr << "orvane-cli: " << failed << " of " << jobs.size() << " recordings failed\n";
    }
    throw CLI::RuntimeError(1);
  }
}

}  // namespace

void addProcessCommand(CLI::App& app) {
  auto o = std::make_shared<ProcessOptions>();
  CLI::App* cmd = app.add_subcommand(
      "process",
      "process a WAV recording into another (IN OUT), or several into a folder (-o DIR IN...); "
      "a mono recording is receiver audio (left) and comes out mono");
  cmd->add_option("FILES", o->files,
                  "IN OUT, or with -o the inputs (left: receiver, right: microphone; any sample rate)")
      ->required()
      ->check(nonEmpty());
  cmd->add_option("-o,--output-dir", o->outputFolder, "write each input to DIR under its own file name")
      ->option_text("DIR")
      ->check(nonEmpty());
  cmd->add_option(
         "--rate", o->rate,
         "output sample rate (default: the input's); 24000 keeps the processing rate, no resampling back")
      ->option_text("HZ")
      ->check(CLI::Range(8000, 192000));
  addCommonOptions(*cmd, o->common);
  cmd->add_option("--threads", o->threads,
                  "1: one thread; 2: the notch and noise reduction beside the rest of the road, same "
                  "output (default: 2 where a core is free)")
      ->check(CLI::Range(1, 2))
      ->default_val(o->threads);
  cmd->callback([o]() { runProcess(*o); });
}

}  // namespace orv::cli
