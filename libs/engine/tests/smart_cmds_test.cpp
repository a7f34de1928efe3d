// Smart-object contents and rendering: the shared cache of decoded contents (its keys, its entry
// and byte limits), where linked contents come from, the snapping of placements, and the smart
// filters mixed by their blend and limited by their mask.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "corvanthel_io/linked.hpp"
#include "corvanthel_platform/blake3.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/layer_menu_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace smart_cmds_test {
namespace {

using namespace testing;
using corvanthel_raster::Rgba;
using Smart = LayerContent::Smart;
namespace b3 = corvanthel_platform::blake3;
namespace sc = smart_cmds;

const PixelFormat kSmartF32{ColorMode::Rgb, SampleType::F32, true};

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A key of its own for entry `n` of a test.
sc::CacheKey key_of(std::uint8_t test, std::uint8_t n) {
  sc::CacheKey key{{}, kSmartF32};
  key.digest[0] = 0xC5;
  key.digest[1] = test;
  key.digest[2] = n;
  return key;
}

sc::SourceImage image_of(std::int32_t w, std::int32_t h) {
  return {Surface(kSmartF32), corvanthel_geom::Rect::from_size(0, 0, w, h)};
}

TEST(SmartCache, KeysHashTheBytesWithTheirSuffixInOrder) {
  const auto bytes = bytes_of("contents");
  const b3::Digest inner = b3::hash(bytes);
  const auto joined = [&](std::vector<std::uint8_t> suffix) {
    std::vector<std::uint8_t> all(inner.begin(), inner.end());
    all.insert(all.end(), suffix.begin(), suffix.end());
    return b3::hash(all);
  };
  EXPECT_EQ(sc::plain_key(bytes, kSmartF32).digest, inner);
  EXPECT_EQ(sc::stack_key(bytes, kSmartF32, corvanthel_doc::StackMode::StandardDeviation).digest,
            joined(bytes_of("stack:standardDeviation")));
  EXPECT_EQ(sc::stack_key(bytes, kSmartF32, corvanthel_doc::StackMode::Mean).digest,
            joined(bytes_of("stack:mean")));
  // 50.0f is 0x42480000, stored lowest byte first.
  EXPECT_EQ(sc::pdf_key(bytes, kSmartF32, 50.0f).digest,
            joined({'d', 'p', 'i', ':', 0, 0, 0x48, 0x42}));
  // The format is part of the key: the same bytes in another format are another entry.
  EXPECT_FALSE(sc::plain_key(bytes, kSmartF32) == sc::plain_key(bytes, kRgba8));
}

TEST(SmartCache, KeepsTheThirtyTwoMostRecentlyUsed) {
  for (std::uint8_t n = 0; n < 32; ++n) sc::cache_put(key_of(1, n), image_of(1, 1));
  // A lookup makes entry 0 the most recently used, so storing a 33rd drops entry 1.
  ASSERT_TRUE(sc::cache_get(key_of(1, 0)));
  sc::cache_put(key_of(1, 32), image_of(1, 1));
  EXPECT_TRUE(sc::cache_get(key_of(1, 0)));
  EXPECT_FALSE(sc::cache_get(key_of(1, 1)));
  for (std::uint8_t n = 2; n <= 32; ++n) EXPECT_TRUE(sc::cache_get(key_of(1, n))) << int(n);
  // Storing under a key again replaces its entry instead of adding one.
  sc::cache_put(key_of(1, 5), image_of(2, 3));
  EXPECT_EQ(sc::cache_get(key_of(1, 5))->bounds, corvanthel_geom::Rect::from_size(0, 0, 2, 3));
  EXPECT_TRUE(sc::cache_get(key_of(1, 0)));
}

TEST(SmartCache, EstimatedBytesBeyondOneGibEvictTheOldest) {
  // RGB with alpha: 4 samples of 4 bytes; 8192 × 8192 of them is exactly 1 GiB; sides that are
  // not positive count as 0.
  EXPECT_EQ(sc::cache_entry_bytes(kSmartF32, {0, 0, 8192, 8192}), 1073741824u);
  EXPECT_EQ(sc::cache_entry_bytes({ColorMode::Cmyk, SampleType::U8, false}, {0, 0, 2, 3}), 96u);
  EXPECT_EQ(sc::cache_entry_bytes(kSmartF32, {0, 0, -5, 10}), 0u);
  for (std::uint8_t n = 0; n < 32; ++n) sc::cache_put(key_of(2, n), image_of(0, 0));
  // Exactly the budget is not beyond it: both stay.
  sc::cache_put(key_of(2, 40), image_of(8192, 8192));
  EXPECT_TRUE(sc::cache_get(key_of(2, 31)));
  // One entry beyond the budget alone removes every older one and stays by itself...
  sc::cache_put(key_of(2, 41), image_of(8192, 8193));
  EXPECT_TRUE(sc::cache_get(key_of(2, 41)));
  for (std::uint8_t n : {0, 31, 40}) EXPECT_FALSE(sc::cache_get(key_of(2, n))) << int(n);
  // ... until another entry is stored.
  sc::cache_put(key_of(2, 42), image_of(1, 1));
  EXPECT_FALSE(sc::cache_get(key_of(2, 41)));
  EXPECT_TRUE(sc::cache_get(key_of(2, 42)));
}

TEST(SmartCache, ARenderStoresTheDecodedContentsUnderTheirBytes) {
  Document doc("Doc", 4, 4, ColorMode::Rgb, SampleType::F32);
  const Layer pixels = pixel_layer("P", {1, 1, 3, 3}, {1, 0, 0, 1});
  auto layer = sc::layer_to_smart(doc, pixels);
  ASSERT_TRUE(layer) << error_text(layer);
  const auto& smart = std::get<Smart>(layer->content.kind);
  const auto& blob = std::get<corvanthel_doc::SmartSource::Embedded>(smart.source.kind).blob;
  const auto format = commands::layer_pixel_format(doc);
  auto rendered = sc::render(doc, smart);
  ASSERT_TRUE(rendered && *rendered);
  const auto hit = sc::cache_get(sc::plain_key(*blob, format));
  ASSERT_TRUE(hit);
  // The contents hold the layer's tight rectangle, (1, 1)–(3, 3), placed back by a translation.
  EXPECT_EQ(hit->bounds, corvanthel_geom::Rect::from_size(0, 0, 2, 2));
  EXPECT_EQ(smart.transform, (corvanthel_geom::Affine{{1, 0, 0, 1, 1, 1}}));
  // The name never enters the key: the same bytes under another name decode to the same entry.
  auto again = sc::source_image("other name.zorvik", *blob, format);
  ASSERT_TRUE(again);
  ASSERT_FALSE(hit->surface.tiles().empty());
  EXPECT_EQ(again->surface.tiles().begin()->second, hit->surface.tiles().begin()->second);
}

struct TempFile {
  std::filesystem::path path;
  explicit TempFile(std::string_view name, std::string_view text)
      : path(std::filesystem::temp_directory_path() / name) {
    std::ofstream(path, std::ios::binary) << text;
  }
  ~TempFile() { std::filesystem::remove(path); }
};

corvanthel_doc::SmartSource linked_source(std::string path) {
  return {corvanthel_doc::SmartSource::Linked{std::move(path)}};
}

TEST(SmartContents, KeptLinkedFilesWinOverFilesAndEmptyPathsGiveNothing) {
  const TempFile file("smart_cmds_test_linked.txt", "file");
  Document doc("Doc", 4, 4, ColorMode::Rgb, SampleType::U8);
  const std::string path = file.path.string();
  // Without a kept block the file itself is read, named by its last component.
  auto from_file = sc::source_bytes(doc, linked_source(path));
  ASSERT_TRUE(from_file);
  EXPECT_EQ(from_file->first, "smart_cmds_test_linked.txt");
  EXPECT_EQ(*from_file->second, bytes_of("file"));
  // A "lnk2" item whose id is the path gives its own name and bytes instead.
  const auto item = corvanthel_io::linked::encode_linked_file({path, "kept.png", {1, 2, 3}});
  doc.metadata.psd_global_blocks.push_back(
      {{'8', 'B', 'I', 'M'},
       {'l', 'n', 'k', '2'},
       std::make_shared<const std::vector<std::uint8_t>>(item)});
  auto from_block = sc::source_bytes(doc, linked_source(path));
  ASSERT_TRUE(from_block);
  EXPECT_EQ(from_block->first, "kept.png");
  EXPECT_EQ(*from_block->second, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(sc::source_bytes(doc, linked_source("")));
}

// A converted layer keeps exactly the rectangle of its covered pixels, wherever they lie: rows
// far apart, a single faint pixel, the canvas corners, pixels past the canvas.
TEST(SmartConvert, TheContentsAreCroppedToEveryCoveredPixel) {
  using corvanthel_geom::Rect;
  const struct {
    const char* what;
    std::vector<Rect> spots;
    float alpha;
  } cases[] = {
      {"one pixel", {{70, 130, 71, 131}}, 1.0f},
      {"a faint pixel", {{5, 199, 6, 200}}, 0.004f},
      {"rows far apart", {{100, 3, 102, 4}, {20, 190, 21, 191}, {150, 64, 151, 65}}, 1.0f},
      {"the corners", {{0, 0, 1, 1}, {199, 199, 200, 200}}, 0.5f},
      {"past the canvas", {{-30, 40, -10, 50}, {190, 210, 230, 215}}, 1.0f},
      {"rows of several tiles",
       {{10, -40, 20, -30}, {250, 590, 260, 600}, {100, 300, 101, 301}},
       0.5f},
  };
  for (const auto& c : cases) {
    Document doc("Doc", 300, 600, ColorMode::Rgb, SampleType::U8);
    Surface s(kRgba8);
    Rect want = c.spots.front();
    for (const Rect& r : c.spots) {
      s.fill_rect(r, std::vector<float>{0.2f, 0.4f, 0.6f, c.alpha});
      want = want.union_(r);
    }
    const Layer layer("Spots", LayerContent::raster(std::move(s)));
    auto made = sc::layer_to_smart(doc, layer);
    ASSERT_TRUE(made) << c.what;
    const auto& smart = std::get<Smart>(made->content.kind);
    EXPECT_EQ(smart.transform.m[4], want.x0) << c.what;
    EXPECT_EQ(smart.transform.m[5], want.y0) << c.what;
    ASSERT_TRUE(smart.cache) << c.what;
    EXPECT_EQ(smart.cache->content_bounds(), want) << c.what;
    // The kept pixels are the layer's own.
    EXPECT_EQ(smart.cache->to_interleaved(want), layer.content.as_raster()->to_interleaved(want))
        << c.what;
  }
  // Nothing covered: nothing to convert.
  const Layer empty("Empty", LayerContent::raster(Surface(kRgba8)));
  EXPECT_FALSE(
      sc::layer_to_smart(Document("Doc", 300, 600, ColorMode::Rgb, SampleType::U8), empty));
}

// A whole-pixel move carries a perspective placement along with the rendered pixels, so that the
// next render draws the layer where its pixels were moved to.
TEST(SmartPlacement, ShiftingMovesAPerspectivePlacementWithThePixels) {
  Smart smart;
  sc::set_placement(smart, {1, 0, 0, 0, 1, 0, 0.001, 0, 1});
  smart.cache = *pixel_layer("P", {0, 0, 2, 2}, {0, 1, 0, 1}).content.as_raster();
  sc::shift_smart(smart, 3, 4);
  ASSERT_TRUE(smart.perspective);
  // The translation applied after the projective map: rows (1, 0, 3) and (0, 1, 4) times H.
  const std::array<double, 9> want{1.003, 0, 3, 0.004, 1, 4, 0.001, 0, 1};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR((*smart.perspective)[i], want[i], 1e-12) << i;
  EXPECT_NEAR(smart.transform.m[4], 3, 1e-12);
  EXPECT_NEAR(smart.transform.m[5], 4, 1e-12);
  EXPECT_EQ(smart.cache->content_bounds(), (corvanthel_geom::Rect{3, 4, 5, 6}));
}

// A whole-pixel shift moves everything a group holds, down to a nested smart object's placement
// and an unlinked mask; a shift by (0, 0) leaves the layer as it was.
TEST(SmartPlacement, ShiftingALayerMovesEveryDescendant) {
  Layer inner = pixel_layer("Inner", {0, 0, 4, 4}, {1, 0, 0, 1});
  inner.mask = corvanthel_doc::LayerMask::reveal_all();
  inner.mask->linked = false;
  inner.mask->surface.fill_rect({1, 1, 2, 2}, std::vector<float>{0.0f});
  Smart smart;
  smart.transform = corvanthel_geom::Affine{{2, 0, 0, 2, 5, 6}};
  smart.cache = *pixel_layer("P", {5, 6, 7, 8}, {0, 1, 0, 1}).content.as_raster();
  Layer nested("Group", LayerContent::group({Layer("Smart", LayerContent{std::move(smart)})}));
  Layer group("Outer", LayerContent::group({std::move(inner), std::move(nested)}));
  const Layer before = group;
  sc::shift_layer(group, 0, 0);
  EXPECT_EQ(group, before);
  sc::shift_layer(group, -300, 7);
  const auto& children = *group.children();
  EXPECT_EQ(children[0].content.as_raster()->content_bounds(),
            (corvanthel_geom::Rect{-300, 7, -296, 11}));
  EXPECT_EQ(children[0].mask->surface.content_bounds(), (corvanthel_geom::Rect{-299, 8, -298, 9}));
  const auto& moved = std::get<Smart>(children[1].children()->front().content.kind);
  EXPECT_EQ(moved.transform, (corvanthel_geom::Affine{{2, 0, 0, 2, -295, 13}}));
  EXPECT_EQ(moved.cache->content_bounds(), (corvanthel_geom::Rect{-295, 13, -293, 15}));
}

// One opaque row of colour (0.8, 0.2, 0.6) over 4 × 1 pixels.
Surface placed_row() {
  Surface s(kSmartF32);
  std::vector<float> values;
  for (int i = 0; i < 4; ++i) values.insert(values.end(), {0.8f, 0.2f, 0.6f, 1.0f});
  s.write_region({0, 0, 4, 1}, values);
  return s;
}

corvanthel_doc::SmartFilter solarize(float opacity = 1.0f, bool visible = true) {
  corvanthel_doc::SmartFilter f;
  f.command = "filter.stylize.solarize";
  f.opacity = opacity;
  f.visible = visible;
  return f;
}

TEST(SmartFilters, MixByOpacityAndShowThroughTheMask) {
  const Rgba plain{0.8f, 0.2f, 0.6f, 1}, solarized{0.2f, 0.2f, 0.4f, 1}, half{0.5f, 0.2f, 0.5f, 1};
  const corvanthel_geom::Rect canvas{0, 0, 4, 1};
  struct Case {
    std::string_view name;
    std::vector<corvanthel_doc::SmartFilter> filters;
    bool enabled;
    Rgba expected;
  };
  corvanthel_doc::SmartFilter unknown = solarize();
  unknown.command = "filter.not.built";
  const std::vector<Case> cases = {
      {"normal at full opacity replaces", {solarize()}, true, solarized},
      {"half opacity mixes half", {solarize(0.5f)}, true, half},
      {"invisible changes nothing", {solarize(1, false)}, true, plain},
      {"filters off change nothing", {solarize()}, false, plain},
      {"a filter that cannot run is skipped", {unknown, solarize()}, true, solarized},
      {"two solarizes give it back", {solarize(), solarize()}, true, solarized},
  };
  for (const Case& c : cases) {
    Smart smart;
    smart.smart_filters = c.filters;
    smart.filters_enabled = c.enabled;
    const auto out =
        layer_menu_cmds::read_rgba(sc::apply_smart_filters(placed_row(), smart, canvas), canvas);
    for (const Rgba& px : out)
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(px[k], c.expected[k], 1e-6) << c.name;
  }
  // A mask hiding the two left pixels keeps them unfiltered; disabled, it limits nothing.
  Smart masked;
  masked.smart_filters = {solarize()};
  masked.filter_mask = corvanthel_doc::LayerMask::reveal_all();
  masked.filter_mask->surface.fill_rect({0, 0, 2, 1}, std::vector<float>{0.0f});
  for (const bool enabled : {true, false}) {
    masked.filter_mask->enabled = enabled;
    const auto out =
        layer_menu_cmds::read_rgba(sc::apply_smart_filters(placed_row(), masked, canvas), canvas);
    for (std::size_t x = 0; x < 4; ++x) {
      const Rgba& want = enabled && x < 2 ? plain : solarized;
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(out[x][k], want[k], 1e-6) << enabled << x;
    }
  }
}

}  // namespace
}  // namespace smart_cmds_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace smart_cmds_test {
namespace {

using namespace testing;

// The rules that enable the smart-object commands, for every kind of active layer.
TEST(SmartRules, RefusalsByActiveLayer) {
  using Rule = std::optional<std::string> (*)(const Session&);
  const std::vector<std::pair<std::string_view, Rule>> rules = {
      {"has_smart", smart_cmds::has_smart},
      {"has_linked", smart_cmds::has_linked},
      {"convertible", smart_cmds::convertible},
      {"not_smart", smart_cmds::not_smart}};
  LayerContent::Smart embedded, linked;
  linked.source.kind = corvanthel_doc::SmartSource::Linked{"/somewhere/contents.png"};
  struct Case {
    std::string_view name;
    std::optional<Layer> active;  // none: no document; a layer without an id in the document
                                  // stands for an active id that no longer resolves
    bool unresolved = false;
    std::array<std::string_view, 4> expected;  // in the order of `rules`; "" for enabled
  };
  const std::string_view not_pixel = "the active layer is a Pixel layer, not a smart object";
  const std::vector<Case> cases = {
      {"no document",
       std::nullopt,
       false,
       {"no document open", "no document open", "no document open", "no document open"}},
      {"stale id",
       pixel_layer("P", {0, 0, 1, 1}, {1, 1, 1, 1}),
       true,
       {"no active layer", "no active layer", "no active layer", "no active layer"}},
      {"pixel",
       pixel_layer("P", {0, 0, 1, 1}, {1, 1, 1, 1}),
       false,
       {not_pixel, not_pixel, "", ""}},
      {"group",
       Layer("G", LayerContent::group()),
       false,
       {"the active layer is a Group layer, not a smart object",
        "the active layer is a Group layer, not a smart object", "", ""}},
      {"embedded",
       Layer("S", LayerContent{embedded}),
       false,
       {"", "the smart object is embedded", "", "the layer is already a smart object"}},
      {"linked",
       Layer("S", LayerContent{linked}),
       false,
       {"", "", "", "the layer is already a smart object"}},
  };
  for (const Case& c : cases) {
    Session s;
    if (c.active) {
      s = holding(4, 4, {*c.active});
      if (c.unresolved) s.active_doc()->set_layer_selection(LayerId{987654}, {});
    }
    for (std::size_t r = 0; r < rules.size(); ++r)
      EXPECT_EQ(rules[r].second(s).value_or(""), c.expected[r]) << c.name << " " << rules[r].first;
  }
}

}  // namespace
}  // namespace smart_cmds_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace smart_cmds_test {
namespace {

TEST(SmartContents, DetachingDropsOnlyThePlacementData) {
  const auto block = [](const char(&key)[5]) {
    return corvanthel_doc::KeptBlock{
        {std::uint8_t(key[0]), std::uint8_t(key[1]), std::uint8_t(key[2]), std::uint8_t(key[3])},
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1})};
  };
  LayerContent::Smart smart;
  smart.psd_raw = std::make_shared<const std::vector<std::uint8_t>>(
      std::vector<std::uint8_t>{'s', 'o', 'L', 'D'});
  Layer layer("S", LayerContent{smart});
  layer.psd_blocks = {block("SoLd"), block("lsct"), block("PlLd"), block("SoLE"), block("luni")};
  smart_cmds::detach_psd(layer);
  EXPECT_FALSE(std::get<LayerContent::Smart>(layer.content.kind).psd_raw);
  ASSERT_EQ(layer.psd_blocks.size(), 2u);
  EXPECT_EQ(layer.psd_blocks[0], block("lsct"));
  EXPECT_EQ(layer.psd_blocks[1], block("luni"));
}

}  // namespace
}  // namespace smart_cmds_test
}  // namespace corvanthel_engine
