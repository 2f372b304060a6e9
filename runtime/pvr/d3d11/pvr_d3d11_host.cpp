// The host's Direct3D 11 device: the platform's (the real one on Windows,
// none elsewhere, where every set-up then reports Direct3D 11 as
// unavailable), unless a test put a device in place.
#include <atomic>

#include "runtime/pvr/d3d11/pvr_d3d11_device.h"

namespace maltavane_generated {
namespace {
std::atomic<PVRD3D11Device*> g_installed{nullptr};
}  // namespace

PVRD3D11Device* pvr_d3d11_host_device() {
  if (PVRD3D11Device* d = g_installed.load(std::memory_order_acquire)) return d;
  return pvr_d3d11_platform_device();
}

PVRD3D11Device* pvr_d3d11_install_device(PVRD3D11Device* device) {
  return g_installed.exchange(device, std::memory_order_acq_rel);
}

}  // namespace maltavane_generated
