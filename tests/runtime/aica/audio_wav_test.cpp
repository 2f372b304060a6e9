// The WAV snapshot writer: header fields, the length cap, empty captures,
// replacing an existing file, and a target that cannot be replaced.
#include "runtime/aica/audio_wav.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"

using namespace maltavane_generated;

namespace {

// Gives each test an empty folder under a fixed name. What an earlier run left there is removed
// first, so a check that a file is absent cannot trip over an old one.
std::string fresh_dir(const std::string& name) {
  const std::string dir = testing::TempDir() + "mlv_wav_" + name;
  std::error_code ec;
  // The error_code overload does not throw, so a failed removal does not end the test here.
  std::filesystem::remove_all(std::filesystem::u8path(dir), ec);
  platform::make_directories(dir);
  return dir;
}

std::vector<u8> read_all(const std::string& path) {
  std::vector<u8> out;
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
  // After a failed read the caller still gets a vector, so tests check its size before indexing.
  EXPECT_TRUE(platform::read_file(path, out)) << path;
  return out;
}

// Reads four bytes, lowest first: C4 0F 00 00 gives 4036. The top byte is cast before its shift
// because it would otherwise be an int, and 0x80 or more would reach the sign bit.
u32 le32(const std::vector<u8>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
}

}  // namespace

TEST(AudioWav, ThousandFramesGiveTheHeaderAndTheBytes) {
  const std::string dir = fresh_dir("frames");
  std::vector<u8> pcm(4000);
  // Neighbouring bytes differ in this pattern, so data shifted by a byte or with its channels
  // swapped fails the comparison below.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<u8>(i * 7);
  const std::string path = dir + "/out.wav";
  ASSERT_TRUE(dc_audio_publish_wav(path, pcm, "AICA", true));
  const std::vector<u8> file = read_all(path);
  ASSERT_EQ(file.size(), 4044u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  // The RIFF size leaves out its own field and the tag before it: 4044 - 8 = 4036.
  EXPECT_EQ(le32(file, 4), 4036u);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(file, 16), 16u);
  // Two 16-bit fields are read as one word, the first in the low half.
  EXPECT_EQ(le32(file, 20), 1u | 2u << 16);  // PCM, two channels
  EXPECT_EQ(le32(file, 24), 44100u);
  EXPECT_EQ(le32(file, 28), 176400u);
  EXPECT_EQ(le32(file, 32), 4u | 16u << 16);  // block align, bits
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
  EXPECT_EQ(le32(file, 40), 4000u);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + 44));
  EXPECT_FALSE(platform::file_exists(path + ".tmp"));
}

TEST(AudioWav, AProbeHeaderCarriesItsRateAndTheCapIsTheLastWholeFrame) {
  const auto h = aica_wav_header(22050, 400);
  EXPECT_EQ(h[24] | h[25] << 8 | h[26] << 16, 22050);
  EXPECT_EQ(h[28] | h[29] << 8 | h[30] << 16, 88200);
  // the byte rate is counted beyond 32 bits: the highest rate that fits, and
  // a higher one written as that rather than a wrapped byte rate
  for (const u32 rate : {0x3FFFFFFFu, 0x40000000u, 0xFFFFFFFFu}) {
    // Four bytes per frame make 0x3FFFFFFF * 4 = 0xFFFFFFFC, while 0x40000000 * 4 would wrap to 0.
    // All three rates must therefore give the same two fields.
    const auto big = aica_wav_header(rate, 400);
    EXPECT_EQ(big[24] | big[25] << 8 | big[26] << 16 | u32{big[27]} << 24, 0x3FFFFFFFu) << rate;
    EXPECT_EQ(big[28] | big[29] << 8 | big[30] << 16 | u32{big[31]} << 24, 0xFFFFFFFCu) << rate;
  }
  // Together these three checks allow one value, 0xFFFFFFD0: adding 36 gives 0xFFFFFFF4, within
  // the limit of 0xFFFFFFF7, and one more frame of 4 bytes gives 0xFFFFFFF8, which is past it.
  EXPECT_EQ(kWavMaxDataBytes % 4, 0u);
  EXPECT_LE(u64{kWavMaxDataBytes} + 36, u64{0xFFFFFFFF} - 8);
  EXPECT_GT(u64{kWavMaxDataBytes} + 4 + 36, u64{0xFFFFFFFF} - 8);
}

TEST(AudioWav, EmptyCaptureOrPathWritesNothing) {
  const std::string dir = fresh_dir("empty");
  const std::string path = dir + "/none.wav";
  // The strict flag is set here, yet the result is false and not an exception: having nothing to
  // write does not count as a failure.
  EXPECT_FALSE(dc_audio_publish_wav(path, {}, "AICA", true));
  EXPECT_FALSE(dc_audio_publish_wav("", {1, 2, 3, 4}, "AICA", true));
  EXPECT_FALSE(platform::file_exists(path));
  EXPECT_FALSE(platform::file_exists(path + ".tmp"));
}

TEST(AudioWav, ASecondPublishReplacesTheFile) {
  const std::string dir = fresh_dir("replace");
  const std::string path = dir + "/out.wav";
  ASSERT_TRUE(dc_audio_publish_wav(path, std::vector<u8>(8, 1), "CDDA", false));
  ASSERT_TRUE(dc_audio_publish_wav(path, std::vector<u8>(16, 2), "CDDA", false));
  const std::vector<u8> file = read_all(path);
  ASSERT_EQ(file.size(), 60u);
  EXPECT_EQ(file[44], 2);
}

TEST(AudioWav, ATargetThatCannotBeReplacedKeepsItsContentAndLosesTheTemporaryFile) {
  const std::string dir = fresh_dir("locked");
  // A folder with a file in it stands where the capture should go: no rename
  // can replace it on either host.
  const std::string path = dir + "/busy.wav";
  ASSERT_TRUE(platform::make_directories(path));
  ASSERT_TRUE(platform::write_file_atomic(path + "/keep", "k", 1));
  const std::vector<u8> pcm(4, 9);
  EXPECT_FALSE(dc_audio_publish_wav(path, pcm, "AICA", false));
  EXPECT_FALSE(platform::file_exists(path + ".tmp"));
  try {
    dc_audio_publish_wav(path, pcm, "AICA", true);
    ADD_FAILURE() << "a strict publish must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to publish AICA WAV snapshot: " + path);
  }
  EXPECT_FALSE(platform::file_exists(path + ".tmp"));
  EXPECT_TRUE(platform::is_directory(path));
  EXPECT_EQ(read_all(path + "/keep"), std::vector<u8>{'k'});
}

TEST(AudioWav, AFolderThatDoesNotExistCannotTakeTheSnapshot) {
  // The writer does not make missing folders. It fails at the temporary file, so the message says
  // "create" and names the .tmp path, unlike the failed replacement above.
  const std::string path = fresh_dir("missing") + "/no/such/folder/out.wav";
  EXPECT_FALSE(dc_audio_publish_wav(path, {1, 2, 3, 4}, "CDDA", false));
  try {
    dc_audio_publish_wav(path, {1, 2, 3, 4}, "CDDA", true);
    ADD_FAILURE() << "a strict publish must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to create CDDA WAV snapshot: " + path + ".tmp");
  }
}
