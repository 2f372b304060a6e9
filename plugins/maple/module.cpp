// The exports of the controller plug-in library mlv_maple.
#include "platform/export.h"
#include "platform/input.h"
#include "plugins/maple/core/maple_plugin.h"
#include "shared/devices/maple/host_poll.h"

namespace {

// The launcher loads the library for each controller test and unloads it
// again: the pads' handles are closed with it.
struct HidRelease {
  // Runs as a static destructor when the library is unloaded or the process ends, so no export has
  // to release the handles itself.
  ~HidRelease() { mlv::mplug::hid_release(); }
} g_hid_release;

}  // namespace

MLV_EXPORT_C const maltavane_generated::PluginDescriptorV2* mlv_plugin_query_v2() { return mlv::mplug::descriptor(); }

// The caller owns text and passes its size in text_size; the result of the core function is
// returned unchanged. maple_test_host_rumble_public below ends in the same call, so a change to
// the core function's parameters has to be made in both wrappers.
MLV_EXPORT_C int mlv_maple_test_host_rumble_v1(const char* device, std::uint16_t low, std::uint16_t high, char* text,
                                               std::size_t text_size) {
  return mlv::mplug::test_host_rumble(device, low, high, text, text_size);
}

MLV_EXPORT_C int mlv_maple_probe_host_haptics_v1(const char* device, char* text, std::size_t text_size) {
  return mlv::mplug::probe_host_haptics(device, text, text_size);
}

#define MLV_MAPLE_EXPORT MLV_EXPORT_CPP

namespace maltavane_generated {

MLV_MAPLE_EXPORT int maple_test_host_rumble_public(const char* device, std::uint16_t low, std::uint16_t high,
                                                   char* text, std::size_t text_size) {
  return mlv::mplug::test_host_rumble(device, low, high, text, text_size);
}

MLV_MAPLE_EXPORT int maple_probe_host_haptics_public(const char* device, char* text, std::size_t text_size) {
  return mlv::mplug::probe_host_haptics(device, text, text_size);
}

// The input backend is asked afresh on each call about one fixed window class; no focus state is
// kept here.
MLV_MAPLE_EXPORT bool mlv_game_window_has_focus() {
  return platform::input_backend().window_has_focus(mlv::maple::kGameWindowClass);
}

MLV_MAPLE_EXPORT bool mlv_focus_allows_input(bool a, bool b, bool c, bool d) {
  return mlv::mplug::focus_allows_input(a, b, c, d);
}

}  // namespace maltavane_generated
