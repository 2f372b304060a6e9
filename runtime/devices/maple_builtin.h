// The built-in Maple bus bound to a machine object: views of its members for
// the shared Maple code, and the guest memory and interrupt it writes.
#pragma once
#include "runtime/core/dc_types.h"
#include "shared/devices/maple/host_poll.h"
#include "shared/devices/maple/maple_bus.h"

namespace maltavane_generated {

constexpr u32 kHollyNrmMapleDmaEnd = 1u << 12;

mlv::maple::VmuView maple_card_view(DCRuntime& rt);
mlv::maple::ProfileView maple_profile_view(DCRuntime& rt);
mlv::maple::MapleBusView maple_bus_view(DCRuntime& rt);
mlv::maple::HostPollView maple_host_poll_view(DCRuntime& rt);

// The bus's log lines through the runtime's console streams, so the session
// log keeps them as it keeps every other device line.
mlv::maple::MapleLog& maple_runtime_log();

// The memory map, the register copy and the Maple DMA end interrupt of one
// machine object; a condition reply's host poll goes through the runtime's
// Maple interface.
class MapleRuntimeHost : public mlv::maple::MapleBusHost {
 public:
  explicit MapleRuntimeHost(DCRuntime& rt) : rt_(rt) {}
  u32 read32(u32 addr) override;
  u8 read8(u32 addr) override;
  void write32(u32 addr, u32 value) override;
  void write16(u32 addr, u16 value) override;
  void write8(u32 addr, u8 value) override;
  void load_bytes(u32 addr, const u8* data, std::size_t len) override;
  void store_register(u32 addr, u32 value) override;
  u32 load_register(u32 addr) override;
  void raise_dma_end() override;
  void poll_host() override;
  mlv::maple::MapleLog& log() override { return maple_runtime_log(); }

 private:
  DCRuntime& rt_;
};

// The built-in host poll of port A (no plug-in is asked).
ORSOMAR_API void maple_poll_host_input(DCRuntime& rt);
// The built-in profile loader; false when the file cannot be read or is too large.
ORSOMAR_API bool maple_load_controller_profile(DCRuntime& rt, const std::string& path);

}  // namespace maltavane_generated
