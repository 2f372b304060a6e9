/*
 * Turns option text into numbers without consulting the locale, using failure texts fixed here.
 * Unsigned text of either width goes through scan_unsigned, which reports overflow apart from the
 * absence of digits; decimal indexes and floats have scanners of their own. The option_ functions
 * run a parser inside named, which hands it a stop position, lets whole refuse trailing text and
 * adds the option's name to a failure. A parser called directly accepts trailing text and leaves
 * the caller to look at end.
 */
#include "runner/runner_numbers.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace hollisend {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Letters run past f (g is 16) and 99 marks a non-digit, so one comparison with the radix ends a
// number, including at an 8 in octal text.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The word must be given in lower case, since just the text is folded. Text that ends inside the
// word does not match: "in" fails against "inf".
bool lower_prefix(const std::string& s, std::size_t at, const char* word) {
  for (std::size_t k = 0; word[k]; ++k) {
    if (at + k >= s.size()) return false;
    char c = s[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[k]) return false;
  }
  return true;
}

// Leading unsigned number with the radix taken from its prefix. Returns false
// when no digit was found; sets overflow when it exceeds max.
bool scan_unsigned(const std::string& s, std::uint64_t max, std::uint64_t& out, bool& overflow, std::size_t& end) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  // The prefix counts only when a hexadecimal digit follows. "0x1F" is read from the 1 in radix
  // 16, while "0xZZ" falls to radix 8, reads the 0 and stops at the x.
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && digit_value(s[i + 2]) < 16) {
    base = 16;
    i += 2;
  } else if (i < s.size() && s[i] == '0') {
    // The 0 is not skipped, so a lone "0" still has a digit. "010" gives 8.
    base = 8;
  }
  std::uint64_t value = 0;
  std::size_t digits = 0;
  overflow = false;
  for (; i < s.size() && digit_value(s[i]) < base; ++i, ++digits) {
    const auto d = static_cast<std::uint64_t>(digit_value(s[i]));
    // Tested before multiplying, so value cannot wrap. With the 32-bit max, 429496729 followed by
    // 5 passes and followed by 6 overflows. Later digits are still consumed, which keeps end after
    // the whole number.
    if (value > (max - d) / static_cast<std::uint64_t>(base)) overflow = true;
    if (!overflow) value = value * static_cast<std::uint64_t>(base) + d;
  }
  if (digits == 0) return false;
  end = i;
  // The mask brings the 64-bit negation down to the caller's width: "-1" with the 32-bit max gives
  // 0xFFFFFFFF.
  out = negative ? (0 - value) & max : value;
  return true;
}

// The whole text of an option's value must be the number: what follows it
// may only be white space.
void whole(const std::string& option, const std::string& text, std::size_t end) {
  for (std::size_t i = end; i < text.size(); ++i)
    if (!is_space(text[i])) throw std::invalid_argument(option + ": not a number: \"" + text + "\"");
}

template <typename F>
auto named(const std::string& option, const std::string& text, F parse) {
  std::size_t end = 0;
  try {
    const auto v = parse(end);
    whole(option, text, end);
    return v;
  } catch (const std::invalid_argument& e) {
    // A message from whole already starts with the option's name and passes unchanged; one from
    // the parser gets the name and text added below.
    if (std::string(e.what()).rfind(option + ": ", 0) == 0) throw;
    throw std::invalid_argument(option + ": " + e.what() + ": \"" + text + "\"");
  } catch (const std::out_of_range& e) {
    throw std::out_of_range(option + ": " + e.what() + ": \"" + text + "\"");
  }
}

}  // namespace

std::uint32_t parse_u32(const std::string& text, std::size_t* end) {
  std::uint64_t v = 0;
  bool overflow = false;
  std::size_t stop = 0;
  if (!scan_unsigned(text, 0xFFFFFFFFull, v, overflow, stop)) throw std::invalid_argument("invalid stoul argument");
  // Stored before the overflow throw, so the caller learns the stop position even then.
  if (end) *end = stop;
  if (overflow) throw std::out_of_range("stoul argument out of range");
  return static_cast<std::uint32_t>(v);
}

