// The plug-in's frame: its descriptor, activation on the first access,
// the registry across runtimes and shutdown.
#include <future>
#include <thread>

#include "net_rig.h"
#include "platform/library.h"

using namespace nettest;

// Checks the plug-in from outside, first through its exported descriptor and then through the
// host's modem calls. Loading it only binds it to a runtime; the chip state appears at the first
// register access and goes away at shutdown. Results are read from the fields the plug-in
// publishes in DCRuntime and from its console lines, so captures surround the calls that print.
// The shutdown test handles its runtime by hand, because it needs a second one at the same
// address.
TEST(NetFrame, DescriptorAndStartupLine) {
  platform::Library lib;
  ASSERT_TRUE(lib.open(MLV_NETWORK_PLUGIN));
  auto query = reinterpret_cast<PluginQueryV1Fn>(lib.symbol(kPluginQueryV1Name));
  ASSERT_NE(query, nullptr);
  const PluginDescriptorV1* d = query();
  EXPECT_EQ(d->abi_version, 0x10000u);
  EXPECT_EQ(d->struct_size, 80u);
  EXPECT_EQ(d->kind, 1u);
  EXPECT_EQ(d->reserved, 0u);
  EXPECT_STREQ(d->name, "Maltavane Network");
  EXPECT_STREQ(d->build, "cpp34s-v42-lapm-reliability-abi1");
  EXPECT_FALSE(d->startup(nullptr));
  d->shutdown(nullptr);
  d->tick(nullptr);
  u8 out = 0;
  // A null runtime must be refused with false even for an address inside the window, and the calls
  // above must simply return.
  EXPECT_FALSE(d->read8(nullptr, 0x00600000u, &out));
  EXPECT_FALSE(d->write8(nullptr, 0x00600400u, 1));
  // clang-format off
  const struct { u32 addr; bool in; } cases[] = {
    {0x00600000u, true}, {0x006007FFu, true}, {0xA0600400u, true}, {0x80600480u, true},
    {0x00600800u, false}, {0x005FFFFFu, false}, {0x00700000u, false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(d->accepts(c.addr), c.in) << std::hex << c.addr;
}

TEST(NetFrame, HostLoadsItAndTheFirstAccessActivates) {
  NetRig r;
  EXPECT_NE(r.load_log.find("[PLUGIN network] cpp34s V42/LAPM RELIABILITY loaded | cpp34r fastpath + LAPM "
                            "ARQ/window/RR-RNR-REJ | cpp34g guest ABI preserved\n"),
            std::string::npos)
      << r.load_log;
  const PluginBinding b = dc_plugin_lookup(*r.rt, PLUGIN_KIND_MODEM);
  ASSERT_NE(b.v1, nullptr);
  // A tick before any access creates nothing.
  r.rt->modem_state = 77;
  // 77 is a marker outside the chip's states. It would be overwritten if this tick created a state
  // and published it.
  r.tick(1000);
  EXPECT_EQ(r.rt->modem_state, 77u);
  std::string out = capture_stdout([&] {
    EXPECT_EQ(dc_modem_read8(*r.rt, 0x00600000u), 0x02u);
    EXPECT_EQ(dc_modem_read8(*r.rt, 0x00600004u), 0x10u);
  });
  EXPECT_EQ(out, "[MODEM] lazy hardware activation on first MMIO access\n");
  EXPECT_EQ(r.rt->modem_state, 0u);
  // Counter 0 counts register reads, and both reads above went to the plug-in.
  EXPECT_EQ(r.rt->modem_counters[0], 2u);
  // Beyond the window the built-in modem answers (its identification area is 0x02 too, but counted apart).
  EXPECT_EQ(dc_modem_read8(*r.rt, 0x00600484u), 0u);
}

TEST(NetFrame, DroppedWritesBeforeTheNormalStateLogThirtyTwoTimes) {
  NetRig r;
  const std::string out = capture_stdout([&] {
    // One write more than the log limit, so the counter must reach 33 while the log stops at 32.
    for (int i = 0; i < 33; ++i) r.wr(0x00, 0x12);
  });
  EXPECT_EQ(r.rt->modem_counters[1], 33u);
  size_t lines = 0;
  for (size_t p = 0;
       (p = out.find("[MODEM] write reg 0x0=0x12 ignored until reset/self-test completes\n", p)) != std::string::npos;
       ++p)
    ++lines;
  EXPECT_EQ(lines, 32u);
}

TEST(NetFrame, ShutdownDestroysTheStateAndANewRuntimeAtTheSameAddressStartsFresh) {
  TempFolder dir;
  const fs::path from = fs::path(MLV_NETWORK_PLUGIN);
  fs::copy_file(from, dir.path() / from.filename());
  // A plain allocation instead of NetRig, since the object is destroyed and built again in place
  // while the memory stays reserved.
  auto storage = std::make_unique<DCRuntime>();
  DCRuntime* addr = storage.get();
  capture_stdout([&] { dc_plugins_load_default(*addr, dir.str()); });
  capture_stdout([&] {
    dc_modem_write8(*addr, 0x00600480u, 0);
    dc_modem_write8(*addr, 0x00600480u, 1);
  });
  EXPECT_EQ(addr->modem_state, 4u);
  // A second emulation thread holds the state in its cache across the
  // shutdown: its next access must find the new runtime's own state.
  std::promise<void> first_done, recreated;
  u8 before = 0, after = 0xEE;
  std::string worker_out;
  std::thread worker([&] {
    // Register 0 reads 0x41 during the self-test, which proves that the worker has reached the old
    // state before the main thread shuts it down.
    before = dc_modem_read8(*addr, 0x00600400u);
    first_done.set_value();
    recreated.get_future().wait();
    // GoogleTest allows one stdout capture at a time in the process. The main thread has ended its
    // last one before it sets recreated, so the two cannot overlap.
    testing::internal::CaptureStdout();
    after = dc_modem_read8(*addr, 0x00600400u);
    worker_out = testing::internal::GetCapturedStdout();
  });
  first_done.get_future().wait();
  // Shutdown comes before the destructor because it needs a live runtime. The worker is blocked on
  // recreated meanwhile and does not touch the object.
  dc_plugins_shutdown(*addr);
  storage->~DCRuntime();
  new (addr) DCRuntime();
  capture_stdout([&] { dc_plugins_load_default(*addr, dir.str()); });
  recreated.set_value();
  // The join makes after and worker_out safe to read from this thread.
  worker.join();
  EXPECT_EQ(before, 0x41u);
  EXPECT_EQ(after, 0u) << "a fresh chip reads 0 before its reset";
  EXPECT_NE(worker_out.find("lazy hardware activation"), std::string::npos);
  EXPECT_EQ(addr->modem_state, 0u);
  // The second runtime must also be shut down before the unique_ptr destroys it.
  dc_plugins_shutdown(*addr);
}

TEST(NetFrame, ShutdownOfAnUntouchedRuntimeDoesNothing) {
  NetRig r;
  // NetRig's destructor shuts the same runtime down again, so a repeated call is covered as well.
  EXPECT_NO_THROW(dc_plugins_shutdown(*r.rt));
  EXPECT_EQ(r.rt->modem_counters[0], 0u);
}

TEST(NetFrame, DisabledModemNeverLeavesItsSelfTest) {
  NetRig r;
  r.rt->modem_enabled = 0;
  capture_stdout([&] {
    r.reset_control(0);
    r.reset_control(1);
    // An enabled chip needs two such ticks to go from state 4 to state 6, so five leave ample time
    // to show that it stays.
    for (int i = 0; i < 5; ++i) r.tick(10000000);
  });
  EXPECT_EQ(r.rt->modem_state, 4u);
  EXPECT_EQ(r.rd(0x1E), 0x08u) << "reads still act on the registers";
}
