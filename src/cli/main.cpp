#include <CLI/CLI.hpp>

#include "cli/Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Orvane audio processor, headless"};
  app.require_subcommand(1);
  orv::cli::addProcessCommand(app);
  orv::cli::addRunCommand(app);
  orv::cli::addDevicesCommand(app);
  orv::cli::addSettingsCommand(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();  // the subcommand has reported the failure already
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  return 0;
}
