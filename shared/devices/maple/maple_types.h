// Records of the Maple bus shared by the built-in bus and the controller
// plug-in: a host controller's state and the guest memory a transfer uses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace mlv::maple {

// A host controller's state: 1 = pressed in the button word (16 bits used),
// triggers 0-255, signed sticks with 0 at rest.
struct HostController {
  std::uint8_t connected = 0;
  std::uint32_t buttons = 0;
  std::uint8_t ltrig = 0;
  std::uint8_t rtrig = 0;
  std::int8_t joy_x = 0;
  std::int8_t joy_y = 0;
  std::int8_t joy2_x = 0;
  std::int8_t joy2_y = 0;
};

// Controller button bits (1 = pressed).
// clang-format off
inline constexpr std::uint32_t kButtonC     = 0x0001;
inline constexpr std::uint32_t kButtonB     = 0x0002;
inline constexpr std::uint32_t kButtonA     = 0x0004;
inline constexpr std::uint32_t kButtonStart = 0x0008;
inline constexpr std::uint32_t kButtonUp    = 0x0010;
inline constexpr std::uint32_t kButtonDown  = 0x0020;
inline constexpr std::uint32_t kButtonLeft  = 0x0040;
inline constexpr std::uint32_t kButtonRight = 0x0080;
inline constexpr std::uint32_t kButtonZ     = 0x0100;
inline constexpr std::uint32_t kButtonY     = 0x0200;
inline constexpr std::uint32_t kButtonX     = 0x0400;

// Function codes as they appear in a little-endian payload word.
inline constexpr std::uint32_t kFunctionController = 0x01000000;
inline constexpr std::uint32_t kFunctionStorage    = 0x02000000;
inline constexpr std::uint32_t kFunctionLcd        = 0x04000000;
inline constexpr std::uint32_t kFunctionClock      = 0x08000000;
inline constexpr std::uint32_t kFunctionVibration  = 0x00010000;

// Reply codes.
inline constexpr std::uint8_t kReplyDeviceStatus = 5;
inline constexpr std::uint8_t kReplyAllStatus    = 6;
inline constexpr std::uint8_t kReplyAck          = 7;
inline constexpr std::uint8_t kReplyData         = 8;
inline constexpr std::uint8_t kReplyNoDevice     = 0xFF;
inline constexpr std::uint8_t kReplyNoFunction   = 0xFE;
inline constexpr std::uint8_t kReplyUnknown      = 0xFD;
inline constexpr std::uint8_t kReplySendAgain    = 0xFC;
// clang-format on

// The licence notice of the device status records and the guest mirror.
inline constexpr const char kLicenceText[] = "Produced under licence for Maltavane-compatible devices.";
static_assert(sizeof(kLicenceText) - 1 == 56, "the licence notice is 56 characters");

// The guest memory a transfer reads and writes, at physical addresses. Every
// access goes through the owner's memory map so it keeps its side effects.
class GuestMemory {
 public:
  virtual ~GuestMemory() = default;
  virtual std::uint32_t read32(std::uint32_t addr) = 0;
  virtual std::uint8_t read8(std::uint32_t addr) = 0;
  virtual void write32(std::uint32_t addr, std::uint32_t value) = 0;
  virtual void write16(std::uint32_t addr, std::uint16_t value) = 0;
  virtual void write8(std::uint32_t addr, std::uint8_t value) = 0;
  virtual void load_bytes(std::uint32_t addr, const std::uint8_t* data, std::size_t len) = 0;
};

}  // namespace mlv::maple
