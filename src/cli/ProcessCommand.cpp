// orvane-cli process IN OUT: a recording through the whole block road.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <unistd.h>

#include "base/AtomicFile.h"
#include "cli/Commands.h"
#include "cli/SwitchOptions.h"

namespace orv::cli {

void addProcessCommand(CLI::App& app) {
  struct Options {
    std::string in, out;
    CommonOptions common;
  };
  auto o = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("process", "process a stereo 24000 Hz WAV recording into another");
  cmd->add_option("IN", o->in, "input WAV (left: receiver, right: microphone)")->required();
  cmd->add_option("OUT", o->out, "output WAV, 16-bit stereo at 24000 Hz")->required();
  addCommonOptions(*cmd, o->common);
  cmd->callback([o]() {
    validateCommonOptions(o->common);
    // Writing the output would destroy the recording being read.
    if (sameFile(o->in, o->out)) fail(o->in + " and " + o->out + " are the same file; the input would be destroyed");
    auto system = std::make_unique<System>();
    const std::string settingsUsed = startSystem(*system, o->common);
    installCleanupOnSignals();
    const bool showProgress = ::isatty(STDERR_FILENO) == 1;
    int lastPercent = -1;
    auto progress = [&](double fraction) {
      const int percent = static_cast<int>(fraction * 100.0);
      if (percent != lastPercent) {
        lastPercent = percent;
        std::fprintf(stderr, "\rprocessing %s: %3d %%", o->in.c_str(), percent);
      }
    };
    Result<std::int64_t> r = processRecording(*system, o->in, o->out, showProgress ? std::function<void(double)>(progress) : nullptr);
    if (showProgress && lastPercent >= 0) std::fputc('\n', stderr);
    if (!r.ok()) fail(r.message());
    std::fprintf(stderr, "orvane-cli: %s: %lld frames written; settings: %s; switches lit: %s\n", o->out.c_str(),
                 static_cast<long long>(*r), settingsUsed.c_str(), litSwitches(*system).c_str());
  });
}

}  // namespace orv::cli
