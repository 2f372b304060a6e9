/*
 * Turns a disc's IP.BIN and its boot executable into two outputs: the boot file in plain, loadable
 * form and a combined image with IP.BIN in front of it. Arguments are parsed into options, then
 * both inputs are sized, read, and checked before the mode decides whether the boot bytes are
 * descrambled or passed through. Outputs are checked against the inputs and written through
 * temporary files, and a report follows once they are in place. Failures travel as exceptions up
 * to the entry point, which turns them into an exit code.
 */
#include "tools/boot_prepare/boot_prepare.h"

#include <cstdio>
#include <stdexcept>

#include "platform/file.h"
#include "runtime/core/hex.h"
#include "tools/disc_common/descramble.h"
#include "tools/disc_common/file_guard.h"
#include "tools/disc_common/fnv1a.h"

namespace mlv_disc {

namespace {

constexpr const char* kUsage =
    "coristane 0.0.170 <IP.BIN> <DISC_BOOT.BIN> [--mode=auto|gdrom|selfboot] [--boot-out=FILE] "
    "[--combined-out=FILE]\n";
// 32768 is 0x8000, so an image based at 0x8C008000 puts the boot file at 0x8C010000. From there to
// the end of RAM at 0x8D000000 leaves 16711680 bytes, the limit computed below.
constexpr std::size_t kIpBinBytes = 32768;
// The bootstrap image (IP.BIN and the boot file) is loaded at 0x8C008000 and
// must fit main RAM (16 MiB from 0x8C000000).
constexpr std::uint64_t kMaxBootBytes = 0x1000000 - 0x8000 - kIpBinBytes;

using Error = std::runtime_error;

// The value is set when the prefix matches and left untouched otherwise. The prefix carries its
// "=", so "--boot-out=a.bin" yields "a.bin" and "--boot-out=" yields an empty string.
bool take(const std::string& arg, const char* prefix, std::string& value) {
  const std::string p(prefix);
  if (arg.compare(0, p.size(), p) != 0) return false;
  value = arg.substr(p.size());
  return true;
}

// Needs at least two arguments, which the entry point checks before calling. Options are matched
// exactly and case-sensitively; when one is repeated, the last wins.
BootPrepareOptions parse_boot_prepare_args(const std::vector<std::string>& args) {
  BootPrepareOptions o;
  o.ip_path = args[0];
  o.boot_path = args[1];
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    if (a == "--mode=auto")
      o.mode = BootMode::Auto;
    else if (a == "--mode=gdrom")
      o.mode = BootMode::Gdrom;
    else if (a == "--mode=selfboot")
      o.mode = BootMode::Selfboot;
    else if (take(a, "--boot-out=", v))
      o.boot_out = v;
    else if (take(a, "--combined-out=", v))
      o.combined_out = v;
    else
      throw Error("unknown option: " + a);
  }
  return o;
}

std::string hex8(std::uint32_t v) { return maltavane_generated::dc_hex_digits(v, 8); }

}  // namespace

// Strips padding from the end alone, so leading and inner blanks stay. "GD-ROM1/1" followed by
// seven spaces in a 16-byte field moves end from 16 to 9; a field of nothing but padding gives an
// empty string.
std::string trim_device_field(const std::uint8_t* bytes, std::size_t n) {
  std::size_t end = n;
  while (end > 0) {
    const std::uint8_t c = bytes[end - 1];
    if (c != ' ' && c != 0 && c != '\r' && c != '\n') break;
    --end;
  }
  return std::string(reinterpret_cast<const char*>(bytes), end);
}

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
  // a folder, FIFO or device is no file to read whole
  std::FILE* f = is_regular_input(path) ? platform::open_file(path, "rb") : nullptr;
  if (!f) throw Error("unable to open: " + path);
  const std::int64_t size = platform::file_length(f);
  if (size < 0) {
    std::fclose(f);
    throw Error("unable to size: " + path);
  }
  std::vector<std::uint8_t> bytes;
  // A failed allocation must still close the handle, since a raw FILE pointer has no destructor to
  // do it.
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (...) {
    std::fclose(f);
    throw;
  }
  // An empty file counts as read without calling fread. A short read is a failure, so callers
  // never get a partly filled buffer.
  const bool ok =
      size == 0 || (platform::file_seek(f, 0) && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size());
  std::fclose(f);
  if (!ok) throw Error("read failed: " + path);
  return bytes;
}

