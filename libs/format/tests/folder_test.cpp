// The folder bundle: incremental saves write only what changed, damaged and missing objects are
// written again, stray objects go after the manifest, and a save killed at any moment leaves a
// folder that loads as the old or the new document.
#include "corvanthel_format/folder.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "corvanthel_doc/layer.hpp"
#include "corvanthel_format/native.hpp"
#include "test_util.hpp"

namespace {

namespace doc = corvanthel_doc;
namespace fs = std::filesystem;
namespace store = corvanthel_format::store;

doc::Document layered(int layers) {
  doc::Document d("Layers", 300, 300, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
  for (int i = 0; i < layers; ++i) {
    d.insert_above(std::nullopt, doc::Layer("Layer " + std::to_string(i),
                                            doc::LayerContent::raster(test_util::photo_surface(300, 300, 100 + i))));
  }
  return d;
}

// Paints a small square in the corner of the `index`-th top-level layer of a copy of `d`.
doc::Document with_spot(const doc::Document& d, std::size_t index, float red) {
  doc::Document copy = d;
  const float pixel[] = {red, 0.0f, 0.0f, 1.0f};
  copy.layers.mut(index).content.as_raster()->fill_rect({0, 0, 10, 10}, pixel);
  return copy;
}

// File name → (inode, modification time) of every file below `root`, as the file system reports
// them, independently of the writer's own bookkeeping.
std::map<std::string, std::pair<ino_t, std::int64_t>> files_below(const fs::path& root) {
  std::map<std::string, std::pair<ino_t, std::int64_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    out[fs::relative(e.path(), root).string()] = {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  return out;
}

// Names of `after` that are new or whose file was replaced since `before`.
std::vector<std::string> written(const std::map<std::string, std::pair<ino_t, std::int64_t>>& before,
                                 const std::map<std::string, std::pair<ino_t, std::int64_t>>& after) {
  std::vector<std::string> out;
  for (const auto& [name, id] : after) {
    auto it = before.find(name);
    if (it == before.end() || it->second != id) out.push_back(name);
  }
  return out;
}

doc::Document load(const fs::path& root) {
  auto loaded = corvanthel_format::load_document_path(root);
  EXPECT_TRUE(loaded) << (loaded ? "" : to_string(loaded.error()));
  return loaded ? std::move(*loaded) : doc::Document("none", 1, 1, corvanthel_color::ColorMode::Rgb,
                                                     corvanthel_color::SampleType::U8);
}

}  // namespace

TEST(FolderSave, OneChangedLayerOfFiftyWritesOnlyItsChangedTile) {
  test_util::TempDir dir;
  const fs::path root = dir.path() / "doc.zorvik";
  const doc::Document first = layered(50);
  store::FolderWriter writer;
  auto saved = corvanthel_format::save_to_dir(writer, first, root);
  ASSERT_TRUE(saved) << to_string(saved.error());
  EXPECT_EQ(saved->tiles_written, saved->tiles);
  EXPECT_TRUE(load(root) == first);

  const auto before = files_below(root);
  const doc::Document second = with_spot(first, 7, 1.0f);
  auto again = corvanthel_format::save_to_dir(writer, second, root);
  ASSERT_TRUE(again) << to_string(again.error());
  const auto after = files_below(root);
  // On disk: the one new tile and the manifest; the old tile of the spot is gone.
  std::vector<std::string> changed = written(before, after);
  std::erase_if(changed, [](const std::string& n) { return n == "manifest.json"; });
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_TRUE(changed[0].starts_with("tiles/"));
  EXPECT_EQ(before.size(), after.size());
  EXPECT_EQ(again->tiles_written, 1u);
  EXPECT_EQ(again->tiles_reused, again->tiles - 1);
  EXPECT_EQ(again->removed, 1u);
  EXPECT_TRUE(load(root) == second);
}

TEST(FolderSave, UnchangedSaveWritesOnlyTheManifestAndRereadsABoundedShare) {
  test_util::TempDir dir;
  const fs::path root = dir.path() / "doc.zorvik";
  const doc::Document d = layered(3);
  store::FolderWriter writer;
  ASSERT_TRUE(corvanthel_format::save_to_dir(writer, d, root));
  const auto before = files_below(root);
  auto again = corvanthel_format::save_to_dir(writer, d, root);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->tiles_written, 0u);
  EXPECT_EQ(written(before, files_below(root)), std::vector<std::string>{"manifest.json"});

  // The re-verification walks the files proved longest ago and always takes at least one.
  writer.recheck_budget = 1;
  std::vector<std::string> names;
  for (const auto& [name, v] : writer.dir_cache()->verified) names.push_back(name);
  EXPECT_EQ(writer.rolling_recheck(names).size(), 1u);
  writer.recheck_budget = 0;
  EXPECT_TRUE(writer.rolling_recheck(names).empty());
  writer.recheck_budget = store::FolderWriter::kRecheckBudget;
  EXPECT_EQ(writer.rolling_recheck(names).size(), names.size());
}

// Object and manifest writes of killed saves leave temporary files in the bundle; the next save
// removes them, but not the one of a write that is still running.
TEST(FolderSave, TemporaryFilesOfKilledWritesAreRemoved) {
  test_util::TempDir dir;
  const fs::path root = dir.path() / "doc.zorvik";
  const doc::Document d = layered(1);
  store::FolderWriter writer;
  ASSERT_TRUE(corvanthel_format::save_to_dir(writer, d, root));
  const fs::path tile = fs::directory_iterator(root / "tiles")->path();
  for (const fs::path& target :
       {tile, root / "blobs" / (std::string(64, 'b') + ".zst"), root / "manifest.json"}) {
    test_util::start_paused_save(target, {1, 2, 3}).kill();
  }
  test_util::PausedSave live =
      test_util::start_paused_save(root / "tiles" / (std::string(64, 'c') + ".zst"), {4});
  ASSERT_EQ(test_util::temp_files_below(root).size(), 4u);

  ASSERT_TRUE(corvanthel_format::save_to_dir(writer, d, root));
  const auto left = test_util::temp_files_below(root);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with("tiles/." + std::string(64, 'c') + ".")) << left[0];
  EXPECT_TRUE(load(root) == d);
  live.kill();
}

