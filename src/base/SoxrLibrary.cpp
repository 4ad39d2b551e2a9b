/*
 * Fills the table of libsoxr entry points once, inside a function-local static that C++
 * initialises exactly once, even with concurrent first callers. A missing symbol leaves its
 * pointer null, and the first problem found is kept in error.
 */
#include "base/SoxrLibrary.h"

#include "base/SharedLibrary.h"

namespace orv {

const SoxrLibrary& soxrLibrary() {
  static const SoxrLibrary library = [] {
    SharedLibrary lib("libsoxr.so.0");
    SoxrLibrary l;
    lib.resolve("soxr_create", l.create);
    lib.resolve("soxr_delete", l.destroy);
    lib.resolve("soxr_process", l.process);
    lib.resolve("soxr_output", l.output);
    lib.resolve("soxr_set_input_fn", l.setInputFn);
    lib.resolve("soxr_set_io_ratio", l.setIoRatio);
    lib.resolve("soxr_io_spec", l.ioSpec);
    lib.resolve("soxr_quality_spec", l.qualitySpec);
    lib.resolve("soxr_runtime_spec", l.runtimeSpec);
    // The SharedLibrary object ends here, but it never closes its handle, so the copied pointers
    // stay usable.
    l.error = lib.error();
    return l;
  }();
  return library;
}

}  // namespace orv
