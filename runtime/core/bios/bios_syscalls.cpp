// The BIOS system calls.
#include "runtime/core/bios/bios_syscalls.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/bios/bios_flash.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/log.h"
#include "runtime/core/memory/memory.h"

namespace maltavane_generated {
namespace {

// Answers guest BIOS calls by picking a function from a selector register, doing the work on the
// machine object and returning to the guest caller. Results go into r0, with kBiosRefused for
// unknown functions and rejected arguments. The system information and flash calls share the flash
// image in the runtime, which must be loaded before its bytes are used. Changes to that image are
// made in memory first, marked dirty and then saved.
constexpr u32 kBorderColourReg = 0x005F8040u;
constexpr u32 kBorderColour = 0x00C0BEBCu;

// Stands in for the guest routine's own return: the result goes to r0 and execution resumes at the
// address in pr.
inline void bios_return(SH4Context& ctx, u32 result) {
  ctx.r[0] = result;
  ctx.pc = ctx.pr;
}

// Limits logging of frequent calls to three moments; with first = 10000 these are calls 10000,
// 100000 and 1000000.
bool hot_count(u64 n, u64 first) { return n == first || n == first * 10 || n == first * 100; }

// Offset and length inside the image, summed without wrap-around.
bool flash_range_ok(u32 offset, u32 size) { return static_cast<u64>(offset) + static_cast<u64>(size) <= kFlashSize; }

u32 flash_info(SH4Context& ctx, DCRuntime& rt) {
  const u64 n = ++rt.flash_info_calls;
  const u32 part = ctx.r[4], dst = ctx.r[5];
  if (hot_count(n, 10000))
    dc_log_printf("[BIOS FLASH HOT] INFO calls=%llu part=%u caller=0x%X\n", static_cast<unsigned long long>(n), part,
                  ctx.pr);
  // part is unsigned, so this one comparison also rejects negative guest values before the table
  // is indexed.
  if (dst == 0 || part > 4) return kBiosRefused;
  const BIOSFlashPartition& p = kBiosFlashPartitions[part];
  dc_write32(rt, dst, p.offset);
  dc_write32(rt, dst + 4, p.size);
  if (n <= 8) dc_log_printf("[BIOS FLASH] INFO part=%u -> off=0x%X size=0x%X\n", part, p.offset, p.size);
  return 0;
}

u32 flash_read(SH4Context& ctx, DCRuntime& rt) {
  const u64 n = ++rt.flash_read_calls;
  const u32 off = ctx.r[4], dst = ctx.r[5], len = ctx.r[6];
  if (hot_count(n, 40000))
    dc_log_printf("[BIOS FLASH HOT] READ calls=%llu off=0x%X bytes=0x%X caller=0x%X\n",
                  static_cast<unsigned long long>(n), off, len, ctx.pr);
  if (dst == 0 || !flash_range_ok(off, len)) return kBiosRefused;
  // A zero length is accepted and returns 0, without touching guest memory.
  if (len) dc_device_load_bytes(rt, dst, rt.flash + off, len);
  if (n <= 12) dc_log_printf("[BIOS FLASH] READ off=0x%X bytes=0x%X dst=0x%X\n", off, len, dst);
  return len;
}

u32 flash_program(SH4Context& ctx, DCRuntime& rt) {
  const u64 n = ++rt.flash_program_calls;
  const u32 off = ctx.r[4], src = ctx.r[5], len = ctx.r[6];
  // The range check also bounds the buffer below to the size of the image, whatever length the
  // guest passes.
  if (src == 0 || !flash_range_ok(off, len)) return kBiosRefused;
  // Read the whole source first, so a faulting guest address leaves the image as it was.
  std::vector<u8> data(len);
  for (u32 i = 0; i < len; ++i) data[i] = dc_read8(rt, src + i);
  // Programming can only clear bits: 0xF0 programmed with 0x3C leaves 0x30. Only an erase sets
  // bits back to 1.
  for (u32 i = 0; i < len; ++i) rt.flash[off + i] &= data[i];
  // Set before the save, which clears the flag only once the file has been written.
  rt.flash_dirty = 1;
  // The change stands in memory even when the file cannot take it now: the
  // save is tried again at the next change and at the end of the run.
  bios_flash_save(rt);
  if (n <= 12) dc_log_printf("[BIOS FLASH] PROGRAM off=0x%X bytes=0x%X\n", off, len);
  return len;
}

u32 flash_erase(SH4Context& ctx, DCRuntime& rt) {
  ++rt.flash_erase_calls;
  const u32 off = ctx.r[4];
  // r4 holds a partition's start offset, not its number, and must match exactly. Partition 0,
  // which holds the console ID, is left out, so 0x1A000 is refused.
  for (int part = 1; part <= 4; ++part) {
    const BIOSFlashPartition& p = kBiosFlashPartitions[part];
    if (off != p.offset) continue;
    std::memset(rt.flash + p.offset, 0xFF, p.size);
    rt.flash_dirty = 1;
    bios_flash_save(rt);
    dc_log_printf("[BIOS FLASH] ERASE partition @0x%X\n", off);
    return 0;
  }
  return kBiosRefused;
}

}  // namespace

void native_bios_sysinfo(SH4Context& ctx, DCRuntime& rt) {
  u32 result = kBiosRefused;
  switch (ctx.r[7]) {
    case 0: {
      bios_flash_load_or_create(rt);
      // Bytes 0-7 take the console ID and 8-12 the system properties; the remaining 11 stay zero.
      u8 info[24] = {};
      std::memcpy(info, rt.flash + kFlashConsoleIdOffset, 8);
      std::memcpy(info + 8, rt.flash + kFlashSysPropOffset, 5);
      dc_device_load_bytes(rt, kBiosSysinfoIdAddr, info, sizeof info);
      dc_log_line("[BIOS SYSINFO] init | persistent console-id + system properties loaded");
      result = 0;
      break;
    }
    case 2: result = ctx.r[4] <= 9 ? 704u : kBiosRefused; break;
    // Gives the address only; the block there is filled by function 0.
    case 3: result = kBiosSysinfoIdAddr; break;
    default: break;
  }
  bios_return(ctx, result);
}

void native_bios_romfont(SH4Context& ctx, DCRuntime& rt) {
  u32 result = kBiosRefused;
  // The selector is r1 here, not r7. Lock and unlock report success and keep no state.
  switch (ctx.r[1]) {
    case 0: result = kBiosFontAddr; break;
    case 1:  // lock
    case 2:  // unlock
      result = 0;
      break;
    default: break;
  }
  bios_return(ctx, result);
}

void native_bios_flashrom(SH4Context& ctx, DCRuntime& rt) {
  // Must precede the dispatch: bios_flash_save writes nothing until the image is marked loaded.
  // Later calls return at once.
  bios_flash_load_or_create(rt);
  u32 result = kBiosRefused;
  switch (ctx.r[7]) {
    case 0: result = flash_info(ctx, rt); break;
    case 1: result = flash_read(ctx, rt); break;
    case 2: result = flash_program(ctx, rt); break;
    case 3: result = flash_erase(ctx, rt); break;
    default: break;
  }
  bios_return(ctx, result);
}

void native_bios_misc(SH4Context& ctx, DCRuntime& rt) {
  u32 result = kBiosRefused;
  switch (ctx.r[4]) {
    case 0:
      // Stored straight into the register table, and the same colour is returned in r0.
      rt.mmio_regs[kBorderColourReg] = kBorderColour;
      result = kBorderColour;
      break;
    case 1:
    case 2: result = 0; break;
    default: break;
  }
  bios_return(ctx, result);
}

}  // namespace maltavane_generated
