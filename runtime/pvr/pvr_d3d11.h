// The Direct3D 11 renderer back end: lazy set-up on the first frame that
// reaches it, the fixed 640x480 targets, shaders, input layout, constant
// buffers and rasterizer states, the frame hand-over at vblank, read-back and
// error reporting. It talks to the GPU only through PVRD3D11Device, so it
// builds and is tested on every host; without a device every set-up fails
// once, fatally, and the software renderer draws every frame.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/dc_types.h"
#include "runtime/pvr/pvr_d3d11_device.h"
#include "runtime/pvr/pvr_renderer.h"

namespace maltavane_generated {

// The set-up error when the host has no Direct3D 11 device.
inline constexpr const char* kPVRD3D11Unavailable = "Direct3D 11 is not available in this build";

// The renderer's objects, process-wide; handles of `device_api`, 0 when absent.
struct PVRD3D11State {
  PVRD3D11Device* device_api = nullptr;
  PVRD3DHandle device = 0;
  PVRD3DHandle context = 0;
  u32 feature_level = kPVRD3DFeatureLevel10_0;
  PVRD3DHandle colour_target = 0;
  PVRD3DHandle colour_view = 0;
  PVRD3DHandle staging = 0;
  PVRD3DHandle display_pending = 0;
  PVRD3DHandle display_scanout = 0;
  PVRD3DHandle depth_target = 0;
  PVRD3DHandle depth_view = 0;
  PVRD3DHandle vertex_shader = 0;
  PVRD3DHandle pixel_shader = 0;
  PVRD3DHandle compute_shader = 0;  // 0 below 11_0 or when building it failed
  PVRD3DHandle input_layout = 0;
  PVRD3DHandle draw_constants = 0;
  PVRD3DHandle decode_constants = 0;
  PVRD3DHandle rasterizer_states[4] = {};  // by PVR culling mode
};

class ORSOMAR_API PVRD3D11RendererBackend final : public PVRRendererBackend {
 public:
  const char* name() const override { return "d3d11"; }
  bool render_frame(DCRuntime& rt) override;
  void latch_frame(DCRuntime& rt) override;
  bool present(DCRuntime& rt) override;
  bool read_frame(DCRuntime& rt, std::vector<u32>& out) override;
};

// The one back-end instance of the process.
ORSOMAR_API PVRD3D11RendererBackend& pvr_d3d11_backend();

// True when the renderer is ready; sets it up on first use. Every failure is
// fatal: reported once, and later calls return false without trying again.
ORSOMAR_API bool pvr_gpu_initialize(DCRuntime& rt);
// The process-wide state; null before a successful set-up.
ORSOMAR_API const PVRD3D11State* pvr_gpu_state();
// Releases the process-wide state through its device. The owner of the
// device calls it while the device is still alive (never from an exit
// handler: some drivers hang when objects are released that late).
ORSOMAR_API void pvr_gpu_release_state();

// Compiles `text` with the device's compiler; false with `error` set to the
// compiler's text (its final line end dropped), or to the HRESULT text of
// "D3DCompile" when the compiler said nothing.
ORSOMAR_API bool pvr_gpu_compile_shader(PVRD3D11Device& device, const std::string& text, const char* entry,
                                        const char* target, std::vector<u8>& code, std::string& error);
// "<operation> failed (HRESULT=0x<upper-case hex, no leading zeros>)".
ORSOMAR_API std::string pvr_gpu_hresult_message(const char* operation, PVRHResult hr);
// Keeps `message` in pvr_gpu_error, sets pvr_gpu_failed when fatal, prints
// "[PVR GPU] <message>" to standard error while no GPU frame was drawn and
// no frame fell back yet; returns false.
ORSOMAR_API bool pvr_gpu_report_error(DCRuntime& rt, const std::string& message, bool fatal);

// The vertex, pixel and compute shader texts the next set-up compiles; tests
// put their own texts in place before set-up. Empty texts restore the
// product's.
ORSOMAR_API void pvr_gpu_set_shader_texts(const std::string& vs, const std::string& ps, const std::string& cs);

}  // namespace maltavane_generated
