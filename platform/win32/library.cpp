/*
 * Wraps LoadLibraryW, FreeLibrary and GetProcAddress behind untyped handles: the pointer from load
 * is an HMODULE that find and unload cast back.
 */
#include "platform/library.h"

#include <windows.h>

#include "platform/common/library_os.h"
#include "platform/win32/utf.h"

namespace platform {

namespace library_os {

// Returns null on failure and only then writes error; a success leaves its old text in place.
void* load(const std::string& path, std::string& error) {
  HMODULE h = LoadLibraryW(win32::widen(path).c_str());
  if (!h) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(h);
}

void unload(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }

void* find(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}

}  // namespace library_os

const char* Library::suffix() { return ".dll"; }

}  // namespace platform
