/*
 * Checks the document and its layer tree: ids, walking and index paths, inserting, removing and
 * shifting layers, locks, group depth, naming and artboards. Later tests cover copying: a copied
 * document shares tiles, buffers and layers with its source, and a write separates just what it
 * touches. Many tests start from sample_tree(), which is [A, G{B, C}, D] from bottom to top, and
 * compare names() before and after an operation. tiles_of() gives the tile addresses that prove
 * sharing.
 */
#include "corvanthel_doc/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "corvanthel_raster/pixel.hpp"
#include "fixtures.hpp"

namespace corvanthel_doc {
namespace {

using namespace corvanthel_doc::testing;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

TEST(Document, NewDocumentDefaultsAndIdOrder) {
  // The layer is created between the two documents on purpose, so that its id must fall between
  // theirs.
  const Document first("one", 10, 20, ColorMode::Lab, SampleType::U16);
  const Layer between = raster("x");
  const Document second("two", 1, 1, ColorMode::Rgb, SampleType::U8);
  EXPECT_TRUE(first.layers.empty());
  EXPECT_EQ(first.name, "one");
  EXPECT_EQ(first.size, (Size{10, 20}));
  EXPECT_EQ(first.resolution_dpi, 72.0f);
  EXPECT_EQ(first.mode, ColorMode::Lab);
  EXPECT_EQ(first.depth, SampleType::U16);
  EXPECT_EQ(first.global_light.angle, 120.0f);
  EXPECT_EQ(first.global_light.altitude, 30.0f);
  EXPECT_FALSE(first.icc_profile);
  EXPECT_FALSE(first.selection);
  EXPECT_FALSE(first.quick_mask);
  EXPECT_FALSE(first.timeline);
  // Documents and layers draw from one sequence.
  EXPECT_LT(first.id.value, between.id.value);
  EXPECT_LT(between.id.value, second.id.value);
  EXPECT_GE(first.id.value, 1u);
}

TEST(Document, WithBackgroundPerMode) {
  struct Case {
    ColorMode doc;
    ColorMode layer;
  };
  // Bitmap and Duotone documents get a grayscale background and Indexed and Multichannel ones an
  // RGB background; the other modes keep their own.
  const Case cases[] = {
      {ColorMode::Bitmap, ColorMode::Grayscale}, {ColorMode::Grayscale, ColorMode::Grayscale},
      {ColorMode::Indexed, ColorMode::Rgb},      {ColorMode::Rgb, ColorMode::Rgb},
      {ColorMode::Cmyk, ColorMode::Cmyk},        {ColorMode::Lab, ColorMode::Lab},
      {ColorMode::Multichannel, ColorMode::Rgb}, {ColorMode::Duotone, ColorMode::Grayscale},
  };
  const Color background{ColorMode::Rgb, {1.0f, 0.5f, 0.0f, 0.0f}, 1.0f};
  for (const Case& c : cases) {
    for (SampleType depth : {SampleType::U8, SampleType::U16}) {
      // 300 columns: the canvas ends inside the second tile column.
      const Document doc = Document::with_background("bg", 300, 2, c.doc, depth, background);
      SCOPED_TRACE(std::string(corvanthel_color::name(c.doc)));
      ASSERT_EQ(doc.layers.size(), 1u);
      const Layer& layer = doc.layers[0];
      EXPECT_EQ(layer.name, "Background");
      // The background starts with two of its five locks set, the first and the one for position.
      EXPECT_EQ(layer.locks, (Locks{true, false, true, false, false}));
      EXPECT_GT(layer.id.value, doc.id.value);
      const Surface* s = layer.content.as_raster();
      ASSERT_NE(s, nullptr);
      const corvanthel_raster::PixelFormat want{c.layer, depth, true};
      EXPECT_EQ(s->format(), want);
      // The expected colour goes through a surface of the same format before comparing, so both
      // sides carry the same rounding. In 8 bits 0.5 falls between two steps, at 127.5 of 255, and
      // would not read back exactly.
      const std::vector<float> expected = corvanthel_raster::from_rgba(want, {1.0f, 0.5f, 0.0f, 1.0f});
      const Surface reference = Surface::with_default(want, expected);
      const std::size_t spp = want.samples_per_pixel();
      std::vector<float> inside(spp), outside(spp), encoded(spp);
      reference.read_pixel(0, 0, encoded);
      // The first and the last canvas pixel, and one in between. Tiles are 256 pixels wide, so x =
      // 299 lies in the second column and the others in the first.
      for (auto [x, y] : {std::pair{0, 0}, std::pair{299, 1}, std::pair{150, 1}}) {
        s->read_pixel(x, y, inside);
        EXPECT_EQ(inside, encoded) << x << "," << y;
      }
      // The first pixels beyond the right, lower and left edge. x = 300 shares a tile with x =
      // 299, so the fill has to stop at the canvas and not at the tile's border.
      for (auto [x, y] : {std::pair{300, 0}, std::pair{0, 2}, std::pair{-1, 0}}) {
        s->read_pixel(x, y, outside);
        EXPECT_EQ(outside.back(), 0.0f) << "alpha outside the canvas at " << x << "," << y;
      }
    }
  }
}

TEST(Document, WalkOrderPathsAndDepths) {
  EXPECT_TRUE(Document("e", 1, 1, ColorMode::Rgb, SampleType::U8).walk().empty());
  Document doc = sample_tree();
  // Nest one more level: G2{E} inside G, above C.
  std::vector<Layer> inner;
  inner.push_back(raster("E"));
  doc.layers.mut(1).children()->push_back(group("G2", std::move(inner)));
  struct Want {
    const char* name;
    IndexPath path;
    std::size_t depth;
  };
  // A path holds one index per level, counted from the bottom, and the depth is its length minus
  // one. E at {1, 2, 0} is the first child of the third child of the second top-level layer, at
  // depth 2.
  const Want want[] = {
      {"A", {0}, 0},       {"G", {1}, 0},       {"B", {1, 0}, 1}, {"C", {1, 1}, 1},
      {"G2", {1, 2}, 1},   {"E", {1, 2, 0}, 2}, {"D", {2}, 0},
  };
  const auto entries = doc.walk();
  ASSERT_EQ(entries.size(), std::size(want));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entries point to the layers, so the address check below also shows that layer_at returns the
    // stored layer and no copy.
    EXPECT_EQ(entries[i].layer->name, want[i].name);
    EXPECT_EQ(entries[i].path, want[i].path) << want[i].name;
    EXPECT_EQ(entries[i].depth, want[i].depth) << want[i].name;
    // Every path resolves back to its layer.
    EXPECT_EQ(doc.layer_at(entries[i].path), entries[i].layer);
    EXPECT_EQ(doc.path_of(entries[i].layer->id), want[i].path);
  }
  // The five layers of the sample tree plus G2 and E; groups count as layers.
  EXPECT_EQ(doc.layer_count(), 7u);
  EXPECT_EQ(sample_tree().layer_count(), 5u);
}

TEST(Document, PathOfAndLayerLookups) {
  Document doc = sample_tree();
  EXPECT_EQ(doc.path_of(id_of(doc, "A")), (IndexPath{0}));
  EXPECT_EQ(doc.path_of(id_of(doc, "C")), (IndexPath{1, 1}));
  // A fresh layer that never joins the document supplies an id that is valid but unknown to it.
  const LayerId stranger = raster("elsewhere").id;
  EXPECT_EQ(doc.path_of(stranger), std::nullopt);
  EXPECT_EQ(doc.layer_mut(stranger), nullptr);
  ASSERT_NE(doc.layer_mut(id_of(doc, "B")), nullptr);
  EXPECT_EQ(doc.layer_mut(id_of(doc, "B"))->name, "B");

  struct Case {
    IndexPath path;
    const char* name;  // null: does not resolve
  };
  // An empty path names no layer, {3} is one past the three top-level layers, and {1, 0, 0} tries
  // to step below B, which is no group.
  const Case cases[] = {
      {{}, nullptr},       {{3}, nullptr},     {{0, 0}, nullptr},  // below a non-group
      {{1, 2}, nullptr},   {{1, 0, 0}, nullptr}, {{2}, "D"},
      {{1, 1}, "C"},       {{1}, "G"},
  };
  for (const Case& c : cases) {
    const Layer* l = doc.layer_at_mut(c.path);
    if (!c.name)
      EXPECT_EQ(l, nullptr) << ::testing::PrintToString(c.path);
    else
      EXPECT_EQ(l ? l->name : "<none>", c.name);
  }
}

TEST(Document, InsertAbove) {
  struct Case {
    const char* what;
    const char* anchor;  // layer name; "?" an id that no layer carries; null: no anchor
    const char* top;     // top-level names afterwards
    const char* group;   // G's children afterwards
  };
  // A new layer lands directly above its anchor, in the anchor's own list. A group as anchor
  // therefore gets a neighbour and not a child, and a missing or unknown anchor means the top of
  // the document.
  const Case cases[] = {
      {"anchor inside a group", "B", "A G D", "B N C"},
      {"topmost in a group", "C", "A G D", "B C N"},
      {"group anchor: beside, not inside", "G", "A G N D", "B C"},
      {"lowest top-level", "A", "A N G D", "B C"},
      {"no anchor", nullptr, "A G D N", "B C"},
      {"unknown anchor", "?", "A G D N", "B C"},
  };
  for (const Case& c : cases) {
    Document doc = sample_tree();
    std::optional<LayerId> anchor;
    // For "?" the id comes from a temporary layer that is in no document.
    if (c.anchor) anchor = std::string(c.anchor) == "?" ? raster("gone").id : id_of(doc, c.anchor);
    Layer n = raster("N");
    // Taken before the layer is moved away, for the comparison with the id that insert_above
    // returns.
    const LayerId nid = n.id;
    EXPECT_EQ(doc.insert_above(anchor, std::move(n)), nid) << c.what;
    EXPECT_EQ(names(doc.layers), c.top) << c.what;
    EXPECT_EQ(names(*doc.layer(id_of(doc, "G"))->children()), c.group) << c.what;
    EXPECT_TRUE(doc.path_of(nid)) << c.what;
  }
}

TEST(Document, RemoveLayersAndGroups) {
  Document doc = sample_tree();
  const Document before = doc;
  EXPECT_EQ(doc.remove(raster("nobody").id), std::nullopt);
  // A removal that finds nothing must leave the document equal to its earlier copy.
  EXPECT_EQ(doc, before);

  const LayerId g = id_of(doc, "G");
  auto removed = doc.remove(g);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->id, g);
  // The removed group comes back with its children, so a caller can insert the whole subtree
  // elsewhere.
  EXPECT_EQ(names(*removed->children()), "B C");
  // Five layers less G, B and C.
  EXPECT_EQ(doc.layer_count(), 2u);
  EXPECT_EQ(names(doc.layers), "A D");

