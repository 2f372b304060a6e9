// The Library object over the host's loader calls (library_os.h).
#include "platform/library.h"

#include <utility>

#include "platform/common/library_os.h"

namespace platform {

Library::~Library() { close(); }
// The source is left with a null handle, so its destructor does not unload the library that moved
// here.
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
  // The old library goes first, so a failed load leaves the object closed, with error_ set.
  close();
  std::string error;
  handle_ = library_os::load(path, error);
  if (!handle_) {
    error_ = std::move(error);
    return false;
  }
  error_.clear();
  return true;
}

void Library::close() {
  if (handle_) library_os::unload(handle_);
  handle_ = nullptr;
}

// A closed library yields null without reaching the loader.
void* Library::symbol(const char* name) const { return handle_ ? library_os::find(handle_, name) : nullptr; }

}  // namespace platform
