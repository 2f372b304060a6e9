// A small owner of the shared Maple engine for tests: the bus state as plain
// members, guest memory as a sparse byte map, captured log lines.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "shared/devices/maple/maple_bus.h"

namespace mlv::maple::test {

// Holds the state, guest memory and host callbacks of a Maple bus in one object, so a test can run
// a descriptor list and look at what it did. A test builds a list in guest memory with list(),
// frame() or pattern(), closes it with end() and starts it with run(). The bus code then works
// through view() on the rig's own members and calls the overrides for memory, registers,
// interrupts and logging. Results are read back from the members, from guest memory or from the
// captured lines.
struct CaptureLog : MapleLog {
  std::vector<std::string> outs, warns;
  void out(const std::string& line) override { outs.push_back(line); }
  void warn(const std::string& line) override { warns.push_back(line); }
};

// The members down to vmu_save_failures back the view; those from mem on record or feed the
// callbacks. Each rig starts with empty memory and zeroed counters.
struct MapleRig : MapleBusHost {
  std::uint32_t list_addr = 0, dma_enable = 0, dma_start = 0;
  std::uint8_t controller_present = 1, host_input = 0, vmu_present = 1;
  HostController controller{1};
  std::uint64_t dma_runs = 0, dma_frames = 0, desc_normal = 0, desc_nop = 0, desc_other = 0, recv_fixups = 0,
                dma_irqs = 0, nonctl_frames = 0, getcond_replies = 0;
  std::uint8_t last_command = 0, last_recipient = 0, last_sender = 0;
  std::int8_t last_unit = -1;
  std::uint32_t last_function = 0;
  std::uint8_t probe_a_then_start = 0, probe_start_burst = 0;
  std::uint32_t probe_getcond = 0, probe_pulses = 0;
  std::uint64_t pvr_frames = 0;
  std::uint64_t vmu_info_replies = 0, vmu_media_replies = 0, vmu_block_reads = 0, vmu_block_writes = 0, vmu_flushes = 0;
  // view() passes a raw pointer to this storage, so resizing the vector would leave an earlier
  // view pointing at freed memory.
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kVmuImageSize);
  std::string vmu_path;
  std::uint8_t vmu_loaded = 0, vmu_memory_only = 0;
  std::uint64_t vmu_save_failures = 0;

  std::map<std::uint32_t, std::uint8_t> mem;
  std::map<std::uint32_t, std::uint32_t> regs;
  int irqs = 0, polls = 0;
  // Time stands still unless a test changes this, which keeps results that depend on the clock
  // repeatable.
  std::uint64_t clock_ms = 1234;
  CaptureLog captured;

  // The initialisers are matched by position, so their order must follow the declaration of
  // MapleBusView. Neighbours of the same type, such as two counters, would swap without a compile
  // error.
  MapleBusView view() {
    return MapleBusView{
        list_addr,         dma_enable,
        dma_start,         controller_present,
        controller,        host_input,
        vmu_present,       dma_runs,
        dma_frames,        desc_normal,
        desc_nop,          desc_other,
        recv_fixups,       dma_irqs,
        nonctl_frames,     getcond_replies,
        last_command,      last_recipient,
        last_sender,       last_unit,
        last_function,     probe_a_then_start,
        probe_start_burst, probe_getcond,
        probe_pulses,      pvr_frames,
        vmu_info_replies,  vmu_media_replies,
        vmu_block_reads,   vmu_block_writes,
        vmu_flushes,       VmuView{image.data(), vmu_path, vmu_loaded, vmu_memory_only, vmu_save_failures}};
  }

