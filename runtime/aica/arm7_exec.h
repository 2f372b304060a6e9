// The sound CPU's interpreter step, shared by the exported entry points
// (arm7_core.cpp) and the machine's run loop (aica_arm7_run.cpp), which
// instantiates it on its own bus so that sound-RAM accesses are inlined. Each
// step decodes one instruction word, most frequent classes first; R15 read as
// an operand is the instruction's address + 8.
#pragma once
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "runtime/aica/arm7_core.h"

#if defined(__GNUC__)
#define MLV_ARM7_ALWAYS_INLINE __attribute__((always_inline))
#define MLV_ARM7_NOINLINE __attribute__((noinline))
#else
#define MLV_ARM7_ALWAYS_INLINE
#define MLV_ARM7_NOINLINE
#endif

// Internal linkage: each user gets its own copy, called directly.
namespace maltavane::arm7_exec {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s32 = std::int32_t;

inline constexpr u32 kFlagN = 1u << 31;
inline constexpr u32 kFlagZ = 1u << 30;
inline constexpr u32 kFlagC = 1u << 29;
inline constexpr u32 kFlagV = 1u << 28;
inline constexpr u32 kFlagI = 1u << 7;
inline constexpr u32 kFlagF = 1u << 6;
inline constexpr u32 kFlagT = 1u << 5;
inline constexpr u32 kModeMask = 0x1F;

inline bool valid_mode(u32 m) {
  return m == kARM7ModeUsr || m == kARM7ModeFiq || m == kARM7ModeIrq || m == kARM7ModeSvc || m == kARM7ModeAbt ||
         m == kARM7ModeUnd || m == kARM7ModeSys;
}

inline bool user_like(u32 m) { return m == kARM7ModeUsr || m == kARM7ModeSys; }

// Index into ARM7Context::spsr, or -1 for USR and SYS.
inline int spsr_index(u32 m) {
  switch (m) {
    case kARM7ModeFiq: return 0;
    case kARM7ModeIrq: return 1;
    case kARM7ModeSvc: return 2;
    case kARM7ModeAbt: return 3;
    case kARM7ModeUnd: return 4;
    default: return -1;
  }
}

inline u32* r13_r14_bank(ARM7Context& c, u32 m) {
  switch (m) {
    case kARM7ModeIrq: return c.irq_r13_r14;
    case kARM7ModeSvc: return c.svc_r13_r14;
    case kARM7ModeAbt: return c.abt_r13_r14;
    case kARM7ModeUnd: return c.und_r13_r14;
    default: return c.user_r13_r14;
  }
}

inline void bank_out(ARM7Context& c, u32 m) {
  if (m == kARM7ModeFiq) {
    for (int i = 0; i < 7; ++i) c.fiq_r8_r14[i] = c.r[8 + i];
    return;
  }
  for (int i = 0; i < 5; ++i) c.user_r8_r12[i] = c.r[8 + i];
  u32* b = r13_r14_bank(c, m);
  b[0] = c.r[13];
  b[1] = c.r[14];
}

inline void bank_in(ARM7Context& c, u32 m) {
  if (m == kARM7ModeFiq) {
    for (int i = 0; i < 7; ++i) c.r[8 + i] = c.fiq_r8_r14[i];
    return;
  }
  for (int i = 0; i < 5; ++i) c.r[8 + i] = c.user_r8_r12[i];
  const u32* b = r13_r14_bank(c, m);
  c.r[13] = b[0];
  c.r[14] = b[1];
}

inline void switch_mode(ARM7Context& c, u32 from, u32 to) {
  if (from == to) return;
  bank_out(c, from);
  bank_in(c, to);
}

inline u32 field_mask(u32 fields) {
  u32 mask = 0;
  for (u32 i = 0; i < 4; ++i)
    if (fields & (1u << i)) mask |= 0xFFu << (8 * i);
  return mask;
}

// Bit f of row c: condition c passes with the flags NZCV = f.
constexpr std::array<std::uint16_t, 16> make_condition_table() {
  std::array<std::uint16_t, 16> t{};
  for (u32 c = 0; c < 16; ++c) {
    for (u32 f = 0; f < 16; ++f) {
      const bool n = f & 8, z = f & 4, cy = f & 2, v = f & 1;
      bool pass = false;
      switch (c) {
        case 0x0: pass = z; break;
        case 0x1: pass = !z; break;
        case 0x2: pass = cy; break;
        case 0x3: pass = !cy; break;
        case 0x4: pass = n; break;
        case 0x5: pass = !n; break;
        case 0x6: pass = v; break;
        case 0x7: pass = !v; break;
        case 0x8: pass = cy && !z; break;
        case 0x9: pass = !cy || z; break;
        case 0xA: pass = n == v; break;
        case 0xB: pass = n != v; break;
        case 0xC: pass = !z && n == v; break;
        case 0xD: pass = z || n != v; break;
        case 0xE: pass = true; break;
        default: pass = false; break;
      }
      if (pass) t[c] = static_cast<std::uint16_t>(t[c] | (1u << f));
    }
  }
  return t;
}

inline constexpr std::array<std::uint16_t, 16> kConditionTable = make_condition_table();

inline bool condition_passes(u32 cond, u32 cpsr) { return (kConditionTable[cond & 15] >> (cpsr >> 28)) & 1; }

struct Shifted {
  u32 value;
  bool carry;
};

// The barrel shifter. `immediate` selects the rules of a 5-bit amount in the
// instruction (0 means 32 for LSR and ASR, RRX for ROR); a register amount of 0
// leaves value and carry alone.
inline Shifted shift(u32 value, u32 type, u32 amount, bool carry, bool immediate) {
  if (immediate) {
    if (amount == 0) {
      switch (type) {
        case 0: return {value, carry};
        case 3: return {(u32{carry} << 31) | (value >> 1), (value & 1) != 0};
        default: amount = 32; break;
      }
    }
  } else if (amount == 0) {
    return {value, carry};
  }
  switch (type) {
    case 0:
      if (amount < 32) return {value << amount, ((value >> (32 - amount)) & 1) != 0};
      return {0, amount == 32 && (value & 1) != 0};
    case 1:
      if (amount < 32) return {value >> amount, ((value >> (amount - 1)) & 1) != 0};
      return {0, amount == 32 && (value >> 31) != 0};
    case 2:
      if (amount < 32) return {static_cast<u32>(static_cast<s32>(value) >> amount), ((value >> (amount - 1)) & 1) != 0};
      return {(value >> 31) ? 0xFFFFFFFFu : 0u, (value >> 31) != 0};
    default: {
      const u32 r = std::rotr(value, static_cast<int>(amount & 31));
      return {r, (r >> 31) != 0};
    }
  }
}

struct Sum {
  u32 value;
  bool carry;
  bool overflow;
};

inline Sum add_with_carry(u32 a, u32 b, bool carry_in) {
  const u64 wide = u64{a} + b + (carry_in ? 1 : 0);
  const u32 v = static_cast<u32>(wide);
  return {v, (wide >> 32) != 0, ((~(a ^ b) & (a ^ v)) >> 31) != 0};
}

inline u32 with_nz(u32 cpsr, u32 result) {
  cpsr &= ~(kFlagN | kFlagZ);
  if (result & 0x80000000u) cpsr |= kFlagN;
  if (result == 0) cpsr |= kFlagZ;
  return cpsr;
}

inline u32 with_flag(u32 cpsr, u32 flag, bool on) { return on ? (cpsr | flag) : (cpsr & ~flag); }

// Why an instruction stopped the core.
struct Stop {
  const char* message;
};

template <class Bus>
class Step {
 public:
  Step(ARM7Context& c, Bus& b, u32 a) : ctx(c), bus(b), addr(a) {}

