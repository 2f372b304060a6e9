// The host routines that replace guest routines.
#include "runtime/dispatch/native_overrides.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/sh4_regs.h"

namespace maltavane_generated {
namespace {

// Bounds the read of the format and of each %s argument, in case the guest's string has no
// terminator.
constexpr u64 kMaxGuestString = 65536;

// The argument sequence of one call.
struct PrintArgs {
  SH4Context& ctx;
  DCRuntime& rt;
  u32 n = 0;  // integer words used
  // Steps 4, 6, up to 14; 16 means the registers are used up.
  u8 f = 4;   // next double register

  u32 word() {
    // R5 to R7 hold words 0 to 2; word 3 comes from the address in R15, word 4 from R15 + 4.
    const u32 v = n < 3 ? ctx.r[5 + n] : dc_read32(rt, ctx.r[15] + 4 * (n - 3));
    ++n;
    return v;
  }
  u64 word64() {
    // Low word first, in two statements because the order of the calls matters. A pair may
    // straddle the registers: with n at 2 the low half is R7 and the high half the first stack
    // word.
    const u64 lo = word();
    const u64 hi = word();
    return lo | (hi << 32);
  }
  double real() {
    if (f <= 14) {
      const double v = dc_get_dr_double(ctx, f);
      f = static_cast<u8>(f + 2);
      return v;
    }
    // The seventh double and later ones take two words from the integer sequence, which shifts the
    // integer arguments after them.
    const u64 bits = word64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

struct Conversion {
  char pad = ' ';
  bool left = false;
  u32 width = 0;
  bool has_precision = false;
  u32 precision = 0;
  // One l changes nothing, as a guest long has 32 bits; two or more select a 64-bit argument.
  int longs = 0;
};

std::string hex(u64 v, bool upper) {
  char buf[24];
  std::snprintf(buf, sizeof buf, upper ? "%llX" : "%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Pads the first `head` characters of text (all of it when head is npos) to
// the width. A numeric conversion padded with zeros keeps its sign in front,
// and left alignment always pads with spaces on the right.
std::string apply_width(const Conversion& s, std::string text, std::size_t head, bool numeric) {
  const std::size_t part = head == std::string::npos ? text.size() : head;
  if (s.width <= part) return text;
  const std::size_t fill = s.width - part;
  if (s.left) {
    text.insert(part, fill, ' ');
    return text;
  }
  std::size_t at = 0;
  // %05d of -42 has fill 2 and inserts at 1, giving -0042 rather than 00-42.
  if (s.pad == '0' && numeric && !text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
  text.insert(at, fill, s.pad);
  return text;
}

u32 read_count(const std::string& fmt, std::size_t& p, u32 cap) {
  u64 v = 0;
  while (p < fmt.size() && fmt[p] >= '0' && fmt[p] <= '9') {
    // Digits past the cap are consumed but no longer added, so v cannot overflow and p still ends
    // behind the number. With cap 4096, 99999 stops growing at 9999 and returns 4096. No digits
    // give 0.
    if (v <= cap) v = v * 10 + static_cast<u64>(fmt[p] - '0');
    ++p;
  }
  return static_cast<u32>(v < cap ? v : cap);
}

// With a precision: fixed-point with that many decimals; without: the
// general form with six significant digits. Upper-case conversions write
// their exponent and non-finite names in upper case.
std::string format_real(const Conversion& s, double v, bool upper) {
  // The largest double has 309 integer digits; with sign, point, 512 decimals and terminator that
  // makes 824 characters, within the 912 here.
  char buf[kNativePrintfMaxPrecision + 400];
  if (s.has_precision)
    std::snprintf(buf, sizeof buf, upper ? "%.*F" : "%.*f", static_cast<int>(s.precision), v);
  else
    std::snprintf(buf, sizeof buf, upper ? "%G" : "%g", v);
  return buf;
}

// Takes the conversion's arguments from the sequence and renders them. Precision affects the
// floating-point conversions alone; a %s is not shortened by it.
std::string convert(char ch, const Conversion& s, PrintArgs& a) {
  const std::size_t all = std::string::npos;
  switch (ch) {
    case 'd':
    case 'i': {
      // The 32-bit case goes through i32 so that 0xFFFFFFFF prints as -1.
      const i64 v = s.longs >= 2 ? static_cast<i64>(a.word64()) : static_cast<i64>(static_cast<i32>(a.word()));
      return apply_width(s, std::to_string(v), all, true);
    }
    case 'u':
    case 'x':
    case 'X': {
      const u64 v = s.longs >= 2 ? a.word64() : a.word();
      return apply_width(s, ch == 'u' ? std::to_string(v) : hex(v, ch == 'X'), all, true);
    }
    case 'c': return apply_width(s, std::string(1, static_cast<char>(a.word() & 0xFF)), all, false);
    case 's': return apply_width(s, dc_read_c_string(a.rt, a.word(), kMaxGuestString), all, false);
    case 'p': return apply_width(s, "0x" + hex(a.word(), true), 2, false);
    case 'e':
    case 'f':
    case 'g':
    case 'E':
    case 'F':
    case 'G': {
      const double v = a.real();
      const std::string t = format_real(s, v, ch == 'E' || ch == 'F' || ch == 'G');
      const bool finite = std::isfinite(v);
      return apply_width(s, t, all, finite);
    }
    default: {
      // An unknown conversion still uses up one word, which keeps later arguments in step, and
      // shows it: %q with 31 gives <%q:0x1f>.
      const u32 w = a.word();
      return apply_width(s, std::string("<%") + ch + ":0x" + hex(w, false) + ">", 2, false);
    }
  }
}

}  // namespace

std::string native_printf_format(SH4Context& ctx, DCRuntime& rt) {
  const std::string fmt = dc_read_c_string(rt, ctx.r[4], kMaxGuestString);
  PrintArgs args{ctx, rt};
  std::string out;
  std::size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    // A lone percent sign at the end of the format is printed as it is.
    if (i + 1 == fmt.size()) {
      out.push_back('%');
      break;
    }
    if (fmt[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    Conversion s;
    std::size_t p = i + 1;
    for (; p < fmt.size(); ++p) {
      const char f = fmt[p];
      // Flags may come in any order and repeat; plus, space and # are accepted without effect.
      if (f == '0')
        s.pad = '0';
      else if (f == '-')
        s.left = true;
      else if (f != '+' && f != ' ' && f != '#')
        break;
    }
    s.width = read_count(fmt, p, kNativePrintfMaxWidth);
    if (p < fmt.size() && fmt[p] == '.') {
      ++p;
      // Set even without digits, so %.f means zero decimals rather than the general form.
      s.has_precision = true;
      s.precision = read_count(fmt, p, kNativePrintfMaxPrecision);
    }
    while (p < fmt.size() && fmt[p] == 'l') {
      ++s.longs;
      ++p;
    }
    if (p < fmt.size() && (fmt[p] == 'z' || fmt[p] == 't' || fmt[p] == 'h')) ++p;
    // The format ended before its conversion letter: the marker closes the output and no argument
    // is taken.
    if (p >= fmt.size()) {
      out += "<incomplete-format>";
      break;
    }
    out += convert(fmt[p], s, args);
    i = p + 1;
  }
  return out;
}

void native_printf(SH4Context& ctx, DCRuntime& rt) {
  const std::string out = native_printf_format(ctx, rt);
  // Through std::cout, so the runner's session log receives the guest's text too.
  if (!out.empty()) std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
  std::cout.flush();
  // The length counts bytes of the formatted text, including padding, whether or not the stream
  // accepted them.
  ctx.r[0] = static_cast<u32>(out.size());
}

void register_native_overrides(DCRuntime& rt) { rt.register_target(kNativePrintfAddr, native_printf); }

void register_probe_overrides(DCRuntime& rt, bool skip_audio, bool no_input, bool video_default, bool a_then_start,
                              bool start_burst) {
  (void)skip_audio;
  (void)no_input;
  (void)video_default;
  (void)start_burst;
  rt.probe_a_then_start = a_then_start ? 1 : 0;
}

}  // namespace maltavane_generated
