// The PowerVR2 front-end program's real road through hollisend: our SH-4
// program loads textures by store-queue flushes, stores and the YUV
// converter, sends the display list of its packet table by store queues and
// channel-2 DMA and starts a render. The statistics line's TA figures must be
// those this test derives from the same table, and the --peek32 words of
// video RAM the bytes it computes from the table's texture generators.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/process.h"

extern "C" {
#include "guest/pvr/front/front_table.h"
}

namespace {

// What the table must leave in the statistics line, by the documented rules
// of the parser and primitive assembly.
struct Expected {
  // A DMA block is an unbroken run of DMA entries, while dma_packets counts the entries
  // themselves: the routes SQ, DMA, DMA, SQ, DMA give 2 blocks and 3 packets.
  unsigned packets = 0, sq_packets = 0, dma_blocks = 0, dma_packets = 0, list_ends = 0;
  unsigned vertices = 0, triangles = 0, bad = 0, translucent = 0;
  // Every strip is counted in strips at its first good vertex. It then goes to ended_long or
  // ended_short by its length at the end bit, or to cut when a parameter closes it first.
  unsigned strips = 0, cut = 0, ended_long = 0, ended_short = 0;
  unsigned sprites = 0, sprites_repeated = 0, sprites_drawn = 0, sprite_tails[8] = {};
  unsigned modvol_params = 0, modvol_halves = 0, modvol_tris = 0;
  // clips counts every clip packet, but clip holds just the four masked fields of the last one,
  // since each packet overwrites them.
  unsigned clips = 0, clip[4] = {}, object_sets = 0;
};

// Works on the raw word because the table stores coordinates as bits; memcpy reads them as a float
// without breaking the aliasing rules. Infinities and NaNs give false.
bool finite_bits(std::uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return std::isfinite(f);
}

// Walks the table once in sending order, carrying three pieces of state: the length of the open
// strip, the sprites seen since the last global parameter, and the list that parameter chose.
// Order matters, as the same vertex packet adds a triangle or not depending on what came before
// it.
Expected derive(const front_packet* table, unsigned count) {
  Expected e;
  unsigned strip = 0, since_global = 0, list = 0;
  // Closes a strip that never got its end bit. With no strip open it counts nothing, so two
  // parameters in a row add no cut.
  auto cut = [&] {
    if (strip != 0) e.cut += 1;
    strip = 0;
  };
  for (unsigned i = 0; i < count; ++i) {
    const front_packet& p = table[i];
    e.packets += 1;
    if (p.route == FRONT_SQ) {
      e.sq_packets += 1;
    } else {
      e.dma_packets += 1;
      // Only the first entry of a DMA run opens a block; the test for i == 0 also keeps table[i -
      // 1] inside the array.
      if (i == 0 || table[i - 1].route != FRONT_DMA) e.dma_blocks += 1;
    }
    switch (p.kind) {
      case FK_CLIP:
        e.clips += 1;
        e.clip[0] = p.w[4] & 0x3F, e.clip[1] = p.w[5] & 0x1F, e.clip[2] = p.w[6] & 0x3F, e.clip[3] = p.w[7] & 0x1F;
        break;
      case FK_OBJSET: e.object_sets += 1; break;
      case FK_GLOBAL:
      case FK_SPRITE_GLOBAL:
        cut();
        // Bits 24 to 26 of the control word choose the list, and the choice holds until the next
        // polygon or sprite global; a modifier volume global leaves it alone.
        list = (p.w[0] >> 24) & 7;
        since_global = 0;
        break;
      case FK_MODVOL_GLOBAL:
        cut();
        e.modvol_params += 1;
        break;
      case FK_END_OF_LIST:
        cut();
        e.list_ends += 1;
        break;
      case FK_VERTEX: {
        const bool end = (p.w[0] >> 28) & 1;
        // A vertex with a non-finite coordinate is dropped before it touches strip, so the open
        // strip goes on with the next good vertex. Its end bit would be lost with it, hence the
        // check that it carries none.
        if (!finite_bits(p.w[1]) || !finite_bits(p.w[2]) || !finite_bits(p.w[3])) {
          EXPECT_FALSE(end) << "entry " << i << ": the table keeps end bits on good vertices";
          e.bad += 1;
          break;
        }
        e.vertices += 1;
        if (strip == 0) e.strips += 1;
        strip += 1;
        // From the third vertex on, each one completes a triangle with the two before it: 5
        // vertices make 3 triangles.
        if (strip >= 3) {
          e.triangles += 1;
          if (list == 2) e.translucent += 1;
        }
        // A strip ended after 2 vertices counts as short and has added no triangle; one ended
        // after 3 or more counts as long.
        if (end) {
          (strip >= 3 ? e.ended_long : e.ended_short) += 1;
          strip = 0;
        }
        break;
      }
      case FK_SPRITE_B:
        e.sprites += 1;
        since_global += 1;
        // The first sprite after a global is not a repeat: three sprites under one global add 2
        // here.
        if (since_global > 1) e.sprites_repeated += 1;
        e.sprites_drawn += 1;
        // A sprite is a quad of its own, so it adds four vertices and two triangles without
        // opening or extending a strip.
        e.vertices += 4;
        e.triangles += 2;
        if (list == 2) e.translucent += 2;
        // The top three bits give 0 to 7, which always fits the eight counters.
        e.sprite_tails[p.w[0] >> 29] += 1;
        break;
      case FK_MODVOL_A: e.modvol_halves += 1; break;
      case FK_MODVOL_B: e.modvol_tris += 1; break;
      default: break;
    }
  }
  return e;
}

std::string joined(const unsigned* v, int n, const char* sep) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? sep : "") + std::to_string(v[i]);
  return s;
}

