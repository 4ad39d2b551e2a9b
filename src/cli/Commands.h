#pragma once
// The subcommands of orvane-cli. Each file registers one subcommand on the
// application; main() only parses and maps errors to exit codes.
//
// Exit codes: 0 success, 1 a failure named in one line on stderr (the
// subcommand throws CLI::RuntimeError(1) after printing it), 2 usage errors.

namespace CLI {
class App;
}

namespace orv::cli {

void addSettingsCommand(CLI::App& app);
void addProcessCommand(CLI::App& app);
void addRunCommand(CLI::App& app);
void addDevicesCommand(CLI::App& app);

}  // namespace orv::cli
