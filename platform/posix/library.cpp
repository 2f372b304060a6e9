#include "platform/library.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

Library::~Library() { close(); }
Library::Library(Library&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)), error_(std::move(o.error_)) {}
Library& Library::operator=(Library&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = std::exchange(o.handle_, nullptr);
    error_ = std::move(o.error_);
  }
  return *this;
}

bool Library::open(const std::string& path) {
  close();
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    error_ = e ? e : "dlopen failed";
    return false;
  }
  error_.clear();
  return true;
}

void Library::close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* Library::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

const char* Library::suffix() { return ".so"; }

}  // namespace platform
