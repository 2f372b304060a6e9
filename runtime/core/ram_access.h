// Main RAM as guest loads and stores see it once the address is known to be
// untranslated: the window test, the plain access and the page-written marks.
// Shared by the memory map's entry points, the interpreter and translated
// code, so every core marks the same pages for the same store.
#pragma once
#include <cstring>

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

// True when an n-byte access at the (translated) address a lies in main RAM.
constexpr bool ram_direct(u32 a, u32 n) {
  const u32 p = a & kAreaMask;
  return (p >> 26) == 3 && (p & 0xFFFFFFu) <= kRamSize - n;
}

inline void ram_mark_pages(DCRuntime& rt, u32 offset, u32 n) {
  rt.ram_page_written[offset >> 12] = 1;
  rt.ram_page_written[(offset + n - 1) >> 12] = 1;
}

template <class T>
T ram_load(const DCRuntime& rt, u32 a) {
  T v;
  std::memcpy(&v, rt.ram.data() + (a & 0xFFFFFFu), sizeof(T));
  return v;
}

template <class T>
void ram_store(DCRuntime& rt, u32 a, T value) {
  const u32 offset = a & 0xFFFFFFu;
  std::memcpy(rt.ram.data() + offset, &value, sizeof(T));
  ram_mark_pages(rt, offset, sizeof(T));
}

}  // namespace maltavane_generated
