// The BIOS GD-ROM system call: send, check and execute commands, streamed
// transfers by DMA or PIO, and the drive's small state queries. With a disc
// plug-in that offers its command interface the plug-in's state is the one
// that counts: it is pulled before each step and published after each change.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/hex.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {
namespace {

std::string hex(u32 v) { return dc_hex_digits(v); }

// Request lines printed in full, per machine.
constexpr u64 kGdRequestLines = 32;

// Ends the guest call with an exception. The code uses it where going on would leave the drive
// record and the plug-in disagreeing, while ordinary refusals go back to the guest in R0.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Values the guest passes in R7. native_bios_gdrom refuses everything above kCheckPioTransfer, so
// that entry has to stay the largest; a function added behind it needs the bound moved as well.
enum Function : u32 {
  kSendCommand = 0,
  kCheckCommand = 1,
  kExecServer = 2,
  kInit = 3,
  kCheckDrive = 4,
  kG1DmaEnd = 5,
  kDmaTransfer = 6,
  kCheckDmaTransfer = 7,
  kAbortCommand = 8,
  kReset = 9,
  kSectorMode = 10,
  kSetCallback = 11,
  kPioTransfer = 12,
  kCheckPioTransfer = 13,
};

// Working set of one system call. phase2 is sampled once when the call is set up, so a call stays
// with either the plug-in or the built-in state from start to end. gd refers to rt.gd itself, not
// to a copy.
struct Call {
  DCRuntime& rt;
  GDHleState& gd;
  const bool phase2;

  // Does nothing without the plug-in's command interface. With it, a failed pull throws, because
  // every decision after it would rest on old state.
  void pull(const char* which) {
    if (phase2 && !gd_pull_plugin_command_state(rt))
      fail(std::string("mlv_gdrom phase2 ") + which + " state unavailable");
  }

  // Queues a command and returns its id, or 0 when it is refused. Only an idle drive accepts one,
  // so a finished command blocks the next until check_command has collected it. Nothing runs here;
  // the exec-server call does the work.
  u32 send_command(u32 command, u32 params_addr) {
    pull("command");
    if (gd.status != kGdStatusIdle) return 0;
    u32 words[4] = {};
    // A null parameter address is allowed and leaves all four words zero.
    if (params_addr != 0)
      for (u32 i = 0; i < 4; ++i) words[i] = dc_read32(rt, params_addr + 4 * i);
    u32 id = 0;
    if (phase2) {
      if (!dc_plugin_gdrom_request_command(rt, command, words, id) || !gd_pull_plugin_command_state(rt)) return 0;
    } else {
      for (u32 i = 0; i < 4; ++i) {
        gd.params[i] = words[i];
        // Cleared so that a check made before the command runs reads zeros and not the results of
        // the previous one.
        gd.result[i] = 0;
      }
      id = gd.next_request_id;
      // 0 is the refusal value and 0xFFFFFFFF marks "no request", so neither may be handed out.
      // After id 0xFFFFFFFE the counter holds 0xFFFFFFFF, the next request gets 1 and the counter
      // goes on at 2.
      if (id == 0 || id == 0xFFFFFFFFu) id = 1;
      gd.next_request_id = id + 1;
      gd.request_id = id;
      gd.command = command;
      gd.status = kGdStatusRequested;
    }
    const u64 n = ++rt.gd_request_counts[kGdRequests];
    // A game polls with requests all the time: the first ones are printed,
    // the rest only counted (requests= of the drive's statistics line).
    if (n > kGdRequestLines) {
      // True for request 33 alone, so the notice appears once.
      if (n == kGdRequestLines + 1)
        std::cout << "[GDROM] request lines stop after #" << kGdRequestLines
                  << "; later requests are only counted (requests= in the GD-ROM statistics)\n";
      return id;
    }
    std::cout << "[GDROM] request #" << n << " id=" << gd.request_id << " cmd=0x" << hex(gd.command) << " p0=0x"
              << hex(gd.params[0]) << " p1=0x" << hex(gd.params[1]) << " p2=0x" << hex(gd.params[2]) << " p3=0x"
              << hex(gd.params[3]) << (phase2 ? " [plugin-state]" : " [fallback-state]") << '\n';
    return id;
  }

