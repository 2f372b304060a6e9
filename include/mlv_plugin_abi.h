// The device plug-in interface: the query exports, the descriptors they
// return, the kind codes, the host services table and the memory span.
// Records are laid out for x86-64 with natural alignment; every function
// slot may be null. Host and plug-ins include this one header.
#pragma once
#include <cstddef>
#include <cstdint>

namespace maltavane_generated {

// Only declared here, so a plug-in built from this header can pass the pointer on but cannot reach
// into the object.
struct DCRuntime;

// The device a plug-in takes over.
enum PluginKind : std::uint32_t {
  // The numbers are part of the binary interface and have a gap between 1 and 4, so they cannot
  // serve as a dense array index. The fixed 32-bit underlying type matches the kind fields of the
  // descriptors.
  PLUGIN_KIND_MODEM = 1,
  PLUGIN_KIND_GDROM = 4,
  PLUGIN_KIND_MAPLE = 5,
};

constexpr std::uint32_t kPluginAbiV1 = 0x10000;
constexpr std::uint32_t kPluginAbiV2 = 0x20000;

// ABI 1: a byte-register device model handed the runtime object itself.
struct PluginDescriptorV1 {
  // Version, size and kind sit at offsets 0, 4 and 8 in both descriptors, so these words read the
  // same way whichever ABI a descriptor belongs to.
  std::uint32_t abi_version;  // 0x10000
  // Four 32-bit words, two string pointers and six function slots: 16 + 16 + 48 = 80.
  std::uint32_t struct_size;  // 80
  std::uint32_t kind;
  std::uint32_t reserved;
  const char* name;
  const char* build;
  // ABI 1 has no instance pointer. The slots receive at most the runtime, so any state of the
  // device model has to live in the plug-in library itself.
  bool (*startup)(DCRuntime* runtime);
  void (*shutdown)(DCRuntime* runtime);
  void (*tick)(DCRuntime* runtime);
  // The one slot without a runtime argument: the answer can depend only on the address and on the
  // plug-in's own state.
  bool (*accepts)(std::uint32_t address);
  // The byte comes back through out, which leaves the return value free for a separate yes or no.
  bool (*read8)(DCRuntime* runtime, std::uint32_t address, std::uint8_t* out);
  bool (*write8)(DCRuntime* runtime, std::uint32_t address, std::uint8_t value);
};

// Declared ahead because create below takes a pointer to the table, which is defined further down.
struct PluginHostServices;

// ABI 2: an opaque instance made from the host services table.
struct PluginDescriptorV2 {
  std::uint32_t abi_version;  // 0x20000
  // 16 bytes of words, 16 of string pointers and ten function slots of 8 bytes: 112.
  std::uint32_t struct_size;  // 112
  std::uint32_t kind;
  std::uint32_t reserved;
  const char* name;
  const char* build;
  // The pointer returned here is what the other slots take as instance. It is untyped, so the
  // layout behind it stays private to the plug-in. Device access goes through services instead of
  // the DCRuntime pointer of ABI 1.
  void* (*create)(const PluginHostServices* services);
  void (*destroy)(void* instance);
  void (*reset)(void* instance);
  // Unlike the tick of ABI 1, this one is told how much has elapsed.
  void (*tick)(void* instance, std::uint64_t elapsed);
  bool (*accepts)(void* instance, std::uint32_t address);
  bool (*read8)(void* instance, std::uint32_t address, std::uint8_t* out);
  bool (*write8)(void* instance, std::uint32_t address, std::uint8_t value);
  // Whole-word access is new in ABI 2; the ABI 1 descriptor has byte slots only.
  bool (*read32)(void* instance, std::uint32_t address, std::uint32_t* out);
  bool (*write32)(void* instance, std::uint32_t address, std::uint32_t value);
  // Yields an untyped pointer, so both sides must agree on the type that belongs to each name and
  // version. This allows further interfaces without changing the size of the descriptor.
  const void* (*query_interface)(void* instance, const char* name, std::uint32_t version);
};

// A direct host view of guest main, video or sound RAM.
struct PluginMemorySpan {
  // The two 8-byte fields come first and the two 4-byte fields after them, so the record packs
  // into 24 bytes without padding.
  std::uint8_t* host;
  std::uint64_t available;
  std::uint32_t region_base;
  std::uint32_t flags;  // bit 1: writable
};

// Bits count from 0, so bit 1 has the value 2. Test it with a mask rather than comparing flags as
// a whole.
constexpr std::uint32_t kPluginSpanWritable = 2;

// Built once per runtime and passed to every ABI 2 create.
struct PluginHostServices {
  std::uint32_t version;  // 0x20000
  // Two 32-bit words, the context pointer and fourteen function slots: 8 + 8 + 112 = 128.
  std::uint32_t size;     // 128
  // Every function in the table takes this as its first argument; a plug-in has to hand it back
  // with each call.
  void* context;
  std::uint8_t (*read8)(void* context, std::uint32_t address);
  std::uint16_t (*read16)(void* context, std::uint32_t address);
  std::uint32_t (*read32)(void* context, std::uint32_t address);
  void (*write8)(void* context, std::uint32_t address, std::uint8_t value);
  void (*write16)(void* context, std::uint32_t address, std::uint16_t value);
  void (*write32)(void* context, std::uint32_t address, std::uint32_t value);
  // Fills a span with a host pointer, so a plug-in can work on a block of guest memory without one
  // call per access.
  bool (*map_memory)(void* context, std::uint32_t address, std::uint64_t length, PluginMemorySpan* out);
  void (*raise_interrupt)(void* context, std::uint32_t bank, std::uint32_t mask);
  void (*clear_interrupt)(void* context, std::uint32_t bank, std::uint32_t mask);
  // Holds its place in the table: without it log and the slots after it would move down by 8
  // bytes.
  bool (*reserved)(void* context);
  void (*log)(void* context, std::uint32_t level, const char* tag, const char* text);
  const char* (*getenv)(void* context, const char* name);
  // Names a device by kind as well as by address, which the plain read32 above does not.
  bool (*builtin_read32)(void* context, std::uint32_t kind, std::uint32_t address, std::uint32_t* out);
  bool (*builtin_write32)(void* context, std::uint32_t kind, std::uint32_t address, std::uint32_t value);
};

// The exports of a plug-in library (unmangled, no arguments).
using PluginQueryV1Fn = const PluginDescriptorV1* (*)();
using PluginQueryV2Fn = const PluginDescriptorV2* (*)();
// The symbol to look up for the matching function type. The exported name must equal this string
// exactly, which is why the exports are unmangled.
inline constexpr const char kPluginQueryV1Name[] = "mlv_plugin_query_v1";
inline constexpr const char kPluginQueryV2Name[] = "mlv_plugin_query_v2";

// With 4-byte pointers every slot after the first pointer would land at another offset.
static_assert(sizeof(void*) == 8, "the plug-in records are laid out for 64-bit hosts");
// The language leaves the size of bool to the implementation, and bool results cross the library
// boundary here.
static_assert(sizeof(bool) == 1);

// These checks turn a moved, inserted or resized field into a build error. Without them, a plug-in
// built against the earlier layout would call through the wrong slot.
static_assert(sizeof(PluginDescriptorV1) == 80);
static_assert(offsetof(PluginDescriptorV1, abi_version) == 0);
static_assert(offsetof(PluginDescriptorV1, struct_size) == 4);
static_assert(offsetof(PluginDescriptorV1, kind) == 8);
static_assert(offsetof(PluginDescriptorV1, reserved) == 12);
static_assert(offsetof(PluginDescriptorV1, name) == 16);
static_assert(offsetof(PluginDescriptorV1, build) == 24);
static_assert(offsetof(PluginDescriptorV1, startup) == 32);
static_assert(offsetof(PluginDescriptorV1, shutdown) == 40);
static_assert(offsetof(PluginDescriptorV1, tick) == 48);
static_assert(offsetof(PluginDescriptorV1, accepts) == 56);
static_assert(offsetof(PluginDescriptorV1, read8) == 64);
static_assert(offsetof(PluginDescriptorV1, write8) == 72);

static_assert(sizeof(PluginDescriptorV2) == 112);
static_assert(offsetof(PluginDescriptorV2, abi_version) == 0);
static_assert(offsetof(PluginDescriptorV2, struct_size) == 4);
static_assert(offsetof(PluginDescriptorV2, kind) == 8);
static_assert(offsetof(PluginDescriptorV2, reserved) == 12);
static_assert(offsetof(PluginDescriptorV2, name) == 16);
static_assert(offsetof(PluginDescriptorV2, build) == 24);
static_assert(offsetof(PluginDescriptorV2, create) == 32);
static_assert(offsetof(PluginDescriptorV2, destroy) == 40);
static_assert(offsetof(PluginDescriptorV2, reset) == 48);
static_assert(offsetof(PluginDescriptorV2, tick) == 56);
static_assert(offsetof(PluginDescriptorV2, accepts) == 64);
static_assert(offsetof(PluginDescriptorV2, read8) == 72);
static_assert(offsetof(PluginDescriptorV2, write8) == 80);
static_assert(offsetof(PluginDescriptorV2, read32) == 88);
static_assert(offsetof(PluginDescriptorV2, write32) == 96);
static_assert(offsetof(PluginDescriptorV2, query_interface) == 104);

static_assert(sizeof(PluginMemorySpan) == 24);
static_assert(offsetof(PluginMemorySpan, host) == 0);
static_assert(offsetof(PluginMemorySpan, available) == 8);
static_assert(offsetof(PluginMemorySpan, region_base) == 16);
static_assert(offsetof(PluginMemorySpan, flags) == 20);

// When the table changes, the size comment, these offsets and the size check have to change
// together.
static_assert(sizeof(PluginHostServices) == 128);
static_assert(offsetof(PluginHostServices, version) == 0);
static_assert(offsetof(PluginHostServices, size) == 4);
static_assert(offsetof(PluginHostServices, context) == 8);
static_assert(offsetof(PluginHostServices, read8) == 16);
static_assert(offsetof(PluginHostServices, read16) == 24);
static_assert(offsetof(PluginHostServices, read32) == 32);
static_assert(offsetof(PluginHostServices, write8) == 40);
static_assert(offsetof(PluginHostServices, write16) == 48);
static_assert(offsetof(PluginHostServices, write32) == 56);
static_assert(offsetof(PluginHostServices, map_memory) == 64);
static_assert(offsetof(PluginHostServices, raise_interrupt) == 72);
static_assert(offsetof(PluginHostServices, clear_interrupt) == 80);
static_assert(offsetof(PluginHostServices, reserved) == 88);
static_assert(offsetof(PluginHostServices, log) == 96);
static_assert(offsetof(PluginHostServices, getenv) == 104);
static_assert(offsetof(PluginHostServices, builtin_read32) == 112);
static_assert(offsetof(PluginHostServices, builtin_write32) == 120);

}  // namespace maltavane_generated
