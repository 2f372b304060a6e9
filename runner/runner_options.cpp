/*
 * Reads the command line in two passes and then applies the result to the machine. Pass 1 picks
 * out the few boot and disc settings and ignores other arguments; pass 2 walks the arguments with
 * Cursor and rejects unknown ones. In pass 2 most options are just recorded in RunnerOptions, but
 * memory writes, registers and some runtime fields take effect at once, in argument order.
 * runner_apply_options comes last: it hands the recorded choices to the devices, settles the
 * dispatch flags and returns the guest entry address, which a direct game entry replaces along
 * with part of the register state.
 */
#include "runner/runner_options.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "platform/file.h"
#include "runner/runner_inputs.h"
#include "runner/runner_numbers.h"
#include "runtime/aica/aica_control.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diagnostics.h"
#include "runtime/core/hex.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/core/time/device_clock.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/maple.h"
#include "runtime/dispatch/native_overrides.h"
#include "runtime/dispatch/target_registry.h"
#include "runtime/pvr/present/pvr_host.h"

namespace hollisend {

using namespace maltavane_generated;

// Both window titles in runner_apply_options begin with this text.
const char* const kRunnerTitle = "Maltavane v1.2 cpp34k STACKSAFE_IPBIN_REENTRY_ABI1";

namespace {

// The longest sleep after a window present a person would sit through.
constexpr u32 kMaxWindowThrottleMs = 1000;

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The rest stays raw text: a number for --mem8, --mem16 and --mem32, a path for --membin, a string
// for --memstr.
struct AddressPair {
  u32 address;
  std::string rest;
};

// Splits ADDRESS:REST at the first ':'; the address is a u32.
AddressPair split_address(const std::string& option, const std::string& value, const char* message) {
  // Splitting at the first colon leaves later ones in the rest, so a path or text may contain
  // colons: "0x8C010000:a:b" gives the rest "a:b".
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos) throw std::runtime_error(message);
  return AddressPair{option_u32(option, value.substr(0, colon)), value.substr(colon + 1)};
}

// The file is read completely into host memory before dc_load_bytes is called, so a failed open,
// size or read throws without a partial load.
void load_membin(DCRuntime& rt, u32 address, const std::string& path) {
  check_guest_load_file(path, address, "Unable to open --membin file: ", "--membin file");
  std::FILE* f = platform::open_file(path, "rb");
  if (!f) throw std::runtime_error("Unable to open --membin file: " + path);
  long size = -1;
  // A failed seek leaves size at -1, the value ftell gives on failure, so the one test below
  // covers both.
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0) {
    std::fclose(f);
    throw std::runtime_error("Unable to determine --membin file size");
  }
  std::vector<u8> data(static_cast<std::size_t>(size));
  std::fseek(f, 0, SEEK_SET);
  // An empty file skips the read, got equals the size of 0, and nothing is loaded or reported.
  const std::size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
  std::fclose(f);
  if (got != data.size()) throw std::runtime_error("Unable to read complete --membin file");
  if (!data.empty()) dc_load_bytes(rt, address, data.data(), data.size());
}

