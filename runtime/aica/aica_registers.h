// The AICA register space (0x00700000-0x0070FFFF) as the register dispatch
// serves it: the registers with handling of their own, and the rows.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kAicaRegisterBase = 0x00700000u;

// Offsets from the start of the space.
namespace aica_reg {
constexpr u32 kChannelStride = 0x80;  // 64 channels of 0x80 bytes from offset 0
constexpr u32 kChannelRegsEnd = 0x2000;
constexpr u32 kArm7Reset = 0x2C00;
}  // namespace aica_reg

struct AICARegisterRow {
  u32 offset;
  const char* name;
  u32 reset;
  u32 mask;  // the bits the handler acts on
};

// Registers with handling of their own; every other offset goes to the sound
// subsystem's register store (aica_reg_read, aica_reg_write).
inline constexpr AICARegisterRow kAicaRegisters[] = {
    {aica_reg::kArm7Reset, "ARM7_RESET", 0, 0x1u},  // bit 0: hold the ARM7 in reset
};

// Channel-status words that the sound driver model answers while it runs.
constexpr u32 kAicaHostChannelActive = 0x4000;
constexpr u32 kAicaHostChannelIdle = 0x8000;

// The register dispatch's rows: a read, and what follows a register write.
u32 aica_register_read(DCRuntime& rt, u32 p);
void aica_after_register_write(DCRuntime& rt, u32 p, u32 value);

}  // namespace maltavane_generated
