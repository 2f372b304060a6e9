// The routine writer shared by the instruction lowering and the routine frame.
#pragma once
#include <cstdarg>
#include <string>

#include "tools/sh4_translate/emit.h"

namespace sh4_translate {

std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A routine's text with its registers, T, PC and cycle countdown moved into
// the routine's frame, written back around every call out and return.
std::string use_register_locals(const std::string& text, u32 routine_start);

class RoutineWriter {
 public:
  RoutineWriter(const Program& p, const Routine& r) : p_(p), img_(*p.image), r_(r) {}
  std::string run();

  // --- used by the instruction lowering ---------------------------------
  void line(const std::string& s) { out_ += indent_ + s + "\n"; }
  void open(const std::string& s) {
    line(s);
    indent_ += "  ";
  }
  void close(const std::string& s = "}") {
    indent_.resize(indent_.size() - 2);
    line(s);
  }
  void comment(u32 a);
  // One instruction that is not a delayed branch.
  void insn(u32 a, bool fast);
  void insn_body(u32 a, bool fast);
  void fpu_insn(u32 a, u16 op, bool fast);
  // A delayed branch at a with its slot; ends the block.
  void delayed(u32 a, bool fast);
  // Control going to t from inside the routine: own block, hand-off or exit.
  void go_to(u32 t);
  void exit_to(u32 t);
  void handoff(u32 t);
  void spill();
  void continuation(u32 ret);
  bool direct_target(u32 t) const;
  [[noreturn]] void fail(u32 a, const std::string& what) const;

  const Program& p_;
  const GuestImage& img_;
  const Routine& r_;
  std::string out_;
  std::string indent_ = "  ";
  const Block* blk_ = nullptr;
  u32 next_block_ = 0;     // start of the block emitted after this one (0 = none)
  bool last_form_ = true;  // emitting the form that falls into the next block
  const FusedGroup* group_ = nullptr;
  unsigned group_index_ = 0;
  unsigned group_no_ = 0;
};

}  // namespace sh4_translate
