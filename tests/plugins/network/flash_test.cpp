// The console-ID record repaired at the first access, its save, and the
// submit trace opened by START.
#include <cstring>

#include "net_rig.h"

using namespace nettest;

namespace {

// Fills a runtime's flash array, reads one chip register and checks what that first access did to
// the ID record, its copy 0xA0 bytes further on, the dirty and save counters and the saved file.
// The repair runs once per plug-in state, so a test must set the flash bytes, flash_loaded and
// flash_path before that read. The last test leaves flash alone and follows the trace window that
// a START press opens on a connected line.
constexpr size_t kRec = 0x1A056, kMirror = 0x1A0F6;

// Register 0 is read only for its side effect: the first access creates the plug-in state and runs
// the repair. The result is the console text of that one access, so a second call shows whether
// the repair ran again.
std::string first_access(NetRig& r) {
  return capture_stdout([&] { r.rd(0x00); });
}

// The layout checked is the inverted sum, the sum, six ID bytes and 0xFE at offset 9; offset 8 is
// not checked. The sum wraps at eight bits: 'M','L','V','1',0x32,0x01 adds up to 0x153, so the
// record starts 0xAC, 0x53.
void expect_record(const DCRuntime& rt, size_t at, const std::vector<u8>& id) {
  u8 sum = 0;
  for (u8 b : id) sum = static_cast<u8>(sum + b);
  EXPECT_EQ(rt.flash[at], static_cast<u8>(~sum)) << at;
  EXPECT_EQ(rt.flash[at + 1], sum) << at;
  EXPECT_EQ(std::vector<u8>(rt.flash + at + 2, rt.flash + at + 8), id) << at;
  EXPECT_EQ(rt.flash[at + 9], 0xFE) << at;
}

const char kRepaired[] = "[NET FLASH] Tiddle console-id/checksum + mirror repaired lazily at first modem access\n";

}  // namespace

TEST(NetFlash, BlankIdGetsTheReplacementAndIsSaved) {
  NetRig r;
  r.rt->flash_loaded = 1;
  // Erased flash reads 0xFF, which makes the six ID bytes count as blank and brings in the
  // replacement ID.
  std::memset(r.rt->flash, 0xFF, sizeof r.rt->flash);
  r.rt->flash_path = r.dir.file("flash.bin");
  const std::string out = first_access(r);
  EXPECT_NE(out.find(kRepaired), std::string::npos) << out;
  const std::vector<u8> id{'M', 'L', 'V', '1', 0x32, 0x01};
  expect_record(*r.rt, kRec, id);
  expect_record(*r.rt, kMirror, id);
  EXPECT_EQ(r.rt->flash_dirty, 0);
  EXPECT_EQ(r.rt->flash_saves, 1u);
  std::vector<u8> file;
  ASSERT_TRUE(platform::read_file(r.rt->flash_path, file));
  // The save holds the whole 128 KiB image, not just the two records.
  ASSERT_EQ(file.size(), 131072u);
  EXPECT_EQ(0, std::memcmp(file.data(), r.rt->flash, file.size()));
  // Once per state.
  EXPECT_EQ(first_access(r).find("NET FLASH"), std::string::npos);
}

TEST(NetFlash, ValidIdGetsItsMirrorAndChecksums) {
  NetRig r;
  r.rt->flash_loaded = 1;
  // These bytes add up to 0x156, so both records must carry 0x56 and its inverse 0xA9. Only the
  // first copy's ID is filled in here, so the mirror has to be taken from it.
  const std::vector<u8> id{0x10, 0x20, 0x30, 0x40, 0x50, 0x66};
  std::memcpy(r.rt->flash + kRec + 2, id.data(), 6);
  r.rt->flash_path = r.dir.file("flash.bin");
  first_access(r);
  expect_record(*r.rt, kRec, id);
  expect_record(*r.rt, kMirror, id);
  EXPECT_EQ(r.rt->flash_saves, 1u);
}