  // A group that loses its last child stays, empty.
  Document single = sample_tree();
  single.remove(id_of(single, "B"));
  single.remove(id_of(single, "C"));
  EXPECT_EQ(names(single.layers), "A G D");
  EXPECT_TRUE(single.layers[1].children()->empty());
}

TEST(Document, RemovedActiveLayerAsAnchorFallsBackToTop) {
  // The active layer is removed; a new layer anchored on it lands on top of the document.
  Document doc = sample_tree();
  const LayerId active = id_of(doc, "B");
  ASSERT_TRUE(doc.remove(active));
  // An id kept after its layer is gone must be harmless: it has no path, gives no locks and cannot
  // be shifted.
  EXPECT_EQ(doc.path_of(active), std::nullopt);
  EXPECT_EQ(doc.effective_locks(active), Locks{});
  EXPECT_FALSE(doc.shift(active, 1));
  Layer n = raster("N");
  doc.insert_above(active, std::move(n));
  EXPECT_EQ(names(doc.layers), "A G D N");
  EXPECT_EQ(names(*doc.layers[1].children()), "C");
}

TEST(Document, MoveAcrossGroupsKeepsId) {
  Document doc = sample_tree();
  const LayerId b = id_of(doc, "B");
  // The removed layer itself is handed back and inserted again, so its id survives the move and
  // path_of(b) finds it at its new place.
  auto moved = doc.remove(b);
  ASSERT_TRUE(moved);
  doc.insert_above(id_of(doc, "D"), std::move(*moved));
  EXPECT_EQ(names(doc.layers), "A G D B");
  EXPECT_EQ(doc.path_of(b), (IndexPath{3}));
  // And back into the group, above C.
  moved = doc.remove(b);
  doc.insert_above(id_of(doc, "C"), std::move(*moved));
  // C has dropped to index 0 after B left, so inserting above it puts B at index 1, the reverse of
  // the first order.
  EXPECT_EQ(names(*doc.layers[1].children()), "C B");
  EXPECT_EQ(doc.path_of(b), (IndexPath{1, 1}));
}

