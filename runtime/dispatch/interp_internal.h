// Inside the SH-4 interpreter: its per-runtime state, the instruction
// executor's interface and the handler tables of the instruction groups.
#pragma once
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/core/dc_types.h"
#include "runtime/dispatch/interp.h"
#include "tools/sh4_decode/sh4_decode.h"

namespace maltavane_generated {

struct SH4InterpTranslatedSlot {
  u32 guest_pc = 0xFFFFFFFFu;
  u8 translated = 0;
};

// One per runtime, owned by the interpreter registry.
struct SH4InterpState {
  u8 env_read = 0;
  u8 enabled = 1;
  u8 trace = 0;
  u8 dynamic_aot = 0;
  std::string snapshot_dir;
  u64 snapshots_written = 0;
  std::unordered_map<u32, u64> snapshots_per_entry;
  std::string seed_path;
  u8 seeds_loaded = 0;
  u8 seed_write_failed = 0;
  std::unordered_set<u32> resume_points;
  std::unordered_set<u32> known_entries;
  std::vector<u8> reference_image;
  u32 reference_base = 0;
  u8 has_reference = 0;
  std::array<SH4InterpTranslatedSlot, 4096> translated_cache{};
  DCSh4InterpStats stats{};
  u32 console_lines = 0;

  SH4InterpState() = default;
  SH4InterpState(const SH4InterpState&) = delete;
  SH4InterpState& operator=(const SH4InterpState&) = delete;
};

// The runtime's state, created (and the environment read) on first use.
SH4InterpState& interp_state_for(DCRuntime& rt);

// An instruction the interpreter refuses.
class IllegalInstruction : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void interp_raise_illegal(u32 pc, u16 opcode, const std::string& what);

inline constexpr const char* kIllegalSlot = "illegal slot instruction";
inline constexpr const char* kIllegalInstruction = "unsupported or illegal SH-4 instruction";
inline constexpr const char* kIllegalFpu = "unsupported FPU instruction";

// What a branch-like instruction asks of the run loop.
struct BranchOutcome {
  u32 kind = 0;  // kBranch* below
  u32 target = 0;
  u32 return_address = 0;
  u8 taken = 1;
  u32 trap_number = 0;
};
inline constexpr u32 kBranchJump = 0;
inline constexpr u32 kBranchCall = 1;
inline constexpr u32 kBranchRts = 2;
inline constexpr u32 kBranchRte = 3;
inline constexpr u32 kBranchConditional = 4;

// Results of executing one instruction.
inline constexpr u32 kExecNext = 0;
inline constexpr u32 kExecBranch = 1;   // BT, BF
inline constexpr u32 kExecDelayed = 2;  // branches with a delay slot
inline constexpr u32 kExecSleep = 3;
inline constexpr u32 kExecTrapa = 4;

// What an instruction handler sees: the machine, the instruction's address,
// whether it sits in a delay slot, and where a branch leaves its outcome.
struct InterpCpu {
  SH4Context* ctx;
  DCRuntime* rt;
  SH4InterpState* st;
  u32 pc;
  bool in_slot;
  BranchOutcome* br;
};

using InterpHandler = u32 (*)(InterpCpu& c, u16 op);

struct InterpHandlerEntry {
  SH4Op op;
  InterpHandler fn;
};

// The handlers of each instruction group, one named function per instruction.
extern const InterpHandlerEntry kInterpAluHandlers[];
extern const std::size_t kInterpAluHandlerCount;
extern const InterpHandlerEntry kInterpMemHandlers[];
extern const std::size_t kInterpMemHandlerCount;
extern const InterpHandlerEntry kInterpCtlHandlers[];
extern const std::size_t kInterpCtlHandlerCount;
extern const InterpHandlerEntry kInterpFpuHandlers[];
extern const std::size_t kInterpFpuHandlerCount;

// Handlers indexed by SH4Op; every slot is filled (SH4Op::Invalid refuses).
using InterpHandlerTable = std::array<InterpHandler, kSH4OpCount>;
const InterpHandlerTable& interp_handler_table();

u32 interp_execute(SH4Context& ctx, DCRuntime& rt, SH4InterpState& st, u32 pc, u16 opcode, bool in_slot,
                   BranchOutcome& br);
u32 interp_execute_fpu(SH4Context& ctx, DCRuntime& rt, u32 pc, u16 opcode);

bool interp_target_is_translated(SH4InterpState& st, DCRuntime& rt, u32 target);

// SR bits the executor changes in place.
inline void interp_set_t(SH4Context& ctx, bool t) { ctx.sr = (ctx.sr & ~1u) | (t ? 1u : 0u); }
inline u32 interp_t(const SH4Context& ctx) { return ctx.sr & 1u; }

// "0x" and 8 upper-case hexadecimal digits.
std::string interp_hex8(u32 v);

}  // namespace maltavane_generated
