// The patch library loader.
#include "runtime/dispatch/native_patches.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "mlv_sh4_patch_abi.h"
#include "platform/directory.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/library.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/env_flag.h"
#include "runtime/core/log.h"
#include "runtime/core/runtime_registry.h"

namespace maltavane_generated {
namespace {

// Its length, 14, is written out as a number in qualifies; change both together.
constexpr const char* kPatchPrefix = "mlv_sh4_patch_";

// Process-wide tables keyed by the machine object.
struct PatchTables {
  // Guards the tables below. It is not recursive, so release it before calling keep_loaded or
  // guarded_registration, which take it themselves.
  std::mutex lock;
  // Membership means that loading was attempted, not that a library was found.
  std::unordered_set<const DCRuntime*> loaded_runtimes;
  std::unordered_map<const DCRuntime*, SH4PatchSignatureMap> signatures;
  std::unordered_map<const DCRuntime*, SH4DynamicPatchImageMap> dynamic_images;
  std::unordered_map<const DCRuntime*, std::vector<DeferredDynamicPatch>> deferred;
  // Libraries that registered routines or wait deferred stay loaded for the
  // rest of the process: their code is in target maps.
  std::vector<platform::Library>* kept = new std::vector<platform::Library>();
};

PatchTables& tables() {
  static PatchTables* t = new PatchTables();  // outlives every runtime
  return *t;
}

// Set once any machine of the process has a patch signature or a dynamic
// image: until then the lookups below, made on every dispatch, find nothing
// and need not take the lock. A machine's tables are filled on its own
// thread, so a lookup of that machine always sees its own flag.
std::atomic<bool> g_any_signatures{false};
std::atomic<bool> g_any_dynamic_images{false};

// Starts at 1 while each thread's copy starts at 0, so a thread's first load call always takes the
// slow path. Each detach raises it, so a new machine at a reused address is not mistaken for the
// one a thread remembers.
std::atomic<u64> g_generation{1};
thread_local const DCRuntime* t_loaded_rt = nullptr;
thread_local u64 t_loaded_generation = 0;

// Runs when a machine object goes away. The libraries in kept are left alone, since their code may
// serve other machines.
void detach(const DCRuntime* rt) {
  PatchTables& t = tables();
  std::lock_guard<std::mutex> g(t.lock);
  t.loaded_runtimes.erase(rt);
  t.signatures.erase(rt);
  t.dynamic_images.erase(rt);
  t.deferred.erase(rt);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

void ensure_detach_hook() {
  static std::once_flag once;
  std::call_once(once, [] { dc_register_runtime_detach(detach); });
}

// Unset and empty look the same to the callers, which treat both as not configured.
std::string env_text(const char* name) {
  std::optional<std::string> v = platform::get_env(name);
  return v ? *v : std::string();
}

// UTF-8 to UTF-16 code units, for ordering file names as the host does.
std::u16string utf16_of(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    u32 cp = c;
    std::size_t n = 1;
    if (c >= 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      n = 2;
    }
    // A sequence cut off by the end of the name falls back to its lead byte as a single unit, so
    // the loop below stays inside the string.
    if (i + n > s.size()) {
      n = 1;
      cp = c;
    }
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600 here and then the pair D83D DE00. Such pairs sort below U+E000 to
      // U+FFFF, where plain UTF-8 byte order would put them above.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

// Accepts regular files with the prefix whose last extension is exactly .dll; the comparison is
// case-sensitive.
bool qualifies(const platform::DirectoryEntry& e) {
  if (e.kind != platform::EntryKind::regular) return false;
  const std::string& n = e.name;
  if (n.size() < 14 || n.compare(0, 14, kPatchPrefix) != 0) return false;
  const std::size_t dot = n.rfind('.');
  return dot != std::string::npos && dot > 0 && n.compare(dot, std::string::npos, ".dll") == 0;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) return dir + name;
  return dir + "/" + name;
}

// strtoull rules: automatic radix, leading blanks, trailing text ignored.
std::optional<u64> parse_base(const std::string& text) {
  // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  // Radix 0 reads 0x8C010000 as hexadecimal, but 010 as octal 8.
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (end == text.c_str() || errno == ERANGE) return std::nullopt;
  return static_cast<u64>(v);
}

void clear_cache_slot(DCRuntime& rt, u32 k) {
  // The cache has 4096 slots indexed by halfword address: 0x8C010042 falls in slot 0x021.
  // Addresses 0x2000 apart share a slot, hence the comparison before clearing.
  DispatchCacheEntry& slot = rt.dispatch_cache[(k >> 1) & 0xFFFu];
  if (slot.guest_pc == k || slot.canonical_pc == k) slot = DispatchCacheEntry{0xFFFFFFFFu, 0, 0, 0, nullptr};
}

// Runs a library's registration and keeps only the new addresses whose
// first 32 bytes lie inside the code it was built from. The count of kept
// addresses, or nothing when the registration failed (then every change of
// the call is undone).
std::optional<u64> guarded_registration(DCRuntime& rt, bool (*reg)(DCRuntime&),
                                        const std::shared_ptr<const DynamicSnapshotSignature>& image, u32 base32,
                                        const std::vector<u8>& file) {
  // The full copy serves two ends: it restores the map after a failure, and it tells new addresses
  // from earlier ones.
  const std::unordered_map<u32, GuestRoutineFn> snapshot = rt.target_map;
  bool ok = false;
  try {
    // Library code runs without the table lock held, and an exception from it counts as a failed
    // registration.
    ok = reg(rt);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    rt.target_map = snapshot;
    return std::nullopt;
  }
  std::vector<u32> remove;
  std::vector<u32> added;
  for (auto& [k, fn] : rt.target_map) {
    if (auto s = snapshot.find(k); s != snapshot.end()) {
      fn = s->second;  // a library never replaces an earlier routine
      continue;
    }
    if (image) {
      // The sum is made in 64 bits so it cannot wrap. With base 0x8C010000 and an image of 0x100
      // bytes, 0x8C0100E0 is the last address kept.
      if (k < image->base || static_cast<u64>(k - image->base) + 32 > image->bytes.size())
        remove.push_back(k);
      else
        added.push_back(k);
    } else {
      if (k < base32 || static_cast<u64>(k - base32) + 32 > file.size())
        remove.push_back(k);
      else
        added.push_back(k);
    }
  }
  // Erased after the walk, because erasing the current element inside the range-for would
  // invalidate its iterator.
  for (u32 k : remove) rt.target_map.erase(k);
  if (!added.empty()) {
    PatchTables& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    for (u32 k : added) {
      if (image) {
        // All addresses of one library share a single image object.
        t.dynamic_images[&rt][k] = image;
      } else {
        std::array<u8, 32>& sig = t.signatures[&rt][k];
        // The range check above guarantees that these 32 bytes exist in the file.
        std::memcpy(sig.data(), file.data() + (k - base32), 32);
      }
    }
    (image ? g_any_dynamic_images : g_any_signatures).store(true, std::memory_order_release);
    rt.dispatch_patch_free = 0;
  }
  // A slot may still hold an earlier result for one of these addresses; clearing it makes the next
  // dispatch look up the new routine.
  for (u32 k : added) clear_cache_slot(rt, k);
  return static_cast<u64>(added.size());
}

void keep_loaded(platform::Library&& lib) {
  PatchTables& t = tables();
  std::lock_guard<std::mutex> g(t.lock);
  t.kept->push_back(std::move(lib));
}

// Opens one library and takes it down one of three paths: rejected, deferred until its image
// appears in RAM, or registered now. Returning without keep_loaded lets lib go out of scope, so no
// pointer into the library may remain by then.
void load_one(DCRuntime& rt, const std::string& full, const std::string& file_name, const std::string& want_hash,
              u32 base32, const std::vector<u8>& file) {
  platform::Library lib;
  if (!lib.open(full)) {
    dc_log_eprintf("[MLV SH4-INCREMENTAL] cannot load %s\n", full.c_str());
    return;
  }
  auto abi = reinterpret_cast<mlv_sh4_patch_abi_v1_fn>(lib.symbol("mlv_sh4_patch_abi_v1"));
  auto hash = reinterpret_cast<mlv_sh4_patch_boot_sha256_v1_fn>(lib.symbol("mlv_sh4_patch_boot_sha256_v1"));
  auto reg = reinterpret_cast<mlv_sh4_patch_register_v1_fn>(lib.symbol("mlv_sh4_patch_register_v1"));
  auto dyn = reinterpret_cast<mlv_sh4_patch_dynamic_v1_fn>(lib.symbol("mlv_sh4_patch_dynamic_v1"));

  std::shared_ptr<const DynamicSnapshotSignature> image;
  bool matches = true;
  u32 entry = 0;
  // The dynamic symbol marks a library built from a RAM snapshot; without it the library is
  // checked against the image file.
  if (dyn) {
    if (!dc_env_flag("MLV_SH4_DYNAMIC_AOT", kEnvOnOne)) return;
    u32 base = 0, size = 0;
    const u8* bytes = nullptr;
    // Modules with a failed query, no bytes or another image size are passed over without a
    // message.
    if (!dyn(&base, &size, &bytes) || !bytes || size != MLV_SH4_PATCH_DYNAMIC_IMAGE_SIZE) return;
    auto entry_fn = reinterpret_cast<mlv_sh4_patch_dynamic_entry_v1_fn>(lib.symbol("mlv_sh4_patch_dynamic_entry_v1"));
    if (!entry_fn) return;
    entry = entry_fn();
    // The entry must be even and have 32 bytes of image from its address on, the same span that
    // registration demands.
    if ((entry & 1) || entry < base || static_cast<u64>(entry - base) + 32 > size) return;
    auto img = std::make_shared<DynamicSnapshotSignature>();
    img->base = base;
    // Copied, so the signature owns its bytes and does not point into the library.
    img->bytes.assign(bytes, bytes + size);
    image = std::move(img);
    matches = dynamic_image_matches_ram(rt, *image);
  }

  const char* lib_hash = hash ? hash() : nullptr;
  if (!abi || abi() != MLV_SH4_PATCH_ABI_VERSION || !reg || !lib_hash || want_hash != lib_hash) {
    dc_log_eprintf("[MLV SH4-INCREMENTAL] incompatible module: %s\n", file_name.c_str());
    return;
  }

  // The guest has not yet placed this code in RAM. The registration function is stored for
  // dc_sh4_dynamic_try_resolve, which is why the library must stay loaded. The inner block ends
  // before keep_loaded because both need the same lock.
  if (image && !matches) {
    {
      PatchTables& t = tables();
      std::lock_guard<std::mutex> g(t.lock);
      t.deferred[&rt].push_back(DeferredDynamicPatch{entry, image, reg, file_name});
      rt.dispatch_patch_free = 0;
    }
    dc_log_eprintf("[MLV SH4-DYNAMIC] deferred %s entry=0x%X\n", file_name.c_str(), entry);
    keep_loaded(std::move(lib));
    return;
  }

  const std::optional<u64> n = guarded_registration(rt, reg, image, base32, file);
  // With a failed registration or no address kept, the target map holds nothing of this library
  // and it need not stay.
  if (n && *n >= 1) {
    dc_log_eprintf("[MLV SH4-INCREMENTAL] loaded %s new-native-blocks=%llu (base DLL unchanged)\n", file_name.c_str(),
                   static_cast<unsigned long long>(*n));
    keep_loaded(std::move(lib));
  }
}

}  // namespace

bool dynamic_image_matches_ram(const DCRuntime& rt, const DynamicSnapshotSignature& image) {
  if (image.bytes.empty() || !dc_is_main_ram(image.base)) return false;
  const u64 off = dc_ram_offset(image.base);
  // Both limits are checked, the nominal RAM size and the actual buffer, before the whole image is
  // compared byte for byte.
  if (off + image.bytes.size() > kRamSize || off + image.bytes.size() > rt.ram.size()) return false;
  return std::memcmp(rt.ram.data() + off, image.bytes.data(), image.bytes.size()) == 0;
}

void dc_sh4_native_patches_load(DCRuntime& rt) {
  const u64 gen = g_generation.load(std::memory_order_acquire);
  // The common case: this thread has already dealt with this machine and no machine has gone away
  // since, so neither lock nor table is touched.
  if (t_loaded_rt == &rt && t_loaded_generation == gen) return;
  ensure_detach_hook();
  {
    PatchTables& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    const bool first = t.loaded_runtimes.insert(&rt).second;
    t_loaded_rt = &rt;
    t_loaded_generation = gen;
    // Another thread, or this one before a detach elsewhere, has done the loading; renewing the
    // thread's memory above was all that was left.
    if (!first) return;
  }
  // until a library registers an address or waits deferred
  rt.dispatch_patch_free = 1;

  const std::string dir = env_text("MLV_SH4_INCREMENTAL_DIR");
  const std::string want_hash = env_text("MLV_SH4_BOOT_SHA256");
  std::string image_path = env_text("MLV_SH4_PATCH_IMAGE");
  if (image_path.empty()) image_path = env_text("MLV_EXTERNAL_RAW_IMAGE");
  std::string base_text = env_text("MLV_SH4_PATCH_BASE");
  if (base_text.empty()) base_text = env_text("MLV_EXTERNAL_RAW_BASE");
  // A SHA-256 digest in hex has 64 characters. Any absent setting turns patch loading off for this
  // machine without a message.
  if (dir.empty() || want_hash.size() != 64 || image_path.empty() || base_text.empty()) return;

  if (platform::is_link(dir) || !platform::is_directory(dir)) return;
  std::vector<platform::DirectoryEntry> entries;
  std::string error;
  // The machine is already entered as loaded, so a later call does not repeat the attempt after
  // this exception.
  if (platform::list_directory_entries(dir, entries, &error) == platform::ListResult::walk_error)
    throw std::runtime_error(error);
  std::vector<std::pair<std::u16string, std::string>> names;
  for (const platform::DirectoryEntry& e : entries)
    if (qualifies(e)) names.emplace_back(utf16_of(e.name), e.name);
  // Order matters: when two libraries offer the same address, the one loaded first keeps it.
  std::sort(names.begin(), names.end());
  if (names.empty()) return;

  const std::optional<u64> base = parse_base(base_text);
  if (!base) return;
  const u32 base32 = static_cast<u32>(*base);
  std::vector<u8> file;
  // The file supplies both the address range and the signatures of ordinary libraries, but an
  // unreadable or empty one also stops the dynamic ones.
  if (!platform::read_file(image_path, file) || file.empty()) return;

  for (const auto& [key, name] : names) load_one(rt, join_path(dir, name), name, want_hash, base32, file);
}

// Activates deferred libraries whose entry is the target and whose image is now in RAM. It works
// on a copy of the list, so the lock is free during comparison and registration.
bool dc_sh4_dynamic_try_resolve(DCRuntime& rt, u32 target) {
  PatchTables& t = tables();
  std::vector<DeferredDynamicPatch> list;
  {
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.deferred.find(&rt);
    if (it == t.deferred.end()) return false;
    list = it->second;
  }
  for (std::size_t i = 0; i < list.size();) {
    const DeferredDynamicPatch r = list[i];
    if (r.entry != target || !r.image || !dynamic_image_matches_ram(rt, *r.image)) {
      ++i;
      continue;
    }
    // Removed and stored back before registering, so each deferred library is tried once, even if
    // its registration fails. The index stays, as the next element has moved into this place.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    {
      std::lock_guard<std::mutex> g(t.lock);
      t.deferred[&rt] = list;
    }
    // With an image given, registration does not look at the base or the file.
    static const std::vector<u8> no_file;
    const std::optional<u64> n = guarded_registration(rt, r.register_fn, r.image, 0, no_file);
    if (n && *n >= 1) {
      dc_log_eprintf("[MLV SH4-DYNAMIC] activated %s native-blocks=%llu at 0x%X\n", r.file_name.c_str(),
                     static_cast<unsigned long long>(*n), target);
      // The library may have kept addresses without the target among them, so the map has the last
      // word.
      return rt.target_map.count(target) != 0;
    }
  }
  return false;
}

const SH4PatchSignatureMap* dc_sh4_patch_signatures(const DCRuntime& rt) {
  if (!g_any_signatures.load(std::memory_order_acquire)) return nullptr;
  PatchTables& t = tables();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.signatures.find(&rt);
  // The pointer outlives the lock because unordered_map elements do not move when others are
  // added; it is valid until the machine's detach erases the entry.
  return it == t.signatures.end() ? nullptr : &it->second;
}

const SH4DynamicPatchImageMap* dc_sh4_dynamic_patch_images(const DCRuntime& rt) {
  if (!g_any_dynamic_images.load(std::memory_order_acquire)) return nullptr;
  PatchTables& t = tables();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.dynamic_images.find(&rt);
  // The same lifetime applies: do not hold this pointer past the detach.
  return it == t.dynamic_images.end() ? nullptr : &it->second;
}

// Returns a copy, which stays usable when a later resolve shortens the list.
std::vector<DeferredDynamicPatch> dc_sh4_deferred_dynamic_patches(const DCRuntime& rt) {
  PatchTables& t = tables();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.deferred.find(&rt);
  return it == t.deferred.end() ? std::vector<DeferredDynamicPatch>{} : it->second;
}

}  // namespace maltavane_generated
