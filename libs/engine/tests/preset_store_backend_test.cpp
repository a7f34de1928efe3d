// The preset store's folder on disk: which names it touches, the file of a brush group (the
// digits checked with the b3sum tool), what a listing leaves out, the read limit and the writes
// that make the folders.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_engine/preset_store/backend.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine::preset_store {
namespace preset_store_backend_test {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

void put(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PresetStoreBackend, ValidNames) {
  const std::string longest(128, 'a');
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"index.json", true},
      {"tips/0123456789abcdef0123456789abcdef.zvtip", true},
      {"Dry Media-f04ed807.zvbrushes", true},
      {"a-b_c.d e", true},
      {longest, true},
      {"tips/" + longest, true},
      {"", false},
      {"tips/", false},
      {"tips/tips/a", false},
      {".hidden", false},
      {"tips/.hidden", false},
      {"a/b", false},
      {"tips", true},
      {longest + "a", false},
      {"tips/" + longest + "a", false},
      {"Gr\xc3\xb6\xc3\x9f"
       "e",
       false},
      {"a\\b", false},
      {"a:b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_name(c.name), c.valid) << c.name;
}

TEST(PresetStoreBackend, GroupFileNames) {
  // The digits are the first four bytes of `b3sum` of the unaltered name.
  const std::string sixty = [] {
    std::string s;
    for (int i = 0; i < 6; ++i) s += "Wet Media ";
    return s;
  }();
  struct Case {
    std::string group;
    std::string file;
  };
  const Case cases[] = {
      {"", "Ungrouped-af1349b9.zvbrushes"},
      {"   ", "Ungrouped-a04ffcfc.zvbrushes"},
      {"abc", "abc-6437b3ac.zvbrushes"},
      {"a/b", "a_b-0da3cfa5.zvbrushes"},
      {"a_b", "a_b-06bf6558.zvbrushes"},
      {"Dry Media", "Dry Media-f04ed807.zvbrushes"},
      // Only the first 48 characters name the file (the trailing blank then trimmed), all 60
      // make the digits.
      {sixty, "Wet Media Wet Media Wet Media Wet Media Wet Medi-682f75e0.zvbrushes"},
      // One "_" per character, not per byte.
      {"Gr\xc3\xb6\xc3\x9f"
       "e",
       "Gr__e-1235ca80.zvbrushes"},
  };
  for (const Case& c : cases) {
    const std::string file = group_file_name(c.group);
    EXPECT_EQ(file, c.file) << c.group;
    EXPECT_TRUE(valid_name(file)) << file;
  }
}

TEST(PresetStoreBackend, ListingKeepsOnlyPlainAcceptableFiles) {
  testing::TempDir dir("preset_store_list");
  const std::filesystem::path root = dir.path() / "Presets";
  DirBackend store(root);
  // No folder yet: an empty listing.
  auto empty = store.list();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  put(root / "index.json", "{}");
  put(root / "tips" / "ab.zvtip", "12345");
  put(root / ".index.json.1-1.zvsave.tmp", "x");
  put(root / "tips" / ".hidden", "x");
  put(root / "sub" / "inner.json", "x");
  put(root / "bad name?", "x");
  put(root / std::string("\xff\xfe.json"), "x");
  std::filesystem::create_symlink(root / "index.json", root / "link.json");
  auto listed = store.list();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, (std::vector<ListEntry>{{"index.json", 2}, {"tips/ab.zvtip", 5}}));
}

TEST(PresetStoreBackend, ReadsUpToTheLimit) {
  testing::TempDir dir("preset_store_read");
  DirBackend store(dir.path());
  put(dir.path() / "a.json", "12345");
  auto exact = store.read("a.json", 5);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(*exact, bytes_of("12345"));
  EXPECT_EQ(store.read("a.json", 4).error(), "a.json: larger than 4 bytes");
  auto unbounded = store.read("a.json", std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(unbounded);
  EXPECT_EQ(unbounded->size(), 5u);
  EXPECT_EQ(store.read("b.json", 10).error(), "b.json: not found");
  EXPECT_EQ(store.read("../a.json", 10).error(), "invalid store file name `../a.json`");
}

TEST(PresetStoreBackend, WritesMakeTheFoldersAndRemovesForgiveMissingFiles) {
  testing::TempDir dir("preset_store_write");
  const std::filesystem::path root = dir.path() / "Presets";
  DirBackend store(root);
  const std::string tip = "tips/0123456789abcdef0123456789abcdef.zvtip";
  ASSERT_TRUE(store.write(tip, bytes_of("blob")));
  EXPECT_TRUE(std::filesystem::is_directory(root / "tips"));
  ASSERT_TRUE(store.write("index.json", bytes_of("old")));
  ASSERT_TRUE(store.write("index.json", bytes_of("new")));
  EXPECT_EQ(*store.read("index.json", 100), bytes_of("new"));
  // The temporary files of the replacements are neither left nor listed.
  auto listed = store.list();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
  std::size_t on_disk = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root)) ++on_disk;
  EXPECT_EQ(on_disk, 2u);  // index.json and tips

  EXPECT_TRUE(store.remove(tip));
  EXPECT_TRUE(store.remove(tip));
  EXPECT_EQ(store.read(tip, 100).error(), tip + ": not found");
  EXPECT_EQ(store.write("a/b", bytes_of("x")).error(), "invalid store file name `a/b`");
  EXPECT_EQ(store.remove(".x").error(), "invalid store file name `.x`");
}

}  // namespace
}  // namespace preset_store_backend_test
}  // namespace corvanthel_engine::preset_store
