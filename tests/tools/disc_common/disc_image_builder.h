// Test images built from scratch: IP.BIN, small ISO 9660 volumes, DiscJuggler
// CDI containers in the three descriptor versions, and the self-boot scramble
// (the inverse of the descramble), for the disc library and tool tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace disc_test {

using Bytes = std::vector<std::uint8_t>;

// Writes exactly width bytes: a short string is filled up with pad, a longer one is cut. The
// buffer must already reach at + width, since nothing here grows it.
inline void put(Bytes& b, std::size_t at, const std::string& s, std::size_t width, char pad = ' ') {
  for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(i < s.size() ? s[i] : pad);
}
inline void put_le16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
// ISO 9660 stores such numbers twice, little-endian first, so this takes eight bytes.
inline void put_both32(Bytes& b, std::size_t at, std::uint32_t v) {
  put_le32(b, at, v);
  put_be32(b, at + 4, v);
}

// The IP.BIN fields the probe and the boot preparation read.
struct IpFields {
  std::string hardware = "SEGA SEGAKATANA";
  std::string maker = "SEGA ENTERPRISES";
  std::string device = "1A2B GD-ROM1/1";
  std::string regions = "JUE";
  std::string product = "T-40401N  V1.000";
  std::string date = "20240601";
  // bootable_spec gives the boot file this name too, so the header and the directory agree.
  std::string boot = "1ST_READ.BIN";
  std::string title = "MALTAVANE TEST DISC";
};

