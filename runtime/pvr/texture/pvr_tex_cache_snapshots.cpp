// Process-wide snapshots of raw texture bytes and of the palette RAM, shared
// by reference between the deferred states that use them. The maps hold only
// weak references and key by the machine as well, since every machine counts
// its write generations from 1.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/runtime_registry.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"

namespace maltavane_generated {

namespace {

// Hands out shared read-only copies of texture bytes and palette RAM, so that states using the
// same content can hold one copy. Each getter builds a key from the machine, the description and a
// write generation, and looks it up under the one mutex. On a miss it copies with the mutex
// released, then takes it again to insert. New writes lead to a new key instead of changing a copy
// already given out.
constexpr u64 kVramBytes = 0x800000;  // the tracked range
// Map sizes from which an insert first sweeps out expired entries. They are not caps: live entries
// stay, so a map can grow past them.
constexpr size_t kTexturePurgeAt = 4096;
constexpr size_t kPalettePurgeAt = 128;

// Every step can be undone (xor with a shifted self, multiply by an odd number), so different
// inputs never give the same output.
u64 splitmix_final(u64 h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  return h;
}

u64 machine_mix(const DCRuntime* rt) { return splitmix_final(reinterpret_cast<uintptr_t>(rt)); }

struct TextureKey {
  const DCRuntime* machine;
  PVRTextureIdentity id;
  bool operator==(const TextureKey&) const = default;
};

struct TextureKeyHash {
  size_t operator()(const TextureKey& k) const {
    const PVRTextureIdentity& i = k.id;
    // Packs the small fields side by side by shifting. An overlap between fields costs only a hash
    // collision, since the map still compares whole keys with operator==.
    u64 x = u64{i.palette_selector} * 64 ^ i.flags;
    x = (x << 4) ^ i.pixel_format;
    x = (x << 16) ^ i.pitch;
    x = (x << 12) ^ i.height;
    x = (x << 12) ^ i.width;
    x = (x << 7) ^ (u64{i.vram_offset} * 0x9E3779B185EBCA87ull) ^ (i.page_epoch * 0xD6E8FEB86659FD93ull);
    return static_cast<size_t>(splitmix_final(x) ^ machine_mix(k.machine));
  }
};

struct PaletteKey {
  const DCRuntime* machine;
  u64 palette_writes;
  u8 format;
  bool operator==(const PaletteKey&) const = default;
};

struct PaletteKeyHash {
  size_t operator()(const PaletteKey& k) const {
    // The format sits in bits 61 and 62, clear of the write count for as long as that stays below
    // 2^61.
    u64 x = k.palette_writes ^ (u64{k.format} << 61);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return static_cast<size_t>(x ^ machine_mix(k.machine));
  }
};

// Has no lock of its own: find, insert, drop and count are all called with Snapshots::lock held.
template <class K, class V, class H>
struct WeakMap {
  std::unordered_map<K, std::weak_ptr<const V>, H> map;
  WeakMap() : map(8) { map.max_load_factor(1.0f); }