TEST(Document, Shift) {
  struct Case {
    const char* layer;
    std::int32_t delta;
    bool moved;
    const char* top;
    const char* group;
  };
  // A shift succeeds if index plus delta is still a position in the same list; otherwise nothing
  // moves, and the target is not clamped. A by 2 goes from 0 to 2, while A by 3 would need a
  // fourth place and is refused. Zero counts as a success. The extreme deltas check the range test
  // itself: D at index 2 plus INT32_MAX does not fit in 32 bits.
  const Case cases[] = {
      {"A", -1, false, "A G D", "B C"},  {"D", 1, false, "A G D", "B C"},
      {"A", 5, false, "A G D", "B C"},   {"A", 3, false, "A G D", "B C"},
      {"A", 0, true, "A G D", "B C"},    {"A", 1, true, "G A D", "B C"},
      {"A", 2, true, "G D A", "B C"},    {"D", -2, true, "D A G", "B C"},
      {"B", 1, true, "A G D", "C B"},    {"C", 1, false, "A G D", "B C"},  // never out of a group
      {"B", -1, false, "A G D", "B C"},  {"G", -1, true, "G A D", "B C"},
      {"A", INT32_MIN, false, "A G D", "B C"}, {"D", INT32_MAX, false, "A G D", "B C"},
  };
  for (const Case& c : cases) {
    Document doc = sample_tree();
    const LayerId id = id_of(doc, c.layer);
    EXPECT_EQ(doc.shift(id, c.delta), c.moved) << c.layer << " by " << c.delta;
    EXPECT_EQ(names(doc.layers), c.top) << c.layer << " by " << c.delta;
    EXPECT_EQ(names(*doc.layer(id_of(doc, "G"))->children()), c.group) << c.layer << " by " << c.delta;
    // The layer must still be in the tree after a refused shift too.
    EXPECT_TRUE(doc.path_of(id));
  }
}

