// The disc map's line format.
#include <cctype>
#include <stdexcept>

#include "runtime/devices/disc_map_reader.h"

namespace maltavane_generated {

// To be replaced by the shared disc map parser: lines end at LF (a CR right
// before it belongs to the line end), the first line is kept as it stands,
// every further line is key=value split at its first "="; empty lines and
// lines without "=" are skipped; nothing is trimmed.
std::optional<DiscMapText> parse_disc_map_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  DiscMapText out;
  bool first = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool has_lf = end != std::string_view::npos;
    if (!has_lf) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (has_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = has_lf ? end + 1 : end;
    if (first) {
      out.first_line = std::string(line);
      first = false;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (line.empty() || eq == std::string_view::npos) continue;
    out.keys[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  return out;
}

u64 parse_disc_map_number(const std::string& key, const std::string& value, unsigned bits) {
  const auto fail = [&](const char* why) {
    return std::runtime_error("Disc map value of " + key + " " + why + ": \"" + value + "\"");
  };
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  unsigned base = 10;
  if (i < value.size() && value[i] == '0') {
    base = 8;
    if (i + 2 < value.size() && (value[i + 1] == 'x' || value[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      base = 16;
      i += 2;
    }
  }
  const u64 max = bits >= 64 ? ~0ull : ((1ull << bits) - 1);
  u64 v = 0;
  bool any = false;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else break;
    if (d >= base) break;
    if (v > (max - d) / base) throw fail("is out of range");
    v = v * base + d;
    any = true;
  }
  if (!any) throw fail("is not a number");
  if (negative) v = (~v + 1) & max;
  return v;
}

}  // namespace maltavane_generated
