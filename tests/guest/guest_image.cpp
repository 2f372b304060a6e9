/*
 * Reads a guest program and its symbols from disk, runs one of its routines and hands back the
 * words it wrote, and parses the result lines such words are compared with. One loaded image
 * serves many runs, since each run puts the image back and clears the output area first. Failures
 * are thrown, not returned.
 */
#include "guest_image.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace guest_test {

using namespace maltavane_generated;

GuestImage load_guest_image(const std::string& dir, const std::string& name) {
  GuestImage img;
  std::ifstream bin(dir + "/" + name + ".bin", std::ios::binary);
  // A missing file reads as empty, so the one check below covers both cases.
  img.bytes.assign(std::istreambuf_iterator<char>(bin), std::istreambuf_iterator<char>());
  if (img.bytes.empty()) throw std::runtime_error("cannot read guest image " + dir + "/" + name + ".bin");
  std::ifstream syms(dir + "/" + name + ".syms");
  if (!syms) throw std::runtime_error("cannot read guest symbols " + dir + "/" + name + ".syms");
  std::string line;
  while (std::getline(syms, line)) {
    std::istringstream ls(line);
    std::string addr, kind, sym;
    if (!(ls >> addr >> kind >> sym)) continue;
    const u32 a = static_cast<u32>(std::stoul(addr, nullptr, 16));
    img.symbols[sym] = a;
    // SH-4 instructions are two bytes long and aligned, so an odd text address cannot be a
    // function's entry.
    if ((kind == "T" || kind == "t") && (a & 1u) == 0) img.functions.push_back(a);
  }
  return img;
}

std::map<std::string, std::vector<u32>> read_result_lines(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read results " + path);
  std::map<std::string, std::vector<u32>> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string name, count;
    if (!(ls >> name >> count)) continue;
    std::vector<u32> words;
    std::string w;
    while (ls >> w) words.push_back(static_cast<u32>(std::stoul(w, nullptr, 16)));
    // The count is hex like the words: "10" promises sixteen. It is checked here and not kept
    // among them.
    if (words.size() != std::stoul(count, nullptr, 16))
      throw std::runtime_error("truncated result line for " + name + " in " + path);
    out[name] = std::move(words);
  }
  return out;
}

std::vector<u32> run_guest_routine(DCRuntime& rt, const GuestImage& image, u32 routine, SH4Context* final_ctx) {
  dc_load_bytes(rt, kLoadAddress, image.bytes.data(), image.bytes.size());
  // Cleared so that words a routine counts but does not write read as zero, not as an earlier
  // run's results.
  dc_zero_bytes(rt, kOutAddress, 0x40000);
  // Until the dispatcher sends unregistered main-RAM targets to the
  // interpreter itself, name every guest function as interpreted code.
  for (u32 f : image.functions) rt.register_target(f, dc_sh4_interp_function);
  SH4Context ctx{};
  ctx.sr = 0x40000000u;
  dc_write_fpscr(ctx, 0x00040001u);
  // The SH C convention passes the first two arguments in R4 and R5 and returns the result, here
  // the word count, in R0.
  ctx.r[4] = kOutAddress;
  ctx.r[5] = routine;
  ctx.r[15] = kStackTop;
  ctx.pr = kHostSentinel;
  ctx.pc = kHostSentinel;
  call_recompiled(ctx, rt, image.symbols.at("guest_entry"));
  if (ctx.pc != kHostSentinel) throw std::runtime_error("guest routine did not return to the host sentinel");
  std::vector<u32> words(ctx.r[0]);
  for (u32 i = 0; i < ctx.r[0]; ++i) words[i] = dc_read32(rt, kOutAddress + 4 * i);
  if (final_ctx) *final_ctx = ctx;
  dc_sync_host_fpu_mode(0);  // the host thread back to round-to-nearest
  return words;
}

}  // namespace guest_test