TEST(Document, EffectiveLocksCombineAlongThePath) {
  Document doc = sample_tree();
  doc.layer_mut(id_of(doc, "G"))->locks.position = true;
  doc.layer_mut(id_of(doc, "B"))->locks.pixels = true;
  // B has its own pixel lock plus the position lock of G. C inherits just the position lock, and G
  // gains nothing from its child.
  EXPECT_EQ(doc.effective_locks(id_of(doc, "B")), (Locks{false, true, true, false, false}));
  EXPECT_EQ(doc.effective_locks(id_of(doc, "C")), (Locks{false, false, true, false, false}));
  EXPECT_EQ(doc.effective_locks(id_of(doc, "G")), (Locks{false, false, true, false, false}));
  EXPECT_EQ(doc.effective_locks(id_of(doc, "A")), Locks{});
  EXPECT_EQ(doc.effective_locks(raster("z").id), Locks{});
  // With no step to follow, no locks are combined.
  EXPECT_EQ(doc.locks_at({}), Locks{});
  // A path that stops resolving part-way keeps what its resolving prefixes gave.
  EXPECT_EQ(doc.locks_at({1, 7}), (Locks{false, false, true, false, false}));
}

TEST(Document, MaxGroupDepth) {
  Document none("d", 1, 1, ColorMode::Rgb, SampleType::U8);
  EXPECT_EQ(none.max_group_depth(), 0u);
  none.layers.push_back(raster("A"));
  EXPECT_EQ(none.max_group_depth(), 0u);
  // A group adds a level when it has something inside, so an empty one leaves the depth at 0.
  none.layers.push_back(group("empty", {}));
  EXPECT_EQ(none.max_group_depth(), 0u);
  EXPECT_EQ(sample_tree().max_group_depth(), 1u);

  std::vector<Layer> inner;
  inner.push_back(raster("x"));
  std::vector<Layer> outer;
  outer.push_back(group("inner", std::move(inner)));
  Document nested("d", 1, 1, ColorMode::Rgb, SampleType::U8);
  nested.layers.push_back(group("outer", std::move(outer)));
  // Two groups around one layer give depth 2; clearing the inner group next takes away the level
  // it stood for.
  EXPECT_EQ(nested.max_group_depth(), 2u);
  // An empty inner group does not count as a level.
  nested.layers.mut(0).children()->mut(0).children()->clear();
  EXPECT_EQ(nested.max_group_depth(), 1u);
}

