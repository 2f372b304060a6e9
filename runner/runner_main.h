// The runner: owns the machine, attaches the game module, prepares the boot,
// runs guest code to the host sentinel and reports.
#pragma once

namespace maltavane_generated {
struct DCRuntime;
}

namespace hollisend {

// The module's attach export, or a stand-in for it.
using RunnerAttachFn = bool (*)(maltavane_generated::DCRuntime* rt);

// The whole run; returns the process exit code (0, 2, 3, 4 or 130).
int runner_main(int argc, char** argv, RunnerAttachFn attach);

// Host stack the guest runs on, and the part of it kept free of guest calls.
constexpr unsigned long long kGuestStackBytes = 256ull * 1024 * 1024;
constexpr unsigned long long kGuestStackReserve = 4ull * 1024 * 1024;

}  // namespace hollisend
