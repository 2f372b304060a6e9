// Writing the C++ of translated routines and of the module around them.
#pragma once
#include <string>
#include <vector>

#include "tools/sh4_translate/analysis.h"

namespace sh4_translate {

struct ModuleOutput {
  std::string ns;      // namespace of the module inside maltavane_generated
  std::string prefix;  // file name prefix
  unsigned parts = 4;  // routine files
  std::size_t max_part_bytes = 16u << 20;
  bool image_array = false;  // also write the image bytes (test modules)
};

std::string routine_name(u32 start);
// A routine of more blocks than Options::piece_blocks (with its registers in
// host locals) is written as several functions, each holding the blocks from
// one of these addresses up to the next: the first is the routine's own
// function, which hands an entry at a later piece's block to that piece.
std::vector<u32> routine_pieces(const Program& p, const Routine& r);
std::string piece_name(u32 start, std::size_t piece);
// A routine of many blocks (Options::shared_tick_blocks) has one tick path
// per function, and after a tick, or for a jump through a register, its
// function starts again where it goes on: its own function then starts the
// first piece, and every piece takes where it starts (0 an entry, 1 a jump,
// 2 and 3 back after a tick).
bool routine_reenters(const Program& p, const Routine& r);
// A routine with its registers in host locals of Options::sync_blocks blocks
// or more keeps the context's general registers, GBR, PR, MACH and MACL
// current wherever control can leave its own code (RoutineWriter::sync_).
bool routine_syncs(const Program& p, const Routine& r);
// A routine with its registers in host locals, of one function and no tick
// path of its own, whose every way out is a return, a branch below its start
// to a routine that hands back (counted_branch) or, where jumps_hand_back, a
// jump through a register: it
// takes the countdown from a translated caller that calls it directly and
// hands it back (module/translated_support.h, CountedRoutineFn).
bool routine_hands_back(const Program& p, const Routine& r);
// The branch out of r to t hands the countdown over to t's routine and back
// (Options::counted_branches): t lies below r's start (control going that way
// ends, as every routine's start is below its blocks), r has fewer blocks than
// a tick path's and t's routine hands its countdown back.
bool counted_branch(const Program& p, const Routine& r, u32 t);
// A routine of fewer blocks than a tick path's that may leave by a jump
// through a register and still hand its countdown back, the jump handing
// back what its target leaves (Options::counted_jumps).
bool jumps_hand_back(const Program& p, const Routine& r);
// A routine of one function whose blocks share its one tick path: a tick
// goes back into the block it came from by the block's PC.
bool routine_tick_path(const Program& p, const Routine& r);
// A leaf routine written into its callers at their calls to it
// (Options::inline_leaves): it hands its countdown back, calls nothing,
// leaves only by returning (no branch out either), has no loop, no FPU instruction, no store-queue group,
// no jump table, nothing handed to the interpreter and none of the
// instructions that change the register bank, the block or the machine's
// state beyond memory (SR, sleep, traps), and at most that many instructions.
bool leaf_inlinable(const Program& p, const Routine& r, bool jumped = false);
// The declarations of a routine's functions.
std::string routine_declarations(const Program& p, const Routine& r);
// The C++ functions of one routine, its own first, with its comment header.
std::vector<std::string> emit_routine_functions(const Program& p, const Routine& r);
// The same as one text.
std::string emit_routine(const Program& p, const Routine& r);

struct OutputFile {
  std::string name;
  std::string text;
};
// Every file of the module, in a fixed order: the declarations header, the
// registration, the routine parts (and the image when asked).
std::vector<OutputFile> emit_module(const Program& p, const ModuleOutput& o);

}  // namespace sh4_translate
