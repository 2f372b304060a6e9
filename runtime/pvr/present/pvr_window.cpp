// The live video window: settings from the environment, creation, the
// throttled message pump, GDI presentation with black bars, and closing.
#include "runtime/pvr/present/pvr_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/window.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diagnostics.h"
#include "runtime/core/side_table.h"
#include "runtime/core/time/device_clock.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_renderer.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/ta/pvr_ta.h"

namespace maltavane_generated {
namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr const char* kClosedByUser = "PVR live window closed by user";

struct WindowTag {};
using WindowTable = RuntimeSideTable<platform::Window, WindowTag>;

// Matching is case-sensitive and on the whole string, so "1080P" selects nothing. A null value,
// which getenv gives for an unset variable, is simply no match.
bool is_exactly(const char* value, const char* want) { return value && std::strcmp(value, want) == 0; }

// The window is gone: the state a closed-by-user window leaves, then the
// error that ends the run.
[[noreturn]] void window_gone(DCRuntime& rt) {
  // Clearing window_open before the throw makes later pumps and presents return at once instead of
  // throwing a second time.
  rt.video_output.window_open = 0;
  rt.video_output.window_closed_by_user = 1;
  rt.video_output.window_handle = 0;
  throw std::runtime_error(kClosedByUser);
}

// Gives null both when no window was ever stored and when the stored one is no longer open, so
// callers need a single test.
platform::Window* live_window(DCRuntime& rt) {
  platform::Window* w = WindowTable::find(rt);
  return w && w->is_open() ? w : nullptr;
}

// A buffer with fewer than 640x480 pixels is replaced by opaque black, because the present reads a
// full frame from the pointer. The black frame is static, so its pointer stays valid after the
// return.
const u32* frame_pixels(const std::vector<u32>& fb) {
  static const std::vector<u32> black(static_cast<std::size_t>(kFrameWidth) * kFrameHeight, 0xFF000000u);
  return fb.size() >= black.size() ? fb.data() : black.data();
}

}  // namespace

PVRVideoOutputConfig parse_video_output_config(const char* resolution, const char* aspect, int desktop_width,
                                               int desktop_height) {
  PVRVideoOutputConfig c;
  c.widescreen = is_exactly(aspect, "16:9");
  const bool p960 = is_exactly(resolution, "960p");
  if (p960) {
    c.width = 1280;
    c.height = 960;
  } else if (is_exactly(resolution, "1080p")) {
    c.width = 1920;
    c.height = 1080;
  } else if (is_exactly(resolution, "1440p")) {
    c.width = 2560;
    c.height = 1440;
  } else if (is_exactly(resolution, "desktop")) {
    c.width = desktop_width;
    c.height = desktop_height;
  }
  // Widescreen with no size gets 854x480. This also covers "desktop" on a host that reported a
  // width of 0. "960p" keeps its height and widens from 1280 to 1706, since 960 * 16 / 9 is about
  // 1706.
  if (c.width == 0 && c.widescreen) {
    c.width = 854;
    c.height = 480;
  } else if (p960 && c.widescreen) {
    c.width = 1706;
  } else if (c.width < 0) {
    c.width = 0;
    c.height = 0;
  }
  // A size outside the limits is dropped as a whole rather than clamped, which leaves 0x0 and lets
  // pvr_window_plan size the window from the scale. The widescreen flag survives this.
  if (c.height < 0 || c.width > 7680 || c.height > 4320) {
    c.width = 0;
    c.height = 0;
  }
  return c;
}

const PVRVideoOutputConfig& video_output_config() {
  static const PVRVideoOutputConfig cfg = [] {
    int dw = 0, dh = 0;
    const char* res = std::getenv("MLV_VIDEO_RESOLUTION");
    // The screen is queried only for "desktop"; the other settings never read dw and dh, so these
    // can stay 0.
    if (is_exactly(res, "desktop")) platform::Window::primary_screen_size(dw, dh);
    return parse_video_output_config(res, std::getenv("MLV_VIDEO_ASPECT"), dw, dh);
  }();
  return cfg;
}

bool use_gdi_presentation() {
  static const bool gdi = is_exactly(std::getenv("MLV_VIDEO_OUTPUT_BACKEND"), "gdi");
  return gdi;
}

