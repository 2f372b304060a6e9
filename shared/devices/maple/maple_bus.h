// The built-in Maple bus: its six DMA registers and the engine that walks a
// descriptor list synchronously inside the write that starts it, with a
// standard controller on port A and a memory card in its slot 1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shared/devices/maple/input_script.h"
#include "shared/devices/maple/maple_types.h"
#include "shared/devices/maple/vmu_card.h"

namespace mlv::maple {

// clang-format off
inline constexpr std::uint32_t kRegListAddr = 0x005F6C04;
inline constexpr std::uint32_t kRegPass10   = 0x005F6C10;
inline constexpr std::uint32_t kRegEnable   = 0x005F6C14;
inline constexpr std::uint32_t kRegStart    = 0x005F6C18;
inline constexpr std::uint32_t kRegPass80   = 0x005F6C80;
inline constexpr std::uint32_t kRegPass8C   = 0x005F6C8C;
// clang-format on
inline constexpr int kMaxDescriptors = 256;
// Where the built-in bus leaves a reply: main RAM and its mirrors.
inline constexpr std::uint32_t kMainRamBase = 0x0C000000;
inline constexpr std::uint32_t kMainRamEnd = 0x10000000;

// The owner's bus state, member by member.
struct MapleBusView {
  std::uint32_t& list_addr;
  std::uint32_t& dma_enable;
  std::uint32_t& dma_start;
  std::uint8_t& controller_present;
  HostController& controller;
  std::uint8_t& host_input;
  std::uint8_t& vmu_present;
  std::uint64_t& dma_runs;
  std::uint64_t& dma_frames;
  std::uint64_t& desc_normal;
  std::uint64_t& desc_nop;
  std::uint64_t& desc_other;
  std::uint64_t& recv_fixups;
  std::uint64_t& dma_irqs;
  std::uint64_t& nonctl_frames;
  std::uint64_t& getcond_replies;
  std::uint8_t& last_command;
  std::uint8_t& last_recipient;
  std::uint8_t& last_sender;
  std::int8_t& last_unit;
  std::uint32_t& last_function;
  const std::uint8_t& probe_a_then_start;
  const std::uint8_t& probe_start_burst;
  std::uint32_t& probe_getcond;
  std::uint32_t& probe_pulses;
  const std::uint64_t& pvr_frames;
  std::uint64_t& vmu_info_replies;
  std::uint64_t& vmu_media_replies;
  std::uint64_t& vmu_block_reads;
  std::uint64_t& vmu_block_writes;
  std::uint64_t& vmu_flushes;
  VmuView card;
};

// The device that answers a frame.
enum class MapleDevice : std::uint8_t { none = 0, controller = 1, card = 2, pack = 3 };

// A normal frame as the engine read it from the list.
struct MapleFrame {
  std::uint32_t pos;   // descriptor start
  std::uint32_t recv;  // where the reply goes
  std::uint8_t command, recipient, sender;
  std::uint32_t n;         // payload words
  std::uint32_t function;  // payload word 0, 0 when there is none
  int port, unit;
};

// What a vibration pack keeps between frames.
struct PackState {
  std::uint16_t auto_stop = 19;
  std::uint32_t last_effect = 0;
};

// What the engine needs from its owner besides the state. The hooks after
// the first group default to the built-in bus: a controller on port A, the
// card in its slot 1, the LCD screen, no pack.
class MapleBusHost : public GuestMemory {
 public:
  // The memory map's register copy: every handled write is kept there.
  virtual void store_register(std::uint32_t addr, std::uint32_t value) = 0;
  // 0 when the address was never written.
  virtual std::uint32_t load_register(std::uint32_t addr) = 0;
  // Sets the Maple DMA end bit of the normal Holly interrupt word.
  virtual void raise_dma_end() = 0;
  // Step 1 of a condition reply while host input is on: poll the host device
  // into the controller state and refresh whatever mirrors it.
  virtual void poll_host() {}
  virtual MapleLog& log() { return default_maple_log(); }
  virtual std::uint64_t now_ms() { return unix_time_ms(); }

  // The device that answers a frame; owners that trace or poll per frame do
  // it here.
  virtual MapleDevice frame_device(const MapleBusView& bus, const MapleFrame& f);
  // The bits a controller on `port` adds to its sender byte for filled slots.
  virtual std::uint8_t controller_slot_bits(const MapleBusView& bus, int port) { return bus.vmu_present ? 1 : 0; }
  // The state a condition reply of `port` carries, after the host poll when
  // host input is on.
  virtual HostController condition_state(const MapleBusView& bus, int port);
  // The input script that overrides port A's condition replies, or null
  // (input_script.h: the one MLV_INPUT_SCRIPT names).
  virtual const InputScript* input_script() { return input_script_from_env(log()); }
  // False: the card's screen function is refused.
  virtual bool lcd_supported() { return true; }
  // The pack at `port` in expansion unit 1 or 2; null when there is none.
  virtual PackState* pack(int port, int unit) { return nullptr; }
  virtual void pack_set_condition(int port, int unit, std::uint32_t effect) {}
  virtual void pack_stop(int port, int unit) {}
};

// The recipient byte's port (0-3) and unit (0 main unit, 1-5 expansion, -1).
int maple_port(std::uint8_t recipient);
int maple_unit(std::uint8_t recipient);

// True when `addr` (physical) is one of the six registers.
bool maple_register_read(const MapleBusView& bus, MapleBusHost& host, std::uint32_t addr, std::uint32_t& out);
// True when handled; a write of 1 to the start register runs the list first.
bool maple_register_write(const MapleBusView& bus, MapleBusHost& host, std::uint32_t addr, std::uint32_t value);
void maple_process_dma(const MapleBusView& bus, MapleBusHost& host);
void maple_reply_condition(const MapleBusView& bus, MapleBusHost& host, std::uint32_t recv, std::uint8_t recipient,
                           std::uint8_t sender, int port = 0);
// The scripted probe input applied to a copy of the button word.
std::uint32_t maple_apply_probe(const MapleBusView& bus, MapleBusHost& host, std::uint32_t buttons);
// Fills `field_len` bytes with spaces and copies the text over their start.
void maple_write_padded_string(GuestMemory& mem, std::uint32_t addr, const char* text, std::size_t field_len);
// Writes a reply of `len` bytes at a main-RAM address; a reply that would run
// past the top of main RAM continues at its base.
void maple_write_reply(GuestMemory& mem, std::uint32_t recv, const std::uint8_t* data, std::size_t len);

}  // namespace mlv::maple
