// The byte ranges a translated routine depends on, and their registration.
#include "tools/sh4_translate/emit_code_ranges.h"

#include <algorithm>

#include "tools/sh4_translate/emit_internal.h"

namespace sh4_translate {

using maltavane_generated::sh4_decode;
using maltavane_generated::sh4_pc_long_address;
using maltavane_generated::sh4_pc_word_address;

// Gathers two bytes per instruction plus the bytes of its PC-relative literal, then sorts and
// merges them. Instructions or literals outside the image are skipped, since there are no image
// bytes to compare for them.
std::vector<std::pair<u32, u32>> routine_code_ranges(const Program& p, const Routine& r) {
  const GuestImage& img = *p.image;
  std::vector<std::pair<u32, u32>> bytes;
  for (const auto& [start, blk] : r.blocks) {
    for (u32 a : blk.insns) {
      if (!img.contains(a, 2)) continue;
      bytes.emplace_back(a, a + 2);
      const u16 op = img.read16(a);
      const SH4Op k = sh4_decode(op);
      // Only these two loads add literal bytes: 2 for a word literal, 4 for a long one.
      if (k == SH4Op::MovWI) {
        const u32 la = sh4_pc_word_address(a, op);
        if (img.contains(la, 2)) bytes.emplace_back(la, la + 2);
      } else if (k == SH4Op::MovLI) {
        const u32 la = sh4_pc_long_address(a, op);
        if (img.contains(la, 4)) bytes.emplace_back(la, la + 4);
      }
    }
  }
  std::sort(bytes.begin(), bytes.end());
  std::vector<std::pair<u32, u32>> ranges;
  for (const auto& b : bytes) {
    // Sorting by begin means only the last range can meet the next one. [0x100,0x102),
    // [0x102,0x104) and [0x110,0x114) become [0x100,0x104) and [0x110,0x114).
    if (!ranges.empty() && b.first <= ranges.back().second)
      ranges.back().second = std::max(ranges.back().second, b.second);
    else
      ranges.push_back(b);
  }
  return ranges;
}

// Writes one line per merged range, and an empty string when there are none.
std::string code_range_registrations(const Program& p, const Routine& r, const std::string& fn) {
  std::string s;
  for (const auto& [begin, end] : routine_code_ranges(p, r))
    s += strf("  dc_register_code_range(rt, &%s, 0x%08Xu, 0x%08Xu);\n", fn.c_str(), begin, end);
  return s;
}

}  // namespace sh4_translate
