// sh4_translate: translates a guest program into the C++ of a game module.
//
//   sh4_translate --image prog.bin --base 0x8C010000 --entry 0x8C010000 [--entry A ...]
//                 [--seed-file seeds.txt] [--runtime-owned A[-B] ...] [--no-default-runtime-owned]
//                 --out DIR --prefix NAME --namespace NS [--parts N] [--no-fuse] [--no-fast-fpu]
//                 [--no-mode-forms] [--no-inline-memory] [--no-register-locals] [--no-counted-calls]
//                 [--no-counted-branches] [--no-counted-jumps] [--image-array]
//                 [--shared-tick-blocks N] [--tick-path-blocks N] [--piece-blocks N] [--sync-blocks N]
//                 [--inline-leaves N]
//                 [--stamp FILE] [--summary FILE]
//
// The last lines printed name what the translation leaves to the interpreter
// (--summary writes the whole lists to a file).
//
// Files are rewritten only when their content changes. Any error names the
// routine and guest address where it can and ends the program with status 1.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "tools/sh4_translate/emit.h"

using namespace sh4_translate;

namespace {

u32 parse_u32(const std::string& flag, const std::string& s) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (s.empty() || *end != 0 || v > 0xFFFFFFFFull) throw TranslateError("bad number for " + flag + ": " + s);
  return static_cast<u32>(v);
}

// Writes path only when its content differs; true when written.
bool write_if_changed(const std::filesystem::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == text) return false;
    }
  }
  // A temporary name of this write's own (64 random bits), never one that
  // exists: parallel builds and a user's own files are left alone.
  std::random_device rd;
  std::filesystem::path tmp;
  std::error_code ec;
  do {
    char suffix[32];
    const unsigned long long id = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    std::snprintf(suffix, sizeof suffix, ".%016llX.tmp", id);
    tmp = path.string() + suffix;
  } while (std::filesystem::exists(tmp, ec));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw TranslateError("cannot write " + tmp.string());
    out << text;
    if (!out.flush()) {
      out.close();
      std::filesystem::remove(tmp, ec);
      throw TranslateError("cannot write " + tmp.string());
    }
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    throw TranslateError("cannot replace " + path.string() + ": " + ec.message());
  }
  return true;
}

// One kind of what is left to the interpreter: its count and, on the console,
// its first addresses.
std::string left_line(const char* what, const std::vector<u32>& list, std::size_t shown) {
  std::string s = "  " + std::to_string(list.size()) + " " + what;
  for (std::size_t i = 0; i < list.size() && i < shown; ++i) s += (i ? " " : ": ") + hex8(list[i]);
  if (list.size() > shown) s += " ...";
  return s + "\n";
}

std::string left_text(const LeftToInterpreter& left, std::size_t shown) {
  return left_line("indirect calls and jumps resolved only at run time", left.indirect, shown) +
         left_line("jump tables not recognised", left.tables, shown) +
         left_line("addresses reached only through pointers (code or data)", left.pointers, shown) +
         left_line("instructions handed to the interpreter", left.handoffs, shown);
}

