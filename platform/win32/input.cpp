// Host input on Windows: XInput pads through the first XInput library that
// loads, WinMM joysticks, GetAsyncKeyState for keys and mouse buttons, and the
// foreground window for the focus test.
#include "platform/input.h"

// clang-format off
#include <windows.h>
#include <mmsystem.h>
#include <xinput.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win32/utf.h"

namespace platform {
namespace {

using XInputGetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
using XInputSetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_VIBRATION*);

// Both pointers are set or both are null, because they are stored only after one library has
// yielded both calls.
struct XInputBinding {
  XInputGetStateFn get = nullptr;
  XInputSetStateFn set = nullptr;
};

// Bound once per process, on first use from any thread; the library found
// stays loaded until the process ends.
const XInputBinding& xinput() {
  static XInputBinding binding;
  static std::once_flag once;
  // The search runs through once even if no library loads, so a failed search leaves both pointers
  // null for the rest of the process and is not repeated.
  std::call_once(once, [] {
    for (const char* name : {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"}) {
      HMODULE lib = LoadLibraryA(name);
      if (!lib) continue;
      auto get = reinterpret_cast<XInputGetStateFn>(reinterpret_cast<void*>(GetProcAddress(lib, "XInputGetState")));
      auto set = reinterpret_cast<XInputSetStateFn>(reinterpret_cast<void*>(GetProcAddress(lib, "XInputSetState")));
      // a library without both calls is no use for reading and rumble alike
      if (!get || !set) {
        FreeLibrary(lib);
        continue;
      }
      binding.get = get;
      binding.set = set;
      return;
    }
  });
  return binding;
}

// Cap on the WinMM ids that enumerate_pads probes; joyGetNumDevs counts the slots the driver
// supports, not the sticks plugged in.
constexpr std::uint32_t kMaxJoysticks = 16;

}  // namespace

// out is cleared before any check, so on false it holds a default state and never an earlier
// reading.
bool read_xinput_pad(std::uint32_t user, XInputPadState& out) {
  out = XInputPadState{};
  const XInputBinding& x = xinput();
  // XInput numbers its users 0 to 3, so a larger index is turned away before the call.
  if (user > 3 || !x.get) return false;
  XINPUT_STATE s;
  std::memset(&s, 0, sizeof(s));
  if (x.get(user, &s) != ERROR_SUCCESS) return false;
  out.packet = s.dwPacketNumber;
  out.buttons = s.Gamepad.wButtons;
  out.left_trigger = s.Gamepad.bLeftTrigger;
  out.right_trigger = s.Gamepad.bRightTrigger;
  out.thumb_lx = s.Gamepad.sThumbLX;
  out.thumb_ly = s.Gamepad.sThumbLY;
  out.thumb_rx = s.Gamepad.sThumbRX;
  out.thumb_ry = s.Gamepad.sThumbRY;
  return true;
}

bool set_xinput_rumble(std::uint32_t user, std::uint16_t left, std::uint16_t right) {
  const XInputBinding& x = xinput();
  if (user > 3 || !x.set) return false;
  XINPUT_VIBRATION v{left, right};
  return x.set(user, &v) == ERROR_SUCCESS;
}

std::uint32_t joystick_count() { return joyGetNumDevs(); }

bool read_joystick(std::uint32_t id, JoystickState& out) {
  out = JoystickState{};
  JOYINFOEX j;
  std::memset(&j, 0, sizeof(j));
  // joyGetPosEx uses dwSize to tell which structure it was given and fails when it is not set.
  j.dwSize = sizeof(j);
  j.dwFlags = JOY_RETURNALL;
  if (joyGetPosEx(id, &j) != JOYERR_NOERROR) return false;
  out.x = j.dwXpos;
  out.y = j.dwYpos;
  out.z = j.dwZpos;
  out.r = j.dwRpos;
  out.u = j.dwUpos;
  out.v = j.dwVpos;
  out.buttons = j.dwButtons;
  out.buttons_held = j.dwButtonNumber;
  // The hat angle is in hundredths of a degree clockwise from forward, so 9000 is right.
  out.pov = j.dwPOV;
  return true;
}

std::string joystick_name(std::uint32_t id) {
  JOYCAPSW caps;
  std::memset(&caps, 0, sizeof(caps));
  if (joyGetDevCapsW(id, &caps, sizeof(caps)) != JOYERR_NOERROR) return {};
  // The forced terminator keeps the conversion below from reading past szPname, whatever the
  // driver put there.
  caps.szPname[MAXPNAMELEN - 1] = 0;
  return win32::narrow(caps.szPname);
}

// Ids start at 0 for each kind, so a pad is identified by kind and id together: XInput user 0 and
// WinMM id 0 are separate entries, shown as "XInput #1" and, if the driver gives no name, "WinMM
// Controller 1".
std::vector<PadInfo> enumerate_pads() {
  std::vector<PadInfo> pads;
  XInputPadState xs;
  for (std::uint32_t u = 0; u < 4; ++u) {
    if (read_xinput_pad(u, xs)) pads.push_back({PadKind::xinput, u, "XInput #" + std::to_string(u + 1)});
  }
  const std::uint32_t n = std::min(joystick_count(), kMaxJoysticks);
  JoystickState js;
  for (std::uint32_t id = 0; id < n; ++id) {
    if (!read_joystick(id, js)) continue;
    std::string name = joystick_name(id);
    if (name.empty()) name = "WinMM Controller " + std::to_string(id + 1);
    pads.push_back({PadKind::joystick, id, name});
  }
  return pads;
}

bool window_has_focus(const char* window_class) {
  if (!window_class || !*window_class) return false;
  HWND w = GetForegroundWindow();
  if (!w) return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  // The class name alone would not do, since another process can register a class of the same
  // name.
  if (pid != GetCurrentProcessId()) return false;
  char name[64] = {};
  if (GetClassNameA(w, name, sizeof(name)) <= 0) return false;
  return std::strcmp(name, window_class) == 0 && !IsIconic(w);
}

// A null window_class skips the focus test and reads the keys whatever is in front. With a name
// given, all keys read as released unless that window has the focus.
KeyboardState read_keyboard(const char* window_class) {
  KeyboardState k;
  if (window_class && !window_has_focus(window_class)) return k;
  // Virtual key 0 does not exist, and the low codes include the mouse buttons: VK_LBUTTON is 1.
  // The code is also the bit index, so the A key is held[0x41].
  for (int vk = 1; vk < 256; ++vk) {
    // The high bit means the key is down now; the low bit, a press since an earlier call, is left
    // out because other callers can use it up.
    if (GetAsyncKeyState(vk) & 0x8000) k.held.set(static_cast<std::size_t>(vk));
  }
  return k;
}

bool cursor_position(std::int32_t& x, std::int32_t& y) {
  POINT p{};
  if (!GetCursorPos(&p)) {
    x = 0;
    y = 0;
    return false;
  }
  x = p.x;
  y = p.y;
  return true;
}

const char* input_unavailable_reason() { return ""; }

}  // namespace platform
