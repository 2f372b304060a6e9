// Construction of the machine object from its environment settings.
#include "runtime/core/dc_runtime.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/env.h"
#include "platform/file.h"
#include "runtime/core/env_flag.h"
#include "runtime/core/log.h"
#include "runtime/core/runtime_registry.h"
#include "runtime/devices/builtin_modem.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/pvr_registers.h"

namespace maltavane_generated {
namespace {

// Leading decimal digits; nullopt when there are none. Saturates on overflow.
std::optional<u64> leading_decimal(const std::string& s) {
  u64 value = 0;
  std::size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const u64 digit = static_cast<u64>(s[i] - '0');
    // Tests before multiplying. With value 1844674407370955161, digit 5 still fits and gives the
    // 64-bit maximum, while digit 6 saturates. Once saturated, the value stays there for all
    // further digits.
    if (value > (std::numeric_limits<u64>::max() - digit) / 10) {
      value = std::numeric_limits<u64>::max();
    } else {
      value = value * 10 + digit;
    }
  }
  if (i == 0) return std::nullopt;
  return value;
}

void load_boot_rom(DCRuntime& rt) {
  std::optional<std::string> env = platform::get_env("MLV_BOOT_ROM");
  const std::string path = (env && !env->empty()) ? *env : std::string("dc_boot.bin");
  std::FILE* f = platform::open_file(path, "rb");
  // The boot ROM is optional: without a file, boot_rom stays zero and boot_rom_loaded stays 0.
  if (!f) return;
  const std::size_t got = std::fread(rt.boot_rom.data(), 1, rt.boot_rom.size(), f);
  std::fclose(f);
  if (got == rt.boot_rom.size()) {
    rt.boot_rom_loaded = 1;
  } else {
    // A short file is wiped, so a partly filled ROM never remains. Of a longer file, only the
    // leading bytes that fit are used.
    std::memset(rt.boot_rom.data(), 0, rt.boot_rom.size());
  }
}

}  // namespace

// The member initialisers give the guest memories their full size before the body runs;
// load_boot_rom relies on this, as it reads straight into boot_rom.
DCRuntime::DCRuntime()
    : ram(kRamSize),
      vram(kVramSize),
      aica_ram(kAicaRamSize),
      boot_rom(kBootRomSize),
      font_rom(kFontRomSize),
      font_full_done(7056),
      oc_ram(kOcRamSize),
      target_map(16) {
  target_map.max_load_factor(1.0f);
  for (DispatchCacheEntry& e : dispatch_cache) e = DispatchCacheEntry{0xFFFFFFFFu, 0, 0, 0, nullptr};
  for (std::vector<u32>& fb : soft_fb) fb.assign(kSoftFbPixels, 0xFF101018u);
  // Minus infinity is below every finite depth, so any finite value compares greater than an
  // untouched pixel.
  depth_buf.assign(kSoftFbPixels, -std::numeric_limits<float>::infinity());

  // Network mode.
  if (std::optional<std::string> net = platform::get_env("MLV_NETWORK_MODE")) {
    // Only "off" and "disabled" clear modem_enabled. "dcnet" just logs a line here, and other
    // values pass silently.
    if (*net == "off" || *net == "disabled") {
      modem_enabled = 0;
      dc_log_out("[NET] network disabled by launcher\n");
    } else if (*net == "dcnet") {
      dc_log_out("[NET] DCNet profile selected: V.42/LAPM / PPP host bridge\n");
    }
  }
  dc_net_read_settings(*this);

  load_boot_rom(*this);

  fpu_mode = 2;
  // Only the first character decides, so "regionplus" selects mode 1 by its "r"; mode 3 needs "3",
  // "b" or "p". Anything unknown keeps mode 2.
  if (std::optional<std::string> m = platform::get_env("MLV_FPU_MODE"); m && !m->empty()) {
    // clang-format off
    switch ((*m)[0]) {
      case '1': case 'r': case 'R': fpu_mode = 1; break;
      case '2': case 's': case 'S': fpu_mode = 2; break;
      case '3': case 'b': case 'B': case 'p': case 'P': fpu_mode = 3; break;
      default: break;
    }
    // clang-format on
  }
  fpu_metrics = dc_env_flag("MLV_FPU_METRICS", kEnvOnOneTrueYes) ? 1 : 0;
  trace_ring_enabled = dc_env_flag("MLV_TRACE_HISTORY", kEnvOnOneTrueYes) ? 1 : 0;

  host_sync_quantum = 262144;
  if (std::optional<std::string> q = platform::get_env("MLV_HOST_SYNC_QUANTUM")) {
    // Values outside 65536 to 8388608 are ignored, not clamped: "1000" keeps 262144, while
    // "300000x" gives 300000.
    if (std::optional<u64> v = leading_decimal(*q); v && *v >= 65536 && *v <= 8388608) host_sync_quantum = *v;
  }

  for (const PVRRegisterRow& r : kPvrRegisters)
    if (r.flags & kPvrRegReset) mmio_regs[kPvrRegisterBase + r.offset] = r.reset;

  // Room for 65536 records of 32 bytes, 2 MiB, before the stream has to reallocate.
  ta_stream.reserve(65536);
  ta_stream_tags.reserve(65536);
  ta_provenance_enabled = dc_env_flag("MLV_PVR_PROVENANCE", kEnvOnOneYes) ? 1 : 0;
  if (ta_provenance_enabled) ta_provenance.reserve(65536);

  mmio_regs[0x1F80002C] = 0;  // PCTRA
  mmio_regs[0x1F800030] = 0;  // PDTRA
}

// The body runs before any member is destroyed, so both calls still see a complete object.
DCRuntime::~DCRuntime() {
  // Entries of the process-wide tables keyed by this object's address go
  // with it; members are released by their own destructors.
  dc_detach_runtime(this);
  // The Direct3D 11 renderer goes with the runtime that set it up, while
  // its device still lives (never later, from an exit handler).
  pvr_gpu_release_state_of(this);
}

// Returns string literals, which the caller must not free. The constructor only sets modes 1 to 3;
// other values give "unknown".
const char* dc_fpu_mode_name(i32 mode) {
  switch (mode) {
    case 1: return "region165";
    case 2: return "superblock";
    case 3: return "regionplus167";
    default: return "unknown";
  }
}

}  // namespace maltavane_generated