PVRWindowPlan pvr_window_plan(const PVRVideoOutputConfig& cfg, bool gdi, u32 scale) {
  PVRWindowPlan p;
  // The scale matters only without a configured size: scale 2 gives 1280x960, while a configured
  // 1920x1080 ignores it.
  p.width = cfg.width > 0 ? cfg.width : kFrameWidth * static_cast<int>(scale);
  p.height = cfg.height > 0 ? cfg.height : kFrameHeight * static_cast<int>(scale);
  const bool configured = cfg.width > 0;
  // Narrows a window wider than 4:3, comparing cross products in 64 bits to avoid fractions. For
  // 1920x1080, 5760 > 4320, so the width becomes 4 * 1080 / 3 = 1440. For 1280x960 both products
  // are 3840 and nothing changes. GDI keeps the full width because its present is passed the
  // aspect ratio.
  if (!gdi && !cfg.widescreen && configured && 3LL * p.width > 4LL * p.height) {
    p.width = static_cast<int>(4LL * p.height / 3);
    p.lines += "[VIDEO OUTPUT] 4:3 DXGI compatibility window=" + std::to_string(p.width) + "x" +
               std::to_string(p.height) + " (original preset " + std::to_string(cfg.width) + "x" +
               std::to_string(cfg.height) + ")\n";
  }
  if (configured) {
    p.lines += "[VIDEO OUTPUT] " + std::to_string(cfg.width) + "x" + std::to_string(cfg.height) +
               " aspect=" + (cfg.widescreen ? "16:9 stretched" : "4:3 preserved") +
               " (PVR internal remains 640x480; no VSync; presentation=v8.4)\n";
  }
  if (gdi) p.lines += "[VIDEO OUTPUT] presentation=v8.4/GDI (GPU readback per frame; slower)\n";
  return p;
}

// Buffer 2 is chosen when the GPU frame was just read into it, or under frame sync once a flip has
// happened. Before the first flip, frame sync still shows buffer 0, the frame being drawn.
int pvr_present_source(const DCRuntime& rt, bool read_back) {
  if (read_back || (rt.video_output.frame_sync && rt.pvr_flips > 0)) return 2;
  return 0;
}

void dc_pvr_set_frame_sync(DCRuntime& rt, bool on) { rt.video_output.frame_sync = on ? 1 : 0; }

void dc_pvr_enable_window(DCRuntime& rt, const std::string& title, u32 scale, u64 present_interval, u32 throttle_ms,
                          u32 fps) {
  PVRVideoOutput& v = rt.video_output;
  // A call while the window is open changes nothing, not even the interval, throttle or rate.
  if (v.window_open) return;
  v.window_scale = std::clamp<u32>(scale, 1, 4);
  v.present_interval = std::max<u64>(present_interval, 1);
  v.throttle_ms = throttle_ms;
  v.frame_rate = std::min<u32>(fps, 240);
  rt.ui_pump_last_ns = platform::steady_ns();

  const PVRWindowPlan plan = pvr_window_plan(video_output_config(), use_gdi_presentation(), v.window_scale);
  std::cout << plan.lines;
  const char* headless = platform::Window::unavailable_reason();
  if (headless[0] != '\0') std::cout << "[VIDEO OUTPUT] " << headless << "\n";
  std::cout.flush();

  platform::Window& w = WindowTable::get(rt);
  if (!w.open(dc_host_window_title(title, false), plan.width, plan.height)) throw std::runtime_error(w.error());
  v.window_handle = reinterpret_cast<u64>(w.native_handle());
  // Set only after open succeeded, so a failed open does not leave the window marked open. It must
  // precede the first present, which returns immediately while this is 0.
  v.window_open = 1;
  v.window_closed_by_user = 0;
  dc_pvr_present_window(rt);
}

// Unlike window_gone, this neither throws nor marks the window as closed by the user, and it may
// be called when there is no window.
void dc_pvr_close_window(DCRuntime& rt) {
  if (platform::Window* w = WindowTable::find(rt)) w->close();
  rt.video_output.window_handle = 0;
  rt.video_output.window_open = 0;
}

void pvr_pump_window_messages(DCRuntime& rt, bool force) {
  if (!rt.video_output.window_open) return;
  rt.ui_pump_calls += 1;
  const u64 now = platform::steady_ns();
  // An unforced call inside the minimum interval stops here, so ui_pump_calls counts it but
  // ui_pump_runs does not. A last time of 0 lets the pump run regardless.
  if (!force && rt.ui_pump_last_ns != 0 && now - rt.ui_pump_last_ns < rt.ui_pump_min_ns) return;
  rt.ui_pump_runs += 1;
  rt.ui_pump_last_ns = now;
  platform::Window* w = WindowTable::find(rt);
  if (w) w->pump_messages();
  // Tested after pumping because handling the messages may be what closes the window. Callers must
  // expect the exception.
  if (!w || !w->is_open()) window_gone(rt);
}

