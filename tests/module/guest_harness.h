// Runs a guest test program on a fresh machine: translated (a test module
// attached) or interpreted (nothing attached), through the dispatcher loop
// the runner uses.
#pragma once
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/dispatch/dispatcher.h"

namespace guest_harness {

using namespace maltavane_generated;

constexpr u32 kBase = 0x8C010000u;
constexpr u32 kStack = 0x8C0E0000u;
constexpr u32 kResults = 0x8C0F0000u;

struct Machine {
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  SH4Context ctx{};

  Machine(const unsigned char* image, u32 size) {
    std::memcpy(rt->ram.data() + (kBase & 0xFFFFFFu), image, size);
    ctx.r[15] = kStack;
    ctx.r[4] = kResults;
    ctx.sr = 0x400000F0u;
    dc_write_fpscr(ctx, 0x00040001u);
    rt->tick_quantum = 256;
  }

  // Dispatches from entry until the guest returns to the host sentinel.
  void run(u32 entry, u64 max_dispatches = 100000) {
    ctx.pc = entry;
    ctx.pr = kHostSentinel;
    u64 n = 0;
    while (ctx.pc != kHostSentinel) {
      if (++n > max_dispatches) throw std::runtime_error("guest program did not return");
      rt->exception_taken = 0;
      call_recompiled(ctx, *rt, ctx.pc);
    }
  }

  u32 word(u32 addr) const {
    u32 v;
    std::memcpy(&v, rt->ram.data() + (addr & 0xFFFFFFu), 4);
    return v;
  }
  void set_word(u32 addr, u32 v) { std::memcpy(rt->ram.data() + (addr & 0xFFFFFFu), &v, 4); }
  void set_half(u32 addr, u16 v) { std::memcpy(rt->ram.data() + (addr & 0xFFFFFFu), &v, 2); }
  std::vector<u32> results(unsigned n) const {
    std::vector<u32> out;
    for (unsigned i = 0; i < n; ++i) out.push_back(word(kResults + 4 * i));
    return out;
  }
  GuestRoutineFn routine_at(u32 addr) const {
    auto it = rt->target_map.find(addr);
    return it == rt->target_map.end() ? nullptr : it->second;
  }
};

}  // namespace guest_harness
