// libFuzzer target: the controller profile reader and the three binding
// evaluators over a random pad reading.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "shared/devices/maple/profile.h"

// Builds a pad reading from the first 39 bytes and applies the text from byte 40 as a profile.
// Each control's resulting binding then goes through all three evaluators, whatever kind of
// control it is.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mlv::maple;
  if (size < 40) return 0;
  HostPadSnapshot pad;
  pad.is_xinput = data[0] & 1;
  std::memcpy(&pad.buttons, data + 1, 4);
  std::memcpy(pad.axis, data + 5, 24);
  std::memcpy(&pad.left_trigger, data + 29, 4);
  std::memcpy(&pad.right_trigger, data + 33, 4);
  // Covers 0 to 76500 in steps of 300, so 30 gives 9000; a second byte of 0xFF adds 65535 for
  // values beyond that.
  pad.pov = static_cast<std::uint32_t>(data[37]) * 300 + (data[38] == 0xFF ? 0xFFFF : 0);
  std::uint8_t loaded = 0;
  std::string path, backend;
  std::uint32_t device = 0;
  float deadzone = 0;
  BindingMap bindings;
  const ProfileView p{loaded, path, backend, device, deadzone, bindings};
  const std::string_view text(reinterpret_cast<const char*>(data + 40), size - 40);
  apply_profile_text(p, text, "fuzz");
  // The negated range test also catches NaN, which fails both comparisons and would slip through a
  // plain out-of-range check.
  if (device > 15 || !(deadzone >= 0.0f && deadzone <= 0.5f)) __builtin_trap();
  const std::int32_t dz = deadzone_threshold(deadzone);
  for (const ControlInfo& c : kControls) {
    const std::string b = maple_binding_lookup(bindings, c.name);
    (void)maple_eval_button_binding(b, pad, dz);
    (void)maple_eval_axis_binding(b, pad, dz);
    (void)maple_eval_trigger_binding(b, pad, dz);
  }
  // The text itself as one binding.
  (void)maple_eval_trigger_binding(text, pad, dz);
  (void)maple_eval_axis_binding(text, pad, dz);
  return 0;
}
