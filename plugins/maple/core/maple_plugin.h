// The controller plug-in's core: the instance that `create` builds from the
// host services table, its descriptor and control slots, the four ports with
// their expansion slots, the vibration packs and the host input that feeds
// the ports. The DMA engine, the card and the profiles are the shared Maple
// code; this core hands it views of the instance and a bus over the services.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "mlv_plugin_abi.h"
#include "mlv_plugin_control.h"
#include "platform/input.h"
#include "shared/devices/maple/maple_bus.h"
#include "shared/devices/maple/profile.h"
#include "shared/devices/maple/vmu_card.h"

namespace mlv::mplug {

using maltavane_generated::MapleControllerStateV2;
using maltavane_generated::MaplePortStateV3;
using maltavane_generated::PluginDescriptorV2;
using maltavane_generated::PluginHostServices;

// Slot device codes.
// clang-format off
inline constexpr std::uint32_t kSlotEmpty      = 0;
inline constexpr std::uint32_t kSlotController = 1;
inline constexpr std::uint32_t kSlotCard       = 2;
inline constexpr std::uint32_t kSlotPack       = 3;
// clang-format on

inline constexpr char kPluginName[] = "Maltavane Maple";
inline constexpr char kPluginBuild[] = "cpp38e-input-focus-guard-v1";
inline constexpr char kCardFileName[] = "dreamcast_vmu_a1.bin";
inline constexpr std::uint32_t kMapleDmaEndMask = 0x1000;

struct PortRecord {
  std::uint8_t present = 0;
  maple::HostController controller{};
  std::uint32_t slot[2] = {kSlotEmpty, kSlotEmpty};
  std::uint32_t host_index = 0;
  std::string backend = "none";  // the back end that last answered
  std::string spec;              // the port's device spec, lower-cased
  std::uint8_t mouse_valid = 0;
  std::int32_t mouse_x = 0, mouse_y = 0;
  std::uint64_t mouse_transfer = 0;  // the transfer that last read the cursor
};

// One vibration pack place (port, expansion slot).
struct RumbleSlot {
  maple::PackState pack;
  std::uint16_t low = 0, high = 0;
  std::uint64_t deadline = 0;  // steady milliseconds; 0: none
  std::uint64_t effects = 0;
};

struct Instance {
  PluginHostServices services{};
  std::uint8_t host_input = 0;
  // Port A's presence and state; the port A record mirrors them.
  std::uint8_t present = 1;
  maple::HostController controller{1};
  PortRecord ports[4];

  // The profile that drives port A in "auto".
  std::uint8_t profile_loaded = 0;
  std::string profile_path;
  std::string profile_backend = "auto";
  std::uint32_t profile_device = 0;
  float deadzone = 0.18f;
  maple::BindingMap bindings;

  // Port A's active host device and the focus line.
  std::string active_name = "none";
  std::uint32_t active_index = 0;
  std::uint8_t last_focus = 1;
  // What the shared profile poll counts; the plug-in reports none of it.
  std::uint64_t polls = 0, unfocused_polls = 0, input_changes = 0;
  std::uint8_t focus = 0;
  std::uint16_t keyboard_bits = 0, xinput_bits = 0, winmm_bits = 0, buttons_seen = 0, input_buttons = 0;

  // A transfer reads each port's mouse movement once: its polls after the
  // first keep that movement, so a condition reply carries the movement
  // since the previous transfer.
  std::uint64_t transfer = 0;
  std::uint8_t in_transfer = 0;

  RumbleSlot rumble[4][2];
  std::uint8_t trace = 0;
  std::uint64_t trace_lines = 0;

  // The card of port A slot 1.
  std::uint8_t card_loaded = 0, card_on_a1 = 0, card_memory_only = 0;
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(maple::kVmuImageSize);
  std::string card_path = kCardFileName;
  std::uint64_t save_failures = 0, info_replies = 0, media_replies = 0, block_reads = 0, block_writes = 0, flushes = 0;
  platform::FileLock card_lock;  // held from the card's first load to the instance's end

