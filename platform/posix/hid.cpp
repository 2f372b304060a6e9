// Stand-in for hosts without the HID libraries: no device is ever found.
#include "platform/hid.h"

namespace platform {

std::vector<std::string> hid_device_paths() { return {}; }
HidHandle hid_open(const std::string&) { return kInvalidHid; }
// The ids are zeroed so that a caller never reads leftover values after the false return.
bool hid_attributes(HidHandle, std::uint16_t& vendor, std::uint16_t& product) {
  vendor = 0;
  product = 0;
  return false;
}
// There is no result to return, so zero lengths are what tells the caller that no report can be
// exchanged.
void hid_report_lengths(HidHandle, std::uint16_t& output, std::uint16_t& feature) {
  output = 0;
  feature = 0;
}
bool hid_get_feature(HidHandle, std::uint8_t*, std::size_t) { return false; }
bool hid_write(HidHandle, const std::uint8_t*, std::size_t, std::size_t& written) {
  written = 0;
  return false;
}
bool hid_set_output_report(HidHandle, const std::uint8_t*, std::size_t) { return false; }
void hid_close(HidHandle) {}

}  // namespace platform
