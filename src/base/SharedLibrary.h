#pragma once
// A shared library opened while the program runs, for libraries only some
// commands need: mapping and relocating a library and those it brings costs
// every start of the program, whether it is used or not. A library once
// opened stays loaded for the rest of the process.

#include <dlfcn.h>

#include <string>

namespace orv {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* file) : file_(file), handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      const char* why = ::dlerror();
      error_ = "the library " + file_ + " could not be loaded" + (why ? std::string(": ") + why : "");
    }
  }

  // Looks `name` up into `out`; a missing entry point makes the library
  // unusable (error() names it).
  template <class Function>
  void resolve(const char* name, Function& out) {
    out = handle_ != nullptr ? reinterpret_cast<Function>(::dlsym(handle_, name)) : nullptr;
    if (handle_ != nullptr && out == nullptr && error_.empty())
      error_ = "the library " + file_ + " lacks " + name;
  }

  // Empty when the library is open and every entry point asked for resolved.
  const std::string& error() const { return error_; }

 private:
  std::string file_;
  void* handle_;
  std::string error_;
};

}  // namespace orv
