// A patch library for the loader's tests. PATCH_VARIANT picks its behaviour;
// each routine leaves a marker in R0 so the tests can tell whose it is.
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "mlv_sh4_patch_abi.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

// The variant is fixed when the library is compiled, so one source gives a separate library for
// each number, and the #if blocks below decide both what an export returns and whether it exists
// at all.
#define PATCH_GOOD_STATIC 1    // four addresses, see register below
#define PATCH_SECOND_STATIC 2  // one address, for load order
#define PATCH_BAD_ABI 3
#define PATCH_BAD_HASH 4
#define PATCH_REGISTER_FALSE 5
#define PATCH_REGISTER_THROWS 6
#define PATCH_DYNAMIC 7
#define PATCH_NO_REGISTER 8
#define PATCH_DYNAMIC_BAD_ENTRY 9

#ifndef PATCH_VARIANT
#error PATCH_VARIANT must be set
#endif

namespace {

const char kHash[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char kOtherHash[] = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// The marker is a template argument, so each value gives a separate function with its own address
// and the plain routine signature: routine<0xA1> leaves 0xA1 in R0. Nothing else in the context is
// touched.
template <u32 Marker>
void routine(SH4Context& ctx, DCRuntime&) {
  ctx.r[0] = Marker;
}

#if PATCH_VARIANT == PATCH_DYNAMIC || PATCH_VARIANT == PATCH_DYNAMIC_BAD_ENTRY
struct Image {
  std::uint8_t bytes[4096];
  Image() {
    // Byte i is (7i + 3) mod 256: 3, 10, 17 and so on, with i = 37 wrapping from 262 to 6. As 7 is
    // odd, each run of 256 bytes holds every value once.
    for (int i = 0; i < 4096; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  }
};
const Image kImage;
#endif

}  // namespace

MLV_SH4_PATCH_EXPORT std::uint32_t mlv_sh4_patch_abi_v1() {
#if PATCH_VARIANT == PATCH_BAD_ABI
  return 0x20000u;
#else
  return MLV_SH4_PATCH_ABI_VERSION;
#endif
}

MLV_SH4_PATCH_EXPORT const char* mlv_sh4_patch_boot_sha256_v1() {
#if PATCH_VARIANT == PATCH_BAD_HASH
  return kOtherHash;
#else
  (void)kOtherHash;
  return kHash;
#endif
}

#if PATCH_VARIANT != PATCH_NO_REGISTER
MLV_SH4_PATCH_EXPORT bool mlv_sh4_patch_register_v1(DCRuntime& rt) {
#if PATCH_VARIANT == PATCH_GOOD_STATIC
  rt.register_target(0x8C010000u, routine<0xA1>);  // the module's address: kept as it was
  rt.register_target(0x8C0A0000u, routine<0xA2>);
  rt.register_target(0x8C00FFF0u, routine<0xA3>);
  rt.register_target(0x8C00FFE0u, routine<0xA4>);
  return true;
#elif PATCH_VARIANT == PATCH_SECOND_STATIC
  rt.register_target(0x8C00C000u, routine<0xB1>);
  return true;
#elif PATCH_VARIANT == PATCH_REGISTER_FALSE
  // Both targets have already been handed to the runtime when false is returned, so the failure
  // comes after a partial effect and not before it.
  rt.register_target(0x8C00C100u, routine<0xC1>);
  rt.register_target(0x8C010000u, routine<0xC2>);
  return false;
#elif PATCH_VARIANT == PATCH_REGISTER_THROWS
  // As in the variant above, the registrations come first; here the failure leaves as an exception
  // through the exported function.
  rt.register_target(0x8C00C200u, routine<0xD1>);
  rt.register_target(0x8C010000u, routine<0xD2>);
  throw std::runtime_error("patch registration failed");
#elif PATCH_VARIANT == PATCH_DYNAMIC || PATCH_VARIANT == PATCH_DYNAMIC_BAD_ENTRY
  rt.register_target(0x8C400100u, routine<0xE1>);
  rt.register_target(0x8C400FF0u, routine<0xE2>);  // 16 bytes short of the image end: dropped
  return true;
#else
  (void)rt;
  return true;
#endif
}
#endif

#if PATCH_VARIANT == PATCH_DYNAMIC || PATCH_VARIANT == PATCH_DYNAMIC_BAD_ENTRY
// The range is 0x8C400000 to 0x8C400FFF. The caller gets a pointer into this library's own static
// image, not a copy, so it holds only while the library stays loaded.
MLV_SH4_PATCH_EXPORT bool mlv_sh4_patch_dynamic_v1(std::uint32_t* base, std::uint32_t* size,
                                                   const std::uint8_t** bytes) {
  *base = 0x8C400000u;
  *size = 4096;
  *bytes = kImage.bytes;
  return true;
}
MLV_SH4_PATCH_EXPORT std::uint32_t mlv_sh4_patch_dynamic_entry_v1() {
#if PATCH_VARIANT == PATCH_DYNAMIC_BAD_ENTRY
  // The offset is 0xFF0 = 4080, and 4080 + 32 = 4112 is 16 more than the 4096 bytes of the image.
  return 0x8C400FF0u;  // entry - base + 32 > size
#else
  return 0x8C400100u;
#endif
}
#endif