TEST(NetFlash, EmptyPathRepairsInMemoryAndStaysDirty) {
  NetRig r;
  r.rt->flash_loaded = 1;
  std::memset(r.rt->flash, 0xFF, sizeof r.rt->flash);
  r.rt->flash_path.clear();
  EXPECT_NE(first_access(r).find(kRepaired), std::string::npos);
  // With no path to save to, the repair still counts as a change, so the dirty flag stays set.
  EXPECT_EQ(r.rt->flash_dirty, 1);
  EXPECT_EQ(r.rt->flash_saves, 0u);
  expect_record(*r.rt, kMirror, {'M', 'L', 'V', '1', 0x32, 0x01});
}

TEST(NetFlash, NoImageNoRepair) {
  NetRig r;
  r.rt->flash_loaded = 0;
  std::memset(r.rt->flash, 0xFF, sizeof r.rt->flash);
  EXPECT_EQ(first_access(r).find("NET FLASH"), std::string::npos);
  EXPECT_EQ(r.rt->flash[kRec + 2], 0xFF);
}

TEST(NetFlash, ATargetThatCannotBeReplacedKeepsItsBytes) {
  NetRig r;
  r.rt->flash_loaded = 1;
  // The flash path names a folder holding a file: it cannot be replaced by the image.
  const std::string target = r.dir.file("flash.bin");
  fs::create_directories(target);
  write_text(target + "/keep.txt", "old bytes");
  r.rt->flash_path = target;
  const std::string out = first_access(r);
  EXPECT_NE(out.find("[NET FLASH] warning: could not save " + target), std::string::npos) << out;
  EXPECT_NE(out.find(kRepaired), std::string::npos);
  EXPECT_EQ(r.rt->flash_dirty, 1) << "the runtime's own save logic tries again";
  EXPECT_EQ(r.rt->flash_saves, 0u);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read_lines(target + "/keep.txt"), std::vector<std::string>{"old bytes"});
  // The folder also holds the library that NetRig copied there, so that name is left out of the
  // check.
  for (const auto& e : fs::directory_iterator(r.dir.path()))
    if (e.path().filename() != "mlv_network" + lib_suffix())
      EXPECT_EQ(e.path().filename(), "flash.bin") << "no temporary file is left behind";
}

TEST(NetTrace, StartOpensTheWindowOnlyWhileConnectedAndOncePerPress) {
  NetRig r;
  capture_stdout([&] { r.normal(); });
  r.rt->maple_input_buttons = 0x0008;
  EXPECT_EQ(capture_stdout([&] { r.tick(1000); }).find("SUBMIT TRACE"), std::string::npos) << "disconnected: no window";
  // The button has to be seen released before the next press counts as new; connect ticks with it
  // up.
  r.rt->maple_input_buttons = 0;
  capture_stdout([&] { r.connect(true); });
  r.rt->maple_input_buttons = 0x0008;
  r.rt->cur_block_pc = 0x8C0123A0u;
  std::string out = capture_stdout([&] { r.tick(1000); });
  // tx=0 although connect has already written register 0x10 once: the dialling write is not in
  // this count.
  EXPECT_NE(out.find("[SUBMIT TRACE] START down | pc=0x8c0123a0 | maple-changes=0 | tx=0 ppp=0 ip=0 tcp=0\n"),
            std::string::npos)
      << out;
  out = capture_stdout([&] {
    for (int i = 0; i < 10; ++i) r.tick(1000);
  });
  EXPECT_EQ(out.find("START down"), std::string::npos) << "holding START does not reopen it";
  // A transmit byte in the window is traced; the window ends after 600,000,000 cycles.
  out = capture_stdout([&] { r.wr(0x10, 0x7E); });
  EXPECT_NE(out.find("[SUBMIT TRACE] TBUFFER byte#1 pc=0x8c0123a0 value=0x7e\n"), std::string::npos) << out;
  // One tick covers the full window length, so it closes here. The d values count from the
  // opening, hence dtx=1 for the single byte written above.
  out = capture_stdout([&] { r.tick(600000000); });
  EXPECT_NE(out.find("[SUBMIT TRACE] window end | pc=0x8c0123a0 | dtx=1 dppp=0 dip=0 dtcp=0 dflash=0 dvmu=0 | v42="),
            std::string::npos)
      << out;
}
