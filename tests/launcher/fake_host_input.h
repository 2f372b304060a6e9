// A host-input reader for the launcher tests: pads, joysticks, keys and the
// cursor set by the test, rumble calls recorded.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/input.h"

namespace launcher_test {

// Answers every host-input query from public fields that a test fills in beforehand. A pad or
// joystick counts as connected when its optional or map entry exists, and reading an absent one
// resets the output and returns false. Reads hand out the fields as they are at that moment, so a
// change shows at the next poll. Rumble calls go the other way and collect in a list.
class FakeHostInput : public platform::InputBackend {
 public:
  std::array<std::optional<platform::XInputPadState>, 4> pads;
  std::uint32_t joystickSlots = 16;
  std::map<std::uint32_t, platform::JoystickState> joysticks;
  std::map<std::uint32_t, std::string> names;
  platform::KeyboardState keys;
  std::int32_t cursorX = 0, cursorY = 0;
  bool rumbleWorks = true;
  std::vector<std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>> rumbles;
  // Guards rumbles alone; the other fields are read without it, so set them before a second thread
  // starts polling.
  std::mutex mu;

  void hold(std::initializer_list<std::uint32_t> vks) {
    for (std::uint32_t k : vks) keys.held.set(k);
  }

  bool window_has_focus(const char*) override { return true; }
  platform::KeyboardState read_keyboard(const char*) override { return keys; }
  bool read_xinput_pad(std::uint32_t user, platform::XInputPadState& out) override {
    out = {};
    // The range test comes first because pads[user] has four entries.
    if (user > 3 || !pads[user]) return false;
    out = *pads[user];
    return true;
  }
  std::uint32_t joystick_count() override { return joystickSlots; }
  bool read_joystick(std::uint32_t id, platform::JoystickState& out) override {
    out = {};
    const auto it = joysticks.find(id);
    if (it == joysticks.end()) return false;
    out = it->second;
    return true;
  }
  std::string joystick_name(std::uint32_t id) override {
    const auto it = names.find(id);
    return it == names.end() ? std::string() : it->second;
  }
  bool set_xinput_rumble(std::uint32_t user, std::uint16_t left, std::uint16_t right) override {
    std::lock_guard<std::mutex> lock(mu);
    rumbles.emplace_back(user, left, right);
    // The call is already recorded here, so refused attempts can be counted too.
    return rumbleWorks && user <= 3 && pads[user].has_value();
  }
  bool cursor_position(std::int32_t& x, std::int32_t& y) override {
    x = cursorX;
    y = cursorY;
    return true;
  }
};

// 32767 is the middle of the 16-bit range 0 to 65535; fields not set here keep their JoystickState
// defaults.
inline platform::JoystickState centredJoystick() {
  platform::JoystickState j;
  j.x = 32767;
  j.y = 32767;
  j.pov = 65535;
  return j;
}

}  // namespace launcher_test
