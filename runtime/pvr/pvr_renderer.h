// The seam between the PowerVR2 model and the host renderers. The model
// collects a frame's deferred lists and hands them to a back end; a back end
// that declines a frame leaves it to the software renderer, which draws into
// the machine object's frame buffers. Back ends: the host's GPU renderer
// (Direct3D 11 on Windows, none on other hosts) and a null back end for tests
// and headless runs.
#pragma once
#include <vector>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Every frame is 640x480 ARGB8888, row-major, top row first.
inline constexpr u32 kPVRFrameWidth = 640;
inline constexpr u32 kPVRFrameHeight = 480;
inline constexpr u32 kPVRFramePixels = kPVRFrameWidth * kPVRFrameHeight;
// The colour a cleared frame holds.
inline constexpr u32 kPVRClearColour = 0xFF101018u;

// A host renderer. No data; the operations keep this slot order (destructor,
// name, render_frame, latch_frame, present, read_frame), and all of them run
// on the emulation thread.
class PVRRendererBackend {
 public:
  virtual ~PVRRendererBackend() = default;
  // The back end's name ("d3d11" for Direct3D 11).
  virtual const char* name() const = 0;
  // Draws the frame's deferred lists; false makes the caller draw the same
  // lists in software.
  virtual bool render_frame(DCRuntime& rt) = 0;
  // At vblank: makes the newest frame the one that present shows.
  virtual void latch_frame(DCRuntime& rt) = 0;
  // Shows the latched frame in the live window; false makes the caller show
  // it through the window's own pixel path.
  virtual bool present(DCRuntime& rt) = 0;
  // Copies the current frame into `out`, resized to kPVRFramePixels words when
  // its size differs; false when there is no frame to copy.
  virtual bool read_frame(DCRuntime& rt, std::vector<u32>& out) = 0;
};

// Draws nothing: takes every frame, has no window to show one in and reads
// back a cleared frame. It counts each call, so tests see what the model
// asked of it.
class ORSOMAR_API PVRNullRendererBackend final : public PVRRendererBackend {
 public:
  const char* name() const override { return "null"; }
  bool render_frame(DCRuntime& rt) override;
  void latch_frame(DCRuntime& rt) override;
  bool present(DCRuntime& rt) override;
  bool read_frame(DCRuntime& rt, std::vector<u32>& out) override;

  u64 frames = 0;
  u64 latches = 0;
  u64 presents = 0;
  u64 reads = 0;
};

// The back end that draws frames: null unless `pvr_gpu` is set; then the
// installed back end, else the host's GPU back end, else null (this host
// build has none and every frame is drawn in software).
ORSOMAR_API PVRRendererBackend* pvr_renderer_backend(DCRuntime& rt);
// read_frame of the back end when there is one; false otherwise, `out` as it was.
ORSOMAR_API bool pvr_backend_read_frame(DCRuntime& rt, std::vector<u32>& out);
// The host's GPU back end, one per process made on first use; null on hosts
// without one.
ORSOMAR_API PVRRendererBackend* pvr_host_gpu_backend();
// Puts `backend` (not owned; it must outlive its use) in place of the host's
// GPU back end for the whole process; null puts the host's back again.
// Returns the back end installed before.
ORSOMAR_API PVRRendererBackend* pvr_install_renderer_backend(PVRRendererBackend* backend);

}  // namespace maltavane_generated
