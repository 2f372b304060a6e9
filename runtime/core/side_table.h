// A process-wide table with one value per machine object, keyed by the
// object's address. This is the one home of per-machine state that is not a
// member of DCRuntime.
//
// Entries are created on first use and erased when their machine object is
// destroyed (through the runtime detach hook), so a later machine object at
// the same address starts with no entry. Every entry carries a serial number
// that no other entry ever had, so a thread that remembers (address, serial)
// can tell a live entry from a new one at the same address. Lookups go
// through a one-entry per-thread memo that an atomic generation counter
// invalidates whenever an entry is created or erased; the value itself is
// used only by the thread that drives its machine object.
//
// A Tag with a static `before_detach(T&)` gets the value once more before a
// destroyed machine's entry goes.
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
  static T* find(const DCRuntime& rt) { return lookup(&rt).value; }

  // The value of the entry with this serial, or null when that entry is gone
  // (also when a later machine object now lives at the same address).
  static T* find(const DCRuntime* rt, u64 serial) {
    const Memo m = lookup(rt);
    return m.serial == serial ? m.value : nullptr;
  }

  // The runtime's value or null, and its entry's serial (0 without one).
  static T* find(const DCRuntime& rt, u64& serial) {
    const Memo m = lookup(&rt);
    serial = m.serial;
    return m.value;
  }

  // The runtime's value, created empty when absent.
  static T& get(const DCRuntime& rt) { return *entry(rt).value; }

  // Serial of the runtime's entry (created when absent); never 0.
  static u64 serial(const DCRuntime& rt) { return entry(rt).serial; }

  // Changes whenever an entry is created or erased.
  static u64 generation() { return store().generation.load(std::memory_order_acquire); }

  // Calls fn(rt, value) for every entry, under the table's lock.
  template <class Fn>
  static void for_each(Fn fn) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    for (auto& [rt, slot] : s.map) fn(rt, *slot.value);
  }

  // Drops the runtime's entry now (no before_detach).
  static void erase(const DCRuntime& rt) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.map.erase(&rt)) s.generation.fetch_add(1, std::memory_order_acq_rel);
  }

 private:
  struct Slot {
    std::unique_ptr<T> value;
    u64 serial = 0;
  };
  struct Store {
    std::mutex lock;
    std::unordered_map<const DCRuntime*, Slot> map;
    std::atomic<u64> generation{1};
    u64 next_serial = 1;
  };
  struct Memo {
    const DCRuntime* rt;
    u64 gen;
    T* value;
    u64 serial;
  };

  static Memo lookup(const DCRuntime* rt) {
    Memo& m = memo();
    Store& s = store();
    const u64 gen = s.generation.load(std::memory_order_acquire);
    if (m.rt == rt && m.gen == gen) return m;
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.map.find(rt);
    m = it == s.map.end() ? Memo{rt, gen, nullptr, 0} : Memo{rt, gen, it->second.value.get(), it->second.serial};
    return m;
  }

  static Memo entry(const DCRuntime& rt) {
    Memo m = lookup(&rt);
    if (m.value) return m;
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    Slot& slot = s.map[&rt];
    if (!slot.value) {
      slot.value = std::make_unique<T>();
      slot.serial = s.next_serial++;
      s.generation.fetch_add(1, std::memory_order_acq_rel);
    }
    return Memo{&rt, 0, slot.value.get(), slot.serial};
  }

  static void detach(const DCRuntime* rt) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.map.find(rt);
    if (it == s.map.end()) return;
    if constexpr (requires(T & v) { Tag::before_detach(v); }) Tag::before_detach(*it->second.value);
    s.map.erase(it);
    s.generation.fetch_add(1, std::memory_order_acq_rel);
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
    static thread_local Memo m{nullptr, 0, nullptr, 0};
    return m;
  }
};

// Which machine object's entry a thread's working copy belongs to. A copy is
// bound to one machine at a time; binding another machine first hands the
// copy back to its owner's entry (when that machine still lives), then loads
// the new machine's entry, so machines that share a thread never see or wipe
// each other's state.
struct RuntimeBinding {
  const DCRuntime* owner = nullptr;
  u64 serial = 0;
  u64 generation = 0;  // the table's generation when last checked
};

// Binds b to rt. save(T&) writes the working copy into the previous owner's
// entry; load(T&) fills it from rt's entry. Returns true when it rebound.
template <class Table, class T, class Save, class Load>
bool runtime_bind(RuntimeBinding& b, const DCRuntime& rt, Save save, Load load) {
  // No entry came or went since the last check: the binding still holds.
  if (b.owner == &rt && b.generation == Table::generation()) return false;
  const u64 serial = Table::serial(rt);
  if (b.owner == &rt && b.serial == serial) {
    b.generation = Table::generation();
    return false;
  }
  if (b.owner) {
    if (T* prev = Table::find(b.owner, b.serial)) save(*prev);
  }
  load(Table::get(rt));
  b = RuntimeBinding{&rt, serial, Table::generation()};
  return true;
}

}  // namespace maltavane_generated
