// Main RAM as guest loads and stores see it once the address is known to be
// untranslated: the window test, the plain access and the page-written marks.
// Shared by the memory map's entry points, the interpreter and translated
// code, so every core marks the same pages for the same store.
#pragma once
#include <cstring>

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

// Main RAM is area 3 (bits 26-28 of the address equal 3), 16 MiB mirrored four
// times (bits 24-25 ignored). Keeping bits 26-28 and the low 24 bits and taking
// area 3's base away leaves the offset into main RAM for an address in the
// window and a value above kRamSize for any other, so the window test and the
// offset are one mask, one subtraction and one unsigned compare.
constexpr u32 kRamWindowMask = 0x1CFFFFFFu;
constexpr u32 ram_offset(u32 a) { return (a & kRamWindowMask) - 0x0C000000u; }

// The same with the mask as a value: kRamWindowMask gives ram_offset, 0 gives
// a value above kRamSize for every address (a window that is shut).
constexpr u32 ram_offset_masked(u32 a, u32 mask) { return (a & mask) - 0x0C000000u; }

// The same offset with area 3's base taken away before the mask: the
// subtraction changes only bits 26 and up, and a borrow out of bits 26-28
// lands in the bits the mask drops, so inside the window the offset is the
// same and outside it bits 26-28 stay non-zero (above kRamSize).
constexpr u32 ram_offset_base_first(u32 a) { return (a - 0x0C000000u) & kRamWindowMask; }

// True when an n-byte access at the (translated) address a lies in main RAM.
constexpr bool ram_direct(u32 a, u32 n) { return ram_offset(a) <= kRamSize - n; }

inline void ram_mark_pages(DCRuntime& rt, u32 offset, u32 n) {
  rt.ram_page_written[offset >> 12] = 1;
  rt.ram_page_written[(offset + n - 1) >> 12] = 1;
}

// Only for an address that passed ram_direct (the offset is in range then).
template <class T>
T ram_load(const DCRuntime& rt, u32 a) {
  T v;
  std::memcpy(&v, rt.ram.data() + ram_offset(a), sizeof(T));
  return v;
}

template <class T>
void ram_store(DCRuntime& rt, u32 a, T value) {
  const u32 offset = ram_offset(a);
  std::memcpy(rt.ram.data() + offset, &value, sizeof(T));
  ram_mark_pages(rt, offset, sizeof(T));
}

}  // namespace maltavane_generated
