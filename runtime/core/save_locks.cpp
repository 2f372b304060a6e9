/*
 * Creates a pair of file locks per machine object on the first request for either file and drops
 * it through a detach hook, so a returned reference must not outlive the machine object.
 */
#include "runtime/core/save_locks.h"

#include <map>
#include <memory>
#include <mutex>

#include "runtime/core/runtime_registry.h"

namespace maltavane_generated {
namespace {

struct Locks {
  platform::FileLock flash;
  platform::FileLock card;
};

struct Table {
  std::mutex lock;
  std::map<const DCRuntime*, std::unique_ptr<Locks>> of;
};

Table& table() {
  static Table t;
  return t;
}

void detach(const DCRuntime* rt) {
  // Declared before the guard, so the file locks are destroyed after the table's mutex is
  // released.
  std::unique_ptr<Locks> gone;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.of.find(rt);
  if (it == t.of.end()) return;
  gone = std::move(it->second);
  t.of.erase(it);
}

}  // namespace

platform::FileLock& dc_save_lock(const DCRuntime& rt, DCSaveFile which) {
  static const bool registered = (dc_register_runtime_detach(detach), true);
  (void)registered;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  std::unique_ptr<Locks>& l = t.of[&rt];
  if (!l) l = std::make_unique<Locks>();
  return which == DCSaveFile::flash ? l->flash : l->card;
}

}  // namespace maltavane_generated
