// The plug-in registry and loader. One process-wide map from the runtime to
// its record, guarded by one mutex; a generation counter tells the per-thread
// lookup caches when a scan or a shutdown has changed what they hold.
#include "runtime/devices/plugin_host.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/directory.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/library.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/runtime_registry.h"

namespace maltavane_generated {
namespace {

namespace fs = std::filesystem;

struct PluginEntry {
  platform::Library module;
  const PluginDescriptorV1* v1 = nullptr;
  const PluginDescriptorV2* v2 = nullptr;
  void* instance = nullptr;
  u32 kind = 0;
};

struct PluginHostRecord {
  std::vector<PluginEntry> entries;
  PluginHostServices services{};  // stays at this address while the record lives
  bool initialised = false;
};

constexpr u32 kCachedKinds = 16;

struct PluginBindingCache {
  const DCRuntime* runtime = nullptr;
  u64 generation = 0;
  PluginBinding bindings[kCachedKinds];
};

struct Registry {
  std::mutex lock;
  // Map nodes keep their address, so a record's services table does too.
  std::unordered_map<const DCRuntime*, PluginHostRecord> records;
  std::atomic<u64> generation{1};
};

// Never destroyed: at process exit no plug-in is called or unloaded.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

thread_local PluginBindingCache t_cache;

void clear_thread_cache_for(const DCRuntime* rt) {
  if (t_cache.runtime == rt) t_cache = PluginBindingCache{};
}

void say(const std::string& line) { std::cout << line << '\n' << std::flush; }

std::string name_or(const char* name, const std::string& fallback) { return name ? std::string(name) : fallback; }

bool kind_taken(const PluginHostRecord& rec, u32 kind) {
  return std::any_of(rec.entries.begin(), rec.entries.end(), [&](const PluginEntry& e) { return e.kind == kind; });
}

// Unloads every entry of a record, last accepted first; each library goes
// right after its own destroy or shutdown.
void unload_entries(DCRuntime* rt, PluginHostRecord& rec) {
  while (!rec.entries.empty()) {
    PluginEntry& e = rec.entries.back();
    if (e.v2 && e.v2->destroy) e.v2->destroy(e.instance);
    if (e.v1 && e.v1->shutdown) e.v1->shutdown(rt);
    e.module.close();
    rec.entries.pop_back();
  }
}

// Tries one library (a UTF-8 path and its file name); appends it to the
// record when it passes every check.
void try_plugin(DCRuntime& rt, PluginHostRecord& rec, const std::string& path, const std::string& file) {
  platform::Library lib;
  if (!lib.open(path)) {
    say("[PLUGIN] failed to load " + file);
    return;
  }

  if (auto q2 = reinterpret_cast<PluginQueryV2Fn>(lib.symbol(kPluginQueryV2Name))) {
    const PluginDescriptorV2* d = q2();
    if (d && d->abi_version == kPluginAbiV2 && d->struct_size >= sizeof(PluginDescriptorV2)) {
      if (kind_taken(rec, d->kind)) {
        say("[PLUGIN] duplicate kind ignored: " + name_or(d->name, file));
        return;
      }
      void* instance = nullptr;
      if (d->create) {
        instance = d->create(&rec.services);
        if (!instance) {
          say("[PLUGIN] V2 create rejected: " + name_or(d->name, file));
          return;
        }
      }
      const u32 kind = d->kind;
      rec.entries.push_back(PluginEntry{std::move(lib), nullptr, d, instance, kind});
      say("[PLUGIN] loaded ABI2 kind=" + std::to_string(kind) + " name=" + name_or(d->name, "?") +
          " build=" + name_or(d->build, "?") + " file=" + file);
      return;
    }
  }

  auto q1 = reinterpret_cast<PluginQueryV1Fn>(lib.symbol(kPluginQueryV1Name));
  if (!q1) return;  // not a plug-in of ours: unloaded without a word
  const PluginDescriptorV1* d = q1();
  if (!d || d->abi_version != kPluginAbiV1 || d->struct_size < sizeof(PluginDescriptorV1)) {
    say("[PLUGIN] ABI mismatch: " + file);
    return;
  }
  if (kind_taken(rec, d->kind)) {
    say("[PLUGIN] duplicate kind ignored: " + name_or(d->name, file));
    return;
  }
  if (d->startup && !d->startup(&rt)) {
    say("[PLUGIN] startup rejected: " + name_or(d->name, file));
    return;
  }
  const u32 kind = d->kind;
  rec.entries.push_back(PluginEntry{std::move(lib), d, nullptr, nullptr, kind});
  say("[PLUGIN] loaded ABI1 kind=" + std::to_string(kind) + " name=" + name_or(d->name, "?") +
      " build=" + name_or(d->build, "?") + " file=" + file);
}

// A file name split as the file system library does: the extension starts at
// the last '.', except for a name that starts with its only '.'.
struct NameParts {
  std::string stem;
  std::string extension;
};

NameParts split_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return NameParts{name, std::string()};
  return NameParts{name.substr(0, dot), name.substr(dot)};
}

bool is_candidate_name(const std::string& name) {
  const NameParts parts = split_name(name);
  return parts.extension == platform::Library::suffix() && parts.stem.size() >= 4 &&
         parts.stem.compare(0, 4, "mlv_") == 0;
}

std::string join_path(const std::string& dir, const std::string& name) {
  const char last = dir.empty() ? '\0' : dir.back();
  if (last == '/' || last == platform::path_separator()[0]) return dir + name;
  return dir + platform::path_separator() + name;
}

// The candidate libraries of a folder (UTF-8 file names), in name order. A
// link counts as what it points to. A folder that cannot be listed is an
// error, thrown.
std::vector<std::string> candidate_libraries(const std::string& dir) {
  std::vector<std::string> out;
  if (!platform::is_directory(dir)) return out;
  std::vector<platform::DirectoryEntry> entries;
  std::string error;
  switch (platform::list_directory_entries(dir, entries, &error)) {
    case platform::ListResult::ok: break;
    case platform::ListResult::cannot_open: throw std::runtime_error("cannot open plug-in folder " + dir);
    case platform::ListResult::walk_error: throw std::runtime_error(error);
  }
  for (const platform::DirectoryEntry& e : entries) {
    if (!is_candidate_name(e.name)) continue;
    if (e.kind == platform::EntryKind::link) {
      const std::string target = join_path(dir, e.name);
      if (!platform::file_exists(target) || platform::is_directory(target)) continue;
    } else if (e.kind != platform::EntryKind::regular) {
      continue;
    }
    out.push_back(e.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void detach_runtime(const DCRuntime* rt) {
  Registry& reg = registry();
  {
    std::lock_guard<std::mutex> g(reg.lock);
    auto it = reg.records.find(rt);
    if (it == reg.records.end()) return;
    unload_entries(const_cast<DCRuntime*>(rt), it->second);
    reg.records.erase(it);
    reg.generation.fetch_add(1);
  }
  clear_thread_cache_for(rt);
}

const bool g_detach_registered = (dc_register_runtime_detach(detach_runtime), true);

}  // namespace

bool dc_plugin_is_dll_path(const fs::path& path) { return path.extension() == ".dll"; }

bool dc_plugin_is_library_path(const fs::path& path) { return path.extension() == platform::Library::suffix(); }

bool dc_plugins_load_default(DCRuntime& rt, const std::string& directory) {
  (void)g_detach_registered;
  Registry& reg = registry();
  std::lock_guard<std::mutex> g(reg.lock);
  PluginHostRecord& rec = reg.records[&rt];
  if (rec.initialised) return !rec.entries.empty();
  rec.initialised = true;
  dc_plugin_fill_host_services(rt, rec.services);

  // UTF-8 throughout: the argument, the variable and the file names.
  std::string chosen = directory;
  if (chosen.empty()) {
    const std::optional<std::string> env = platform::get_env("MLV_PLUGIN_DIR");
    chosen = (env && !env->empty()) ? *env : "plugins";
  }
  if (!platform::file_exists(chosen)) {
    say("[PLUGIN] directory not found: " + chosen + " | using built-in fallbacks");
    return false;
  }

  for (const std::string& name : candidate_libraries(chosen)) try_plugin(rt, rec, join_path(chosen, name), name);
  reg.generation.fetch_add(1);
  rt.tick_quiet_until = 0;
  return !rec.entries.empty();
}

void dc_plugins_shutdown(DCRuntime& rt) {
  Registry& reg = registry();
  {
    std::lock_guard<std::mutex> g(reg.lock);
    auto it = reg.records.find(&rt);
    if (it == reg.records.end()) return;
    unload_entries(&rt, it->second);
    reg.records.erase(it);
    reg.generation.fetch_add(1);
  }
  clear_thread_cache_for(&rt);
}

PluginBinding dc_plugin_lookup(DCRuntime& rt, u32 kind) {
  Registry& reg = registry();
  const u64 gen = reg.generation.load();
  if (kind < kCachedKinds && t_cache.runtime == &rt && t_cache.generation == gen) return t_cache.bindings[kind];

  std::lock_guard<std::mutex> g(reg.lock);
  auto it = reg.records.find(&rt);
  // A runtime without a record has no plug-ins until a scan, which moves the
  // generation on: the cache keeps that answer too.
  if (kind < kCachedKinds) {
    t_cache = PluginBindingCache{};
    t_cache.runtime = &rt;
    t_cache.generation = gen;
    if (it == reg.records.end()) return PluginBinding{};
    for (const PluginEntry& e : it->second.entries) {
      if (e.kind < kCachedKinds) t_cache.bindings[e.kind] = PluginBinding{e.v1, e.v2, e.instance};
    }
    return t_cache.bindings[kind];
  }
  if (it == reg.records.end()) return PluginBinding{};
  const PluginHostRecord& rec = it->second;
  for (const PluginEntry& e : rec.entries) {
    if (e.kind == kind) return PluginBinding{e.v1, e.v2, e.instance};
  }
  return PluginBinding{};
}

}  // namespace maltavane_generated