  std::shared_ptr<const V> find(const K& k) {
    auto it = map.find(k);
    if (it == map.end()) return {};
    // lock() tests and takes a strong reference in one step, so the copy cannot vanish between the
    // check and the return. An expired entry is erased and reported as a miss.
    if (auto live = it->second.lock()) return live;
    map.erase(it);
    return {};
  }
  void insert(const K& k, const std::shared_ptr<const V>& v, size_t purge_at) {
    if (map.size() >= purge_at) std::erase_if(map, [](const auto& e) { return e.second.expired(); });
    // Assigns instead of emplacing, because two threads can miss on the same key and both insert.
    // The later copy replaces the earlier one, which stays valid for whoever holds it.
    map[k] = v;
  }
  // Needed because a later machine may be allocated at the same address and reach the same
  // generations, which would match the old machine's entries.
  void drop(const DCRuntime* rt) {
    std::erase_if(map, [rt](const auto& e) { return e.first.machine == rt; });
  }
  // Counts entries by key alone, so one whose copy has expired but has not been removed yet is
  // included.
  u64 count(const DCRuntime* rt) const {
    u64 n = 0;
    for (const auto& e : map) n += e.first.machine == rt;
    return n;
  }
};

struct Snapshots {
  std::mutex lock;
  WeakMap<TextureKey, std::vector<u8>, TextureKeyHash> textures;
  WeakMap<PaletteKey, std::vector<u32>, PaletteKeyHash> palettes;
};

Snapshots& snapshots() {
  static Snapshots* s = new Snapshots();  // outlives every machine
  return *s;
}

std::atomic<u64> g_texture_hits{0}, g_texture_misses{0}, g_palette_hits{0}, g_palette_misses{0};

void detach(const DCRuntime* rt) {
  Snapshots& s = snapshots();
  std::lock_guard<std::mutex> g(s.lock);
  s.textures.drop(rt);
  s.palettes.drop(rt);
}

void ensure_detach_hook() {
  // Runs before the first insert on either path, so no entry can exist without the hook that
  // removes it.
  static std::once_flag once;
  std::call_once(once, [] { dc_register_runtime_detach(detach); });
}

bool textured(const PVRTextureState& s) { return s.texture && s.tex_width != 0 && s.tex_height != 0; }

}  // namespace

PVRTextureIdentity pvr_texture_identity(const DCRuntime& rt, const PVRTextureState& s) {
  PVRTextureIdentity id;
  id.vram_offset = s.tex_addr & kPvrVramMask;
  id.width = s.tex_width;
  id.height = s.tex_height;
  // Limited to the 16-bit field, so an oversized pitch becomes 0xFFFF instead of wrapping to a
  // small value.
  id.pitch = static_cast<u16>(std::min<u32>(pvr_texture_key_pitch(rt, s), 0xFFFF));
  id.pixel_format = s.pixel_format;
  id.flags = static_cast<u8>((s.scan_order ? kPvrTexScanOrder : 0) | (s.vq ? kPvrTexVq : 0) |
                             (s.stride_select ? kPvrTexStride : 0) | (s.texture_alpha ? kPvrTexAlpha : 0) |
                             (s.mipmapped ? kPvrTexMipmapped : 0));
  id.palette_selector = s.palette_selector;
  // The generation is taken over the wrapped range that a snapshot copies,
  // also for an address past video RAM, so a held copy goes stale with it.
  const u64 n = std::min<u64>(pvr_texture_byte_size(rt, s), kVramBytes);
  if (n != 0) {
    const u64 first = id.vram_offset >> 12;
    // Counts the pages touched, including a partly covered first and last one. Offset 0x1800 with
    // 0x1000 bytes gives (0x800 + 0x1000 + 0xFFF) >> 12 = 2, pages 1 and 2. The cap stops an
    // unaligned full-size range from visiting its first page twice.
    const u64 count = std::min<u64>(((id.vram_offset & 0xFFF) + n + 0xFFF) >> 12, kPvrVramPages);
    for (u64 i = 0; i < count; ++i)
      id.page_epoch = std::max(id.page_epoch, rt.vram_page_info.generation[(first + i) & (kPvrVramPages - 1)]);
  }
  return id;
}

std::shared_ptr<const std::vector<u8>> pvr_cached_texture(DCRuntime& rt, const PVRTextureState& s) {
  if (!textured(s)) return {};
  const u64 size = pvr_texture_byte_size(rt, s);
  if (size == 0) return {};
  const u64 n = std::min<u64>(size, kVramBytes);
  const u32 offset = s.tex_addr & kPvrVramMask;
  // Comes before the key is built and the bytes are read, so that both see video RAM as the
  // write-back leaves it.
  if (!pvr_gpu_rtt_matches(rt, s)) pvr_gpu_write_back_rtt(rt, offset, n);
  ensure_detach_hook();
  const TextureKey key{&rt, pvr_texture_identity(rt, s)};
  Snapshots& snap = snapshots();
  {
    std::lock_guard<std::mutex> g(snap.lock);
    if (auto hit = snap.textures.find(key)) {
      g_texture_hits.fetch_add(1, std::memory_order_relaxed);
      return hit;
    }
  }
  auto bytes = std::make_shared<std::vector<u8>>(n);
  // Splits the copy where video RAM ends. Offset 0x7FF000 with 0x2000 bytes takes 0x1000 from
  // there and the other 0x1000 from address 0.
  const u64 head = std::min<u64>(n, kVramBytes - offset);
  std::copy_n(rt.vram.data() + offset, head, bytes->data());
  std::copy_n(rt.vram.data(), n - head, bytes->data() + head);
  std::shared_ptr<const std::vector<u8>> result = std::move(bytes);
  {
    std::lock_guard<std::mutex> g(snap.lock);
    snap.textures.insert(key, result, kTexturePurgeAt);
  }
  g_texture_misses.fetch_add(1, std::memory_order_relaxed);
  return result;
}

std::shared_ptr<const std::vector<u32>> pvr_cached_palette(DCRuntime& rt, const PVRTextureState& s) {
  if (s.pixel_format != 5 && s.pixel_format != 6) return {};
  ensure_detach_hook();
  // The write count stands in for the palette contents. The copy holds raw entries, so the same
  // contents under two formats make two entries.
  const PaletteKey key{&rt, rt.palette_writes, static_cast<u8>(rt.pal_ram_ctrl & 3)};
  Snapshots& snap = snapshots();
  {
    std::lock_guard<std::mutex> g(snap.lock);
    if (auto hit = snap.palettes.find(key)) {
      g_palette_hits.fetch_add(1, std::memory_order_relaxed);
      return hit;
    }
  }
  std::shared_ptr<const std::vector<u32>> result =
      std::make_shared<std::vector<u32>>(std::begin(rt.palette_ram), std::end(rt.palette_ram));
  {
    std::lock_guard<std::mutex> g(snap.lock);
    snap.palettes.insert(key, result, kPalettePurgeAt);
  }
  g_palette_misses.fetch_add(1, std::memory_order_relaxed);
  return result;
}

PVRSnapshotCounters pvr_snapshot_counters() {
  // The four loads are separate, so counts taken while other threads run may not belong to one
  // moment.
  return {g_texture_hits.load(), g_texture_misses.load(), g_palette_hits.load(), g_palette_misses.load()};
}

u64 pvr_snapshot_entries(const DCRuntime* rt, bool palette) {
  Snapshots& snap = snapshots();
  std::lock_guard<std::mutex> g(snap.lock);
  return palette ? snap.palettes.count(rt) : snap.textures.count(rt);
}

}  // namespace maltavane_generated
