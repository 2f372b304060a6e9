// Host-side access to guest memory (bulk copies, strings, main-RAM spans)
// and the two reports of the memory map: ignored ROM stores and faults.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/arm7_diag_fields.h"
#include "runtime/core/log.h"
#include "runtime/core/memory/guest_map.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/tick.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated {
namespace {

// One count for the whole process, shared by all runtimes in it.
std::atomic<u64> g_rom_writes{0};

u32 guest_pc(const DCRuntime& rt) {
  // Without a tick context the best position known is the block recorded in the runtime.
  const SH4Context* ctx = dc_current_tick_context();
  return ctx ? ctx->pc : rt.cur_block_pc;
}

// The span's memory when one of the bulk windows holds it whole, else null.
// Bulk access is not translated.
u8* bulk_span(DCRuntime& rt, u32 addr, u64 len, GuestWindow& window, u32& offset) {
  // Decoding as a write turns ROM spans into the Rom window, hence null, and the callers' byte
  // loops then report each ignored store. A span running past the end of a memory is null as well:
  // 32 bytes at 0x0CFFFFF0 go byte by byte and continue at offset 0 of the next mirror.
  const GuestDecoded d = guest_decode(addr, len, GuestAccess::Write);
  window = d.window;
  offset = d.offset;
  switch (d.window) {
    case GuestWindow::OcRam: return &rt.oc_ram[d.offset];
    case GuestWindow::MainRam: return &rt.ram[d.offset];
    case GuestWindow::Vram: return &rt.vram[d.offset];
    case GuestWindow::SoundRam: return &rt.aica_ram[d.offset];
    default: return nullptr;
  }
}

void after_bulk(DCRuntime& rt, GuestWindow window, u32 offset, u64 len) {
  // Main RAM and on-chip RAM need no notice here; page marks are left to the caller.
  if (window == GuestWindow::Vram) pvr_note_vram_write(rt, offset, len);
  if (window == GuestWindow::SoundRam) note_sound_ram_store(rt, len);
}

}  // namespace

void dc_load_bytes(DCRuntime& rt, u32 addr, const u8* data, u64 len) {
  if (len == 0) return;
  if (!data) throw std::runtime_error("dc_load_bytes received null data");
  GuestWindow window;
  u32 offset;
  if (u8* dst = bulk_span(rt, addr, len, window, offset)) {
    // A main-RAM span copied here leaves ram_page_written as it was, unlike in
    // dc_device_load_bytes.
    std::memcpy(dst, data, len);
    after_bulk(rt, window, offset, len);
    return;
  }
  for (u64 i = 0; i < len; ++i) dc_write8(rt, addr + static_cast<u32>(i), data[i]);
}

void dc_device_load_bytes(DCRuntime& rt, u32 addr, const u8* data, u64 len) {
  if (len == 0) return;
  if (!data) throw std::runtime_error("dc_device_load_bytes received null data");
  GuestWindow window;
  u32 offset;
  if (u8* dst = bulk_span(rt, addr, len, window, offset)) {
    std::memcpy(dst, data, len);
    if (window == GuestWindow::MainRam) {
      // The last page is that of the last byte: two bytes at offset 0xFFF mark pages 0 and 1.
      // Without the - 1, a span ending at the top of RAM would mark a page beyond it.
      for (u64 page = offset >> 12; page <= (offset + len - 1) >> 12; ++page) rt.ram_page_written[page] = 1;
    }
    after_bulk(rt, window, offset, len);
    return;
  }
  // byte by byte through the memory map, which marks main-RAM pages itself
  for (u64 i = 0; i < len; ++i) dc_write8(rt, addr + static_cast<u32>(i), data[i]);
}

void dc_zero_bytes(DCRuntime& rt, u32 addr, u64 len) {
  if (len == 0) return;
  GuestWindow window;
  u32 offset;
  if (u8* dst = bulk_span(rt, addr, len, window, offset)) {
    std::memset(dst, 0, len);
    after_bulk(rt, window, offset, len);
    return;
  }
  // Unlike the span above, these stores go through translation when it is on.
  for (u64 i = 0; i < len; ++i) dc_write8(rt, addr + static_cast<u32>(i), 0);
}

std::string dc_read_c_string(DCRuntime& rt, u32 addr, u64 max) {
  std::string s;
  // The cap keeps a large max from reserving memory that a short string never needs.
  s.reserve(max < 256 ? max : 256);
  for (u64 i = 0; i < max; ++i) {
    // An ordinary guest load, so it is translated and can throw a memory fault.
    const char c = static_cast<char>(dc_read8(rt, addr + static_cast<u32>(i)));
    if (c == 0) return s;
    s.push_back(c);
  }
  throw std::runtime_error("Dreamcast C string exceeded maximum length");
}

bool main_ram_offset(u32 addr, u64 len, u64& offset) {
  const u32 p = physical_address(addr);
  if ((p >> 26) != 3) return false;
  const u32 o = p & 0xFFFFFFu;
  // Subtracting keeps the test from overflowing for a huge len. 0x8C010000 gives offset 0x10000;
  // offset is left untouched when the result is false.
  if (len > kRamSize - o) return false;
  offset = o;
  return true;
}

void bios_rom_write_ignored(DCRuntime& rt, u32 addr, u32 width, u32 value) {
  // The atomic add gives each store its own number, even with several threads.
  const u64 count = g_rom_writes.fetch_add(1) + 1;
  // The first 16 are logged, then only powers of two: 17 & 16 is not zero and stays silent, 32 &
  // 31 is zero and prints.
  if (count > 16 && (count & (count - 1)) != 0) return;
  dc_log_eprintf(
      "[MLV BIOS ROM] write ignored (read-only)%u | address=0x%08X physical=0x%08X value=0x%X pc=0x%08X "
      "count=%" PRIu64 "\n",
      width * 8, addr, physical_address(addr), value, guest_pc(rt), count);
}

u64 bios_rom_write_count() { return g_rom_writes.load(); }

void memory_fault(DCRuntime& rt, const char* message, u32 addr, u32 width) {
  // Without a tick context there are no registers to dump, and the thrown text is the whole
  // report.
  if (const SH4Context* c = dc_current_tick_context()) {
    dc_log_eprintf("[MLV SH4-FAULT] pc=0x%X pr=0x%X sr=0x%X gbr=0x%X fpul=0x%X fpscr=0x%X\n", c->pc, c->pr, c->sr,
                   c->gbr, c->fpul, c->fpscr);
    // each row whole, line end included, through the log streams
    for (unsigned row = 0; row < 4; ++row) {
      const unsigned n = row * 4;
      dc_log_eprintf("[MLV SH4-FAULT] R%u=0x%08X R%u=0x%08X R%u=0x%08X R%u=0x%08X\n", n, c->r[n], n + 1, c->r[n + 1],
                     n + 2, c->r[n + 2], n + 3, c->r[n + 3]);
    }
  }
  char tail[128];
  // The tail takes at most 77 characters, so it fits; the message is joined as a string and may
  // have any length.
  std::snprintf(tail, sizeof tail, ": address=0x%08X physical=0x%08X width=%u guest_pc=0x%08X", addr,
                physical_address(addr), width, guest_pc(rt));
  throw std::runtime_error(std::string(message) + tail);
}

}  // namespace maltavane_generated
