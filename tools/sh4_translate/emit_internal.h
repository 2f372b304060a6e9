// The routine writer shared by the instruction lowering and the routine frame.
#pragma once
#include <cstdarg>
#include <set>
#include <string>

#include "tools/sh4_translate/emit.h"

namespace sh4_translate {

std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The frame's use bits (module/translated_support.h) of a routine written
// with its registers in host locals: the registers its statements name on
// the frame.
u32 frame_use_mask(const std::string& text);

// An instruction that touches no memory, calls nothing and writes at most
// one general register (reg, 16 for none) and T.
bool register_only(u16 op, unsigned& reg);

// The memory and register-file forms an instruction reaches: the runtime's
// entry points, or the inline forms of module/translated_support.h that take
// the same arguments and keep the same effects.
enum class Mem {
  Read8,
  Read16,
  Read32,
  Write8,
  Write16,
  Store32,
  Store64,
  Load64,
  Lit16,
  Lit32,
  Reloc,
  GetFrBits,
  SetFrBits,
  GetFrFloat,
  SetFrFloat,
  GetDrBits,
  SetDrBits,
  GetDrDouble,
  SetDrDouble,
  GetFmov64,
  SetFmov64,
};

// Writes one routine. With the registers in host locals (the frame), every
// statement names the frame's registers, except a statement that calls out of
// the routine: it runs on the context as written, between a write-back of the
// frame and its reload, and every return writes the frame back first.
class RoutineWriter {
 public:
  RoutineWriter(const Program& p, const Routine& r)
      : p_(p),
        img_(*p.image),
        r_(r),
        loc_(p.options.register_locals),
        inl_(p.options.inline_memory),
        pieces_(routine_pieces(p, r)),
        reenter_(routine_reenters(p, r)),
        tick_path_(routine_tick_path(p, r)),
        leaves_(loc_ && p.options.inline_leaves && !reenter_ && !tick_path_ && pieces_.size() == 1 &&
                !routine_syncs(p, r)),
        sync_(routine_syncs(p, r)) {}
  std::vector<std::string> run();

  // --- used by the instruction lowering ---------------------------------
  // One statement (a call out when written inside call_out).
  void line(const std::string& s);
  void open(const std::string& s) {
    raw(s);
    indent_ += "  ";
  }
  void close(const std::string& s = "}") {
    indent_.resize(indent_.size() - 2);
    raw(s);
  }
  void raw(const std::string& s) { out_ += indent_ + s + "\n"; }
  // A one-line if and its one-line else: one statement on the frame.
  void if_else(const std::string& a, const std::string& b) {
    if (loc_) return line(a + " " + b);
    line(a);
    line(b);
  }
  // Statements written by fn call out when `on` (into other guest code when
  // `guest`, which leaves its own block current).
  template <class Fn>
  void call_out(bool on, Fn&& fn, bool guest = false) {
    const bool keep = callout_, keep_guest = guest_;
    if (on) {
      callout_ = true;
      guest_ = guest;
    }
    fn();
    callout_ = keep;
    guest_ = keep_guest;
  }
  // Names in the statement being written: the context's or the frame's.
  bool on_ctx() const { return !loc_ || callout_; }
  std::string R(unsigned n) const { return strf(on_ctx() ? "ctx.r[%u]" : "L.r[%u]", n); }
  // GBR, PR, MACH, MACL, PC, and SR for its in-place bit changes
  std::string F(const char* field) const { return (on_ctx() ? "ctx." : "L.") + std::string(field); }
  std::string SR() const { return on_ctx() ? "ctx.sr" : "L.sr_t()"; }
  std::string T() const { return on_ctx() ? "ctx.sr & 1u" : "L.t"; }
  // the state argument of the shared instruction helpers
  std::string X() const { return on_ctx() ? "ctx" : "L"; }
  // the call of a memory or register-file form up to its first operand
  std::string M(Mem m) const;
  // true when the form is a runtime call (the statement calls out)
  bool calls_out(Mem m) const;
  std::string leave() const {
    if (r_.hands_back) return "return L.hand_back(ctx, rt);";
    return loc_ && !callout_ ? "{ L.store(ctx, rt); return; }" : "return;";
  }
  // A routine that hands its countdown back has no jump out unless its jumps
  // hand back too (the writer's own check that routine_hands_back saw what it
  // writes).
  void no_jump_out(u32 a) const {
    if (r_.hands_back && !jumps_hand_back(p_, r_)) fail(a, "a jump out of a routine that hands its countdown back");
  }
  void comment(u32 a);
  // One instruction that is not a delayed branch.
  void insn(u32 a, bool fast);
  // One form of a block's body, from its first instruction to where control
  // goes on from it.
  void block_body(const Block& b, const std::vector<const FusedGroup*>& groups, unsigned& group_counter, bool fast);
  void insn_body(u32 a, bool fast);
  // Consecutive 32-bit loads or stores off one base register from insns[i]:
  // one window test for all of them; the number written (0: none).
  std::size_t mem_group(const std::vector<u32>& insns, std::size_t i, bool fast);
  // A division's steps with one divisor from insns[i] with 32-bit stores off
  // one other base between them: one run after the stores where they are
  // plain stores to main RAM; the number written (0: none).
  std::size_t div1_across_stores(const std::vector<u32>& insns, std::size_t i, bool fast);
  // Opens a group's block and its window test for the span of offsets lo to
  // hi from the base's value (the statement names the base).
  void open_span(const std::string& base, i64 lo, i64 hi);
  // Its other side, where the window test fails: insns[i] to insns[end - 1]
  // as each stands; then the block's end.
  void close_span(const std::vector<u32>& insns, std::size_t i, std::size_t end, bool fast);
  void fpu_insn(u32 a, u16 op, bool fast);
  // A delayed branch at a with its slot; ends the block.
  void delayed(u32 a, bool fast);
  // Control going to t from inside the routine: own block, hand-off or exit.
  void go_to(u32 t);
  // The statement that goes to block t of this routine: a goto in this
  // piece, else the hand-over to the piece that holds it.
  std::string jump_to_block(u32 t);
  std::size_t piece_of(u32 block) const;
  std::string run_piece(std::size_t piece);
  std::string fn_name(std::size_t piece) const;
  // the call of a piece's function (with where it starts, when it takes that)
  std::string call_piece(std::size_t piece, const char* at) const;
  void exit_to(u32 t);
  void handoff(u32 t);
  void tail_dispatch(const std::string& target);
  void spill();
  void continuation(u32 ret);
  bool direct_target(u32 t) const;
  // Leaf routines written into their callers (leaf_inlinable): the leaf the
  // call at a of block b goes to when it is written in here, else 0.
  u32 leaf_at(const Block& b, u32 a) const;
  // The call at a of the leaf at t returning to ret, the leaf's blocks
  // written in on the frame (expected: a call through a register that held
  // t when translated, whose value in t_ the call compares).
  void call_leaf(u32 t, u32 ret, bool expected);
  // The same for a jump through a register (JMP) that held the leaf at t when
  // translated, out of this routine: true when the leaf is written in there.
  bool jump_leaf_at(u32 t) const;
  void jump_leaf(u32 t);
  // The same for a branch out of this routine into the leaf at t (jump_direct).
  void branch_leaf(u32 t);
  // As the writer of a leaf inside a caller: its blocks, with the caller's
  // block entries, and its returns going to the caller's label after_.
  void write_leaf();
  [[noreturn]] void fail(u32 a, const std::string& what) const;

