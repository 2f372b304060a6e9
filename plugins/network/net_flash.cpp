// The console-ID record in the runtime's flash image, repaired once per
// state before the guest's network software reads it, and the submit trace:
// a timed window of sampled log lines opened by START while connected.
#include <cstring>

#include "net_state.h"
#include "platform/file.h"

namespace mlv::netplug {

namespace {

// The record and its mirror sit 0xA0 bytes apart and get the same ten-byte layout, so a reader of
// either copy finds the same ID and checksum.
constexpr std::size_t kFlashSize = 131072;
constexpr std::size_t kIdRecord = 0x1A056;
constexpr std::size_t kIdMirror = 0x1A0F6;

// Layout from `at`: the inverted sum, the sum, six ID bytes, then 0xFE at offset 9. Offset 8 is
// not written and keeps what the image held.
void write_record(u8* f, std::size_t at, const u8* id, u8 sum) {
  f[at] = static_cast<u8>(~sum);
  f[at + 1] = sum;
  std::memcpy(f + at + 2, id, 6);
  f[at + 9] = 0xFE;
}

// The slot order is a contract: the kLabels table and the numbered slots in the trace lines below
// index by it, so a new or moved counter must change in all of them.
void snapshot(const DCRuntime* rt, u64 out[6]) {
  out[0] = rt->modem_counters[kCtrDataTx];
  out[1] = rt->modem_counters[kCtrPppIn];
  out[2] = rt->modem_counters[kCtrIpv4];
  out[3] = rt->modem_counters[kCtrTcp];
  out[4] = rt->flash_program_calls;
  out[5] = rt->vmu_block_writes;
}

std::string v42_line(const NetModemState& s) {
  // Sequence numbers run modulo 128, so the mask keeps the outstanding count right across the
  // wrap: vs=2 and va=126 give 4.
  return std::to_string(s.vs) + "/" + std::to_string(s.va) + "/" + std::to_string(s.vr) +
         " out=" + std::to_string((s.vs - s.va) & 0x7F);
}

std::string v42_counters(const NetModemState& s, bool full) {
  std::string t = " crc=" + std::to_string(s.v42_fcs_errors);
  if (full) t += " abort=" + std::to_string(s.v42_aborts);
  t += " rr=" + std::to_string(s.v42_rr) + " rnr=" + std::to_string(s.v42_rnr) + " rej=" + std::to_string(s.v42_rej) +
       " retx=" + std::to_string(s.v42_retx);
  if (full) t += " acked=" + std::to_string(s.v42_acked);
  return t;
}

}  // namespace

void net_flash_repair(DCRuntime* rt, NetModemState& s) {
  // An image not loaded yet leaves the flag clear, so a later activation tries again. Once set,
  // further register writes pass through here at no cost.
  if (s.flash_repaired || !rt->flash_loaded) return;
  s.flash_repaired = true;
  u8* f = rt->flash;
  // The save below writes kFlashSize bytes from this array, so the two sizes must agree.
  static_assert(sizeof(rt->flash) == kFlashSize);
  bool blank = true;
  // Only six 0xFF bytes count as blank; an ID with even one other byte is kept and merely gets its
  // checksum and mirror rewritten.
  for (int i = 0; i < 6; ++i) blank = blank && f[kIdRecord + 2 + i] == 0xFF;
  if (blank) {
    static constexpr u8 kId[6] = {'M', 'L', 'V', '1', 0x32, 0x01};
    std::memcpy(f + kIdRecord + 2, kId, 6);
  }
  // The local copy is needed because write_record copies to the very bytes the ID came from, and
  // memcpy must not have overlapping ranges.
  u8 id[6];
  std::memcpy(id, f + kIdRecord + 2, 6);
  u8 sum = 0;
  // The sum wraps at eight bits. For the built-in ID the bytes add up to 0x153, so sum is 0x53 and
  // its inverse 0xAC.
  for (u8 b : id) sum = static_cast<u8>(sum + b);
  write_record(f, kIdRecord, id, sum);
  write_record(f, kIdMirror, id, sum);
  // Marked dirty before the save and cleared only when the save succeeds, so an empty path or a
  // failed write leaves the repair flagged as unsaved.
  rt->flash_dirty = 1;
  if (!rt->flash_path.empty()) {
    // Replaced whole or not at all: a failed save leaves the old file as it was.
    std::string error;
    if (platform::write_file_atomic(rt->flash_path, f, kFlashSize, &error)) {
      rt->flash_dirty = 0;
      rt->flash_saves += 1;
    } else {
      net_log("[NET FLASH] warning: could not save " + rt->flash_path + (error.empty() ? "" : ": " + error) +
              "; the repaired image stays unsaved");
    }
  }
  net_log("[NET FLASH] Tiddle console-id/checksum + mirror repaired lazily at first modem access");
}

void net_submit_trace(DCRuntime* rt, NetModemState& s, u64 now) {
  const u16 b = rt->maple_input_buttons;
  // Fires on the press edge only: a button held since before the connection does not open a
  // window, while a second press during an open one restarts it with fresh counts and snapshots.
  if (s.line_state == kLineConnected && (b & 0x0008) && !(s.last_buttons & 0x0008)) {
    s.trace_open = true;
    s.trace_end = now + 600000000;
    // The first sample falls in this same call and finds nothing changed since the snapshots just
    // taken, so it logs nothing and only sets the next sample time.
    s.trace_next_sample = now;
    s.trace_samples = s.trace_tx_lines = 0;
    s.trace_pc = rt->cur_block_pc;
    snapshot(rt, s.snap_start);
    snapshot(rt, s.snap_last);
    net_log("[SUBMIT TRACE] START down | pc=0x" + hex(s.trace_pc) +
            " | maple-changes=" + std::to_string(rt->maple_input_changes) + " | tx=" + std::to_string(s.snap_start[0]) +
            " ppp=" + std::to_string(s.snap_start[1]) + " ip=" + std::to_string(s.snap_start[2]) +
            " tcp=" + std::to_string(s.snap_start[3]));
  }
  // Stored before the early return, so the edge test stays right while no window is open.
  s.last_buttons = b;
  s.last_changes = rt->maple_input_changes;
  if (!s.trace_open) return;
  const u32 pc = rt->cur_block_pc;
  u64 c[6];
  snapshot(rt, c);
  // The end is tested before sampling, and the closing line gives totals since START, not since
  // the last sample.
  if (now >= s.trace_end) {
    static const char* const kLabels[6] = {" | dtx=", " dppp=", " dip=", " dtcp=", " dflash=", " dvmu="};
    std::string line = "[SUBMIT TRACE] window end | pc=0x" + hex(pc);
    for (int i = 0; i < 6; ++i) line += kLabels[i] + std::to_string(c[i] - s.snap_start[i]);
    net_log(line + " | v42=" + v42_line(s) + v42_counters(s, true));
    s.trace_open = false;
    return;
  }
  if (now < s.trace_next_sample) return;
  s.trace_next_sample = now + 4000000;
  // Only a move to another 256-byte page counts as a change: 0x1010 to 0x10F0 does not, 0x10F0 to
  // 0x1100 does.
  bool changed = (pc >> 8) != (s.trace_pc >> 8);
  for (int i = 0; i < 6; ++i) changed = changed || c[i] != s.snap_last[i];
  // A window has room for about 150 sample points (600000000 / 4000000), so this cap can end the
  // lines before the window closes.
  if (changed && s.trace_samples < 96) {
    s.trace_samples += 1;
    net_log("[SUBMIT TRACE] sample#" + std::to_string(s.trace_samples) + " pc=0x" + hex(pc) + " buttons=0x" + hex(b) +
            " tx=" + std::to_string(c[0]) + " ppp=" + std::to_string(c[1]) + " ip=" + std::to_string(c[2]) +
            " tcp=" + std::to_string(c[3]) + " flash=" + std::to_string(c[4]) + " vmu=" + std::to_string(c[5]) +
            " | v42=" + v42_line(s) + " ready=" + (s.peer_ready ? "1" : "0") + v42_counters(s, false));
  }
  // Updated even when no line was logged, so each sample is compared with the one before it.
  s.trace_pc = pc;
  std::memcpy(s.snap_last, c, sizeof c);
}

void net_trace_tx_byte(DCRuntime* rt, NetModemState& s, u8 value) {
  // Sixteen lines for each window; START sets the count back to zero.
  if (!s.trace_open || s.trace_tx_lines >= 16) return;
  s.trace_tx_lines += 1;
  net_log("[SUBMIT TRACE] TBUFFER byte#" + std::to_string(s.trace_tx_lines) + " pc=0x" + hex(rt->cur_block_pc) +
          " value=0x" + hex(value));
}

}  // namespace mlv::netplug
