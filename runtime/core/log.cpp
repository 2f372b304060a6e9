/*
 * Formats each printf-style line into a string before it reaches a stream, so a piece of any
 * length goes out in a single insertion.
 */
#include "runtime/core/log.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <string>

namespace maltavane_generated {
namespace {

std::string format_v(const char* fmt, va_list args) {
  va_list copy;
  // The first pass uses up its list, so it runs on a copy and leaves args for the second.
  va_copy(copy, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  // n leaves out the terminator: 511 characters fit here, 512 need the second pass.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, args);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

}  // namespace

void dc_log_printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string s = format_v(fmt, args);
  va_end(args);
  std::cout << s;
}

void dc_log_eprintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string s = format_v(fmt, args);
  va_end(args);
  std::cerr << s;
}

void dc_log_out(const char* text) { std::cout << text; }
void dc_log_err(const char* text) { std::cerr << text; }
void dc_log_line(const char* text) { std::cout << text << '\n'; }

}  // namespace maltavane_generated
