// The fuzz smoke pass (scripts/fuzz-smoke) reads the seeds of a target from
// fuzz/corpus/<target>/: every seed folder must be named after a target, or
// its seeds are never used.
#include <gtest/gtest.h>

#include <filesystem>

TEST(FuzzCorpus, EverySeedFolderNamesATarget) {
  const std::filesystem::path fuzz = std::filesystem::path(MLV_SOURCE_DIR) / "fuzz";
  std::size_t folders = 0;
  for (const auto& e : std::filesystem::directory_iterator(fuzz / "corpus")) {
    if (!e.is_directory()) continue;
    ++folders;
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(std::filesystem::exists(fuzz / (name + ".cpp")))
        << "fuzz/corpus/" << name << " has no fuzz/" << name << ".cpp";
    EXPECT_FALSE(std::filesystem::is_empty(e.path())) << name;
  }
  EXPECT_GE(folders, 1u);
  EXPECT_TRUE(std::filesystem::is_directory(fuzz / "corpus" / "disc_map_fuzz")) << "the disc-map seeds";
}
