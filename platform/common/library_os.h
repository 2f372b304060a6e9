// What each host's back end gives the shared Library code: the three calls
// that reach the loader. Handles are the host's own, as void*.
#pragma once
#include <string>

namespace platform::library_os {

// Loads the library at a UTF-8 path; null with `error` set on failure.
void* load(const std::string& path, std::string& error);
void unload(void* handle);
void* find(void* handle, const char* name);

}  // namespace platform::library_os
