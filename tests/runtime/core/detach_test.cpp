/*
 * Checks that destroying a runtime calls the registered detach function with that runtime's
 * address, so tables keyed by address keep no stale entries. Destroying one runtime must leave the
 * entry of another alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>

#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

std::set<std::uintptr_t> g_side_table;

void detach(const DCRuntime* rt) { g_side_table.erase(reinterpret_cast<std::uintptr_t>(rt)); }

}  // namespace

TEST(RuntimeDetach, DestructorDropsSideTableEntries) {
  dc_register_runtime_detach(detach);
  dc_register_runtime_detach(detach);  // a second registration is ignored
  std::uintptr_t addr = 0;
  {
    auto rt = std::make_unique<DCRuntime>();
    // The address is kept as an integer so it can still be looked up once the runtime is gone.
    addr = reinterpret_cast<std::uintptr_t>(rt.get());
    g_side_table.insert(addr);
    auto other = std::make_unique<DCRuntime>();
    g_side_table.insert(reinterpret_cast<std::uintptr_t>(other.get()));
    other.reset();
    EXPECT_EQ(g_side_table.count(addr), 1u);
    EXPECT_EQ(g_side_table.size(), 1u);
  }
  EXPECT_EQ(g_side_table.count(addr), 0u);
  EXPECT_TRUE(g_side_table.empty());
}
