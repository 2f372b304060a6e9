// Entry learning: which new entries are boot-image code (seed lines for the
// next translation) and which exist only at run time (comment lines, and
// page snapshots when dynamic capture is on).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/file.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/log.h"
#include "runtime/dispatch/interp_internal.h"
#include "tools/disc_common/fnv1a.h"

namespace maltavane_generated {
namespace {

// Records addresses that had to be interpreted, so that a later translation can cover them. Each
// noted entry is compared with the boot image: matching code becomes an active seed line, other
// code a comment line and, with capture on, a snapshot of its 4 KiB page. Known entries are read
// from the seed file once, before the first new one is judged, so a restart does not append them
// again. File failures are reported or ignored, and interpretation goes on.
constexpr u64 kMaxSnapshots = 64;
constexpr u64 kMaxSnapshotsPerEntry = 4;
constexpr u32 kPageBytes = 4096;
constexpr u32 kConsoleLines = 12;

const char* const kSeedHeader[4] = {
    "# Maltavane - SH-4 entrypoints learned by the interpreter fallback.",
    "# Active lines (0x...) match the boot image and are passed to the recompiler",
    "# as --seed-file on the next SH-4 preparation. '# runtime-code' lines only",
    "# exist in memory at runtime (overlays/generated code) and stay interpreted.",
};

std::string hex_digits(u64 v, int width) {
  char b[24];
  std::snprintf(b, sizeof b, "%0*llX", width, static_cast<unsigned long long>(v));
  return b;
}

// Up to 32 bytes at the entry unchanged since the boot image was loaded.
bool matches_reference(const DCRuntime& rt, const SH4InterpState& s, u32 address) {
  if (!s.has_reference || !dc_is_main_ram(address) || !dc_is_main_ram(s.reference_base)) return false;
  // Both addresses become RAM offsets first, so the mirror used for the call does not matter. The
  // signed difference lets an address below the image show up as negative.
  const i64 off = static_cast<i64>(dc_ram_offset(address)) - static_cast<i64>(dc_ram_offset(s.reference_base));
  const i64 len = static_cast<i64>(s.reference_image.size());
  if (off < 0 || off >= len) return false;
  // Near the end of the image fewer bytes are compared: 10 bytes before the end, n is 10. Under 2
  // bytes there is no whole instruction to compare, so the answer is false.
  const i64 n = std::min<i64>(32, len - off);
  if (n < 2 || dc_ram_offset(address) + n > kRamSize) return false;
  return std::memcmp(rt.ram.data() + dc_ram_offset(address), s.reference_image.data() + off,
                     static_cast<std::size_t>(n)) == 0;
}

// Reads a hexadecimal number after "0x" as strtoull with base 16 would; false
// when it does not fit in 32 bits.
bool parse_seed_value(const std::string& text, u32& out) {
  // strtoull sets errno only on failure, so an old ERANGE would otherwise reject a good value.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
  if (errno == ERANGE || v > 0xFFFFFFFFull) return false;
  out = static_cast<u32>(v);
  return true;
}

void load_seeds(SH4InterpState& s) {
  if (s.seeds_loaded) return;
  // Set before the file is opened, so a missing file is not tried again for this state.
  s.seeds_loaded = 1;
  if (s.seed_path.empty()) return;
  std::FILE* f = platform::open_file(s.seed_path, "r");
  if (!f) return;
  std::string line;
  auto take_line = [&s](std::string& l) {
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (l.size() < 2) return;
    const std::size_t pos = l.find("0x");
    if (pos == std::string::npos) return;
    const std::size_t hash = l.find('#');
    if (hash != std::string::npos) {
      // Comment lines are skipped unless they carry the runtime-code mark, whose addresses also
      // count as known. The header's "(0x...)" line is dropped here, while in "0x8C010000  #
      // caller=0x8C020000" the first number is the entry and is kept.
      const bool runtime_line = l.size() >= 12 && l.find("runtime-code") != std::string::npos;
      if (!runtime_line && hash < pos) return;
    }
    u32 v = 0;
    if (parse_seed_value(l.substr(pos), v)) s.known_entries.insert(v);
  };
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) {
    // fgets returns at most 511 characters, so pieces are joined until a newline arrives. A last
    // line without one is taken after the loop.
    line += buf;
    if (!line.empty() && line.back() == '\n') {
      take_line(line);
      line.clear();
    }
  }
  if (!line.empty()) take_line(line);
  std::fclose(f);
}

void append_seed_line(SH4InterpState& s, const std::string& line, bool new_file) {
  if (s.seed_path.empty() || s.seed_write_failed) return;
  std::FILE* f = platform::open_file(s.seed_path, "a");
  if (!f) {
    // One failed open stops later writes for this state, so the warning appears once.
    s.seed_write_failed = 1;
    dc_log_eprintf("[MLV SH4-INTERP] WARNING: cannot write seed file %s\n", s.seed_path.c_str());
    return;
  }
  if (new_file)
    for (const char* h : kSeedHeader) std::fprintf(f, "%s\n", h);
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

bool seed_file_missing(const SH4InterpState& s) {
  if (s.seed_path.empty()) return false;
  std::FILE* f = platform::open_file(s.seed_path, "r");
  if (!f) return true;
  std::fclose(f);
  return false;
}

void capture_snapshot_checked(DCRuntime& rt, SH4InterpState& s, u32 entry) {
  if (!s.dynamic_aot || s.snapshot_dir.empty() || s.snapshots_written >= kMaxSnapshots) return;
  if (!dc_is_main_ram(entry) || (entry & 1u)) return;
  // The per-entry count grows only after a snapshot is written, so failures and files that already
  // exist use up none of the 4 allowed.
  u64& per_entry = s.snapshots_per_entry[entry];
  if (per_entry >= kMaxSnapshotsPerEntry) return;
  const u32 page = entry & 0xFFFFF000u;
  if (!dc_is_main_ram(page) || dc_ram_offset(page) + kPageBytes > kRamSize) return;
  const u8* bytes = rt.ram.data() + dc_ram_offset(page);
  // The hash is part of the file name: the same page contents give the same name and are skipped
  // below, while changed code at the same entry gets a new file.
  const u64 hash = mlv_disc::fnv1a64(bytes, kPageBytes);
  const std::string name =
      "snapshot_" + hex_digits(entry, 8) + "_" + hex_digits(page, 8) + "_" + hex_digits(hash, 16) + ".bin";
  if (!platform::make_directories(s.snapshot_dir)) {
    if (s.trace) dc_log_eprintf("[MLV SH4-DYNAMIC] capture failed: cannot create %s\n", s.snapshot_dir.c_str());
    return;
  }
  const std::string path = s.snapshot_dir + "/" + name;
  if (platform::file_exists(path)) return;
  std::string tmp;
  // Written to a temporary file and renamed at the end, so a failed write leaves no partial
  // snapshot under the final name.
  std::FILE* f = platform::create_temp_beside(path, tmp) ? platform::open_file(tmp, "wb") : nullptr;
  if (!f) {
    if (!tmp.empty()) platform::remove_file(tmp);
    if (s.trace)
      dc_log_eprintf("[MLV SH4-DYNAMIC] capture failed: cannot open a temporary file for %s\n", path.c_str());
    return;
  }
  const bool written = std::fwrite(bytes, 1, kPageBytes, f) == kPageBytes;
  // Buffered bytes may reach the disk only on close, so a failing fclose counts as a failed write.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    platform::remove_file(tmp);
    if (s.trace) dc_log_eprintf("[MLV SH4-DYNAMIC] capture failed: cannot write %s\n", tmp.c_str());
    return;
  }
  if (!platform::rename_replace(tmp, path)) {
    platform::remove_file(tmp);
    if (s.trace) dc_log_eprintf("[MLV SH4-DYNAMIC] capture failed: cannot rename %s\n", tmp.c_str());
    return;
  }
  s.snapshots_written += 1;
  per_entry += 1;
  dc_log_eprintf("[MLV SH4-DYNAMIC] captured entry=%s base=%s bytes=%u file=%s\n", interp_hex8(entry).c_str(),
                 interp_hex8(page).c_str(), kPageBytes, name.c_str());
}

void capture_snapshot(DCRuntime& rt, SH4InterpState& s, u32 entry) {
  try {
    capture_snapshot_checked(rt, s, entry);
  } catch (const std::exception& e) {
    if (s.trace) dc_log_eprintf("[MLV SH4-DYNAMIC] capture failed: %s\n", e.what());
  }
}

}  // namespace

