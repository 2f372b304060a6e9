// HID devices on Windows: the device interfaces of the HID class through
// SetupAPI, and the devices themselves through the HID library.
#include <windows.h>
// after windows.h; the HID headers of this toolchain declare C functions
// without saying so
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <vector>

#include "platform/hid.h"
#include "platform/win32/utf.h"

namespace platform {
namespace {

HANDLE handle_of(HidHandle h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

// Walks the present HID interfaces by index until the system says there are no more. An interface
// whose details cannot be read is left out, and a failure to get the set at all gives an empty
// list.
std::vector<std::string> hid_device_paths() {
  std::vector<std::string> paths;
  GUID guid;
  HidD_GetHidGuid(&guid);
  HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return paths;
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &iface)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    DWORD need = 0;
    // Called without a buffer just to learn the size in need; it is expected to fail, so its
    // result is not looked at.
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &need, nullptr);
    if (need < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<std::uint8_t> buf(need);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buf.data());
    // cbSize is the size of the fixed structure, not of the whole buffer; the system rejects the
    // call when it holds anything else.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, need, nullptr, nullptr)) continue;
    paths.push_back(win32::narrow(detail->DevicePath));
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

HidHandle hid_open(const std::string& path) {
  const std::wstring w = win32::widen(path);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  // Some devices cannot be opened for reading, so write access alone is tried next. Reads through
  // such a handle fail, while output can still be sent.
  if (h == INVALID_HANDLE_VALUE) h = CreateFileW(w.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidHid : reinterpret_cast<HidHandle>(h);
}

bool hid_attributes(HidHandle h, std::uint16_t& vendor, std::uint16_t& product) {
  HIDD_ATTRIBUTES a{};
  a.Size = sizeof a;
  vendor = 0;
  product = 0;
  if (!HidD_GetAttributes(handle_of(h), &a)) return false;
  vendor = a.VendorID;
  product = a.ProductID;
  return true;
}

// Both lengths are in bytes and count the leading report ID byte. They stay 0 when the device does
// not describe itself or has no report of that kind.
void hid_report_lengths(HidHandle h, std::uint16_t& output, std::uint16_t& feature) {
  output = 0;
  feature = 0;
  PHIDP_PREPARSED_DATA data = nullptr;
  if (!HidD_GetPreparsedData(handle_of(h), &data)) return;
  HIDP_CAPS caps{};
  if (HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS) {
    output = caps.OutputReportByteLength;
    feature = caps.FeatureReportByteLength;
  }
  // The parsed data belongs to the HID library and is freed here whether or not HidP_GetCaps
  // succeeded.
  HidD_FreePreparsedData(data);
}

// The caller puts the report ID in buf[0] before the call; the report then overwrites the buffer.
bool hid_get_feature(HidHandle h, std::uint8_t* buf, std::size_t len) {
  return HidD_GetFeature(handle_of(h), buf, static_cast<ULONG>(len)) != FALSE;
}

bool hid_write(HidHandle h, const std::uint8_t* data, std::size_t len, std::size_t& written) {
  DWORD n = 0;
  // hid_open asks for no overlapped mode, so this waits until the write has finished or failed.
  const BOOL ok = WriteFile(handle_of(h), data, static_cast<DWORD>(len), &n, nullptr);
  written = n;
  return ok != FALSE;
}

bool hid_set_output_report(HidHandle h, const std::uint8_t* data, std::size_t len) {
  // HidD_SetOutputReport takes a buffer that is not const, so it gets a copy of the caller's data.
  std::vector<std::uint8_t> copy(data, data + len);
  return HidD_SetOutputReport(handle_of(h), copy.data(), static_cast<ULONG>(len)) != FALSE;
}

void hid_close(HidHandle h) {
  if (h != kInvalidHid) CloseHandle(handle_of(h));
}

}  // namespace platform
