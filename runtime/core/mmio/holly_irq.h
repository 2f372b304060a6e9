// The Holly interrupt controller: the three pending words, their named bits,
// and the acceptance of pending interrupts by the CPU.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// The pending words of DCRuntime::holly_irq_pending (SB_ISTNRM, SB_ISTEXT, SB_ISTERR).
enum class HollyWord : u8 { Normal = 0, External = 1, Error = 2 };

// Bits of the normal word.
constexpr u32 kHollyNrmRenderDone = 0x7u;  // bits 0-2: video, ISP and TSP render done
constexpr u32 kHollyNrmVblankIn = 1u << 3;
constexpr u32 kHollyNrmYuvDone = 1u << 6;
constexpr u32 kHollyNrmOpaqueListEnd = 1u << 7;
constexpr u32 kHollyNrmOpaqueModListEnd = 1u << 8;
constexpr u32 kHollyNrmTransListEnd = 1u << 9;
constexpr u32 kHollyNrmTransModListEnd = 1u << 10;
constexpr u32 kHollyNrmGdromDmaEnd = 1u << 14;
constexpr u32 kHollyNrmG2DmaEnd0 = 1u << 15;  // channels 0-3 in bits 15-18: << channel
constexpr u32 kHollyNrmCh2DmaEnd = 1u << 19;
constexpr u32 kHollyNrmPunchThroughListEnd = 1u << 21;

constexpr u32 kIntevtRegister = 0x1F000028u;  // INTEVT in the register store

// A device raises normal-word bits: sets them and counts one raise.
ORSOMAR_API void holly_raise(DCRuntime& rt, u32 normal_bits);
// Sets or clears bits of a pending word without counting a raise.
ORSOMAR_API void holly_set_pending(DCRuntime& rt, HollyWord word, u32 bits);
ORSOMAR_API void holly_clear_pending(DCRuntime& rt, HollyWord word, u32 bits);

// Offers pending Holly interrupts to the CPU; true when one was accepted.
ORSOMAR_API bool sh4_try_holly_interrupt(SH4Context& ctx, DCRuntime& rt);

}  // namespace maltavane_generated
