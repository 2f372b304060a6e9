// Console lines of the runtime. They go through the C++ standard streams, so
// a host program that tees std::cout and std::cerr (the runner's session log)
// sees every line, in order with the rest of its output.
#pragma once
#include "platform/export.h"

namespace maltavane_generated {

// printf-style line pieces to standard output / the error stream.
ORSOMAR_API void dc_log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
ORSOMAR_API void dc_log_eprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text as it stands (no newline added).
ORSOMAR_API void dc_log_out(const char* text);
ORSOMAR_API void dc_log_err(const char* text);
// Text followed by a newline, like puts.
ORSOMAR_API void dc_log_line(const char* text);

}  // namespace maltavane_generated
