// Wraps a 2048-byte ISO 9660 image (the demo disc) into a CDI container with
// one mode 1 data track of 2352-byte sectors, the form a player's own disc
// image takes, followed in the same session by an audio track of our own
// tone (demo_cdda_track.h). Built and run on the build host.
//   make_demo_cdi <in.iso> <out.cdi>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "launcher/demo_disc/demo_cdda_track.h"
#include "tests/tools/disc_common/disc_image_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_demo_cdi <in.iso> <out.cdi>\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const disc_test::Bytes iso((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "make_demo_cdi: cannot read %s\n", argv[1]);
    return 2;
  }
  if (iso.empty() || iso.size() % 2048 != 0) {
    std::fprintf(stderr, "make_demo_cdi: %s is not a 2048-byte sector image\n", argv[1]);
    return 2;
  }
  disc_test::CdiTrack data;
  data.mode = 1;
  data.size_id = 2;  // 2352-byte sectors
  data.pregap = 150;
  data.length = static_cast<std::uint32_t>(iso.size() / 2048);
  data.payload = iso;
  disc_test::CdiTrack audio;
  audio.mode = 0;
  audio.size_id = 2;
  audio.pregap = 150;
  audio.length = demo_disc::kCddaSectors;
  audio.start_lba = data.pregap + data.length;
  audio.payload = demo_disc::cdda_track_bytes<disc_test::Bytes>();
  audio.name = "track02.raw";
  disc_test::CdiSpec spec;
  spec.version = 0x80000006u;
  spec.sessions = {{data, audio}};
  const disc_test::Bytes cdi = disc_test::build_cdi(spec).bytes;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(cdi.data()), static_cast<std::streamsize>(cdi.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_demo_cdi: cannot write %s\n", argv[2]);
    return 2;
  }
  return 0;
}
