// Finding routines and blocks in a guest image.
//
// Every entry begins a routine. A routine holds all the code reachable from
// its start by falling through and by branches to addresses at or above its
// start; branches below the start leave it. Calls, branches that leave, jump
// table targets and the literal targets of JSR and JMP begin routines of
// their own. Each routine is cut into blocks on its own code.
#pragma once
#include <map>
#include <set>
#include <vector>

#include "tools/sh4_decode/sh4_decode.h"
#include "tools/sh4_translate/image.h"

namespace sh4_translate {

using maltavane_generated::SH4Op;

struct Options {
  std::vector<std::pair<u32, u32>> runtime_owned;  // inclusive ranges never linked directly
  bool fuse = true;                                // fused store-queue packet groups
  bool fast_fpu = true;                            // fast FPU forms and the FR cache
  bool inline_memory = true;                       // main RAM, literals and FR/DR accessors inline
  bool register_locals = true;                     // registers, T and the cycle countdown in host locals
  bool mode_forms = true;                          // FPU forms of the mode a block expects, behind a test of it
  unsigned shared_tick_blocks = 100;               // routines of this many blocks or more share one tick path (0: none)
  // routines of this many blocks or more that do not hand their countdown
  // back run every tick but a quiet one in one tick path, which goes back
  // into the block through a switch (0: none)
  unsigned tick_path_blocks = 20;
  unsigned piece_blocks = 100;  // longer routines are cut into functions of about this many blocks (0: none)
  // routines of this many blocks or more keep the context's registers current
  // wherever control can leave the routine's own code (0: none)
  unsigned sync_blocks = 100;
  bool counted_calls = true;  // direct calls hand the countdown over in host registers (routine_hands_back)
  // a routine that leaves by branches into other routines' code below its
  // start, where those hand their countdown back, hands back theirs
  bool counted_branches = true;
  // a routine of fewer blocks than tick_path_blocks that leaves by a jump
  // through a register hands back the countdown its target leaves
  bool counted_jumps = true;
  // leaf routines of at most this many instructions are written into their
  // callers at direct calls and calls to the routine a register held (0: none)
  unsigned inline_leaves = 160;
  bool runtime_owned_at(u32 a) const {
    for (const auto& r : runtime_owned)
      if (a >= r.first && a <= r.second) return true;
    return false;
  }
};

// A group of stores into a store queue captured and handed over with the PREF.
struct FusedGroup {
  std::vector<u32> stores;  // addresses of the store instructions, in order
  u32 pref = 0;             // address of the PREF
};

struct Block {
  u32 start = 0;
  std::vector<u32> insns;        // addresses, the delay slot of a final branch included
  u32 cost = 0;                  // guest cycles charged by the prologue
  bool fast = false;             // has a fast FPU form
  bool mode_form = false;        // has a form for the FPU mode it expects (fpu_mode.h)
  u32 mode = 0;                  // that mode: FPSCR & kFpuModeBits
  bool self_spin = false;        // BRA to itself with a NOP in the slot
  bool ends_in_handoff = false;  // control reaches an address the translator cannot express
  u32 handoff = 0;
  std::map<u32, u32> expected;  // JSR/JMP/BSRF address -> target its register held when translated
};

// How a jump table entry becomes the BRAF offset.
struct TableForm {
  u32 width = 2;  // bytes per entry
  bool is_unsigned = false;
  bool doubled = false;  // entries count halfwords
};

struct JumpTable {
  std::vector<std::pair<i32, u32>> cases;  // table value -> target
};

struct Routine {
  u32 start = 0;
  std::map<u32, Block> blocks;      // by start; the first is the routine start
  std::map<u32, JumpTable> tables;  // by BRAF address
  std::map<u32, u32> jumps;         // BRAF sites -> constant target, a block of the routine
  std::vector<FusedGroup> fused;    // fused packet groups
  std::map<u32, bool> pref_native;  // PREF address -> flow flag (TA-native sites)
  bool has_cache = false;           // FR cache in FPU mode 2
  u32 cache_mask = 0;               // FR registers of the cache
  bool uses_jmp_dispatch = false;
  bool uses_rte_dispatch = false;
  bool hands_back = false;  // written to hand its countdown back (routine_hands_back)
};

struct Program {
  const GuestImage* image = nullptr;
  Options options;
  std::map<u32, Routine> routines;  // by start
  std::vector<std::string> warnings;

  // The routine the target map holds for a routine start after attach.
  bool has_routine(u32 a) const { return routines.count(a) != 0; }
};

// Why an instruction at an address cannot be translated, or nullptr.
const char* untranslatable_reason(const GuestImage& img, u32 addr);

// Cycle cost of one instruction in a block.
u32 insn_cost(u16 opcode);

Program analyse(const GuestImage& image, const std::vector<u32>& entries, const Options& options);

// What a translation leaves to the interpreter, each list in ascending order.
struct LeftToInterpreter {
  std::vector<u32> indirect;  // JSR, JMP, BSRF and BRAF sites whose target is known only at run time
  std::vector<u32> tables;    // BRAF sites after a table load whose table no routine recognised
  std::vector<u32> pointers;  // even addresses that words of the image point at and no routine holds
  std::vector<u32> handoffs;  // instructions handed to the interpreter where a routine reaches them
};
// Indirect sites run translated targets when those exist at run time; the
// rest go to the interpreter. The pointer list is code reached only through
// pointers (function tables, callbacks) or data: seeds of an interpreted run
// turn the code among them into routines.
LeftToInterpreter left_to_interpreter(const Program& p);

// Classification helpers shared with the emitter.
bool is_delayed(SH4Op op);
// The general registers (bit r for Rr) an instruction's operand form can
// write (a compare counts as writing Rn: more is safe for every caller,
// fewer is not).
u32 form_written_registers(SH4Op op, unsigned n, unsigned m);
// What the instruction at a can write, in a frame's use bits; more than it
// writes, never fewer.
u32 insn_written_registers(const GuestImage& img, u32 a);
// The registers a routine's own instructions can change, in a frame's use
// bits (R0-R15, SR, GBR, PR, MACH, MACL); more than they change, never fewer.
u32 routine_written_registers(const GuestImage& img, const Routine& r);
// For each block, in the same bits: what may differ from the context while
// the block runs, written by the routine since the frame last reloaded on
// some path into it (a call, an entry from outside and a tick reload it).
// kept names the blocks whose call reloads nothing (a leaf written into the
// routine): block start -> the call's return and what the leaf may change.
std::map<u32, u32> block_dirty_registers(const GuestImage& img, const Routine& r,
                                         const std::map<u32, std::pair<u32, u32>>& kept = {});
// The blocks of the routine control goes to from b by the block's own
// branches, its fall-through and its jump table (a call's return, a dynamic
// jump and an exception's return not among them). With anywhere, whether the
// block also jumps through its routine's switch (JMP, RTE, BRAF), which may
// enter any block.
std::vector<u32> block_successors(const GuestImage& img, const Routine& r, const Block& b, bool* anywhere = nullptr);
// The target of the branch at a (BT, BF, BT/S, BF/S, BRA), else 0.
u32 branch_target(const GuestImage& img, u32 a);
bool is_fpu_group(u16 opcode);
// An instruction a routine that calls nothing may hold: no call, jump out
// or exception return, trap, sleep, TLB load or write of SR.
bool leaf_instruction(u16 opcode);

}  // namespace sh4_translate
