/*
 * Lists the benchmark programs in one table and gives each one's result words from three sources:
 * a guest run on a Machine, the host build called in this process, and a text file of qemu-sh4
 * results. A Machine copies the image into RAM once, when built; each run then sets up the
 * registers and result area again, so one Machine can run repeatedly. Callers compare the returned
 * word vectors.
 */
#include "bench_kinds.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "bk_calls_o1_decls.h"
#include "bk_calls_o2_decls.h"
#include "bk_fp_o1_decls.h"
#include "bk_fp_o2_decls.h"
#include "bk_fpscr_o1_decls.h"
#include "bk_fpscr_o2_decls.h"
#include "bk_stream_o1_decls.h"
#include "bk_stream_o2_decls.h"
#include "bk_switch_o1_decls.h"
#include "bk_switch_o2_decls.h"
#include "bk_table_o1_decls.h"
#include "bk_table_o2_decls.h"
#include "bk_wide_o1_decls.h"
#include "bk_wide_o2_decls.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/dispatch/dispatcher.h"

#define BK_NATIVE(k, l) extern "C" maltavane_generated::u32 bk_##k##_o##l##_main(maltavane_generated::u32*);
BK_NATIVE(calls, 1)
BK_NATIVE(calls, 2)
BK_NATIVE(fp, 1)
BK_NATIVE(fp, 2)
BK_NATIVE(fpscr, 1)
BK_NATIVE(fpscr, 2)
BK_NATIVE(table, 1)
BK_NATIVE(table, 2)
BK_NATIVE(stream, 1)
BK_NATIVE(stream, 2)
BK_NATIVE(switch, 1)
BK_NATIVE(switch, 2)
BK_NATIVE(wide, 1)
BK_NATIVE(wide, 2)
#undef BK_NATIVE

namespace bench_kinds {

namespace {

// The stack grows down from kStack towards the image at kBase; the results start 64 KiB above
// kStack, out of its way.
constexpr u32 kBase = 0x8C010000u, kStack = 0x8C0E0000u, kResults = 0x8C0F0000u;

// The kind's name is only pasted or turned into a string, never used as a token by itself, which
// is why the keyword switch works as a kind.
#define BK_KIND(k, l)                                                                               \
  Kind {                                                                                            \
#k, l, &maltavane_generated::bk_##k##_o##l::attach, maltavane_generated::bk_##k##_o##l::kImage, \
        maltavane_generated::bk_##k##_o##l::kImageSize, &bk_##k##_o##l##_main                       \
  }

// A file that can't be opened gives an empty vector; a line that doesn't start with a hex number
// makes stoul throw.
std::vector<u32> read_words(const std::string& path) {
  std::ifstream f(path);
  std::vector<u32> out;
  std::string line;
  while (std::getline(f, line) && out.size() < kWords) out.push_back(static_cast<u32>(std::stoul(line, nullptr, 16)));
  return out;
}

std::string base_name(const Kind& k) { return std::string("bk_") + k.name + "_o" + std::to_string(k.level); }

}  // namespace

const std::vector<Kind>& kinds() {
  // Built on the first call and kept until exit, so pointers to its entries stay valid in
  // registered benchmarks.
  static const std::vector<Kind> table = {
    BK_KIND(calls, 1),
    BK_KIND(calls, 2),
    BK_KIND(fp, 1),
    BK_KIND(fp, 2),
    BK_KIND(fpscr, 1),
    BK_KIND(fpscr, 2),
    BK_KIND(table, 1),
    BK_KIND(table, 2),
    BK_KIND(stream, 1),
    BK_KIND(stream, 2),
    BK_KIND(switch, 1),
    BK_KIND(switch, 2),
    BK_KIND(wide, 1),
    BK_KIND(wide, 2),
  };
  return table;
}

Machine::Machine(const Kind& k, bool translated) {
  // The mask turns a guest address into a RAM offset: 0x8C010000 becomes 0x10000.
  std::memcpy(rt->ram.data() + (kBase & 0xFFFFFFu), k.image, k.image_size);
  if (translated && !k.attach(rt.get())) throw std::runtime_error(std::string("module of ") + k.name + " not attached");
  rt->tick_quantum = 256;
  rt->direct_dispatch_requested = rt->direct_link_enabled = 1;
  rt->fast_dispatch_requested = rt->inline_dispatch_enabled = 1;
}

void Machine::run() {
  ctx.r[15] = kStack;
  ctx.r[4] = kResults;
  ctx.sr = 0x400000F0u;
  dc_write_fpscr(ctx, 0x00040001u);
  ctx.pc = kBase;
  // The program's final return jumps to this value, which ends the loop below.
  ctx.pr = kHostSentinel;
  // Cleared so that words left by an earlier run can't pass for this one's.
  std::memset(rt->ram.data() + (kResults & 0xFFFFFFu), 0, kWords * 4);
  u64 n = 0;
  while (ctx.pc != kHostSentinel) {
    // Counts dispatches, not guest instructions.
    if (++n > 10000000) throw std::runtime_error("guest program did not return");
    rt->exception_taken = 0;
    call_recompiled(ctx, *rt, ctx.pc);
  }
}

std::vector<u32> Machine::results() const {
  std::vector<u32> out(kWords);
  std::memcpy(out.data(), rt->ram.data() + (kResults & 0xFFFFFFu), kWords * 4);
  return out;
}

std::vector<u32> native_results(const Kind& k) {
  std::vector<u32> out(kWords, 0);
  k.native(out.data());
  return out;
}

std::vector<u32> qemu_results(const Kind& k) {
  return read_words(std::string(MLV_BENCH_KINDS_DIR) + "/" + base_name(k) + "_qemu.txt");
}

std::string qemu_program(const Kind& k, const char* which) {
#if defined(MLV_QEMU_SH4)
  return std::string(MLV_BENCH_KINDS_DIR) + "/" + base_name(k) + "_linux_" + which + ".elf";
#else
  (void)k;
  (void)which;
  return {};
#endif
}

std::string qemu_command() {
#if defined(MLV_QEMU_SH4)
  return MLV_QEMU_SH4;
#else
  return {};
#endif
}

}  // namespace bench_kinds
