/*
 * Takes the game from the command line to an exit code. runner_main builds the runtime and its
 * guards; guarded_run attaches the module, reads the options in two passes around the image
 * loading, checks the module against guest RAM and enters the guest. A commercial boot is then
 * continued from ctx.pc until the host sentinel or the limit, and report prints the results.
 * Exceptions land in handle_failure, which tells ordinary stops from errors by their text. Both
 * ends share one WAV flush, guarded by final_flush_attempted.
 */
#include "runner/runner_main.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/crash.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/fpu.h"
#include "runner/module_identity.h"
#include "runner/runner_inputs.h"
#include "runner/runner_options.h"
#include "runner/session_log.h"
#include "runtime/aica/aica_audio_out.h"
#include "runtime/aica/aica_control.h"
#include "runtime/core/bios/bios_flash.h"
#include "runtime/core/bios/commercial_boot.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diagnostics.h"
#include "runtime/core/hex.h"
#include "runtime/core/host_stack.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/maple.h"
#include "runtime/devices/plugin_host.h"
#include "runtime/devices/plugin_wrappers.h"
#include "runtime/dispatch/dispatcher.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/native_overrides.h"
#include "runtime/dispatch/target_registry.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_services.h"

namespace hollisend {

using namespace maltavane_generated;

namespace {

constexpr u32 kBootEntry = 0x8C008300u;
constexpr u32 kInitialStack = 0x8CFFF000u;
// This base and size stand in the runtime until an external raw image replaces them with its own.
constexpr u32 kDefaultImageBase = 0x8C010000u;
constexpr u32 kDefaultImageSize = 3106103u;

// The runtime the fatal-fault filter reports on; set while one exists.
DCRuntime* fatal_filter_runtime = nullptr;

std::string hex(u64 v) { return dc_hex_digits(v); }
std::string hex8(u32 v) { return dc_hex_digits(v, 8); }

// Can run when the runtime is already gone, so the guest state is printed only while the pointer
// is set. The log is flushed here because the process may not get to its normal end after a host
// fault.
void host_fatal_report(const platform::FatalInfo& info) {
  char addr[24];
  std::snprintf(addr, sizeof addr, "%016llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(info.address)));
  std::cerr << "\n[Maltavane HOST FATAL] " << info.kind << "=0x" << hex(info.code) << " | host-address=" << addr;
  if (const DCRuntime* rt = fatal_filter_runtime) {
    std::cerr << " | guest-pc=0x" << hex8(rt->cur_block_pc) << " | aica-pc=0x" << hex8(rt->arm7.r[15])
              << " | aica-frames=" << rt->aica_frames;
  }
  std::cerr << "\n";
  if (info.stack_exhausted)
    std::cerr << "[Maltavane HOST FATAL] host stack exhausted: guest calls nested deeper than the stack allows\n";
  SessionLog::flush_active();
}

// Shuts the plug-ins down on every way out, before the runtime goes.
struct PluginShutdownGuard {
  // The guard is declared after the runtime in runner_main, so it is destroyed first and this
  // pointer is still good.
  DCRuntime* rt;
  ~PluginShutdownGuard() {
    if (rt) dc_plugins_shutdown(*rt);
  }
};

// Keeps fatal_filter_runtime pointing at the runtime while it exists.
struct FatalFilterRuntime {
  ~FatalFilterRuntime() { fatal_filter_runtime = nullptr; }
};

// An unset or empty variable leaves both paths as they are. A directory that already ends in a
// slash or backslash gets no second separator.
void apply_system_data_dir(DCRuntime& rt) {
  std::optional<std::string> dir = platform::get_env("MLV_SYSTEM_DATA_DIR");
  if (!dir || dir->empty()) return;
  platform::make_directories(*dir);
  const std::string sep = platform::path_separator();
  const bool has_sep = dir->back() == '/' || dir->back() == '\\';
  rt.flash_path = *dir + (has_sep ? "" : sep) + "dreamcast_flash.bin";
  rt.vmu_path = *dir + (has_sep ? "" : sep) + "dreamcast_vmu_a1.bin";
  std::cout << "[MLV DATA] system=" << *dir << "\n";
}

void load_external_raw_image(DCRuntime& rt, const std::string& path, u32 base) {
  check_guest_load_file(path, base, "Unable to open --external-raw-image: ", "--external-raw-image");
  std::FILE* f = platform::open_file(path, "rb");
  if (!f) throw std::runtime_error("Unable to open --external-raw-image: " + path);
  // Stays -1 when the seek fails, so the one test below covers a failed seek and a failed tell.
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0) {
    std::fclose(f);
    throw std::runtime_error("Unable to determine external raw image size");
  }
  std::vector<u8> data(static_cast<std::size_t>(size));
  std::fseek(f, 0, SEEK_SET);
  const std::size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
  std::fclose(f);
  if (got != data.size()) throw std::runtime_error("Unable to read complete external raw image");
  // An empty file is accepted: nothing is copied, and image_size becomes 0.
  if (!data.empty()) {
    dc_load_bytes(rt, base, data.data(), data.size());
    // as the environment's image: the interpreter's reference for telling
    // boot-image code from run-time code
    dc_sh4_interp_set_reference_image(rt, base, data.data(), data.size());
  }
  rt.image_base = base;
  rt.image_size = static_cast<u32>(data.size());
  std::cout << "[MLV PORTABLE] external raw image loaded @0x" << hex(base) << " bytes=" << data.size() << "\n";
}

void print_banner() {
  std::cout << kRunnerTitle << " native runner\n"
            << std::string(35, '=') << "\n"
            << "Reachable functions: 6393\n"
            << "Executing sub_8C008300 @ 0x8C008300u\n\n";
}

// A run that set a capture path or started the live output ends with the
// final WAV flush, once, whether or not the sound CPU ran.
bool final_flush_attempted = false;

bool wants_final_flush(const DCRuntime& rt) {
  return !rt.aica_wav_path.empty() || !rt.cdda_wav_path.empty() || rt.audio_play || aica_audio_ring().started();
}

// The final flush; a failure propagates (the report's caller handles it).
void final_flush(DCRuntime& rt) {
  if (final_flush_attempted || !wants_final_flush(rt)) return;
  // Set before the flush, so one that throws is not tried again: the exception from report reaches
  // handle_failure, whose own call then finds nothing to do.
  final_flush_attempted = true;
  dc_aica_flush_wav(rt);
}

// The final flush on the failure path: a failure there is printed, and the
// caller exits 2. False then.
bool final_flush_reported(DCRuntime& rt) {
  // True also when no flush was due or one was already attempted.
  try {
    final_flush(rt);
    return true;
  } catch (const std::exception& e) {
    std::cerr << "[Maltavane ERROR] " << e.what() << "\n";
    return false;
  }
}

// The Maple statistics are due when the built-in bus saw frames or host
// input, or when a controller plug-in ran the bus instead: its frames are
// counted in the plug-in, never in the runtime.
bool maple_stats_due(DCRuntime& rt) {
  return rt.maple_host_input || rt.maple_dma_frames != 0 || dc_plugin_kind_loaded(rt, PLUGIN_KIND_MAPLE);
}

// The end-of-run report; returns the exit code.
int report(const RunnerOptions& o, SH4Context& ctx, DCRuntime& rt, u64 continuations) {
  platform::HostFpuDefaultScope host_fpu;
  std::cout << "\n\n[Maltavane] returned to host | R0=" << ctx.r[0] << " | FR0=" << dc_get_fr_float(ctx, 0)
            << " | SR=0x" << hex(ctx.sr) << " | GBR=0x" << hex(ctx.gbr) << " | PC=0x" << hex(ctx.pc) << "\n";
  for (u32 a : o.peek8) std::cout << "[PEEK8] 0x" << hex(a) << " = 0x" << hex(dc_read8(rt, a)) << "\n";
  for (u32 a : o.peek16) std::cout << "[PEEK16] 0x" << hex(a) << " = 0x" << hex(dc_read16(rt, a)) << "\n";
  for (u32 a : o.peek32) std::cout << "[PEEK32] 0x" << hex(a) << " = 0x" << hex(dc_read32(rt, a)) << "\n";
  // Comes ahead of the statistics; if it throws, the rest of the report is skipped and
  // handle_failure ends the run with 2.
  final_flush(rt);
  if (rt.perf_enabled) dc_perf_print_stats(rt);
  if (rt.ta_packets || rt.mmio_reads || rt.mmio_writes) dc_pvr_print_stats(rt);
  if (rt.aica_kos_hle || rt.arm7_enabled) dc_aica_print_stats(rt);
  if (maple_stats_due(rt)) dc_maple_print_stats(rt);
  dc_gdrom_print_stats(rt);
  if (!rt.pvr_dump_path.empty()) dc_pvr_dump_ppm(rt, rt.pvr_dump_path);
  if (rt.host_status_window) dc_host_status_close(rt);

  // A program counter at the sentinel means the guest returned from its entry, which exits 0. A
  // commercial run cut off by the limit exits 4, and a plain run that stopped anywhere else exits
  // 3.
  const bool at_sentinel = ctx.pc == kHostSentinel;
  if (o.commercial_boot) {
    if (!at_sentinel && o.continuation_limit != 0 && continuations >= o.continuation_limit) {
      dc_trace_print_history(rt, std::cerr);
      std::cerr << "[Maltavane LIMIT] commercial execution reached continuation limit=" << o.continuation_limit
                << " at PC=0x" << hex(ctx.pc) << "\n";
      return 4;
    }
    return 0;
  }
  if (!at_sentinel) {
    std::cerr << "[Maltavane ERROR] root function did not return to host sentinel\n";
    return 3;
  }
  return 0;
}

// False when the final flush failed (already printed).
bool print_closing_stats(DCRuntime& rt) {
  // The result is kept and returned last, so a failed flush still lets the statistics print.
  const bool flushed = final_flush_reported(rt);
  if (rt.perf_enabled) dc_perf_print_stats(rt);
  if (maple_stats_due(rt)) dc_maple_print_stats(rt);
  return flushed;
}

// The single handler of the guarded region.
int handle_failure(DCRuntime& rt, const std::string& message) {
  platform::HostFpuDefaultScope host_fpu;
  if (rt.host_status_window) dc_host_status_close(rt);
  // The three messages compared here are ordinary stops that arrive as exceptions. Their text must
  // match the throwing side letter for letter; otherwise the stop falls through to the error path
  // and exits 2.
  if (message == "Host status window closed by user") {
    if (!print_closing_stats(rt)) return 2;
    if (rt.commercial_boot) {
      std::cout << "[Maltavane] Host status window closed by user during commercial execution.\n";
      return 130;
    }
    std::cout << "[Maltavane] Host status window closed.\n";
    return 0;
  }
  if (message == "PVR live window closed by user") {
    if (!print_closing_stats(rt)) return 2;
    std::cout << "[Maltavane] PVR live window closed.\n";
    return 0;
  }
  if (message == "AICA native capture complete") {
    const bool flushed = final_flush_reported(rt);
    dc_aica_print_stats(rt);
    if (rt.perf_enabled) dc_perf_print_stats(rt);
    if (maple_stats_due(rt)) dc_maple_print_stats(rt);
    if (!flushed) return 2;
    std::cout << "[Maltavane] AICA native capture complete.\n";
    return 0;
  }
  // The result can be ignored: this path exits 2 either way.
  final_flush_reported(rt);
  if (rt.arm7_enabled) dc_aica_print_stats(rt);
  if (rt.perf_enabled) dc_perf_print_stats(rt);
  dc_gdrom_print_stats(rt);
  dc_trace_print_history(rt, std::cerr);
  std::cerr << "[Maltavane ERROR] " << message << "\n";
  return 2;
}

// The module is attached first, so that its record holds none of the registrations made by
// plug-ins or overrides. Image loading and boot set-up lie between the two option passes, and the
// identity check must follow them, since it hashes what lies in RAM.
int guarded_run(int argc, char** argv, RunnerAttachFn attach, RunnerIdentityFn identity, DCRuntime& rt) {
  SH4Context ctx{};
  RunnerOptions opts;
  const ModuleAttachRecord module = attach_module(rt, attach);
  dc_plugins_load_default(rt, "");
  register_native_overrides(rt);

  ctx.r[15] = kInitialStack;
  ctx.pc = kBootEntry;
  ctx.pr = kHostSentinel;

  runner_options_pass1(argc, argv, opts, rt);
  if (!opts.disc_map.empty()) dc_gdrom_load_disc_map(rt, opts.disc_map);
  if (!opts.external_raw_image.empty()) load_external_raw_image(rt, opts.external_raw_image, opts.external_raw_base);
  dc_capture_static_code_signatures(rt);
  if (opts.commercial_boot) {
    dc_setup_commercial_boot(ctx, rt);
    // The boot set-up is handed ctx, so the entry is set again after it.
    ctx.pc = kBootEntry;
  }

  runner_options_pass2(argc, argv, opts, ctx, rt);
  // the program is staged now: the module's routines stay only on their own program
  verify_module_identity(rt, identity, module);
  const u32 entry_pc = runner_apply_options(opts, ctx, rt);
  print_banner();

  rt.exception_taken = 0;
  call_recompiled(ctx, rt, entry_pc);
  u64 n = 0;
  // call_recompiled can come back with the guest still under way; ctx.pc then says where to go on.
  // The first call is not counted, so a limit of 3 allows four calls in all.
  if (opts.commercial_boot) {
    for (;;) {
      const u32 pc = ctx.pc;
      // Tested before the limit, so a guest that returns on its last allowed continuation ends as
      // a normal return.
      if (pc == kHostSentinel) break;
      if (opts.continuation_limit != 0 && n >= opts.continuation_limit) break;
      if (rt.trace_calls) std::cerr << "[BOOT] continue -> 0x" << hex(pc) << "\n";
      rt.exception_taken = 0;
      call_recompiled(ctx, rt, pc);
      n += 1;
    }
  }
  return report(opts, ctx, rt, n);
}

}  // namespace

// Locals are destroyed in reverse: the plug-ins shut down, then the fault filter loses its
// pointer, then the runtime is freed, and the log goes last. Reordering the declarations would
// change that.
int runner_main(int argc, char** argv, RunnerAttachFn attach, RunnerIdentityFn identity) {
  SessionLog log;
  if (log.is_open()) std::cout << "[MLV LOG] session-log=" << log.path() << "\n";

  // The machine object is large and guest calls recurse on this thread's
  // stack, so it lives on the heap.
  auto runtime = std::make_unique<DCRuntime>();
  DCRuntime& rt = *runtime;
  FatalFilterRuntime filter_scope;
  PluginShutdownGuard plugin_guard{&rt};

  apply_system_data_dir(rt);
  rt.image_base = kDefaultImageBase;
  rt.image_size = kDefaultImageSize;
  // Set before the filter is installed, so a fault report can show the guest state from the start.
  fatal_filter_runtime = &rt;
  platform::install_fatal_filter(host_fatal_report);
  dc_host_stack_set_reserve(kGuestStackReserve);

  int code = 0;
  // The flag outlives a run, so without this a second call of runner_main would skip its flush.
  final_flush_attempted = false;
  try {
    code = guarded_run(argc, argv, attach, identity, rt);
  } catch (const std::exception& e) {
    code = handle_failure(rt, e.what());
  }
  // a flash change that an earlier save could not store gets its last try
  bios_flash_flush(rt);
  // Undoes the reserve set before the run, after a normal end and after a handled failure alike.
  dc_host_stack_set_reserve(0);
  return code;
}

}  // namespace hollisend