// 32768 bytes are the sixteen 2048-byte sectors in front of an ISO volume descriptor. Bytes 0x100
// to 0x2FF stay zero between the text fields and the body.
inline Bytes make_ip_bin(const IpFields& f = {}) {
  Bytes b(32768, 0);
  put(b, 0, f.hardware, 16);
  put(b, 16, f.maker, 16);
  put(b, 32, f.device, 16);
  put(b, 48, f.regions, 8);
  put(b, 56, "0799A10", 8);
  put(b, 64, f.product, 16);
  put(b, 80, f.date, 8);
  put(b, 88, "", 8);
  put(b, 96, f.boot, 16);
  put(b, 112, "MALTAVANE", 16);
  put(b, 128, f.title, 128);
  // a recognisable bootstrap body
  for (std::size_t i = 0x300; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// The same n and seed give the same bytes, so a test can rebuild the expected data. The output
// takes bits 16 to 23 of the state because the low bits of such a generator repeat after short
// cycles.
inline Bytes pattern(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  std::uint32_t s = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    b[i] = static_cast<std::uint8_t>(s >> 16);
  }
  return b;
}

struct IsoFile {
  std::string name;  // stored with ";1" unless directory
  Bytes data;
  bool directory = false;
  // Changes only the directory record, and is written without lba_bias. The data still goes to the
  // allocated sector, so a record can point elsewhere on purpose.
  std::optional<std::uint32_t> lba;   // overrides the allocated extent
  std::optional<std::uint32_t> size;  // overrides the recorded size
};

inline IsoFile file(const std::string& name, const Bytes& data) {
  IsoFile f;
  f.name = name;
  f.data = data;
  return f;
}

struct IsoSpec {
  Bytes system_area = Bytes(32768, 0);
  std::string volume = "MLV_TEST";
  std::vector<IsoFile> files;
  std::uint32_t lba_bias = 0;     // added to every recorded extent
  std::uint32_t pvd_sector = 16;  // the root directory follows two sectors later
};

struct IsoImage {
  Bytes bytes;
  std::uint32_t root_lba = 0;  // as recorded (bias included)
  std::uint32_t root_size = 0;
  std::vector<std::uint32_t> file_lba;  // as recorded, one per file asked for
  std::uint32_t sectors() const { return static_cast<std::uint32_t>(bytes.size() / 2048); }
};

// The length is 33 plus the name, rounded up to even: "1ST_READ.BIN;1" has 14 characters, so 47
// becomes 48. It is stored in one byte, which limits id to 221 characters.
inline Bytes dir_record(const std::string& id, std::uint32_t lba, std::uint32_t size, bool dir) {
  std::size_t len = 33 + id.size();
  if (len & 1) ++len;
  Bytes r(len, 0);
  r[0] = static_cast<std::uint8_t>(len);
  put_both32(r, 2, lba);
  put_both32(r, 10, size);
  r[18] = 124;  // 2024
  r[19] = 6;
  r[20] = 1;
  r[25] = dir ? 0x02 : 0x00;
  // The 16-bit volume number 1 in both byte orders: its low byte is at 28 in the little-endian
  // half and at 31 in the big-endian half.
  r[28] = 1;
  r[31] = 1;
  r[32] = static_cast<std::uint8_t>(id.size());
  std::memcpy(r.data() + 33, id.data(), id.size());
  return r;
}

inline IsoImage build_iso(const IsoSpec& spec) {
  IsoImage img;
  const std::uint32_t root_sector = spec.pvd_sector + 2;
  // root records: ".", "..", then the files; no record crosses a sector
  std::vector<Bytes> records;
  // These first records have zero extents and serve to measure. A record's length depends on its
  // name alone, so the size of the root is known before the files behind it get their sectors.
  records.push_back(dir_record(std::string(1, '\0'), 0, 0, true));
  records.push_back(dir_record(std::string(1, '\1'), 0, 0, true));
  for (const IsoFile& f : spec.files)
    records.push_back(dir_record(f.directory ? f.name : f.name + ";1", 0, 0, f.directory));
  std::uint32_t root_sectors = 1;
  std::size_t used = 0;
  for (const Bytes& r : records) {
    if (used + r.size() > 2048) {
      ++root_sectors;
      used = 0;
    }
    used += r.size();
  }
  std::uint32_t next = root_sector + root_sectors;
  std::vector<std::uint32_t> lbas;
  for (const IsoFile& f : spec.files) {
    // A sector of the image, without the bias. An empty file takes up no sector and so shares its
    // number with the file after it.
    lbas.push_back(next);
    next += static_cast<std::uint32_t>((f.data.size() + 2047) / 2048);
  }
  const std::uint32_t total = next;
  img.bytes.assign(static_cast<std::size_t>(total) * 2048, 0);
  std::memcpy(img.bytes.data(), spec.system_area.data(), std::min<std::size_t>(spec.system_area.size(), 32768));
  img.root_lba = root_sector + spec.lba_bias;
  img.root_size = root_sectors * 2048;

  // root records with their extents
  records[0] = dir_record(std::string(1, '\0'), img.root_lba, img.root_size, true);
  records[1] = dir_record(std::string(1, '\1'), img.root_lba, img.root_size, true);
  for (std::size_t i = 0; i < spec.files.size(); ++i) {
    const IsoFile& f = spec.files[i];
    const std::uint32_t lba = f.lba ? *f.lba : lbas[i] + spec.lba_bias;
    const std::uint32_t size = f.size ? *f.size : static_cast<std::uint32_t>(f.data.size());
    img.file_lba.push_back(lba);
    records[i + 2] = dir_record(f.directory ? f.name : f.name + ";1", lba, size, f.directory);
    if (!f.data.empty())
      std::memcpy(img.bytes.data() + static_cast<std::size_t>(lbas[i]) * 2048, f.data.data(), f.data.size());
  }
  std::size_t at = static_cast<std::size_t>(root_sector) * 2048, sector_end = at + 2048;
  for (const Bytes& r : records) {
    // Has to break at the same records as the counting loop above; otherwise the directory would
    // outgrow root_size and run into the first file.
    if (at + r.size() > sector_end) {
      at = sector_end;
      sector_end += 2048;
    }
    std::memcpy(img.bytes.data() + at, r.data(), r.size());
    at += r.size();
  }

  Bytes& b = img.bytes;
  const std::size_t pvd = static_cast<std::size_t>(spec.pvd_sector) * 2048;
  b[pvd] = 1;
  std::memcpy(&b[pvd + 1], "CD001", 5);
  b[pvd + 6] = 1;
  Bytes field(32);
  put(field, 0, "SEGA SEGAKATANA", 32);
  std::memcpy(&b[pvd + 8], field.data(), 32);
  put(field, 0, spec.volume, 32);
  std::memcpy(&b[pvd + 40], field.data(), 32);
  // The bias counts here too: the 23-sector volume of the two-session test records 11725.
  put_both32(b, pvd + 80, total + spec.lba_bias);
  b[pvd + 120] = 1;
  b[pvd + 123] = 1;
  b[pvd + 124] = 1;
  b[pvd + 127] = 1;
  // The block size 2048 (0x0800) as a 16-bit number in both byte orders.
  b[pvd + 128] = 0x00;
  b[pvd + 129] = 0x08;
  b[pvd + 130] = 0x08;
  b[pvd + 131] = 0x00;
  const Bytes root = dir_record(std::string(1, '\0'), img.root_lba, img.root_size, true);
  // The descriptor has room for exactly 34 bytes, which is the length of a record with a one-byte
  // name.
  std::memcpy(&b[pvd + 156], root.data(), 34);
  b[pvd + 881] = 1;
  const std::size_t term = pvd + 2048;
  b[term] = 0xFF;
  std::memcpy(&b[term + 1], "CD001", 5);
  b[term + 6] = 1;
  return img;
}

// A bootable volume: IP.BIN in the system area, the boot file and more files.
inline IsoSpec bootable_spec(const Bytes& boot, const IpFields& ip = {}) {
  IsoSpec s;
  s.system_area = make_ip_bin(ip);
  s.files.push_back(file(ip.boot, boot));
  s.files.push_back(file("README.TXT", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}));
  return s;
}

