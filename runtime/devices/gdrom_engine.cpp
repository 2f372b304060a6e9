// The GD-ROM command engine: decodes and runs the queued command, one per
// exec-server call. CD-DA commands go to the disc plug-in's player when it
// offers one, to the built-in player otherwise.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/hex.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/gdrom_cdda.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {
namespace {

// The commands of the send-command call; every other code is refused.
enum Command : u32 {
  // Both plain reads share one path and finish within a single exec-server call.
  kRead = 0x10,
  kRead2 = 0x11,
  kToc = 0x12,
  kToc2 = 0x13,
  kPlayTracks = 0x14,
  kPlaySectors = 0x15,
  kPause = 0x16,
  kRelease = 0x17,
  kCddaInit = 0x18,
  kDmaAbort = 0x19,
  kSeek = 0x1B,
  // The three stream reads only set up a transfer. The data moves later, piece by piece, through
  // the DMA and PIO calls of the BIOS interface.
  kStreamRead = 0x1C,
  // Commands of this kind are accepted and complete with no other effect; leaving them out of the
  // switch would make them throw.
  kNoEffect1D = 0x1D,
  kModeRequest = 0x1E,
  kNoEffect1F = 0x1F,
  kStop = 0x21,
  kSubcode = 0x22,
  kNoEffect23 = 0x23,
  kStatus = 0x24,
  kStreamRead2 = 0x26,
  kStreamRead3 = 0x27,
  kVersion = 0x28,
};

std::string hex(u32 v) { return dc_hex_digits(v); }

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Drops all timing carried over from earlier playback. Play, stop and CD-DA init use it; pause,
// release and seek zero only cdda_host_last_ns and so keep both remainders.
void clear_cdda_clocks(GDHleState& gd) {
  gd.cdda_guest_remainder = 0;
  gd.cdda_host_last_ns = 0;
  gd.cdda_host_remainder = 0;
}

// A CD-DA command on the plug-in's player: the call, then the full pull.
template <class Op>
void on_plugin_player(DCRuntime& rt, Op op, const char* message) {
  // The pull runs only if the call succeeded. Either failure throws the same message, because the
  // record would no longer match the plug-in's player.
  if (!op() || !gd_pull_plugin_cdda_state(rt)) fail(message);
}

// Status byte of the subcode reply: 0x11 playing, 0x12 paused, 0x13 played to the end, 0x15 none
// of these. Paused is looked at only while playing is set.
u8 audio_status(const GDHleState& gd) {
  if (gd.cdda_playing) return gd.cdda_paused ? 0x12 : 0x11;
  return gd.cdda_ended ? 0x13 : 0x15;
}

// Multiplies in 64 bits so that an oversized request throws and does not wrap to a small size.
// With 2048-byte sectors, 0x1FFFFF sectors give 0xFFFFF800 and pass, while 0x200000 give 2^32 and
// are refused.
u32 checked_read_size(u32 sectors, u32 sector_size) {
  const u64 size = static_cast<u64>(sectors) * sector_size;
  if (size > 0xFFFFFFFFull) fail("GD-ROM read request is too large");
  return static_cast<u32>(size);
}

const char kVersionText[] = "GDC Version 1.10 1999-03-31 ";
// The version command copies exactly 28 bytes, without the closing zero. The check keeps the text
// and that fixed length together.
static_assert(sizeof kVersionText - 1 == 28);

}  // namespace