  // GuestMemory
  std::uint32_t read32(std::uint32_t a) override {
    // Bytes are put together in little-endian order. The top byte is cast first because a uint8_t
    // promotes to int, and a shift by 24 could reach its sign bit; the lower shifts always fit.
    return read8(a) | read8(a + 1) << 8 | read8(a + 2) << 16 | static_cast<std::uint32_t>(read8(a + 3)) << 24;
  }
  std::uint8_t read8(std::uint32_t a) override {
    // find() is used so that reading an address nobody wrote gives 0 without adding an entry.
    const auto it = mem.find(a);
    return it == mem.end() ? 0 : it->second;
  }
  void write32(std::uint32_t a, std::uint32_t v) override {
    for (int i = 0; i < 4; ++i) mem[a + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void write16(std::uint32_t a, std::uint16_t v) override {
    mem[a] = static_cast<std::uint8_t>(v);
    mem[a + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void write8(std::uint32_t a, std::uint8_t v) override { mem[a] = v; }
  void load_bytes(std::uint32_t a, const std::uint8_t* d, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) mem[a + static_cast<std::uint32_t>(i)] = d[i];
  }
  // MapleBusHost
  void store_register(std::uint32_t a, std::uint32_t v) override { regs[a] = v; }
  // Looks before indexing, because operator[] would add a register that was never stored.
  std::uint32_t load_register(std::uint32_t a) override { return regs.count(a) ? regs[a] : 0; }
  void raise_dma_end() override { ++irqs; }
  void poll_host() override { ++polls; }
  MapleLog& log() override { return captured; }
  std::uint64_t now_ms() override { return clock_ms; }

  // A descriptor list under construction at `at`.
  struct ListWriter {
    // The writer refers to the rig and writes straight into its memory, so it must not outlive the
    // rig.
    MapleRig& rig;
    std::uint32_t pos;
    std::uint32_t last_instr = 0;
    // Appends a normal descriptor; returns its position.
    std::uint32_t frame(std::uint8_t command, std::uint8_t recipient, std::uint8_t sender, std::uint32_t recv,
                        const std::vector<std::uint32_t>& payload = {}) {
      const std::uint32_t at = pos;
      last_instr = at;
      rig.write32(at, static_cast<std::uint32_t>(payload.size()));
      rig.write32(at + 4, recv);
      // The word count stands here in the top byte and also in the first word. Command 13 to
      // recipient 1 from sender 0 with two payload words gives 0x0200010D. The count has 8 bits
      // here, so a payload must stay within 255 words.
      rig.write32(at + 8, command | recipient << 8 | sender << 16 | static_cast<std::uint32_t>(payload.size()) << 24);
      for (std::size_t i = 0; i < payload.size(); ++i)
        rig.write32(at + 12 + 4 * static_cast<std::uint32_t>(i), payload[i]);
      // Three header words take 12 bytes; with two payload words the next entry starts 20 bytes
      // further on.
      pos += 12 + 4 * static_cast<std::uint32_t>(payload.size());
      return at;
    }
    // Appends a one-word instruction with the pattern from bit 8 up, so 7 is stored as 0x700.
    void pattern(std::uint32_t pat) {
      last_instr = pos;
      rig.write32(pos, pat << 8);
      pos += 4;
    }
    // Sets bit 31 in the first word of the last entry and keeps its other bits. Call it after at
    // least one frame() or pattern(), since last_instr is 0 until then.
    void end() { rig.write32(last_instr, rig.read32(last_instr) | 0x80000000u); }
  };
  // The default address matches that of run(); a list placed elsewhere needs the same address
  // passed to both.
  ListWriter list(std::uint32_t at = 0x0C001000) { return ListWriter{*this, at}; }

  // Runs the list at `at` through the registers as a game does.
  void run(std::uint32_t at = 0x0C001000) {
    const MapleBusView v = view();
    maple_register_write(v, *this, kRegListAddr, at);
    maple_register_write(v, *this, kRegEnable, 1);
    // The start register is written last, so that the list address and the enable bit are in place
    // by then.
    maple_register_write(v, *this, kRegStart, 1);
  }
  std::vector<std::uint8_t> bytes(std::uint32_t a, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = read8(a + static_cast<std::uint32_t>(i));
    return out;
  }
};

}  // namespace mlv::maple::test
