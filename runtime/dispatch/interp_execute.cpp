// The instruction executor: decode through the shared table, then the named
// handler of the instruction.
#include <cstdio>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/hex.h"
#include "runtime/dispatch/interp_internal.h"

namespace maltavane_generated {
namespace {

// Runs one guest instruction by using its opcode to index the shared decode table and the
// resulting operation to index a table of handlers. The handler table is merged from four
// instruction groups on first use, and a missing, repeated or out-of-range operation throws, so
// execution can call an entry without a null check. Handlers get the machine through an InterpCpu
// and answer with a kExec code, leaving branch details in the BranchOutcome.
InterpHandlerTable build_handler_table() {
  InterpHandlerTable t{};
  const struct {
    const InterpHandlerEntry* entries;
    std::size_t count;
  } groups[] = {{kInterpCtlHandlers, kInterpCtlHandlerCount},
                {kInterpAluHandlers, kInterpAluHandlerCount},
                {kInterpMemHandlers, kInterpMemHandlerCount},
                {kInterpFpuHandlers, kInterpFpuHandlerCount}};
  for (const auto& g : groups)
    for (std::size_t i = 0; i < g.count; ++i) {
      const std::size_t op = static_cast<std::size_t>(g.entries[i].op);
      if (op >= t.size() || t[op] != nullptr)
        throw std::logic_error("SH-4 interpreter: instruction handler missing or given twice");
      t[op] = g.entries[i].fn;
    }
  for (InterpHandler h : t)
    if (h == nullptr) throw std::logic_error("SH-4 interpreter: instruction handler missing or given twice");
  return t;
}

}  // namespace

const InterpHandlerTable& interp_handler_table() {
  static const InterpHandlerTable table = build_handler_table();
  return table;
}

u32 interp_execute(SH4Context& ctx, DCRuntime& rt, SH4InterpState& st, u32 pc, u16 opcode, bool in_slot,
                   BranchOutcome& br) {
  InterpCpu c{&ctx, &rt, &st, pc, in_slot, &br};
  return interp_handler_table()[kSH4DecodeTable[opcode]](c, opcode);
}

u32 interp_execute_fpu(SH4Context& ctx, DCRuntime& rt, u32 pc, u16 opcode) {
  BranchOutcome unused;
  // The interpreter state is null on this route, so a handler reached through it must not use st.
  // Its branch outcome is dropped; the caller sees just the result code.
  InterpCpu c{&ctx, &rt, nullptr, pc, false, &unused};
  return interp_handler_table()[kSH4DecodeTable[opcode]](c, opcode);
}

std::string interp_hex8(u32 v) { return dc_hex(v, 8); }

void interp_raise_illegal(u32 pc, u16 opcode, const std::string& what) {
  char op[8];
  std::snprintf(op, sizeof op, "%04X", opcode);
  throw IllegalInstruction("[MLV SH4-INTERP] " + what + " 0x" + op + " at " + interp_hex8(pc));
}

}  // namespace maltavane_generated
