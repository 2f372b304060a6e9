// The runner: owns the machine, attaches the game module, prepares the boot,
// runs guest code to the host sentinel and reports.
#pragma once

namespace maltavane_generated {
struct DCRuntime;
}
struct MlvGameIdentity;

namespace hollisend {

// The module's attach export, or a stand-in for it.
using RunnerAttachFn = bool (*)(maltavane_generated::DCRuntime* rt);
// The module's identity export, or a stand-in for it.
using RunnerIdentityFn = bool (*)(MlvGameIdentity* out);

// The whole run; returns the process exit code (0, 2, 3, 4 or 130). With an
// identity, the module's routines stay attached only when the program staged
// at its address is the one it was translated from.
int runner_main(int argc, char** argv, RunnerAttachFn attach, RunnerIdentityFn identity = nullptr);

// Host stack the guest runs on, and the part of it kept free of guest calls.
constexpr unsigned long long kGuestStackBytes = 256ull * 1024 * 1024;
constexpr unsigned long long kGuestStackReserve = 4ull * 1024 * 1024;

}  // namespace hollisend