  const Program& p_;
  const GuestImage& img_;
  const Routine& r_;
  std::string out_;
  std::string indent_ = "  ";
  const Block* blk_ = nullptr;
  u32 next_block_ = 0;     // start of the block emitted after this one (0 = none)
  bool last_form_ = true;  // emitting the form that falls into the next block
  const bool loc_;
  const bool inl_;
  bool callout_ = false;
  bool guest_ = false;
  // Writing a block's form for a mode that its test has established (the
  // bits of fpu_mode.h's kFpuModeBits in mode_): FPU statements need no
  // run-time test of PR and SZ, the bank is fixed and the rounding-mode
  // check has been made, until FPSCR is written.
  bool mode_known_ = false;
  u32 mode_ = 0;
  const FusedGroup* group_ = nullptr;
  unsigned group_index_ = 0;
  unsigned group_no_ = 0;
  const std::vector<u32> pieces_;
  // the tick and the jumps through registers start the function again (see run)
  const bool reenter_;
  // the routine's blocks share the one tick path (a tick goes back in by
  // the block's PC, which a leaf's blocks written in here are not among)
  const bool tick_path_;
  const bool leaves_;  // leaf routines may be written in at their calls
  unsigned leaf_count_ = 0;
  u32 leaf_written_ = 0;  // what the leaves written in can change, in use bits
  // writing a leaf inside a caller: its labels' prefix, the caller's block
  // entry, the call's target and return, and the label after the call
  struct AsLeaf {
    std::string prefix, entry, after;
    u32 target = 0, ret = 0;
    std::string ret_expr;  // the return as a frame value, in place of ret
    // reached by a call, or a jump that returns through one (jump_expected):
    // a return to the leaf's start goes to ret; false for a branch
    // (jump_direct), whose return is PR as it stands
    bool call = true;
  };
  // The leaf at t written in on this frame (call_leaf, jump_leaf).
  void leaf_in(u32 t, AsLeaf& as);
  void jumped_leaf(const char* from, AsLeaf& as);
  const AsLeaf* leaf_ = nullptr;
  const std::map<u32, u32>* dirty_ = nullptr;  // the piece's L.dirty by block (block_dirty_registers)
  std::size_t piece_ = 0;                      // the piece being written
  std::set<std::size_t> handovers_;            // the pieces it hands over to
  bool jmp_used_ = false, rte_used_ = false;   // it goes to its jump paths

  // A routine that keeps the context's registers current (routine_syncs):
  // wherever control can leave its own code (every statement that may call
  // out, every block's end), the general registers, GBR, PR, MACH and MACL
  // that its statements changed since the last such point are stored to the
  // context on the main path, so a write-back stores only SR and what the
  // statement being run has changed so far (L.dirty).
  const bool sync_;
  u32 pending_ = 0;      // changed since the last store to the context
  u32 dirty_set_ = ~0u;  // the last L.dirty written on this path (~0: unknown)
  // The stores of what is pending.
  void sync();
  // L.dirty for a point where what can differ from the context is d.
  void set_dirty(u32 d);
  // Before the instruction insns[i] of the block: the stores and the write-back
  // set when it may call out (insns[i..] may write what it stores).
  void sync_before(const std::vector<u32>& insns, std::size_t i);
  // What the instruction at a may write of what the context is kept current in.
  u32 synced_writes(u32 a) const;
  // After an instruction: what it may have written is pending.
  void note_written(u32 a) {
    if (sync_) pending_ |= synced_writes(a);
  }
  // A delayed branch's slot, then the stores of what the branch and the slot wrote.
  void slot(u32 a, bool fast);
  static constexpr u32 kSynced = 0x1EFFFFu;  // R0-R15, GBR, PR, MACH, MACL
  static constexpr u32 kSr = 1u << 16;
};

}  // namespace sh4_translate
