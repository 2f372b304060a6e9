// A process-wide table with one value per machine object, keyed by the
// object's address.
//
// Entries are created on first use and erased when their machine object is
// destroyed (through the runtime detach hook), so a later machine object at
// the same address starts with no entry. Lookups go through a one-entry
// per-thread memo that an atomic generation counter invalidates whenever an
// entry is created or erased; the value itself is used only by the thread
// that drives its machine object.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "runtime/core/dc_types.h"
#include "runtime/core/runtime_registry.h"

namespace maltavane_generated {

// Tag only tells two tables of the same value type apart.
template <class T, class Tag>
class RuntimeSideTable {
public:
  // The runtime's value, or null when it has none.
  static T* find(const DCRuntime& rt) {
    Memo& m = memo();
    Store& s = store();
    const u64 gen = s.generation.load(std::memory_order_acquire);
    if (m.rt == &rt && m.gen == gen) return m.value;
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.map.find(&rt);
    T* value = it == s.map.end() ? nullptr : it->second.get();
    m = Memo{&rt, gen, value};
    return value;
  }

  // The runtime's value, created empty when absent.
  static T& get(const DCRuntime& rt) {
    if (T* v = find(rt)) return *v;
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    std::unique_ptr<T>& slot = s.map[&rt];
    if (!slot) {
      slot = std::make_unique<T>();
      s.generation.fetch_add(1, std::memory_order_acq_rel);
    }
    return *slot;
  }

private:
  struct Store {
    std::mutex lock;
    std::unordered_map<const DCRuntime*, std::unique_ptr<T>> map;
    std::atomic<u64> generation{1};
  };
  struct Memo {
    const DCRuntime* rt;
    u64 gen;
    T* value;
  };

  static void detach(const DCRuntime* rt) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.map.erase(rt)) s.generation.fetch_add(1, std::memory_order_acq_rel);
  }

  // Never destroyed: machine objects may outlive static destruction.
  static Store& store() {
    static Store* s = [] {
      Store* created = new Store;
      dc_register_runtime_detach(&RuntimeSideTable::detach);
      return created;
    }();
    return *s;
  }

  static Memo& memo() {
    static thread_local Memo m{nullptr, 0, nullptr};
    return m;
  }
};

}  // namespace maltavane_generated
