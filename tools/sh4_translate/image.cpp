/*
 * Turns the translator's two kinds of input file into memory, a raw binary into a GuestImage and a
 * seed list into addresses, and throws TranslateError at the first problem so no partial result
 * gets out. Seeds are not checked against an image here; run() in main.cpp skips odd ones and
 * those outside it.
 */
#include "tools/sh4_translate/image.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "runtime/core/hex.h"

namespace sh4_translate {

std::string hex8(u32 v) { return maltavane_generated::dc_hex(v, 8); }

GuestImage load_image(const std::string& path, u32 base) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw TranslateError("cannot open guest image " + path);
  GuestImage img;
  img.base = base;
  img.bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  if (img.bytes.empty()) throw TranslateError("guest image " + path + " is empty");
  // The sum is taken in 64 bits because a u32 would wrap and hide the overrun; base 0xFFFF0000
  // with 0x10000 bytes gives exactly 0x100000000 and passes.
  if (static_cast<u64>(base) + img.bytes.size() > 0x100000000ull)
    throw TranslateError("guest image " + path + " runs past the end of the address space");
  if (base & 1) throw TranslateError("load address " + hex8(base) + " is odd");
  return img;
}

std::vector<u32> load_seed_file(const std::string& path) {
  std::ifstream f(path);
  if (!f) throw TranslateError("cannot open seed file " + path);
  std::vector<u32> out;
  std::string line;
  unsigned number = 0;
  while (std::getline(f, line)) {
    // Counted before blank and "#" lines are skipped, so errors give the real line number.
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    if (line.compare(i, 2, "0x") != 0 && line.compare(i, 2, "0X") != 0)
      throw TranslateError("seed file " + path + " line " + std::to_string(number) + ": expected an address");
    char* end = nullptr;
    const unsigned long long v = std::strtoull(line.c_str() + i + 2, &end, 16);
    // Parsing stops at the first non-hex character, so "0x8C010000 # start" is accepted and
    // "0x8C01zz" is refused.
    const bool rest_ok = *end == 0 || *end == ' ' || *end == '\t' || *end == '#';
    // An overlong number saturates in strtoull, so the range test catches it too.
    if (end == line.c_str() + i + 2 || !rest_ok || v > 0xFFFFFFFFull)
      throw TranslateError("seed file " + path + " line " + std::to_string(number) + ": bad address");
    out.push_back(static_cast<u32>(v));
  }
  return out;
}

}  // namespace sh4_translate
