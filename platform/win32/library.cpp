#include "platform/library.h"

#include <windows.h>

#include <utility>

#include "platform/win32/utf.h"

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
  HMODULE h = LoadLibraryW(win32::widen(path).c_str());
  if (!h) {
    error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<void*>(h);
  error_.clear();
  return true;
}

void Library::close() {
  if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

void* Library::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

const char* Library::suffix() { return ".dll"; }

}  // namespace platform