TEST(Document, NextLayerName) {
  Document doc("d", 1, 1, ColorMode::Rgb, SampleType::U8);
  EXPECT_EQ(doc.next_layer_name("Layer"), "Layer 1");
  doc.layers.push_back(raster("Layer 1"));
  std::vector<Layer> kids;
  kids.push_back(raster("Layer 3"));
  // Names inside groups count as well, so "Layer 3" in the group is taken.
  kids.push_back(raster("layer 2"));  // other letter case does not block 2
  doc.layers.push_back(group("Group 1", std::move(kids)));
  // Picks the lowest free number, not one past the highest: 1 and 3 are in use, so it answers 2.
  // Once "Layer 2" exists below, the next free one is 4.
  EXPECT_EQ(doc.next_layer_name("Layer"), "Layer 2");
  EXPECT_EQ(doc.next_layer_name("Group"), "Group 2");
  EXPECT_EQ(doc.next_layer_name("Color Fill"), "Color Fill 1");
  doc.layers.push_back(raster("Layer 2"));
  EXPECT_EQ(doc.next_layer_name("Layer"), "Layer 4");
}

TEST(Document, ArtboardsListsTopLevelOnly) {
  Document doc = sample_tree();
  EXPECT_TRUE(doc.artboards().empty());
  const comps::Artboard board{{0, 0, 100, 50}, {comps::ArtboardBackground::White{}}, "Web"};
  // mut() gives write access to a layer in the list; plain indexing is used for reading.
  doc.layers.mut(1).content.as_group()->artboard = board;
  // An artboard group inside a group is never listed.
  std::vector<Layer> inside;
  inside.push_back(group("nested", {}));
  inside[0].content.as_group()->artboard = board;
  // The holder itself carries no artboard, so neither it nor the group inside it may appear in the
  // list.
  doc.layers.push_back(group("holder", std::move(inside)));
  doc.layers.push_back(group("second", {}));
  doc.layers.mut_back().content.as_group()->artboard = comps::Artboard{{5, 5, 6, 6}, {comps::ArtboardBackground::Transparent{}}, ""};
  const auto boards = doc.artboards();
  ASSERT_EQ(boards.size(), 2u);
  // Entries take their name from the group, not from the text stored in the artboard, which here
  // is "Web".
  EXPECT_EQ(boards[0].name, "G");
  EXPECT_EQ(boards[0].id, id_of(doc, "G"));
  EXPECT_EQ(*boards[0].artboard, board);
  EXPECT_EQ(boards[1].name, "second");
}

TEST(Document, IdsAreUniqueAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  // One list per thread, created up front: each thread appends to its own and the outer vector no
  // longer changes, so no lock is needed.
  std::vector<std::vector<std::uint64_t>> drawn(kThreads);
  {
    // The inner block matters, as leaving it joins the threads; the lists are read after that.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          // Every third id comes from a document and the others from layers, because both draw
          // from the same sequence.
          if (i % 3 == 0)
            drawn[t].push_back(Document("d", 1, 1, ColorMode::Rgb, SampleType::U8).id.value);
          else
            drawn[t].push_back(raster("l").id.value);
        }
      });
  }
  std::set<std::uint64_t> all;
  for (const auto& ids : drawn) {
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // one thread sees increasing ids
    all.insert(ids.begin(), ids.end());
  }
  // A set drops duplicates, so 8 × 2000 = 16000 entries means that no id was given out twice.
  EXPECT_EQ(all.size(), std::size_t{kThreads} * kPerThread);
}

