// Controller profiles: the text file that says which host pad feeds the
// controller, its dead zone, and a binding text for each of the 17 inputs;
// and the evaluators that turn one reading of a host pad into those inputs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shared/devices/maple/vmu_card.h"

namespace mlv::maple {

using BindingMap = std::unordered_map<std::string, std::string>;

enum class ControlKind : std::uint8_t { button, axis, trigger };

struct ControlInfo {
  const char* name;
  ControlKind kind;
  std::uint32_t bit;  // buttons only
  const char* default_binding;
};
// The 17 controls in profile order.
extern const ControlInfo kControls[17];

// The owner's profile state.
struct ProfileView {
  std::uint8_t& loaded;
  std::string& path;
  std::string& backend;
  std::uint32_t& device_index;
  float& deadzone;
  BindingMap& bindings;
};

// One reading of one host pad.
struct HostPadSnapshot {
  std::uint8_t is_xinput = 0;
  std::uint32_t index = 0;
  std::uint32_t buttons = 0;
  std::int32_t axis[6] = {};
  std::int32_t left_trigger = 0;
  std::int32_t right_trigger = 0;
  std::uint32_t pov = 0xFFFF;
};

// Profile files above this size are refused.
inline constexpr std::uint64_t kMaxProfileBytes = 1u << 20;

// Back end "auto", device 0, dead zone 0.18 and the 17 default bindings.
void install_default_profile(const ProfileView& p);

enum class ProfileLoad { ok, unopenable, too_large };
// Applies a profile's text read from `path`: defaults first, then the lines;
// marks the profile loaded from that path.
void apply_profile_text(const ProfileView& p, std::string_view text, const std::string& path);
// Reads the file at `path` (UTF-8) and prints the summary line. Nothing
// changes unless the result is ok; a file over 1 MiB is refused with a line
// that says so.
ProfileLoad load_profile_file(const ProfileView& p, const std::string& path, MapleLog& log = default_maple_log());
// The summary line printed after a successful load.
std::string profile_summary(const ProfileView& p);

// Numbers as the standard conversions read them at 32-bit widths: leading
// blanks and a sign accepted, trailing text ignored; nothing on no digits,
// out-of-range values or (for floats) NaN.
std::optional<std::uint32_t> parse_ulong32(std::string_view s);
std::optional<std::int32_t> parse_int32(std::string_view s);
std::optional<float> parse_float(std::string_view s);

std::string ascii_lower(std::string_view s);
// The binding of a control, lower-cased; empty when it has none.
std::string maple_binding_lookup(const BindingMap& bindings, const std::string& name);

// The dead-zone threshold in host units (0.18 gives 5898).
std::int32_t deadzone_threshold(float deadzone);

bool maple_logical_button(std::string_view name, const HostPadSnapshot& s);
std::int32_t maple_logical_axis(std::string_view name, const HostPadSnapshot& s);
std::uint8_t maple_logical_trigger(std::string_view name, const HostPadSnapshot& s);
bool maple_pov_direction(std::string_view name, const HostPadSnapshot& s);
std::int32_t maple_host_axis(std::string_view name, const HostPadSnapshot& s);

bool maple_eval_button_binding(std::string_view text, const HostPadSnapshot& s, std::int32_t dz);
std::int32_t maple_eval_axis_binding(std::string_view text, const HostPadSnapshot& s, std::int32_t dz);
std::uint8_t maple_eval_trigger_binding(std::string_view text, const HostPadSnapshot& s, std::int32_t dz);

}  // namespace mlv::maple
