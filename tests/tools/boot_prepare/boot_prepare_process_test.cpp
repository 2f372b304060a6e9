// coristane run as a process, alone and after tamberlit on an xorriso image.
#include <gtest/gtest.h>

#include "tools/disc_common/disc_test_files.h"
#include "tools/disc_common/process_util.h"

#if MLV_PROCESS_TESTS
#include "platform/file.h"

using namespace disc_test;

namespace {

Bytes cat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace

TEST(BootPrepareProcess, DefaultOutputsUnderTheWorkingFolder) {
  const std::string dir = test_dir();
  write_file(dir + "/IP.BIN", make_ip_bin());
  write_file(dir + "/boot.bin", pattern(1000, 1));
  std::string abs_tool;
  // The command changes folder before it starts the tool, so a relative tool path would no longer
  // resolve.
  ASSERT_TRUE(platform::absolute_path(tool_path("coristane"), abs_tool));
  // No output options are given: the tool must create its default folders under the current one,
  // which the cd makes the test's own.
  const ProcessRun r = run_captured(dir, "cd " + quote(dir) + " && " + quote(abs_tool) + " IP.BIN boot.bin");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/generated/commercial_recompiled/BOOT.BIN"), pattern(1000, 1));
  EXPECT_EQ(read_file(dir + "/generated/commercial_recompiled/BOOTSTRAP.BIN"), cat(make_ip_bin(), pattern(1000, 1)));
  // The path is printed as the relative default, not made absolute.
  EXPECT_NE(r.out.find("\nBOOT.BIN:              generated/commercial_recompiled/BOOT.BIN\n"), std::string::npos);
}

TEST(BootPrepareProcess, ScrambledDiscThroughBothTools) {
  if (!have_tool("xorriso")) GTEST_SKIP() << "xorriso is not installed (scripts/deps)";
  const std::string dir = test_dir();
  // 300007 is not a multiple of 32, so the file has an uneven tail to carry through both tools.
  const Bytes program = pattern(300007, 9);
  struct Case {
    std::string device;
    // The CD-ROM disc holds the program scrambled and the GD-ROM disc holds it plain. Both must
    // end as the same program.
    Bytes on_disc;
  } cases[] = {{"CD-ROM1/1", scramble_self_boot(program)}, {"1A2B GD-ROM1/1", program}};
  // Both passes use the same folder, and the second replaces the files of the first.
  for (const Case& c : cases) {
    IpFields ip;
    ip.device = c.device;
    platform::make_directories(dir + "/root");
    write_file(dir + "/root/1ST_READ.BIN", c.on_disc);
    write_file(dir + "/ip.bin", make_ip_bin(ip));
    // -G places ip.bin in the boot area at the start of the image, outside the file tree.
    ASSERT_EQ(shell("xorriso -as mkisofs -quiet -G " + quote(dir + "/ip.bin") + " -o " + quote(dir + "/game.iso") +
                    " " + quote(dir + "/root") + " >/dev/null 2>&1"),
              0);
    const ProcessRun probe = run_captured(dir, quote(tool_path("tamberlit")) + " " + quote(dir + "/game.iso") +
                                                   " --extract-ip=" + quote(dir + "/IP.BIN") +
                                                   " --extract-boot=" + quote(dir + "/BOOT.DISC.BIN"));
    ASSERT_EQ(probe.code, 0) << probe.err;
    const ProcessRun prep = run_captured(dir, quote(tool_path("coristane")) + " " + quote(dir + "/IP.BIN") + " " +
                                                  quote(dir + "/BOOT.DISC.BIN") +
                                                  " --mode=auto --boot-out=" + quote(dir + "/out/BOOT.BIN") +
                                                  " --combined-out=" + quote(dir + "/out/BOOTSTRAP.BIN"));
    ASSERT_EQ(prep.code, 0) << prep.err;
    // Under --mode=auto the device field read back from the disc decides whether to descramble, so
    // this also checks that the first tool extracted IP.BIN correctly.
    EXPECT_EQ(read_file(dir + "/out/BOOT.BIN"), program) << c.device;
    EXPECT_EQ(read_file(dir + "/out/BOOTSTRAP.BIN"), cat(make_ip_bin(ip), program)) << c.device;
  }
}

TEST(BootPrepareProcess, ExitCodesAndStreams) {
  const std::string dir = test_dir();
  const std::string tool = quote(tool_path("coristane"));
  // Too few arguments print the usage on stdout and exit with 1. Real failures exit with 2 and
  // write to stderr alone.
  ProcessRun r = run_captured(dir, tool + " only-one");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "coristane 0.0.170 <IP.BIN> <DISC_BOOT.BIN> [--mode=auto|gdrom|selfboot] [--boot-out=FILE] "
            "[--combined-out=FILE]\n");
  // Neither file exists and the message names the first, so IP.BIN is opened before the boot file.
  r = run_captured(dir, tool + " " + quote(dir + "/a") + " " + quote(dir + "/b"));
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "[coristane ERROR] unable to open: " + dir + "/a\n");
}

#endif
