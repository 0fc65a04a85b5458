// SPDX-License-Identifier: Apache-2.0
// Functions of a library that edhost loads only when a command needs it,
// so that a run that does not need it never pays for its loading.
#ifndef EDHOST_COMMON_DYNAMIC_H
#define EDHOST_COMMON_DYNAMIC_H

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace edhost::dynamic {

// Points *function at the loaded library's function or variable of that
// name; false, with the name in *missing, when the library has none.
template <typename F>
bool bind(void *handle, const char *name, F *function, std::string *missing) {
  void *symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    *missing = name;
    return false;
  }
  static_assert(sizeof(F) == sizeof symbol, "function and object pointers differ");
  std::memcpy(function, &symbol, sizeof symbol);
  return true;
}

// Loads the library of that file name for the life of the program, with
// immediate binding; on failure, *failure says which library (what) and
// the Debian package that holds it.
inline void *open(const char *file, const char *what, const char *package, std::string *failure) {
  void *handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *why = dlerror();
    *failure = std::string(what) +
               " cannot be loaded: " + (why != nullptr ? why : std::string(file) + " not found") +
               " (on Debian it is in the package " + package + ")";
  }
  return handle;
}

}  // namespace edhost::dynamic

#endif
