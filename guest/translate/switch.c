/* Jump tables with shared case bodies: several values of each switch lead to
   one body, so gcc's table holds repeated offsets; and calls through a
   pointer that changes on the way. The result words must be the same
   translated, interpreted and as a host program. */
#include <stdint.h>

#include "program.h"

/* Many values, few bodies: a table of 24 entries over 6 bodies. */
__attribute__((noinline)) static uint32_t classify(uint32_t v, uint32_t acc) {
  switch (v) {
    case 0:
    case 3:
    case 7:
    case 12:
    case 20: return acc * 3u + 1u;
    case 1:
    case 5:
    case 9:
    case 22: return acc ^ 0x5A5A5A5Au;
    case 2:
    case 6:
    case 13:
    case 17: return (acc << 5) | (acc >> 27);
    case 4:
    case 8:
    case 11:
    case 23: return acc - v * 7u;
    case 10:
    case 14:
    case 19: return acc + 0x1234u;
    case 15:
    case 16:
    case 18:
    case 21: return ~acc + v;
    default: return acc + 1u;
  }
}

/* A switch inside a loop, with fall-through between shared bodies. */
__attribute__((noinline)) static uint32_t state_machine(const uint8_t* text, uint32_t n) {
  uint32_t state = 0, words = 0, digits = 0, other = 0;
  for (uint32_t i = 0; i < n; ++i) {
    switch (text[i] & 0x1Fu) {
      case 0:
      case 9:
      case 10:
      case 13:
      case 31: state = 0; break;
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        if (state != 1) words += 1;
        state = 1;
        break;
      case 16:
      case 17:
      case 18:
      case 19:
      case 20:
      case 21:
        digits += 1;
        /* fall through */
      case 24:
      case 25: state = 2; break;
      case 6:
      case 26:
      case 27: other += 3; /* fall through */
      case 7:
      case 28: other += 1; break;
      default: other ^= i; break;
    }
  }
  return words * 0x10000u + digits * 0x100u + (other & 0xFFu) + state * 0x1000000u;
}

/* Calls through a pointer that holds one routine for most trips and another
   after a change on one path. */
__attribute__((noinline)) static uint32_t step_inc(uint32_t v) { return v + 3u; }
__attribute__((noinline)) static uint32_t step_mix(uint32_t v) { return (v << 1) ^ 0x55u; }
__attribute__((noinline)) static uint32_t pointer_calls(uint32_t n) {
  uint32_t (*step)(uint32_t) = step_inc;
  uint32_t acc = n;
  for (uint32_t i = 0; i < n; ++i) {
    if (i == n / 2) step = step_mix;
    acc = step(acc);
  }
  return acc;
}

uint32_t program_main(uint32_t* results) {
  static const uint8_t text[] = "The 3 quick brown foxes, 42 lazy dogs;\tand 7\r\nmore words 0123456789 end.";
  uint32_t acc = 0x9E3779B9u;
  for (uint32_t i = 0; i < 200; ++i) acc = classify((i * 7u + (acc & 3u)) % 27u, acc);
  results[0] = acc;
  for (uint32_t v = 0; v < 27; ++v) results[1 + v] = classify(v, v * 0x01010101u);
  results[28] = state_machine(text, sizeof text - 1);
  results[29] = pointer_calls(40u);
  results[30] = 0x5157u;
  return results[0];
}
