/*
 * Tests the loader that adds routines from patch libraries to a runtime's target_map. The fixture
 * builds a private folder, a boot image and the environment variables the loader reads; a test
 * then installs prepared libraries, loads once and checks the messages on stderr, the map and the
 * signatures. Static libraries are checked against the image file, dynamic ones against guest RAM,
 * and a dynamic one whose code is not there yet waits as deferred until its entry is dispatched.
 * Settings must be in place before the load, since a runtime loads once.
 */
#include "runtime/dispatch/native_patches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/random.h"
#include "runtime/orsomar.h"
#include "test_env.h"

using namespace maltavane_generated;

namespace {

// 64 hex digits; the configuration test shows that 63 or 65 are refused.
constexpr char kHash[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Address of the image's first byte, so a guest address minus kBase is an offset in the file.
constexpr u32 kBase = 0x8C008000u;

// Each marker makes a separate function, so r0 tells which registration ran.
template <u32 Marker>
void module_routine(SH4Context& ctx, DCRuntime&) {
  ctx.r[0] = Marker;
}

std::vector<u8> image_bytes(std::size_t size) {
  std::vector<u8> v(size);
  // i * 13 alone repeats every 256 bytes; adding i >> 8 makes blocks differ. Offset 0 holds 0x00
  // and offset 0x98000 holds 0x80, so a signature taken from the wrong place shows.
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<u8>((i * 13 + (i >> 8)) & 0xFF);
  return v;
}

// The image every dynamic test library carries.
std::vector<u8> dynamic_image() {
  std::vector<u8> v(4096);
  // Must stay equal to the bytes built into the dynamic libraries, or they will not match RAM and
  // never activate.
  for (int i = 0; i < 4096; ++i) v[i] = static_cast<u8>((i * 7 + 3) & 0xFF);
  return v;
}

class PatchLoader : public testing::Test {
 protected:
  void SetUp() override {
    // The counter separates tests in one process and the random salt separates processes that
    // share the temporary folder.
    static std::atomic<int> counter{0};
    unsigned char salt[4] = {};
    platform::random_bytes(salt, sizeof salt);
    char name[48];
    std::snprintf(name, sizeof name, "mlv_patches_%02x%02x%02x%02x_%d", salt[0], salt[1], salt[2], salt[3], counter++);
    root = testing::TempDir() + name;
    dir = root + "/libs";
    ASSERT_TRUE(platform::make_directories(dir));
    image_path = root + "/boot.bin";
    // The image ends at 0x8C008000 + 0x98100 = 0x8C0A0100, which leaves room for the routine at
    // 0x8C0A0000.
    write_image(0x98100);
    env.set("MLV_SH4_INCREMENTAL_DIR", dir);
    env.set("MLV_SH4_BOOT_SHA256", std::string(kHash));
    env.set("MLV_SH4_PATCH_IMAGE", image_path);
    env.set("MLV_SH4_PATCH_BASE", std::string("0x8C008000"));
    // Cleared so that values from the surrounding environment cannot change what the loader does.
    env.set("MLV_SH4_DYNAMIC_AOT", std::nullopt);
    env.set("MLV_EXTERNAL_RAW_IMAGE", std::nullopt);
    env.set("MLV_EXTERNAL_RAW_BASE", std::nullopt);
    env.set("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
    rt = std::make_unique<DCRuntime>();
    // good_static offers this address too, which lets the tests see that the module's routine
    // wins.
    rt->register_target(0x8C010000u, module_routine<0x11>);
    rt->register_target(0x8C00C000u - 0x1000u, module_routine<0x12>);
  }

  void write_image(std::size_t size) {
    const std::vector<u8> img = image_bytes(size);
    // A failed ASSERT leaves this helper, not the test that called it; the same holds in install.
    ASSERT_TRUE(platform::write_file_atomic(image_path, img.data(), img.size()));
  }

  // Copies a built test library into the patch folder under a file name.
  void install(const std::string& variant, const std::string& file_name) {
    std::vector<u8> bytes;
    ASSERT_TRUE(platform::read_file(std::string(MLV_TEST_PATCHLIB_DIR) + "/patchlib_" + variant + ".dll", bytes))
        << variant;
    ASSERT_TRUE(platform::write_file_atomic(dir + "/" + file_name, bytes.data(), bytes.size()));
  }

  // Returns all that the loader prints, so an empty string means it stayed silent.
  std::string load() {
    testing::internal::CaptureStderr();
    dc_sh4_native_patches_load(*rt);
    return testing::internal::GetCapturedStderr();
  }

  // Calls through target_map and not call_recompiled, whose first dispatch would load the patch
  // folder by itself.
  u32 run(u32 addr) {
    SH4Context ctx{};
    auto it = rt->target_map.find(addr);
    // ASSERT cannot be used in a function that returns a value, so a missing address is reported
    // here and then yields 0.
    EXPECT_NE(it, rt->target_map.end()) << std::hex << addr;
    if (it == rt->target_map.end()) return 0;
    it->second(ctx, *rt);
    return ctx.r[0];
  }

  // Declared first and so destroyed last: the variables stay set until the runtime is gone.
  ScopedEnv env;
  std::string root, dir, image_path;
  std::unique_ptr<DCRuntime> rt;
};

}  // namespace

TEST_F(PatchLoader, StaticLibraryAddsOnlyNewAddressesInsideTheImage) {
  install("good_static", "mlv_sh4_patch_a.dll");
  const std::string err = load();
  // The library offers four addresses; 0x8C010000 is taken, so three count as new.
  EXPECT_EQ(err, "[MLV SH4-INCREMENTAL] loaded mlv_sh4_patch_a.dll new-native-blocks=3 (base DLL unchanged)\n");
  EXPECT_EQ(run(0x8C010000u), 0x11u) << "the module's routine is not replaced";
  EXPECT_EQ(run(0x8C0A0000u), 0xA2u);
  EXPECT_EQ(run(0x8C00FFF0u), 0xA3u);
  EXPECT_EQ(run(0x8C00FFE0u), 0xA4u);
  // Holds the first 32 image bytes of each address that came from a library, and none for the
  // module's own.
  const SH4PatchSignatureMap* sigs = dc_sh4_patch_signatures(*rt);
  ASSERT_NE(sigs, nullptr);
  EXPECT_EQ(sigs->size(), 3u);
  const std::vector<u8> img = image_bytes(0x98100);
  ASSERT_EQ(sigs->count(0x8C0A0000u), 1u);
  // 0x8C0A0000 - 0x8C008000 = 0x98000 is the routine's offset in the image.
  EXPECT_EQ(0, std::memcmp(sigs->at(0x8C0A0000u).data(), img.data() + 0x98000, 32));
  EXPECT_EQ(sigs->count(0x8C010000u), 0u);
  EXPECT_EQ(dc_sh4_dynamic_patch_images(*rt), nullptr);
  EXPECT_EQ(rt->dispatch_patch_free, 0u) << "patched code here can go stale";
}

TEST_F(PatchLoader, RegistrationsMustHaveTheirFirst32BytesInTheImage) {
  write_image(0x8000);  // the image ends at 0x8C010000
  install("good_static", "mlv_sh4_patch_a.dll");
  // 0x8C00FFE0 + 32 is exactly the end of the image, so that routine still fits and is the one
  // counted.
  EXPECT_EQ(load(), "[MLV SH4-INCREMENTAL] loaded mlv_sh4_patch_a.dll new-native-blocks=1 (base DLL unchanged)\n");
  EXPECT_EQ(rt->target_map.count(0x8C00FFF0u), 0u) << "16 bytes short of 32";
  EXPECT_EQ(rt->target_map.count(0x8C0A0000u), 0u);
  EXPECT_EQ(run(0x8C00FFE0u), 0xA4u);
}

TEST_F(PatchLoader, FileNamesOrderAndFilter) {
  // b is installed before a, so the order checked below comes from the names and not from the time
  // of creation.
  install("good_static", "mlv_sh4_patch_b.dll");
  install("second_static", "mlv_sh4_patch_a.dll");
  // A bad_abi library is reported as incompatible once opened, so silence proves that a name was
  // passed over. Prefix and extension must match in case, at the very start and end of the name.
  install("bad_abi", "MLV_SH4_PATCH_C.DLL");
  install("bad_abi", "mlv_sh4_patch_d.DLL");
  install("bad_abi", "mlv_sh4_patch_e.dll.off");
  install("bad_abi", "other_mlv_sh4_patch_f.dll");
  // A matching name on a folder must not be opened either.
  ASSERT_TRUE(platform::make_directories(dir + "/mlv_sh4_patch_folder.dll"));
  // A matching name with unusable content gives one message and does not stop the other libraries.
  const char junk[] = "not a library";
  ASSERT_TRUE(platform::write_file_atomic(dir + "/mlv_sh4_patch_z.dll", junk, sizeof junk));
  const std::string err = load();
  const std::size_t a = err.find("[MLV SH4-INCREMENTAL] loaded mlv_sh4_patch_a.dll new-native-blocks=1");
  const std::size_t b = err.find("[MLV SH4-INCREMENTAL] loaded mlv_sh4_patch_b.dll new-native-blocks=3");
  ASSERT_NE(a, std::string::npos) << err;
  ASSERT_NE(b, std::string::npos) << err;
  EXPECT_LT(a, b) << "a is loaded before b";
  EXPECT_NE(err.find("[MLV SH4-INCREMENTAL] cannot load " + dir + "/mlv_sh4_patch_z.dll\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("incompatible"), std::string::npos) << "the other names are never opened:\n" << err;
  EXPECT_EQ(run(0x8C00C000u), 0xB1u);
}

TEST_F(PatchLoader, IncompatibleLibrariesAreDroppedWithTheirName) {
  install("bad_abi", "mlv_sh4_patch_1.dll");
  install("bad_hash", "mlv_sh4_patch_2.dll");
  install("no_register", "mlv_sh4_patch_3.dll");
  // A full copy, so the comparison also catches a routine replaced under an existing address.
  const auto before = rt->target_map;
  EXPECT_EQ(load(),
            "[MLV SH4-INCREMENTAL] incompatible module: mlv_sh4_patch_1.dll\n"
            "[MLV SH4-INCREMENTAL] incompatible module: mlv_sh4_patch_2.dll\n"
            "[MLV SH4-INCREMENTAL] incompatible module: mlv_sh4_patch_3.dll\n");
  EXPECT_EQ(rt->target_map, before);
}

TEST_F(PatchLoader, FailedRegistrationIsUndoneSilently) {
  // One library's registration returns false and the other's throws; both must leave map and
  // signatures as they were.
  install("register_false", "mlv_sh4_patch_1.dll");
  install("register_throws", "mlv_sh4_patch_2.dll");
  const auto before = rt->target_map;
  EXPECT_EQ(load(), "");
  EXPECT_EQ(rt->target_map, before) << "every registration of a failed call is undone";
  EXPECT_EQ(run(0x8C010000u), 0x11u);
  EXPECT_EQ(dc_sh4_patch_signatures(*rt), nullptr);
  // The flag is 1 once loading has run and no library holds or awaits an address.
  EXPECT_EQ(rt->dispatch_patch_free, 1u) << "loaded, and no library holds an address";
}

TEST_F(PatchLoader, LoadsOncePerRuntime) {
  EXPECT_EQ(rt->dispatch_patch_free, 0u) << "not loaded yet";
  // Loading an empty folder still counts as the one load of this runtime.
  EXPECT_EQ(load(), "");
  EXPECT_EQ(rt->dispatch_patch_free, 1u);
  install("good_static", "mlv_sh4_patch_a.dll");
  EXPECT_EQ(load(), "") << "the folder is read at the first dispatch only";
  EXPECT_EQ(rt->target_map.count(0x8C0A0000u), 0u);
  // A new machine object starts afresh, even at the same address.
  rt.reset();
  // The old object is destroyed before this allocation, which may therefore get the same address;
  // load state remembered by address alone would wrongly skip the folder.
  rt = std::make_unique<DCRuntime>();
  EXPECT_NE(load().find("loaded mlv_sh4_patch_a.dll"), std::string::npos);
}

TEST_F(PatchLoader, ConfigurationMustBeComplete) {
  install("good_static", "mlv_sh4_patch_a.dll");
  struct Case {
    const char* var;
    std::optional<std::string> value;
  };
  // Each row spoils one variable while SetUp's values keep the rest valid: hash length, folder,
  // image file, and a base that is absent, not a number or too large for an address.
  const Case cases[] = {
      {"MLV_SH4_BOOT_SHA256", std::string(kHash).substr(0, 63)},
      {"MLV_SH4_BOOT_SHA256", std::string(kHash) + "0"},
      {"MLV_SH4_INCREMENTAL_DIR", std::string()},
      {"MLV_SH4_INCREMENTAL_DIR", root + "/no-such-folder"},
      {"MLV_SH4_INCREMENTAL_DIR", image_path},
      {"MLV_SH4_PATCH_IMAGE", std::nullopt},
      {"MLV_SH4_PATCH_IMAGE", root + "/missing.bin"},
      {"MLV_SH4_PATCH_BASE", std::nullopt},
      {"MLV_SH4_PATCH_BASE", std::string("zz")},
      {"MLV_SH4_PATCH_BASE", std::string("0x1FFFFFFFFFFFFFFFF")},
  };
  for (const Case& c : cases) {
    // Undone at the end of each pass, so faults do not add up.
    ScopedEnv local(c.var, c.value);
    rt = std::make_unique<DCRuntime>();
    EXPECT_EQ(load(), "") << c.var << "=" << c.value.value_or("<unset>");
    // This runtime got no module routines, so an empty map proves that nothing was registered.
    EXPECT_TRUE(rt->target_map.empty());
  }
  {
    // An empty image file loads nothing either.
    ASSERT_TRUE(platform::write_file_atomic(image_path, "", 0));
    rt = std::make_unique<DCRuntime>();
    EXPECT_EQ(load(), "");
    // Restores the image for the fallback case below.
    write_image(0x98100);
  }
  // The boot image variables fall back to the external raw image ones.
  ScopedEnv local;
  // An empty value falls back just as an unset one does.
  local.set("MLV_SH4_PATCH_IMAGE", std::string());
  local.set("MLV_SH4_PATCH_BASE", std::nullopt);
  local.set("MLV_EXTERNAL_RAW_IMAGE", image_path);
  // The number may have spaces before it, be decimal and have text after it.
  local.set("MLV_EXTERNAL_RAW_BASE", std::string("  2348843008 trailing"));  // 0x8C008000
  rt = std::make_unique<DCRuntime>();
  EXPECT_NE(load().find("new-native-blocks=4"), std::string::npos) << "a fresh runtime: 0x8C010000 is new too";
}

TEST_F(PatchLoader, LinkedFolderIsNotFollowed) {
  install("good_static", "mlv_sh4_patch_a.dll");
  const std::string link = root + "/linked";
  std::error_code ec;
  // The error_code form does not throw, so a system that forbids links skips the test instead of
  // failing it.
  std::filesystem::create_directory_symlink(std::filesystem::u8path(dir), std::filesystem::u8path(link), ec);
  if (ec) GTEST_SKIP() << "cannot create a folder link here: " << ec.message();
  // The target holds a loadable library, so silence comes from the link itself.
  ScopedEnv local("MLV_SH4_INCREMENTAL_DIR", link);
  EXPECT_EQ(load(), "");
  EXPECT_EQ(rt->target_map.count(0x8C0A0000u), 0u);
}

TEST_F(PatchLoader, DynamicLibraryNeedsTheSwitch) {
  install("dynamic", "mlv_sh4_patch_dyn.dll");
  // SetUp left MLV_SH4_DYNAMIC_AOT unset, so the library is neither registered nor kept for later.
  EXPECT_EQ(load(), "");
  EXPECT_TRUE(dc_sh4_deferred_dynamic_patches(*rt).empty());
  EXPECT_FALSE(dc_sh4_dynamic_try_resolve(*rt, 0x8C400100u));
}

TEST_F(PatchLoader, DynamicLibraryWithBadEntryIsDropped) {
  ScopedEnv local("MLV_SH4_DYNAMIC_AOT", std::string("1"));
  install("dynamic_bad_entry", "mlv_sh4_patch_dyn.dll");
  // Dropped without a message even with the switch on, and not kept as deferred.
  EXPECT_EQ(load(), "");
  EXPECT_TRUE(dc_sh4_deferred_dynamic_patches(*rt).empty());
}

TEST_F(PatchLoader, DynamicLibraryDeferredUntilItsCodeIsInRam) {
  // The switch is on for a value that merely starts with 1.
  ScopedEnv local("MLV_SH4_DYNAMIC_AOT", std::string("1yes"));
  install("dynamic", "mlv_sh4_patch_dyn.dll");
  EXPECT_EQ(load(), "[MLV SH4-DYNAMIC] deferred mlv_sh4_patch_dyn.dll entry=0x8C400100\n");
  ASSERT_EQ(dc_sh4_deferred_dynamic_patches(*rt).size(), 1u);
  EXPECT_EQ(rt->dispatch_patch_free, 0u) << "a deferred library may hold addresses later";
  EXPECT_EQ(rt->target_map.count(0x8C400100u), 0u);
  // A failed attempt keeps the library deferred, so a later dispatch can try again.
  EXPECT_FALSE(dc_sh4_dynamic_try_resolve(*rt, 0x8C400100u)) << "the code is not in RAM yet";
  EXPECT_EQ(dc_sh4_deferred_dynamic_patches(*rt).size(), 1u);

  const std::vector<u8> code = dynamic_image();
  // Guest address 0x8C400000, the image's base, is offset 0x400000 in RAM.
  std::memcpy(rt->ram.data() + 0x400000, code.data(), code.size());
  EXPECT_FALSE(dc_sh4_dynamic_try_resolve(*rt, 0x8C400104u)) << "only the entry activates it";
  testing::internal::CaptureStderr();
  EXPECT_TRUE(dc_sh4_dynamic_try_resolve(*rt, 0x8C400100u));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[MLV SH4-DYNAMIC] activated mlv_sh4_patch_dyn.dll native-blocks=1 at 0x8C400100\n");
  EXPECT_EQ(run(0x8C400100u), 0xE1u);
  // A routine here would need 32 bytes up to 0x8C40100F, past the image's last byte at 0x8C400FFF.
  EXPECT_EQ(rt->target_map.count(0x8C400FF0u), 0u);
  EXPECT_TRUE(dc_sh4_deferred_dynamic_patches(*rt).empty());
  const SH4DynamicPatchImageMap* images = dc_sh4_dynamic_patch_images(*rt);
  ASSERT_NE(images, nullptr);
  // The key is the routine's address; the signature it leads to covers the whole image from its
  // base.
  ASSERT_EQ(images->count(0x8C400100u), 1u);
  const DynamicSnapshotSignature& sig = *images->at(0x8C400100u);
  EXPECT_EQ(sig.base, 0x8C400000u);
  EXPECT_TRUE(dynamic_image_matches_ram(*rt, sig));
  // This is the last of the 4096 bytes, so the comparison has to reach the end of the image.
  rt->ram[0x400FFF] ^= 1;
  EXPECT_FALSE(dynamic_image_matches_ram(*rt, sig)) << "one changed byte makes the image stale";
}

TEST_F(PatchLoader, FirstDispatchLoadsAndALaterOneActivates) {
  ScopedEnv local("MLV_SH4_DYNAMIC_AOT", std::string("1"));
  install("dynamic", "mlv_sh4_patch_dyn.dll");
  install("good_static", "mlv_sh4_patch_a.dll");
  SH4Context ctx{};
  ctx.pr = 0x8C0FFFF0u;
  testing::internal::CaptureStderr();
  // Nothing is registered here beforehand, so the load must finish before this same dispatch looks
  // up its target.
  call_recompiled(ctx, *rt, 0x8C0A0000u);  // the first dispatch loads the folder
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[MLV SH4-DYNAMIC] deferred mlv_sh4_patch_dyn.dll entry=0x8C400100"), std::string::npos) << err;
  EXPECT_EQ(ctx.r[0], 0xA2u) << "and runs the static library's routine";

  const std::vector<u8> code = dynamic_image();
  std::memcpy(rt->ram.data() + 0x400000, code.data(), code.size());  // the guest copies its code in place
  // Cleared so that 0xE1 can only come from the next dispatch.
  ctx.r[0] = 0;
  testing::internal::CaptureStderr();
  call_recompiled(ctx, *rt, 0x8C400100u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[MLV SH4-DYNAMIC] activated mlv_sh4_patch_dyn.dll"),
            std::string::npos);
  EXPECT_EQ(ctx.r[0], 0xE1u) << "that dispatch runs the library's routine";
}

TEST_F(PatchLoader, DynamicLibraryAlreadyInRamRegistersAtOnce) {
  ScopedEnv local("MLV_SH4_DYNAMIC_AOT", std::string("1"));
  install("dynamic", "mlv_sh4_patch_dyn.dll");
  const std::vector<u8> code = dynamic_image();
  // RAM is filled before the load, so the library matches at once: it is reported as loaded, with
  // no deferred step.
  std::memcpy(rt->ram.data() + 0x400000, code.data(), code.size());
  EXPECT_EQ(load(), "[MLV SH4-INCREMENTAL] loaded mlv_sh4_patch_dyn.dll new-native-blocks=1 (base DLL unchanged)\n");
  EXPECT_EQ(run(0x8C400100u), 0xE1u);
}

TEST(DynamicImage, MatchesRamRules) {
  ScopedEnv env("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
  auto rt = std::make_unique<DCRuntime>();
  DynamicSnapshotSignature sig;
  sig.base = 0x8C000000u;
  EXPECT_FALSE(dynamic_image_matches_ram(*rt, sig)) << "an empty image never matches";
  // A new runtime's RAM is zero, so 16 zero bytes match anywhere inside it.
  sig.bytes.assign(16, 0);
  EXPECT_TRUE(dynamic_image_matches_ram(*rt, sig));
  sig.base = 0xAC000000u;  // another mirror of main RAM
  EXPECT_TRUE(dynamic_image_matches_ram(*rt, sig));
  // Eight bytes remain from here to the end of RAM, but the image needs 16; a partial match is not
  // enough.
  sig.base = 0x8CFFFFF8u;  // runs past the end of RAM
  EXPECT_FALSE(dynamic_image_matches_ram(*rt, sig));
  sig.base = 0x85000000u;  // not main RAM
  EXPECT_FALSE(dynamic_image_matches_ram(*rt, sig));
}
