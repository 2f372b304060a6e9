/*
 * Drives the GD-ROM BIOS calls of a guest runtime against a small generated disc and checks what
 * reaches guest RAM, the counters, the printed lines and the error texts. Most tests build a
 * drive, which loads the disc map and then makes the init call, and put requests through three
 * steps: send queues a command and gives an id, exec does the work, check reports the status and
 * retires a finished request. Skipping the check leaves the drive busy, so a second send is
 * refused. Expected disc bytes are computed from FAD and byte position, which lets a misplaced
 * sector show up as a wrong byte.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "disc_fixture.h"

using namespace devtest;

namespace {

constexpr u32 kDest = 0x8C100000u;

// Member order matters: bios is bound to *rt, so rt must be constructed before it and destroyed
// after it. The init call (3) comes after the map is loaded, and its output is swallowed so that
// tests can compare later lines exactly.
struct Drive {
  SyntheticDisc disc;
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  Bios bios{*rt};
  Drive() {
    load_map(*rt, disc.map);
    capture_stdout([&] { bios.call(3); });
  }
  u32 run(u32 command, u32 p0 = 0, u32 p1 = 0, u32 p2 = 0, u32 p3 = 0) {
    u32 status = 0;
    capture_stdout([&] { status = bios.run(command, p0, p1, p2, p3); });
    return status;
  }
  // The offset counts from the start of fad and may run past a sector: for FAD 151, offset 2000
  // and 100 bytes, the first 48 bytes come from 151 and the other 52 from 152. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  void expect_user_data(u32 dest, u32 fad, u32 offset, u32 bytes) {
    for (u32 i = 0; i < bytes; ++i) {
      const u32 pos = offset + i;
      ASSERT_EQ(dc_read8(*rt, dest + i), user_byte(fad + pos / 2048, pos % 2048)) << "byte " << i;
    }
  }
};

}  // namespace

TEST(GdromBios, ReadCommandCopiesSectorsIntoGuestRam) {
  Drive d;
  std::string out;
  u32 id = 0;
  out = capture_stdout([&] { id = d.bios.send(0x10, 152, 3, kDest); });
  EXPECT_EQ(id, 2u);  // a fresh init hands out 2 first
  EXPECT_EQ(out, "[GDROM] request #1 id=2 cmd=0x10 p0=0x98 p1=0x3 p2=0x8C100000 p3=0x0 [fallback-state]\n");
  EXPECT_EQ(d.bios.check(id), 1u);  // queued
  out = capture_stdout([&] { d.bios.exec(); });
  EXPECT_EQ(out, "[GDROM] READ fad=152 count=3 dest=0x8C100000\n");
  EXPECT_EQ(d.bios.check(id + 1), 0u);  // wrong id leaves it pending
  EXPECT_EQ(d.bios.check(id), 2u);
  // Result word 2 holds the bytes moved, here 6144. It is read before the next check, while the
  // finished request's results are still in place.
  EXPECT_EQ(d.bios.result(2), 3u * 2048);
  EXPECT_EQ(d.bios.check(id), 0u);  // retired
  d.expect_user_data(kDest, 152, 0, 3 * 2048);
  // The position ends one past the last sector read: 152 + 3.
  EXPECT_EQ(d.rt->gd.current_fad, 155u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdSectorReads], 3u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdReadBytes], 3u * 2048);
  EXPECT_EQ(d.rt->gd_request_counts[kGdRequests], 1u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdExecs], 1u);
}

TEST(GdromBios, SectorsReadOverTranslatedCodeReachItsLiterals) {
  // The staged image holds a routine whose literals translated code baked.
  // The game then reads new code over it from disc; the same literal loads
  // must see the disc's bytes, on every page the read covered.
  Drive d;
  const u32 pc = kDest + 0x10;
  std::vector<u8> staged(3 * 2048, 0xA5);
  // The staged bytes equal the baked value passed below, so the loads before the read give
  // 0xA5A5A5A5 whether they take the baked word or look in RAM.
  dc_load_bytes(*d.rt, kDest, staged.data(), staged.size());
  struct Literal {
    u32 offset;
  };
  // The read covers 0x1800 bytes. These offsets sit near its start, at 0x1000 and in its last
  // whole word, 0x17FC to 0x17FF.
  const std::vector<Literal> literals = {{0x20}, {0x1000}, {0x17FC}};
  for (const Literal l : literals) {
    EXPECT_EQ(dc_load_pc_literal32(*d.rt, pc, kDest + l.offset, 0xA5A5A5A5u), 0xA5A5A5A5u);
  }

  EXPECT_EQ(d.run(0x10, 152, 3, kDest), 2u);
  for (const Literal l : literals) {
    SCOPED_TRACE(testing::Message() << "literal at +0x" << std::hex << l.offset);
    u32 disc = 0;
    // Builds the word low byte first, as the guest stores it. For offset 0x17FC (6140) the bytes
    // are 2044 to 2047 of FAD 154.
    for (u32 i = 0; i < 4; ++i) disc |= u32{user_byte(152 + (l.offset + i) / 2048, (l.offset + i) % 2048)} << (8 * i);
    EXPECT_EQ(dc_load_pc_literal32(*d.rt, pc, kDest + l.offset, 0xA5A5A5A5u), disc);
    // The 16-bit load sign-extends to 32 bits, so a half of 0x8001 must come back as 0xFFFF8001.
    const u16 half = static_cast<u16>(disc);
    EXPECT_EQ(dc_load_pc_literal16(*d.rt, pc, kDest + l.offset, 0xA5A5u),
              static_cast<u32>(static_cast<i32>(static_cast<i16>(half))));
  }
  // the page beyond the read keeps its baked literals
  EXPECT_EQ(dc_load_pc_literal32(*d.rt, pc, kDest + 0x2000, 0x12345678u), 0x12345678u);
}

TEST(GdromBios, ReadsSectorsStoredWithHeaders) {
  Drive d;
  EXPECT_EQ(d.run(0x11, 11003, 4, kDest), 2u);
  // The comparison runs across all four sectors without a break, so header bytes copied along with
  // the user data would shift what follows and fail it.
  d.expect_user_data(kDest, 11003, 0, 4 * 2048);
}

TEST(GdromBios, StreamedReadMovesChunksByDmaAndPio) {
  Drive d;
  const u32 id = d.bios.send(0x1C, 150, 2);
  capture_stdout([&] { d.bios.exec(); });
  EXPECT_EQ(d.bios.check(id), 3u);  // transferring: not retired
  EXPECT_EQ(d.bios.result(3), 1u);

  const u32 args = 0x8C010200u;
  // Writes the two-word argument block, destination then byte count, and passes its address with
  // the request id. Call 6 moves the chunk by DMA, call 12 by PIO.
  auto chunk = [&](u32 r7, u32 dest, u32 bytes, u32 rid) {
    dc_write32(*d.rt, args, dest);
    dc_write32(*d.rt, args + 4, bytes);
    return d.bios.call(r7, rid, args);
  };
  // Two sectors give 4096 bytes, so 5000 is refused whole rather than cut down. The next three
  // calls cover a zero length, a wrong id and a null argument block.
  EXPECT_EQ(chunk(6, kDest, 5000, id), 0xFFFFFFFFu);  // more than remains
  EXPECT_EQ(chunk(6, kDest, 0, id), 0xFFFFFFFFu);
  EXPECT_EQ(chunk(6, kDest, 100, id + 1), 0xFFFFFFFFu);
  EXPECT_EQ(d.bios.call(6, id, 0), 0xFFFFFFFFu);
  // None of the four refused calls may raise an interrupt or use up data; the chunk sizes below
  // still add up to the full 4096.
  EXPECT_EQ(d.rt->holly_irq_pending[0], 0u);

  // A chunk need not end on a sector boundary: 2100 bytes take all of FAD 150 and 52 bytes of FAD
  // 151.
  EXPECT_EQ(chunk(6, kDest, 2100, id), 0u);
  EXPECT_EQ(d.rt->holly_irq_pending[0] & 0x4000u, 0x4000u);
  EXPECT_EQ(d.rt->holly_irq_raises, 1u);
  EXPECT_EQ(d.bios.call(7, 0, 0x8C010300u), 0u);
  EXPECT_EQ(dc_read32(*d.rt, 0x8C010300u), 4096u - 2100u);
  d.bios.call(5, 0x8C0DEAD0u, 7);  // G1 DMA end clears the interrupt
  EXPECT_EQ(d.rt->holly_irq_pending[0], 0u);
  EXPECT_EQ(d.rt->gd.callback, 0x8C0DEAD0u);

  // The second chunk goes directly behind the first, so one comparison over 4096 bytes also proves
  // that the stream resumed at byte 2100. These 1996 bytes finish the request, and the next check
  // can report it complete.
  EXPECT_EQ(chunk(12, kDest + 2100, 4096 - 2100, id), 0u);
  EXPECT_EQ(d.rt->holly_irq_pending[0], 0u);  // PIO raises nothing
  EXPECT_EQ(d.bios.call(13, 0, 0x8C010300u), 1u);
  EXPECT_EQ(d.bios.check(id), 2u);
  EXPECT_EQ(d.bios.result(2), 4096u);
  EXPECT_EQ(d.bios.result(3), 0u);
  d.expect_user_data(kDest, 150, 0, 4096);
  EXPECT_EQ(d.rt->gd.current_fad, 152u);
}

TEST(GdromBios, TableOfContentsOfAMultiTrackDisc) {
  Drive d;
  // Entry n of the table, counted in 32-bit words. Track t is at word t - 1, with the FAD in the
  // low 24 bits and the track's control bits in the top byte.
  auto word = [&](u32 n) { return dc_read32(*d.rt, kDest + 4 * n); };
  EXPECT_EQ(d.run(0x12, 0, kDest), 2u);
  // 102 words of 4 bytes: 99 track entries, then the first track, the last track and the lead-out.
  EXPECT_EQ(d.bios.result(2), 408u);
  EXPECT_EQ(word(0), 0x41000000u | 150);
  EXPECT_EQ(word(1), 0x01000000u | 160);
  EXPECT_EQ(word(2), 0xFFFFFFFFu);  // track 3 lies in session 2
  for (u32 n = 3; n < 99; ++n) ASSERT_EQ(word(n), 0xFFFFFFFFu) << n;
  EXPECT_EQ(word(99), 0x41010000u);
  EXPECT_EQ(word(100), 0x01020000u);
  // The lead-out is the first FAD after the session's last track.
  EXPECT_EQ(word(101), 0x41000000u | 165);

  // Session 2 goes into the same buffer, so the entries of tracks 1 and 2 must be overwritten with
  // all ones, not left from the first table.
  EXPECT_EQ(d.run(0x13, 1, kDest), 2u);
  EXPECT_EQ(word(0), 0xFFFFFFFFu);
  EXPECT_EQ(word(1), 0xFFFFFFFFu);
  EXPECT_EQ(word(2), 0x41000000u | 11000);
  EXPECT_EQ(word(99), 0x41030000u);
  EXPECT_EQ(word(100), 0x41030000u);
  EXPECT_EQ(word(101), 0x41000000u | 11010);
}

TEST(GdromBios, ReadsOutsideDataTracksFailWithTheirMessages) {
  struct Case {
    u32 fad, count;
    std::string message;
  };
  // The message names the first FAD that cannot be read, not the start of the request: 158 with a
  // count of 3 covers 158, 159 and 160, and fails on 160.
  const Case cases[] = {
      {160, 1, "GD-ROM HLE FAD is outside mapped data tracks: 160"},  // audio only
      {158, 3, "GD-ROM HLE FAD is outside mapped data tracks: 160"},  // runs past the track's end
      {11009, 2, "GD-ROM HLE FAD is outside mapped data tracks: 11010"},
      {100, 1, "GD-ROM HLE FAD is outside mapped data tracks: 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fad);
    Drive d;
    capture_stdout([&] { d.bios.send(0x10, c.fad, c.count, kDest); });
    EXPECT_EQ(error_of([&] { d.bios.exec(); }), c.message);
  }
  Drive d;
  // 0x200000 sectors of 2048 bytes are exactly 2^32 bytes, which would wrap to 0 in 32 bits. FAD 0
  // also lies before track 1, so the expected text shows that the size is tested before the FAD.
  capture_stdout([&] { d.bios.send(0x10, 0, 0x200000, kDest); });
  EXPECT_EQ(error_of([&] { d.bios.exec(); }), "GD-ROM read request is too large");
}

TEST(GdromBios, ImageShorterThanItsMapGivesAShortRead) {
  Drive d;
  // The image is closed before the file is rewritten, so the read must open the shorter file. The
  // map stays loaded and still promises both sectors.
  gd_close_image(*d.rt);
  d.disc.write_image(5 * 2048 + 100);
  capture_stdout([&] { d.bios.send(0x10, 154, 2, kDest); });
  EXPECT_EQ(error_of([&] { d.bios.exec(); }), "Short GD-ROM user-data read from CDI");
  d.expect_user_data(kDest, 154, 0, 100);  // what arrived stays
}

TEST(GdromBios, UserDataReadsAtAnyByteOffset) {
  Drive d;
  gd_read_user_data(*d.rt, 151, 2000, 100, kDest);
  d.expect_user_data(kDest, 151, 2000, 100);
  // The position follows the byte where the read ended: 2000 + 100 lies in the sector after 151,
  // giving 152, although two sectors were touched and counted.
  EXPECT_EQ(d.rt->gd.current_fad, 152u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdSectorReads], 2u);
  // An empty read still sets the position but counts no sector.
  gd_read_user_data(*d.rt, 153, 0, 0, kDest);
  EXPECT_EQ(d.rt->gd.current_fad, 153u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdSectorReads], 2u);
  // The last valid offset within a sector is 2047.
  EXPECT_EQ(error_of([&] { gd_read_user_data(*d.rt, 150, 2048, 1, kDest); }),
            "GD-ROM HLE byte offset exceeds logical sector");
  auto fresh = std::make_unique<DCRuntime>();
  EXPECT_EQ(error_of([&] { gd_read_user_data(*fresh, 150, 0, 1, kDest); }),
            "GD-ROM HLE command requires --disc-map generated from the original CDI");
}

TEST(GdromBios, RequestProtocolEdges) {
  Drive d;
  const u32 id = d.bios.send(0x1D);
  EXPECT_EQ(d.bios.send(0x1D), 0u);  // busy: refused without counting
  EXPECT_EQ(d.rt->gd_request_counts[kGdRequests], 1u);
  d.bios.exec();
  EXPECT_EQ(d.bios.check(id), 2u);
  EXPECT_EQ(d.bios.check(id), 0u);

  // The field holds the last id given out. The next request takes 0xFFFFFFFF, and the one after it
  // wraps to 1, because an id of 0 means that send was refused.
  d.rt->gd.next_request_id = 0xFFFFFFFEu;
  EXPECT_EQ(d.run(0x1D), 2u);
  EXPECT_EQ(d.rt->gd.next_request_id, 0xFFFFFFFFu);
  std::string out = capture_stdout([&] { EXPECT_EQ(d.bios.send(0x1F), 1u); });
  EXPECT_NE(out.find(" id=1 "), std::string::npos);
  // The 0x1F request was never executed; without the reset it would keep the drive busy and the
  // next send would return 0.
  d.bios.call(9);  // reset
  EXPECT_EQ(d.rt->gd.status, 0u);

  // READ of 0 sectors logs nothing; a streamed read of 0 completes at once.
  u32 rid = d.bios.send(0x10, 150, 0, kDest);
  out = capture_stdout([&] { d.bios.exec(); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(d.bios.check(rid), 2u);
  EXPECT_EQ(d.bios.result(2), 0u);
  rid = d.bios.send(0x1C, 150, 0);
  d.bios.exec();
  EXPECT_EQ(d.bios.check(rid), 2u);
  EXPECT_EQ(d.bios.result(3), 0u);

  // An unknown command is accepted by send and fails only in exec, whereas an unknown call number
  // fails at once.
  d.bios.send(0x1A);
  EXPECT_EQ(error_of([&] { d.bios.exec(); }), "GD-ROM HLE command 0x1A is not implemented");
  EXPECT_EQ(error_of([&] { d.bios.call(14, 1, 0xAB); }),
            "GD-ROM HLE syscall r7=0xE is not implemented (r4=0x1 r5=0xAB)");
  EXPECT_EQ(error_of([&] { d.bios.call(0, 0, 0, 1); }), "GD-ROM HLE unsupported superfunction r6=0x1 r7=0x0");
}

TEST(GdromBios, DriveQueriesReportTheDiscAndPosition) {
  Drive d;
  EXPECT_EQ(d.bios.call(4, 0x8C010400u), 0u);
  EXPECT_EQ(dc_read32(*d.rt, 0x8C010400u), 1u);
  EXPECT_EQ(dc_read32(*d.rt, 0x8C010404u), 0x80u);
  EXPECT_EQ(d.rt->gd.drive_polls, 1u);

  const u32 a = 0x8C010500u;
  EXPECT_EQ(d.run(0x24, a, a + 4, a + 8, a + 12), 2u);
  EXPECT_EQ(d.bios.result(2), 10u);
  EXPECT_EQ(dc_read32(*d.rt, a), 1u);
  EXPECT_EQ(dc_read32(*d.rt, a + 4), 1u);  // track 1 holds FAD 150
  // Same layout as a table of contents entry: control bits on top, the track's start FAD below.
  EXPECT_EQ(dc_read32(*d.rt, a + 8), 0x41000000u | 150);
  EXPECT_EQ(dc_read32(*d.rt, a + 12), 1u);

  EXPECT_EQ(d.run(0x28, 0x8C010600u), 2u);
  // The text is exactly 28 bytes, the trailing space included.
  EXPECT_EQ(guest_bytes(*d.rt, 0x8C010600u, 28), "GDC Version 1.10 1999-03-31 ");
  EXPECT_EQ(d.run(0x1E, 0x8C010700u), 2u);
  EXPECT_EQ(dc_read32(*d.rt, 0x8C010708u), 0x39u);

  // Filling the word with ones first shows that all four bytes are written. In memory order the
  // answer is 00 15 00 04.
  dc_write32(*d.rt, 0x8C010800u, 0xFFFFFFFFu);
  EXPECT_EQ(d.run(0x22, 0, 4, 0x8C010800u), 2u);
  EXPECT_EQ(dc_read32(*d.rt, 0x8C010800u), 0x04001500u);  // idle audio status 0x15, length 4
}

// The image comes from xorriso, run as a host process: native builds only.
#if MLV_HOST_TOOL_TESTS
TEST(GdromBios, PlainIsoBuiltByXorrisoReadsBackByteForByte) {
  TempFolder dir;
  const std::string content = dir.file("content");
  fs::create_directories(content);
  std::string payload;
  // 9000 bytes need five sectors, so the file's data crosses sector boundaries inside the image.
  for (int i = 0; i < 9000; ++i) payload += static_cast<char>('A' + i % 26);
  write_text(content + "/DATA.BIN", payload);
  const std::string iso = dir.file("plain.iso");
  const std::string cmd = "xorriso -as mkisofs -quiet -o \"" + iso + "\" \"" + content + "\" >/dev/null 2>&1";
  if (std::system("command -v xorriso >/dev/null 2>&1") != 0) GTEST_SKIP() << "xorriso is not installed (scripts/deps)";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_TRUE(fs::exists(iso)) << iso;

  const u64 size = fs::file_size(iso);
  const u32 sectors = static_cast<u32>(size / 2048);
  const std::string map = dir.file("plain.map");
  // With start_fad and file_base both 0, a FAD is simply the sector number in the file. end_fad is
  // inclusive, hence sectors - 1.
  write_text(map, "MLV_DISC_MAP_V2\nimage=" + iso +
                      "\nlogical_sector_size=2048\nboot_track=0\ntrack_count=1\n"
                      "track.0.session=1\ntrack.0.number=1\ntrack.0.mode=1\ntrack.0.start_fad=0\n"
                      "track.0.end_fad=" +
                      std::to_string(sectors - 1) +
                      "\ntrack.0.file_base=0\n"
                      "track.0.sector_size=2048\ntrack.0.user_offset=0\ntrack.0.user_size=2048\n");
  auto rt = std::make_unique<DCRuntime>();
  load_map(*rt, map);
  Bios bios{*rt};
  capture_stdout([&] { EXPECT_EQ(bios.run(0x10, 0, sectors, kDest), 2u); });
  std::vector<u8> file;
  ASSERT_TRUE(platform::read_file(iso, file));
  for (u32 i = 0; i < sectors * 2048; ++i) ASSERT_EQ(dc_read8(*rt, kDest + i), file[i]) << i;
  // ISO 9660 puts its first volume descriptor in sector 16: one type byte, then the identifier
  // CD001.
  EXPECT_EQ(guest_bytes(*rt, kDest + 16 * 2048 + 1, 5), "CD001");
  EXPECT_NE(std::string(file.begin(), file.end()).find(payload.substr(0, 64)), std::string::npos);
}
#endif

// A game polling the drive sends request after request: the first 32 are
// printed in full, then one line says the rest are only counted, and the
// count goes on.
TEST(GdromBios, RequestLinesStopAfterTheFirstOnesAndTheCountGoesOn) {
  Drive d;
  std::string out;
  for (int i = 0; i < 100; ++i) {
    // Each round checks twice, once to see completion and once to see the request retired, so the
    // next send is not refused. An ASSERT failing here leaves the lambda, not the test.
    out += capture_stdout([&] {
      const u32 id = d.bios.send(0x10, 152, 1, kDest);
      ASSERT_NE(id, 0u);
      d.bios.exec();
      EXPECT_EQ(d.bios.check(id), 2u);
      EXPECT_EQ(d.bios.check(id), 0u);
    });
  }
  std::vector<std::string> requests;
  size_t notices = 0;
  // Splits the output into lines; a last line without a newline is still taken. rfind with
  // position 0 tests for a prefix, so the READ lines in between are passed over.
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line.rfind("[GDROM] request #", 0) == 0) requests.push_back(line);
    if (line.rfind("[GDROM] request lines stop", 0) == 0) {
      notices += 1;
      EXPECT_EQ(line,
                "[GDROM] request lines stop after #32; later requests are only counted (requests= in the GD-ROM "
                "statistics)");
      EXPECT_EQ(requests.size(), 32u) << "after the last full line";
    }
    at = end == std::string::npos ? out.size() : end + 1;
  }
  // Must stop the test on failure, since front and back below need a non-empty vector.
  ASSERT_EQ(requests.size(), 32u);
  EXPECT_EQ(requests.front().rfind("[GDROM] request #1 id=", 0), 0u);
  EXPECT_EQ(requests.back().rfind("[GDROM] request #32 id=", 0), 0u);
  EXPECT_EQ(notices, 1u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdRequests], 100u);
  const std::string stats = capture_stdout([&] { dc_gdrom_print_stats(*d.rt); });
  EXPECT_NE(stats.find("[GDROM HLE] requests=100 |"), std::string::npos) << stats;
}
