// The game module against the program staged in memory: the module's
// routines were made from one program at one address and fit no other. The
// runner attaches the module before the boot stages the program, so it keeps
// what the attach registered and takes it back when the staged program is
// not the module's.
#pragma once
#include <vector>

#include "include/mlv_game_abi.h"
#include "runner/runner_main.h"
#include "runtime/core/dc_types.h"

namespace hollisend {

using maltavane_generated::u32;
using maltavane_generated::u64;

// What one attach registered, with what each address held before it.
struct ModuleAttachRecord {
  struct Entry {
    u32 address;
    maltavane_generated::GuestRoutineFn fn;
    bool had_before;
    maltavane_generated::GuestRoutineFn before;
  };
  std::vector<Entry> added;
  u64 fused_sites_before = 0;
};

// Calls attach; a missing attach or a false result is the fatal ABI error.
ModuleAttachRecord attach_module(maltavane_generated::DCRuntime& rt, RunnerAttachFn attach);

// FNV-1a of the identity's range of main RAM; false when the range is not
// wholly in main RAM.
bool staged_fnv1a(const maltavane_generated::DCRuntime& rt, const MlvGameIdentity& id, u32& fnv1a);

// Takes back every registration of the record that nothing has replaced
// since, restoring what the address held before, with its dispatch-cache slot.
void detach_module(maltavane_generated::DCRuntime& rt, const ModuleAttachRecord& record);

// The check before the run: with an identity whose program is not the one in
// memory, detaches the module and prints one line; true when it stays attached.
bool verify_module_identity(maltavane_generated::DCRuntime& rt, RunnerIdentityFn identity,
                            const ModuleAttachRecord& record);

}  // namespace hollisend