TEST(FolderSave, DamagedMissingAndStrayFilesAreRepaired) {
  test_util::TempDir dir;
  const fs::path root = dir.path() / "doc.zorvik";
  const doc::Document d = layered(2);
  store::FolderWriter writer;
  corvanthel_format::SaveOptions with_thumb;
  with_thumb.thumbnail = corvanthel_format::RgbaImage{2, 1, {1, 2, 3, 255, 4, 5, 6, 255}};
  ASSERT_TRUE(corvanthel_format::save_to_dir(writer, d, root, with_thumb));
  ASSERT_TRUE(fs::exists(root / "thumb.png"));

  std::vector<fs::path> tiles;
  for (const auto& e : fs::directory_iterator(root / "tiles")) tiles.push_back(e.path());
  ASSERT_GE(tiles.size(), 2u);
  // Same size, other bytes.
  auto bytes = test_util::read_file(tiles[0]);
  for (auto& b : bytes) b ^= 0x5A;
  test_util::write_file(tiles[0], bytes);
  fs::remove(tiles[1]);
  std::string stray(64, 'a');  // appended in place: g++ 12 misreads `std::string&& + ".zst"`
  stray += ".zst";
  test_util::write_file(root / "tiles" / stray, {1, 2, 3});
  test_util::write_file(root / "tiles" / "notes.txt", {1});

  auto again = corvanthel_format::save_to_dir(writer, d, root);
  ASSERT_TRUE(again) << to_string(again.error());
  EXPECT_EQ(again->tiles_written, 2u);
  EXPECT_EQ(again->removed, 1u);
  EXPECT_FALSE(fs::exists(root / "tiles" / stray));
  EXPECT_TRUE(fs::exists(root / "tiles" / "notes.txt"));
  EXPECT_FALSE(fs::exists(root / "thumb.png"));
  EXPECT_TRUE(load(root) == d);

  // A fresh writer (no memory of the folder) proves every present object by reading it.
  store::FolderWriter fresh;
  auto third = corvanthel_format::save_to_dir(fresh, d, root);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->tiles_written, 0u);
  EXPECT_EQ(third->tiles_reused, third->tiles);
}

TEST(FolderSave, SaveKilledAtAnyMomentLoadsAsTheOldOrTheNewDocument) {
  test_util::TempDir dir;
  const fs::path root = dir.path() / "doc.zorvik";
  const doc::Document old_doc = layered(12);
  {
    store::FolderWriter writer;
    ASSERT_TRUE(corvanthel_format::save_to_dir(writer, old_doc, root));
  }
  // Every layer changes, so the save writes many objects before its manifest.
  doc::Document new_doc = old_doc;
  for (std::size_t i = 0; i < new_doc.layers.size(); ++i) new_doc = with_spot(new_doc, i, 0.5f);

  bool saw_old = false;
  for (int delay_us : {0, 500, 2000, 5000, 10000, 20000, 40000, 80000}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      store::FolderWriter writer;
      writer.writer().set_workers(1);
      (void)corvanthel_format::save_to_dir(writer, new_doc, root);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay_us));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const doc::Document now = load(root);
    const bool is_old = now == old_doc;
    EXPECT_TRUE(is_old || now == new_doc) << "delay " << delay_us;
    saw_old = saw_old || is_old;
    if (!is_old) break;  // the new state is complete; later kills find nothing to interrupt
  }
  EXPECT_TRUE(saw_old);
}