// Every tile of every surface of a document, in a fixed order.
std::vector<const corvanthel_raster::Tile*> tiles_of(const Document& doc) {
  std::vector<const corvanthel_raster::Tile*> out;
  // Collects raw addresses, which compare by identity. They are valid just while some document
  // still holds the tiles.
  auto add = [&](const Surface& s) {
    for (const auto& [coord, tile] : s.tiles()) out.push_back(tile.get());
  };
  for (const WalkEntry& e : doc.walk()) {
    // Layers without pixels of their own are skipped here, though their mask is still visited.
    if (const Surface* s = e.layer->content.pixels()) add(*s);
    if (e.layer->mask) add(e.layer->mask->surface);
  }
  for (const AlphaChannel& c : doc.channels) add(c.surface);
  if (doc.quick_mask) add(doc.quick_mask->surface);
  if (doc.selection) add(*doc.selection);
  for (const Pattern& p : doc.patterns) add(p.surface);
  return out;
}

TEST(Document, CopySharesEveryTileAndKeptBuffer) {
  Document doc = Document::with_background("big", 1000, 700, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1.0f});
  doc.icc_profile = share_bytes({1, 2, 3});
  doc.metadata.exif = share_bytes({4, 5});
  doc.metadata.psd_resources.push_back({1036, "thumb", share_bytes({6})});
  Layer painted = raster("painted");
  painted.content.as_raster()->fill_rect({-300, -300, 600, 600}, std::vector<float>{1, 0, 0, 1});
  painted.mask = LayerMask::hide_all();
  painted.mask->surface.fill_rect({0, 0, 10, 10}, std::vector<float>{1});
  painted.psd_blocks.push_back({{'l', 's', 'c', 't'}, share_bytes({9, 9})});
  std::vector<Layer> kids;
  kids.push_back(std::move(painted));
  doc.layers.push_back(group("G", std::move(kids)));
  AlphaChannel channel{"Alpha 1", Surface(kRgba8), std::nullopt, Color{}, 0.5f, ColorIndicates::MaskedAreas};
  channel.surface.fill_rect({0, 0, 300, 300}, std::vector<float>{1, 1, 1, 1});
  doc.channels.push_back(channel);
  // Quick mask and selection are built from the same channel, so that each place where a document
  // keeps a surface has content to compare.
  doc.quick_mask = channel;
  doc.selection = channel.surface;
  Surface tile(kRgba8);
  tile.fill_rect({0, 0, 4, 4}, std::vector<float>{0, 1, 0, 1});
  doc.patterns.emplace_back("dots", tile, 4, 4);

  const auto before = tiles_of(doc);
  // Guards the comparison below: two empty or nearly empty lists would match without showing
  // anything.
  ASSERT_GT(before.size(), 20u);
  const Document copy = doc;
  EXPECT_EQ(copy, doc);
  // A copy keeps the id of its source instead of drawing a new one.
  EXPECT_EQ(copy.id, doc.id);
  EXPECT_EQ(tiles_of(copy), before);  // the very same tile records: no tile was copied
  EXPECT_EQ(copy.icc_profile.get(), doc.icc_profile.get());
  EXPECT_EQ(copy.metadata.exif.get(), doc.metadata.exif.get());
  EXPECT_EQ(copy.metadata.psd_resources[0].data.get(), doc.metadata.psd_resources[0].data.get());
  // The background is layer 0, so the group is layer 1 and the painted layer its first child.
  const Layer& src_layer = (*doc.layers[1].children())[0];
  const Layer& copy_layer = (*copy.layers[1].children())[0];
  EXPECT_EQ(copy_layer.psd_blocks[0].data.get(), src_layer.psd_blocks[0].data.get());
  EXPECT_EQ(copy_layer.id, src_layer.id);
}

