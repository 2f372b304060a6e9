// Helpers of the device tests: scratch folders, the test plug-in libraries,
// the plug-ins' event log, and a caller of the BIOS GD-ROM routine.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/library.h"
#include "runtime/orsomar.h"
#include "test_env.h"

namespace devtest {

namespace fs = std::filesystem;
using namespace maltavane_generated;

inline std::string lib_suffix() { return platform::Library::suffix(); }

// A fresh folder under the test temp folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("mlv_dev_") + (info ? info->name() : "x") + "_" + std::to_string(counter++);
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = fs::path(testing::TempDir()) / name;
    std::error_code ec;
    fs::remove_all(path_, ec);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Copies test plug-in <variant> into a folder as <name><suffix>.
inline std::string add_plugin(const TempFolder& dir, const std::string& variant, const std::string& name) {
  const fs::path from = fs::path(MLV_TEST_PLUGIN_DIR) / ("mlv_test_" + variant + lib_suffix());
  const fs::path to = dir.path() / (name + lib_suffix());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  return to.string();
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

inline std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream f(path);
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

// Points the test plug-ins' event log at a file of the folder.
class PluginLog {
 public:
  explicit PluginLog(const TempFolder& dir) : path_(dir.file("events.log")), env_("MLV_TEST_PLUGIN_LOG", path_) {}
  std::vector<std::string> lines() const { return read_lines(path_); }
  bool has(const std::string& line) const {
    for (const std::string& l : lines())
      if (l == line) return true;
    return false;
  }

 private:
  std::string path_;
  ScopedEnv env_;
};

// Runs a piece of code with standard output captured.
template <class Fn>
std::string capture_stdout(Fn fn) {
  testing::internal::CaptureStdout();
  try {
    fn();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

inline std::string guest_bytes(DCRuntime& rt, u32 addr, u32 n) {
  std::string s;
  for (u32 i = 0; i < n; ++i) s.push_back(static_cast<char>(dc_read8(rt, addr + i)));
  return s;
}

// Calls the BIOS GD-ROM routine the way guest code does.
struct Bios {
  DCRuntime& rt;
  SH4Context ctx{};
  u32 call(u32 r7, u32 r4 = 0, u32 r5 = 0, u32 r6 = 0) {
    ctx.r[4] = r4;
    ctx.r[5] = r5;
    ctx.r[6] = r6;
    ctx.r[7] = r7;
    ctx.pr = 0x8C0000F0u;
    ctx.pc = 0x8C001006u;
    native_bios_gdrom(ctx, rt);
    EXPECT_EQ(ctx.pc, ctx.pr);
    return ctx.r[0];
  }
  static constexpr u32 kParams = 0x8C010000u;
  static constexpr u32 kStatus = 0x8C010100u;
  // Queues a command with four parameters; the request id.
  u32 send(u32 command, u32 p0 = 0, u32 p1 = 0, u32 p2 = 0, u32 p3 = 0) {
    const u32 p[4] = {p0, p1, p2, p3};
    for (u32 i = 0; i < 4; ++i) dc_write32(rt, kParams + 4 * i, p[i]);
    return call(0, command, kParams);
  }
  u32 check(u32 id) { return call(1, id, kStatus); }
  u32 result(u32 i) { return dc_read32(rt, kStatus + 4 * i); }
  void exec() { call(2); }
  // send + exec + check; the status that check returns.
  u32 run(u32 command, u32 p0 = 0, u32 p1 = 0, u32 p2 = 0, u32 p3 = 0) {
    const u32 id = send(command, p0, p1, p2, p3);
    EXPECT_NE(id, 0u);
    exec();
    return check(id);
  }
};

}  // namespace devtest
