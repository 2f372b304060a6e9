// Symbol visibility of the Orsomar shared library and of loadable modules.
#pragma once

#if defined(_WIN32)
#if defined(MLV_BUILDING_ORSOMAR)
#define ORSOMAR_API __declspec(dllexport)
#else
#define ORSOMAR_API __declspec(dllimport)
#endif
#define MLV_EXPORT_C extern "C" __declspec(dllexport)
#define MLV_IMPORT_C extern "C" __declspec(dllimport)
#define MLV_EXPORT_CPP __declspec(dllexport)
#define MLV_TLS_INITIAL_EXEC
#else
#define ORSOMAR_API __attribute__((visibility("default")))
#define MLV_EXPORT_C extern "C" __attribute__((visibility("default")))
#define MLV_IMPORT_C extern "C"
#define MLV_EXPORT_CPP __attribute__((visibility("default")))
// A loadable module's thread-local data in the initial-exec model, which the
// host's loader offers for small amounts; nothing where there is no such model.
#define MLV_TLS_INITIAL_EXEC __attribute__((tls_model("initial-exec")))
#endif

namespace platform {
// The host the build runs on, for the few tests whose expectations differ.
#if defined(_WIN32)
inline constexpr bool kHostIsWindows = true;
#else
inline constexpr bool kHostIsWindows = false;
#endif
}  // namespace platform