TEST(Document, CopyOfTwoHundredLargeLayersCopiesNoTile) {
  // 200 layers of 4096 × 4096 pixels, 256 tiles each. Each layer places one tile record at all of
  // its positions, which keeps the fixture small; a copy that made any new tile would show as a
  // different record, and one that duplicated a layer's tile map as a higher reference count.
  Document doc("big", 4096, 4096, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 200; ++i) {
    Surface s(kRgba8);
    // The blue value changes with i, so the layers hold different content.
    const auto tile = s.solid_tile(std::vector<float>{0, 0, static_cast<float>(i) / 200, 1});
    // 4096 pixels are 16 tiles of 256, and 16 × 16 = 256 positions all receive the same tile
    // record.
    for (const auto t : Rect{0, 0, 4096, 4096}.tiles()) s.set_tile(t, tile);
    doc.layers.emplace_back("Layer", LayerContent::raster(std::move(s)));
  }
  const auto before = tiles_of(doc);
  ASSERT_EQ(before.size(), 200u * 256u);
  const Document copy = doc;
  EXPECT_EQ(tiles_of(copy), before);
  // The copy shares every layer with the source, so no tile map is duplicated either.
  for (std::size_t i = 0; i < copy.layers.size(); ++i) {
    // The addresses are equal, so the copied document refers to the very same layer records.
    EXPECT_EQ(&copy.layers[i], &doc.layers[i]);
    const auto& tiles = copy.layers[i].content.as_raster()->tiles();
    ASSERT_EQ(tiles.size(), 256u);
    // Each position in the map holds one reference and the local handle has ended with the loop
    // body, which leaves exactly 256. A duplicated map would have doubled it.
    EXPECT_EQ(tiles.begin()->second.use_count(), 256);
  }
  // Writing one layer of a copy duplicates that layer's record and tile map, and no tile.
  Document edited = doc;
  // mut() separates layer 7 from the source before the write, so the source's opacity stays at
  // 1.0.
  edited.layers.mut(7).opacity = 0.5f;
  EXPECT_EQ(tiles_of(edited), before);
  // Two maps now refer to the tile, one per document, hence twice 256. Layer 8 was not written and
  // still has a single shared map.
  EXPECT_EQ(edited.layers[7].content.as_raster()->tiles().begin()->second.use_count(), 2 * 256);
  EXPECT_EQ(edited.layers[8].content.as_raster()->tiles().begin()->second.use_count(), 256);
  EXPECT_EQ(doc.layers[7].opacity, 1.0f);
}