// One pass-2 argument and the argument vector it came from.
class Cursor {
 public:
  Cursor(int argc, char** argv) : argc_(argc), argv_(argv) {}
  // i_ starts at 0 and is advanced first, so argv[0], the program name, is never taken as an
  // option.
  bool next() {
    if (++i_ >= argc_) return false;
    arg_ = argv_[i_];
    return true;
  }
  // Stays the option itself after value() has moved on to the next argument. That is why name()
  // and value() can be arguments of the same call, whose evaluation order C++ leaves open.
  const std::string& arg() const { return arg_; }
  // The option's name: the argument up to its first "=".
  std::string name() const { return arg_.substr(0, arg_.find('=')); }
  bool sw(const char* name) const { return arg_ == name; }
  // A valued option is its exact name, alone or followed by "=" and the value.
  bool valued(const char* name) {
    // The character after the name must be "=" or the end. This keeps "--pvr-dump" from claiming
    // "--pvr-dump-frames", whatever the order of the tests in pass 2.
    const std::size_t len = std::char_traits<char>::length(name);
    if (!starts_with(arg_, name) || (arg_.size() > len && arg_[len] != '=')) return false;
    name_len_ = len;
    return true;
  }
  // A register option: the name, a register number (decimal, optionally
  // signed), then the end of the argument or "=" and the value.
  bool register_option(const char* name) {
    const std::size_t len = std::char_traits<char>::length(name);
    if (!starts_with(arg_, name)) return false;
    std::size_t i = len;
    // The sign is let through so that "--r-1" is still recognised as a register option and fails
    // the range check with its own message, not as an unknown option.
    if (i < arg_.size() && (arg_[i] == '-' || arg_[i] == '+')) ++i;
    const std::size_t digits = i;
    while (i < arg_.size() && arg_[i] >= '0' && arg_[i] <= '9') ++i;
    // Without a digit this is no register option, so "--r=5" is refused here.
    if (i == digits || (i < arg_.size() && arg_[i] != '=')) return false;
    name_len_ = len;
    return true;
  }
  // The option's value: after the first '=' of the argument, else the next argument.
  std::string value() {
    // "--name=" gives an empty value and does not reach for the next argument.
    const std::size_t eq = arg_.find('=');
    if (eq != std::string::npos) return arg_.substr(eq + 1);
    if (i_ + 1 >= argc_) throw std::runtime_error("Missing option value");
    // Consumes the next argument, even one that starts with "--", so the loop does not see it as
    // an option. Call value() once per option; a second call would swallow another argument.
    return argv_[++i_];
  }
  // The register number written between the option name and the first '='.
  std::string register_number() const {
    const std::size_t eq = arg_.find('=');
    const std::size_t end = eq == std::string::npos ? arg_.size() : eq;
    // name_len_ comes from the register_option call that just matched. For "--r12=0x10" the name
    // is 3 long and "=" is at 5, which leaves "12".
    return arg_.substr(name_len_, end - name_len_);
  }

 private:
  int argc_;
  char** argv_;
  int i_ = 0;
  std::string arg_;
  std::size_t name_len_ = 0;
};

}  // namespace

// Matching is exact and case-sensitive, and other text throws. Both passes use this, so a bad mode
// already fails in pass 1.
u8 parse_commercial_boot_stage(const std::string& text) {
  if (text == "auto") return 0;
  if (text == "plain" || text == "pass-through" || text == "passthrough") return 1;
  if (text == "scrambled" || text == "scramble") return 2;
  throw std::runtime_error("Unknown --commercial-boot-stage mode: " + text);
}

void runner_options_pass1(int argc, char** argv, RunnerOptions& opts, DCRuntime& rt) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_next = i + 1 < argc;
    // Accepts "--name=value" or "--name value". A name at the very end of the line does not match
    // here; pass 2 then reports the missing value.
    auto take = [&](const char* name, const char* with_eq, std::string& out) {
      if (starts_with(a, with_eq)) {
        out = a.substr(std::char_traits<char>::length(with_eq));
        return true;
      }
      if (a == name && has_next) {
        out = argv[i + 1];
        return true;
      }
      return false;
    };
    std::string v;
    if (a == "--commercial-boot") {
      opts.commercial_boot = true;
      rt.commercial_boot = 1;
    } else if (a == "--zr7-compat") {
      rt.zr7_compat = 1;
    } else if (take("--disc-map", "--disc-map=", v)) {
      opts.disc_map = v;
    } else if (take("--external-raw-image", "--external-raw-image=", v)) {
      opts.external_raw_image = v;
    } else if (take("--external-raw-base", "--external-raw-base=", v)) {
      // Only pass 1 stores the base. Pass 2 parses the same value again just to check it and step
      // over it.
      opts.external_raw_base = option_u32("--external-raw-base", v);
    } else if (take("--commercial-boot-stage", "--commercial-boot-stage=", v)) {
      rt.boot_image_stage = parse_commercial_boot_stage(v);
    }
  }
}

