#pragma once
// Checks the command line's options share.

#include <CLI/CLI.hpp>
#include <string>

namespace orv::cli {

// An empty value names nothing: `--settings ""` would otherwise fall back
// to the default file and `--test-tone ""` play nothing, without a word.
inline CLI::Validator nonEmpty() {
  return CLI::Validator(
      [](std::string& text) {
        return text.empty() ? std::string("an empty value names nothing") : std::string();
      },
      "", "non-empty");
}

}  // namespace orv::cli