TEST(Document, WritingIntoACopyLeavesTheSourceAlone) {
  Document doc("d", 512, 256, ColorMode::Rgb, SampleType::U8);
  Layer l = raster("paint");
  l.content.as_raster()->fill_rect({0, 0, 512, 256}, std::vector<float>{0, 0, 1, 1});
  // The id returned here finds the layer in both documents, since copying keeps layer ids.
  const LayerId id = doc.insert_above(std::nullopt, std::move(l));
  Document copy = doc;
  // Pixel (3, 3) lies in tile {0, 0}, so this write may separate that tile and must leave tile {1,
  // 0} shared.
  copy.layer_mut(id)->content.as_raster()->write_pixel(3, 3, std::vector<float>{1, 0, 0, 1});
  copy.layer_mut(id)->name = "renamed";

  const Surface& src = *doc.layer(id)->content.as_raster();
  const Surface& dst = *copy.layer(id)->content.as_raster();
  std::vector<float> px(4);
  src.read_pixel(3, 3, px);
  EXPECT_EQ(px, (std::vector<float>{0, 0, 1, 1}));
  dst.read_pixel(3, 3, px);
  EXPECT_EQ(px, (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(doc.layer(id)->name, "paint");
  // The written tile was un-shared; the untouched one is still shared by both.
  EXPECT_NE(src.tiles().at({0, 0}).get(), dst.tiles().at({0, 0}).get());
  EXPECT_EQ(src.tiles().at({1, 0}).get(), dst.tiles().at({1, 0}).get());
}

TEST(Document, KeptBuffersCompareByTheirBytes) {
  // Two documents built apart: every kept buffer of one is a separate allocation holding the
  // same bytes as the other's.
  const auto build = [] {
    // Each call makes new buffers with the same bytes, covering the profile, metadata, path and
    // layer blocks.
    Document doc("kept", 8, 8, ColorMode::Rgb, SampleType::U8);
    doc.icc_profile = share_bytes({1, 2, 3});
    doc.metadata.exif = share_bytes({4, 5});
    doc.metadata.psd_resources.push_back({1036, "thumb", share_bytes({6})});
    doc.metadata.psd_global_blocks.push_back(
        {{'8', 'B', 'I', 'M'}, {'P', 'a', 't', 't'}, share_bytes({7})});
    vector::NamedPath path;
    path.name = "Path 1";
    path.psd_raw = share_bytes({8, 9});
    doc.paths.push_back(path);
    Layer layer = raster("painted");
    layer.psd_blocks.push_back({{'l', 's', 'c', 't'}, share_bytes({10})});
    doc.layers.push_back(std::move(layer));
    return doc;
  };
  const Document a = build();
  // Two builds draw different ids, which would already make them unequal. Copying both ids from
  // the first build leaves the buffer addresses as the difference under test.
  const auto twin = [&] {
    Document b = build();
    b.id = a.id;
    b.layers.mut(0).id = a.layers[0].id;
    return b;
  };
  // Makes sure the buffers really are separate; with a shared one, the equality below would hold
  // by address alone.
  ASSERT_NE(a.paths[0].psd_raw.get(), twin().paths[0].psd_raw.get());
  EXPECT_EQ(twin(), a);

  struct Case {
    const char* what;
    std::function<void(Document&)> change;
  };
  // Each case alters one buffer of a twin, so each comparison tests one field. An absent and an
  // empty buffer are both tried, and {10, 0} extends the original bytes, so a comparison that
  // stopped at the shorter length would miss it.
  const Case cases[] = {
      {"path bytes",
       [](Document& d) {
         d.paths[0].psd_raw = share_bytes({8, 10});
       }},
      {"path bytes absent", [](Document& d) { d.paths[0].psd_raw = nullptr; }},
      {"path bytes empty", [](Document& d) { d.paths[0].psd_raw = share_bytes({}); }},
      {"profile",
       [](Document& d) {
         d.icc_profile = share_bytes({1, 2});
       }},
      {"exif",
       [](Document& d) {
         d.metadata.exif = share_bytes({4, 6});
       }},
      {"resource", [](Document& d) { d.metadata.psd_resources[0].data = share_bytes({0}); }},
      {"global block", [](Document& d) { d.metadata.psd_global_blocks[0].data = nullptr; }},
      {"layer block",
       [](Document& d) {
         d.layers.mut(0).psd_blocks[0].data = share_bytes({10, 0});
       }},
  };
  for (const Case& c : cases) {
    Document b = twin();
    c.change(b);
    EXPECT_NE(b, a) << c.what;
    // For the three path cases the path record must differ by itself too; for the others the paths
    // may be equal, so the label decides whether this counts.
    EXPECT_FALSE(b.paths[0] == a.paths[0] && std::string_view(c.what).starts_with("path"))
        << c.what;
  }
}

TEST(Document, DebugFormNamesFieldsInOrder) {
  const Document doc = sample_tree();
  const std::string text = debug_string(doc);
  // rfind with start 0 can match at the very beginning only, which makes this a test of the
  // prefix.
  EXPECT_EQ(text.rfind("Document { id: DocId(", 0), 0u) << text;
  const auto pos = [&](const char* s) { return text.find(s); };
  EXPECT_LT(pos("name: \"tree\""), pos("size: Size"));
  EXPECT_LT(pos("layers: [Layer { id: LayerId("), pos("global_light: GlobalLight { angle: 120.0"));
  // The debug form uses the enumerator's spelling, "SelectedAreas"; the serialized form starts in
  // lower case, and that is the one the parser is given.
  EXPECT_EQ(debug_string(ColorIndicates::SelectedAreas), "SelectedAreas");
  EXPECT_EQ(serialized_name(ColorIndicates::MaskedAreas), "maskedAreas");
  EXPECT_EQ(parse_color_indicates("selectedAreas"), ColorIndicates::SelectedAreas);
}

}  // namespace
}  // namespace corvanthel_doc