bool dc_sh4_interp_boot_image_code(DCRuntime& rt, u32 address) {
  return matches_reference(rt, interp_state_for(rt), address);
}

void dc_sh4_interp_note_entry(DCRuntime& rt, u32 entry, u32 caller) {
  SH4InterpState& s = interp_state_for(rt);
  if (s.resume_points.count(entry)) return;
  load_seeds(s);
  const bool matches = matches_reference(rt, s, entry);
  // Comes before the known-entry test, so an entry already in the seed file can still be captured
  // when its page holds new code.
  if (!matches) capture_snapshot(rt, s, entry);
  s.stats.entries += 1;
  if (!s.known_entries.insert(entry).second) return;

  const bool boot_code = dc_is_main_ram(entry) && matches;
  // Seeds are written in the 0x8C form whichever mirror was called: RAM offset 0x10000 becomes
  // 0x8C010000.
  const u32 written = dc_is_main_ram(entry) ? (0x8C000000u | dc_ram_offset(entry)) : entry;
  // Must be asked before the append, which creates the file and would hide that the header is
  // still due.
  const bool new_file = seed_file_missing(s);
  std::string line;
  if (boot_code) {
    s.stats.seeds_written += 1;
    line = interp_hex8(written) + "  # caller=" + interp_hex8(caller);
  } else {
    s.stats.runtime_code += 1;
    line = "# runtime-code " + interp_hex8(entry) + " caller=" + interp_hex8(caller) +
           (s.has_reference ? " (bytes differ from boot image)" : " (no boot image reference)");
  }
  append_seed_line(s, line, new_file);

  // Without trace, the first 12 new entries are printed and the twelfth is followed by a closing
  // notice; with trace, printing goes on without that limit.
  if (s.trace || s.console_lines < kConsoleLines) {
    s.console_lines += 1;
    dc_log_eprintf("[MLV SH4-INTERP] %s%s from %s%s\n", boot_code ? "new entry " : "runtime code ",
                   interp_hex8(entry).c_str(), interp_hex8(caller).c_str(),
                   boot_code ? " -> interpreted now, AOT seed saved" : " -> interpreted (not in boot image)");
    if (!s.trace && s.console_lines == kConsoleLines) {
      std::string tail = "[MLV SH4-INTERP] further new entries are logged only to the seed file";
      if (!s.seed_path.empty()) tail += " " + s.seed_path;
      dc_log_eprintf("%s\n", tail.c_str());
    }
  }
}

}  // namespace maltavane_generated