  // Executes word w; throws Stop for an instruction the core refuses.
  void execute(u32 w);
  // The two classes the decoded-form cache sends here directly.
  void single_transfer(u32 w);
  void branch(u32 w);

 private:
  u32 reg(u32 n) const { return n == 15 ? addr + 8 : ctx.r[n]; }
  bool carry() const { return (ctx.cpsr & kFlagC) != 0; }
  void next() { ctx.r[15] = addr + 4; }

  void execute_misc(u32 w);
  void branch_exchange(u32 w);
  void status_read(u32 w);
  void status_write(u32 w);
  void multiply(u32 w);
  void halfword_transfer(u32 w);
  void block_transfer(u32 w);
  void data_processing(u32 w);

  u32 user_reg(u32 n) const;
  void set_user_reg(u32 n, u32 v);

  ARM7Context& ctx;
  Bus& bus;
  u32 addr;
};

// The class is chosen by bits 25-27 first. Among the data-processing words,
// only TST, TEQ, CMP and CMN without S (the status and exchange space) and
// register forms with bits 4 and 7 set (multiplies, swaps, halfword
// transfers) need the finer tests, taken in their original order.
template <class Bus>
MLV_ARM7_ALWAYS_INLINE inline void Step<Bus>::execute(u32 w) {
  switch ((w >> 25) & 7) {
    case 0:
      if ((w & 0x01900000u) != 0x01000000u && (w & 0x90u) != 0x90u) return data_processing(w);
      return execute_misc(w);
    case 1:
      if ((w & 0x01900000u) == 0x01000000u && (w & 0x0DB0F000u) == 0x0120F000u) return status_write(w);
      return data_processing(w);
    case 2:
    case 3: return single_transfer(w);
    case 4: return block_transfer(w);
    case 5: return branch(w);
    default: throw Stop{nullptr};
  }
}

template <class Bus>
MLV_ARM7_NOINLINE void Step<Bus>::execute_misc(u32 w) {
  if ((w & 0x0FFFFFF0u) == 0x012FFF10u) return branch_exchange(w);
  if ((w & 0x0FBF0FFFu) == 0x010F0000u) return status_read(w);
  if ((w & 0x0DB0F000u) == 0x0120F000u) return status_write(w);
  if ((w & 0x0FC000F0u) == 0x00000090u) return multiply(w);
  if ((w & 0x0F8000F0u) == 0x00800090u || (w & 0x0FB000F0u) == 0x01000090u) throw Stop{nullptr};
  if ((w & 0x0E000090u) == 0x00000090u && (w & 0x60u) != 0) return halfword_transfer(w);
  return data_processing(w);
}

template <class Bus>
MLV_ARM7_NOINLINE void Step<Bus>::branch_exchange(u32 w) {
  const u32 v = reg(w & 15);
  const bool thumb = v & 1;
  ctx.cpsr = with_flag(ctx.cpsr, kFlagT, thumb);
  ctx.r[15] = v & (thumb ? ~1u : ~3u);
}

template <class Bus>
MLV_ARM7_NOINLINE void Step<Bus>::status_read(u32 w) {
  const u32 v = (w & (1u << 22)) ? arm7_get_spsr(ctx) : ctx.cpsr;
  const u32 rd = (w >> 12) & 15;
  if (rd == 15) {
    ctx.r[15] = v & ~3u;
    return;
  }
  ctx.r[rd] = v;
  next();
}

template <class Bus>
MLV_ARM7_NOINLINE void Step<Bus>::status_write(u32 w) {
  const u32 operand = (w & (1u << 25)) ? std::rotr(w & 0xFFu, static_cast<int>(((w >> 8) & 15) * 2)) : reg(w & 15);
  const u32 fields = (w >> 16) & 15;
  if (w & (1u << 22)) {
    arm7_set_spsr(ctx, operand, fields);
  } else {
    arm7_set_cpsr(ctx, operand, fields);
  }
  next();
}

template <class Bus>
MLV_ARM7_NOINLINE void Step<Bus>::multiply(u32 w) {
  const u32 rd = (w >> 16) & 15;
  if (rd == 15) throw Stop{"MUL/MLA with R15 destination"};
  u32 v = reg(w & 15) * reg((w >> 8) & 15);
  if (w & (1u << 21)) v += reg((w >> 12) & 15);
  ctx.r[rd] = v;
  if (w & (1u << 20)) ctx.cpsr = with_nz(ctx.cpsr, v);
  next();
}

template <class Bus>
MLV_ARM7_NOINLINE void Step<Bus>::halfword_transfer(u32 w) {
  const u32 rn = (w >> 16) & 15;
  const u32 rd = (w >> 12) & 15;
  const u32 sh = (w >> 5) & 3;
  const u32 offset = (w & (1u << 22)) ? (((w >> 8) & 15) << 4) | (w & 15) : reg(w & 15);
  const u32 base = reg(rn);
  const u32 address = (w & (1u << 23)) ? base + offset : base - offset;
  const bool pre = w & (1u << 24);
  const u32 at = pre ? address : base;
  bool loaded_pc = false;
  if (w & (1u << 20)) {
    u32 v;
    if (sh == 1) {
      v = bus.read16(at) & 0xFFFFu;
    } else if (sh == 2) {
      v = static_cast<u32>(static_cast<s32>(static_cast<std::int8_t>(bus.read8(at) & 0xFFu)));
    } else {
      v = static_cast<u32>(static_cast<s32>(static_cast<std::int16_t>(bus.read16(at) & 0xFFFFu)));
    }
    if (rd == 15) {
      ctx.r[15] = v & ~3u;
      loaded_pc = true;
    } else {
      ctx.r[rd] = v;
    }
  } else {
    if (sh != 1) throw Stop{"signed halfword store encoding"};
    bus.write16(at, static_cast<std::uint16_t>(reg(rd)));
  }
  if (!pre || (w & (1u << 21))) {
    if (rn == 15) throw Stop{"writeback to R15"};
    ctx.r[rn] = address;
  }
  if (!loaded_pc) next();
}

template <class Bus>
MLV_ARM7_ALWAYS_INLINE inline void Step<Bus>::single_transfer(u32 w) {
  const u32 rn = (w >> 16) & 15;
  const u32 rd = (w >> 12) & 15;
  u32 offset;
  if (w & (1u << 25)) {
    if (w & (1u << 4)) throw Stop{"register-shifted register offset in LDR/STR"};
    offset = shift(reg(w & 15), (w >> 5) & 3, (w >> 7) & 31, carry(), true).value;
  } else {
    offset = w & 0xFFFu;
  }
  const u32 base = reg(rn);
  const u32 address = (w & (1u << 23)) ? base + offset : base - offset;
  const bool pre = w & (1u << 24);
  const u32 at = pre ? address : base;
  const bool byte = w & (1u << 22);
  bool loaded_pc = false;
  if (w & (1u << 20)) {
    const u32 v = byte ? (bus.read8(at) & 0xFFu) : std::rotr(bus.read32(at & ~3u), static_cast<int>(8 * (at & 3)));
    if (rd == 15) {
      ctx.r[15] = v & ~3u;
      loaded_pc = true;
    } else {
      ctx.r[rd] = v;
    }
  } else if (byte) {
    bus.write8(at, static_cast<std::uint8_t>(reg(rd)));
  } else {
    bus.write32(at & ~3u, reg(rd));
  }
  if (!pre || (w & (1u << 21))) {
    if (rn == 15) throw Stop{"writeback to R15"};
    ctx.r[rn] = address;
  }
  if (!loaded_pc) next();
}

template <class Bus>
u32 Step<Bus>::user_reg(u32 n) const {
  const u32 m = ctx.cpsr & kModeMask;
  if (n >= 8 && n <= 12 && m == kARM7ModeFiq) return ctx.user_r8_r12[n - 8];
  if (n >= 13 && n <= 14 && !user_like(m)) return ctx.user_r13_r14[n - 13];
  return ctx.r[n];
}

template <class Bus>
void Step<Bus>::set_user_reg(u32 n, u32 v) {
  const u32 m = ctx.cpsr & kModeMask;
  if (n >= 8 && n <= 12 && m == kARM7ModeFiq) {
    ctx.user_r8_r12[n - 8] = v;
  } else if (n >= 13 && n <= 14 && !user_like(m)) {
    ctx.user_r13_r14[n - 13] = v;
  } else {
    ctx.r[n] = v;
  }
}

template <class Bus>
MLV_ARM7_NOINLINE void Step<Bus>::block_transfer(u32 w) {
  const u32 rn = (w >> 16) & 15;
  const u32 list = w & 0xFFFFu;
  if (rn == 15) throw Stop{"LDM/STM base R15"};
  if (list == 0) throw Stop{"empty LDM/STM register list"};
  const u32 n = static_cast<u32>(std::popcount(list));
  const u32 base = ctx.r[rn];
  const bool up = w & (1u << 23);
  const bool pre = w & (1u << 24);
  const bool load = w & (1u << 20);
  const bool s_bit = w & (1u << 22);
  u32 at = up ? (pre ? base + 4 : base) : (pre ? base - 4 * n : base - 4 * (n - 1));
  const bool exception_return = s_bit && load && (list & 0x8000u);
  if (exception_return && spsr_index(ctx.cpsr & kModeMask) < 0) throw Stop{"LDM^ PC exception return without SPSR"};
  const bool user_bank = s_bit && !exception_return;
  bool loaded_pc = false;
  u32 pc_value = 0;
  for (u32 i = 0; i < 16; ++i) {
    if (!(list & (1u << i))) continue;
    if (load) {
      const u32 v = bus.read32(at);
      if (i == 15) {
        pc_value = v;
        loaded_pc = true;
      } else if (user_bank) {
        set_user_reg(i, v);
      } else {
        ctx.r[i] = v;
      }
    } else {
      const u32 v = i == 15 ? addr + 12 : (user_bank ? user_reg(i) : ctx.r[i]);
      bus.write32(at, v);
    }
    at += 4;
  }
  if (w & (1u << 21)) ctx.r[rn] = up ? base + 4 * n : base - 4 * n;
  if (exception_return) {
    arm7_set_cpsr(ctx, arm7_get_spsr(ctx), 0xF);
    ctx.r[15] = pc_value & ((ctx.cpsr & kFlagT) ? ~1u : ~3u);
  } else if (loaded_pc) {
    ctx.r[15] = pc_value & ~3u;
  } else {
    next();
  }
}

template <class Bus>
MLV_ARM7_ALWAYS_INLINE inline void Step<Bus>::branch(u32 w) {
  if (w & (1u << 24)) ctx.r[14] = addr + 4;
  const u32 offset = static_cast<u32>(static_cast<s32>(w << 8) >> 6);
  ctx.r[15] = addr + 8 + offset;
}

template <class Bus>
MLV_ARM7_ALWAYS_INLINE inline void Step<Bus>::data_processing(u32 w) {
  const u32 op = (w >> 21) & 15;
  const bool set_flags = (w & (1u << 20)) || (op >= 8 && op <= 11);
  const u32 rd = (w >> 12) & 15;
  const u32 cpsr = ctx.cpsr;
  const u32 carry_in = (cpsr >> 29) & 1;
  u32 b;
  u32 shifter_carry;
  if (w & (1u << 25)) {
    const u32 rotate = ((w >> 8) & 15) * 2;
    b = std::rotr(w & 0xFFu, static_cast<int>(rotate));
    shifter_carry = rotate != 0 ? b >> 31 : carry_in;
  } else if ((w & 0xFF0u) == 0) {  // a plain register (LSL #0)
    b = reg(w & 15);
    shifter_carry = carry_in;
  } else {
    const Shifted s = (w & (1u << 4))
                          ? shift(reg(w & 15), (w >> 5) & 3, reg((w >> 8) & 15) & 0xFFu, carry_in != 0, false)
                          : shift(reg(w & 15), (w >> 5) & 3, (w >> 7) & 31, carry_in != 0, true);
    b = s.value;
    shifter_carry = s.carry ? 1 : 0;
  }
  const u32 a = reg((w >> 16) & 15);
  // Logical operations set C from the shifter and keep V; arithmetic ones are
  // x + y + carry with the adder's C and V.
  u32 result = 0;
  u32 c_out = shifter_carry;
  u32 v_out = (cpsr >> 28) & 1;
  u32 x = a, y = b, cin = 0;
  bool arithmetic = true;
  switch (op) {
    case 0x0:
    case 0x8: result = a & b, arithmetic = false; break;
    case 0x1:
    case 0x9: result = a ^ b, arithmetic = false; break;
    case 0x2:
    case 0xA: y = ~b, cin = 1; break;
    case 0x3: x = b, y = ~a, cin = 1; break;
    case 0x4:
    case 0xB: break;
    case 0x5: cin = carry_in; break;
    case 0x6: y = ~b, cin = carry_in; break;
    case 0x7: x = b, y = ~a, cin = carry_in; break;
    case 0xC: result = a | b, arithmetic = false; break;
    case 0xD: result = b, arithmetic = false; break;
    case 0xE: result = a & ~b, arithmetic = false; break;
    default: result = ~b, arithmetic = false; break;
  }
  if (arithmetic) {
    const u64 wide = u64{x} + y + cin;
    result = static_cast<u32>(wide);
    c_out = static_cast<u32>(wide >> 32);
    v_out = (~(x ^ y) & (x ^ result)) >> 31;
  }
  if (set_flags) {
    ctx.cpsr = (cpsr & 0x0FFFFFFFu) | (result & kFlagN) | (result == 0 ? kFlagZ : 0u) | (c_out << 29) | (v_out << 28);
  }
  if (op >= 8 && op <= 11) return next();
  if (rd != 15) {
    ctx.r[rd] = result;
    return next();
  }
  if ((w & (1u << 20)) && !user_like(ctx.cpsr & kModeMask)) arm7_set_cpsr(ctx, arm7_get_spsr(ctx), 0xF);
  ctx.r[15] = result & ~3u;
}

inline std::string unsupported_message(u32 w) {
  char text[48];
  std::snprintf(text, sizeof(text), "unsupported ARMv4T opcode 0x%x", static_cast<unsigned>(w));
  return text;
}

inline void take_interrupt(ARM7Context& c, u32 mode, u32 vector, u32 extra_mask) {
  const u32 old = c.cpsr;
  switch_mode(c, old & kModeMask, mode);
  c.spsr[spsr_index(mode)] = old;
  c.cpsr = (old & ~0x3Fu) | mode | kFlagI | extra_mask;
  c.r[14] = (c.r[15] & ((old & kFlagT) ? ~1u : ~3u)) + 4;
  c.r[15] = vector;
}

// One step into `out`; the exported step and the run loop share it.
// Decoded forms. Most instructions a sound program runs are data processing
// with an immediate or an immediately shifted register, single transfers and
// branches. A small cache maps each instruction word to a routine made for
// its exact form (operation, S bit and shift type fixed at compile time);
// everything else, and every form with R15 as destination, takes the full
// decoder. The cache holds pure functions of the word, so sharing it between
// cores or threads changes nothing: an entry is one 64-bit word (the
// instruction word and the form's number), written and read whole.
using FastFn = void (*)(ARM7Context&, void* bus, u32 w, u32 addr);

inline u32 reg_at(const ARM7Context& c, u32 n, u32 addr) { return n == 15 ? addr + 8 : c.r[n]; }

// Data processing of operation Op; Type is the shift type of a register
// operand shifted by an immediate amount, or -1 for an immediate operand.
template <u32 Op, bool S, int Type>
MLV_ARM7_ALWAYS_INLINE inline void fast_data_processing(ARM7Context& c, void*, u32 w, u32 addr) {
  constexpr bool kTest = Op >= 8 && Op <= 11;
  const u32 cpsr = c.cpsr;
  const u32 carry_in = (cpsr >> 29) & 1;
  u32 b;
  u32 shifter_carry;
  if constexpr (Type < 0) {
    const u32 rotate = ((w >> 8) & 15) * 2;
    b = std::rotr(w & 0xFFu, static_cast<int>(rotate));
    shifter_carry = rotate != 0 ? b >> 31 : carry_in;
  } else {
    const u32 m = reg_at(c, w & 15, addr);
    const u32 amount = (w >> 7) & 31;
    if (Type == 0 && amount == 0) {
      b = m;
      shifter_carry = carry_in;
    } else {
      const Shifted s = shift(m, Type, amount, carry_in != 0, true);
      b = s.value;
      shifter_carry = s.carry ? 1 : 0;
    }
  }
  const u32 a = reg_at(c, (w >> 16) & 15, addr);
  u32 result;
  u32 c_out = shifter_carry;
  u32 v_out = (cpsr >> 28) & 1;
  constexpr bool kLogical = Op == 0 || Op == 1 || Op == 8 || Op == 9 || Op >= 12;
  if constexpr (kLogical) {
    if constexpr (Op == 0 || Op == 8) result = a & b;
    if constexpr (Op == 1 || Op == 9) result = a ^ b;
    if constexpr (Op == 12) result = a | b;
    if constexpr (Op == 13) result = b;
    if constexpr (Op == 14) result = a & ~b;
    if constexpr (Op == 15) result = ~b;
  } else {
    u32 x = a, y = b, cin = 0;
    if constexpr (Op == 2 || Op == 10) y = ~b, cin = 1;
    if constexpr (Op == 3) x = b, y = ~a, cin = 1;
    if constexpr (Op == 5) cin = carry_in;
    if constexpr (Op == 6) y = ~b, cin = carry_in;
    if constexpr (Op == 7) x = b, y = ~a, cin = carry_in;
    const u64 wide = u64{x} + y + cin;
    result = static_cast<u32>(wide);
    if constexpr (S || kTest) {
      c_out = static_cast<u32>(wide >> 32);
      v_out = (~(x ^ y) & (x ^ result)) >> 31;
    }
  }
  if constexpr (S || kTest) {
    c.cpsr = (cpsr & 0x0FFFFFFFu) | (result & kFlagN) | (result == 0 ? kFlagZ : 0u) | (c_out << 29) | (v_out << 28);
  }
  if constexpr (!kTest) c.r[(w >> 12) & 15] = result;
  c.r[15] = addr + 4;
}

template <class Bus>
void fast_single_transfer(ARM7Context& c, void* bus, u32 w, u32 addr) {
  Step<Bus>(c, *static_cast<Bus*>(bus), addr).single_transfer(w);
}

template <class Bus>
void fast_branch(ARM7Context& c, void* bus, u32 w, u32 addr) {
  Step<Bus>(c, *static_cast<Bus*>(bus), addr).branch(w);
}

// Form numbers: 0 the full decoder; 1-32 data processing with an immediate
// (2 x Op + S); 33-160 with an immediately shifted register
// (33 + 4 x (2 x Op + S) + type); 161 single transfers; 162 branches.
inline constexpr u32 kFormsCount = 163;

template <class Bus>
struct FastForms {
  template <u32 I>
  static constexpr FastFn entry() {
    if constexpr (I == 0) {
      return nullptr;
    } else if constexpr (I <= 32) {
      return &fast_data_processing<(I - 1) / 2, ((I - 1) & 1) != 0, -1>;
    } else if constexpr (I <= 160) {
      constexpr u32 k = I - 33;
      return &fast_data_processing<(k / 4) / 2, ((k / 4) & 1) != 0, static_cast<int>(k % 4)>;
    } else if constexpr (I == 161) {
      return &fast_single_transfer<Bus>;
    } else {
      return &fast_branch<Bus>;
    }
  }
  template <u32... I>
  static constexpr std::array<FastFn, sizeof...(I)> make(std::integer_sequence<u32, I...>) {
    return {entry<I>()...};
  }
  static constexpr std::array<FastFn, kFormsCount> table = make(std::make_integer_sequence<u32, kFormsCount>{});
};

// The forms of FastForms::table as one switch, for the block loop: the
// routines are inlined, so the loop keeps its state in host registers.
template <class Bus>
MLV_ARM7_ALWAYS_INLINE inline void run_form(u32 form, ARM7Context& c, Bus& bus, u32 w, u32 a) {
  switch (form) {
    // clang-format off
    case 1: return fast_data_processing<0, false, -1>(c, &bus, w, a);
    case 2: return fast_data_processing<0, true, -1>(c, &bus, w, a);
    case 3: return fast_data_processing<1, false, -1>(c, &bus, w, a);
    case 4: return fast_data_processing<1, true, -1>(c, &bus, w, a);
    case 5: return fast_data_processing<2, false, -1>(c, &bus, w, a);
    case 6: return fast_data_processing<2, true, -1>(c, &bus, w, a);
    case 7: return fast_data_processing<3, false, -1>(c, &bus, w, a);
    case 8: return fast_data_processing<3, true, -1>(c, &bus, w, a);
    case 9: return fast_data_processing<4, false, -1>(c, &bus, w, a);
    case 10: return fast_data_processing<4, true, -1>(c, &bus, w, a);
    case 11: return fast_data_processing<5, false, -1>(c, &bus, w, a);
    case 12: return fast_data_processing<5, true, -1>(c, &bus, w, a);
    case 13: return fast_data_processing<6, false, -1>(c, &bus, w, a);
    case 14: return fast_data_processing<6, true, -1>(c, &bus, w, a);
    case 15: return fast_data_processing<7, false, -1>(c, &bus, w, a);
    case 16: return fast_data_processing<7, true, -1>(c, &bus, w, a);
    case 17: return fast_data_processing<8, false, -1>(c, &bus, w, a);
    case 18: return fast_data_processing<8, true, -1>(c, &bus, w, a);
    case 19: return fast_data_processing<9, false, -1>(c, &bus, w, a);
    case 20: return fast_data_processing<9, true, -1>(c, &bus, w, a);
    case 21: return fast_data_processing<10, false, -1>(c, &bus, w, a);
    case 22: return fast_data_processing<10, true, -1>(c, &bus, w, a);
    case 23: return fast_data_processing<11, false, -1>(c, &bus, w, a);
    case 24: return fast_data_processing<11, true, -1>(c, &bus, w, a);
    case 25: return fast_data_processing<12, false, -1>(c, &bus, w, a);
    case 26: return fast_data_processing<12, true, -1>(c, &bus, w, a);
    case 27: return fast_data_processing<13, false, -1>(c, &bus, w, a);
    case 28: return fast_data_processing<13, true, -1>(c, &bus, w, a);
    case 29: return fast_data_processing<14, false, -1>(c, &bus, w, a);
    case 30: return fast_data_processing<14, true, -1>(c, &bus, w, a);
    case 31: return fast_data_processing<15, false, -1>(c, &bus, w, a);
    case 32: return fast_data_processing<15, true, -1>(c, &bus, w, a);
    case 33: return fast_data_processing<0, false, 0>(c, &bus, w, a);
    case 34: return fast_data_processing<0, false, 1>(c, &bus, w, a);
    case 35: return fast_data_processing<0, false, 2>(c, &bus, w, a);
    case 36: return fast_data_processing<0, false, 3>(c, &bus, w, a);
    case 37: return fast_data_processing<0, true, 0>(c, &bus, w, a);
    case 38: return fast_data_processing<0, true, 1>(c, &bus, w, a);
    case 39: return fast_data_processing<0, true, 2>(c, &bus, w, a);
    case 40: return fast_data_processing<0, true, 3>(c, &bus, w, a);
    case 41: return fast_data_processing<1, false, 0>(c, &bus, w, a);
    case 42: return fast_data_processing<1, false, 1>(c, &bus, w, a);
    case 43: return fast_data_processing<1, false, 2>(c, &bus, w, a);
    case 44: return fast_data_processing<1, false, 3>(c, &bus, w, a);
    case 45: return fast_data_processing<1, true, 0>(c, &bus, w, a);
    case 46: return fast_data_processing<1, true, 1>(c, &bus, w, a);
    case 47: return fast_data_processing<1, true, 2>(c, &bus, w, a);
    case 48: return fast_data_processing<1, true, 3>(c, &bus, w, a);
    case 49: return fast_data_processing<2, false, 0>(c, &bus, w, a);
    case 50: return fast_data_processing<2, false, 1>(c, &bus, w, a);
    case 51: return fast_data_processing<2, false, 2>(c, &bus, w, a);
    case 52: return fast_data_processing<2, false, 3>(c, &bus, w, a);
    case 53: return fast_data_processing<2, true, 0>(c, &bus, w, a);
    case 54: return fast_data_processing<2, true, 1>(c, &bus, w, a);
    case 55: return fast_data_processing<2, true, 2>(c, &bus, w, a);
    case 56: return fast_data_processing<2, true, 3>(c, &bus, w, a);
    case 57: return fast_data_processing<3, false, 0>(c, &bus, w, a);
    case 58: return fast_data_processing<3, false, 1>(c, &bus, w, a);
    case 59: return fast_data_processing<3, false, 2>(c, &bus, w, a);
    case 60: return fast_data_processing<3, false, 3>(c, &bus, w, a);
    case 61: return fast_data_processing<3, true, 0>(c, &bus, w, a);
    case 62: return fast_data_processing<3, true, 1>(c, &bus, w, a);
    case 63: return fast_data_processing<3, true, 2>(c, &bus, w, a);
    case 64: return fast_data_processing<3, true, 3>(c, &bus, w, a);
    case 65: return fast_data_processing<4, false, 0>(c, &bus, w, a);
    case 66: return fast_data_processing<4, false, 1>(c, &bus, w, a);
    case 67: return fast_data_processing<4, false, 2>(c, &bus, w, a);
    case 68: return fast_data_processing<4, false, 3>(c, &bus, w, a);
    case 69: return fast_data_processing<4, true, 0>(c, &bus, w, a);
    case 70: return fast_data_processing<4, true, 1>(c, &bus, w, a);
    case 71: return fast_data_processing<4, true, 2>(c, &bus, w, a);
    case 72: return fast_data_processing<4, true, 3>(c, &bus, w, a);
    case 73: return fast_data_processing<5, false, 0>(c, &bus, w, a);
    case 74: return fast_data_processing<5, false, 1>(c, &bus, w, a);
    case 75: return fast_data_processing<5, false, 2>(c, &bus, w, a);
    case 76: return fast_data_processing<5, false, 3>(c, &bus, w, a);
    case 77: return fast_data_processing<5, true, 0>(c, &bus, w, a);
    case 78: return fast_data_processing<5, true, 1>(c, &bus, w, a);
    case 79: return fast_data_processing<5, true, 2>(c, &bus, w, a);
    case 80: return fast_data_processing<5, true, 3>(c, &bus, w, a);
    case 81: return fast_data_processing<6, false, 0>(c, &bus, w, a);
    case 82: return fast_data_processing<6, false, 1>(c, &bus, w, a);
    case 83: return fast_data_processing<6, false, 2>(c, &bus, w, a);
    case 84: return fast_data_processing<6, false, 3>(c, &bus, w, a);
    case 85: return fast_data_processing<6, true, 0>(c, &bus, w, a);
    case 86: return fast_data_processing<6, true, 1>(c, &bus, w, a);
    case 87: return fast_data_processing<6, true, 2>(c, &bus, w, a);
    case 88: return fast_data_processing<6, true, 3>(c, &bus, w, a);
    case 89: return fast_data_processing<7, false, 0>(c, &bus, w, a);
    case 90: return fast_data_processing<7, false, 1>(c, &bus, w, a);
    case 91: return fast_data_processing<7, false, 2>(c, &bus, w, a);
    case 92: return fast_data_processing<7, false, 3>(c, &bus, w, a);
    case 93: return fast_data_processing<7, true, 0>(c, &bus, w, a);
    case 94: return fast_data_processing<7, true, 1>(c, &bus, w, a);
    case 95: return fast_data_processing<7, true, 2>(c, &bus, w, a);
    case 96: return fast_data_processing<7, true, 3>(c, &bus, w, a);
    case 97: return fast_data_processing<8, false, 0>(c, &bus, w, a);
    case 98: return fast_data_processing<8, false, 1>(c, &bus, w, a);
    case 99: return fast_data_processing<8, false, 2>(c, &bus, w, a);
    case 100: return fast_data_processing<8, false, 3>(c, &bus, w, a);
    case 101: return fast_data_processing<8, true, 0>(c, &bus, w, a);
    case 102: return fast_data_processing<8, true, 1>(c, &bus, w, a);
    case 103: return fast_data_processing<8, true, 2>(c, &bus, w, a);
    case 104: return fast_data_processing<8, true, 3>(c, &bus, w, a);
    case 105: return fast_data_processing<9, false, 0>(c, &bus, w, a);
    case 106: return fast_data_processing<9, false, 1>(c, &bus, w, a);
    case 107: return fast_data_processing<9, false, 2>(c, &bus, w, a);
    case 108: return fast_data_processing<9, false, 3>(c, &bus, w, a);
    case 109: return fast_data_processing<9, true, 0>(c, &bus, w, a);
    case 110: return fast_data_processing<9, true, 1>(c, &bus, w, a);
    case 111: return fast_data_processing<9, true, 2>(c, &bus, w, a);
    case 112: return fast_data_processing<9, true, 3>(c, &bus, w, a);
    case 113: return fast_data_processing<10, false, 0>(c, &bus, w, a);
    case 114: return fast_data_processing<10, false, 1>(c, &bus, w, a);
    case 115: return fast_data_processing<10, false, 2>(c, &bus, w, a);
    case 116: return fast_data_processing<10, false, 3>(c, &bus, w, a);
    case 117: return fast_data_processing<10, true, 0>(c, &bus, w, a);
    case 118: return fast_data_processing<10, true, 1>(c, &bus, w, a);
    case 119: return fast_data_processing<10, true, 2>(c, &bus, w, a);
    case 120: return fast_data_processing<10, true, 3>(c, &bus, w, a);
    case 121: return fast_data_processing<11, false, 0>(c, &bus, w, a);
    case 122: return fast_data_processing<11, false, 1>(c, &bus, w, a);
    case 123: return fast_data_processing<11, false, 2>(c, &bus, w, a);
    case 124: return fast_data_processing<11, false, 3>(c, &bus, w, a);
    case 125: return fast_data_processing<11, true, 0>(c, &bus, w, a);
    case 126: return fast_data_processing<11, true, 1>(c, &bus, w, a);
    case 127: return fast_data_processing<11, true, 2>(c, &bus, w, a);
    case 128: return fast_data_processing<11, true, 3>(c, &bus, w, a);
    case 129: return fast_data_processing<12, false, 0>(c, &bus, w, a);
    case 130: return fast_data_processing<12, false, 1>(c, &bus, w, a);
    case 131: return fast_data_processing<12, false, 2>(c, &bus, w, a);
    case 132: return fast_data_processing<12, false, 3>(c, &bus, w, a);
    case 133: return fast_data_processing<12, true, 0>(c, &bus, w, a);
    case 134: return fast_data_processing<12, true, 1>(c, &bus, w, a);
    case 135: return fast_data_processing<12, true, 2>(c, &bus, w, a);
    case 136: return fast_data_processing<12, true, 3>(c, &bus, w, a);
    case 137: return fast_data_processing<13, false, 0>(c, &bus, w, a);
    case 138: return fast_data_processing<13, false, 1>(c, &bus, w, a);
    case 139: return fast_data_processing<13, false, 2>(c, &bus, w, a);
    case 140: return fast_data_processing<13, false, 3>(c, &bus, w, a);
    case 141: return fast_data_processing<13, true, 0>(c, &bus, w, a);
    case 142: return fast_data_processing<13, true, 1>(c, &bus, w, a);
    case 143: return fast_data_processing<13, true, 2>(c, &bus, w, a);
    case 144: return fast_data_processing<13, true, 3>(c, &bus, w, a);
    case 145: return fast_data_processing<14, false, 0>(c, &bus, w, a);
    case 146: return fast_data_processing<14, false, 1>(c, &bus, w, a);
    case 147: return fast_data_processing<14, false, 2>(c, &bus, w, a);
    case 148: return fast_data_processing<14, false, 3>(c, &bus, w, a);
    case 149: return fast_data_processing<14, true, 0>(c, &bus, w, a);
    case 150: return fast_data_processing<14, true, 1>(c, &bus, w, a);
    case 151: return fast_data_processing<14, true, 2>(c, &bus, w, a);
    case 152: return fast_data_processing<14, true, 3>(c, &bus, w, a);
    case 153: return fast_data_processing<15, false, 0>(c, &bus, w, a);
    case 154: return fast_data_processing<15, false, 1>(c, &bus, w, a);
    case 155: return fast_data_processing<15, false, 2>(c, &bus, w, a);
    case 156: return fast_data_processing<15, false, 3>(c, &bus, w, a);
    case 157: return fast_data_processing<15, true, 0>(c, &bus, w, a);
    case 158: return fast_data_processing<15, true, 1>(c, &bus, w, a);
    case 159: return fast_data_processing<15, true, 2>(c, &bus, w, a);
    case 160: return fast_data_processing<15, true, 3>(c, &bus, w, a);
    case 161: return Step<Bus>(c, bus, a).single_transfer(w);
    case 162: return Step<Bus>(c, bus, a).branch(w);
    // clang-format on
    default: return Step<Bus>(c, bus, a).execute(w);
  }
}

// The form of word w (its condition already passed), as the full decoder
// would treat it.
inline u32 classify_form(u32 w) {
  const u32 op = (w >> 21) & 15;
  const u32 s = (w >> 20) & 1;
  const bool status_space = (w & 0x01900000u) == 0x01000000u;  // TST..CMN without S
  const bool writes_pc = ((w >> 12) & 15) == 15 && !(op >= 8 && op <= 11);
  switch ((w >> 25) & 7) {
    case 0:
      if (status_space || (w & (1u << 4)) || writes_pc) return 0;
      return 33 + 4 * (2 * op + s) + ((w >> 5) & 3);
    case 1:
      if (status_space || writes_pc) return 0;
      return 1 + 2 * op + s;
    case 2:
    case 3: return 161;
    case 5: return 162;
    default: return 0;
  }
}

inline constexpr u32 kFormCacheSize = 4096;

inline u32 form_cache_index(u32 w) { return (w ^ (w >> 15)) & (kFormCacheSize - 1); }

// Entries are keyed by the inverted word, so an empty entry (0) stands for
// 0xFFFFFFFF, a word whose condition never passes and is never looked up.
inline std::atomic<u64> g_form_cache[kFormCacheSize];

inline u32 form_of(u32 w) {
  std::atomic<u64>& slot = g_form_cache[form_cache_index(w)];
  const u64 e = slot.load(std::memory_order_relaxed);
  if (static_cast<u32>(e >> 32) == ~w) return static_cast<u32>(e);
  const u32 form = classify_form(w);
  slot.store((u64{~w} << 32) | form, std::memory_order_relaxed);
  return form;
}

// Halt, interrupt entry and Thumb state, in this order; kARM7StepCount when
// none applies (an interrupt line that is high but masked).
inline constexpr u32 kARM7StepCount = 4;

inline u32 step_special(ARM7Context& c, ARM7StepResult& out) {
  if (c.halted) {
    out.status = kARM7StepHalted;
    out.pc = c.r[15];
    out.message = "ARM7 halted";
    return out.status;
  }
  if (c.fiq_line && !(c.cpsr & kFlagF)) {
    out.status = kARM7StepOk;
    out.pc = c.r[15];
    take_interrupt(c, kARM7ModeFiq, 0x1C, kFlagF);
    c.fiq_entries += 1;
    out.message = "FIQ";
    return out.status;
  }
  if (c.irq_line && !(c.cpsr & kFlagI)) {
    out.status = kARM7StepOk;
    out.pc = c.r[15];
    take_interrupt(c, kARM7ModeIrq, 0x18, 0);
    c.irq_entries += 1;
    out.message = "IRQ";
    return out.status;
  }
  if (c.cpsr & kFlagT) {
    c.halted = true;
    out.status = kARM7StepUnsupported;
    out.pc = c.r[15];
    out.message = "Thumb state is not implemented in the bootstrap ARM7 core";
    return out.status;
  }
  return kARM7StepCount;
}

template <class Bus>
MLV_ARM7_ALWAYS_INLINE inline u32 step_into(ARM7Context& c, Bus& bus, ARM7StepResult& out) {
  out.opcode = 0;
  if (!out.message.empty()) out.message.clear();
  // One test for the four rare cases; a masked interrupt line falls through.
  if (c.halted | c.fiq_line | c.irq_line | ((c.cpsr & kFlagT) != 0)) [[unlikely]] {
    if (const u32 s = step_special(c, out); s != kARM7StepCount) return s;
  }
  const u32 a = c.r[15] & ~3u;
  out.pc = a;
  u32 w = 0;
  try {
    w = bus.read32(a);
    c.instructions += 1;
    out.opcode = w;
    if (!condition_passes(w >> 28, c.cpsr)) {
      c.r[15] = a + 4;
      out.status = kARM7StepOk;
      return out.status;
    }
    if (const u32 form = form_of(w); form != 0) {
      FastForms<Bus>::table[form](c, &bus, w, a);
    } else {
      Step<Bus>(c, bus, a).execute(w);
    }
    out.status = kARM7StepOk;
    return out.status;
  } catch (const Stop& s) {
    c.halted = true;
    out.status = kARM7StepUnsupported;
    out.message = s.message ? std::string(s.message) : unsupported_message(w);
  } catch (const ARM7HostError&) {
    throw;
  } catch (const std::exception& e) {
    c.halted = true;
    out.status = kARM7StepBusFault;
    out.message = e.what();
  } catch (...) {
    c.halted = true;
    out.status = kARM7StepBusFault;
    out.message = "ARM7 bus fault";
  }
  return out.status;
}

// Decoded blocks. A block is a straight run of instruction words from one
// address with the form of each, decoded as each word first runs (never
// ahead of the core: every fetch is one the step would make). It ends after
// an unconditional branch or a word only the full decoder takes (which may
// change the mode, the masks or the PC in any way) and at kBlockMax words.
// Running one skips what each step would do again (the result record, the
// interrupt test, the form lookup): between two entries nothing can raise an
// interrupt that the core would take, since the masks change only in
// full-decoder words, which end the block, and the lines only at a register
// access, after which the run loop ends the block. Each entry's word is
// fetched again as it runs and compared with the word it was decoded from: a
// write into a block (by the sound CPU itself, the SH-4 or a DMA) drops the
// block's entries from there, and the new word is decoded afresh.
inline constexpr u32 kBlockMax = 16;
inline constexpr u32 kBlockTableSize = 1024;
inline constexpr u32 kNoBlock = 1;  // no word-aligned block starts here

struct BlockEntry {
  u32 word;
  std::uint8_t form;
  std::uint8_t always;  // the condition is AL
  std::uint8_t ends;    // the block ends after this word
};
static_assert(kFormsCount <= 256);

struct Block {
  u32 pc = kNoBlock;
  u32 count = 0;
  BlockEntry entry[kBlockMax];
};

struct BlockTable {
  Block block[kBlockTableSize];
};

// One table per thread, made on first use: the entries are checked against
// the words they run, so any core and bus of the thread may share them.
inline BlockTable& block_table() {
  static thread_local std::unique_ptr<BlockTable> table;
  if (!table) table = std::make_unique<BlockTable>();
  return *table;
}

// The block for pc, emptied when its slot held another.
inline Block& block_at(BlockTable& t, u32 pc) {
  Block& b = t.block[(pc >> 2) & (kBlockTableSize - 1)];
  if (b.pc != pc) {
    b.pc = pc;
    b.count = 0;
  }
  return b;
}

// The core can run a block now: not halted, in ARM state, and no interrupt
// line high that its mask lets through.
inline bool block_can_run(const ARM7Context& c) {
  const u32 cpsr = c.cpsr;
  return !c.halted && !(cpsr & kFlagT) && !(c.fiq_line && !(cpsr & kFlagF)) && !(c.irq_line && !(cpsr & kFlagI));
}

inline BlockEntry decode_entry(u32 w) {
  const u32 cond = w >> 28;
  const u32 form = cond == 15 ? 0 : classify_form(w);
  return {w, static_cast<std::uint8_t>(form), static_cast<std::uint8_t>(cond == 14),
          static_cast<std::uint8_t>(form == 0 || (form == 162 && cond == 14))};
}

// Runs at most `limit` (1..kBlockMax) words of block b, which starts at the
// core's PC. After each word that ran, `after(address, word)` is told and
// returns true to end the block there (the run loop's duties). Returns the
// words run; on a stop or a bus fault the core halts and `out` says why, as
// a step would. When words ran and none failed, `out` is the last one's
// result.
template <class Bus, class After>
MLV_ARM7_ALWAYS_INLINE inline u32 run_block(ARM7Context& c, Bus& bus, Block& b, u32 limit, ARM7StepResult& out,
                                            After&& after) {
  u32 a = b.pc;
  u32 i = 0;
  u32 w = 0;
  try {
    while (i < limit) {
      w = 0;
      w = bus.read32(a);
      if (i >= b.count || b.entry[i].word != w) [[unlikely]] {
        b.entry[i] = decode_entry(w);
        b.count = i + 1;
      }
      const BlockEntry e = b.entry[i];
      c.instructions += 1;
      if (!e.always && !condition_passes(w >> 28, c.cpsr)) {
        c.r[15] = a + 4;
      } else {
        run_form(e.form, c, bus, w, a);
      }
      ++i;
      a += 4;
      if (after(a - 4, w) || e.ends || c.r[15] != a) break;
    }
  } catch (const Stop& s) {
    c.halted = true;
    out.status = kARM7StepUnsupported;
    out.pc = a;
    out.opcode = w;
    out.message = s.message ? std::string(s.message) : unsupported_message(w);
    return i;
  } catch (const ARM7HostError&) {
    throw;
  } catch (const std::exception& e) {
    c.halted = true;
    out.status = kARM7StepBusFault;
    out.pc = a;
    out.opcode = w;
    out.message = e.what();
    return i;
  } catch (...) {
    c.halted = true;
    out.status = kARM7StepBusFault;
    out.pc = a;
    out.opcode = w;
    out.message = "ARM7 bus fault";
    return i;
  }
  out.status = kARM7StepOk;
  out.pc = a - 4;
  out.opcode = w;
  if (!out.message.empty()) out.message.clear();
  return i;
}

}  // namespace
}  // namespace maltavane::arm7_exec