// The upper-case digits padded to eight places take 10 characters and the terminator, so 16 bytes
// are enough.
std::string hex_addr(std::uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", a);
  return buf;
}

// The bytes video RAM must hold, by offset, as 32-bit words.
std::map<std::uint32_t, std::uint32_t> expected_vram() {
  std::map<std::uint32_t, std::uint32_t> words;
  // Two 16-bit texels share a word, the even one in the low half as a little-endian read returns
  // them; 32 words cover the 8 x 8 texture.
  for (std::uint32_t k = 0; k < 32; ++k)
    words[FRONT_TEX_RGB565 + 4 * k] = front_rgb565_texel(2 * k) | std::uint32_t{front_rgb565_texel(2 * k + 1)} << 16;
  // k steps by bytes here, not words: 32 bytes in 8 words, with the lowest address in the lowest
  // byte.
  for (std::uint32_t k = 0; k < 32; k += 4)
    words[FRONT_TEX_PAL4 + k] = front_pal4_byte(k) | front_pal4_byte(k + 1) << 8 | front_pal4_byte(k + 2) << 16 |
                                std::uint32_t{front_pal4_byte(k + 3)} << 24;
  // The converter's output from the planar picture: U Y V Y per pixel pair,
  // rows of FRONT_YUV_W pixels, chroma shared by two rows.
  for (std::uint32_t y = 0; y < FRONT_YUV_H; ++y)
    for (std::uint32_t x = 0; x < FRONT_YUV_W; x += 2)
      words[FRONT_TEX_YUV + y * FRONT_YUV_W * 2 + 2 * x] = front_cb(x / 2, y / 2) | front_luma(x, y) << 8 |
                                                           front_cr(x / 2, y / 2) << 16 |
                                                           std::uint32_t{front_luma(x + 1, y)} << 24;
  return words;
}

