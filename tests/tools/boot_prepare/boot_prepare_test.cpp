/*
 * Runs the boot preparation tool inside the test process and checks its exit code, its text and
 * the files it leaves. Most tests follow one path: write_inputs makes an IP.BIN with a chosen
 * device field and a boot file, prepare calls the tool's main function with string streams, and
 * the outputs are compared byte for byte. A few call the library's own functions directly. Exit
 * code 0 means success, 1 usage and 2 an error. The error tests also check that a refused run
 * leaves existing files alone and creates no outputs.
 */
#include "tools/boot_prepare/boot_prepare.h"

#include <gtest/gtest.h>

#include <sstream>

#include "file_fixtures.h"
#include "tools/disc_common/descramble.h"
#include "tools/disc_common/disc_test_files.h"

using disc_test::Bytes;

namespace {

struct ToolRun {
  // Starts at a value that none of the expected exit codes (0, 1 and 2) uses.
  int code = -1;
  std::string out, err;
};

// The arguments start with the first real one, without a program name. Both streams are captured
// apart, so a test can tell on which of them a message came.
ToolRun prepare(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  ToolRun r;
  r.code = mlv_disc::boot_prepare_main(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

std::string error_line(const std::string& m) { return "[coristane ERROR] " + m + "\n"; }

// FNV-1a written out here, apart from the tool's.
std::string fnv_hex(const Bytes& b) {
  std::uint32_t h = 2166136261u;
  for (std::uint8_t c : b) {
    // FNV-1a mixes the byte in before it multiplies; the other order is plain FNV-1 and gives
    // different hashes. The product wraps modulo 2^32 by design.
    h ^= c;
    h *= 16777619u;
  }
  char buf[16];
  // Pads to eight digits, as the report does, so a hash with leading zeros still matches.
  std::snprintf(buf, sizeof buf, "%08X", h);
  return buf;
}

Bytes cat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

struct Inputs {
  std::string ip, boot;
};

// The file names are fixed, so a second call with the same folder replaces the inputs of the
// first. Loops over cases rely on that.
Inputs write_inputs(const std::string& dir, const std::string& device, const Bytes& boot) {
  disc_test::IpFields f;
  f.device = device;
  Inputs in{dir + "/IP.BIN", dir + "/DISC_BOOT.BIN"};
  disc_test::write_file(in.ip, disc_test::make_ip_bin(f));
  disc_test::write_file(in.boot, boot);
  return in;
}

}  // namespace

TEST(BootPrepare, RetailBootFileIsKept) {
  const std::string dir = disc_test::test_dir();
  const Bytes program = disc_test::pattern(123457, 1);
  const Inputs in = write_inputs(dir, "1A2B GD-ROM1/1", program);
  const std::string boot_out = dir + "/out/BOOT.BIN", combined_out = dir + "/out/BOOTSTRAP.BIN";
  // No mode is given, so GD-ROM in the device field selects the pass-through. In the report below,
  // 32768 + 123457 = 156225 bytes. IP.BIN's 0x8000 bytes from base 0x8C008000 put the program
  // exactly at 0x8C010000, its load address. Both hashes are the same because nothing is changed.
  const ToolRun r = prepare({in.ip, in.boot, "--boot-out=" + boot_out, "--combined-out=" + combined_out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string h = fnv_hex(program);
  EXPECT_EQ(r.out,
            "Maltavane Commercial Boot Prepare 0.0.170\n"
            "==============================================\n"
            "IP.BIN bytes:          32768\n"
            "Device field:          1A2B GD-ROM1/1\n"
            "Boot mode:             GD-ROM / pass-through\n"
            "Disc boot bytes:       123457\n"
            "Prepared boot bytes:   123457\n"
            "Combined image bytes:  156225\n"
            "Combined base:         0x8C008000\n"
            "Bootstrap entry:       0x8C008300 (P1 canonical of BIOS P2 0xAC008300)\n"
            "Game load address:     0x8C010000\n"
            "Disc boot FNV1a:       0x" +
                h +
                "\n"
                "Prepared FNV1a:        0x" +
                h +
                "\n"
                "BOOT.BIN:              " +
                boot_out +
                "\n"
                "BOOTSTRAP.BIN:         " +
                combined_out +
                "\n"
                "\n"
                "[OK] Retail GD-ROM executable preserved byte-for-byte and IP.BIN bootstrap prepended.\n");
  EXPECT_EQ(disc_test::read_file(boot_out), program);
  EXPECT_EQ(disc_test::read_file(combined_out), cat(disc_test::read_file(in.ip), program));
}

TEST(BootPrepare, SelfBootFileIsDescrambled) {
  const std::string dir = disc_test::test_dir();
  // The sizes run from a single byte to 2621447, which is 2.5 MiB and 7 bytes. 293 is 9 * 32 + 5,
  // so it also leaves an uneven tail.
  for (std::size_t n : {std::size_t{1}, std::size_t{293}, std::size_t{70000}, std::size_t{2621447}}) {
    SCOPED_TRACE(n);
    const Bytes program = disc_test::pattern(n, static_cast<std::uint32_t>(n));
    const Bytes scrambled = disc_test::scramble_self_boot(program);
    // Guards against a scramble that does nothing, which would let the test pass without any
    // descrambling. The one-byte file is exempt, since a single byte has no other order.
    if (n >= 96) {
      EXPECT_NE(scrambled, program);
    }
    const Inputs in = write_inputs(dir, "CD-ROM1/1", scrambled);
    const ToolRun r = prepare({in.ip, in.boot, "--boot-out=" + dir + "/B", "--combined-out=" + dir + "/C"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(disc_test::read_file(dir + "/B"), program);
    EXPECT_EQ(disc_test::read_file(dir + "/C"), cat(disc_test::read_file(in.ip), program));
    EXPECT_NE(r.out.find("\nDevice field:          CD-ROM1/1\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nBoot mode:             MIL-CD selfboot / descramble\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nDisc boot FNV1a:       0x" + fnv_hex(scrambled) + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nPrepared FNV1a:        0x" + fnv_hex(program) + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nCombined image bytes:  " + std::to_string(32768 + n) + "\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("\n\n[OK] Self-boot executable descrambled and IP.BIN bootstrap prepended.\n"));
  }
}

TEST(BootPrepare, ScrambleIsTheInverseOfTheDescramble) {
  // The self-boot tests build their inputs with scramble_self_boot, so they are worth only as much
  // as this round trip. The sizes include one below 32 bytes, exact multiples of 32, and 3 MiB
  // plus an uneven 77.
  for (std::size_t n : {std::size_t{31}, std::size_t{64}, std::size_t{320}, std::size_t{65536 + 4000},
                        std::size_t{0x200000 + 0x100000 + 77}}) {
    const Bytes plain = disc_test::pattern(n, 3);
    EXPECT_EQ(mlv_disc::descramble_self_boot(disc_test::scramble_self_boot(plain)), plain) << n;
  }
}

TEST(BootPrepare, ModeChoice) {
  struct Case {
    std::string device;
    std::vector<std::string> options;
    bool descramble;
  } cases[] = {
      {"CD-ROM1/1", {}, true},
      {"XXGD-ROMYY", {}, false},
      {"gd-rom1/1", {}, true},
      {"  GD-ROM", {}, false},
      {"1A2B GD-ROM1/1", {"--mode=selfboot"}, true},
      {"CD-ROM1/1", {"--mode=gdrom"}, false},
      {"CD-ROM1/1", {"--mode=gdrom", "--mode=auto"}, true},
  };
  const std::string dir = disc_test::test_dir();
  // This data was never scrambled. Descrambling it gives a reordered image, which is enough to
  // tell the two modes apart.
  const Bytes program = disc_test::pattern(4096 + 96, 5);
  for (const Case& c : cases) {
    const Inputs in = write_inputs(dir, c.device, program);
    std::vector<std::string> args = {in.ip, in.boot, "--boot-out=" + dir + "/B", "--combined-out=" + dir + "/C"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = prepare(args);
    ASSERT_EQ(r.code, 0) << c.device << r.err;
    EXPECT_EQ(disc_test::read_file(dir + "/B"), c.descramble ? mlv_disc::descramble_self_boot(program) : program)
        << c.device;
  }
}

TEST(BootPrepare, DeviceFieldTrimsOnlyAtTheEnd) {
  // The end holds a mix of CR, LF, zeros and a blank, so trimming must go on through all of them
  // until it meets the B. The leading blank and the one between the letters stay.
  const std::uint8_t f[16] = {' ', 'A', ' ', 'B', '\r', '\n', 0, ' ', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(mlv_disc::trim_device_field(f, 16), " A B");
}

TEST(BootPrepare, WritesCreateMissingFolders) {
  const std::string dir = disc_test::test_dir();
  // The defaults are relative paths, so they are compared as text alone. The writes below use the
  // same path under the test's folder and leave the working folder untouched.
  const mlv_disc::BootPrepareOptions o;
  EXPECT_EQ(o.boot_out, "generated/commercial_recompiled/BOOT.BIN");
  EXPECT_EQ(o.combined_out, "generated/commercial_recompiled/BOOTSTRAP.BIN");
  mlv_disc::write_whole_file(dir + "/generated/commercial_recompiled/BOOT.BIN", Bytes{1, 2, 3});
  EXPECT_EQ(disc_test::read_file(dir + "/generated/commercial_recompiled/BOOT.BIN"), (Bytes{1, 2, 3}));
  // Shorter than the first write: the old bytes 2 and 3 must not survive behind the new one.
  mlv_disc::write_whole_file(dir + "/generated/commercial_recompiled/BOOT.BIN", Bytes{4});
  EXPECT_EQ(disc_test::read_file(dir + "/generated/commercial_recompiled/BOOT.BIN"), (Bytes{4}));
}

TEST(BootPrepare, UsageWithFewerThanTwoArguments) {
  const std::string usage =
      "coristane 0.0.170 <IP.BIN> <DISC_BOOT.BIN> [--mode=auto|gdrom|selfboot] [--boot-out=FILE] "
      "[--combined-out=FILE]\n";
  // Covers no argument at all and a lone IP.BIN. The usage goes to stdout and stderr stays empty.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"IP.BIN"}}) {
    const ToolRun r = prepare(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");
  }
}

TEST(BootPrepare, Errors) {
  const std::string dir = disc_test::test_dir();
  // Valid inputs, so that each case below fails for the reason it names.
  const Inputs in = write_inputs(dir, "GD-ROM", disc_test::pattern(100, 7));
  // One byte short of the required 32768.
  disc_test::write_file(dir + "/short_ip", Bytes(32767, 0));
  disc_test::write_file(dir + "/empty", Bytes{});
  disc_test::write_file(dir + "/afile", Bytes{1});
  const std::string B = "--boot-out=" + dir + "/B", C = "--combined-out=" + dir + "/C";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{in.ip, in.boot, "--mode=GDROM"}, "unknown option: --mode=GDROM"},
      {{in.ip, in.boot, "--mode=Auto"}, "unknown option: --mode=Auto"},
      {{in.ip, in.boot, "--mode=cdrom"}, "unknown option: --mode=cdrom"},
      {{in.ip, in.boot, B, "extra"}, "unknown option: extra"},
      {{dir + "/none", in.boot, B, C}, "unable to open: " + dir + "/none"},
      {{dir + "/short_ip", dir + "/none", B, C}, "unable to open: " + dir + "/none"},
      {{dir, in.boot, B, C}, "unable to open: " + dir},
      {{dir + "/short_ip", in.boot, B, C}, "IP.BIN must be exactly 32768 bytes for the console bootstrap image"},
      {{in.ip, dir + "/empty", B, C}, "boot image is empty"},
      {{in.ip, in.boot, "--boot-out=", C}, "unable to create: "},
      {{in.ip, in.boot, "--boot-out=" + dir, C}, "unable to create: " + dir},
      {{in.ip, in.boot, "--boot-out=" + dir + "/X", "--combined-out=" + dir + "/X"},
       "two outputs in one place: --boot-out=" + dir + "/X and --combined-out=" + dir + "/X name the same file"},
  };
  for (const Case& c : cases) {
    const ToolRun r = prepare(c.args);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_EQ(r.err, error_line(c.message));
    EXPECT_EQ(r.out, "");
    // Where only the first output is bad, the second path is valid, so this also shows that
    // neither is written unless both can be.
    EXPECT_FALSE(platform::file_exists(dir + "/B")) << c.message;
    EXPECT_FALSE(platform::file_exists(dir + "/C")) << c.message;
  }
  // a file where a folder must be: when the second output cannot be written,
  // the first is not replaced either, and no temporary file stays
  disc_test::write_file(dir + "/B", Bytes{5, 5});
  const ToolRun r = prepare({in.ip, in.boot, B, "--combined-out=" + dir + "/afile/C"});
  EXPECT_EQ(r.code, 2);
  // The middle of the message is the system's own text and differs between platforms, so only its
  // start and its end are compared.
  EXPECT_TRUE(r.err.starts_with("[coristane ERROR] create_directories: ")) << r.err;
  EXPECT_TRUE(r.err.ends_with(": \"" + dir + "/afile\"\n")) << r.err;
  EXPECT_EQ(disc_test::read_file(dir + "/B"), (Bytes{5, 5}));
  // Looks at the whole folder, since the names of temporary files are not known here.
  for (const std::string& name : platform::list_directory(dir)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

// The inputs' sizes are checked before they are read: a boot file larger than
// main RAM holds is refused without being read.
TEST(BootPrepare, SizesAreCheckedBeforeReading) {
  const std::string dir = disc_test::test_dir();
  const Inputs in = write_inputs(dir, "GD-ROM", disc_test::pattern(100, 7));
  const std::string huge = dir + "/huge.bin";
  // A sparse file has its full length without taking up that much disk space. 64 MiB is well over
  // the limit.
  MLV_MAKE_SPARSE_OR_SKIP(huge, 64ull << 20);
  const ToolRun r = prepare({in.ip, huge, "--boot-out=" + dir + "/B", "--combined-out=" + dir + "/C"});
  EXPECT_EQ(r.code, 2);
  // 16711680 is 16 MiB less 64 KiB: the program loads at 0x8C010000, 0x10000 bytes above the start
  // of main RAM.
  EXPECT_EQ(r.err,
            error_line("boot image is larger than main RAM holds after IP.BIN (16711680 bytes at most): " + huge));
  EXPECT_FALSE(platform::file_exists(dir + "/B"));
  // a boot file that fills the room exactly is taken
  MLV_MAKE_SPARSE_OR_SKIP(huge, 16711680);
  // The limit itself is allowed; only a larger file is refused.
  EXPECT_EQ(prepare({in.ip, huge, "--boot-out=" + dir + "/B", "--combined-out=" + dir + "/C"}).code, 0);
}

TEST(BootPrepare, PathsThatAreNotPlainFiles) {
  const std::string dir = disc_test::test_dir();
  const Inputs in = write_inputs(dir, "GD-ROM", disc_test::pattern(100, 9));
  disc_test::write_file(dir + "/mine.bin", Bytes{7});
  // The link's target is relative, so it resolves to mine.bin in the link's own folder. Both
  // results are kept because some systems cannot make links or FIFOs.
  const bool links = file_fixtures::make_symlink("mine.bin", dir + "/link.bin");
  const bool fifos = file_fixtures::make_fifo(dir + "/fifo");
  const std::string B = "--boot-out=" + dir + "/B", C = "--combined-out=" + dir + "/C";
  // An output may not name an input, nor replace a link or a FIFO. The /dev/zero case also sets
  // needs_fifo, so it runs only where FIFOs can be made.
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool needs_links = false, needs_fifo = false;
  } cases[] = {
      {{in.ip, in.boot, "--boot-out=" + in.boot, C}, "output is an input: " + in.boot},
      {{in.ip, in.boot, B, "--combined-out=" + in.ip}, "output is an input: " + in.ip},
      {{in.ip, in.boot, "--boot-out=" + dir + "/link.bin", C},
       "output exists and is not a regular file: " + dir + "/link.bin",
       true},
      {{in.ip, in.boot, B, "--combined-out=" + dir + "/fifo"},
       "output exists and is not a regular file: " + dir + "/fifo",
       false,
       true},
      // a FIFO would block the open for ever, a device never end
      {{dir + "/fifo", in.boot, B, C}, "unable to open: " + dir + "/fifo", false, true},
      {{in.ip, "/dev/zero", B, C}, "unable to open: /dev/zero", false, true},
  };
  for (const Case& c : cases) {
    // Skips just the cases that the system cannot set up; the others still run.
    if ((c.needs_links && !links) || (c.needs_fifo && !fifos)) continue;
    const ToolRun r = prepare(c.args);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_EQ(r.err, error_line(c.message));
    EXPECT_FALSE(platform::file_exists(dir + "/B")) << c.message;
    EXPECT_FALSE(platform::file_exists(dir + "/C")) << c.message;
  }
  // Two cases name an input as output, so this shows that the refusal came before any write.
  EXPECT_EQ(disc_test::read_file(in.boot), disc_test::pattern(100, 9)) << "the inputs stay as they were";
  EXPECT_EQ(disc_test::read_file(dir + "/mine.bin"), Bytes{7});
  // The file behind the link is unchanged, and the link itself must not have been replaced by a
  // regular file.
  if (links) EXPECT_EQ(platform::path_kind(dir + "/link.bin"), platform::PathKind::symlink);
}
