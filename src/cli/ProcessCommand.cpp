// orvane-cli process IN OUT: a recording through the whole block road.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <unistd.h>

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
  addCommonOptions(*cmd, o->common, true);
  cmd->callback([o]() {
    validateCommonOptions(o->common);
    auto system = std::make_unique<System>();
    startSystem(*system, o->common);
    const bool showProgress = ::isatty(STDERR_FILENO) == 1;
    int lastPercent = -1;
    auto progress = [&](double fraction) {
      const int percent = static_cast<int>(fraction * 100.0);
      if (percent != lastPercent) {
        lastPercent = percent;
        std::fprintf(stderr, "\rprocessing %s: %3d %%", o->in.c_str(), percent);
      }
    };
    const Result<std::int64_t> r = processRecording(*system, o->in, o->out, showProgress ? std::function<void(double)>(progress) : nullptr);
    if (showProgress && lastPercent >= 0) std::fputc('\n', stderr);
    if (!r.ok()) fail(r.message());
  });
}

}  // namespace orv::cli
