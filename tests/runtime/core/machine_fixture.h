// A machine object built apart from the host's environment and files, and a
// fixture that leaves no thread-local tick context behind.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/orsomar.h"
#include "test_env.h"

namespace mlv_test {

inline std::unique_ptr<maltavane_generated::DCRuntime> make_machine() {
  ScopedEnv env;
  for (const char* v : {"MLV_NETWORK_MODE", "MLV_FPU_MODE", "MLV_FPU_METRICS", "MLV_TRACE_HISTORY",
                        "MLV_HOST_SYNC_QUANTUM", "MLV_PVR_PROVENANCE"})
    env.set(v, std::nullopt);
  env.set("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
  return std::make_unique<maltavane_generated::DCRuntime>();
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    maltavane_generated::dc_set_current_tick_context(nullptr);
    rt_ = make_machine();
  }
  void TearDown() override {
    maltavane_generated::dc_set_current_tick_context(nullptr);
    rt_.reset();
  }
  maltavane_generated::DCRuntime& rt() { return *rt_; }

 private:
  std::unique_ptr<maltavane_generated::DCRuntime> rt_;
};

}  // namespace mlv_test