// --- DiscJuggler CDI ---------------------------------------------------

struct CdiTrack {
  std::uint32_t mode = 1;     // 0 audio, 1, 2
  std::uint32_t size_id = 0;  // 0: 2048, 1: 2336, 2: 2352 (others for bad input)
  std::uint32_t pregap = 150;
  std::uint32_t length = 0;
  std::optional<std::uint32_t> total;  // default pregap + length
  std::uint32_t start_lba = 0;
  Bytes payload;  // after the pregap, as far as it goes: 2048 bytes a sector, 2352 for audio
                  // (an audio track without one gets a counting pattern)
  std::string name = "track.iso";
  bool extra1 = false;   // step 1 value not 0: 8 more bytes
  bool extra7 = false;   // step 7 value 0x80000000: 8 more bytes
  bool extra19 = false;  // step 19 value 0xFFFFFFFF: 78 more bytes
};

struct CdiSpec {
  std::uint32_t version = 0x80000005u;
  std::vector<std::vector<CdiTrack>> sessions;
};

// Ids above 2 also get 2352-byte sectors, while the descriptor keeps the id as given, so bad ids
// can be tested with a complete container.
inline std::uint32_t cdi_sector_size(std::uint32_t id) { return id == 0 ? 2048 : id == 1 ? 2336 : 2352; }

// A raw sector starts with 12 sync and 4 header bytes, hence 16; mode 2 adds an 8-byte subheader,
// hence 24. Sectors of 2336 bytes lack sync and header and keep only the 8.
inline std::uint32_t cdi_user_offset(const CdiTrack& t) {
  const std::uint32_t ss = cdi_sector_size(t.size_id);
  if (ss == 2048) return 0;
  if (ss == 2336) return 8;
  return t.mode == 1 ? 16 : t.mode == 2 ? 24 : 0;
}

struct CdiImage {
  Bytes bytes;
  std::uint64_t header = 0;  // metadata position
};

inline void append_le32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void append_zero(Bytes& b, std::size_t n) { b.insert(b.end(), n, 0); }

