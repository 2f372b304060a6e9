// Per-machine state kept beside the machine object (MMU record, IP.BIN
// shadow, SPG_STATUS poll state, interpreter state): two machines on one
// thread keep their own, and a machine destroyed on another thread leaves
// nothing behind for a later machine built at the same address.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "machine_fixture.h"
#include "runtime/core/bios/ipbin_guard.h"
#include "runtime/core/memory/utlb.h"
#include "runtime/dispatch/interp.h"
#include "runtime/pvr/video_timing.h"

using namespace maltavane_generated;

namespace {

constexpr u32 kValid = 1u << 8;
constexpr u32 kSz0 = 1u << 4;
constexpr u32 kMmucr = 0xFF000010u;

// Machine objects built, destroyed and rebuilt at one fixed address.
class MachineSlot {
 public:
  MachineSlot() : mem_(::operator new (sizeof(DCRuntime), std::align_val_t{alignof(DCRuntime)})) {}
  ~MachineSlot() {
    destroy();
    ::operator delete (mem_, std::align_val_t{alignof(DCRuntime)});
  }
  MachineSlot(const MachineSlot&) = delete;
  MachineSlot& operator=(const MachineSlot&) = delete;

  DCRuntime& build() {
    ScopedEnv env("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
    rt_ = new (mem_) DCRuntime();
    return *rt_;
  }
  void destroy() {
    if (rt_) rt_->~DCRuntime();
    rt_ = nullptr;
  }
  // The destructor runs on a thread of its own.
  void destroy_on_another_thread() {
    std::thread t([this] { destroy(); });
    t.join();
  }

 private:
  void* mem_;
  DCRuntime* rt_ = nullptr;
};

// Maps the 4 KiB page at 0x00400000 to main RAM at ppn and turns AT on.
void map_and_translate(DCRuntime& rt, u32 ppn) {
  mmio_write32(rt, 0xF6000000u, 0x00400000u | kValid);
  mmio_write32(rt, 0xF7000000u, ppn | kSz0);
  mmio_write32(rt, kMmucr, 1);
}

TEST(MachineState, MmuRecordsOfTwoMachinesStayApart) {
  auto a = mlv_test::make_machine();
  auto b = mlv_test::make_machine();
  a->ram[0x1000] = 0xA1;
  b->ram[0x2000] = 0xB2;
  map_and_translate(*a, 0x0C001000u);
  EXPECT_EQ(dc_read8(*a, 0x00400000), 0xA1);
  map_and_translate(*b, 0x0C002000u);  // takes the thread's copy over
  EXPECT_EQ(dc_read8(*b, 0x00400000), 0xB2);
  EXPECT_EQ(dc_read8(*b, 0x00400000), 0xB2);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(mmio_read32(*a, kMmucr), 1u);
    EXPECT_EQ(dc_mmu_thread_state().owner, a.get());
    EXPECT_EQ(dc_mmu_thread_state().utlb_data[0] & 0x1FFFFC00u, 0x0C001000u);
    EXPECT_EQ(dc_read8(*a, 0x00400000), 0xA1);
    EXPECT_EQ(dc_utlb_thread_hits(), 2u + round);  // a's own count, not b's
    EXPECT_EQ(mmio_read32(*b, kMmucr), 1u);
    EXPECT_EQ(dc_read8(*b, 0x00400000), 0xB2);
    EXPECT_EQ(dc_utlb_thread_hits(), 3u + round);
  }
  // turning b's translation off leaves a's on
  mmio_write32(*b, kMmucr, 4);
  EXPECT_THROW(dc_read8(*b, 0x00400000), std::runtime_error);
  mmio_read32(*a, kMmucr);
  EXPECT_EQ(dc_read8(*a, 0x00400000), 0xA1);
}

// The flag translated code reads follows each machine's own MMUCR.AT.
TEST(MachineState, TranslationFlagFollowsEachMachinesMmucr) {
  auto a = mlv_test::make_machine();
  auto b = mlv_test::make_machine();
  EXPECT_EQ(a->mmu_translation_on, 0u);
  map_and_translate(*a, 0x0C001000u);
  EXPECT_EQ(a->mmu_translation_on, 1u);
  EXPECT_EQ(b->mmu_translation_on, 0u);
  map_and_translate(*b, 0x0C002000u);
  EXPECT_EQ(b->mmu_translation_on, 1u);
  mmio_write32(*b, kMmucr, 4);  // TI alone: translation off
  EXPECT_EQ(b->mmu_translation_on, 0u);
  EXPECT_EQ(a->mmu_translation_on, 1u);
  mmio_write32(*a, kMmucr, 0);
  EXPECT_EQ(a->mmu_translation_on, 0u);
}

// The memory map's entry points follow the machine they are given, whichever
// machine used this thread's MMU copy last: with translation on they reach
// the mapped page, with it off the address itself, even when the machine
// holds an entry for that address and the other machine has translation on.
TEST(MachineState, EntryPointsFollowTheirOwnMachinesTranslation) {
  constexpr u32 kUser = 0x0C400000u;   // in main RAM when untranslated
  constexpr u32 kPage = 0x0C001000u;   // where the entry maps it
  constexpr u32 kOther = 0x0C002000u;  // where the other machine's entry maps it
  struct Access {
    const char* name;
    unsigned size;
    bool store;
    std::function<u64(DCRuntime&, u32)> go;
  };
  const Access accesses[] = {
      {"read8", 1, false, [](DCRuntime& rt, u32 a) -> u64 { return dc_read8(rt, a); }},
      {"read16", 2, false, [](DCRuntime& rt, u32 a) -> u64 { return dc_read16(rt, a); }},
      {"read32", 4, false, [](DCRuntime& rt, u32 a) -> u64 { return dc_read32(rt, a); }},
      {"read32_hot", 4, false, [](DCRuntime& rt, u32 a) -> u64 { return dc_read32_hot(rt, a); }},
      {"read64_fmov_hot", 8, false, [](DCRuntime& rt, u32 a) { return dc_read64_fmov_hot(rt, a); }},
      {"write8", 1, true, [](DCRuntime& rt, u32 a) -> u64 { return dc_write8(rt, a, 0xEE), 0; }},
      {"write16", 2, true, [](DCRuntime& rt, u32 a) -> u64 { return dc_write16(rt, a, 0xEEEE), 0; }},
      {"write32", 4, true, [](DCRuntime& rt, u32 a) -> u64 { return dc_write32(rt, a, 0xEEEEEEEEu), 0; }},
      {"write32_hot", 4, true, [](DCRuntime& rt, u32 a) -> u64 { return dc_write32_hot(rt, a, 0xEEEEEEEEu), 0; }},
      {"write64_fmov_hot", 8, true,
       [](DCRuntime& rt, u32 a) -> u64 { return dc_write64_fmov_hot(rt, a, 0xEEEEEEEEEEEEEEEEull), 0; }},
  };
  auto map = [](DCRuntime& rt, u32 ppn, u32 mmucr) {
    mmio_write32(rt, 0xF6000000u, kUser | kValid);
    mmio_write32(rt, 0xF7000000u, ppn | kSz0);
    mmio_write32(rt, kMmucr, mmucr);
  };
  for (const bool translated : {true, false}) {
    for (const Access& x : accesses) {
      SCOPED_TRACE(std::string(x.name) + (translated ? ", translation on" : ", translation off"));
      auto a = mlv_test::make_machine();
      auto b = mlv_test::make_machine();
      std::memset(&a->ram[kPage & 0xFFFFFFu], 0x11, 8);
      std::memset(&a->ram[kUser & 0xFFFFFFu], 0x22, 8);
      std::memset(&a->ram[kOther & 0xFFFFFFu], 0x33, 8);
      map(*a, kPage, translated ? 1u : 0u);  // off: the entry stays but is not used
      map(*b, kOther, translated ? 0u : 1u);
      ASSERT_EQ(dc_mmu_thread_state().owner, b.get());  // b used the thread's copy last
      const u32 target = translated ? kPage : kUser;
      const u64 got = x.go(*a, kUser);
      if (!x.store) {
        u64 want = 0;
        std::memset(&want, translated ? 0x11 : 0x22, x.size);
        EXPECT_EQ(got, want);
        continue;
      }
      for (const u32 at : {kPage, kUser, kOther}) {
        const u8 want = at == target ? 0xEE : at == kPage ? 0x11 : at == kUser ? 0x22 : 0x33;
        for (unsigned i = 0; i < x.size; ++i) EXPECT_EQ(a->ram[(at & 0xFFFFFFu) + i], want) << std::hex << at + i;
        EXPECT_EQ(a->ram_page_written[(at & 0xFFFFFFu) >> 12], at == target ? 1u : 0u) << std::hex << at;
      }
    }
  }
}

TEST(MachineState, MmuRecordOfAMachineDestroyedOnAnotherThreadIsGone) {
  auto keeper = mlv_test::make_machine();
  keeper->ram[0x3000] = 0xC3;
  map_and_translate(*keeper, 0x0C003000u);

  MachineSlot slot;
  DCRuntime& gone = slot.build();
  gone.ram[0x1000] = 0xA1;
  map_and_translate(gone, 0x0C001000u);
  EXPECT_EQ(dc_read8(gone, 0x00400000), 0xA1);  // this thread's copy is gone's
  slot.destroy_on_another_thread();

  DCRuntime& fresh = slot.build();  // same address as the destroyed machine
  mmio_read32(fresh, 0x005F7000);
  EXPECT_EQ(dc_mmu_thread_state().owner, &fresh);
  EXPECT_EQ(dc_mmu_thread_state().mmucr, 0u);
  EXPECT_EQ(dc_mmu_thread_state().utlb_addr[0], 0u);
  EXPECT_EQ(dc_utlb_thread_hits(), 0u);
  EXPECT_THROW(dc_read8(fresh, 0x00400000), std::runtime_error);

  mmio_read32(*keeper, kMmucr);
  EXPECT_EQ(dc_read8(*keeper, 0x00400000), 0xC3);
  EXPECT_EQ(dc_utlb_thread_hits(), 1u);
}

TEST(MachineState, MmuRecordFollowsItsMachineToAnotherThread) {
  auto m = mlv_test::make_machine();
  m->ram[0x1000] = 0x5A;
  std::thread([&m] { map_and_translate(*m, 0x0C001000u); }).join();
  mmio_read32(*m, kMmucr);
  EXPECT_EQ(dc_mmu_thread_state().mmucr, 1u);
  EXPECT_EQ(dc_read8(*m, 0x00400000), 0x5A);
}

// IP.BIN shadow: each machine restores its own bootstrap bytes.
void fill_area(DCRuntime& rt, u8 seed) {
  for (u32 i = 0; i < 32768; ++i) rt.ram[0x8000 + i] = static_cast<u8>(i * 7 + seed);
}
void leave_bootstrap(DCRuntime& rt) {
  SH4Context ctx{};
  ctx.pc = 0x8C010000u;
  dc_ipbin_guard_tick(ctx, rt);
  rt.pvr_flips = 1;
  dc_ipbin_guard_tick(ctx, rt);
}

struct QuietOut {
  QuietOut() : saved(std::cout.rdbuf(buf.rdbuf())) {}
  ~QuietOut() { std::cout.rdbuf(saved); }
  std::ostringstream buf;
  std::streambuf* saved;
};

TEST(MachineState, IpBinShadowsOfTwoMachinesStayApart) {
  QuietOut quiet;
  auto a = mlv_test::make_machine();
  auto b = mlv_test::make_machine();
  fill_area(*a, 1);
  fill_area(*b, 2);
  dc_ipbin_capture_shadow(*a);
  const u32 hash_a = dc_ipbin_shadow().hash;
  dc_ipbin_capture_shadow(*b);  // does not take a's shadow away
  EXPECT_NE(dc_ipbin_shadow().hash, hash_a);
  leave_bootstrap(*a);
  EXPECT_EQ(dc_ipbin_shadow().owner, a.get());
  EXPECT_EQ(dc_ipbin_shadow().hash, hash_a);
  EXPECT_EQ(dc_ipbin_shadow().left, 1);
  EXPECT_FALSE(dc_ipbin_guard_wanted(*b, 0x8C008300u));  // b has not entered its program yet

  std::memset(&a->ram[0x8000], 0xEE, 32768);
  std::memset(&b->ram[0x8000], 0xEE, 32768);
  EXPECT_FALSE(ipbin_reentry_guard(*b, 0x8C008300u, "dispatch", 0, 0));
  EXPECT_EQ(b->ram[0x8000], 0xEE);
  EXPECT_TRUE(ipbin_reentry_guard(*a, 0x8C008300u, "dispatch", 0, 0));
  for (u32 i = 0; i < 32768; ++i) ASSERT_EQ(a->ram[0x8000 + i], static_cast<u8>(i * 7 + 1)) << i;

  leave_bootstrap(*b);
  EXPECT_TRUE(ipbin_reentry_guard(*b, 0x8C008300u, "dispatch", 0, 0));
  for (u32 i = 0; i < 32768; ++i) ASSERT_EQ(b->ram[0x8000 + i], static_cast<u8>(i * 7 + 2)) << i;
  EXPECT_EQ(dc_ipbin_shadow().owner, b.get());
  EXPECT_EQ(dc_ipbin_shadow().confirmed_count, 1u);
}

TEST(MachineState, IpBinShadowOfAMachineDestroyedOnAnotherThreadIsGone) {
  QuietOut quiet;
  MachineSlot slot;
  DCRuntime& gone = slot.build();
  fill_area(gone, 3);
  dc_ipbin_capture_shadow(gone);
  leave_bootstrap(gone);
  EXPECT_TRUE(dc_ipbin_guard_wanted(gone, 0x8C008300u));
  slot.destroy_on_another_thread();
  EXPECT_EQ(dc_ipbin_shadow().owner, nullptr);
  EXPECT_EQ(dc_ipbin_shadow().armed, 0);

  DCRuntime& fresh = slot.build();
  EXPECT_FALSE(dc_ipbin_guard_wanted(fresh, 0x8C008300u));
  leave_bootstrap(fresh);
  std::memset(&fresh.ram[0x8000], 0xEE, 32768);
  EXPECT_FALSE(ipbin_reentry_guard(fresh, 0x8C008300u, "dispatch", 0, 0));
  EXPECT_EQ(fresh.ram[0x8000], 0xEE);
  const std::string log = quiet.buf.str();
  const std::string armed = "[MLV IPBIN] reentry guard armed";
  EXPECT_EQ(log.find(armed), log.rfind(armed));  // only the destroyed machine armed its guard
}

// SPG_STATUS polling: four repeats at one PC skip ahead, counted per machine.
void spinning(DCRuntime& rt) {
  rt.device_clock_enabled = 1;
  rt.cur_block_pc = 0x8C0100A0u;
}
void poll(DCRuntime& rt, int times) {
  for (int i = 0; i < times; ++i) {
    rt.sh4_cycles += 20;
    pvr_spg_status_read(rt);
  }
}

TEST(MachineState, SpgPollStatesOfTwoMachinesStayApart) {
  ScopedEnv env("MLV_SPG_WAIT_FF", std::nullopt);
  auto a = mlv_test::make_machine();
  auto b = mlv_test::make_machine();
  spinning(*a);
  spinning(*b);
  b->cur_block_pc = 0x8C0200A0u;
  poll(*a, 4);  // the first read and three repeats
  poll(*b, 2);
  EXPECT_EQ(pvr_spg_poll_state(*a).repeats, 3u);
  EXPECT_EQ(pvr_spg_poll_state(*b).repeats, 1u);
  EXPECT_EQ(a->tick_cycles, 0u);
  poll(*a, 1);  // a's fourth repeat skips although b polled in between
  EXPECT_GT(a->tick_cycles, 0u);
  EXPECT_EQ(pvr_spg_poll_state(*a).skips, 1u);
  EXPECT_EQ(pvr_spg_poll_state(*b).skips, 0u);
  EXPECT_EQ(b->tick_cycles, 0u);
}

TEST(MachineState, SpgPollStateOfAMachineDestroyedOnAnotherThreadIsGone) {
  ScopedEnv env("MLV_SPG_WAIT_FF", std::nullopt);
  MachineSlot slot;
  DCRuntime& gone = slot.build();
  spinning(gone);
  poll(gone, 4);
  EXPECT_EQ(pvr_spg_poll_state(gone).repeats, 3u);
  slot.destroy_on_another_thread();

  DCRuntime& fresh = slot.build();
  spinning(fresh);
  poll(fresh, 1);  // a first read, not a fourth repeat
  EXPECT_EQ(fresh.tick_cycles, 0u);
  EXPECT_EQ(pvr_spg_poll_state(fresh).repeats, 0u);
  EXPECT_EQ(pvr_spg_poll_state(fresh).owner, &fresh);
}

// Interpreter state: the switches set for one machine stay with it.
TEST(MachineState, InterpreterStatesOfTwoMachinesStayApart) {
  ScopedEnv env("MLV_SH4_INTERP", std::nullopt);
  auto a = mlv_test::make_machine();
  auto b = mlv_test::make_machine();
  dc_sh4_interp_configure(*a, false, "", false);
  EXPECT_TRUE(dc_sh4_interp_enabled(*b));
  EXPECT_FALSE(dc_sh4_interp_enabled(*a));
  dc_sh4_interp_reset(*b);
  EXPECT_FALSE(dc_sh4_interp_enabled(*a));
  std::thread([&b] { dc_sh4_interp_configure(*b, false, "", false); }).join();
  EXPECT_FALSE(dc_sh4_interp_enabled(*b));
  dc_sh4_interp_configure(*a, true, "", false);
  EXPECT_TRUE(dc_sh4_interp_enabled(*a));
  EXPECT_FALSE(dc_sh4_interp_enabled(*b));
}

TEST(MachineState, InterpreterStateOfAMachineDestroyedOnAnotherThreadIsGone) {
  ScopedEnv env("MLV_SH4_INTERP", std::nullopt);
  auto keeper = mlv_test::make_machine();
  dc_sh4_interp_configure(*keeper, false, "", false);
  MachineSlot slot;
  DCRuntime& gone = slot.build();
  dc_sh4_interp_configure(gone, false, "", false);
  EXPECT_FALSE(dc_sh4_interp_enabled(gone));
  slot.destroy_on_another_thread();

  DCRuntime& fresh = slot.build();
  EXPECT_TRUE(dc_sh4_interp_enabled(fresh));  // read from the environment again
  EXPECT_FALSE(dc_sh4_interp_enabled(*keeper));
}

}  // namespace
