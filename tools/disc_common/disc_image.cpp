/*
 * Reads disc images through ImageSource, from memory or from a file, and turns them into one track
 * list. read_disc_layout tries the CDI footer at the end of the image first and falls back to a
 * single track of 2048-byte sectors. The CDI path walks the metadata with one cursor while a
 * running offset gives each track its place in the data area. read_track_user_data then uses that
 * geometry to pick the payload out of the stored sectors. Broken metadata throws DiscError, while
 * the byte readers answer trouble with short or empty results.
 */
#include "tools/disc_common/disc_image.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "tools/disc_common/file_guard.h"

namespace mlv_disc {

std::size_t MemoryImage::read_at(std::uint64_t offset, void* dst, std::size_t n) const {
  // Tested before the subtraction below, which would wrap for an offset past the end.
  if (offset >= bytes_.size()) return 0;
  const std::size_t avail = bytes_.size() - static_cast<std::size_t>(offset);
  const std::size_t got = std::min(avail, n);
  if (got) std::memcpy(dst, bytes_.data() + offset, got);
  return got;
}

FileImage::~FileImage() {
  if (file_) std::fclose(file_);
}

// Can be called again on an open image: the old file is closed first, and a failed open leaves the
// object closed with size -1.
bool FileImage::open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = -1;
  // some hosts open a folder for reading, and a FIFO or device would block or
  // never end: only a regular file (or a link to one) is an image
  if (!is_regular_input(path)) return false;
  file_ = platform::open_file(path, "rb");
  size_ = file_ ? platform::file_length(file_) : -1;
  return file_ != nullptr;
}

std::size_t FileImage::read_at(std::uint64_t offset, void* dst, std::size_t n) const {
  if (!file_ || n == 0) return 0;
  // Drops the end-of-file or error mark of an earlier read, so that one short read does not affect
  // the next.
  std::clearerr(file_);
  if (!platform::file_seek(file_, offset)) return 0;
  return std::fread(dst, 1, n, file_);
}

namespace {

constexpr std::uint8_t kTrackMark[10] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

// Sequential reader of the CDI metadata block.
class MetaCursor {
 public:
  MetaCursor(const ImageSource& image, std::uint64_t pos) : image_(image), pos_(pos) {}

