/*
 * Refuses an input file before it is read if it is unusable or would run past the end of the guest
 * memory at its address. check_guest_load_file asks guest_memory_room for the limit and passes it
 * to the platform check.
 */
#include "runner/runner_inputs.h"

#include <cstdio>
#include <stdexcept>

#include "platform/file.h"
#include "runtime/core/memory/guest_map.h"

namespace hollisend {

using namespace maltavane_generated;

std::uint64_t guest_memory_room(std::uint32_t address) {
  const GuestDecoded d = guest_decode(address, 1, GuestAccess::Write);
  switch (d.window) {
    // The room shrinks with the offset: with 16 MiB of main RAM, 0x8CFFFF00 leaves 256 bytes.
    case GuestWindow::MainRam: return kRamSize - d.offset;
    case GuestWindow::Vram: return kVramSize - d.offset;
    case GuestWindow::SoundRam: return kAicaRamSize - d.offset;
    case GuestWindow::OcRam: return kOcRamSize - d.offset;
    default: return kRamSize;
  }
}

std::uint64_t check_guest_load_file(const std::string& path, std::uint32_t address, const std::string& open_message,
                                    const char* what) {
  const std::uint64_t room = guest_memory_room(address);
  std::uint64_t size = 0;
  switch (platform::check_input_file(path, room, &size)) {
    case platform::InputCheck::ok: return size;
    case platform::InputCheck::unavailable: throw std::runtime_error(open_message + path);
    // Only this case reaches the message below.
    case platform::InputCheck::too_large: break;
  }
  char where[16];
  std::snprintf(where, sizeof where, "0x%08X", address);
  throw std::runtime_error(std::string(what) + " is larger than the guest memory at " + where + " (" +
                           std::to_string(size) + " bytes, at most " + std::to_string(room) + "): " + path);
}

}  // namespace hollisend