namespace {

// Writes the bytes to a new temporary file beside path; its name.
std::string write_beside(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string parent = platform::parent_directory(path);
  std::string why;
  if (!parent.empty() && !platform::make_directories(parent, &why))
    throw Error("create_directories: " + why + ": \"" + parent + "\"");
  if (path.empty() || platform::is_directory(path)) throw Error("unable to create: " + path);
  std::string tmp;
  if (!platform::create_temp_beside(path, tmp)) throw Error("unable to create: " + path);
  std::FILE* f = platform::open_file(tmp, "wb");
  if (!f) {
    platform::remove_file(tmp);
    throw Error("unable to create: " + path);
  }
  // fflush and fclose stand on the left of && so that they run even after an earlier failure: the
  // file is closed in every case, and an error that appears when buffered data is flushed still
  // counts.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    platform::remove_file(tmp);
    throw Error("write failed: " + path);
  }
  return tmp;
}

// The outputs are all written beside their targets first; only when every
// one is whole are they renamed over their targets, so a full disk or a
// folder that cannot be made leaves every target as it was.
void write_all(const std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>>& outputs) {
  // a target that cannot be written (read-only, immutable) is found before
  // any other is replaced; opening it to append changes nothing in it
  for (const auto& [path, bytes] : outputs) {
    // A target that does not exist yet has nothing to probe, and opening it to append would create
    // it.
    if (platform::path_kind(path) != platform::PathKind::regular) continue;
    std::FILE* f = platform::open_file(path, "ab");
    if (!f) throw Error("output cannot be replaced: " + path);
    std::fclose(f);
  }
  // Runs parallel to outputs: temps[i] holds the bytes meant for outputs[i].first.
  std::vector<std::string> temps;
  try {
    for (const auto& [path, bytes] : outputs) temps.push_back(write_beside(path, *bytes));
  } catch (...) {
    // The list holds the files already completed; write_beside removes its own temporary file when
    // a write fails.
    for (const std::string& t : temps) platform::remove_file(t);
    throw;
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (platform::rename_replace(temps[i], outputs[i].first)) continue;
    // Temporary files before i have already been renamed onto their targets, so cleanup starts at
    // the one that failed.
    for (std::size_t k = i; k < temps.size(); ++k) platform::remove_file(temps[k]);
    throw Error("unable to create: " + outputs[i].first);
  }
}

// An input's size before it is read: it must open as a regular file.
std::uint64_t input_size(const std::string& path, std::uint64_t max) {
  std::uint64_t size = 0;
  // Other results are not errors here: run compares the returned size with its own limits and
  // gives a more exact message.
  if (platform::check_input_file(path, max, &size) == platform::InputCheck::unavailable)
    throw Error("unable to open: " + path);
  return size;
}

}  // namespace

void write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes) { write_all({{path, &bytes}}); }

