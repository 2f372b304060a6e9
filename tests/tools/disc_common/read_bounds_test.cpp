// The payload reader never allocates or reads for a size no disc can hold.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/disc_common/disc_image.h"

namespace {

// An image of any size whose bytes are zero; it counts the bytes asked for.
class HugeZeroImage final : public mlv_disc::ImageSource {
 public:
  explicit HugeZeroImage(std::uint64_t size) : size_(size) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(size_); }
  std::size_t read_at(std::uint64_t offset, void* dst, std::size_t n) const override {
    asked += n;
    if (offset >= size_) return 0;
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    std::memset(dst, 0, got);
    return got;
  }
  mutable std::uint64_t asked = 0;

 private:
  std::uint64_t size_;
};

}  // namespace

TEST(ReadBounds, SizesBeyondAnyDiscAreRefusedBeforeAnyRead) {
  for (std::uint32_t sector_size : {2048u, 2352u}) {
    mlv_disc::ProbeTrack t;
    t.sector_size = sector_size;
    t.user_offset = sector_size == 2352 ? 16 : 0;
    t.length = t.total = 2200000;
    HugeZeroImage image(static_cast<std::uint64_t>(t.total) * sector_size);
    for (std::uint64_t count :
         {mlv_disc::kMaxDiscFileBytes + 1, std::uint64_t{0xFFFFF801u}, std::uint64_t{0xFFFFFFFFu}}) {
      EXPECT_TRUE(mlv_disc::read_track_user_data(image, t, 0, static_cast<std::uint32_t>(count)).empty()) << count;
      EXPECT_EQ(image.asked, 0u) << count;
    }
    // a size just inside the bound still reads, in batches, exactly what it asks
    const std::vector<std::uint8_t> got = mlv_disc::read_track_user_data(image, t, 5, 3 * 2048 * 64 + 7);
    EXPECT_EQ(got.size(), 3u * 2048 * 64 + 7) << sector_size;
    EXPECT_LE(image.asked, (3u * 64 + 1) * sector_size) << sector_size;
  }
}