// Fields of o are overwritten when an option is repeated, except the peek and dump frame lists,
// which grow. Since memory options act at once, a --mem32 after a --membin can patch the loaded
// bytes, while the reverse order would let the file overwrite the patch.
void runner_options_pass2(int argc, char** argv, RunnerOptions& o, SH4Context& ctx, DCRuntime& rt) {
  Cursor c(argc, argv);
  while (c.next()) {
    if (c.sw("--probe-skip-audio")) {
      o.probe_skip_audio = true;
    } else if (c.sw("--probe-no-input")) {
      o.probe_no_input = true;
    } else if (c.sw("--probe-video-default")) {
      o.probe_video_default = true;
    } else if (c.sw("--probe-controller-a-then-start")) {
      o.probe_a_then_start = true;
    } else if (c.sw("--probe-controller-start-burst")) {
      o.probe_start_burst = true;
    } else if (c.sw("--probe-wdmr-newgame")) {
      o.probe_a_then_start = true;
      o.probe_start_burst = true;
    } else if (c.sw("--maple-host-input")) {
      o.host_input = true;
    } else if (starts_with(c.arg(), "--controller-profile=")) {
      // Only the "=" form exists for this option; "--controller-profile PATH" ends as unknown. An
      // empty path still turns host input on, but no profile is loaded later.
      o.controller_profile = c.arg().substr(std::char_traits<char>::length("--controller-profile="));
      o.host_input = true;
    } else if (c.sw("--trace-calls")) {
      rt.trace_calls = 1;
    } else if (c.sw("--sh4-abi-audit")) {
      rt.sh4_abi_audit = 1;
    } else if (c.sw("--commercial-boot")) {
      o.commercial_boot = true;
      rt.commercial_boot = 1;
    } else if (c.valued("--commercial-boot-stage")) {
      rt.boot_image_stage = parse_commercial_boot_stage(c.value());
    } else if (c.sw("--zr7-compat")) {
      rt.zr7_compat = 1;
    } else if (c.valued("--direct-game-entry")) {
      o.direct_game_entry_pc = option_u32(c.name(), c.value());
      o.direct_game_entry = true;
    } else if (c.valued("--commercial-continuation-limit")) {
      o.continuation_limit = option_u64(c.name(), c.value());
    } else if (c.valued("--disc-map")) {
      o.disc_map = c.value();
    } else if (c.valued("--external-raw-image")) {
      o.external_raw_image = c.value();
    } else if (c.valued("--external-raw-base")) {
      (void)option_u32(c.name(), c.value());
    } else if (c.sw("--host-window")) {
      o.host_window = true;
    } else if (c.valued("--diag-heartbeat-ms")) {
      o.heartbeat_ms = option_u64(c.name(), c.value());
    } else if (c.sw("--pvr-window")) {
      o.pvr_window = true;
    } else if (c.sw("--pvr-frame-sync")) {
      o.pvr_frame_sync = true;
    } else if (c.sw("--pvr-profile")) {
      o.pvr_profile = true;
    } else if (c.sw("--perf-profile")) {
      o.perf_profile = true;
    } else if (c.valued("--perf-sample-stride")) {
      const u32 v = option_u32(c.name(), c.value());
      // 0 and 1 both become 1, so an option value cannot set a stride of zero. The tick batch
      // below follows the same rule.
      o.perf_sample_stride = v < 2 ? 1 : v;
    } else if (c.sw("--pvr-mt")) {
      o.pvr_mt = true;
    } else if (c.sw("--pvr-gpu")) {
      o.pvr_gpu = true;
    } else if (c.sw("--pvr-gpu-readback")) {
      // Readback implies the GPU path, so the switch works without --pvr-gpu.
      o.pvr_gpu = true;
      o.pvr_gpu_readback = true;
    } else if (c.sw("--pvr-render-done-scheduled")) {
      o.pvr_render_done_scheduled = true;
    } else if (c.sw("--fast-dispatch")) {
      o.fast_dispatch = true;
    } else if (c.sw("--direct-dispatch")) {
      o.direct_dispatch = true;
    } else if (c.valued("--sh4-tick-batch")) {
      const u32 v = option_u32(c.name(), c.value());
      o.tick_batch = v < 2 ? 1 : v;
    } else if (c.sw("--aica-kos-hle")) {
      o.aica_kos_hle = true;
    } else if (c.sw("--probe-kos-aica-defaults")) {
      o.kos_aica_defaults = true;
    } else if (c.sw("--aica-arm7")) {
      o.aica_arm7 = true;
    } else if (c.valued("--aica-arm7-slice")) {
      o.arm7_slice = option_u64(c.name(), c.value());
    } else if (c.valued("--aica-arm7-boot")) {
      o.arm7_boot_slice = option_u64(c.name(), c.value());
    } else if (c.valued("--aica-timer-div")) {
      o.aica_timer_div = option_u64(c.name(), c.value());
    } else if (c.valued("--aica-timer-rate")) {
      // Taken once into v, because both halves of the rate come from the same argument.
      const std::string v = c.value();
      const std::size_t slash = v.find('/');
      const u64 n = option_u64(c.name(), v.substr(0, slash));
      // A rate without a slash has the denominator 1: "3/2" stores 3 and 2, "5" stores 5 and 1. In
      // "1/2/3" the second part is "2/3", which option_u64 refuses.
      const u64 d = slash == std::string::npos ? 1 : option_u64(c.name(), v.substr(slash + 1));
      if (n == 0 || d == 0) throw std::runtime_error("--aica-timer-rate requires non-zero N/D");
      o.aica_timer_rate_num = n;
      o.aica_timer_rate_den = d;
    } else if (c.valued("--aica-sh4-div")) {
      o.aica_sh4_div = option_u64(c.name(), c.value());
    } else if (c.sw("--aica-pvr-sync")) {
      o.aica_pvr_sync = true;
    } else if (c.sw("--device-clock")) {
      o.device_clock = true;
    } else if (c.sw("--device-clock-host")) {
      // The host variant implies the device clock; without this flag runner_apply_options would
      // not enable the clock at all.
      o.device_clock = true;
      o.device_clock_host = true;
    } else if (c.valued("--device-clock-host-max-catchup")) {
      const u64 v = option_u64(c.name(), c.value());
      if (v == 0) throw std::runtime_error("--device-clock-host-max-catchup must be > 0");
      o.host_max_catchup = v;
    } else if (c.valued("--aica-capture-ms")) {
      o.aica_capture_ms = option_u64(c.name(), c.value());
    } else if (c.sw("--aica-play")) {
      o.aica_play = true;
    } else if (c.valued("--aica-wav")) {
      o.aica_wav = c.value();
    } else if (c.valued("--cdda-wav")) {
      o.cdda_wav = c.value();
    } else if (c.valued("--aica-stop-after-starts")) {
      rt.aica_stop_after_starts = option_u64(c.name(), c.value());
    } else if (c.valued("--pvr-window-scale")) {
      o.pvr_window_scale = option_u32(c.name(), c.value());
    } else if (c.valued("--pvr-window-interval")) {
      o.pvr_window_interval = option_u64(c.name(), c.value());
    } else if (c.valued("--pvr-window-throttle-ms")) {
      // a sleep after every present: past a second the window is a slide show
      o.pvr_window_throttle_ms = option_u32(c.name(), c.value());
      // The limit itself is allowed: 1000 passes, 1001 throws.
      if (o.pvr_window_throttle_ms > kMaxWindowThrottleMs)
        throw std::runtime_error("--pvr-window-throttle-ms must be 0-" + std::to_string(kMaxWindowThrottleMs));
    } else if (c.valued("--pvr-window-fps")) {
      o.pvr_window_fps = option_u32(c.name(), c.value());
    } else if (c.valued("--pvr-dump")) {
      const std::string path = c.value();
      // Checked before it is stored, so a path that the check rejects by throwing does not reach
      // the runtime.
      pvr_check_dump_path(path);
      dc_pvr_set_dump_path(rt, path);
    } else if (c.valued("--pvr-dump-frames")) {
      const std::string list = c.value();
      // The "<=" lets an empty last item be parsed and refused. "3,7" yields 3 from position 0 and
      // 7 from position 2, then at becomes 4 and the loop ends; "3," reaches position 2 with empty
      // text, which throws, as does an empty list.
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        o.pvr_dump_frames.push_back(option_u64(c.name(), list.substr(at, comma - at)));
        at = comma + 1;
      }
    } else if (c.valued("--pvr-stop-after-packets")) {
      rt.pvr_stop_after_packets = option_u64(c.name(), c.value());
    } else if (c.valued("--memstr")) {
      const AddressPair p = split_address(c.name(), c.value(), "--memstr expects ADDRESS:TEXT");
      std::vector<u8> bytes(p.rest.begin(), p.rest.end());
      // The guest gets a zero-terminated string: the text "AB" writes 41 42 00.
      bytes.push_back(0);
      dc_load_bytes(rt, p.address, bytes.data(), bytes.size());
    } else if (c.valued("--membin")) {
      const AddressPair p = split_address(c.name(), c.value(), "--membin expects ADDRESS:PATH");
      load_membin(rt, p.address, p.rest);
    } else if (c.valued("--mem8")) {
      const AddressPair p = split_address(c.name(), c.value(), "--mem8 expects ADDRESS:VALUE");
      // The value is parsed as 32 bits and cut to the low byte, so 0x1FF writes 0xFF. --mem16
      // keeps the low 16 bits in the same way.
      dc_write8(rt, p.address, static_cast<u8>(option_u32(c.name(), p.rest)));
    } else if (c.valued("--mem16")) {
      const AddressPair p = split_address(c.name(), c.value(), "--mem16 expects ADDRESS:VALUE");
      dc_write16(rt, p.address, static_cast<u16>(option_u32(c.name(), p.rest)));
    } else if (c.valued("--mem32")) {
      const AddressPair p = split_address(c.name(), c.value(), "--mem32 expects ADDRESS:VALUE");
      dc_write32(rt, p.address, option_u32(c.name(), p.rest));
    } else if (c.valued("--peek8")) {
      o.peek8.push_back(option_u32(c.name(), c.value()));
    } else if (c.valued("--peek16")) {
      o.peek16.push_back(option_u32(c.name(), c.value()));
    } else if (c.valued("--peek32")) {
      o.peek32.push_back(option_u32(c.name(), c.value()));
    } else if (c.valued("--sr")) {
      dc_write_sr(ctx, option_u32(c.name(), c.value()));
    } else if (c.valued("--gbr")) {
      ctx.gbr = option_u32(c.name(), c.value());
    } else if (c.valued("--vbr")) {
      ctx.vbr = option_u32(c.name(), c.value());
    } else if (c.valued("--ssr")) {
      ctx.ssr = option_u32(c.name(), c.value());
    } else if (c.valued("--spc")) {
      ctx.spc = option_u32(c.name(), c.value());
    } else if (c.valued("--sgr")) {
      ctx.sgr = option_u32(c.name(), c.value());
    } else if (c.valued("--dbr")) {
      ctx.dbr = option_u32(c.name(), c.value());
    } else if (c.register_option("--fr")) {
      // Fetched before the register number is examined, so a missing value is reported ahead of a
      // bad number. The argument text is unchanged by this, and register_number() still works.
      const std::string v = c.value();
      const i32 n = option_index(c.name(), c.register_number());
      if (n < 0 || n > 15) throw std::runtime_error("Runner FPU register must be FR0-FR15");
      dc_set_fr_float(ctx, static_cast<u8>(n), option_float(c.name(), v));
    } else if (c.register_option("--r")) {
      const std::string v = c.value();
      const i32 n = option_index(c.name(), c.register_number());
      // This check must come before the array access: register_option accepts a number of any
      // length or sign.
      if (n < 0 || n > 15) throw std::runtime_error("Runner register must be R0-R15");
      ctx.r[n] = option_u32(c.name(), v);
    } else if (c.valued("--fpul")) {
      ctx.fpul = option_u32(c.name(), c.value());
    } else if (c.valued("--fpscr")) {
      dc_write_fpscr(ctx, option_u32(c.name(), c.value()));
    } else {
      // Also reached by stray words that no option took as its value.
      throw std::runtime_error("Unknown runner option: " + c.arg());
    }
  }
}

