/*
 * Text becomes a list of steps in rising poll order, and a lookup returns the state of the last
 * step at or before a given reply. Parsing is all or nothing: the first bad line ends it with a
 * message, and the caller's script stays as it was. The script from the environment is parsed once
 * and kept for the life of the program, together with a failure to get one.
 */
#include "shared/devices/maple/input_script.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/env.h"

namespace mlv::maple {
namespace {

struct ButtonName {
  const char* name;
  std::uint32_t bit;
};
constexpr ButtonName kButtonNames[] = {
    {"a", kButtonA},       {"b", kButtonB},       {"c", kButtonC},         {"x", kButtonX},
    {"y", kButtonY},       {"z", kButtonZ},       {"start", kButtonStart}, {"up", kButtonUp},
    {"down", kButtonDown}, {"left", kButtonLeft}, {"right", kButtonRight},
};

// Accepts s when the whole of it is one number in range. The end check refuses trailing text such
// as "12x", and errno catches values too large for long long. The empty string is refused first,
// since strtoll would stop at its end and pass that check.
std::optional<long long> whole_number(const std::string& s, int base) {
  if (s.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, base);
  if (errno != 0 || end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> buttons_of(const std::string& s) {
  if (s == "-") return 0u;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // strtoll takes a sign of its own, so without this test "0x+5" would pass as 5.
    if (s[2] == '-' || s[2] == '+') return std::nullopt;
    const auto v = whole_number(s.substr(2), 16);
    if (!v || *v < 0 || *v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
  }
  std::uint32_t bits = 0;
  std::size_t at = 0;
  // The bound includes the end of the string, so "a+" leads to one more, empty name, which is
  // unknown and refuses the field.
  while (at <= s.size()) {
    const std::size_t plus = s.find('+', at);
    const std::string name = s.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
    bool known = false;
    for (const ButtonName& b : kButtonNames) {
      if (name == b.name) {
        bits |= b.bit;
        known = true;
      }
    }
    if (!known) return std::nullopt;
    if (plus == std::string::npos) break;
    at = plus + 1;
  }
  return bits;
}

std::optional<std::int8_t> stick_of(const std::string& s) {
  const auto v = whole_number(s, 10);
  if (!v || *v < -128 || *v > 127) return std::nullopt;
  return static_cast<std::int8_t>(*v);
}

}  // namespace

// Relies on rising poll numbers, so the first later step ends the search. With steps at 10 and 20,
// poll 9 is at rest, 15 gets the first step and 20 the second.
HostController InputScript::at(std::uint64_t poll) const {
  HostController c{1};
  for (const InputScriptStep& s : steps) {
    if (s.poll > poll) break;
    c = s.state;
  }
  return c;
}

bool parse_input_script(const std::string& text, InputScript& out, std::string& error) {
  InputScript script;
  std::istringstream in(text);
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before blank and comment lines are skipped, so messages give the line's number in
    // the file.
    ++number;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::vector<std::string> f;
    // Splitting on whitespace also drops the carriage return of CRLF files, which the binary read
    // leaves in place.
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.empty()) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (f.size() != 4) {
      error = where + "want POLL BUTTONS STICK-X STICK-Y";
      return false;
    }
    const auto poll = whole_number(f[0], 10);
    if (!poll || *poll < 0) {
      error = where + "bad poll number '" + f[0] + "'";
      return false;
    }
    // Equal numbers are refused too, which leaves one state per poll for the lookup.
    if (!script.steps.empty() && static_cast<std::uint64_t>(*poll) <= script.steps.back().poll) {
      error = where + "poll " + f[0] + " does not follow the step before";
      return false;
    }
    const auto buttons = buttons_of(f[1]);
    if (!buttons) {
      error = where + "bad buttons '" + f[1] + "'";
      return false;
    }
    const auto x = stick_of(f[2]), y = stick_of(f[3]);
    if (!x || !y) {
      error = where + "stick positions run from -128 to 127";
      return false;
    }
    InputScriptStep step;
    step.poll = static_cast<std::uint64_t>(*poll);
    step.state.buttons = *buttons;
    step.state.joy_x = *x;
    step.state.joy_y = *y;
    script.steps.push_back(step);
  }
  // Written after every line has passed, so a failed parse leaves out untouched.
  out = std::move(script);
  return true;
}

const InputScript* input_script_from_env(MapleLog& log) {
  // The lambda runs on the first call, and an empty result is kept as well, so a bad file is
  // reported once, on the log of that first call.
  static const std::optional<InputScript> script = [&]() -> std::optional<InputScript> {
    const std::optional<std::string> path = platform::get_env(kInputScriptVariable);
    if (!path || path->empty()) return std::nullopt;
    std::ifstream f(*path, std::ios::binary);
    if (!f) {
      log.warn("[Maple] input script " + *path + ": cannot be read; the controller is read as without it");
      return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    InputScript s;
    std::string error;
    if (!parse_input_script(text, s, error)) {
      log.warn("[Maple] input script " + *path + ": " + error + "; the controller is read as without it");
      return std::nullopt;
    }
    log.out("[Maple] input script " + *path + ": " + std::to_string(s.steps.size()) +
            " steps drive the controller on port A");
    return s;
  }();
  // Points into the static object, so callers may keep it. A script without steps is still a
  // script: it is not null and holds the controller at rest.
  return script ? &*script : nullptr;
}

}  // namespace mlv::maple
