// One poll of host input into the port A controller: the focus guard, the
// fixed keyboard map, one host pad read through XInput or WinMM as the
// profile chooses, and the profile's bindings applied to it.
#pragma once
#include <cstdint>
#include <string>

#include "platform/input.h"
#include "shared/devices/maple/maple_types.h"
#include "shared/devices/maple/profile.h"
#include "shared/devices/maple/vmu_card.h"

namespace mlv::maple {

// The class of the live video window; input counts only while it is in front.
inline constexpr const char kGameWindowClass[] = "MaltavanePVRWindow";

// The owner's host-input state.
struct HostPollView {
  const std::uint8_t& controller_present;
  HostController& controller;
  std::uint64_t& host_polls;
  std::uint8_t& focus;
  std::uint64_t& unfocused_polls;
  std::uint16_t& keyboard_bits;
  std::uint16_t& xinput_bits;
  std::uint16_t& winmm_bits;
  std::string& host_name;
  std::uint32_t& host_index;
  std::uint16_t& buttons_seen;
  std::uint64_t& input_changes;
  std::uint16_t& input_buttons;  // low 16 bits of the controller's buttons, kept current
  ProfileView profile;
};

// Reads one pad as the back end says; false when none answers.
bool read_host_pad(const std::string& backend, std::uint32_t device, platform::InputBackend& in, HostPadSnapshot& out);

void maple_poll_host_input(const HostPollView& v, platform::InputBackend& in = platform::input_backend(),
                           MapleLog& log = default_maple_log());

}  // namespace mlv::maple
