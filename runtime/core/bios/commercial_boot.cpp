/*
 * Prepares a machine to start a commercial disc program whose boot image is already in guest RAM
 * or is named by an environment variable. dc_setup_commercial_boot first settles where the
 * executable lies, stepping over a leading IP.BIN, and descrambles it in place if decide_scrambled
 * says so. It then fills low RAM, captures the IP.BIN shadow, writes the BIOS vectors and sets the
 * registers. The helpers hand results on through rt.image_base and rt.image_size, so the image
 * must be located before it is staged, and low RAM filled before the vectors are written.
 */
#include "runtime/core/bios/commercial_boot.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "runtime/core/bios/bios_syscalls.h"
#include "runtime/core/bios/ipbin_guard.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/devices/device_services.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/target_registry.h"
#include "tools/disc_common/descramble.h"

namespace maltavane_generated {
namespace {

// A 64-bit value needs at most 16 hex digits and a terminator, so 24 bytes cannot truncate.
std::string hex(u64 v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// 99 is above every radix used here, so a single "less than base" test rejects both foreign
// characters and digits too large for the radix.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Unsigned number with its radix taken from the prefix; text after the number
// is ignored. Nothing when there is no leading number or it exceeds 32 bits.
std::optional<u32> parse_auto_radix_u32(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  // The prefix counts only when a hex digit follows it. "0x1F" gives 31, while "0xZZ" falls
  // through to octal, reads the lone "0" and gives 0.
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < s.size() &&
      digit_value(s[i + 2]) < 16) {
    base = 16;
    i += 2;
  } else if (i < s.size() && s[i] == '0') {
    // The leading zero is not skipped, so a plain "0" still counts as one digit and is a valid
    // number.
    base = 8;
  }
  u64 value = 0;
  std::size_t digits = 0;
  for (; i < s.size() && digit_value(s[i]) < base; ++i, ++digits) {
    value = value * static_cast<u64>(base) + static_cast<u64>(digit_value(s[i]));
    // Testing after each digit keeps value below 2^32 before the next multiplication, so the
    // 64-bit arithmetic cannot wrap.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  // A minus sign wraps modulo 2^32: "-1" gives 0xFFFFFFFF.
  return negative ? static_cast<u32>(0u - static_cast<u32>(value)) : static_cast<u32>(value);
}

// Loads MLV_EXTERNAL_RAW_IMAGE; true when it is a combined image whose first
// 32 KiB are the IP.BIN.
bool load_environment_image(DCRuntime& rt, const std::string& path) {
  u32 base = rt.image_base;
  std::optional<std::string> base_text = platform::get_env("MLV_EXTERNAL_RAW_BASE");
  // An empty variable counts as unset and keeps the host's image_base; text that does not parse is
  // an error, not a fallback.
  if (base_text && !base_text->empty()) {
    std::optional<u32> parsed = parse_auto_radix_u32(*base_text);
    if (!parsed) throw std::runtime_error("Invalid MLV_EXTERNAL_RAW_BASE: " + *base_text);
    base = *parsed;
  }
  std::FILE* f = platform::open_file(path, "rb");
  if (!f) throw std::runtime_error("Unable to open MLV_EXTERNAL_RAW_IMAGE: " + path);
  // Starting at -1 lets one test below catch both a failed seek and a failed ftell.
  long end = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
  if (end < 0) {
    std::fclose(f);
    throw std::runtime_error("Unable to determine MLV_EXTERNAL_RAW_IMAGE size");
  }
  const u64 size = static_cast<u64>(end);
  // Checked before anything is read: no boot image of this size can be staged.
  if (size > 0xFFFFFFFFull) {
    std::fclose(f);
    throw std::runtime_error("MLV_EXTERNAL_RAW_IMAGE exceeds 32-bit boot image size");
  }
  std::vector<u8> data(static_cast<std::size_t>(size), 0);
  // The size query left the position at the end of the file, so it must go back before the read.
  std::fseek(f, 0, SEEK_SET);
  const std::size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
  std::fclose(f);
  if (got != data.size()) throw std::runtime_error("Unable to read complete MLV_EXTERNAL_RAW_IMAGE");
  if (!data.empty()) {
    dc_load_bytes(rt, base, data.data(), data.size());
    dc_sh4_interp_set_reference_image(rt, base, data.data(), data.size());
  }
  // The size test is strict: a file of exactly 32768 bytes has nothing after the IP.BIN and is
  // treated as a plain image. With base 0x8C008000 and 1000000 bytes, the executable starts at
  // 0x8C010000 and has 967232 bytes.
  const bool preserved = dc_is_ipbin_base(base) && size > kIpBinSize;
  rt.image_base = preserved ? base + kIpBinSize : base;
  rt.image_size = static_cast<u32>(preserved ? size - kIpBinSize : size);
  if (preserved) {
    std::cout << "[MLV PORTABLE] retail IP.BIN preserved (32768 bytes) | executable-stage=0x" << hex(rt.image_base)
              << " | executable-bytes=" << rt.image_size << "\n";
  }
  dc_capture_static_code_signatures(rt);
  std::cout << "[MLV PORTABLE] external raw image loaded by Runtime ENV @0x" << hex(base) << " bytes=" << size << "\n";
  return preserved;
}

// Works out whether the executable must be descrambled. A combined bootstrap
// image carries the boot file in its prepared (loaded) form, so only an
// explicit request descrambles it: descrambling it again would destroy it.
bool decide_scrambled(DCRuntime& rt, bool combined) {
  const bool geometry = rt.gd_disc_map_loaded && rt.gd_boot_track < rt.gd_tracks.size();
  const GDDiscTrack* track = geometry ? &rt.gd_tracks[rt.gd_boot_track] : nullptr;
  // Raw means the sectors carry more than user data. 2048-byte sectors with offset 0 are not raw;
  // 2352-byte sectors, or any non-zero offset, are.
  const bool raw = track && (track->sector_size != 2048 || track->user_offset != 0);
  // An explicit stage mode wins over everything else. Only the automatic mode goes on to look at
  // the combined image and then at the boot track.
  switch (rt.boot_image_stage) {
    case kBootStageScrambled: return true;
    case kBootStagePlain:
      if (combined && raw)
        std::cout << "[MLV BOOT] combined IP.BIN preserved | requested=plain | physical-track=raw | "
                     "effective=plain (boot file already prepared)\n";
      return false;
    default: break;
  }
  if (combined) {
    std::cout << "[MLV BOOT] staging auto | combined IP.BIN preserved | mode=plain\n";
    return false;
  }
  if (track) {
    std::cout << "[MLV BOOT] staging auto | physical-sector=" << track->sector_size
              << " | user-offset=" << track->user_offset << " | mode=" << (raw ? "scrambled" : "plain") << "\n";
    return raw;
  }
  std::cout << "[MLV BOOT] staging auto | no disc geometry | mode=plain\n";
  return false;
}

// Descrambles the executable where it lies in RAM; image_base and image_size stay as they are.
// Throws before touching RAM if the range does not fit.
void stage_scrambled(DCRuntime& rt) {
  const u32 phys = rt.image_base & kAreaMask;
  if (phys < 0x0C000000u) throw std::runtime_error("commercial boot staging address is outside main RAM");
  // For image_base 0x8C010000 the physical address is 0x0C010000 and the offset 0x10000. The
  // offset is 64-bit so that adding image_size cannot wrap past the limit check.
  const u64 offset = phys - 0x0C000000u;
  if (offset + rt.image_size > kRamSize) throw std::runtime_error("commercial boot staging exceeds main RAM");
  std::vector<u8> staged(rt.ram.begin() + static_cast<std::ptrdiff_t>(offset),
                         rt.ram.begin() + static_cast<std::ptrdiff_t>(offset + rt.image_size));
  const std::vector<u8> loaded = mlv_disc::descramble_self_boot(staged);
  std::memcpy(&rt.ram[static_cast<std::size_t>(offset)], loaded.data(), loaded.size());
}

// One BIOS vector: the guest address of the pointer, and the routine address stored there.
struct NativeVector {
  u32 vector;
  u32 routine;
};
// Each routine address here must also be registered as a target in dc_setup_commercial_boot, or a
// guest call through the vector finds no native routine.
constexpr NativeVector kVectors[] = {
    {0x8C0000B0u, 0x8C001000u}, {0x8C0000B4u, 0x8C001002u}, {0x8C0000B8u, 0x8C001004u},
    {0x8C0000BCu, 0x8C001006u}, {0x8C0000C0u, 0x8C0010F0u}, {0x8C0000E0u, 0x8C001008u},
};

}  // namespace

void dc_setup_commercial_boot(SH4Context& ctx, DCRuntime& rt) {
  bool combined = false;
  std::optional<std::string> env_image = platform::get_env("MLV_EXTERNAL_RAW_IMAGE");
  if (env_image && !env_image->empty()) {
    // The loader has already moved image_base past a preserved IP.BIN. The host-image branch is
    // therefore an alternative, never a second step, and the 32 KiB are skipped once.
    combined = load_environment_image(rt, *env_image);
  } else if (dc_is_ipbin_base(rt.image_base) && rt.image_size > kIpBinSize) {
    // The host program loaded a combined bootstrap image at the IP.BIN
    // address: the executable is what follows the IP.BIN.
    combined = true;
    rt.image_base += kIpBinSize;
    rt.image_size -= kIpBinSize;
    std::cout << "[MLV PORTABLE] retail IP.BIN preserved (32768 bytes) | executable-stage=0x" << hex(rt.image_base)
              << " | executable-bytes=" << rt.image_size << "\n";
  }

  if (decide_scrambled(rt, combined)) {
    if (rt.image_size != 0) {
      stage_scrambled(rt);
      std::cout << "[MLV BOOT] staged scrambled commercial executable @0x" << hex(rt.image_base) << " ("
                << rt.image_size << " bytes)\n";
    }
  } else if (rt.image_size != 0) {
    std::cout << "[MLV BOOT] commercial executable kept plain @0x" << hex(rt.image_base) << " (" << rt.image_size
              << " bytes)\n";
  }

  // Fills guest 0x8C000000-0x8C007FFF, which ends just below the IP.BIN at 0x8C008000. It must
  // come before the zeroing and the vector writes below, which land in this range.
  std::memset(rt.ram.data(), 0xFF, kIpBinSize);
  dc_ipbin_capture_shadow(rt);
  std::cout << "[MLV BUILD] runtime=v1.2-cpp38e-hot-block-recovery-ipbin-stage-fix | guest-abi=1 | "
               "ipbin-shadow=32768 | odd-target-guard=on\n";
  std::cout << "[MLV IPBIN] immutable shadow captured | range=0x8C008000-0x8C00FFFF | bytes=32768 | hash=0x"
            << hex(dc_ipbin_shadow().hash) << "\n";

  // Clears 0x8C000068-0x8C00007F, short of the first vector at 0x8C0000B0.
  dc_zero_bytes(rt, 0x8C000068u, 24);
  for (const NativeVector& v : kVectors) dc_write32(rt, v.vector, v.routine);

  // A guest call loads an address from a vector and jumps to it; these registrations bind that
  // address to host code. Two vectors lead to the same GD-ROM routine.
  rt.register_target(0x8C001000u, native_bios_sysinfo);
  rt.register_target(0x8C001002u, native_bios_romfont);
  rt.register_target(0x8C001004u, native_bios_flashrom);
  rt.register_target(0x8C001006u, native_bios_gdrom);
  rt.register_target(0x8C0010F0u, native_bios_gdrom);
  rt.register_target(0x8C001008u, native_bios_misc);

  // R15 is the SH-4 stack pointer. The stack grows downwards, so the first push lands just below
  // 0x8D000000.
  ctx.r[15] = 0x8D000000u;
  ctx.sgr = 0x8D000000u;
  ctx.gbr = 0x8C000000u;
  ctx.vbr = 0x8C000000u;
  ctx.ssr = 0x40000001u;
  ctx.spc = 0x8C000776u;
  ctx.dbr = 0x8C000010u;
  ctx.pr = 0xAC00043Cu;
  ctx.fpul = 0;
  dc_write_sr(ctx, 0x400000F1u);
  dc_write_fpscr(ctx, 0x00040001u);
}

}  // namespace maltavane_generated
