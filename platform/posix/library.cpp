/*
 * Supplies the dlopen side of library loading: load, symbol lookup, unload and the file suffix.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include "platform/common/library_os.h"

namespace platform {

namespace library_os {

void* load(const std::string& path, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first call.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = ::dlerror();
    error = e ? e : "dlopen failed";
  }
  return h;
}

void unload(void* handle) { ::dlclose(handle); }

void* find(void* handle, const char* name) { return ::dlsym(handle, name); }

}  // namespace library_os

const char* Library::suffix() { return ".so"; }

}  // namespace platform