std::uint64_t parse_u64(const std::string& text, std::size_t* end) {
  std::uint64_t v = 0;
  bool overflow = false;
  std::size_t stop = 0;
  if (!scan_unsigned(text, ~0ull, v, overflow, stop)) throw std::invalid_argument("invalid stoull argument");
  if (end) *end = stop;
  if (overflow) throw std::out_of_range("stoull argument out of range");
  return v;
}

std::int32_t parse_index(const std::string& text, std::size_t* end) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  std::size_t digits = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    if (!overflow) value = value * 10 + (text[i] - '0');
    // Accumulation stops once the limit is passed, so the 64-bit value cannot overflow however
    // long the text is. 2147483648 itself is let through because its negative is valid; without
    // the minus, the range test below refuses it.
    if (value > 2147483648ll) overflow = true;
  }
  if (digits == 0) throw std::invalid_argument("invalid stoi argument");
  if (end) *end = i;
  if (negative) value = -value;
  if (overflow || value > 2147483647ll || value < -2147483648ll) throw std::out_of_range("stoi argument out of range");
  return static_cast<std::int32_t>(value);
}

float parse_float(const std::string& text, std::size_t* stop) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const char* begin = text.data() + i;
  const char* end = text.data() + text.size();
  float value = 0;
  if (lower_prefix(text, i, "inf")) {
    value = INFINITY;
    if (stop) *stop = i + (lower_prefix(text, i, "infinity") ? 8 : 3);
  } else if (lower_prefix(text, i, "nan")) {
    value = NAN;
    if (stop) *stop = i + 3;
  } else {
    std::chars_format fmt = std::chars_format::general;
    bool hex = false;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      // "0x" followed by no hexadecimal digit reads as the number 0
      const std::size_t j = i + 2;
      const bool digit_follows =
          j < text.size() &&
          (digit_value(text[j]) < 16 || (text[j] == '.' && j + 1 < text.size() && digit_value(text[j + 1]) < 16));
      if (digit_follows) {
        hex = true;
        // from_chars takes hexadecimal digits without their prefix.
        begin += 2;
        fmt = std::chars_format::hex;
      }
    }
    // The sign was consumed above, and from_chars would accept a minus of its own, so "--1" has to
    // be refused here. ".5" passes, "." does not.
    if (!hex && !(begin < end && ((*begin >= '0' && *begin <= '9') ||
                                  (*begin == '.' && begin + 1 < end && begin[1] >= '0' && begin[1] <= '9'))))
      throw std::invalid_argument("invalid stof argument");
    const std::from_chars_result r = std::from_chars(begin, end, value, fmt);
    if (r.ec == std::errc::result_out_of_range) throw std::out_of_range("stof argument out of range");
    if (r.ec != std::errc()) throw std::invalid_argument("invalid stof argument");
    if (std::isinf(value)) throw std::out_of_range("stof argument out of range");
    // Measured from the start of the text, so skipped space, sign and "0x" are counted.
    if (stop) *stop = static_cast<std::size_t>(r.ptr - text.data());
  }
  return negative ? -value : value;
}

std::uint32_t option_u32(const std::string& option, const std::string& text) {
  return named(option, text, [&](std::size_t& end) { return parse_u32(text, &end); });
}
std::uint64_t option_u64(const std::string& option, const std::string& text) {
  return named(option, text, [&](std::size_t& end) { return parse_u64(text, &end); });
}
std::int32_t option_index(const std::string& option, const std::string& text) {
  return named(option, text, [&](std::size_t& end) { return parse_index(text, &end); });
}
float option_float(const std::string& option, const std::string& text) {
  return named(option, text, [&](std::size_t& end) { return parse_float(text, &end); });
}

}  // namespace hollisend
