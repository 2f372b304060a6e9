/*
 * Runs the set-up of a commercial boot and checks what it leaves in RAM, registers, dispatch
 * tables and the log. An image comes from a file named in the environment or is already in RAM;
 * when it begins with IP.BIN, the program behind it is handled separately and is descrambled or
 * kept plain according to the requested stage and the disc geometry. The helpers build repeatable
 * test data and the scrambled form of a program. Tests that call SetUp again get a new runtime,
 * while the environment, the CPU context and the captured log carry over from the earlier round.
 */
#include "runtime/core/bios/commercial_boot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/bios/bios_syscalls.h"
#include "runtime/core/bios/ipbin_guard.h"
#include "runtime/orsomar.h"
#include "test_env.h"
#include "tools/disc_common/descramble.h"
#include "tools/disc_common/fnv1a.h"

using namespace maltavane_generated;

namespace {

// Clears the image variables and points the boot ROM at a folder that does not exist, so settings
// of the host do not reach the tests.
struct BootEnv : ScopedEnv {
  BootEnv() {
    set("MLV_EXTERNAL_RAW_IMAGE", std::nullopt);
    set("MLV_EXTERNAL_RAW_BASE", std::nullopt);
    set("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
  }
};

// Sends std::cout into a string for the life of the object; the destructor restores the old
// buffer, which must happen before buf is gone. Output accumulates until then.
struct CaptureOut {
  CaptureOut() : saved(std::cout.rdbuf(buf.rdbuf())) {}
  ~CaptureOut() { std::cout.rdbuf(saved); }
  std::string text() const { return buf.str(); }
  // Has to stay declared before saved, whose initialiser already uses this stream's buffer.
  std::ostringstream buf;
  std::streambuf* saved;
};

std::vector<u8> pattern(std::size_t n, u32 seed) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the low bits of such a generator repeat after a short period.
    // The same seed gives the same bytes.
    v[i] = static_cast<u8>(seed >> 16);
  }
  return v;
}

// The console's self-boot scramble of a program: the order in which the boot
// ROM's loader must read slices to place them as the program has them.
std::vector<u8> scramble(const std::vector<u8>& program) {
  // 70005 bytes make 2187 slices of 32 bytes, and the last 21 bytes are not moved.
  const std::size_t slices = program.size() / 32;
  std::vector<u8> tagged(program.size(), 0);
  // Each slice is tagged with its own number, so after the descramble the tags tell where every
  // slice went. This works because the order depends on the size and not on the content.
  for (std::size_t k = 0; k < slices; ++k) std::memcpy(&tagged[k * 32], &k, sizeof k);
  const std::vector<u8> placed = mlv_disc::descramble_self_boot(tagged);
  std::vector<u8> out(program);  // the tail below one slice stays where it is
  for (std::size_t j = 0; j < slices; ++j) {
    std::size_t k = 0;
    std::memcpy(&k, &placed[j * 32], sizeof k);
    // If tag 5 arrives at place 2, the loader puts slice 5 there, so slice 2 of the program has to
    // be stored as slice 5.
    std::memcpy(&out[k * 32], &program[j * 32], 32);
  }
  return out;
}

// BOOTSTRAP.BIN as the boot preparation program lays it out: IP.BIN, then the boot file.
std::vector<u8> bootstrap_image(const std::vector<u8>& ip_bin, const std::vector<u8>& boot_file) {
  std::vector<u8> out(ip_bin);
  out.insert(out.end(), boot_file.begin(), boot_file.end());
  return out;
}

