/*
 * Writing 1 to the start register walks the whole descriptor list before the write returns. Each
 * normal descriptor is decoded into a frame, the host says which device it addresses, and that
 * device's handler writes one reply to the frame's receive address. At the end the start bit is
 * cleared and the end of the transfer is signalled once. Controller state reaches the guest
 * through the condition reply, where host input, the button probes and then an input script are
 * applied in that order. Card commands work on the image in memory, and a separate flush command
 * saves it.
 */
#include "shared/devices/maple/maple_bus.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

namespace mlv::maple {

namespace {

constexpr std::uint32_t kPhysMask = 0x1FFFFFFF;
constexpr std::size_t kStatusSize = 116;
// The longest reply is a card block: header, function word, location word and the block itself.
// Reply does not check its length when appending, so a longer kind of reply needs this raised
// first.
constexpr std::size_t kMaxReply = 4 + 4 + 4 + kVmuBlockSize;

// A reply under construction, little-endian.
struct Reply {
  std::uint8_t bytes[kMaxReply] = {};
  std::size_t len = 0;
  void word(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[len++] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void half(std::uint16_t v) {
    bytes[len++] = static_cast<std::uint8_t>(v);
    bytes[len++] = static_cast<std::uint8_t>(v >> 8);
  }
  void byte(std::uint8_t v) { bytes[len++] = v; }
  // Fills the field with spaces and copies the text over it. Longer text is cut, and no terminator
  // is written.
  void text(const char* s, std::size_t field) {
    std::memset(bytes + len, ' ', field);
    std::memcpy(bytes + len, s, std::min(std::strlen(s), field));
    len += field;
  }
  void raw(const std::uint8_t* p, std::size_t n) {
    std::memcpy(bytes + len, p, n);
    len += n;
  }
};

// Byte 0 is the code and byte 3 the number of words that follow the header. The caller passes the
// request's sender and recipient unswapped.
std::uint32_t header(std::uint8_t code, std::uint8_t sender, std::uint8_t recipient, std::uint8_t words) {
  return code | static_cast<std::uint32_t>(sender) << 8 | static_cast<std::uint32_t>(recipient) << 16 |
         static_cast<std::uint32_t>(words) << 24;
}

void send(MapleBusHost& host, std::uint32_t recv, const Reply& r) { maple_write_reply(host, recv, r.bytes, r.len); }

void send_header(MapleBusHost& host, std::uint32_t recv, std::uint8_t code, std::uint8_t sender,
                 std::uint8_t recipient) {
  Reply r;
  r.word(header(code, sender, recipient, 0));
  send(host, recv, r);
}

struct StatusRecord {
  std::uint32_t function, w8, w12, w16;
  const char* name;
  std::uint16_t standby, maximum;
};
// clang-format off
constexpr StatusRecord kControllerStatus = {0x01000000, 0xFE060F00, 0, 0, "Maltavane Controller", 430, 500};
constexpr StatusRecord kCardStatus       = {0x0E000000, 0x403F7E7E, 0x00100500, 0x00410F00, "Visual Memory", 124, 130};
// clang-format on

void send_status(MapleBusHost& host, std::uint32_t recv, std::uint8_t code, std::uint8_t sender, std::uint8_t recipient,
                 const StatusRecord& s) {
  Reply r;
  // 0x1C is 28 words, or 112 bytes: 16 of function words, 2 single bytes, 30 and 60 of text and 4
  // of the two half words. A change to any field must keep this sum.
  r.word(header(code, sender, recipient, 0x1C));
  r.word(s.function);
  r.word(s.w8);
  r.word(s.w12);
  r.word(s.w16);
  r.byte(0xFF);
  r.byte(0);
  r.text(s.name, 30);
  r.text(kLicenceText, 60);
  r.half(s.standby);
  r.half(s.maximum);
  send(host, recv, r);
}

// A frame lies as instruction at pos, receive address at +4, header at +8 and payload from +12.
// Word 0 is the function, word 1 the location in card commands, and data starts at word 2.
std::uint32_t payload(MapleBusHost& host, const MapleFrame& f, std::uint32_t i) {
  return host.read32((f.pos + 12 + 4 * i) & kPhysMask);
}

// The replies carry the controller's address with extra slot bits supplied by the host. Commands 1
// and 2 get the same status reply here, unlike the card and the pack, which answer 2 with a code
// of its own.
void controller_command(const MapleBusView& bus, MapleBusHost& host, const MapleFrame& f) {
  const std::uint8_t from = static_cast<std::uint8_t>(f.recipient | host.controller_slot_bits(bus, f.port));
  switch (f.command) {
    case 1:
    case 2: send_status(host, f.recv, kReplyDeviceStatus, f.sender, from, kControllerStatus); break;
    case 3:
    case 4: send_header(host, f.recv, kReplyAck, f.sender, from); break;
    case 9:
      if (f.n >= 1 && f.function == kFunctionController) {
        maple_reply_condition(bus, host, f.recv, from, f.sender, f.port);
      } else {
        send_header(host, f.recv, kReplyNoFunction, f.sender, from);
      }
      break;
    default: send_header(host, f.recv, kReplyUnknown, f.sender, from); break;
  }
}

void card_block_read(const MapleBusView& bus, MapleBusHost& host, const MapleFrame& f, std::uint32_t location) {
  Reply r;
  if (f.function == kFunctionStorage) {
    // The block number has its high byte in bits 16 to 23 and its low byte in bits 24 to 31:
    // location 0x05000000 is block 5 and 0x00010000 is block 256.
    const std::uint32_t block = (location >> 16 & 0xFF) << 8 | (location >> 24 & 0xFF);
    if (block >= kVmuBlocks) return send_header(host, f.recv, kReplySendAgain, f.sender, f.recipient);
    // 0x82 is 130 words: function, location and 128 words of block data.
    r.word(header(kReplyData, f.sender, f.recipient, 0x82));
    r.word(kFunctionStorage);
    r.word(location);
    r.raw(bus.card.image + block * kVmuBlockSize, kVmuBlockSize);
    send(host, f.recv, r);
    ++bus.vmu_block_reads;
  } else if (f.function == kFunctionLcd && host.lcd_supported()) {
    std::uint8_t screen[kLcdScreenSize];
    lcd_read(bus.card.path, screen);
    // 0x32 is 50 words: function, location and 48 words, or 192 bytes, of screen.
    r.word(header(kReplyData, f.sender, f.recipient, 0x32));
    r.word(kFunctionLcd);
    r.word(location);
    r.raw(screen, sizeof screen);
    send(host, f.recv, r);
  } else {
    send_header(host, f.recv, kReplyNoFunction, f.sender, f.recipient);
  }
}

// Returns the reply code instead of sending it, so that card_command sends one reply whichever way
// this ends. Storage data changes the image in memory; command 13 is what calls vmu_save.
std::uint8_t card_block_write(const MapleBusView& bus, MapleBusHost& host, const MapleFrame& f,
                              std::uint32_t location) {
  // The function and location words count in n but are not data, so n = 34 gives 32 words, or 128
  // bytes.
  const std::size_t data_len = f.n >= 3 ? (f.n - 2) * 4 : 0;
  const std::uint32_t data_addr = f.pos + 12 + 8;
  if (f.function == kFunctionStorage) {
    const std::uint32_t block = (location >> 16 & 0xFF) << 8 | (location >> 24 & 0xFF);
    const std::uint32_t phase = location >> 8 & 0xFF;
    if (block > 255 || phase > 3 || data_len > 128) return kReplySendAgain;
    // A block is written in four phases of 128 bytes. Block 5, phase 2 starts at (5 * 4 + 2) * 128
    // = 2816.
    const std::size_t offset = (block * 4 + phase) * 128;
    if (offset + data_len > kVmuImageSize) return kReplySendAgain;
    for (std::size_t i = 0; i < data_len; i += 4) {
      const std::uint32_t w = host.read32((data_addr + static_cast<std::uint32_t>(i)) & kPhysMask);
      // Low byte first, so the image keeps the byte order of guest memory.
      for (int b = 0; b < 4; ++b) bus.card.image[offset + i + b] = static_cast<std::uint8_t>(w >> (8 * b));
    }
    ++bus.vmu_block_writes;
    return kReplyAck;
  }
  if (f.function == kFunctionLcd && host.lcd_supported()) {
    // A screen must come whole; a partial one is refused before anything is read.
    if (data_len != kLcdScreenSize) return kReplySendAgain;
    std::uint8_t screen[kLcdScreenSize];
    for (std::size_t i = 0; i < kLcdScreenSize; ++i) {
      screen[i] = host.read8((data_addr + static_cast<std::uint32_t>(i)) & kPhysMask);
    }
    // A failed save is logged for the user, while the guest still gets its acknowledgement.
    if (!lcd_save(bus.card.path, screen, sizeof screen, host.now_ms())) {
      host.log().warn("[Maple VMU] warning: the screen could not be saved to " + lcd_path(bus.card.path));
    }
    return kReplyAck;
  }
  return kReplyNoFunction;
}

void card_command(const MapleBusView& bus, MapleBusHost& host, const MapleFrame& f) {
  const std::uint8_t c = f.command;
  // The card is loaded ahead of the commands that report on it or touch its image. Commands 3 and
  // 4 and unknown ones do without.
  if (c == 1 || c == 2 || (c >= 10 && c <= 13)) vmu_load(bus.card, host.log());
  // Payload word 1 exists in frames of two words or more; a shorter frame is given location 0.
  const std::uint32_t location = f.n >= 2 ? payload(host, f, 1) : 0;
  switch (c) {
    case 1:
    case 2:
      send_status(host, f.recv, c == 1 ? kReplyDeviceStatus : kReplyAllStatus, f.sender, f.recipient, kCardStatus);
      ++bus.vmu_info_replies;
      break;
    case 10:
      if (f.function == kFunctionStorage) {
        Reply r;
        r.word(header(kReplyData, f.sender, f.recipient, 7));
        r.word(kFunctionStorage);
        r.raw(bus.card.image + kVmuMediaInfoOffset, kVmuMediaInfoSize);
        send(host, f.recv, r);
        ++bus.vmu_media_replies;
      } else {
        send_header(host, f.recv, kReplyNoFunction, f.sender, f.recipient);
      }
      break;
    case 11: card_block_read(bus, host, f, location); break;
    case 12: send_header(host, f.recv, card_block_write(bus, host, f, location), f.sender, f.recipient); break;
    case 13:
      if (f.function == kFunctionStorage) {
        if (!vmu_save(bus.card))
          host.log().warn("[Maple VMU] warning: the card could not be saved to " + bus.card.path);
        send_header(host, f.recv, kReplyAck, f.sender, f.recipient);
        ++bus.vmu_flushes;
      } else {
        send_header(host, f.recv, kReplyNoFunction, f.sender, f.recipient);
      }
      break;
    case 3:
    case 4: send_header(host, f.recv, kReplyAck, f.sender, f.recipient); break;
    default: send_header(host, f.recv, kReplyUnknown, f.sender, f.recipient); break;
  }
}

// clang-format off
constexpr StatusRecord kPackStatus = {kFunctionVibration, 0x00000101, 0, 0, "Puru Puru Pack", 200, 1600};
// clang-format on

void send_words(MapleBusHost& host, const MapleFrame& f, std::initializer_list<std::uint32_t> words) {
  Reply r;
  r.word(header(kReplyData, f.sender, f.recipient, static_cast<std::uint8_t>(words.size())));
  for (std::uint32_t w : words) r.word(w);
  send(host, f.recv, r);
}

// Function 0, which is also what a frame without payload carries, counts as known. An unhandled
// command then gets the unknown-command code, while a foreign function gets the no-function code.
void pack_command(MapleBusHost& host, PackState& pack, const MapleFrame& f) {
  const std::uint32_t w0 = f.function;
  const bool known = w0 == 0 || w0 == kFunctionVibration;
  switch (f.command) {
    case 1:
    case 2:
      send_status(host, f.recv, f.command == 1 ? kReplyDeviceStatus : kReplyAllStatus, f.sender, f.recipient,
                  kPackStatus);
      break;
    case 9: send_words(host, f, {kFunctionVibration, pack.last_effect}); break;
    case 10: send_words(host, f, {kFunctionVibration, 0x3B07E010}); break;
    // The stored byte goes back in bits 16 to 23: an auto_stop of 0x13 is reported as 0x00130002.
    case 11: send_words(host, f, {kFunctionVibration, 0, static_cast<std::uint32_t>(pack.auto_stop) << 16 | 2}); break;
    case 12:
      // The first data byte follows the location word.
      if (f.n >= 3) pack.auto_stop = host.read8((f.pos + 12 + 8) & kPhysMask);
      send_header(host, f.recv, kReplyAck, f.sender, f.recipient);
      break;
    case 14:
      if (w0 == kFunctionVibration && f.n >= 2) {
        // The effect word goes to the host as it came. This function does not store it in
        // last_effect, which command 9 reports.
        host.pack_set_condition(f.port, f.unit, payload(host, f, 1));
        send_header(host, f.recv, kReplyAck, f.sender, f.recipient);
      } else {
        send_header(host, f.recv, known ? kReplyUnknown : kReplyNoFunction, f.sender, f.recipient);
      }
      break;
    case 3:
    case 4:
      host.pack_stop(f.port, f.unit);
      send_header(host, f.recv, kReplyAck, f.sender, f.recipient);
      break;
    default: send_header(host, f.recv, known ? kReplyUnknown : kReplyNoFunction, f.sender, f.recipient); break;
  }
}

// Clears the start bit in the view and in the host's register store, so both copies agree. Every
// way out of maple_process_dma passes through here.
void finish(const MapleBusView& bus, MapleBusHost& host) {
  bus.dma_start = 0;
  host.store_register(kRegStart, 0);
}

}  // namespace

// The top two bits of the address: 0x41 is port 1.
int maple_port(std::uint8_t recipient) { return recipient >> 6 & 3; }

// Bit 5 names the device on the port itself, unit 0. Otherwise the lowest set bit of 0 to 4 gives
// units 1 to 5, so 0x01 and 0x03 are both unit 1. With none of these bits set the result is -1.
int maple_unit(std::uint8_t recipient) {
  if (recipient & 0x20) return 0;
  for (int bit = 0; bit < 5; ++bit) {
    if (recipient & (1u << bit)) return bit + 1;
  }
  return -1;
}

// The first three registers are answered from the view, the pass-through ones from the host's
// store. False means that the address is not one of these, and out is then unchanged.
bool maple_register_read(const MapleBusView& bus, MapleBusHost& host, std::uint32_t addr, std::uint32_t& out) {
  switch (addr & kPhysMask) {
    case kRegListAddr: out = bus.list_addr; return true;
    case kRegEnable: out = bus.dma_enable; return true;
    case kRegStart: out = bus.dma_start; return true;
    case kRegPass10:
    case kRegPass80:
    case kRegPass8C: out = host.load_register(addr & kPhysMask); return true;
    default: return false;
  }
}

bool maple_register_write(const MapleBusView& bus, MapleBusHost& host, std::uint32_t addr, std::uint32_t value) {
  const std::uint32_t reg = addr & kPhysMask;
  switch (reg) {
    case kRegListAddr:
      bus.list_addr = value & kPhysMask;
      host.store_register(reg, bus.list_addr);
      return true;
    case kRegEnable:
      bus.dma_enable = value & 1;
      host.store_register(reg, bus.dma_enable);
      return true;
    case kRegStart:
      bus.dma_start = value & 1;
      host.store_register(reg, bus.dma_start);
      // The transfer runs inside this call, so the start register is already 0 again when the
      // write returns.
      if (bus.dma_start) maple_process_dma(bus, host);
      return true;
    case kRegPass10:
    case kRegPass80:
    case kRegPass8C: host.store_register(reg, value); return true;
    default: return false;
  }
}

void maple_process_dma(const MapleBusView& bus, MapleBusHost& host) {
  // A disabled bus or a null list clears the start bit without counting a run or raising the
  // interrupt.
  if (!(bus.dma_enable & 1) || bus.list_addr == 0) return finish(bus, host);
  ++bus.dma_runs;
  std::uint32_t pos = bus.list_addr & kPhysMask;
  // The bound ends a list whose descriptors never carry the last flag, such as one that loops back
  // on itself.
  for (int count = 0; count < kMaxDescriptors; ++count) {
    const std::uint32_t instr = host.read32(pos);
    const bool last = (instr & 0x80000000u) != 0;
    // Any pattern but 0 is a one-word descriptor with no receive address, frame or reply, hence
    // the step of 4 bytes.
    const std::uint32_t pattern = instr >> 8 & 7;
    if (pattern != 0) {
      ++(pattern == 7 ? bus.desc_nop : bus.desc_other);
      if (last) break;
      pos = (pos + 4) & kPhysMask;
      continue;
    }
    ++bus.desc_normal;
    MapleFrame f{};
    f.pos = pos;
    f.n = instr & 0xFF;
    // Clears the low five bits, which aligns the reply to 32 bytes: 0x0C001234 becomes 0x0C001220.
    f.recv = host.read32((pos + 4) & kPhysMask) & 0x1FFFFFE0;
    if (f.recv < kMainRamBase || f.recv >= kMainRamEnd) {
      // Keeps the low 24 bits and moves the address into main RAM. maple_write_reply depends on
      // this, as it measures the room left from the address to the end of RAM.
      f.recv = kMainRamBase | (f.recv & 0x00FFFFE0);
      ++bus.recv_fixups;
    }
    const std::uint32_t head = host.read32((pos + 8) & kPhysMask);
    f.command = static_cast<std::uint8_t>(head);
    f.recipient = static_cast<std::uint8_t>(head >> 8);
    f.sender = static_cast<std::uint8_t>(head >> 16);
    f.port = maple_port(f.recipient);
    f.unit = maple_unit(f.recipient);
    ++bus.dma_frames;
    bus.last_command = f.command;
    bus.last_recipient = f.recipient;
    bus.last_sender = f.sender;
    bus.last_unit = static_cast<std::int8_t>(f.unit);
    f.function = f.n >= 1 ? payload(host, f, 0) : 0;
    bus.last_function = f.function;
    const MapleDevice device = host.frame_device(bus, f);
    if (device != MapleDevice::controller) ++bus.nonctl_frames;
    // A host may name a pack and still return null for it; the frame then gets the no-device reply
    // like an empty slot.
    PackState* pack = device == MapleDevice::pack ? host.pack(f.port, f.unit) : nullptr;
    if (device == MapleDevice::card) {
      card_command(bus, host, f);
    } else if (device == MapleDevice::controller) {
      controller_command(bus, host, f);
    } else if (pack) {
      pack_command(host, *pack, f);
    } else {
      send_header(host, f.recv, kReplyNoDevice, f.sender, f.recipient);
    }
    if (last) break;
    // Skips instruction, receive address and header, 12 bytes, plus n payload words: a frame with
    // n = 1 takes 16 bytes.
    pos = (pos + 12 + 4 * f.n) & kPhysMask;
  }
  // Comes before the interrupt, so the start bit already reads 0 when the end is signalled. There
  // is one interrupt a run, however many frames it held.
  finish(bus, host);
  host.raise_dma_end();
  ++bus.dma_irqs;
}

// Knows a card in unit 1 and a controller in unit 0, both on port 0. It never names a pack.
MapleDevice MapleBusHost::frame_device(const MapleBusView& bus, const MapleFrame& f) {
  if (bus.vmu_present && f.port == 0 && f.unit == 1) return MapleDevice::card;
  if (bus.controller_present && f.port == 0 && f.unit == 0) return MapleDevice::controller;
  return MapleDevice::none;
}

// Polls the host first, so the reply carries input from this moment. The probe changes the copy,
// not the bus's controller, and the port makes no difference here.
HostController MapleBusHost::condition_state(const MapleBusView& bus, int) {
  if (bus.host_input) poll_host();
  HostController c = bus.controller;
  c.buttons = maple_apply_probe(bus, *this, c.buttons);
  return c;
}

void maple_reply_condition(const MapleBusView& bus, MapleBusHost& host, std::uint32_t recv, std::uint8_t recipient,
                           std::uint8_t sender, int port) {
  // Called even when a script then replaces the result, so host polling and the probe counters
  // advance the same way with or without one.
  HostController c = host.condition_state(bus, port);
  // A script drives port A by the count of replies, whatever the host holds.
  if (port == 0) {
    if (const InputScript* script = host.input_script()) c = script->at(bus.getcond_replies);
  }
  // Moves the signed position to an unsigned byte: -128 becomes 0, 0 becomes 128 and 127 becomes
  // 255.
  const auto axis = [](std::int8_t v) { return static_cast<std::uint32_t>((v + 128) & 0xFF); };
  Reply r;
  // Byte 1 of the reply is the request's sender, byte 2 its recipient.
  r.word(header(kReplyData, sender, recipient, 3));
  r.word(kFunctionController);
  // A pressed button is a 0 bit on the wire: buttons 0x0004 go out as 0xFFFB. The cut to 16 bits
  // after the inversion keeps its upper ones out of the trigger bytes.
  r.word(static_cast<std::uint16_t>(~c.buttons) | static_cast<std::uint32_t>(c.rtrig) << 16 |
         static_cast<std::uint32_t>(c.ltrig) << 24);
  r.word(axis(c.joy_x) | axis(c.joy_y) << 8 | axis(c.joy2_x) << 16 | axis(c.joy2_y) << 24);
  send(host, recv, r);
  // Raised after the reply, so the first one asks the script for poll 0.
  ++bus.getcond_replies;
}

// The two flags select one of three patterns, and with neither set the buttons pass unchanged.
// With both set, or with the start burst alone, presses are added to the host's buttons. With
// probe_a_then_start alone, the pattern replaces them.
std::uint32_t maple_apply_probe(const MapleBusView& bus, MapleBusHost& host, std::uint32_t buttons) {
  const std::uint64_t frame = bus.pvr_frames;
  const std::string at_frame = " pvr-frame=" + std::to_string(frame);
  if (bus.probe_a_then_start && bus.probe_start_burst) {
    const std::uint32_t k = bus.probe_getcond++;
    // Held for 4 of every 90 condition requests, within a window of video frames. The A window
    // below overlaps it from frame 2750 to 5000, so both buttons can be down at once.
    if (frame >= 1800 && frame <= 5000 && k % 90 < 4) {
      buttons |= kButtonStart;
      if (k % 90 == 0) host.log().out("[Maltavane WDMR autopilot] START at GETCOND=" + std::to_string(k) + at_frame);
    }
    if (frame >= 2750 && frame <= 20000 && k % 48 < 10) {
      buttons |= kButtonA;
      if (k % 48 == 0) host.log().out("[Maltavane WDMR autopilot] A at GETCOND=" + std::to_string(k) + at_frame);
    }
    return buttons;
  }
  if (bus.probe_a_then_start) {
    const std::uint32_t k = bus.probe_getcond++;
    const std::string ks = std::to_string(k);
    std::uint32_t v = 0;
    // Timed by the request count alone: pressed for k = 80 to 87, released until 159, pressed
    // again from 160. The four windows of this pattern do not overlap, so at most one of them sets
    // v.
    if (k >= 80 && k <= 760 && (k - 80) % 80 < 8) {
      v = kButtonA;
      if ((k - 80) % 80 == 0) host.log().out("[Maltavane ZR7 autopilot] VMU/A at GETCOND=" + ks);
    }
    if (k >= 800 && k <= 1700 && (k - 800) % 80 < 16) {
      v = kButtonStart;
      if ((k - 800) % 80 == 0) host.log().out("[Maltavane ZR7 autopilot] START at GETCOND=" + ks);
    }
    if (k >= 1750 && k <= 4100 && (k - 1750) % 80 < 12) {
      v = kButtonA;
      if ((k - 1750) % 80 == 0) host.log().out("[Maltavane ZR7 autopilot] MENU/A at GETCOND=" + ks);
    }
    // The last phase has no end: A is held for 28 of every 40 requests.
    if (k >= 4200 && (k - 4200) % 40 < 28) {
      v = kButtonA;
      if (k == 4200) host.log().out("[Maltavane ZR7 autopilot] gameplay gas phase at GETCOND=" + ks);
    }
    return v;
  }
  if (bus.probe_start_burst) {
    // This pattern counts replies sent and leaves probe_getcond alone.
    const std::uint64_t t = bus.getcond_replies;
    if (frame >= 1800 && frame <= 5000 && t % 90 < 4) {
      buttons |= kButtonStart;
      if (t % 90 == 0) {
        ++bus.probe_pulses;
        host.log().out("[Maltavane smoke] late low-level Maple START pulse " + std::to_string(bus.probe_pulses) +
                       " at GETCOND #" + std::to_string(t) + at_frame);
      }
    }
  }
  return buttons;
}

// The text must be null-terminated. It is cut to the field or padded with spaces, and no
// terminator reaches guest memory.
void maple_write_padded_string(GuestMemory& mem, std::uint32_t addr, const char* text, std::size_t field_len) {
  std::string buf(field_len, ' ');
  std::memcpy(buf.data(), text, std::min(std::strlen(text), field_len));
  mem.load_bytes(addr, reinterpret_cast<const std::uint8_t*>(buf.data()), field_len);
}

// A reply that runs past the end of main RAM continues at its base: with 32 bytes of room, a
// 64-byte reply is split in two halves. recv must lie below kMainRamEnd, or the room would wrap to
// a huge value.
void maple_write_reply(GuestMemory& mem, std::uint32_t recv, const std::uint8_t* data, std::size_t len) {
  const std::size_t room = kMainRamEnd - recv;
  const std::size_t first = std::min(len, room);
  mem.load_bytes(recv, data, first);
  if (first < len) mem.load_bytes(kMainRamBase, data + first, len - first);
}

}  // namespace mlv::maple
