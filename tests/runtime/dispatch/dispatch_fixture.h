// A clean machine object and recording guest routines for the dispatch tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/orsomar.h"
#include "test_env.h"

namespace dispatch_test {

using namespace maltavane_generated;

// Clears every variable the machine object and the dispatch path read.
struct CleanDispatchEnv : ScopedEnv {
  CleanDispatchEnv() {
    for (const char* v : {"MLV_NETWORK_MODE", "MLV_FPU_MODE", "MLV_FPU_METRICS", "MLV_TRACE_HISTORY",
                          "MLV_HOST_SYNC_QUANTUM", "MLV_PVR_PROVENANCE", "MLV_SH4_INTERP", "MLV_CPP38D_HOTPC",
                          "MLV_CPP38D_HOTPC_STRIDE", "MLV_CPP38D_HOTPC_WARMUP", "MLV_CPP38D_HOTPC_REPORT"})
      set(v, std::nullopt);
    set("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
  }
};

// What one routine call saw.
struct CallRecord {
  char routine;
  u32 pc;
  u32 reloc_from;
  u32 reloc_to;
  u8 inline_enabled;
};

inline std::vector<CallRecord>& calls() {
  static std::vector<CallRecord> c;
  return c;
}

inline void record(char name, SH4Context& ctx, DCRuntime& rt) {
  calls().push_back(CallRecord{name, ctx.pc, rt.code_reloc_from, rt.code_reloc_to, rt.inline_dispatch_enabled});
}

// Leaves the PC alone, as host routines do.
inline void routine_a(SH4Context& ctx, DCRuntime& rt) { record('A', ctx, rt); }
inline void routine_b(SH4Context& ctx, DCRuntime& rt) { record('B', ctx, rt); }
// Returns through PR, as RTS does.
inline void routine_rts(SH4Context& ctx, DCRuntime& rt) {
  record('R', ctx, rt);
  ctx.pc = ctx.pr;
}
// Leaves for another address.
inline void routine_jump(SH4Context& ctx, DCRuntime& rt) {
  record('J', ctx, rt);
  ctx.pc = 0x8C0ABCD0u;
}
// Takes an interrupt without moving off its own address.
inline void routine_interrupt(SH4Context& ctx, DCRuntime& rt) {
  record('I', ctx, rt);
  rt.exception_taken = 1;
}
inline void routine_throw(SH4Context& ctx, DCRuntime& rt) {
  record('T', ctx, rt);
  throw std::runtime_error("routine failed");
}

// Writes recognisable code bytes at addr (host copy, no page flags).
inline void put_code(DCRuntime& rt, u32 addr, u8 seed, u32 len = 32) {
  for (u32 i = 0; i < len; ++i) rt.ram[dc_ram_offset(addr) + i] = static_cast<u8>(seed + i * 7);
}
inline void copy_code(DCRuntime& rt, u32 from, u32 to, u32 len = 32) {
  std::memmove(&rt.ram[dc_ram_offset(to)], &rt.ram[dc_ram_offset(from)], len);
}

inline const DispatchCacheEntry& slot_of(const DCRuntime& rt, u32 addr) {
  return rt.dispatch_cache[(addr >> 1) & 0xFFFu];
}

inline bool slot_is_empty(const DispatchCacheEntry& e) {
  return e.guest_pc == 0xFFFFFFFFu && e.canonical_pc == 0 && e.reloc_from == 0 && e.reloc_to == 0 && e.fn == nullptr;
}

class DispatchTest : public testing::Test {
 protected:
  void SetUp() override {
    calls().clear();
    rt = std::make_unique<DCRuntime>();
    ctx = SH4Context{};
    ctx.pc = 0x8C0000A0u;
    ctx.pr = 0x8C0000A4u;
    ctx.r[15] = 0x8C00F000u;
  }
  void TearDown() override { calls().clear(); }

  CleanDispatchEnv env;
  std::unique_ptr<DCRuntime> rt;
  SH4Context ctx;
};

}  // namespace dispatch_test