  // Reports the state of request id. The four result words are written before the id is looked at,
  // so a caller with a stale id still receives them.
  u32 check_command(u32 id, u32 status_addr) {
    pull("command");
    if (status_addr != 0)
      for (u32 i = 0; i < 4; ++i) dc_write32(rt, status_addr + 4 * i, gd.result[i]);
    // These two states are returned whatever id was given; the id only matters once a command has
    // run.
    if (gd.status == kGdStatusIdle || gd.status == kGdStatusRequested) return gd.status;
    if (gd.request_id != id) return 0;
    const u32 status = gd.status;
    // An end state is reported once: the drive turns idle and the id is dropped, which lets
    // send_command accept again. A transferring request keeps both, since transfer still checks
    // them.
    if (status != kGdStatusTransferring) {
      gd.status = kGdStatusIdle;
      gd.request_id = 0xFFFFFFFFu;
      // Without this publish the next pull would bring the finished status back.
      if (phase2 && !gd_publish_command_state(rt, false)) fail("mlv_gdrom phase2 completion acknowledge failed");
    }
    return status;
  }

  // Moves the next piece of a stream read. args_addr points at two words, destination and byte
  // count; the answer is 0 when the piece was taken and 0xFFFFFFFF when it was refused. In the
  // built-in drive the copy is finished on return, and dma only decides whether the end interrupt
  // is raised.
  u32 transfer(u32 id, u32 args_addr, bool dma) {
    pull("transfer");
    if (args_addr == 0) return 0xFFFFFFFFu;
    const u32 dest = dc_read32(rt, args_addr);
    const u32 bytes = dc_read32(rt, args_addr + 4);
    // A piece larger than the rest is refused whole, not shortened.
    if (id != gd.request_id || gd.status != kGdStatusTransferring || bytes == 0 || bytes > gd.multi_remaining)
      return 0xFFFFFFFFu;
    if (phase2) {
      if (!dc_plugin_gdrom_multi_transfer(rt, dest, bytes, dma) || !gd_pull_plugin_command_state(rt))
        fail("mlv_gdrom phase2 multi-transfer failed");
      return 0;
    }
    gd_read_user_data(rt, gd.multi_fad, gd.multi_offset, bytes, dest);
    // Summed in 64 bits so that it cannot wrap. With 2048-byte sectors, offset 2000 and 100 bytes
    // give 2100: one sector further, offset 52.
    const u64 offset = static_cast<u64>(gd.multi_offset) + bytes;
    gd.multi_fad += static_cast<u32>(offset / rt.gd_sector_size);
    gd.multi_offset = static_cast<u32>(offset % rt.gd_sector_size);
    gd.multi_remaining -= bytes;
    // Bytes delivered so far, then a flag for more to come: 4096 in total with 1024 left gives
    // 3072 and 1.
    gd.result[2] = gd.multi_total - gd.multi_remaining;
    gd.result[3] = gd.multi_remaining != 0 ? 1 : 0;
    if (gd.multi_remaining == 0) gd.status = kGdStatusComplete;
    if (dma) {
      // Raised for each DMA piece, not just the last, and after the data and the new position are
      // in place.
      holly_raise(rt, kHollyNrmGdromDmaEnd);
    }
    return 0;
  }

  // Answers 1 for every status except transferring, so an idle or failed drive also reads as done.
  // The count written is what the guest has not yet asked for.
  u32 check_transfer(u32 remaining_addr) {
    pull("check");
    if (remaining_addr != 0) dc_write32(rt, remaining_addr, gd.multi_remaining);
    return gd.status == kGdStatusTransferring ? 0 : 1;
  }
};

}  // namespace

