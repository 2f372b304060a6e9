// The BIOS command state and multi-sector transfers: request ids, one queued
// request at a time, and streamed reads into guest memory with their DMA-end
// interrupt. The runtime still decides what each command means.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/gdrom/core/gdrom_plugin.h"
#include "shared/devices/disc/user_data.h"

namespace mlv::gdplug {
namespace {

using maltavane_generated::MLVGDROMStatsV2;
using maltavane_generated::PluginMemorySpan;

// Keeps the single command record and moves guest data for it. A request is taken only while the
// status is idle and leaves it requested; the runtime then publishes its own version of the record
// or begins a multi-sector transfer. Each transfer call moves part of the data and advances the
// position until nothing remains, which makes the status complete. Abort, reset or a published
// idle state lets the next request in. The slots share the instance lock and mark their memory and
// interrupt calls to the host, so that faults from those calls reach it.
constexpr std::uint32_t kStatusIdle = 0;
constexpr std::uint32_t kStatusRequested = 1;
constexpr std::uint32_t kStatusComplete = 2;
constexpr std::uint32_t kStatusTransferring = 3;
// The same bit is raised after a DMA transfer and cleared by the acknowledge slot, so both must
// use this constant.
constexpr std::uint32_t kGdromDmaEndMask = 0x4000;

Instance* self(void* p) { return static_cast<Instance*>(p); }

// Writes upper-case digits without a prefix: 255 gives FF. Eight digits and the terminator fit the
// buffer.
std::string hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", v);
  return b;
}

// The start of the boot track once a map is loaded, otherwise the default of 150.
std::uint32_t reset_fad(const Instance& in) {
  return in.ready && !in.tracks.empty() ? in.tracks[in.boot_track].start_fad : kBootFadDefault;
}

// Runs a slot body under the lock. The plug-in's own exceptions end in a
// false result; an exception from a host service (a memory-map fault in
// write8) passes through to the host, the lock released on the way.
template <class F>
bool locked(void* p, F&& f) {
  if (!p) return false;
  Instance& in = *self(p);
  SlotLock lk(in);
  if (!lk.held()) return false;
  // Bodies set this just before a host memory or interrupt call and clear it right after. Without
  // it, a guest memory fault would be swallowed and reported as a plain false.
  bool in_host = false;
  try {
    return f(in, in_host);
  } catch (...) {
    if (in_host) throw;
    return false;
  }
}

bool v2_reset_command_state(void* p, std::uint32_t current_fad) {
  return locked(p, [&](Instance& in, bool&) {
    reset_command_state(in, current_fad);
    trace(in, "CMD reset current-fad=" + std::to_string(current_fad));
    return true;
  });
}

bool v2_request_command(void* p, std::uint32_t command, const std::uint32_t* params, std::uint32_t* out_id) {
  if (!params || !out_id) return false;
  return locked(p, [&](Instance& in, bool&) {
    MLVGDROMCommandStateV2& c = in.command;
    // A size word that does not match means the record was not set up, so it is rebuilt before its
    // status and next id are used.
    if (c.struct_size != sizeof(MLVGDROMCommandStateV2)) reset_command_state(in, reset_fad(in));
    if (c.status != kStatusIdle) return false;
    std::uint32_t id = c.next_request_id;
    // Zero and all ones are not handed out; all ones is what a reset record carries as its request
    // id. After id 0xFFFFFFFE the stored next id is 0xFFFFFFFF, so the following request gets 1.
    if (id == 0 || id == 0xFFFFFFFFu) id = 1;
    c.next_request_id = id + 1;
    c.request_id = id;
    c.command = command;
    // The length comes from the record, so the caller must supply as many words as c.params holds.
    std::memcpy(c.params, params, sizeof c.params);
    std::memset(c.result, 0, sizeof c.result);
    c.status = kStatusRequested;
    *out_id = id;
    ++in.commands;
    trace(in, "CMD request id=" + std::to_string(id) + " cmd=0x" + hex(command) + " p0=0x" + hex(params[0]) + " p1=0x" +
                  hex(params[1]) + " p2=0x" + hex(params[2]) + " p3=0x" + hex(params[3]));
    return true;
  });
}

bool v2_get_command_state(void* p, MLVGDROMCommandStateV2* out) {
  if (!out) return false;
  return locked(p, [&](Instance& in, bool&) {
    *out = in.command;
    out->struct_size = sizeof(MLVGDROMCommandStateV2);
    return true;
  });
}

// Replaces the whole record, status and callback included. A larger struct_size is accepted, but
// only the part known here is copied. The delegated flag affects nothing but its counter.
bool v2_publish_command_state(void* p, const MLVGDROMCommandStateV2* state, bool delegated) {
  if (!state || state->struct_size < sizeof(MLVGDROMCommandStateV2)) return false;
  return locked(p, [&](Instance& in, bool&) {
    const std::uint32_t previous = in.command.next_request_id;
    std::memcpy(&in.command, state, sizeof(MLVGDROMCommandStateV2));
    in.command.struct_size = sizeof(MLVGDROMCommandStateV2);
    // A published zero must not restart the id sequence: if the next id was 7 it stays 7, and 2 is
    // used only when there was none.
    if (in.command.next_request_id == 0) in.command.next_request_id = previous != 0 ? previous : 2;
    ++in.command_publishes;
    if (delegated) ++in.delegated;
    return true;
  });
}

bool v2_begin_multi(void* p, std::uint32_t fad, std::uint32_t sectors) {
  return locked(p, [&](Instance& in, bool&) {
    if (!in.ready) return false;
    // Multiplied in 64 bits so that the limit test sees the true size. With 2048-byte sectors,
    // 2097151 sectors fit, while 2097152 make exactly 2^32 bytes and are refused.
    const std::uint64_t bytes = static_cast<std::uint64_t>(sectors) * in.logical_sector_size;
    if (bytes > 0xFFFFFFFFu) return false;
    MLVGDROMCommandStateV2& c = in.command;
    c.multi_fad = fad;
    c.multi_offset = 0;
    c.multi_remaining = c.multi_total = static_cast<std::uint32_t>(bytes);
    // result[2] holds the bytes moved so far and result[3] is 1 while more remain. Zero sectors
    // complete at once, without a transfer call.
    c.result[2] = 0;
    c.result[3] = bytes > 0 ? 1 : 0;
    c.status = bytes > 0 ? kStatusTransferring : kStatusComplete;
    ++in.multi_begins;
    trace(in, "MULTI begin fad=" + std::to_string(fad) + " sectors=" + std::to_string(sectors) +
                  " bytes=" + std::to_string(bytes));
    return true;
  });
}

// The whole range is checked before anything is read: every sector in a data
// track of sound geometry. Returns the sectors touched.
bool range_ok(const Instance& in, std::uint32_t fad, std::uint32_t offset, std::uint32_t bytes,
              std::uint64_t& sectors) {
  sectors = 0;
  disc::UserDataWalk walk(in.tracks, in.logical_sector_size, fad, offset, bytes);
  disc::UserDataPiece piece;
  for (;;) {
    const disc::WalkStep step = walk.next(piece);
    if (step == disc::WalkStep::Done) return true;
    if (step != disc::WalkStep::Piece) return false;
    // A piece must end within the image, so a truncated image fails here, before the transfer
    // buffer is allocated.
    if (piece.file_offset + piece.bytes > in.image_bytes) return false;
    ++sectors;
  }
}

// Checks the request and range, finds the destination, reads everything into a buffer, writes it
// to the guest, and only then advances the record. Earlier failures leave position and remaining
// count unchanged, so the call can be repeated.
bool v2_multi_transfer(void* p, std::uint32_t dest, std::uint32_t bytes, bool dma) {
  return locked(p, [&](Instance& in, bool& in_host) {
    MLVGDROMCommandStateV2& c = in.command;
    // Asking for more than remains is refused outright, not cut down to fit.
    if (!in.ready || c.status != kStatusTransferring || bytes == 0 || bytes > c.multi_remaining) return false;
    const std::uint32_t logical = in.logical_sector_size;
    std::uint64_t sectors = 0;
    if (!range_ok(in, c.multi_fad, c.multi_offset, bytes, sectors)) return false;
    const PluginHostServices* s = in.services;
    if (!s) return false;

    // Where the bytes go: one mapped span of main RAM, or write8 byte by byte.
    std::uint8_t* span = nullptr;
    // Drops the top three address bits, so 0x8C010000 and 0x0C010000 are both recognised as the
    // same RAM.
    const std::uint32_t phys = dest & 0x1FFFFFFFu;
    // The end is computed in 64 bits and may touch the limit: 16 bytes at 0x0CFFFFF0 qualify, 17
    // do not and go through write8.
    if (phys >= 0x0C000000u && phys <= 0x0CFFFFFFu && static_cast<std::uint64_t>(phys) + bytes <= 0x0D000000u &&
        s->map_memory) {
      PluginMemorySpan m{};
      in_host = true;
      const bool mapped = s->map_memory(s->context, dest, bytes, &m);
      in_host = false;
      // The span is used only if it covers the whole transfer and has flag bit 2 set; otherwise
      // the code falls back to write8.
      if (mapped && m.host && (m.flags & 2u) && m.available >= bytes) span = m.host;
    }
    // Must run before the position advances, because the trace reports where the transfer started.
    const auto count_read = [&] {
      ++in.reads;
      in.read_sectors += sectors;
      in.read_bytes += bytes;
      trace(in, "READ fad=" + std::to_string(c.multi_fad) + " off=" + std::to_string(c.multi_offset) +
                    " bytes=" + std::to_string(bytes) + " sectors=" + std::to_string(sectors));
    };
    if (!span && !s->write8) {
      count_read();
      return false;
    }

    // The whole transfer is read before any of it reaches guest memory: a
    // read that fails part-way leaves the guest's memory as it was. The
    // range check above bounds it by the image.
    std::vector<std::uint8_t> staged(bytes);
    for (std::uint32_t done = 0; done < bytes;) {
      const std::uint32_t n = std::min(bytes - done, kTransferPiece);
      // Position counted from the start of the current sector. With 2048-byte sectors, offset 512
      // and 65536 bytes done, it is 66048: 32 sectors on, again at offset 512.
      const std::uint64_t at = static_cast<std::uint64_t>(c.multi_offset) + done;
      std::uint64_t touched = 0;
      // The quiet read is used so that a transfer of many pieces counts as one read.
      if (!read_user_data_quiet(in, static_cast<std::uint32_t>(c.multi_fad + at / logical),
                                static_cast<std::uint32_t>(at % logical), n, staged.data() + done, touched))
        return false;
      done += n;
    }
    count_read();
    if (span) {
      std::memcpy(span, staged.data(), bytes);
    } else {
      in_host = true;
      // A fault here leaves before the bookkeeping below: bytes already written stay, but the
      // record does not move.
      for (std::uint32_t i = 0; i < bytes; ++i) s->write8(s->context, dest + i, staged[i]);
      in_host = false;
    }

    // Carries whole sectors into the FAD: offset 1536 plus 1024 bytes is 2560, which is one sector
    // on at offset 512.
    const std::uint64_t t = static_cast<std::uint64_t>(c.multi_offset) + bytes;
    c.multi_fad += static_cast<std::uint32_t>(t / logical);
    c.multi_offset = static_cast<std::uint32_t>(t % logical);
    c.multi_remaining -= bytes;
    c.current_fad = c.multi_fad;
    c.result[2] = c.multi_total - c.multi_remaining;
    c.result[3] = c.multi_remaining > 0 ? 1 : 0;
    if (c.multi_remaining == 0) c.status = kStatusComplete;
    ++in.transfers;
    if (dma) {
      ++in.dma_transfers;
      if (s->raise_interrupt) {
        in_host = true;
        // Raised after the record is up to date. The lock is still held, so a host that calls back
        // into a slot on this thread is refused.
        s->raise_interrupt(s->context, 0, kGdromDmaEndMask);
        in_host = false;
        ++in.dma_irqs;
      }
    } else {
      ++in.pio_transfers;
    }
    trace(in, std::string(dma ? "DMA" : "PIO") + " transfer dest=0x" + hex(dest) + " bytes=" + std::to_string(bytes) +
                  " remaining=" + std::to_string(c.multi_remaining));
    return true;
  });
}

// Going straight to idle lets a new request in at once and makes further transfer calls fail. The
// position and the bytes moved so far are kept.
bool v2_abort_multi(void* p) {
  return locked(p, [&](Instance& in, bool&) {
    in.command.multi_remaining = 0;
    in.command.result[3] = 0;
    in.command.status = kStatusIdle;
    trace(in, "MULTI abort");
    return true;
  });
}

// Only stores the pair in the command record; a reset clears it and a published state overwrites
// it.
bool v2_set_callback(void* p, std::uint32_t callback, std::uint32_t arg) {
  return locked(p, [&](Instance& in, bool&) {
    in.command.callback = callback;
    in.command.callback_arg = arg;
    return true;
  });
}

bool v2_dma_end_ack(void* p) {
  return locked(p, [&](Instance& in, bool& in_host) {
    const PluginHostServices* s = in.services;
    if (s && s->clear_interrupt) {
      in_host = true;
      s->clear_interrupt(s->context, 0, kGdromDmaEndMask);
      in_host = false;
    }
    // Counted even when the host offers no way to clear the interrupt.
    ++in.dma_acks;
    trace(in, "DMA IRQ ack");
    return true;
  });
}

// These counts belong to the instance, so rebuilding the command record does not clear them.
bool v2_get_stats(void* p, MLVGDROMStatsV2* out) {
  if (!out) return false;
  return locked(p, [&](Instance& in, bool&) {
    *out = MLVGDROMStatsV2{128,
                           3,
                           in.maps,
                           in.reads,
                           in.read_sectors,
                           in.read_bytes,
                           in.toc_builds,
                           in.session_queries,
                           in.commands,
                           in.command_publishes,
                           in.multi_begins,
                           in.transfers,
                           in.dma_transfers,
                           in.pio_transfers,
                           in.dma_irqs,
                           in.dma_acks,
                           in.delegated};
    return true;
  });
}

// Entries are matched by position and must keep the order of the GDROMControlV2 declaration.
const GDROMControlV2 kControlV2 = {
    0x20000,
    0x58,
    v2_reset_command_state,
    v2_request_command,
    v2_get_command_state,
    v2_publish_command_state,
    v2_begin_multi,
    v2_multi_transfer,
    v2_abort_multi,
    v2_set_callback,
    v2_dma_end_ack,
    v2_get_stats,
};

}  // namespace

const GDROMControlV2* control_v2() { return &kControlV2; }

}  // namespace mlv::gdplug
