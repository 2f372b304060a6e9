// HID devices of the host: the present device interfaces, their vendor and
// product, report lengths, feature reads and output reports. Windows builds
// use the HID and SetupAPI libraries; other builds carry a stand-in that
// finds no device.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using HidHandle = std::intptr_t;
inline constexpr HidHandle kInvalidHid = -1;

// The paths of every present HID device interface, in the system's order.
std::vector<std::string> hid_device_paths();
// Opens for reading and writing (shared), else for writing alone;
// kInvalidHid when neither works.
HidHandle hid_open(const std::string& path);
bool hid_attributes(HidHandle h, std::uint16_t& vendor, std::uint16_t& product);
// The output and feature report lengths in bytes; 0 when unknown.
void hid_report_lengths(HidHandle h, std::uint16_t& output, std::uint16_t& feature);
// Reads the feature report whose id is buf[0].
bool hid_get_feature(HidHandle h, std::uint8_t* buf, std::size_t len);
// Writes an output report through the device's write path.
bool hid_write(HidHandle h, const std::uint8_t* data, std::size_t len, std::size_t& written);
// Sends an output report through the control pipe.
bool hid_set_output_report(HidHandle h, const std::uint8_t* data, std::size_t len);
void hid_close(HidHandle h);

// The same services as one object, so that tests can put a fake in place of
// the host. The default forwards to the functions above.
class HidBackend {
 public:
  virtual ~HidBackend() = default;
  virtual std::vector<std::string> device_paths() { return hid_device_paths(); }
  virtual HidHandle open(const std::string& path) { return hid_open(path); }
  virtual bool attributes(HidHandle h, std::uint16_t& vendor, std::uint16_t& product) {
    return hid_attributes(h, vendor, product);
  }
  virtual void report_lengths(HidHandle h, std::uint16_t& output, std::uint16_t& feature) {
    hid_report_lengths(h, output, feature);
  }
  virtual bool get_feature(HidHandle h, std::uint8_t* buf, std::size_t len) { return hid_get_feature(h, buf, len); }
  virtual bool write(HidHandle h, const std::uint8_t* data, std::size_t len, std::size_t& written) {
    return hid_write(h, data, len, written);
  }
  virtual bool set_output_report(HidHandle h, const std::uint8_t* data, std::size_t len) {
    return hid_set_output_report(h, data, len);
  }
  virtual void close(HidHandle h) { hid_close(h); }
};
// The back end in use: the host's unless a test installed another.
HidBackend& hid_backend();
// Installs `backend` (not owned) for every later hid_backend(); null puts the
// host's back.
void install_hid_backend(HidBackend* backend);

}  // namespace platform
