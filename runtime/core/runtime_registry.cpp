/*
 * Holds a mutex-guarded list of distinct, non-null hooks and calls them in registration order when
 * a machine object goes.
 */
#include "runtime/core/runtime_registry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace maltavane_generated {
namespace {

struct DetachHooks {
  std::mutex lock;
  std::vector<DCRuntimeDetachFn> hooks;
};

DetachHooks& detach_hooks() {
  static DetachHooks h;
  return h;
}

}  // namespace

void dc_register_runtime_detach(DCRuntimeDetachFn fn) {
  if (!fn) return;
  DetachHooks& h = detach_hooks();
  std::lock_guard<std::mutex> g(h.lock);
  if (std::find(h.hooks.begin(), h.hooks.end(), fn) == h.hooks.end()) h.hooks.push_back(fn);
}

void dc_detach_runtime(const DCRuntime* rt) {
  DetachHooks& h = detach_hooks();
  // The hooks run from a copy with the lock dropped, so one that registers another hook does not
  // deadlock.
  std::vector<DCRuntimeDetachFn> copy;
  {
    std::lock_guard<std::mutex> g(h.lock);
    copy = h.hooks;
  }
  for (DCRuntimeDetachFn fn : copy) fn(rt);
}

}  // namespace maltavane_generated
