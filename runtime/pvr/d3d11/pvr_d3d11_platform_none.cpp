// Hosts without Direct3D 11: no device. The Windows build carries the real
// one (win32/) in this file's place.
#include "runtime/pvr/d3d11/pvr_d3d11_device.h"

namespace maltavane_generated {

PVRD3D11Device* pvr_d3d11_platform_device() { return nullptr; }

}  // namespace maltavane_generated