// Call this after pass 2, whose results it reads from both o and rt. It throws on settings that do
// not fit together, and by then earlier steps have already changed rt.
u32 runner_apply_options(const RunnerOptions& o, SH4Context& ctx, DCRuntime& rt) {
  // Just a warning; the run goes on without a disc map.
  if (o.commercial_boot && o.disc_map.empty())
    std::cerr << "[GDROM] warning: no --disc-map supplied; disc reads will stop at first data request\n";
  if (!o.controller_profile.empty() && !dc_maple_load_controller_profile(rt, o.controller_profile))
    throw std::runtime_error("No se pudo cargar controller profile: " + o.controller_profile);
  if (o.host_input) {
    dc_maple_enable_host_input(rt, true);
    register_maple_host_overrides(rt, true);
  }
  rt.probe_start_burst = o.probe_start_burst ? 1 : 0;
  // Called even when no probe was requested, with every flag passed as it stands.
  register_probe_overrides(rt, o.probe_skip_audio, o.probe_no_input, o.probe_video_default, o.probe_a_then_start,
                           o.probe_start_burst);
  if (o.aica_kos_hle) dc_aica_enable_kos_hle(rt, true);
  if (o.aica_arm7) {
    // Boot slice, timer, divider and sync settings are handed over before the ARM7 is enabled, the
    // KOS defaults and capture length after it. Without --aica-arm7, this function passes none of
    // them on.
    dc_aica_set_arm7_boot_slice(rt, o.arm7_boot_slice);
    dc_aica_set_timer_div(rt, o.aica_timer_div);
    dc_aica_set_timer_rate(rt, o.aica_timer_rate_num, o.aica_timer_rate_den);
    dc_aica_set_sh4_div(rt, o.aica_sh4_div);
    dc_aica_set_pvr_sync(rt, o.aica_pvr_sync);
    dc_aica_enable_arm7(rt, true, o.arm7_slice);
    if (o.kos_aica_defaults) dc_aica_seed_kos_defaults(rt);
    if (o.aica_capture_ms != 0) dc_aica_set_capture_ms(rt, o.aica_capture_ms);
  }
  if (!o.aica_wav.empty()) dc_aica_set_wav_path(rt, o.aica_wav);
  if (!o.cdda_wav.empty()) dc_gdrom_set_cdda_wav_path(rt, o.cdda_wav);
  if (o.aica_play) dc_aica_set_host_playback(rt, true);
  if (o.pvr_frame_sync) dc_pvr_set_frame_sync(rt, true);
  if (o.pvr_profile) dc_pvr_set_profile(rt, true);
  if (o.perf_profile) dc_perf_set_profile(rt, true, o.perf_sample_stride);

  if (!o.pvr_dump_frames.empty()) {
    // the chosen frames replace the dump at every render start and at the end
    if (rt.pvr_dump_path.empty()) throw std::runtime_error("--pvr-dump-frames needs --pvr-dump=PATH with %u in it");
    // The frame list takes the path before the next call sets the plain dump path to empty;
    // swapping the two would lose it.
    dc_pvr_set_dump_frames(rt, rt.pvr_dump_path, o.pvr_dump_frames);
    dc_pvr_set_dump_path(rt, "");
  }
  rt.pvr_gpu = o.pvr_gpu ? 1 : 0;
  rt.pvr_gpu_readback = o.pvr_gpu_readback ? 1 : 0;
  rt.pvr_render_done_scheduled = o.pvr_render_done_scheduled ? 1 : 0;
  rt.pvr_mt = o.pvr_mt ? 1 : 0;
  // Must follow the four flags above: it receives nothing but rt, so it can only work from what is
  // already stored there.
  dc_pvr_refresh_fastpaths(rt);

  rt.tick_quantum = o.tick_batch;

  rt.fast_dispatch_requested = o.fast_dispatch ? 1 : 0;
  rt.direct_dispatch_requested = o.direct_dispatch ? 1 : 0;
  // The shortcuts are enabled only when tracing, the ABI audit, both code relocation fields and
  // the three hook targets are zero. With --fast-dispatch and --trace-calls, the request is
  // recorded as 1 but inline dispatch stays 0. If one of these fields changes later, the enabled
  // flags do not follow by themselves.
  const bool clear = rt.trace_calls == 0 && rt.sh4_abi_audit == 0 && rt.code_reloc_from == 0 && rt.code_reloc_to == 0 &&
                     rt.fb_hook_targets[0] == 0 && rt.fb_hook_targets[1] == 0 && rt.fb_hook_targets[2] == 0;
  rt.inline_dispatch_enabled = (o.fast_dispatch && clear) ? 1 : 0;
  rt.direct_link_enabled = (o.direct_dispatch && clear) ? 1 : 0;
  // Counts the update even when the flags keep their old values.
  rt.dispatch_flag_updates += 1;

  if (o.pvr_window)
    dc_pvr_enable_window(rt, std::string(kRunnerTitle) + " - PVR live", o.pvr_window_scale, o.pvr_window_interval,
                         o.pvr_window_throttle_ms, o.pvr_window_fps);
  // Stored before the device clock is enabled, so the limit is already in place at that point.
  rt.host_max_catchup = o.host_max_catchup;
  if (o.device_clock) dc_device_clock_enable(rt, true, o.device_clock_host);
  // Zero means no heartbeat.
  if (o.heartbeat_ms != 0) dc_diag_heartbeat_enable(rt, o.heartbeat_ms);
  if (o.host_window) dc_host_status_enable(rt, std::string(kRunnerTitle) + " - runner activo");

  // The normal boot returns here with the context as pass 2 left it; ctx.pc is not set on this
  // path.
  if (!o.direct_game_entry) return 0x8C008300u;
  if (!o.commercial_boot) throw std::runtime_error("--direct-game-entry requires --commercial-boot");
  // From here on the direct entry overrides options given earlier: values from --rN, --sr, --gbr,
  // --fpul and --fpscr are replaced. --vbr, --ssr, --spc, --sgr and --dbr are not assigned here.
  for (u32& r : ctx.r) r = 0;
  // R15 is the stack pointer by SH-4 convention, so it is set after the loop has cleared the
  // registers.
  ctx.r[15] = 0x8C00F400u;
  ctx.pr = 0x8C00E0B2u;
  ctx.gbr = 0x8C000000u;
  ctx.fpul = 0;
  dc_write_sr(ctx, 0x700000F0u);
  dc_write_fpscr(ctx, 0x40000u);
  // The same address goes into the context and back to the caller, so the two agree.
  ctx.pc = o.direct_game_entry_pc;
  std::cerr << "[MLV DIRECT-GAME] bypass bootstrap; entry=0x" << dc_hex_digits(o.direct_game_entry_pc) << "\n";
  return o.direct_game_entry_pc;
}

}  // namespace hollisend