  std::uint16_t le16() {
    std::uint8_t b[2];
    if (image_.read_at(pos_, b, 2) != 2) throw DiscError("Unexpected end of CDI metadata");
    pos_ += 2;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::uint32_t le32() {
    std::uint8_t b[4];
    if (image_.read_at(pos_, b, 4) != 4) throw DiscError("Unexpected end of CDI metadata");
    pos_ += 4;
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  std::uint8_t u8() {
    std::uint8_t b;
    if (image_.read_at(pos_, &b, 1) != 1) throw DiscError("Unexpected end of CDI metadata");
    pos_ += 1;
    return b;
  }
  // A mark that cannot be read in full does not match.
  bool mark() {
    std::uint8_t b[10];
    const std::size_t got = image_.read_at(pos_, b, 10);
    pos_ += 10;
    return got == 10 && std::memcmp(b, kTrackMark, 10) == 0;
  }
  // Not checked against the image size: a skip past the end shows up when the next read fails or
  // the next mark does not match.
  void skip(std::uint64_t n) { pos_ += n; }

 private:
  const ImageSource& image_;
  std::uint64_t pos_;
};

// The fields are read strictly in stored order, so each skip matters: one wrong width shifts
// everything after it. running_offset is both input and output, the place of this track's first
// stored sector and then that of the next track.
ProbeTrack parse_cdi_track(MetaCursor& in, std::uint32_t version, std::uint32_t session, std::uint32_t number,
                           std::uint64_t& running_offset) {
  if (in.le32() != 0) in.skip(8);
  if (!in.mark()) throw DiscError("CDI track mark #1 missing");
  if (!in.mark()) throw DiscError("CDI track mark #2 missing");
  in.skip(4);
  // The length byte is read first, then that many name bytes are passed over.
  in.skip(in.u8());  // track file name
  in.skip(19);
  if (in.le32() == 0x80000000u) in.skip(8);
  in.skip(2);
  ProbeTrack t;
  t.session = session;
  t.number = number;
  t.pregap = in.le32();
  t.length = in.le32();
  in.skip(6);
  t.mode = in.le32();
  in.skip(12);
  t.start_lba = in.le32();
  t.total = in.le32();
  in.skip(16);
  const std::uint32_t size_id = in.le32();
  switch (size_id) {
    case 0: t.sector_size = 2048; break;
    case 1: t.sector_size = 2336; break;
    case 2: t.sector_size = 2352; break;
    default: throw DiscError("Unsupported CDI sector-size id " + std::to_string(size_id));
  }
  if (t.mode > 2) throw DiscError("Unsupported CDI track mode " + std::to_string(t.mode));
  // Where the 2048 payload bytes begin. A 2352-byte sector starts with 12 sync and 4 header bytes,
  // hence 16 in mode 1; mode 2 adds an 8-byte subheader, hence 24. A 2336-byte sector is stored
  // without sync and header, which leaves the 8. Audio has no such prefix.
  if (t.sector_size == 2048)
    t.user_offset = 0;
  else if (t.sector_size == 2336)
    t.user_offset = 8;
  else
    t.user_offset = t.mode == 1 ? 16 : t.mode == 2 ? 24 : 0;
  // With 2352-byte sectors, a pregap of 150 and a total of 450, a track at offset 0 gets data_base
  // 352800 and the next track starts at 1058400.
  t.file_offset = running_offset;
  t.data_base = running_offset + static_cast<std::uint64_t>(t.sector_size) * t.pregap;
  running_offset += static_cast<std::uint64_t>(t.sector_size) * t.total;
  in.skip(29);
  if (version != kCdiVersion4) {
    in.skip(5);
    if (in.le32() == 0xFFFFFFFFu) in.skip(78);
  }
  return t;
}

}  // namespace

bool parse_cdi_footer(const ImageSource& image, DiscLayout& layout) {
  const std::int64_t ssize = image.size();
  if (ssize < 8) return false;
  const std::uint64_t s = static_cast<std::uint64_t>(ssize);
  // The last 8 bytes hold the version and then the header value.
  MetaCursor foot(image, s - 8);
  const std::uint32_t version = foot.le32();
  const std::uint32_t header = foot.le32();
  if (version != kCdiVersion4 && version != kCdiVersion5 && version != kCdiVersion6) return false;
  if (header == 0) throw DiscError("CDI header value is zero");
  // Version 6 counts the header value back from the image end, the others from its start: in an
  // image of 1000000 bytes, 4000 means 996000 for version 6. A value larger than the image wraps
  // to a huge number, which the next test rejects.
  const std::uint64_t h = version == kCdiVersion6 ? s - header : header;
  if (h >= s - 8) throw DiscError("CDI metadata header lies outside image");

  MetaCursor in(image, h);
  const std::uint16_t sessions = in.le16();
  if (sessions < 1 || sessions > 99) throw DiscError("Implausible CDI session count");
  DiscLayout out;
  out.is_cdi = true;
  std::uint64_t running = 0;
  std::uint32_t counter = 0;
  for (std::uint32_t sess = 1; sess <= sessions; ++sess) {
    const std::uint16_t tracks = in.le16();
    if (tracks < 1 || tracks > 99) throw DiscError("Implausible CDI track count");
    for (std::uint32_t k = 0; k < tracks; ++k) {
      // counter runs on across sessions, so the limit and the track numbers apply to the whole
      // disc.
      if (++counter > 99) throw DiscError("CDI contains more than 99 tracks");
      out.tracks.push_back(parse_cdi_track(in, version, sess, counter, running));
    }
    in.skip(version == kCdiVersion4 ? 12 : 13);
  }
  // Track data must fill the image from offset 0 right up to the metadata, which also catches a
  // table that was read out of step.
  if (running != h) throw DiscError("CDI track table does not match container data length");
  // Assigned only after every check has passed, so a throw leaves the caller's layout as it was.
  layout = std::move(out);
  return true;
}

DiscLayout read_disc_layout(const ImageSource& image) {
  DiscLayout layout;
  if (parse_cdi_footer(image, layout)) return layout;
  const std::int64_t s = image.size();
  if (s < 1) throw DiscError("Input image is empty");
  const std::uint64_t sectors = static_cast<std::uint64_t>(s) / 2048;
  ProbeTrack t;
  // Only whole sectors count: 5000 bytes give 2. The count is capped at what 32 bits hold.
  t.length = t.total = sectors > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sectors);
  layout.tracks.push_back(t);
  layout.is_cdi = false;
  return layout;
}

std::vector<std::uint8_t> read_image_bytes(const ImageSource& image, std::uint64_t offset, std::uint64_t count) {
  const std::int64_t s = image.size();
  if (s < 0 || offset >= static_cast<std::uint64_t>(s)) return {};
  count = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(s) - offset);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
  // Cut to what was really read, which may be less than the image size promised.
  out.resize(image.read_at(offset, out.data(), out.size()));
  return out;
}

