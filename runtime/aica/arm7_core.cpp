// The sound CPU's exported entry points over any ARM7Bus.
#include "runtime/aica/arm7_core.h"

#include "runtime/aica/arm7_exec.h"

namespace maltavane {
namespace {

using u32 = std::uint32_t;
using namespace arm7_exec;

}  // namespace

// Wraps the shared interpreter templates as plain functions over the abstract bus, and holds the
// PSR accessors the interpreter calls back into. arm7_reset sets a known state, then single steps
// or arm7_run advance it. The line setters only store a level, which the next step or block start
// tests. Decoded blocks live in a per-thread table, outside the context.
u32 arm7_step_into(ARM7Context& c, ARM7Bus& bus, ARM7StepResult& out) { return step_into(c, bus, out); }

void arm7_reset(ARM7Context& arm7, std::uint32_t pc) {
  arm7 = ARM7Context{};
  arm7.cpsr = 0xD3;
  arm7.r[15] = pc & ~3u;
}

ARM7StepResult arm7_step(ARM7Context& arm7, ARM7Bus& bus) {
  ARM7StepResult out;
  arm7_step_into(arm7, bus, out);
  return out;
}

// Runs decoded blocks where it can, single steps elsewhere.
std::uint64_t arm7_run(ARM7Context& arm7, ARM7Bus& bus, std::uint64_t count, ARM7StepResult* last) {
  ARM7StepResult out;
  BlockTable& blocks = block_table();
  std::uint64_t done = 0;
  while (done < count) {
    if (block_can_run(arm7)) {
      const std::uint64_t left = count - done;
      // With 20 steps left the cap is 16 and with 4 left it is 4, so a block never runs past
      // `count`.
      const u32 limit = left < kBlockMax ? static_cast<u32>(left) : kBlockMax;
      done += run_block(arm7, bus, block_at(blocks, arm7.r[15] & ~3u), limit, out, [](u32, u32) { return false; });
      if (arm7.halted) break;
      continue;
    }
    // Handles interrupt entries, which count as steps, and halted or Thumb cores, which end the
    // run.
    if (step_into(arm7, bus, out) != kARM7StepOk) break;
    ++done;
  }
  if (last) *last = out;
  return done;
}

void arm7_set_irq_line(ARM7Context& arm7, bool high) { arm7.irq_line = high; }
void arm7_set_fiq_line(ARM7Context& arm7, bool high) { arm7.fiq_line = high; }

std::uint32_t arm7_get_spsr(const ARM7Context& arm7) {
  const int i = spsr_index(arm7.cpsr & kModeMask);
  return i < 0 ? arm7.cpsr : arm7.spsr[i];
}

void arm7_set_cpsr(ARM7Context& arm7, std::uint32_t value, std::uint32_t fields) {
  const u32 mask = field_mask(fields);
  u32 next = (value & mask) | (arm7.cpsr & ~mask);
  const u32 from = arm7.cpsr & kModeMask;
  const u32 to = next & kModeMask;
  if (!valid_mode(to)) {
    // Only the mode bits are put back; the other bits selected by `fields` still change.
    next = (next & ~kModeMask) | from;
  } else {
    // Without field bit 0, `to` equals `from` and no bank moves.
    switch_mode(arm7, from, to);
  }
  arm7.cpsr = next;
}

void arm7_set_spsr(ARM7Context& arm7, std::uint32_t value, std::uint32_t fields) {
  const int i = spsr_index(arm7.cpsr & kModeMask);
  if (i < 0) return;
  const u32 mask = field_mask(fields);
  arm7.spsr[i] = (value & mask) | (arm7.spsr[i] & ~mask);
}

}  // namespace maltavane