// Writes the sectors of all tracks first, then the session and track tables, then the footer of
// version and header value. A reader therefore starts at the last eight bytes. A given total sets
// both the number of sectors written and the descriptor's field, even where it differs from pregap
// + length.
inline CdiImage build_cdi(const CdiSpec& spec) {
  CdiImage img;
  Bytes& b = img.bytes;
  for (const auto& session : spec.sessions) {
    for (const CdiTrack& t : session) {
      const std::uint32_t ss = cdi_sector_size(t.size_id);
      const std::uint32_t uo = cdi_user_offset(t);
      const std::uint32_t total = t.total ? *t.total : t.pregap + t.length;
      for (std::uint32_t k = 0; k < total; ++k) {
        const std::size_t at = b.size();
        b.insert(b.end(), ss, 0);
        if (t.mode == 0 && !t.payload.empty()) {  // the audio as given, silence in the pregap
          const std::size_t src = static_cast<std::size_t>(k - t.pregap) * 2352;
          // In the pregap k - t.pregap wraps around to a huge number, so the first test must hold
          // before src means anything. The last piece may be short; the rest of its sector stays
          // zero.
          if (k >= t.pregap && src < t.payload.size())
            std::memcpy(&b[at], t.payload.data() + src, std::min<std::size_t>({ss, 2352, t.payload.size() - src}));
          continue;
        }
        if (t.mode == 0) {
          for (std::uint32_t i = 0; i < ss; ++i) b[at + i] = static_cast<std::uint8_t>(k + i);
          continue;
        }
        // True only for data tracks of 2352-byte sectors. The twelfth sync byte and the sector
        // address keep the zeros from the insert.
        if (uo >= 16) {  // sync and header
          b[at] = 0;
          std::memset(&b[at + 1], 0xFF, 10);
          b[at + 15] = static_cast<std::uint8_t>(t.mode);
        }
        // Data sectors of the pregap end here, with neither payload nor filler, so they hold zeros
        // apart from sync and mode.
        if (k < t.pregap) continue;
        const std::size_t src = static_cast<std::size_t>(k - t.pregap) * 2048;
        if (ss >= uo + 2048 && src < t.payload.size())
          std::memcpy(&b[at + uo], t.payload.data() + src, std::min<std::size_t>(2048, t.payload.size() - src));
        // 280 bytes for an offset of 8 or 24, 288 for 16, none for 2048-byte sectors. A reader
        // that runs past the user data picks up 0xEC and fails the comparison.
        for (std::uint32_t i = uo + 2048; i < ss; ++i) b[at + i] = 0xEC;  // error-correction area
      }
    }
  }
  img.header = b.size();
  const std::uint8_t mark[10] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  b.push_back(static_cast<std::uint8_t>(spec.sessions.size()));
  b.push_back(static_cast<std::uint8_t>(spec.sessions.size() >> 8));
  for (const auto& session : spec.sessions) {
    b.push_back(static_cast<std::uint8_t>(session.size()));
    b.push_back(static_cast<std::uint8_t>(session.size() >> 8));
    for (const CdiTrack& t : session) {
      append_le32(b, t.extra1 ? 1 : 0);
      if (t.extra1) append_zero(b, 8);
      b.insert(b.end(), mark, mark + 10);
      b.insert(b.end(), mark, mark + 10);
      append_zero(b, 4);
      // One length byte, so a name can have up to 255 characters. Its length moves the later
      // fields.
      b.push_back(static_cast<std::uint8_t>(t.name.size()));
      b.insert(b.end(), t.name.begin(), t.name.end());
      append_zero(b, 19);
      append_le32(b, t.extra7 ? 0x80000000u : 2);
      if (t.extra7) append_zero(b, 8);
      append_zero(b, 2);
      append_le32(b, t.pregap);
      append_le32(b, t.length);
      append_zero(b, 6);
      append_le32(b, t.mode);
      append_zero(b, 12);
      append_le32(b, t.start_lba);
      append_le32(b, t.total ? *t.total : t.pregap + t.length);
      append_zero(b, 16);
      append_le32(b, t.size_id);
      append_zero(b, 29);
      // With the 9-character default name and no extras a descriptor takes 150 bytes in version 4
      // and 159 in the others.
      if (spec.version != 0x80000004u) {
        append_zero(b, 5);
        append_le32(b, t.extra19 ? 0xFFFFFFFFu : 0);
        if (t.extra19) append_zero(b, 78);
      }
    }
    append_zero(b, spec.version == 0x80000004u ? 12 : 13);
  }
  append_le32(b, spec.version);
  // The 4 bytes still to be appended are counted in, so this is the final file size. Version 6
  // stores the distance from there back to the metadata: 358 for the two-session test without
  // extras, where version 5 stores the absolute 3749504.
  const std::uint64_t end = b.size() + 4;
  append_le32(b, static_cast<std::uint32_t>(spec.version == 0x80000006u ? end - img.header : img.header));
  return img;
}