std::string write_temp(const std::string& name, const std::vector<u8>& bytes) {
  const std::string path = testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

std::vector<u8> ram_at(DCRuntime& rt, u32 addr, std::size_t n) {
  // The mask maps an address to its offset in the 16 MiB of RAM: 0x8C010000 and 0xAC010000 both
  // give 0x10000.
  const std::size_t off = addr & 0xFFFFFFu;
  return std::vector<u8>(rt.ram.begin() + static_cast<std::ptrdiff_t>(off),
                         rt.ram.begin() + static_cast<std::ptrdiff_t>(off + n));
}

// Puts the boot track at index 1 behind a default track. The loaded flag is set as well, since the
// geometry is to count as known.
void set_boot_track(DCRuntime& rt, u32 sector_size, u32 user_offset) {
  GDDiscTrack t;
  t.sector_size = sector_size;
  t.user_offset = user_offset;
  rt.gd_tracks = {GDDiscTrack{}, t};
  rt.gd_boot_track = 1;
  rt.gd_disc_map_loaded = 1;
}

class CommercialBoot : public testing::Test {
 protected:
  // Also called by hand inside tests, to start a further case on an untouched runtime.
  void SetUp() override {
    rt = std::make_unique<DCRuntime>();
    ip_bin = pattern(kIpBinSize, 7);
    program = pattern(70000 + 5, 11);  // whole slices and a 5-byte tail
  }
  BootEnv env;
  CaptureOut out;
  std::unique_ptr<DCRuntime> rt;
  SH4Context ctx{};
  std::vector<u8> ip_bin;
  std::vector<u8> program;
};

// Checks the helper that the other tests build on. The second expectation excludes a scramble that
// changes nothing, with which they would prove nothing.
TEST(SelfBootScramble, TestHelperInvertsTheLoader) {
  const std::vector<u8> program = pattern(4096 + 64 + 7, 3);
  EXPECT_EQ(mlv_disc::descramble_self_boot(scramble(program)), program);
  EXPECT_NE(scramble(program), program);
}

TEST_F(CommercialBoot, ScrambledBootstrapImageComesOutAsTheProgram) {
  const std::string path = write_temp("boot_scrambled.bin", bootstrap_image(ip_bin, scramble(program)));
  env.set("MLV_EXTERNAL_RAW_IMAGE", path);
  env.set("MLV_EXTERNAL_RAW_BASE", std::string("0x8C008000"));
  rt->boot_image_stage = kBootStageScrambled;
  dc_setup_commercial_boot(ctx, *rt);
  // IP.BIN takes 0x8000 bytes from 0x8C008000, so the program begins at 0x8C010000, and image_base
  // and image_size then describe the program alone. The file has 32768 + 70005 = 102773 bytes.
  EXPECT_EQ(ram_at(*rt, 0x8C010000u, program.size()), program);
  EXPECT_EQ(ram_at(*rt, 0x8C008000u, kIpBinSize), ip_bin);
  EXPECT_EQ(rt->image_base, 0x8C010000u);
  EXPECT_EQ(rt->image_size, program.size());
  const std::string log = out.text();
  EXPECT_NE(log.find("[MLV PORTABLE] retail IP.BIN preserved (32768 bytes) | executable-stage=0x8C010000 | "
                     "executable-bytes=70005\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[MLV PORTABLE] external raw image loaded by Runtime ENV @0x8C008000 bytes=102773\n"),
            std::string::npos);
  EXPECT_NE(log.find("[MLV BOOT] staged scrambled commercial executable @0x8C010000 (70005 bytes)\n"),
            std::string::npos);
}

// The boot preparation program already wrote the boot file in its loaded
// form: no request that leaves the decision to the runtime descrambles it again.
TEST_F(CommercialBoot, PreparedBootstrapImageIsNeverDescrambledAgain) {
  const std::string path = write_temp("boot_prepared.bin", bootstrap_image(ip_bin, program));
  for (u8 stage : {kBootStagePlain, kBootStageAuto}) {
    SetUp();
    env.set("MLV_EXTERNAL_RAW_IMAGE", path);
    env.set("MLV_EXTERNAL_RAW_BASE", std::string("0x8C008000"));
    // With a bare boot file this geometry makes the automatic stage descramble; behind an IP.BIN
    // the program must stay as it is.
    set_boot_track(*rt, 2352, 0);  // a self-boot CD's raw data track
    rt->boot_image_stage = stage;
    dc_setup_commercial_boot(ctx, *rt);
    EXPECT_EQ(ram_at(*rt, 0x8C010000u, program.size()), program) << int(stage);
    EXPECT_EQ(out.text().find("staged scrambled"), std::string::npos);
    EXPECT_NE(out.text().find("[MLV BOOT] commercial executable kept plain @0x8C010000 (70005 bytes)\n"),
              std::string::npos);
  }
}

TEST_F(CommercialBoot, CombinedImageLoadedByTheHostProgram) {
  const std::vector<u8> image = bootstrap_image(ip_bin, scramble(program));
  dc_load_bytes(*rt, 0x8C008000u, image.data(), image.size());
  // The host program reports the image with its IP.BIN in front, and the set-up moves the base on
  // to the program.
  rt->image_base = 0x8C008000u;
  rt->image_size = static_cast<u32>(image.size());
  rt->boot_image_stage = kBootStageScrambled;
  dc_setup_commercial_boot(ctx, *rt);
  EXPECT_EQ(ram_at(*rt, 0x8C010000u, program.size()), program);
  EXPECT_EQ(ram_at(*rt, 0x8C008000u, kIpBinSize), ip_bin);  // the IP.BIN is not part of the descramble
  EXPECT_EQ(rt->image_base, 0x8C010000u);
  // staging the boot image is not a guest write: translated code's baked
  // literals describe exactly this image
  for (u32 page = 0x8000u >> 12; page <= (0x8000u + image.size() - 1) >> 12; ++page)
    EXPECT_EQ(rt->ram_page_written[page], 0) << "page " << page;
}

// Geometry of the boot track, whether the program should come out descrambled, and the log line
// that reports the decision.
struct AutoCase {
  u32 sector_size;
  u32 user_offset;
  bool scrambled;
  const char* line;
};

TEST_F(CommercialBoot, AutoStagingOfABareBootFileFollowsTheBootTrack) {
  // A raw 2352-byte sector or a user offset other than 0 leads to scrambled; 2048-byte sectors
  // with offset 0 are taken as plain.
  const AutoCase cases[] = {
      {2352, 0, true, "[MLV BOOT] staging auto | physical-sector=2352 | user-offset=0 | mode=scrambled\n"},
      {2048, 8, true, "[MLV BOOT] staging auto | physical-sector=2048 | user-offset=8 | mode=scrambled\n"},
      {2048, 0, false, "[MLV BOOT] staging auto | physical-sector=2048 | user-offset=0 | mode=plain\n"},
  };
  const std::vector<u8> staged = scramble(program);
  for (const AutoCase& c : cases) {
    SetUp();
    dc_load_bytes(*rt, 0x8C010000u, staged.data(), staged.size());
    // The base is the program's own address, so no IP.BIN precedes it and the decision falls to
    // the track.
    rt->image_base = 0x8C010000u;
    rt->image_size = static_cast<u32>(staged.size());
    set_boot_track(*rt, c.sector_size, c.user_offset);
    dc_setup_commercial_boot(ctx, *rt);
    // In the plain case the bytes must stay exactly as they were loaded, which here is the
    // scrambled form.
    EXPECT_EQ(ram_at(*rt, 0x8C010000u, program.size()), c.scrambled ? program : staged) << c.line;
    EXPECT_NE(out.text().find(c.line), std::string::npos) << out.text();
  }
}

TEST_F(CommercialBoot, ScrambledWithoutGeometryAndPlainWithoutGeometry) {
  const std::vector<u8> staged = scramble(program);
  dc_load_bytes(*rt, 0x8C010000u, staged.data(), staged.size());
  rt->image_base = 0x8C010000u;
  rt->image_size = static_cast<u32>(staged.size());
  // An explicit stage needs no disc map; the second half leaves the stage at its default and gets
  // plain.
  rt->boot_image_stage = kBootStageScrambled;
  dc_setup_commercial_boot(ctx, *rt);
  EXPECT_EQ(ram_at(*rt, 0x8C010000u, program.size()), program);

  SetUp();
  dc_setup_commercial_boot(ctx, *rt);
  EXPECT_NE(out.text().find("[MLV BOOT] staging auto | no disc geometry | mode=plain\n"), std::string::npos);
}

TEST_F(CommercialBoot, VectorsShadowRoutinesAndRegisters) {
  dc_load_bytes(*rt, 0x8C008000u, ip_bin.data(), ip_bin.size());
  // A leftover word in low RAM, which the set-up has to overwrite with 0xFF.
  dc_write32(*rt, 0x8C000100u, 0x12345678u);
  // Plants a cached target for the FLASHROM entry. The set-up gives that address a native routine,
  // so a surviving entry could still lead to the old target.
  rt->dispatch_cache[(0x8C001004u >> 1) & 0xFFF] = DispatchCacheEntry{0x8C001004u, 0x8C001004u, 0, 0, nullptr};
  ctx.sr = 0x60000000u;  // MD and RB: bank 1 visible
  // With bank 1 visible, r holds 0x11 and the hidden bank 0x22. The new SR clears RB, so the two
  // must be exchanged and R1 reads 0x22 afterwards.
  ctx.r[1] = 0x11;
  ctx.r_bank[1] = 0x22;
  ctx.pc = 0x1234;
  // No program is staged, so the test sees the set-up of memory and registers alone.
  rt->image_size = 0;
  dc_setup_commercial_boot(ctx, *rt);

  for (u32 a = 0x8C000000u; a < 0x8C008000u; a += 0x400) {
    if (a == 0x8C000000u) continue;
    EXPECT_EQ(dc_read8(*rt, a), 0xFF) << std::hex << a;
  }
  EXPECT_EQ(dc_read32(*rt, 0x8C000100u), 0xFFFFFFFFu);
  // The 24 bytes that SYSINFO init fills later start as zeros in the middle of the 0xFF filling.
  for (u32 a = 0x8C000068u; a < 0x8C000080u; ++a) EXPECT_EQ(dc_read8(*rt, a), 0) << std::hex << a;
  // Each vector word holds the address of an entry that target_map below ties to a native routine.
  // 0x8C0000BC and 0x8C0000C0 have different entries but share the GDROM routine.
  EXPECT_EQ(dc_read32(*rt, 0x8C0000B0u), 0x8C001000u);
  EXPECT_EQ(dc_read32(*rt, 0x8C0000B4u), 0x8C001002u);
  EXPECT_EQ(dc_read32(*rt, 0x8C0000B8u), 0x8C001004u);
  EXPECT_EQ(dc_read32(*rt, 0x8C0000BCu), 0x8C001006u);
  EXPECT_EQ(dc_read32(*rt, 0x8C0000C0u), 0x8C0010F0u);
  EXPECT_EQ(dc_read32(*rt, 0x8C0000E0u), 0x8C001008u);
  EXPECT_EQ(ram_at(*rt, 0x8C008000u, kIpBinSize), ip_bin);

  EXPECT_EQ(rt->target_map.at(0x8C001000u), &native_bios_sysinfo);
  EXPECT_EQ(rt->target_map.at(0x8C001002u), &native_bios_romfont);
  EXPECT_EQ(rt->target_map.at(0x8C001004u), &native_bios_flashrom);
  EXPECT_EQ(rt->target_map.at(0x8C001006u), &native_bios_gdrom);
  EXPECT_EQ(rt->target_map.at(0x8C0010F0u), &native_bios_gdrom);
  EXPECT_EQ(rt->target_map.at(0x8C001008u), &native_bios_misc);
  // 0xFFFFFFFF marks the slot as empty; being odd, it cannot equal the address of an instruction.
  EXPECT_EQ(rt->dispatch_cache[(0x8C001004u >> 1) & 0xFFF].guest_pc, 0xFFFFFFFFu);

  // The shadow is reached without the runtime, so its owner field has to name the runtime it was
  // taken from.
  const IPBinShadow& s = dc_ipbin_shadow();
  EXPECT_EQ(s.owner, rt.get());
  EXPECT_EQ(s.armed, 1);
  EXPECT_EQ(std::memcmp(s.bytes, ip_bin.data(), kIpBinSize), 0);
  EXPECT_EQ(s.hash, mlv_disc::fnv1a32(ip_bin.data(), ip_bin.size()));
  char hash_line[128];
  std::snprintf(hash_line, sizeof hash_line,
                "[MLV IPBIN] immutable shadow captured | range=0x8C008000-0x8C00FFFF | bytes=32768 | hash=0x%X\n",
                s.hash);
  EXPECT_NE(out.text().find(hash_line), std::string::npos) << out.text();

  // The first address past the 16 MiB of RAM: the stack grows downwards, so the first push lands
  // on the last word.
  EXPECT_EQ(ctx.r[15], 0x8D000000u);
  EXPECT_EQ(ctx.sgr, 0x8D000000u);
  EXPECT_EQ(ctx.gbr, 0x8C000000u);
  EXPECT_EQ(ctx.vbr, 0x8C000000u);
  EXPECT_EQ(ctx.ssr, 0x40000001u);
  EXPECT_EQ(ctx.spc, 0x8C000776u);
  EXPECT_EQ(ctx.dbr, 0x8C000010u);
  EXPECT_EQ(ctx.pr, 0xAC00043Cu);
  EXPECT_EQ(ctx.sr, 0x400000F1u);
  EXPECT_EQ(ctx.fpscr, 0x00040001u);
  EXPECT_EQ(ctx.r[1], 0x22u);  // bank 0 is visible again
  EXPECT_EQ(ctx.pc, 0x1234u);  // the caller sets the PC
}

TEST_F(CommercialBoot, EnvironmentImageEdgeSizes) {
  const std::string exact = write_temp("boot_exact.bin", ip_bin);
  env.set("MLV_EXTERNAL_RAW_IMAGE", exact);
  env.set("MLV_EXTERNAL_RAW_BASE", std::string("0xAC008000"));
  dc_setup_commercial_boot(ctx, *rt);
  // There is nothing behind the 32768 bytes, so the image is not split and the base keeps the
  // address given, 0xAC prefix included.
  EXPECT_EQ(rt->image_base, 0xAC008000u);  // exactly 32 KiB: no separate IP.BIN
  EXPECT_EQ(rt->image_size, kIpBinSize);
  EXPECT_EQ(out.text().find("retail IP.BIN preserved"), std::string::npos);

  SetUp();
  env.set("MLV_EXTERNAL_RAW_IMAGE", write_temp("boot_empty.bin", {}));
  env.set("MLV_EXTERNAL_RAW_BASE", std::nullopt);
  // Without a base in the environment, the image goes to the address already set in the runtime.
  rt->image_base = 0x8C010000u;
  rt->boot_image_stage = kBootStageScrambled;
  dc_setup_commercial_boot(ctx, *rt);
  // An empty file loads as size 0, and the scrambled stage then has nothing to work on.
  EXPECT_EQ(rt->image_size, 0u);
  EXPECT_EQ(out.text().find("staged scrambled"), std::string::npos);
  EXPECT_NE(out.text().find("external raw image loaded by Runtime ENV @0x8C010000 bytes=0\n"), std::string::npos);
}

struct FailCase {
  const char* image;  // nullptr: no environment image
  const char* base;
  u32 image_base;
  u32 image_size;
  const char* message;
};

TEST_F(CommercialBoot, Failures) {
  // Must outlive the table below, which keeps a pointer into this string.
  const std::string good = write_temp("boot_small.bin", {1, 2, 3, 4});
  // 0x100000000 needs 33 bits. 0x8CFFFFF0 lies in RAM but has 16 bytes left before 0x8D000000, too
  // few for 64.
  const FailCase cases[] = {
      {good.c_str(), "zz", 0, 0, "Invalid MLV_EXTERNAL_RAW_BASE: zz"},
      {good.c_str(), "0x100000000", 0, 0, "Invalid MLV_EXTERNAL_RAW_BASE: 0x100000000"},
      {"no-such-dir/boot.bin", nullptr, 0x8C010000u, 0, "Unable to open MLV_EXTERNAL_RAW_IMAGE: no-such-dir/boot.bin"},
      {nullptr, nullptr, 0x80000000u, 64, "commercial boot staging address is outside main RAM"},
      {nullptr, nullptr, 0x8CFFFFF0u, 64, "commercial boot staging exceeds main RAM"},
  };
  for (const FailCase& c : cases) {
    SetUp();
    // A null entry removes the variable, so the file of the previous case is not loaded again.
    env.set("MLV_EXTERNAL_RAW_IMAGE", c.image ? std::optional<std::string>(c.image) : std::nullopt);
    env.set("MLV_EXTERNAL_RAW_BASE", c.base ? std::optional<std::string>(c.base) : std::nullopt);
    rt->image_base = c.image_base;
    rt->image_size = c.image_size;
    rt->boot_image_stage = kBootStageScrambled;
    try {
      dc_setup_commercial_boot(ctx, *rt);
      // Reached when the set-up returns normally, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