// Checks the call, runs it on the Call helpers and leaves the answer in R0. Unsupported numbers
// throw before any state is touched.
void native_bios_gdrom(SH4Context& ctx, DCRuntime& rt) {
  const u32 r4 = ctx.r[4], r5 = ctx.r[5], r6 = ctx.r[6], r7 = ctx.r[7];
  if (r6 != 0) fail("GD-ROM HLE unsupported superfunction r6=0x" + hex(r6) + " r7=0x" + hex(r7));
  if (r7 > kCheckPioTransfer)
    fail("GD-ROM HLE syscall r7=0x" + hex(r7) + " is not implemented (r4=0x" + hex(r4) + " r5=0x" + hex(r5) + ")");

  Call c{rt, rt.gd, dc_plugin_gdrom_phase2_available(rt)};
  GDHleState& gd = rt.gd;
  u32 r0 = 0;
  switch (r7) {
    case kSendCommand: r0 = c.send_command(r4, r5); break;
    case kCheckCommand: r0 = c.check_command(r4, r5); break;
    case kExecServer:
      c.pull("exec");
      // Runs only a command that is waiting, so repeated exec-server calls do not run it twice.
      if (gd.status == kGdStatusRequested) gd_execute_command(rt);
      break;
    case kInit:
      // The local record is reset first and the plug-in after it; the pull that follows then makes
      // the two agree.
      gd_reset_state(rt);
      if (c.phase2) {
        const u32 fad = rt.gd_disc_map_loaded ? rt.gd_lead_in : 150;
        if (!dc_plugin_gdrom_reset_command_state(rt, fad) || !gd_pull_plugin_command_state(rt))
          fail("mlv_gdrom phase2 init reset failed");
        // The plug-in's player is reset too, so that both sides read idle
        // rather than the plug-in playing on unclocked and unheard.
        if (dc_plugin_gdrom_phase3_available(rt) &&
            (!dc_plugin_gdrom_cdda_reset(rt, fad) || !gd_pull_plugin_cdda_state(rt)))
          fail("mlv_gdrom phase3 init reset failed");
      }
      break;
    case kCheckDrive:
      ++gd.drive_polls;
      if (r4 != 0) {
        // 3 while disc audio is running, 1 when it is paused or not playing. Answered from the
        // record as it stands, without a pull.
        dc_write32(rt, r4, gd.cdda_playing && !gd.cdda_paused ? 3 : 1);
        dc_write32(rt, r4 + 4, 0x80);
      }
      break;
    case kG1DmaEnd:
      c.pull("command");
      gd.callback = r4;
      gd.callback_arg = r5;
      if (c.phase2) {
        if (!dc_plugin_gdrom_set_callback(rt, r4, r5) || !dc_plugin_gdrom_dma_end_ack(rt) ||
            !gd_pull_plugin_command_state(rt))
          fail("mlv_gdrom phase2 G1 DMA end failed");
      } else {
        // Takes back the interrupt that a DMA piece raised in transfer.
        holly_clear_pending(rt, HollyWord::Normal, kHollyNrmGdromDmaEnd);
      }
      break;
    case kDmaTransfer: r0 = c.transfer(r4, r5, true); break;
    case kPioTransfer: r0 = c.transfer(r4, r5, false); break;
    case kCheckDmaTransfer:
    case kCheckPioTransfer: r0 = c.check_transfer(r5); break;
    case kAbortCommand:
      c.pull("command");
      if (c.phase2) {
        if (!dc_plugin_gdrom_abort_multi(rt) || !gd_pull_plugin_command_state(rt))
          fail("mlv_gdrom phase2 read abort failed");
      } else {
        // With nothing remaining and the status idle, transfer refuses further pieces of the
        // aborted read.
        gd.multi_remaining = 0;
        gd.status = kGdStatusIdle;
      }
      break;
    case kReset:
      // Drops the request but leaves the callback and the id counter alone, unlike the init call,
      // which resets the whole record.
      gd.request_id = 0xFFFFFFFFu;
      gd.status = kGdStatusIdle;
      gd.command = 0;
      gd.multi_remaining = 0;
      if (c.phase2 && !gd_publish_command_state(rt, false)) fail("mlv_gdrom phase2 reset publish failed");
      break;
    case kSectorMode: break;
    case kSetCallback:
      c.pull("command");
      gd.callback = r4;
      gd.callback_arg = r5;
      if (c.phase2 && (!dc_plugin_gdrom_set_callback(rt, r4, r5) || !gd_pull_plugin_command_state(rt)))
        fail("mlv_gdrom phase2 callback publish failed");
      break;
    default: break;
  }
  ctx.r[0] = r0;
  // Returns to the guest caller, as the routine's own return instruction would.
  ctx.pc = ctx.pr;
}

}  // namespace maltavane_generated
