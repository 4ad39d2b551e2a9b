#pragma once
// libsoxr's entry points, opened at the first rate conversion: most runs
// convert nothing (a 24000 Hz recording, a device that takes 24000 Hz), and
// the library with the threading runtime it brings would cost every start.

#include <soxr.h>

#include <string>

namespace orv {

struct SoxrLibrary {
  decltype(&soxr_create) create = nullptr;
  decltype(&soxr_delete) destroy = nullptr;
  decltype(&soxr_process) process = nullptr;
  decltype(&soxr_output) output = nullptr;
  decltype(&soxr_set_input_fn) setInputFn = nullptr;
  decltype(&soxr_set_io_ratio) setIoRatio = nullptr;
  decltype(&soxr_io_spec) ioSpec = nullptr;
  decltype(&soxr_quality_spec) qualitySpec = nullptr;
  decltype(&soxr_runtime_spec) runtimeSpec = nullptr;
  std::string error;  // empty when every entry point is there
};

// Opened at the first call (from any thread), never closed.
const SoxrLibrary& soxrLibrary();

}  // namespace orv