// Runs the command in gd.command; the caller has made sure that one is waiting. Cases that break
// reach the shared completion at the end. Stream reads and a refused PLAY_TRACKS set a status of
// their own and return early.
bool gd_execute_command(DCRuntime& rt) {
  ++rt.gd_request_counts[kGdExecs];
  GDHleState& gd = rt.gd;
  // Code and parameters are copied out first, because a pull in one of the cases below may
  // overwrite the record.
  const u32 code = gd.command;
  const u32 p0 = gd.params[0], p1 = gd.params[1], p2 = gd.params[2], p3 = gd.params[3];
  const bool phase2 = dc_plugin_gdrom_phase2_available(rt);
  const bool phase3 = dc_plugin_gdrom_phase3_available(rt);
  // Becomes false once the plug-in's player has carried out the command itself; the final publish
  // is told so.
  bool delegated = true;

  switch (code) {
    case kRead:
    case kRead2: {
      // Disc addresses are 24 bits wide here and the top byte is dropped: 0x4100B05E reads sector
      // 45150.
      const u32 fad = p0 & 0xFFFFFFu;
      const u32 size = checked_read_size(p1, rt.gd_sector_size);
      // A count of zero reads nothing and still completes, with a size of 0.
      if (p1 != 0) {
        std::cout << "[GDROM] READ fad=" << fad << " count=" << p1 << " dest=0x" << hex(p2) << '\n';
        gd_read_user_data(rt, fad, 0, size, p2);
      }
      gd.result[3] = 0;
      gd.result[2] = size;
      break;
    }
    case kToc:
    case kToc2:
      gd_write_toc(rt, p0, p1);
      // 102 words, so 408 bytes.
      gd.result[2] = kGdTocWords * 4;
      break;
    case kPlayTracks: {
      clear_cdda_clocks(gd);
      // Track numbers use the low byte of their parameter, the repeat count the low four bits.
      const u32 first = p0 & 0xFF, last = p1 & 0xFF, repeat = p2 & 0xF;
      bool ok;
      if (phase3) {
        ok = dc_plugin_gdrom_cdda_play_tracks(rt, first, last, repeat);
        // A refusal by the plug-in is a normal answer and is handled below. A play that was
        // accepted but whose state cannot be pulled throws.
        if (ok && !gd_pull_plugin_cdda_state(rt)) fail("mlv_gdrom phase3 PLAY_TRACKS state unavailable");
        delegated = !ok;
      } else {
        ok = gd_cdda_play_tracks(rt, first, last, repeat);
      }
      if (!ok) {
        // The guest learns of the refusal through check_command, which reports the error status
        // once and then frees the drive.
        gd.status = kGdStatusError;
        gd.command = 0;
        return gd_publish_command_state(rt, true);
      }
      break;
    }
    case kPlaySectors:
      clear_cdda_clocks(gd);
      if (phase3) {
        on_plugin_player(
            rt, [&] { return dc_plugin_gdrom_cdda_play_sectors(rt, p0, p1, p2 & 0xF); },
            "mlv_gdrom phase3 PLAY_SECTORS failed");
        delegated = false;
      } else {
        gd_cdda_play_sectors(rt, p0 & 0xFFFFFFu, p1 & 0xFFFFFFu, p2 & 0xF);
      }
      break;
    case kPause:
      gd.cdda_host_last_ns = 0;
      if (phase3) {
        on_plugin_player(
            rt, [&] { return dc_plugin_gdrom_cdda_pause(rt); }, "mlv_gdrom phase3 PAUSE failed");
        delegated = false;
      } else {
        mlv::gdrom::cdda_pause(gd_cdda_player_view(gd));
      }
      break;
    case kRelease:
      gd.cdda_host_last_ns = 0;
      if (phase3) {
        on_plugin_player(
            rt, [&] { return dc_plugin_gdrom_cdda_release(rt); }, "mlv_gdrom phase3 RELEASE failed");
        delegated = false;
      } else if (gd.cdda_playing) {
        mlv::gdrom::cdda_release(gd_cdda_player_view(gd));
        rt.tick_quiet_until = 0;
      }
      break;
    case kCddaInit:
      // Ends a stream read as well: with nothing remaining, transfer refuses every further piece.
      gd.multi_remaining = 0;
      gd.callback = 0;
      clear_cdda_clocks(gd);
      if (phase3) {
        on_plugin_player(
            rt, [&] { return dc_plugin_gdrom_cdda_reset(rt, rt.gd_lead_in); },
            "mlv_gdrom phase3 CDDA init reset failed");
        delegated = false;
      } else {
        gd_cdda_stop(rt);
      }
      break;
    case kDmaAbort:
      if (phase2) {
        // Depends on the command interface, not on the audio player, because the stream state
        // belongs to the former.
        if (!dc_plugin_gdrom_abort_multi(rt) || !gd_pull_plugin_command_state(rt))
          fail("mlv_gdrom phase2 DMA abort failed");
      } else {
        gd.multi_remaining = 0;
      }
      break;
    case kSeek: {
      gd.cdda_host_last_ns = 0;
      const u32 fad = p0 & 0xFFFFFFu;
      if (phase3) {
        on_plugin_player(
            rt, [&] { return dc_plugin_gdrom_cdda_seek(rt, fad); }, "mlv_gdrom phase3 SEEK failed");
        delegated = false;
      } else {
        GDCddaSource src(rt);
        mlv::gdrom::cdda_seek(gd_cdda_player_view(gd), gd_cdda_view(gd), src, fad);
      }
      break;
    }
    case kStreamRead:
    case kStreamRead2:
    case kStreamRead3: {
      const u32 fad = p0 & 0xFFFFFFu;
      if (phase2) {
        // The pull fetches the status and results the plug-in chose, the same fields the built-in
        // branch sets by hand.
        if (!dc_plugin_gdrom_begin_multi(rt, fad, p1) || !gd_pull_plugin_command_state(rt))
          fail("mlv_gdrom phase2 failed to begin multi-transfer");
      } else {
        const u32 size = checked_read_size(p1, rt.gd_sector_size);
        gd.multi_fad = fad;
        gd.multi_offset = 0;
        gd.multi_remaining = gd.multi_total = size;
        gd.result[2] = 0;
        // An empty stream completes at once. Otherwise the status stays transferring until
        // transfer has delivered the last byte.
        gd.result[3] = size != 0 ? 1 : 0;
        gd.status = size != 0 ? kGdStatusTransferring : kGdStatusComplete;
      }
      gd.command = 0;
      // Returns here because the shared ending would mark the stream complete before a single byte
      // had moved.
      return gd_publish_command_state(rt, true);
    }
    case kNoEffect1D:
    case kNoEffect1F:
    case kNoEffect23: break;
    case kModeRequest:
      dc_write32(rt, p0, 0);
      dc_write32(rt, p0 + 4, 0);
      dc_write32(rt, p0 + 8, 0x39);
      dc_write32(rt, p0 + 12, 0);
      // Set to 10 although four words, 16 bytes, are written; the status command reports the same
      // number.
      gd.result[2] = 10;
      break;
    case kStop:
      clear_cdda_clocks(gd);
      if (phase3) {
        on_plugin_player(
            rt, [&] { return dc_plugin_gdrom_cdda_stop(rt); }, "mlv_gdrom phase3 STOP failed");
        delegated = false;
      } else {
        gd_cdda_stop(rt);
      }
      break;
    case kSubcode:
      ++gd.subcode_requests;
      // The whole buffer is zeroed first, then as much of the four-byte header as fits: a size of
      // 2 gets bytes 0 and 1 only. Byte 3 holds the low eight bits of the size, so 100 gives 0x64.
      if (p2 != 0 && p1 != 0) {
        dc_zero_bytes(rt, p2, p1);
        dc_write8(rt, p2, 0);
        if (p1 > 1) dc_write8(rt, p2 + 1, audio_status(gd));
        if (p1 > 2) dc_write8(rt, p2 + 2, 0);
        if (p1 > 3) dc_write8(rt, p2 + 3, static_cast<u8>(p1));
      }
      gd.result[2] = p1;
      break;
    case kStatus: {
      ++gd.status_requests;
      const GDDiscTrack* t = gd_find_track_by_fad(rt, gd.current_fad);
      // Each of the four outputs is optional and skipped when its address is null. Here the repeat
      // count sits above the state: playing with repeat 2 gives 0x203.
      if (p0) dc_write32(rt, p0, (gd.cdda_playing && !gd.cdda_paused ? 3u : 1u) | (gd.cdda_repeat & 0xFu) << 8);
      // 0xAA stands in when the position lies in no track.
      if (p1) dc_write32(rt, p1, t ? t->number : 0xAAu);
      // A track with a nonzero mode sets the 0x40 bit of the top byte: sector 45150 there gives
      // 0x4100B05E. Without a track the value is formed as for mode 0.
      if (p2) dc_write32(rt, p2, (t && t->mode != 0 ? 0x41000000u : 0x01000000u) | (gd.current_fad & 0xFFFFFFu));
      if (p3) dc_write32(rt, p3, 1);
      gd.result[2] = 10;
      break;
    }
    case kVersion:
      if (p0) dc_device_load_bytes(rt, p0, reinterpret_cast<const u8*>(kVersionText), 28);
      break;
    // Throws before the completion below, so an unknown command is neither marked complete nor
    // published.
    default: fail("GD-ROM HLE command 0x" + hex(code) + " is not implemented");
  }

  // Shared ending of the cases that break. The command is cleared and the status set before the
  // publish, so the plug-in receives the finished state.
  gd.status = kGdStatusComplete;
  gd.command = 0;
  return gd_publish_command_state(rt, delegated);
}

}  // namespace maltavane_generated
