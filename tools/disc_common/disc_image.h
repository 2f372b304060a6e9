// Disc images: a DiscJuggler CDI container or a plain image of 2048-byte
// sectors, read into one track list, and the readers of image bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace mlv_disc {

// A failure of the disc-format readers; what() is the message the tools print.
class DiscError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Random-access bytes of an image. Every read names its own offset.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // Size in bytes, or -1 when it cannot be determined.
  virtual std::int64_t size() const = 0;
  // Reads up to n bytes at offset; returns the count actually read.
  virtual std::size_t read_at(std::uint64_t offset, void* dst, std::size_t n) const = 0;
};

// An image held in memory (tests, fuzzing, benchmarks).
class MemoryImage final : public ImageSource {
 public:
  explicit MemoryImage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  MemoryImage(const std::uint8_t* data, std::size_t n) : bytes_(data, data + n) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t read_at(std::uint64_t offset, void* dst, std::size_t n) const override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// An image file opened for binary reading by UTF-8 path.
class FileImage final : public ImageSource {
 public:
  FileImage() = default;
  ~FileImage() override;
  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;
  bool open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }
  std::int64_t size() const override { return size_; }
  std::size_t read_at(std::uint64_t offset, void* dst, std::size_t n) const override;

 private:
  std::FILE* file_ = nullptr;
  std::int64_t size_ = -1;
};

struct ProbeTrack {
  std::uint32_t session = 1;
  std::uint32_t number = 1;
  std::uint64_t file_offset = 0;  // first stored sector (start of the pregap)
  std::uint64_t data_base = 0;    // first sector after the pregap
  std::uint32_t pregap = 0;
  std::uint32_t length = 0;  // addressable sectors after the pregap
  std::uint32_t total = 0;   // stored sectors, pregap included
  std::uint32_t start_lba = 0;
  std::uint32_t mode = 1;  // 0 audio, 1 mode-1 data, 2 mode-2 data
  std::uint32_t sector_size = 2048;
  std::uint32_t user_offset = 0;

  bool is_data() const { return mode != 0; }
};

struct DiscLayout {
  std::vector<ProbeTrack> tracks;
  bool is_cdi = false;
};

constexpr std::uint32_t kCdiVersion4 = 0x80000004u;
constexpr std::uint32_t kCdiVersion5 = 0x80000005u;
constexpr std::uint32_t kCdiVersion6 = 0x80000006u;

// The CDI layout when the image carries a CDI footer, else the plain-image
// fallback. Throws DiscError.
DiscLayout read_disc_layout(const ImageSource& image);

// Returns false (layout untouched) when the image has no CDI footer; throws
// DiscError when it has one whose tables are broken.
bool parse_cdi_footer(const ImageSource& image, DiscLayout& layout);

// Up to count bytes from offset, fewer only where the image ends.
std::vector<std::uint8_t> read_image_bytes(const ImageSource& image, std::uint64_t offset, std::uint64_t count);

// No disc holds more payload than this (frame addresses end at 549150, the
// outer edge of a GD-ROM, with 2048 payload bytes a sector): a larger size read
// from a directory is broken and is never allocated or read.
constexpr std::uint64_t kMaxDiscFileBytes = 549150ull * 2048;

// Exactly count payload bytes from the start of track sector first_sector on,
// or empty when that is impossible (count above kMaxDiscFileBytes included).
// The extent is checked against the track and the image before anything is
// allocated.
std::vector<std::uint8_t> read_track_user_data(const ImageSource& image, const ProbeTrack& track,
                                               std::int64_t first_sector, std::uint32_t count);

}  // namespace mlv_disc
