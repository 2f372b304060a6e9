// The answering side of a V.42 error-corrected link: detection of the
// originator's pattern and the answer to it, then LAPM over bit-stuffed
// HDLC frames carrying the asynchronous PPP byte stream both ways.
#include "net_state.h"
#include "shared/devices/net/ppp.h"

namespace mlv::netplug {

namespace {

bool frame_logs(const NetModemState& s) { return s.trace_open || s.v42_frames <= 16; }

// Bits are packed low bit first. A full byte moves to rx_pending, the queue toward the guest; up
// to seven bits wait in tx_acc for the next call, so callers need not end on a byte boundary.
void tx_bit(NetModemState& s, u8 bit) {
  if (bit) s.tx_acc |= static_cast<u8>(1u << s.tx_pos);
  if (++s.tx_pos == 8) {
    s.rx_pending.push_back(s.tx_acc);
    s.tx_acc = 0;
    s.tx_pos = 0;
  }
}

void tx_flag(NetModemState& s) {
  for (u8 b : {0, 1, 1, 1, 1, 1, 1, 0}) tx_bit(s, static_cast<u8>(b));
}

void tx_async_char(NetModemState& s, u8 c, int stop_bits) {
  tx_bit(s, 0);
  for (int i = 0; i < 8; ++i) tx_bit(s, (c >> i) & 1);
  for (int i = 0; i < stop_bits; ++i) tx_bit(s, 1);
}

// ones is carried by the caller from byte to byte, so a run across a byte boundary is broken too.
// 0xFF from a count of 0 goes out as 11111 0 111, nine bits, and leaves ones at 3.
void tx_stuffed(NetModemState& s, u8 byte, int& ones) {
  for (int i = 0; i < 8; ++i) {
    const u8 bit = (byte >> i) & 1;
    tx_bit(s, bit);
    if (bit) {
      if (++ones == 5) {
        tx_bit(s, 0);
        ones = 0;
      }
    } else {
      ones = 0;
    }
  }
}

u8 mod128(int v) { return static_cast<u8>(v & 0x7F); }

void send_rr(NetModemState& s, u8 address, u8 pf) {
  v42_send_frame(s, {address, 0x01, static_cast<u8>((s.vr << 1) | pf)});
  s.v42_rr += 1;
}

// Valid when N(R) lies between V(A) and V(S); frames V(A) .. N(R) - 1 are
// then acknowledged.
bool ack_up_to(NetModemState& s, u8 nr) {
  // Both distances are taken modulo 128, so the test holds across the wrap. With va = 126 and vs =
  // 2, nr = 1 gives 3 <= 4 and frees 126, 127 and 0; nr = 5 gives 7 > 4 and changes nothing.
  if (mod128(nr - s.va) > mod128(s.vs - s.va)) return false;
  while (s.va != nr) {
    if (s.outstanding[s.va]) {
      s.outstanding[s.va] = false;
      s.retx[s.va].clear();
      s.v42_acked += 1;
    }
    s.va = mod128(s.va + 1);
  }
  return true;
}

// The stored frame keeps its N(S), but its N(R) dates from the first sending, so byte 2 is rebuilt
// from the current vr. Callers check first that retx[n] is not empty.
void resend(NetModemState& s, u8 n) {
  std::vector<u8> f = s.retx[n];
  f[2] = static_cast<u8>(s.vr << 1);
  v42_send_frame(s, f);
  s.v42_retx += 1;
}

void retransmit_from(NetModemState& s, u8 nr) {
  for (int i = 0; i < 128 && nr != s.vs; ++i, nr = mod128(nr + 1))
    if (s.outstanding[nr] && !s.retx[nr].empty()) resend(s, nr);
}

// A group is an id, a 16-bit length with the high byte first, then parameters of id, one length
// byte and value. A group that overruns the frame ends the parse; limits already set stay.
void parse_xid(NetModemState& s, const std::vector<u8>& f) {
  if (f.size() < 6 || f[2] != 0x82) return;
  std::size_t pos = 3;
  while (pos + 3 <= f.size()) {
    const u8 group = f[pos];
    const std::size_t glen = (std::size_t{f[pos + 1]} << 8) | f[pos + 2];
    const std::size_t gend = pos + 3 + glen;
    if (gend > f.size()) return;
    std::size_t p = pos + 3;
    while (p + 2 <= gend) {
      const u8 id = f[p];
      const std::size_t len = f[p + 1];
      if (p + 2 + len > gend) break;
      u32 value = 0;
      for (std::size_t i = 0; i < len && i < 4; ++i) value = (value << 8) | f[p + 2 + i];
      if (group == 0xF0 && id == 1 && len > 0) {
        // the caller edits the echoed frame: see handle_frame
      } else if (group == 0x80 && id == 5 && len > 0 && value >= 8) {
        // The size arrives in bits: 04 00 is 1024 bits, so 128 bytes. The result is held to
        // 16..512, so 64 bits, or 8 bytes, becomes 16.
        u32 bytes = value / 8;
        s.max_info = static_cast<u16>(bytes < 16 ? 16 : bytes > 512 ? 512 : bytes);
      } else if (group == 0x80 && id == 7 && len > 0 && value != 0) {
        s.window_k = static_cast<u8>(value > 31 ? 31 : value);
      }
      p += 2 + len;
    }
    pos = gend;
  }
}

// Clears the compression parameter's first value byte in place.
void xid_compression_off(std::vector<u8>& f) {
  // Walks the groups with the same bounds as parse_xid. No length changes, so the frame can go
  // back as the reply with its layout intact.
  if (f.size() < 6 || f[2] != 0x82) return;
  std::size_t pos = 3;
  while (pos + 3 <= f.size()) {
    const std::size_t gend = pos + 3 + ((std::size_t{f[pos + 1]} << 8) | f[pos + 2]);
    if (gend > f.size()) return;
    std::size_t p = pos + 3;
    while (p + 2 <= gend) {
      const std::size_t len = f[p + 1];
      if (p + 2 + len > gend) break;
      if (f[pos] == 0xF0 && f[p] == 1 && len > 0) f[p + 2] = 0;
      p += 2 + len;
    }
    pos = gend;
  }
}

// f comes from check_frame with its FCS removed. The commands that change the link are matched
// first, with the poll bit 0x10 masked out, then supervisory frames, whose low two bits are 01.
// What is left with a clear low bit is an I-frame.
void handle_frame(NetModemState& s, DCRuntime* rt, std::vector<u8>& f) {
  if (f.size() < 2) return;
  const u8 adr = f[0];
  const u8 ctl = f[1];
  s.v42_frames += 1;
  s.last_activity = rt->sh4_cycles;
  const bool logs = frame_logs(s);
  if ((ctl & 0xEF) == 0x6F) {
    v42_send_frame(s, {adr, static_cast<u8>((ctl & 0x10) | 0x63)});
    s.v42_phase = 3;
    // Numbering restarts at 0, so stored frames with old numbers must go, or ack_up_to and resend
    // would take them for new ones. lapm_tx_queue is kept and goes out once connected.
    s.vs = s.vr = s.va = 0;
    s.peer_ready = true;
    for (int i = 0; i < 128; ++i) {
      s.outstanding[i] = false;
      s.retx[i].clear();
    }
    s.last_activity = s.last_poll = rt->sh4_cycles;
    if (logs) net_log("[V42] SABME -> UA | LAPM connected");
    return;
  }
  if ((ctl & 0xEF) == 0xAF) {
    parse_xid(s, f);
    xid_compression_off(f);
    v42_send_frame(s, f);
    if (logs)
      net_log("[V42] XID negotiated | V.42bis=off | tx-max=" + std::to_string(s.max_info) +
              " window=" + std::to_string(s.window_k));
    return;
  }
  if ((ctl & 0xEF) == 0x43) {
    v42_send_frame(s, {adr, 0x73});
    // In phase 4 v42_tx_pump sends nothing, but guest bytes still reach the HDLC receiver, so a
    // new SABME can reconnect.
    s.v42_phase = 4;
    if (logs) net_log("[V42] DISC -> UA");
    return;
  }
  if ((ctl & 3) == 1 && f.size() >= 3) {
    const u8 nr = f[2] >> 1;
    // ack_up_to stops at nr, so the frame that REJ or SREJ asks for is still stored when the
    // switch runs.
    const bool valid = ack_up_to(s, nr);
    switch (ctl & 0x0F) {
      case 0x1:
        s.peer_ready = true;
        s.v42_rr += 1;
        break;
      case 0x5:
        s.peer_ready = false;
        s.v42_rnr += 1;
        break;
      case 0x9:
        s.peer_ready = true;
        s.v42_rej += 1;
        if (valid) retransmit_from(s, nr);
        break;
      case 0xD:
        s.v42_rej += 1;
        if (s.outstanding[nr] && !s.retx[nr].empty()) resend(s, nr);
        break;
      default: break;
    }
    if (logs)
      net_log("[V42] S-frame ctrl=0x" + hex(ctl) + " nr=" + std::to_string(nr) + " ack=" + std::to_string(s.va) +
              " tx=" + std::to_string(s.vs) + " ready=" + (s.peer_ready ? "1" : "0") + (valid ? "" : " invalid-ack"));
    return;
  }
  if ((ctl & 1) || f.size() < 3) {
    if (logs) net_log("[V42] control frame ctrl=0x" + hex(ctl));
    return;
  }
  const u8 nr = f[2] >> 1;
  ack_up_to(s, nr);
  if (s.v42_phase != 3) {
    s.v42_phase = 3;
    if (logs) net_log("[V42] accepting first I-frame as LAPM connected");
  }
  const u8 ns = ctl >> 1;
  // Payload is taken strictly in order. With vr = 5, a frame numbered 6 is dropped and a REJ goes
  // out whose last byte is 0x0A, N(R) = 5; vr stays.
  if (ns != s.vr) {
    v42_send_frame(s, {adr, 0x09, static_cast<u8>(s.vr << 1)});
    s.v42_rej += 1;
    if (logs) net_log("[V42] out-of-order I-frame ns=" + std::to_string(ns) + " expected=" + std::to_string(s.vr));
    return;
  }
  // Advanced before the RR, so that N(R) names the next frame expected: ns = 5 is answered with 6.
  // The RR's F bit copies the P bit in f[2].
  s.vr = mod128(s.vr + 1);
  for (std::size_t i = 3; i < f.size(); ++i) net_ppp_async_input(s, rt, f[i]);
  send_rr(s, adr, f[2] & 1);
  if (logs)
    net_log("[V42] I-frame ns=" + std::to_string(ns) + " nr=" + std::to_string(nr) +
            " payload=" + std::to_string(f.size() - 3) + " bytes");
}

// hdlc_bits holds what lay between two flags. The loop drops the zero after five ones and packs
// the rest into bytes, low bit first; a zero after six ones, or a seventh one, is an abort.
void check_frame(NetModemState& s, DCRuntime* rt) {
  std::vector<u8> bytes;
  u8 acc = 0;
  int nbits = 0;
  int ones = 0;
  bool abort = false;
  for (u8 bit : s.hdlc_bits) {
    if (bit) {
      if (++ones >= 7) {
        abort = true;
        break;
      }
    } else {
      if (ones == 5) {
        ones = 0;
        continue;
      }
      if (ones >= 6) {
        abort = true;
        break;
      }
      ones = 0;
    }
    if (bit) acc |= static_cast<u8>(1u << nbits);
    if (++nbits == 8) {
      bytes.push_back(acc);
      acc = 0;
      nbits = 0;
    }
  }
  if (abort || nbits != 0 || bytes.size() < 4) {
    s.v42_aborts += 1;
    return;
  }
  const std::size_t body = bytes.size() - 2;
  const u16 got = static_cast<u16>(bytes[body] | (bytes[body + 1] << 8));
  if (got != mlv::net::ppp_fcs16(bytes.data(), body)) {
    s.v42_fcs_errors += 1;
    if (s.v42_fcs_errors <= 8 || s.trace_open)
      net_log("[V42] HDLC frame CRC mismatch | count=" + std::to_string(s.v42_fcs_errors));
    return;
  }
  bytes.resize(body);
  handle_frame(s, rt, bytes);
}

// The newest bit enters at the top, so a flag reads 0x7E at any bit offset. flag_seen holds a
// match back until eight real bits are in.
void hdlc_rx_bit(NetModemState& s, DCRuntime* rt, u8 bit) {
  s.hdlc_bits.push_back(bit);
  s.flag_shift = static_cast<u8>((bit << 7) | (s.flag_shift >> 1));
  if (s.flag_seen < 8) s.flag_seen += 1;
  if (s.flag_seen >= 8 && s.flag_shift == 0x7E) {
    // Takes the flag's own bits off the frame. When two flags share a zero, only seven new bits
    // are there, hence the lower bound. A closing flag also opens the next frame.
    s.hdlc_bits.resize(s.hdlc_bits.size() >= 8 ? s.hdlc_bits.size() - 8 : 0);
    if (s.hdlc_open && !s.hdlc_bits.empty()) check_frame(s, rt);
    s.hdlc_bits.clear();
    s.hdlc_open = true;
  }
  if (s.hdlc_bits.size() > 65536) {
    s.hdlc_bits.clear();
    s.hdlc_open = false;
  }
}

// open is true when the caller has just read a flag: the shift register starts as if holding it,
// and the next bit belongs to a frame. Otherwise a full flag must arrive first.
void enter_establish(NetModemState& s, bool open) {
  s.v42_phase = 2;
  s.hdlc_bits.clear();
  s.hdlc_open = open;
  s.flag_shift = open ? 0x7E : 0;
  s.flag_seen = open ? 8 : 0;
}

void detect_char(NetModemState& s, u8 c) {
  if (s.v42_phase > 1) return;
  // Bit 7 is masked, so 0x11 and 0x91 both match, the same character with either parity. A repeat
  // of the last value is ignored; only alternation counts.
  if ((c & 0x7F) == 0x11) {
    if (s.dc1_count == 0) {
      s.dc1_last = c;
      s.dc1_count = 1;
      s.v42_phase = 1;
      return;
    }
    if (c == s.dc1_last) return;
    s.dc1_last = c;
    const u8 was = s.dc1_count++;
    s.v42_phase = 1;
    if (was != 3) return;
    // After the first answer only each eighth further pattern gets one: the 1st, 9th and 17th are
    // answered, those between only counted.
    const u32 previous = s.adp_count++;
    if (s.odp_seen && previous % 8 != 0) {
      if (s.adp_count == 2) net_log("[V42] suppressing duplicate ADP flood while waiting for HDLC flag");
      s.dc1_count = 0;
      return;
    }
    // A character takes 18 bits: a start bit, eight data bits and nine ones. Two make 36, and the
    // loop below adds ones up to a whole byte.
    tx_async_char(s, 0x45, 9);
    tx_async_char(s, 0x43, 9);
    while (s.tx_pos != 0) tx_bit(s, 1);
    net_log(s.odp_seen ? "[V42] ODP retry -> ADP EC" : "[V42] ODP detected -> ADP EC");
    s.odp_seen = true;
    s.dc1_count = 0;
    return;
  }
  if (s.v42_phase == 1 && c == 0x7E) {
    // This 0x7E came between start and stop bits and is no HDLC flag, so the receiver must wait
    // for a raw one.
    enter_establish(s, false);
    net_log("[V42] detection complete -> HDLC establish");
    return;
  }
  s.dc1_count = 0;
}

void async_bit(NetModemState& s, u8 bit) {
  switch (s.arx_state) {
    case 0:
      if (!bit) {
        s.arx_state = 1;
        s.arx_char = 0;
        s.arx_bits = 0;
      }
      break;
    case 1:
      if (bit) s.arx_char |= static_cast<u8>(1u << s.arx_bits);
      if (++s.arx_bits == 8) s.arx_state = 2;
      break;
    default:
      if (bit) {
        s.arx_state = 0;
        detect_char(s, s.arx_char);
      } else {
        s.arx_state = 1;
        s.arx_char = 0;
        s.arx_bits = 0;
      }
      break;
  }
}

}  // namespace

// Without with_frames the frame count goes on, so the logging of the first 16 frames does not
// start over.
void v42_reset(NetModemState& s, bool with_frames) {
  s.v42_phase = 0;
  s.arx_state = s.arx_char = s.arx_bits = 0;
  s.dc1_last = s.dc1_count = 0;
  s.hdlc_bits.clear();
  s.flag_shift = s.flag_seen = 0;
  s.hdlc_open = false;
  s.lapm_tx_queue.clear();
  s.tx_acc = 0;
  s.tx_pos = 0;
  s.vs = s.vr = s.va = 0;
  s.peer_ready = true;
  s.max_info = 128;
  s.window_k = 15;
  for (int i = 0; i < 128; ++i) {
    s.outstanding[i] = false;
    s.retx[i].clear();
  }
  if (with_frames) s.v42_frames = 0;
  s.v42_fcs_errors = s.v42_aborts = s.v42_rr = s.v42_rnr = s.v42_rej = s.v42_retx = s.v42_acked = 0;
  s.last_activity = s.last_poll = 0;
  s.wire_log.clear();
  s.odp_seen = false;
  s.idle_logged = false;
  s.adp_count = 0;
}

// The FCS runs through the stuffing with the same ones count as the body. Stuffed zeros can leave
// the end off a byte boundary; the second closing flag then pushes the rest of the first out of
// tx_acc.
void v42_send_frame(NetModemState& s, const std::vector<u8>& bytes) {
  tx_flag(s);
  int ones = 0;
  for (u8 b : bytes) tx_stuffed(s, b, ones);
  const u16 fcs = mlv::net::ppp_fcs16(bytes.data(), bytes.size());
  tx_stuffed(s, static_cast<u8>(fcs), ones);
  tx_stuffed(s, static_cast<u8>(fcs >> 8), ones);
  tx_flag(s);
  tx_flag(s);
}

void v42_guest_byte(NetModemState& s, DCRuntime* rt, u8 byte) {
  if (s.wire_log.size() < 64) {
    s.wire_log.push_back(byte);
    const std::size_t n = s.wire_log.size();
    if (n == 32 || n == 64) {
      std::string line = "[V42] guest-wire[" + std::to_string(n - 32) + ".." + std::to_string(n - 1) + "]=";
      for (std::size_t i = n - 32; i < n; ++i) line += (i == n - 32 ? "" : " ") + hex(s.wire_log[i]);
      net_log(line + " | ASYN=0");
    }
  }
  if (s.v42_phase >= 2) {
    for (int i = 0; i < 8; ++i) hdlc_rx_bit(s, rt, (byte >> i) & 1);
    return;
  }
  // After the ADP the guest may go to raw HDLC or repeat its pattern, so the bits are searched for
  // a flag and, if the byte completes none, also go to the async decoder.
  if (s.v42_phase == 1 && s.odp_seen) {
    for (int i = 0; i < 8; ++i) {
      const u8 bit = (byte >> i) & 1;
      s.flag_shift = static_cast<u8>((bit << 7) | (s.flag_shift >> 1));
      if (s.flag_seen < 8) s.flag_seen += 1;
      if (s.flag_seen >= 8 && s.flag_shift == 0x7E) {
        enter_establish(s, true);
        net_log("[V42] raw HDLC flag detected -> establish");
        for (int j = i + 1; j < 8; ++j) hdlc_rx_bit(s, rt, (byte >> j) & 1);
        return;
      }
    }
  }
  for (int i = 0; i < 8; ++i) async_bit(s, (byte >> i) & 1);
  if (s.v42_phase == 0 && byte == 0x7E) {
    enter_establish(s, true);
    net_log("[V42] direct HDLC flag fallback -> establish");
  }
}

void v42_tx_pump(NetModemState& s, DCRuntime* rt, u64 now) {
  (void)rt;
  switch (s.v42_phase) {
    case 0:
    case 1:
      if (s.rx_pending.empty()) {
        s.rx_pending.push_back(0xFF);
        if (!s.idle_logged) {
          s.idle_logged = true;
          net_log("[V42] carrier idle/mark stream -> guest (0xFF)");
        }
      }
      return;
    case 2:
      if (s.rx_pending.empty()) {
        tx_flag(s);
        tx_flag(s);
      }
      return;
    case 3: break;
    default: return;
  }
  if (!s.lapm_tx_queue.empty()) {
    // At most window_k frames may be unacknowledged: vs = 3 and va = 120 make 11, under the
    // default 15. The 256-byte limit keeps output from piling up in rx_pending.
    if (s.rx_pending.size() < 256 && s.peer_ready && mod128(s.vs - s.va) < s.window_k) {
      std::vector<u8> f{0x01, static_cast<u8>(s.vs << 1), static_cast<u8>(s.vr << 1)};
      const std::size_t take = std::min<std::size_t>(s.max_info, s.lapm_tx_queue.size());
      f.insert(f.end(), s.lapm_tx_queue.begin(), s.lapm_tx_queue.begin() + static_cast<std::ptrdiff_t>(take));
      s.lapm_tx_queue.erase(s.lapm_tx_queue.begin(), s.lapm_tx_queue.begin() + static_cast<std::ptrdiff_t>(take));
      const u8 ns = s.vs;
      s.retx[ns] = f;
      s.outstanding[ns] = true;
      s.vs = mod128(s.vs + 1);
      v42_send_frame(s, f);
      s.last_activity = now;
      if (s.trace_open)
        net_log("[V42] TX I-frame ns=" + std::to_string(ns) + " nr=" + std::to_string(s.vr) +
                " bytes=" + std::to_string(take) + " out=" + std::to_string(mod128(s.vs - s.va)));
    }
    return;
  }
  if (!s.rx_pending.empty()) return;
  // now must run on the sh4_cycles clock, which handle_frame stores. A zero last_activity means
  // none yet. Setting both times below spaces the polls.
  if (s.last_activity != 0 && now - s.last_activity > 199999999 &&
      (s.last_poll == 0 || now - s.last_poll > 199999999)) {
    send_rr(s, 0x01, 1);
    s.last_poll = s.last_activity = now;
    if (s.trace_open) net_log("[V42] inactivity RR(P=1) nr=" + std::to_string(s.vr));
    return;
  }
  tx_flag(s);
  tx_flag(s);
}

}  // namespace mlv::netplug