  // The DMA registers, the register map and the engine's counters.
  std::uint32_t list_addr = 0, dma_enable = 0, dma_start = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> regs;
  std::uint64_t dma_runs = 0, dma_frames = 0, desc_normal = 0, desc_nop = 0, desc_other = 0, recv_fixups = 0,
                dma_irqs = 0, nonctl_frames = 0, getcond_replies = 0;
  std::uint8_t last_command = 0, last_recipient = 0, last_sender = 0;
  std::int8_t last_unit = -1;
  std::uint32_t last_function = 0;
  // No scripted input here: the engine's probe fields stay zero.
  const std::uint8_t no_probe = 0;
  std::uint32_t probe_getcond = 0, probe_pulses = 0;
  const std::uint64_t no_frames = 0;
};

// --- Descriptor slots --------------------------------------------------------
const PluginDescriptorV2* descriptor();
void* create(const PluginHostServices* services);
void destroy(void* inst);
void reset(void* inst);
void tick(void* inst, std::uint64_t elapsed);
bool accepts(void* inst, std::uint32_t addr);
bool read32(void* inst, std::uint32_t addr, std::uint32_t* out);
bool write32(void* inst, std::uint32_t addr, std::uint32_t value);
const void* query_interface(void* inst, const char* name, std::uint32_t version);

const maltavane_generated::MapleControlV2& control_v2();
const maltavane_generated::MapleControlV3& control_v3();

// --- Pieces shared by the slots -----------------------------------------------
maple::MapleBusView bus_view(Instance& in);
maple::VmuView card_view(Instance& in);
maple::ProfileView profile_view(Instance& in);
// The plug-in's lines on standard output, flushed.
void out_line(const std::string& line);
maple::MapleLog& plugin_log();
// The environment through the host's service; empty when unset.
std::string host_env(const Instance& in, const char* name);

// Port A's primary fields into its record (see the control slots).
void mirror_port_a(Instance& in);
// Slot device code of a configuration value.
std::uint32_t slot_code(const std::string& value);
const char* slot_name(std::uint32_t device);
std::string tree_line(const Instance& in, int port);

// Host input of one port (0-3); the callers test that host input is on.
void poll_port(Instance& in, std::uint32_t port, platform::InputBackend& backend = platform::input_backend());
// Stick scaling of the fixed mappings.
std::int8_t fixed_stick(std::int32_t raw, bool negate);
bool focus_allows_input(bool a, bool b, bool c, bool d);

// --- Vibration ------------------------------------------------------------------
void set_condition(Instance& in, std::uint32_t port, std::uint32_t slot, std::uint32_t effect);
void stop_slot(Instance& in, std::uint32_t port, std::uint32_t slot);
void host_rumble(Instance& in, std::uint32_t port, std::uint16_t low, std::uint16_t high);
// Stops every slot whose deadline has come.
void expire_rumble(Instance& in);
// Steady milliseconds; tests may put their own clock in place (null: the host's).
std::uint64_t steady_ms();
void set_steady_clock(std::uint64_t (*clock)());

// The levels as a pad's output report bytes carry them.
std::uint8_t motor_byte(std::uint16_t level);

// A host pad the HID list holds.
enum class PadFamily : std::uint8_t { unknown = 0, dualshock4 = 1, dualsense = 2 };
struct HidPad {
  std::intptr_t handle = -1;
  PadFamily kind = PadFamily::unknown;
  std::uint16_t product = 0;
  std::uint16_t output_length = 0;
  bool bluetooth = false;
  std::uint8_t sequence = 0;
  std::string name;
};
// The output report for a pad at these levels (advances a DualSense
// Bluetooth pad's sequence); empty for an unknown kind.
std::vector<std::uint8_t> hid_report(HidPad& pad, std::uint16_t low, std::uint16_t high);
std::uint32_t crc32_ieee(const std::uint8_t* data, std::size_t len, std::uint32_t crc = 0);

bool xinput_rumble(std::uint32_t user, std::uint16_t low, std::uint16_t high);
bool hid_rumble(std::uint32_t index, std::uint16_t low, std::uint16_t high, std::string* name);
// Under the list's lock: the name of the pad at `index` (the last one past
// the end) after the first enumeration; false for an empty list.
bool hid_probe(std::uint32_t index, std::string& name);
// Closes every handle and forgets the list (the module calls it when it is
// unloaded).
void hid_release();
std::size_t hid_pad_count();

// --- Controller-test exports ------------------------------------------------------
int test_host_rumble(const char* device, std::uint16_t low, std::uint16_t high, char* text, std::size_t text_size);
int probe_host_haptics(const char* device, char* text, std::size_t text_size);

}  // namespace mlv::mplug
