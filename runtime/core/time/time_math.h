// Overflow-free arithmetic of the clocks: products of rates and spans are
// taken in 128 bits and saturate where a result cannot fit.
#pragma once
#include <limits>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

using u128 = unsigned __int128;

constexpr u64 kU64Max = std::numeric_limits<u64>::max();

constexpr u64 sat_u64(u128 v) { return v > kU64Max ? kU64Max : static_cast<u64>(v); }
constexpr u64 sat_add(u64 a, u64 b) { return a > kU64Max - b ? kU64Max : a + b; }
constexpr u64 sat_mul(u64 a, u64 b) { return sat_u64(static_cast<u128>(a) * b); }
constexpr u32 sat_u32(u64 v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(v); }
constexpr u64 at_least_1(u64 v) { return v == 0 ? 1 : v; }

// a * b / d, saturated to u64; d must not be 0.
constexpr u64 mul_div(u64 a, u64 b, u64 d) { return sat_u64(static_cast<u128>(a) * b / d); }

}  // namespace maltavane_generated
