// A recording fake of the disc plug-in's host: a services table over its own
// 16 MiB behind map_memory, the environment it answers, the lines logged and
// the interrupts raised; and small disc images with their maps on disk.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "plugins/gdrom/core/gdrom_plugin.h"

namespace mlv::gdplug::test {

using maltavane_generated::PluginHostServices;
using maltavane_generated::PluginMemorySpan;

inline constexpr std::uint32_t kRamBase = 0x0C000000;
inline constexpr std::uint32_t kRamSize = 16u << 20;

struct FakeHost {
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(kRamSize);
  std::map<std::string, std::string> env;
  std::vector<std::string> logs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> raised, cleared;
  std::uint64_t maps = 0, byte_writes = 0;
  std::map<std::uint32_t, std::uint8_t> elsewhere;  // write8 outside main RAM
  std::optional<std::uint32_t> fault_at;            // write8 there throws, as the memory map's fault does
  std::function<void(const std::string&)> on_log;   // runs inside the log service
  PluginHostServices services{};

  FakeHost() {
    services.version = 0x20000;
    services.size = 128;
    services.context = this;
    services.write8 = [](void* c, std::uint32_t a, std::uint8_t v) {
      FakeHost& h = self(c);
      if (h.fault_at && a == *h.fault_at) throw std::runtime_error("unmapped write8");
      if (off(a) < kRamSize)
        h.ram[off(a)] = v;
      else
        h.elsewhere[a] = v;
      ++h.byte_writes;
    };
    services.map_memory = [](void* c, std::uint32_t a, std::uint64_t len, PluginMemorySpan* out) {
      FakeHost& h = self(c);
      const std::uint32_t o = off(a);
      if (!out || o + len > kRamSize) return false;
      ++h.maps;
      *out = PluginMemorySpan{h.ram.data() + o, kRamSize - o, kRamBase, 2};
      return true;
    };
    services.raise_interrupt = [](void* c, std::uint32_t b, std::uint32_t m) { self(c).raised.emplace_back(b, m); };
    services.clear_interrupt = [](void* c, std::uint32_t b, std::uint32_t m) { self(c).cleared.emplace_back(b, m); };
    services.log = [](void* c, std::uint32_t level, const char* tag, const char* text) {
      FakeHost& h = self(c);
      EXPECT_EQ(level, 1u);
      EXPECT_STREQ(tag, "gdrom");
      h.logs.emplace_back(text);
      if (h.on_log) h.on_log(text);
    };
    services.getenv = [](void* c, const char* name) -> const char* {
      const auto it = self(c).env.find(name);
      return it == self(c).env.end() ? nullptr : it->second.c_str();
    };
  }

  static FakeHost& self(void* c) { return *static_cast<FakeHost*>(c); }
  static std::uint32_t off(std::uint32_t a) { return (a & 0x1FFFFFFF) - kRamBase; }

  std::string last_log() const { return logs.empty() ? std::string() : logs.back(); }
};

// An instance made through the descriptor and destroyed with it.
struct Plugin {
  FakeHost host;
  void* instance = nullptr;
  const GDROMControlV1* v1 = nullptr;

  Plugin() {
    instance = descriptor()->create(&host.services);
    v1 = static_cast<const GDROMControlV1*>(
        descriptor()->query_interface(instance, maltavane_generated::kGdromControlV1Name, 0x10000));
  }
  ~Plugin() { descriptor()->destroy(instance); }
  Instance& in() { return *static_cast<Instance*>(instance); }
  bool load(const std::string& path) { return v1->load_disc_map(instance, path.c_str()); }
};

// A folder of its own per test, removed afterwards where the host allows.
struct TempDir {
  std::filesystem::path dir;
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("mlv_gdplug_" + std::string(info->test_suite_name()) + "_" + info->name());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
  }
  // Windows refuses to remove a file that is still open (an instance that
  // outlives the folder object keeps its image open): what stays is left.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
    return path(name);
  }
};

// Byte i of a test image.
inline std::uint8_t image_byte(std::uint64_t i) { return static_cast<std::uint8_t>((i * 7 + (i >> 11) * 13) & 0xFF); }

inline std::string write_image(const TempDir& t, const std::string& name, std::uint64_t size) {
  std::string bytes(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(image_byte(i));
  return t.write(name, bytes);
}

}  // namespace mlv::gdplug::test