int run(int argc, char** argv) {
  std::string image_path, out_dir, stamp, summary;
  std::vector<std::string> seed_paths;
  u32 base = 0;
  bool have_base = false, default_owned = true;
  std::vector<u32> entries;
  Options opt;
  ModuleOutput mo;
  std::vector<std::pair<u32, u32>> owned;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw TranslateError(a + " needs a value");
      return argv[++i];
    };
    if (a == "--image")
      image_path = value();
    else if (a == "--base") {
      base = parse_u32(a, value());
      have_base = true;
    } else if (a == "--entry")
      entries.push_back(parse_u32(a, value()));
    else if (a == "--seed-file")
      seed_paths.push_back(value());
    else if (a == "--runtime-owned") {
      const std::string v = value();
      const std::size_t dash = v.find('-');
      const u32 lo = parse_u32(a, v.substr(0, dash));
      const u32 hi = dash == std::string::npos ? lo : parse_u32(a, v.substr(dash + 1));
      if (hi < lo) throw TranslateError("empty range for --runtime-owned: " + v);
      owned.emplace_back(lo, hi);
    } else if (a == "--no-default-runtime-owned")
      default_owned = false;
    else if (a == "--out")
      out_dir = value();
    else if (a == "--prefix")
      mo.prefix = value();
    else if (a == "--namespace")
      mo.ns = value();
    else if (a == "--parts")
      mo.parts = parse_u32(a, value());
    else if (a == "--no-fuse")
      opt.fuse = false;
    else if (a == "--no-fast-fpu")
      opt.fast_fpu = false;
    else if (a == "--no-mode-forms")
      opt.mode_forms = false;
    else if (a == "--shared-tick-blocks")
      opt.shared_tick_blocks = parse_u32(a, value());
    else if (a == "--tick-path-blocks")
      opt.tick_path_blocks = parse_u32(a, value());
    else if (a == "--piece-blocks")
      opt.piece_blocks = parse_u32(a, value());
    else if (a == "--sync-blocks")
      opt.sync_blocks = parse_u32(a, value());
    else if (a == "--no-inline-memory")
      opt.inline_memory = false;
    else if (a == "--no-register-locals")
      opt.register_locals = false;
    else if (a == "--no-counted-calls")
      opt.counted_calls = false;
    else if (a == "--no-counted-branches")
      opt.counted_branches = false;
    else if (a == "--no-counted-jumps")
      opt.counted_jumps = false;
    else if (a == "--inline-leaves")
      opt.inline_leaves = parse_u32(a, value());
    else if (a == "--image-array")
      mo.image_array = true;
    else if (a == "--stamp")
      stamp = value();
    else if (a == "--summary")
      summary = value();
    else
      throw TranslateError("unknown argument " + a);
  }
  if (image_path.empty() || !have_base || out_dir.empty() || mo.prefix.empty() || mo.ns.empty())
    throw TranslateError("--image, --base, --out, --prefix and --namespace are required");
  if (mo.parts == 0 || mo.parts > 256) throw TranslateError("--parts must lie from 1 to 256");
  // The runtime registers these itself (the native debug print and the BIOS
  // routines); translated code never links to them directly.
  if (default_owned) {
    opt.runtime_owned.emplace_back(0x8C010040u, 0x8C010040u);
    opt.runtime_owned.emplace_back(0x8C001000u, 0x8C0010F0u);
  }
  for (const auto& r : owned) opt.runtime_owned.push_back(r);

  const GuestImage img = load_image(image_path, base);
  for (const std::string& seed_path : seed_paths) {
    for (u32 s : load_seed_file(seed_path)) {
      if ((s & 1u) || !img.contains(s, 2)) {
        std::cerr << "sh4_translate: warning: seed " << hex8(s) << " lies outside the image; skipped\n";
        continue;
      }
      entries.push_back(s);
    }
  }
  if (entries.empty()) throw TranslateError("no entry points given");

  const Program prog = analyse(img, entries, opt);
  for (const std::string& w : prog.warnings) std::cerr << "sh4_translate: warning: " << w << "\n";
  const std::vector<OutputFile> files = emit_module(prog, mo);

  std::filesystem::create_directories(out_dir);
  unsigned written = 0;
  for (const OutputFile& f : files)
    written += write_if_changed(std::filesystem::path(out_dir) / f.name, f.text) ? 1 : 0;
  if (!stamp.empty()) {
    std::ofstream s(stamp, std::ios::trunc);
    s << "translated\n";
  }
  u64 pairs = 0;
  for (const auto& [start, r] : prog.routines) pairs += r.blocks.size();
  std::cout << "sh4_translate: " << mo.prefix << ": " << prog.routines.size() << " routines, " << pairs
            << " registrations, " << files.size() << " files (" << written << " rewritten)\n";
  const LeftToInterpreter left = left_to_interpreter(prog);
  std::cout << "sh4_translate: " << mo.prefix << ": left to the interpreter:\n" << left_text(left, 8);
  if (!summary.empty()) {
    std::ofstream f(summary, std::ios::trunc);
    f << mo.prefix << ": left to the interpreter:\n" << left_text(left, static_cast<std::size_t>(-1));
    if (!f.flush()) throw TranslateError("cannot write " + summary);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "sh4_translate: error: " << e.what() << "\n";
    return 1;
  }
}
