// libFuzzer target: the disc map reader (text, keys, numbers, track rules).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/disc_common/disc_map.h"

// Parses the text once, then builds layouts from that map for image sizes of 0, 1 MiB and the
// 64-bit maximum. The inner try lets a refused size go on to the next one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const mlv_disc::DiscMapText map = mlv_disc::parse_disc_map_text(text);
    mlv_disc::disc_map_image(map);
    for (std::uint64_t image_size : {std::uint64_t{0}, std::uint64_t{1} << 20, ~std::uint64_t{0}}) try {
        mlv_disc::build_disc_map_layout(map, image_size);
      } catch (const mlv_disc::DiscMapError&) {
      }
  } catch (const mlv_disc::DiscMapError&) {
  }
  return 0;
}