namespace {

// While profiling, the time a present takes counts into the profile line's
// present figure, whichever way the present returns.
struct PresentTimer {
  DCRuntime& rt;
  // Latched at construction, so a switch of profiling during the present cannot pair an end time
  // with a start of 0.
  const bool on;
  const u64 t0;
  explicit PresentTimer(DCRuntime& r) : rt(r), on(r.pvr_prof.on != 0), t0(on ? dc_steady_ns() : 0) {}
  ~PresentTimer() {
    if (on) rt.pvr_prof.present_ns += dc_steady_ns() - t0;
  }
  // A copy would add the same span to present_ns a second time from its own destructor.
  PresentTimer(const PresentTimer&) = delete;
  PresentTimer& operator=(const PresentTimer&) = delete;
};

}  // namespace

void dc_pvr_present_window(DCRuntime& rt) {
  PVRVideoOutput& v = rt.video_output;
  if (!v.window_open) return;
  const PresentTimer timer(rt);
  pvr_pump_window_messages(rt, false);
  platform::Window* w = live_window(rt);
  // The pump may have returned early on its interval without looking at the window, so it is
  // checked again before use.
  if (!w) window_gone(rt);

  bool read_back = false;
  const bool gdi = use_gdi_presentation();
  if (PVRRendererBackend* be = pvr_renderer_backend(rt); be && !rt.pvr_gpu_readback) {
    // A successful back-end present finishes here and skips the throttle sleep below. With GDI, or
    // when the back end's present fails, its frame is read into soft_fb[2] and shown through the
    // window instead.
    if (!gdi && be->present(rt)) {
      v.present_packets = rt.ta_packets;
      v.presents += 1;
      if (rt.device_clock_enabled && rt.device_clock_host) dc_device_clock_sync_host(rt);
      return;
    }
    read_back = be->read_frame(rt, rt.soft_fb[2]);
  }

  const double aspect = video_output_config().widescreen ? 16.0 / 9.0 : 4.0 / 3.0;
  const std::vector<u32>& fb = rt.soft_fb[pvr_present_source(rt, read_back)];
  if (w->present(frame_pixels(fb), kFrameWidth, kFrameHeight, kFrameWidth, aspect)) v.presents += 1;
  // Advances even when the present failed, so pvr_progressive_present waits a full interval before
  // trying again; presents counts successes only.
  v.present_packets = rt.ta_packets;

  // The sleep is skipped only when frame sync is on with a nonzero frame rate. A throttle of 16 ms
  // becomes 16,000,000 ns; widening to 64 bits first keeps large values from overflowing.
  if ((!v.frame_sync || v.frame_rate == 0) && v.throttle_ms != 0)
    platform::sleep_ns(static_cast<u64>(v.throttle_ms) * 1000000u);
  if (rt.device_clock_enabled && rt.device_clock_host) dc_device_clock_sync_host(rt);
}

void pvr_progressive_present(DCRuntime& rt) {
  const PVRVideoOutput& v = rt.video_output;
  // With an interval of 500 and the last present at packet 1000, the next comes at packet 1500.
  // The minimum of 1 stops an interval of 0 from presenting when no packet has arrived.
  if (v.window_open && !v.frame_sync && rt.ta_packets - v.present_packets >= std::max<u64>(v.present_interval, 1))
    dc_pvr_present_window(rt);
}

const std::vector<u32>* pvr_window_client_pixels(const DCRuntime& rt, int& width, int& height) {
  // Zeroed first, so the caller reads 0x0 when there is no window.
  width = 0;
  height = 0;
  platform::Window* w = WindowTable::find(rt);
  if (!w || !w->client_size(width, height)) return nullptr;
  return w->client_pixels();
}

u64 pvr_live_window_handle(DCRuntime& rt, int& client_width, int& client_height) {
  client_width = 0;
  client_height = 0;
  platform::Window* w = live_window(rt);
  if (!w || !w->client_size(client_width, client_height)) return 0;
  return reinterpret_cast<u64>(w->native_handle());
}

// Leaves the video_output fields alone; they change when a later pump or present finds the window
// no longer open and goes through window_gone.
void pvr_window_destroy_by_user(DCRuntime& rt) {
  if (platform::Window* w = WindowTable::find(rt)) w->destroy();
}

}  // namespace maltavane_generated
