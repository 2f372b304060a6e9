// The sound CPU's bus. The ARM7 interpreter knows nothing of the AICA: it
// fetches and transfers through an ARM7Bus and reports each step in an
// ARM7StepResult. AICAARM7Bus is the machine's bus: sound RAM and the AICA
// register window, as the sound CPU sees them. The run loop builds one on its
// stack per slice; every instruction counts as one AICA cycle.
#pragma once
#include <cstdint>
#include <exception>
#include <string>

#include "runtime/aica/aica_types.h"
#include "runtime/core/dc_types.h"

namespace maltavane {

// Abstract bus; the operations keep this slot order (destructor, read8,
// read16, read32, write8, write16, write32). Reads return the value in the low
// bits. An operation may throw an exception with a message; the interpreter
// turns it into a bus fault (an ARM7HostError excepted).
class ARM7Bus {
 public:
  virtual ~ARM7Bus() = default;
  virtual std::uint32_t read8(std::uint32_t address) = 0;
  virtual std::uint32_t read16(std::uint32_t address) = 0;
  virtual std::uint32_t read32(std::uint32_t address) = 0;
  virtual void write8(std::uint32_t address, std::uint8_t value) = 0;
  virtual void write16(std::uint32_t address, std::uint16_t value) = 0;
  virtual void write32(std::uint32_t address, std::uint32_t value) = 0;
};

// Thrown by a bus for a failure that is not the sound CPU's own (an error of
// the machine around it, such as the mixer that a register access or the
// timers' charge ran): the interpreter lets it pass without halting the core,
// and the bus's owner rethrows `error` once the step has unwound.
struct ARM7HostError {
  std::exception_ptr error;
};

enum ARM7StepStatus : std::uint32_t {
  kARM7StepOk = 0,
  kARM7StepHalted = 1,       // the core had stopped before the step
  kARM7StepUnsupported = 2,  // an instruction the core does not model; now halted
  kARM7StepBusFault = 3,     // the bus threw; now halted
};

// What one step did: `pc` is the instruction's address (R15 at an interrupt
// entry), `opcode` its word (0 when none ran), `message` empty for a normal
// instruction, "FIQ" or "IRQ" for an interrupt entry, else why the core stopped.
struct ARM7StepResult {
  std::uint32_t status = kARM7StepOk;
  std::uint32_t pc = 0;
  std::uint32_t opcode = 0;
  std::string message;
};

}  // namespace maltavane

namespace maltavane_generated {

using maltavane::ARM7Bus;
using maltavane::ARM7StepResult;

// The sound CPU's address map. Bit 23 clear: sound RAM, 2 MiB wrapping,
// little-endian, wider accesses assembled byte by byte so each byte wraps on
// its own. Bit 23 set: the AICA registers; the ARM7's 0x00800000 + x is the
// SH-4's 0x00700000 + x.
inline constexpr u32 kARM7RegisterWindowBit = 0x00800000u;
inline constexpr u32 kARM7SoundRamMask = 0x001FFFFFu;
inline constexpr u32 kARM7RegisterWordMask = 0x7FFCu;

inline bool arm7_bus_is_register(u32 address) { return (address & kARM7RegisterWindowBit) != 0; }
inline u32 arm7_bus_ram_index(u32 address) { return address & kARM7SoundRamMask; }
// The register word's offset, as aica_reg_read and aica_reg_write take it.
inline u32 arm7_bus_register_word(u32 address) { return address & kARM7RegisterWordMask; }

// The machine's bus. Register reads come from aica_reg_read; 32-bit aligned
// writes go to aica_reg_write; 8- and 16-bit writes read the word, merge the
// lane and write the whole word back, so every side effect of the register
// runs with the merged value. Accesses that straddle a word are made of byte
// accesses, each byte going to RAM or a register by its own address. Sound
// RAM that is missing or not 2 MiB throws "AICA ARM7 unmapped access @ 0x...".
class ORSOMAR_API AICAARM7Bus final : public ARM7Bus {
 public:
  explicit AICAARM7Bus(DCRuntime& rt) : runtime(rt) {}
  u32 read8(u32 address) override;
  u32 read16(u32 address) override;
  u32 read32(u32 address) override;
  void write8(u32 address, u8 value) override;
  void write16(u32 address, u16 value) override;
  void write32(u32 address, u32 value) override;

  DCRuntime& runtime;
};

}  // namespace maltavane_generated