std::vector<std::uint8_t> read_track_user_data(const ImageSource& image, const ProbeTrack& track,
                                               std::int64_t first_sector, std::uint32_t count) {
  // The sector must have room for a full payload behind user_offset. The zero test also keeps
  // count - 1 below from wrapping.
  if (!track.is_data() || track.sector_size < static_cast<std::uint64_t>(track.user_offset) + 2048 ||
      first_sector < 0 || count == 0 || count > kMaxDiscFileBytes)
    return {};
  const std::uint64_t first = static_cast<std::uint64_t>(first_sector);
  // Last sector touched, inclusive: 2048 bytes stay in the first sector, 2049 reach the one after
  // it.
  const std::uint64_t last = first + (count - 1) / 2048;
  if (last >= track.length) return {};
  // The pieces lie at rising offsets, so the whole read fits when the last one does.
  const std::int64_t isize = image.size();
  if (isize < 0) return {};
  // Bytes wanted from the last sector, 1 to 2048: a count of 5000 leaves 904, and 4096 leaves a
  // full 2048.
  const std::uint64_t last_piece = count - (count - 1) / 2048 * 2048;
  const std::uint64_t ss = track.sector_size;
  // Proves that data_base + last * ss fits in 64 bits. Adding user_offset could still wrap, which
  // the comparison with data_base below catches.
  if (last > (UINT64_MAX - track.data_base) / ss) return {};
  const std::uint64_t last_start = track.data_base + last * ss + track.user_offset;
  if (last_start < track.data_base || last_start > static_cast<std::uint64_t>(isize) ||
      last_piece > static_cast<std::uint64_t>(isize) - last_start)
    return {};

  std::vector<std::uint8_t> out(count);
  // The check at the top allows a 2048-byte sector only with user_offset 0, so the payload can be
  // read in one go.
  if (ss == 2048) {  // payloads are contiguous
    if (image.read_at(track.data_base + first * 2048, out.data(), count) != count) return {};
    return out;
  }
  // Whole stored sectors in batches, then the payload of each. All counts are
  // 64-bit: a size near 4 GiB must not wrap the batch to nothing.
  constexpr std::uint64_t kBatch = 64;
  const std::uint64_t total = count;
  const std::uint64_t sectors = last - first + 1;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(ss * std::min<std::uint64_t>(kBatch, sectors)));
  std::uint64_t p = 0;
  while (p < total) {
    const std::uint64_t sector = first + p / 2048;
    const std::uint64_t left_sectors = (total - p + 2047) / 2048;
    const std::uint64_t n = std::min(kBatch, left_sectors);
    const std::uint64_t at = track.data_base + sector * ss;
    // the last stored sector may end right after its payload
    const std::uint64_t want =
        (n - 1) * ss + track.user_offset + std::min<std::uint64_t>(2048, total - p - (n - 1) * 2048);
    // want spans n - 1 whole sectors plus the needed front part of the last one. With 2352-byte
    // sectors, user_offset 16 and 2148 bytes left, n is 2 and want is 2352 + 16 + 100 = 2468.
    if (want > buf.size() || image.read_at(at, buf.data(), static_cast<std::size_t>(want)) != want) return {};
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::uint64_t piece = std::min<std::uint64_t>(2048, total - p);
      std::memcpy(out.data() + p, buf.data() + k * ss + track.user_offset, static_cast<std::size_t>(piece));
      p += piece;
    }
  }
  return out;
}

}  // namespace mlv_disc