// Runs the guest in a child process and judges it by its printed output alone. The maps and counts
// computed here both choose the words to peek and give their expected values, so a change to the
// table moves both together.
TEST(PvrFrontRoad, StatisticsAndVideoRamFollowTheProgramsTable) {
#if !defined(MLV_PVR_FRONT_BIN)
  GTEST_SKIP() << "no SH-4 cross tools (scripts/deps)";
#else
  const std::string hollisend = platform::executable_dir() + "/hollisend" + platform::executable_suffix();
  const std::filesystem::path work = std::filesystem::path(testing::TempDir()) / "mlv_pvr_front_road";
  // The error code keeps a failed removal from throwing; create_directories below has none, so its
  // failure does end the test.
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  std::filesystem::create_directories(work);

  const std::map<std::uint32_t, std::uint32_t> vram = expected_vram();
  std::vector<std::string> cmd = {
      hollisend, "--commercial-boot", "--membin", "0x8C300000:" MLV_PVR_FRONT_BIN, "--direct-game-entry", "0x8C300000"};
  for (std::uint32_t i = 0; i < 4; ++i) cmd.push_back("--peek32=" + hex_addr(FRONT_RESULT_ADDR + 4 * i));
  // The same base must be added here and in the comparison below, because the peeked words are
  // looked up by full address.
  for (const auto& [off, word] : vram) cmd.push_back("--peek32=" + hex_addr(0xA5000000u + off));
  for (std::uint32_t i = 0; i < FRONT_PALETTE_COUNT; ++i)
    cmd.push_back("--peek32=" + hex_addr(0xA05F9000u + 4 * (FRONT_PALETTE_FIRST + i)));
  const platform::ProcessResult r = platform::run_process(cmd, work.string());
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.exit_code, 0) << r.output;

  std::map<std::uint32_t, std::uint32_t> peeks;
  std::string stats;
  const std::regex peek(R"(\[PEEK32\] 0x([0-9A-F]+) = 0x([0-9A-F]+)\r?)");
  std::size_t at = 0;
  // A last line without a newline is still read: nl becomes the output's size, and at then passes
  // it and ends the loop.
  while (at < r.output.size()) {
    std::size_t nl = r.output.find('\n', at);
    if (nl == std::string::npos) nl = r.output.size();
    std::string line = r.output.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (std::regex_match(line, m, peek))
      peeks[static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16))] =
          static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
    // rfind from position 0 is a prefix test. If several such lines are printed, the last one is
    // kept.
    if (line.rfind("[PVR bootstrap] ", 0) == 0) stats = line;
    at = nl + 1;
  }

  // The program's own words: every wait ended, the converter's interrupt seen.
  EXPECT_EQ(peeks[FRONT_RESULT_ADDR], FRONT_RESULT_OK) << r.output;
  EXPECT_EQ(peeks[FRONT_RESULT_ADDR + 4], 1u << 6);
  EXPECT_EQ(peeks[FRONT_RESULT_ADDR + 12], FRONT_PACKET_COUNT);

  // Video RAM and palette RAM.
  for (const auto& [off, word] : vram) EXPECT_EQ(peeks[0xA5000000u + off], word) << "video RAM " << hex_addr(off);
  for (std::uint32_t i = 0; i < FRONT_PALETTE_COUNT; ++i)
    EXPECT_EQ(peeks[0xA05F9000u + 4 * (FRONT_PALETTE_FIRST + i)], front_palette_entry(i)) << "palette " << i;

  // The TA figures of the statistics line.
  ASSERT_FALSE(stats.empty()) << r.output;
  const Expected e = derive(front_packets, FRONT_PACKET_COUNT);
  // 8 x 8 texels of 2 bytes are 128 bytes, and a store queue flush carries 32, so 4 flushes.
  const unsigned tex_flushes = 8 * 8 * 2 / 32;
  // Each 16 x 16 macroblock is 256 bytes of luma and two 64-byte chroma planes, 384 in all; a 32 x
  // 16 picture would take 768.
  const unsigned yuv_bytes = 384 * (FRONT_YUV_W / 16) * (FRONT_YUV_H / 16);
  // Each figure carries its separators, so that a count of 12 cannot match the start of 123. The
  // one channel-2 run beyond the table's DMA blocks is the converter's input, whose bytes are
  // added to 32 for each DMA packet.
  const std::string figures[] = {
      " | SQ commits=" + std::to_string(e.sq_packets + tex_flushes) +
          " pref=" + std::to_string(e.sq_packets + tex_flushes) + "/" + std::to_string(e.sq_packets + tex_flushes) +
          " ta=" + std::to_string(e.sq_packets) + " txr=" + std::to_string(tex_flushes) + " other=0 | ",
      " | CH2 runs=" + std::to_string(e.dma_blocks + 1) + " ta=" + std::to_string(e.dma_blocks) +
          " txr=0 bytes=" + std::to_string(32 * e.dma_packets + yuv_bytes) + " | ",
      " | TA_INIT=1 ISP_START=1 ",
      " | TA packets=" + std::to_string(e.packets) + " | vertices=" + std::to_string(e.vertices) +
          " | triangles=" + std::to_string(e.triangles) + " | ",
      // the one frame the program renders sorts its translucent list once
      " | translucent-sort=" + std::to_string(e.translucent) + "/" + std::to_string(e.translucent != 0 ? 1 : 0) + "/" +
          std::to_string(e.translucent) + " | ",
      " | modvol=" + std::to_string(e.modvol_params) + "/" + std::to_string(e.modvol_halves) + "/" +
          std::to_string(e.modvol_tris) + " | ",
      " | user-clip=" + std::to_string(e.clips) + "/0,0,0,0/" + joined(e.clip, 4, ",") + "/0/0 | ",
      " | object-list-set=" + std::to_string(e.object_sets) + " | bad-vtx=" + std::to_string(e.bad) + " | ",
      " | sprites=" + std::to_string(e.sprites) + "/" + std::to_string(e.sprites_repeated) + "/" +
          std::to_string(e.sprites_drawn) + "/" + std::to_string(4 * e.sprites_drawn) + " | ",
      " | sprite-tail-types=" + joined(e.sprite_tails, 8, ",") + " | ",
      " | strips=" + std::to_string(e.strips) + "/" + std::to_string(e.cut) + "/" + std::to_string(e.ended_long) + "/" +
          std::to_string(e.ended_short) + "/0 | ",
      " | list-end-irqs=" + std::to_string(e.list_ends) + " | ",
  };
  // EXPECT rather than ASSERT, so one run reports every figure that differs.
  for (const std::string& f : figures) EXPECT_NE(stats.find(f), std::string::npos) << f << "\n" << stats;
  // The table reaches what it is meant to: every vertex type, both roads.
  bool types[15] = {};
  // Only polygon globals mark a type as covered; the bound keeps the index inside the array.
  for (const front_packet& p : front_packets)
    if (p.kind == FK_GLOBAL && p.vertex_type < 15) types[p.vertex_type] = true;
  for (int t = 0; t < 15; ++t) EXPECT_TRUE(types[t]) << "vertex type " << t;
  EXPECT_GT(e.dma_packets, 0u);
  // Exactly one bad vertex, so the bad-vtx figure above is compared with a count other than zero.
  EXPECT_EQ(e.bad, 1u);
#endif
}

}  // namespace