namespace {

int run(const BootPrepareOptions& o, std::ostream& out) {
  const std::string clash = same_output_clash({{"--boot-out=", o.boot_out}, {"--combined-out=", o.combined_out}});
  if (!clash.empty()) throw Error("two outputs in one place: " + clash);
  // The sizes are checked before anything is read: a huge file is never read whole.
  const std::uint64_t ip_size = input_size(o.ip_path, kIpBinBytes);
  const std::uint64_t boot_size = input_size(o.boot_path, kMaxBootBytes);
  if (ip_size != kIpBinBytes) throw Error("IP.BIN must be exactly 32768 bytes for the console bootstrap image");
  if (boot_size == 0) throw Error("boot image is empty");
  if (boot_size > kMaxBootBytes)
    throw Error("boot image is larger than main RAM holds after IP.BIN (" + std::to_string(kMaxBootBytes) +
                " bytes at most): " + o.boot_path);
  const std::vector<std::uint8_t> ip = read_whole_file(o.ip_path);
  const std::vector<std::uint8_t> disc_boot = read_whole_file(o.boot_path);
  // Checked again on the bytes actually read, because a file can change between sizing and
  // reading. The device field below relies on the full length.
  if (ip.size() != kIpBinBytes) throw Error("IP.BIN must be exactly 32768 bytes for the console bootstrap image");
  if (disc_boot.empty()) throw Error("boot image is empty");

  const std::string device = trim_device_field(ip.data() + 32, 16);
  BootMode mode = o.mode;
  // Auto looks for "GD-ROM" anywhere in the 16 bytes at offset 32. "GD-ROM1/1" selects
  // pass-through; "CD-ROM1/1" or a blank field selects descrambling.
  if (mode == BootMode::Auto) mode = device.find("GD-ROM") != std::string::npos ? BootMode::Gdrom : BootMode::Selfboot;
  const std::vector<std::uint8_t> prepared = mode == BootMode::Selfboot ? descramble_self_boot(disc_boot) : disc_boot;
  std::vector<std::uint8_t> combined;
  combined.reserve(ip.size() + prepared.size());
  // IP.BIN must come first and at its full 32768 bytes, since that places the boot code at offset
  // 0x8000, matching the load address reported below.
  combined.insert(combined.end(), ip.begin(), ip.end());
  combined.insert(combined.end(), prepared.begin(), prepared.end());

  // Both outputs are checked before either is written, so a path that names an input is refused
  // while that input is still intact.
  for (const std::string* p : {&o.boot_out, &o.combined_out}) {
    switch (check_output_path(*p, {o.ip_path, o.boot_path})) {
      case OutputCheck::ok: break;
      case OutputCheck::is_input: throw Error("output is an input: " + *p);
      case OutputCheck::not_regular: throw Error("output exists and is not a regular file: " + *p);
    }
  }
  write_all({{o.boot_out, &prepared}, {o.combined_out, &combined}});

  // Taken from the resolved mode, so the report shows what Auto chose.
  const bool gdrom = mode == BootMode::Gdrom;
  out << "Maltavane Commercial Boot Prepare 0.0.170\n" << std::string(46, '=') << "\n";
  out << "IP.BIN bytes:          " << ip.size() << "\n";
  out << "Device field:          " << device << "\n";
  out << "Boot mode:             " << (gdrom ? "GD-ROM / pass-through" : "MIL-CD selfboot / descramble") << "\n";
  out << "Disc boot bytes:       " << disc_boot.size() << "\n";
  out << "Prepared boot bytes:   " << prepared.size() << "\n";
  out << "Combined image bytes:  " << combined.size() << "\n";
  out << "Combined base:         0x8C008000\n";
  // The entry lies 0x300 bytes into the combined image. P1 and P2 are the SH-4's cached and
  // uncached views of the same physical memory.
  out << "Bootstrap entry:       0x8C008300 (P1 canonical of BIOS P2 0xAC008300)\n";
  out << "Game load address:     0x8C010000\n";
  // In pass-through mode this hash equals the prepared one, as the bytes are identical.
  out << "Disc boot FNV1a:       0x" << hex8(fnv1a32(disc_boot.data(), disc_boot.size())) << "\n";
  out << "Prepared FNV1a:        0x" << hex8(fnv1a32(prepared.data(), prepared.size())) << "\n";
  out << "BOOT.BIN:              " << o.boot_out << "\n";
  out << "BOOTSTRAP.BIN:         " << o.combined_out << "\n\n";
  out << (gdrom ? "[OK] Retail GD-ROM executable preserved byte-for-byte and IP.BIN bootstrap prepended.\n"
                : "[OK] Self-boot executable descrambled and IP.BIN bootstrap prepended.\n");
  return 0;
}

}  // namespace

// Returns 0 on success, 1 after printing the usage for too few arguments, and 2 for any standard
// exception, including an unknown option.
int boot_prepare_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) {
    out << kUsage;
    return 1;
  }
  try {
    return run(parse_boot_prepare_args(args), out);
  } catch (const std::exception& e) {
    // Flushed first so that report text already written appears before the error when both streams
    // share a terminal.
    out.flush();
    err << "[coristane ERROR] " << e.what() << "\n";
    return 2;
  }
}

}  // namespace mlv_disc
