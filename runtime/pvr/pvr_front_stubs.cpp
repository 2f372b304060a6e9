// What the front end calls of the renderer parts that are not built yet: the
// rasteriser's entry and scan converter, the Direct3D 11 render-to-texture
// test, the background plane and the live window. Each is replaced by its own
// part when that lands.
#include <atomic>

#include "runtime/pvr/pvr_ta.h"

namespace maltavane_generated {
namespace {

struct Observer {
  PVRRasterObserver fn;
  void* user;
};
std::atomic<Observer*> g_observer{nullptr};
Observer g_slots[2];
int g_slot = 0;

}  // namespace

PVRRasterObserver pvr_set_raster_observer(PVRRasterObserver fn, void* user) {
  Observer* old = g_observer.load(std::memory_order_acquire);
  PVRRasterObserver before = old != nullptr ? old->fn : nullptr;
  if (fn == nullptr) {
    g_observer.store(nullptr, std::memory_order_release);
    return before;
  }
  g_slot ^= 1;
  g_slots[g_slot] = {fn, user};
  g_observer.store(&g_slots[g_slot], std::memory_order_release);
  return before;
}

void pvr_soft_submit_triangle_now(DCRuntime& rt, const PVRSoftVertex& va, const PVRSoftVertex& vb,
                                  const PVRSoftVertex& vc) {
  rt.pvr_front_stats.triangles_handed += 1;
  if (Observer* o = g_observer.load(std::memory_order_acquire)) o->fn(o->user, rt, va, vb, vc);
}

void pvr_soft_submit_triangle(DCRuntime& rt, const PVRSoftVertex& va, const PVRSoftVertex& vb,
                              const PVRSoftVertex& vc) {
  if (pvr_defer_translucent(rt)) {
    const u32 n = static_cast<u32>(rt.soft_vertices.size());
    rt.soft_vertices.push_back(va);
    rt.soft_vertices.push_back(vb);
    rt.soft_vertices.push_back(vc);
    rt.pvr_front_stats.pool_vertices += 3;
    if (pvr_emit_deferred_triangle(rt, n, n + 1, n + 2, va, vb, vc)) return;
    rt.soft_vertices.resize(n);
    u64& pool = rt.pvr_front_stats.pool_vertices;
    pool = pool > 3 ? pool - 3 : 0;
  }
  pvr_soft_submit_triangle_now(rt, va, vb, vc);
}

bool pvr_front_gpu_rtt_matches(DCRuntime&, u32, u16, u16) { return false; }

void pvr_background_plane(DCRuntime& rt) { rt.ta_lists.background_tried = 1; }

// Until the window lands a present only notes when it happened.
void dc_pvr_present_window(DCRuntime& rt) {
  PVRVideoOutput& vo = rt.video_output;
  if (!vo.window_open) return;
  vo.presents += 1;
  vo.present_packets = rt.ta_packets;
}

}  // namespace maltavane_generated
