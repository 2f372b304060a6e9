// Helpers for the runner tests: a fresh working folder, console capture and
// in-process runs.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crash.h"
#include "platform/process.h"
#include "runner/runner_main.h"
#include "test_env.h"

namespace runner_test {

// Makes a new empty folder the working folder for the life of the object.
class TempCwd {
 public:
  explicit TempCwd(const std::string& name) {
    dir_ = std::filesystem::path(testing::TempDir()) / ("mlv_runner_" + name);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~TempCwd() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path old_;
};

// Sends std::cout and std::cerr to two strings for the life of the object.
class CaptureConsole {
 public:
  CaptureConsole() : out_(std::cout.rdbuf(out_buf_.rdbuf())), err_(std::cerr.rdbuf(err_buf_.rdbuf())) {}
  ~CaptureConsole() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  std::string out() const { return out_buf_.str(); }
  std::string err() const { return err_buf_.str(); }

 private:
  std::ostringstream out_buf_;
  std::ostringstream err_buf_;
  std::streambuf* out_;
  std::streambuf* err_;
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A text file as written, with the platform's line ends ("\r\n" in text
// mode) read as "\n".
inline std::string read_lines(const std::filesystem::path& p) {
  std::string text = read_text(p);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

inline std::vector<std::filesystem::path> log_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".log") out.push_back(e.path());
  return out;
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Clears the variables that would change a run.
struct RunnerEnv : ScopedEnv {
  RunnerEnv() {
    for (const char* v : {"MLV_SYSTEM_DATA_DIR", "MLV_EXTERNAL_RAW_IMAGE", "MLV_EXTERNAL_RAW_BASE", "MLV_PLUGIN_DIR",
                          "MLV_PVR_PROVENANCE", "MLV_TRACE_HISTORY"})
      set(v, std::nullopt);
    set("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
  }
};

// The 16-bit little-endian samples of a WAV file the runner wrote, after its
// 44-byte header; none when the file is missing.
inline std::vector<std::int16_t> wav_samples(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> out;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
    out.push_back(
        static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | static_cast<std::uint8_t>(bytes[i + 1]) << 8));
  return out;
}

// How often `needle` stands in `hay`, overlaps counted.
inline std::size_t count_of(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

inline std::size_t count_lines_with(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos ? 1 : 0;
  return n;
}

struct RunResult {
  int code;
  std::string console;  // everything that reached the console while the log was open
};

// One whole run in this process, on a large stack, with a module stand-in.
inline RunResult run_in_process(const std::vector<std::string>& args, hollisend::RunnerAttachFn attach,
                                hollisend::RunnerIdentityFn identity = nullptr) {
  std::vector<std::string> storage;
  storage.push_back("hollisend");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  struct Call {
    int argc;
    char** argv;
    hollisend::RunnerAttachFn attach;
    hollisend::RunnerIdentityFn identity;
  } call{static_cast<int>(storage.size()), argv.data(), attach, identity};
  CaptureConsole capture;
  const int code = platform::run_with_large_stack(
      64u * 1024 * 1024,
      [](void* p) {
        auto* c = static_cast<Call*>(p);
        return hollisend::runner_main(c->argc, c->argv, c->attach, c->identity);
      },
      &call);
  return RunResult{code, capture.out() + capture.err()};
}

// A disc image written to `road.cdi` in a folder, with the disc map tamberlit
// extracts from it beside it (`road.map`). Fails the test when tamberlit does.
struct RoadDisc {
  std::string image, map;
};
inline RoadDisc write_road_disc(const std::filesystem::path& dir, const std::vector<std::uint8_t>& cdi) {
  RoadDisc d{(dir / "road.cdi").string(), (dir / "road.map").string()};
  std::ofstream(d.image, std::ios::binary)
      .write(reinterpret_cast<const char*>(cdi.data()), static_cast<std::streamsize>(cdi.size()));
  const platform::ProcessResult probe =
      platform::run_process({platform::executable_dir() + "/tamberlit" + platform::executable_suffix(), d.image,
                             "--extract-disc-map=" + d.map},
                            "");
  EXPECT_TRUE(probe.started);
  EXPECT_EQ(probe.exit_code, 0) << probe.output;
  return d;
}

}  // namespace runner_test
