// Tiles decoded together on the pool: a load of a bundle with several damaged tiles reports the
// first of them in manifest order every time, the budget still refuses before decoding past it,
// and stored entries read in place keep their CRC check.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "corvanthel_format/native.hpp"
#include "corvanthel_format/zip.hpp"
#include "test_util.hpp"

namespace {

namespace doc = corvanthel_doc;
namespace store = corvanthel_format::store;
namespace zip = corvanthel_format::zip;
using Bytes = std::vector<std::uint8_t>;

// Two layers of 16 distinct tiles each.
Bytes many_tiles_bundle() {
  doc::Document d("Many", 1024, 1024, doc::ColorMode::Rgb, doc::SampleType::U8);
  d.layers.emplace_back("A", doc::LayerContent::raster(test_util::photo_surface(1024, 1024, 3)));
  d.layers.emplace_back("B", doc::LayerContent::raster(test_util::photo_surface(1024, 1024, 4)));
  store::ZorvikWriter writer;
  return corvanthel_format::save_to_bytes(writer, d)->first;
}

// A copy of `bundle` with the entries whose names `pick` chooses damaged in their last byte.
template <typename Pick>
Bytes damaged(const Bytes& bundle, Pick pick) {
  auto reader = zip::ZipReader::create(bundle);
  zip::ZipWriter w;
  for (const auto& e : reader->entries()) {
    Bytes data = *reader->read(e, UINT64_MAX);
    if (pick(e.name)) data.back() ^= 0x5A;
    EXPECT_TRUE(w.add(e.name, data));
  }
  return *std::move(w).finish();
}

// Tile entry names in the order the manifest names their hashes.
std::vector<std::string> tiles_in_manifest_order(const Bytes& bundle) {
  auto reader = zip::ZipReader::create(bundle);
  std::string manifest;
  std::vector<std::string> names;
  for (const auto& e : reader->entries()) {
    const Bytes data = *reader->read(e, UINT64_MAX);
    if (e.name == "manifest.json") manifest.assign(data.begin(), data.end());
    if (e.name.starts_with("tiles/")) names.push_back(e.name);
  }
  const auto at = [&](const std::string& name) { return manifest.find(name.substr(6, 64)); };
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return at(a) < at(b); });
  return names;
}

TEST(ParallelLoad, FirstDamagedTileInManifestOrderIsReported) {
  const Bytes bundle = many_tiles_bundle();
  const auto order = tiles_in_manifest_order(bundle);
  ASSERT_EQ(order.size(), 32u);
  ASSERT_TRUE(corvanthel_format::load_document_from_bytes(bundle));
  // Damage from several points on: tiles later in the order (and a whole later layer) are
  // damaged too, and are often decoded first.
  for (std::size_t first : {std::size_t{0}, std::size_t{7}, std::size_t{16}, std::size_t{31}}) {
    const Bytes bad = damaged(bundle, [&](const std::string& name) {
      const auto it = std::find(order.begin(), order.end(), name);
      return it != order.end() && static_cast<std::size_t>(it - order.begin()) >= first &&
             (static_cast<std::size_t>(it - order.begin()) - first) % 3 != 1;
    });
    for (int run = 0; run < 5; ++run) {
      auto loaded = corvanthel_format::load_document_from_bytes(bad);
      ASSERT_FALSE(loaded);
      const std::string message = to_string(loaded.error());
      EXPECT_NE(message.find(order[first]), std::string::npos) << first << ": " << message;
    }
  }
}

TEST(ParallelLoad, BudgetAndDamageKeepTheirOrder) {
  const Bytes bundle = many_tiles_bundle();
  const auto order = tiles_in_manifest_order(bundle);
  const std::uint64_t tile_bytes = 256 * 256 * 4;
  // The budget holds 10 tiles (and nothing else of note): damage before the 11th tile is
  // reported, damage after it is never reached.
  corvanthel_format::LoadOptions options;
  options.max_total_bytes = 10 * tile_bytes + 1000;
  const auto load_text = [&](const Bytes& b) {
    auto loaded = corvanthel_format::load_document_from_bytes(b, options);
    return loaded ? std::string("ok") : to_string(loaded.error());
  };
  EXPECT_NE(load_text(bundle).find("bundle expands beyond"), std::string::npos);
  const Bytes early = damaged(bundle, [&](const std::string& n) { return n == order[9]; });
  EXPECT_NE(load_text(early).find(order[9]), std::string::npos);
  const Bytes late = damaged(bundle, [&](const std::string& n) { return n == order[10]; });
  EXPECT_NE(load_text(late).find("bundle expands beyond"), std::string::npos);
}

TEST(ParallelLoad, StoredEntriesInPlaceAreChecked) {
  zip::ZipWriter w;
  const Bytes data(5000, 7);
  ASSERT_TRUE(w.add("a", data));
  Bytes archive = *std::move(w).finish();
  {
    auto reader = zip::ZipReader::create(archive);
    const auto& e = reader->entries()[0];
    auto view = reader->view(e, 5000);
    ASSERT_TRUE(view);
    EXPECT_TRUE(std::equal(view->begin(), view->end(), data.begin(), data.end()));
    EXPECT_EQ(view->data(), archive.data() + e.data_offset);
    EXPECT_EQ(to_string(reader->view(e, 4999).error()),
              to_string(reader->read(e, 4999).error()));
  }
  archive[30 + 1 + 100] ^= 1;  // one byte of the data
  auto reader = zip::ZipReader::create(archive);
  const auto& e = reader->entries()[0];
  EXPECT_EQ(to_string(reader->view(e, 5000).error()),
            "corrupt .zorvik bundle: zip entry `a` failed its CRC check");
}

}  // namespace
