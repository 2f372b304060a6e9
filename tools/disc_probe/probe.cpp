/*
 * Runs the probe from its arguments to its exit code. probe_main has them parsed, then run opens
 * the image, reads the layout, finds the boot track, prints the report and writes the requested
 * outputs in a fixed order. Failures travel as exceptions back to probe_main, which turns them
 * into one error line and exit code 2. By then the report may be out already, and outputs written
 * before the failure are not removed.
 */
#include "tools/disc_probe/probe.h"

#include <exception>

#include "platform/file.h"
#include "tools/disc_common/disc_image.h"
#include "tools/disc_common/disc_map_writer.h"
#include "tools/disc_common/file_guard.h"
#include "tools/disc_common/iso9660.h"
#include "tools/disc_probe/probe_report.h"

namespace mlv_disc {

namespace {

constexpr const char* kUsage =
    "tamberlit 0.1.1 <image.cdi|image.iso> [--extract-boot=FILE] [--extract-ip=FILE] [--extract-disc-map=FILE] "
    "[--extract-file=NAME=FILE]\n";

bool take(const std::string& arg, const char* prefix, std::string& value) {
  const std::string p(prefix);
  // An argument shorter than the prefix compares unequal as well. A bare --extract-ip= matches
  // with an empty value, which run treats as not requested.
  if (arg.compare(0, p.size(), p) != 0) return false;
  value = arg.substr(p.size());
  return true;
}

ProbeOptions parse_probe_args(const std::vector<std::string>& args) {
  ProbeOptions o;
  // Needs at least one argument; probe_main answers an empty list with the usage text before it
  // gets here.
  o.image_path = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    if (take(a, "--extract-ip=", v)) {
      o.ip_out = v;
    } else if (take(a, "--extract-boot=", v)) {
      o.boot_out = v;
    } else if (take(a, "--extract-disc-map=", v)) {
      o.disc_map_out = v;
    } else if (take(a, "--extract-file=", v)) {
      // The split is at the first '=', so the output path may contain more of them: A.BIN=out=1
      // means name A.BIN and path out=1.
      const std::size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) throw DiscError("--extract-file expects NAME=FILE");
      o.extracts.push_back({v.substr(0, eq), v.substr(eq + 1)});
    } else {
      throw DiscError("Unknown option: " + a);
    }
  }
  return o;
}

// The image is only ever read: no output may replace it, nor anything at the
// output path that is not a plain file (a device, a FIFO, a link).
void check_output(const std::string& path, const std::string& image_path) {
  switch (check_output_path(path, {image_path})) {
    case OutputCheck::ok: return;
    case OutputCheck::is_input: throw DiscError("Output is the input image: " + path);
    case OutputCheck::not_regular: throw DiscError("Output exists and is not a regular file: " + path);
  }
}

void write_output(const std::string& path, const std::string& image_path, const std::vector<std::uint8_t>& bytes) {
  check_output(path, image_path);
  if (!platform::write_file_atomic(path, bytes.data(), bytes.size())) throw DiscError("Unable to create output");
}

int run(const ProbeOptions& o, std::ostream& out) {
  std::vector<NamedOutput> outputs = {
      {"--extract-ip=", o.ip_out}, {"--extract-boot=", o.boot_out}, {"--extract-disc-map=", o.disc_map_out}};
  // The label carries the requested name, so a clash message tells several --extract-file options
  // apart.
  for (const ExtractRequest& x : o.extracts) outputs.push_back({"--extract-file=" + x.name + "=", x.output_path});
  const std::string clash = same_output_clash(outputs);
  // Refused before the image is opened and before anything is written; otherwise a later output
  // would replace an earlier one.
  if (!clash.empty()) throw DiscError("Two outputs in one place: " + clash);
  FileImage image;
  if (!image.open(o.image_path)) throw DiscError("Unable to open input image");
  const DiscLayout layout = read_disc_layout(image);
  std::string why;
  const std::optional<ProbeResult> found = find_boot_track(image, layout, &why);
  if (!found)
    throw DiscError("No supported Dreamcast boot track/ISO9660 filesystem found" + (why.empty() ? "" : ": " + why));
  const ProbeResult& r = *found;
  print_probe_report(out, o.image_path, image.size(), layout, r);

  if (!o.ip_out.empty()) {
    write_output(o.ip_out, o.image_path, r.ip_bin);
    out << "[OK] IP.BIN -> " << o.ip_out << "\n";
  }
  if (!o.boot_out.empty()) {
    write_output(o.boot_out, o.image_path, r.boot_file);
    out << "[OK] " << r.boot_filename << " -> " << o.boot_out << "\n";
  }
  if (!o.disc_map_out.empty()) {
    // The map does not go through write_output, so the path check has to be made here.
    check_output(o.disc_map_out, o.image_path);
    write_disc_map_v2(o.disc_map_out, o.image_path, layout.tracks, r);
    out << "[OK] Disc map V2 -> " << o.disc_map_out << "\n";
  }
  const ProbeTrack& boot = layout.tracks[r.track_index];
  for (const ExtractRequest& x : o.extracts) {
    const IsoRootEntry* e = find_root_entry(r.root_entries, x.name);
    if (!e || e->is_directory) throw DiscError("Root file not found: " + x.name);
    // The entry's address must be turned into a sector with the base and the reading that the scan
    // settled on, and read from the same track.
    const std::vector<std::uint8_t> bytes =
        read_track_user_data(image, boot, iso_track_sector(boot, r.iso_base, e->lba, r.absolute_extents), e->size);
    // Thrown before write_output, so a file that cannot be read whole leaves no truncated output
    // behind.
    if (bytes.size() < e->size)
      throw DiscError("Unable to read complete root file: " + x.name + " (" +
                      extent_text(boot, iso_track_sector(boot, r.iso_base, e->lba, r.absolute_extents), e->size) + ")");
    write_output(x.output_path, o.image_path, bytes);
    out << "[OK] " << e->name << " -> " << x.output_path << " (" << bytes.size() << " bytes)\n";
  }
  out << "\n[OK] Native Dreamcast commercial disc recognized.\n";
  return 0;
}

}  // namespace

int probe_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    out << kUsage;
    return 1;
  }
  try {
    return run(parse_probe_args(args), out);
  } catch (const std::exception& e) {
    // Pushes out the buffered report first, so that the error line follows it when both streams
    // share a terminal.
    out.flush();
    err << "[tamberlit ERROR] " << e.what() << "\n";
    return 2;
  }
}

}  // namespace mlv_disc
