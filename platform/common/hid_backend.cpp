/*
 * Returns the installed backend, or one shared default while the pointer is null; installing null
 * brings the default back.
 */
#include <atomic>

#include "platform/hid.h"

namespace platform {
namespace {

std::atomic<HidBackend*> g_installed{nullptr};

}  // namespace

HidBackend& hid_backend() {
  static HidBackend host;
  HidBackend* b = g_installed.load(std::memory_order_acquire);
  return b ? *b : host;
}

void install_hid_backend(HidBackend* backend) { g_installed.store(backend, std::memory_order_release); }

}  // namespace platform
