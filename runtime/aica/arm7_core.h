// The sound CPU: an interpreter of the 32-bit ARM instruction set of an
// ARMv4T core, one instruction per step, over an ARM7Bus. It knows nothing of
// the AICA; the sound model supplies the bus and decides when to step. Thumb
// state, coprocessors, software interrupts, swaps and long multiplies stop the
// core with a message.
#pragma once
#include <cstdint>

#include "runtime/aica/aica_types.h"
#include "runtime/aica/arm7_bus.h"

namespace maltavane {

// Processor modes.
inline constexpr std::uint32_t kARM7ModeUsr = 16;
inline constexpr std::uint32_t kARM7ModeFiq = 17;
inline constexpr std::uint32_t kARM7ModeIrq = 18;
inline constexpr std::uint32_t kARM7ModeSvc = 19;
inline constexpr std::uint32_t kARM7ModeAbt = 23;
inline constexpr std::uint32_t kARM7ModeUnd = 27;
inline constexpr std::uint32_t kARM7ModeSys = 31;

// Zeroes every register, bank, saved PSR, counter and line and clears the halt;
// supervisor mode with IRQ and FIQ masked, R15 = pc & ~3.
ORSOMAR_API void arm7_reset(ARM7Context& arm7, std::uint32_t pc);

// One step: an interrupt entry or one instruction (a skipped one included).
ORSOMAR_API ARM7StepResult arm7_step(ARM7Context& arm7, ARM7Bus& bus);

// The same step into a result the caller keeps, so that a run loop does not
// build one per instruction; returns its status.
ORSOMAR_API std::uint32_t arm7_step_into(ARM7Context& arm7, ARM7Bus& bus, ARM7StepResult& out);

// Steps until the core is halted, a step fails or `count` steps succeeded;
// returns the successful steps and copies the last result to `last` if given.
ORSOMAR_API std::uint64_t arm7_run(ARM7Context& arm7, ARM7Bus& bus, std::uint64_t count, ARM7StepResult* last);

ORSOMAR_API void arm7_set_irq_line(ARM7Context& arm7, bool high);
ORSOMAR_API void arm7_set_fiq_line(ARM7Context& arm7, bool high);

// The current mode's saved PSR; in USR and SYS, the CPSR.
ORSOMAR_API std::uint32_t arm7_get_spsr(const ARM7Context& arm7);

// Masked PSR writes: fields bit 0 selects bits 0-7, bit 1 bits 8-15, bit 2
// bits 16-23, bit 3 bits 24-31. A CPSR write naming no valid mode keeps the
// old mode; one naming another mode swaps the register banks. A saved-PSR
// write does nothing in USR and SYS.
ORSOMAR_API void arm7_set_cpsr(ARM7Context& arm7, std::uint32_t value, std::uint32_t fields);
ORSOMAR_API void arm7_set_spsr(ARM7Context& arm7, std::uint32_t value, std::uint32_t fields);

}  // namespace maltavane

namespace maltavane_generated {
using maltavane::arm7_reset;
using maltavane::arm7_run;
using maltavane::arm7_set_fiq_line;
using maltavane::arm7_set_irq_line;
using maltavane::arm7_step;
using maltavane::arm7_step_into;
}  // namespace maltavane_generated
