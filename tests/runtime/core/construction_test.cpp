/*
 * Pins down the state of a freshly built runtime: memory sizes and alignment, default fields,
 * register reset values, and the effect of the environment variables the constructor reads. Since
 * the variables are read during construction, a test first creates a CleanEnv, then sets the
 * variable under test, and only then builds the runtime. The table-driven tests repeat this for
 * each row, so no row sees the settings or the runtime of the one before. The boot ROM tests also
 * write real files and remove them at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "runtime/orsomar.h"
#include "test_env.h"

using namespace maltavane_generated;

namespace {

// Clears every variable the constructor reads, so the host's environment
// cannot leak into a test.
struct CleanEnv : ScopedEnv {
  CleanEnv() {
    for (const char* v : {"MLV_NETWORK_MODE", "MLV_BOOT_ROM", "MLV_FPU_MODE", "MLV_FPU_METRICS", "MLV_TRACE_HISTORY",
                          "MLV_HOST_SYNC_QUANTUM", "MLV_PVR_PROVENANCE"})
      set(v, std::nullopt);
    // a boot ROM that cannot exist, so a stray dc_boot.bin in the working folder is not read
    set("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
  }
};

// Names unique to this process: several test runs may share the temp folder.
std::string temp_path(const std::string& name) {
  // The tag is computed once per process, so the same name gives the same path on each call, while
  // the mix of an address and the clock sets processes apart.
  static const std::string tag = std::to_string(reinterpret_cast<std::uintptr_t>(&tag) ^ platform::steady_ns());
  return testing::TempDir() + tag + "_" + name;
}

// ASSERT_NE needs a function that returns void, and on failure it leaves just this helper, so the
// caller carries on. The first byte differs from the fill, which lets a test check both the start
// and the end of what was loaded.
void write_file(const std::string& path, std::size_t size, unsigned char fill) {
  std::vector<unsigned char> data(size, fill);
  if (!data.empty()) data[0] = 0xA5;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (size) std::fwrite(data.data(), 1, size, f);
  std::fclose(f);
}

}  // namespace

TEST(Construction, MemoriesAndDefaults) {
  CleanEnv env;
  auto rt = std::make_unique<DCRuntime>();
  EXPECT_EQ(rt->ram.size(), 16u * 1024 * 1024);
  EXPECT_EQ(rt->vram.size(), 8u * 1024 * 1024);
  EXPECT_EQ(rt->aica_ram.size(), 2u * 1024 * 1024);
  EXPECT_EQ(rt->boot_rom.size(), 1u * 1024 * 1024);
  EXPECT_EQ(rt->font_rom.size(), 1u * 1024 * 1024);
  EXPECT_EQ(rt->font_full_done.size(), 7056u);
  EXPECT_EQ(rt->oc_ram.size(), 16u * 1024);
  // The main memories have to start on a 32-byte boundary, which an ordinary byte allocation does
  // not promise.
  for (const auto* p : {rt->ram.data(), rt->vram.data(), rt->aica_ram.data(), rt->boot_rom.data(), rt->font_rom.data(),
                        rt->oc_ram.data()})
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
  // Comparing the number of zero bytes with the size catches a single stray byte anywhere in the
  // 16 MiB.
  EXPECT_EQ(std::count(rt->ram.begin(), rt->ram.end(), 0), static_cast<long>(rt->ram.size()));

  EXPECT_EQ(rt->tick_quantum, 1u);
  EXPECT_EQ(rt->fpu_mode, 2);
  EXPECT_EQ(rt->host_sync_quantum, 262144u);
  EXPECT_EQ(rt->host_max_catchup, 4096u);
  EXPECT_EQ(rt->perf_stride, 67u);
  EXPECT_EQ(rt->heartbeat_interval_ns, 1000000000u);
  EXPECT_EQ(rt->dmac_ch2[4], 0x00008201u);
  EXPECT_EQ(rt->rtc_seconds, 1577836800u);
  EXPECT_EQ(rt->sh4_clock_hz, 200000000u);
  EXPECT_EQ(rt->aica_clock_hz, 22579200u);
  EXPECT_EQ(rt->modem_enabled, 1);
  EXPECT_EQ(rt->boot_rom_loaded, 0);
  EXPECT_EQ(rt->ticks, 0u);
  EXPECT_EQ(rt->dispatch_cache_hits, 0u);
  EXPECT_EQ(rt->flash_path, "dreamcast_flash.bin");
  EXPECT_EQ(rt->vmu_path, "dreamcast_vmu_a1.bin");
  EXPECT_EQ(rt->maple_backend, "auto");
  EXPECT_EQ(rt->maple_host_name, "none");
  EXPECT_EQ(rt->ta_list_state[0], 0);
  EXPECT_EQ(rt->ta_list_state[1], 7);
  EXPECT_EQ(rt->arm7.cpsr, 0xD3u);
  EXPECT_EQ(rt->arm7_in_reset, 1);
  EXPECT_EQ(rt->ta_parser.decoder_type, 0xFF);
  EXPECT_EQ(rt->pvr_cur_state.vertex_type, 0xFF);

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rt->tmu[i].tcor, 0xFFFFFFFFu);
    EXPECT_EQ(rt->tmu[i].tcnt, 0xFFFFFFFFu);
    EXPECT_EQ(rt->tmu[i].tcr, 0u);
  }
  // An empty slot must not look like a hit. 0xFFFFFFFF is odd, and SH-4 instructions sit at even
  // addresses, so no valid guest PC equals it.
  for (const DispatchCacheEntry& e : rt->dispatch_cache) {
    ASSERT_EQ(e.guest_pc, 0xFFFFFFFFu);
    ASSERT_EQ(e.canonical_pc, 0u);
    ASSERT_EQ(e.fn, nullptr);
  }
  EXPECT_TRUE(rt->target_map.empty());
  // Bucket counts and capacities are checked as lower bounds, because the standard library may
  // round a request up.
  EXPECT_GE(rt->target_map.bucket_count(), 16u);
  EXPECT_FLOAT_EQ(rt->target_map.max_load_factor(), 1.0f);
  EXPECT_GE(rt->ta_stream.capacity(), 65536u);
  EXPECT_GE(rt->ta_stream_tags.capacity(), 65536u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rt->ta_stream.data()) % 32, 0u);
  for (const auto& fb : rt->soft_fb) {
    ASSERT_EQ(fb.size(), 307200u);
    EXPECT_EQ(fb.front(), 0xFF101018u);
    EXPECT_EQ(fb.back(), 0xFF101018u);
  }
  ASSERT_EQ(rt->depth_buf.size(), 307200u);
  // With negative infinity as the starting depth, any finite depth compares as greater.
  EXPECT_TRUE(std::isinf(rt->depth_buf[0]) && rt->depth_buf[0] < 0);
}

TEST(Construction, RegisterResetValues) {
  CleanEnv env;
  auto rt = std::make_unique<DCRuntime>();
  // The exact count catches a register added or dropped by accident, while the rows below check
  // the values of ten of them.
  EXPECT_EQ(rt->mmio_regs.size(), 23u);
  struct Row {
    u32 addr, value;
  } rows[] = {{0x005F8000, 0x17FD11DB}, {0x005F8004, 0x11},       {0x005F8008, 7},          {0x005F807C, 0x0007DF77},
              {0x005F80A8, 0x15F28997}, {0x005F80E0, 0x07F1933F}, {0x005F8110, 0x00090639}, {0x005F811C, 0xFF},
              {0x1F80002C, 0},          {0x1F800030, 0}};
  for (const Row& r : rows) {
    // Two rows expect 0, so presence is checked separately from the value. It also has to come
    // first, because at() throws for a missing key.
    ASSERT_EQ(rt->mmio_regs.count(r.addr), 1u) << std::hex << r.addr;
    EXPECT_EQ(rt->mmio_regs.at(r.addr), r.value) << std::hex << r.addr;
  }
}

TEST(Construction, NetworkMode) {
  // The value is matched whole and with its case: "off" disables the modem, but "Off" and
  // "offline" leave it enabled. An empty line means that the constructor prints nothing at all to
  // stdout.
  struct Case {
    std::optional<std::string> value;
    int enabled;
    const char* line;
  } cases[] = {
      {std::nullopt, 1, ""},
      {"off", 0, "[NET] network disabled by launcher\n"},
      {"disabled", 0, "[NET] network disabled by launcher\n"},
      {"Off", 1, ""},
      {"dcnet", 1, "[NET] DCNet profile selected: V.42/LAPM / PPP host bridge\n"},
      {"offline", 1, ""},
  };
  for (const Case& c : cases) {
    CleanEnv env;
    env.set("MLV_NETWORK_MODE", c.value);
    testing::internal::CaptureStdout();
    auto rt = std::make_unique<DCRuntime>();
    // Text still held in the stdio buffer would miss the capture, so it is flushed before the
    // captured output is read.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rt->modem_enabled, c.enabled) << c.value.value_or("<unset>");
    EXPECT_EQ(out, c.line) << c.value.value_or("<unset>");
  }
}

TEST(Construction, FlagVariables) {
  // The variables do not share one set of accepted words. "t" switches the trace history on but
  // leaves the provenance off, and "on" does not enable the FPU metrics. An FPU mode that is not
  // recognised, such as "0" or "x", falls back to 2.
  struct Case {
    const char* var;
    const char* value;
    int expect;
  } cases[] = {
      {"MLV_FPU_MODE", "1", 1},       {"MLV_FPU_MODE", "r", 1},          {"MLV_FPU_MODE", "R", 1},
      {"MLV_FPU_MODE", "2", 2},       {"MLV_FPU_MODE", "super", 2},      {"MLV_FPU_MODE", "3", 3},
      {"MLV_FPU_MODE", "B", 3},       {"MLV_FPU_MODE", "p", 3},          {"MLV_FPU_MODE", "0", 2},
      {"MLV_FPU_MODE", "", 2},        {"MLV_FPU_MODE", "x", 2},          {"MLV_FPU_METRICS", "T", 1},
      {"MLV_FPU_METRICS", "yes", 1},  {"MLV_FPU_METRICS", "1", 1},       {"MLV_FPU_METRICS", "on", 0},
      {"MLV_FPU_METRICS", "0", 0},    {"MLV_TRACE_HISTORY", "t", 1},     {"MLV_TRACE_HISTORY", "Y", 1},
      {"MLV_TRACE_HISTORY", "n", 0},  {"MLV_PVR_PROVENANCE", "y", 1},    {"MLV_PVR_PROVENANCE", "1", 1},
      {"MLV_PVR_PROVENANCE", "t", 0}, {"MLV_PVR_PROVENANCE", "True", 0},
  };
  for (const Case& c : cases) {
    CleanEnv env;
    env.set(c.var, std::string(c.value));
    auto rt = std::make_unique<DCRuntime>();
    // No row expects -1, so a row whose variable has no branch below fails instead of passing
    // unnoticed.
    int got = -1;
    if (std::string(c.var) == "MLV_FPU_MODE") got = rt->fpu_mode;
    if (std::string(c.var) == "MLV_FPU_METRICS") got = rt->fpu_metrics;
    if (std::string(c.var) == "MLV_TRACE_HISTORY") got = rt->trace_ring_enabled;
    if (std::string(c.var) == "MLV_PVR_PROVENANCE") {
      got = rt->ta_provenance_enabled;
      // The provenance buffer is reserved just when the feature is on, so its capacity has to
      // agree with the flag.
      EXPECT_EQ(rt->ta_provenance.capacity() >= 65536u, got == 1) << c.value;
    }
    EXPECT_EQ(got, c.expect) << c.var << "=" << c.value;
  }
}

TEST(Construction, HostSyncQuantum) {
  // Both limits, 65536 and 8388608, are accepted. One step outside them gives the default 262144
  // and not the nearest limit, and so do text without digits, a negative number and one too large
  // for 64 bits. Text after the digits is ignored, so "100000cycles" gives 100000.
  struct Case {
    const char* value;
    u64 expect;
  } cases[] = {
      {"65536", 65536},   {"8388608", 8388608}, {"65535", 262144},        {"8388609", 262144},
      {"abc", 262144},    {"", 262144},         {"100000cycles", 100000}, {"99999999999999999999999", 262144},
      {"-70000", 262144},
  };
  for (const Case& c : cases) {
    CleanEnv env;
    env.set("MLV_HOST_SYNC_QUANTUM", std::string(c.value));
    auto rt = std::make_unique<DCRuntime>();
    EXPECT_EQ(rt->host_sync_quantum, c.expect) << c.value;
  }
}

TEST(Construction, BootRomFile) {
  const std::string short_rom = temp_path("mlv_rom_short.bin");
  const std::string exact_rom = temp_path("mlv_rom_exact.bin");
  const std::string long_rom = temp_path("mlv_rom_long.bin");
  write_file(short_rom, 1048575, 0x11);
  write_file(exact_rom, 1048576, 0x22);
  write_file(long_rom, 2 * 1048576, 0x33);
  // A ROM needs at least 1048576 bytes. One byte fewer is refused, while a file of twice the size
  // loads and its first 1 MiB is kept.
  struct Case {
    std::string path;
    int loaded;
    unsigned char last;
  } cases[] = {
      {short_rom, 0, 0},          {exact_rom, 1, 0x22}, {long_rom, 1, 0x33}, {temp_path("mlv_rom_missing.bin"), 0, 0},
      {testing::TempDir(), 0, 0},  // a folder: opens on some hosts but cannot be read
  };
  for (const Case& c : cases) {
    CleanEnv env;
    env.set("MLV_BOOT_ROM", c.path);
    auto rt = std::make_unique<DCRuntime>();
    EXPECT_EQ(rt->boot_rom_loaded, c.loaded) << c.path;
    EXPECT_EQ(rt->boot_rom[0], c.loaded ? 0xA5 : 0) << c.path;
    EXPECT_EQ(rt->boot_rom.back(), c.last) << c.path;
    if (!c.loaded) {
      // A refused file must leave no partly read bytes behind: the short one had 1048575 bytes to
      // offer, yet the buffer stays zero throughout.
      EXPECT_EQ(std::count(rt->boot_rom.begin(), rt->boot_rom.end(), 0), static_cast<long>(rt->boot_rom.size()));
    }
  }
  // The loop uses EXPECT and not ASSERT, so a failed check still reaches this cleanup.
  std::remove(short_rom.c_str());
  std::remove(exact_rom.c_str());
  std::remove(long_rom.c_str());
}

TEST(Construction, EmptyBootRomVariableMeansDefaultName) {
  // MLV_BOOT_ROM="" counts as unset: dc_boot.bin in the working folder is read.
  write_file("dc_boot.bin", 1048576, 0x44);
  {
    CleanEnv env;
    // This replaces the path that CleanEnv points at a missing file; otherwise the default name
    // would not be tried.
    env.set("MLV_BOOT_ROM", std::string());
    auto rt = std::make_unique<DCRuntime>();
    EXPECT_EQ(rt->boot_rom_loaded, 1);
    EXPECT_EQ(rt->boot_rom.back(), 0x44);
  }
  // Left behind, this file would be picked up by any later runtime in this folder that uses the
  // default name.
  std::remove("dc_boot.bin");
}
