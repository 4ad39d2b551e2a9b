/*
 * Entry point of the headless command-line tool: it registers the four subcommands on one CLI11
 * app, rejects an unknown first word before parsing, then turns CLI11's outcomes into exit codes:
 * help and version through app.exit, a subcommand's RuntimeError with its own code, any other
 * parse error printed and answered with 2.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "cli/Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Orvane audio processor, headless"};
  app.require_subcommand(1);
  orv::cli::addProcessCommand(app);
  orv::cli::addRunCommand(app);
  orv::cli::addDevicesCommand(app);
  orv::cli::addSettingsCommand(app);
  app.set_version_flag("--version", "orvane-cli " ORVANE_VERSION);

  // A mistyped command would otherwise read as a missing one.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string name = argv[1];
    bool known = false;
    // An empty filter lists every registered subcommand, so any name added above is accepted here
    // too.
    for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->get_name() == name;
    if (!known) {
      std::fprintf(stderr,
                   "orvane-cli: unknown command '%s' (process, run, devices, settings; --help lists them)\n",
                   name.c_str());
      return 2;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();  // the subcommand has reported the failure already
  } catch (const CLI::ParseError& e) {
    // app.exit prints the usage error; its own return value is dropped so that usage errors always
    // exit with 2.
    app.exit(e);
    return 2;
  }
  return 0;
}