// --- self-boot scramble: the placement the descramble undoes --------------

inline Bytes scramble_self_boot(const Bytes& plain) {
  const std::size_t n_bytes = plain.size();
  Bytes out(n_bytes);
  std::vector<std::uint32_t> table(65536);
  // Seeded once from the low 16 bits of the size and carried on from block to block, so the order
  // depends on the length and the blocks must be handled in sequence.
  std::uint32_t s = static_cast<std::uint32_t>(n_bytes & 0xFFFF);
  std::size_t remaining = n_bytes, wr = 0, base = 0;
  // Blocks go from 2 MiB down to 32 bytes. Only the largest can repeat; after it each size fits at
  // most once. 293 bytes split into 256 + 32 and a tail of 5.
  for (std::size_t z = 0x200000; z >= 32; z /= 2) {
    while (remaining >= z) {
      const std::uint32_t n = static_cast<std::uint32_t>(z / 32);
      for (std::uint32_t k = 0; k < n; ++k) table[k] = k;
      for (std::int64_t i = static_cast<std::int64_t>(n) - 1; i >= 0; --i) {
        // For 293 bytes the first step gives s = 4618, v = 53770 and x = 53770 * 7 >> 16 = 5, so
        // plain slice 5 is written first. Since v is below 65536, x stays below i until i reaches
        // 0: entries already used are not touched again, and each slice is written exactly once.
        s = (s * 2109 + 9273) & 0x7FFF;
        const std::uint32_t v = (s + 0xC000) & 0xFFFF;
        const std::uint32_t x =
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) * static_cast<std::uint64_t>(i)) >> 16);
        std::swap(table[static_cast<std::size_t>(i)], table[x]);
        // the file's next slice is the one loaded at this place
        std::memcpy(&out[wr], &plain[base + 32 * table[static_cast<std::size_t>(i)]], 32);
        wr += 32;
      }
      remaining -= z;
      base += z;
    }
  }
  // Fewer than 32 bytes are left, and they keep their place.
  if (remaining) std::memcpy(&out[wr], &plain[base], remaining);
  return out;
}

// The road discs' data track: a bootable ISO 9660 image placed at LBA 11702.
inline Bytes road_data_track_iso() {
  IsoSpec iso = bootable_spec(pattern(5000, 1));
  // Has to match the start_lba of the data track in audio_then_data_cdi, or the recorded extents
  // would miss their files.
  iso.lba_bias = 11702;
  return build_iso(iso).bytes;
}

// A disc of the road tests: one session of audio tracks (raw 2352-byte
// sectors, `sectors` each, the first after the 150-sector pregap) and a second
// session with the road data track.
inline Bytes audio_then_data_cdi(const std::vector<Bytes>& audio_payloads, std::uint32_t sectors) {
  // Needs at least one audio payload: a session with no tracks is refused as "Implausible CDI
  // track count".
  CdiSpec spec;
  std::vector<CdiTrack> audio;
  std::uint32_t lba = 0;
  for (const Bytes& payload : audio_payloads) {
    CdiTrack a;
    a.mode = 0;
    a.size_id = 2;
    a.pregap = audio.empty() ? 150 : 0;
    a.length = sectors;
    a.start_lba = lba;
    a.payload = payload;
    // With 300 sectors each, the first track starts at 0 and the second at 150 + 300 = 450. A
    // payload longer than its sectors is cut by build_cdi, and an empty one becomes the counting
    // pattern.
    lba += a.pregap + a.length;
    audio.push_back(a);
  }
  CdiTrack data;
  data.mode = 2;
  data.size_id = 1;
  data.pregap = 150;
  data.length = 200;
  data.start_lba = 11702;
  data.payload = road_data_track_iso();
  spec.sessions = {audio, {data}};
  return build_cdi(spec).bytes;
}

}  // namespace disc_test
