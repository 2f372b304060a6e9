// libFuzzer target: the Maple DMA engine walking a random descriptor list,
// with random controller state, switches and probe counters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/devices/maple/maple_bus.h"

namespace {

using namespace mlv::maple;

// Guest memory as a 64 KiB window repeated over the address space.
struct Host : MapleBusHost {
  std::uint8_t mem[1 << 16] = {};
  std::uint32_t regs[64] = {};
  // Wraps every byte address on its own, so a word read at 0x0C00FFFE takes its upper half from
  // offsets 0 and 1.
  static std::uint32_t at(std::uint32_t a) { return a & 0xFFFF; }
  std::uint32_t read32(std::uint32_t a) override {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(mem[at(a + i)]) << (8 * i);
    return v;
  }
  std::uint8_t read8(std::uint32_t a) override { return mem[at(a)]; }
  void write32(std::uint32_t a, std::uint32_t v) override {
    for (int i = 0; i < 4; ++i) mem[at(a + i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void write16(std::uint32_t a, std::uint16_t v) override {
    mem[at(a)] = static_cast<std::uint8_t>(v);
    mem[at(a + 1)] = static_cast<std::uint8_t>(v >> 8);
  }
  void write8(std::uint32_t a, std::uint8_t v) override { mem[at(a)] = v; }
  void load_bytes(std::uint32_t a, const std::uint8_t* d, std::size_t n) override {
    // A reply never leaves main RAM.
    if (a < kMainRamBase || a + n > kMainRamEnd) std::abort();
    // The range was checked on the full address above, because after wrapping an out-of-range
    // reply would look like any other write.
    for (std::size_t i = 0; i < n; ++i) mem[at(a + static_cast<std::uint32_t>(i))] = d[i];
  }
  // Registers are told apart by the low six address bits only, so addresses 64 apart share a slot.
  void store_register(std::uint32_t a, std::uint32_t v) override { regs[a & 63] = v; }
  std::uint32_t load_register(std::uint32_t a) override { return regs[a & 63]; }
  // No interrupt is modelled; the end of a transfer is judged by the start register instead.
  void raise_dma_end() override {}
  MapleLog& log() override { return quiet; }
  struct Quiet : MapleLog {
    void out(const std::string&) override {}
    void warn(const std::string&) override {}
  } quiet;
};

std::string card_folder() {
  // The static initialiser makes the folder once per process, and later inputs reuse the same
  // path.
  static std::string dir = [] {
    char tmpl[] = "/tmp/mlv_maple_fuzz_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp") + "/card.bin";
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first 24 bytes hold the switches, pad state and list address; the rest becomes guest
  // memory.
  if (size < 24) return 0;
  static Host host;
  static std::vector<std::uint8_t> image(kVmuImageSize);
  // The host outlives a run, so its memory is cleared to keep an earlier input's descriptors out
  // of this one.
  std::memset(host.mem, 0, sizeof host.mem);
  // Input beyond the 64 KiB window is dropped.
  std::memcpy(host.mem, data + 24, std::min(size - 24, sizeof host.mem));
  std::uint32_t list_addr = 0, enable = 0, start = 0, last_function = 0, getcond = 0, pulses = 0;
  std::uint8_t present = data[0] & 1, host_input = 0, vmu_present = data[0] >> 1 & 1;
  std::uint8_t a_then_start = data[0] >> 2 & 1, burst = data[0] >> 3 & 1;
  std::uint8_t cmd = 0, rcpt = 0, sndr = 0, loaded = 1, memory_only = 1;
  std::int8_t unit = 0;
  std::uint64_t c[9] = {}, v[5] = {}, failures = 0;
  // Gives frame counts from 0 to 10200 in steps of 40.
  std::uint64_t frames = static_cast<std::uint64_t>(data[1]) * 40;
  std::memcpy(&getcond, data + 2, 4);
  HostController pad;
  std::memcpy(&pad.buttons, data + 6, 4);
  pad.ltrig = data[10];
  pad.rtrig = data[11];
  pad.joy_x = static_cast<std::int8_t>(data[12]);
  pad.joy2_y = static_cast<std::int8_t>(data[13]);
  std::uint32_t list = 0;
  std::memcpy(&list, data + 14, 4);
  const std::string path = card_folder();
  // The view refers to these locals, so the engine's register writes show up in start, which is
  // tested at the end.
  const MapleBusView bus{
      list_addr,     enable,       start,       present,
      pad,           host_input,   vmu_present, c[0],
      c[1],          c[2],         c[3],        c[4],
      c[5],          c[6],         c[7],        c[8],
      cmd,           rcpt,         sndr,        unit,
      last_function, a_then_start, burst,       getcond,
      pulses,        frames,       v[0],        v[1],
      v[2],          v[3],         v[4],        VmuView{image.data(), path, loaded, memory_only, failures}};
  // The mask aligns the list to four bytes and keeps it in the window: 0x12345 becomes 0x0C002344,
  // which reads host.mem from 0x2344, filled by the input from byte 24 + 0x2344.
  maple_register_write(bus, host, kRegListAddr, 0x0C000000u | (list & 0xFFFC));
  maple_register_write(bus, host, kRegEnable, data[18]);
  // Start comes last because this write sets the engine off, and it needs the list address and
  // enable value in place.
  maple_register_write(bus, host, kRegStart, 1);
  // The transfer completes within the register write, so a start bit still set here means the
  // engine did not finish.
  if (start != 0) std::abort();
  return 0;
}
