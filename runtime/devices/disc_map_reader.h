// The disc map as text: its first line and its key table. The reader of the
// drive model (dc_gdrom_load_disc_map) turns it into tracks.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

struct DiscMapText {
  std::string first_line;
  std::unordered_map<std::string, std::string> keys;  // a later line replaces an earlier value
};

// nullopt when the text has no first line (an empty file).
ORSOMAR_API std::optional<DiscMapText> parse_disc_map_text(std::string_view text);

// A disc-map number: automatic base ("0x" hexadecimal, leading "0" octal),
// leading blanks and one sign allowed, reading stops at the first non-digit;
// no digit, or more than `bits` bits, throws.
ORSOMAR_API u64 parse_disc_map_number(const std::string& key, const std::string& value, unsigned bits);

}  // namespace maltavane_generated
