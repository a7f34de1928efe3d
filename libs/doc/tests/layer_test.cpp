/*
 * Checks what a layer promises as a value: its starting state, its identity, how copies share
 * data, and its debug text. Tests build layers with the shared fixture helpers, change one through
 * its fields or its group's child list, then compare it with a copy taken earlier. Equality of
 * whole layers looks at contents, so where storage must be shared the tests compare addresses
 * instead. The cache tests ask a layer or its content for stored pixels and expect null when there
 * are none that apply.
 */
#include "corvanthel_doc/layer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.hpp"

namespace corvanthel_doc {
namespace {

using namespace corvanthel_doc::testing;

TEST(Layer, NewLayerDefaults) {
  // The two layers are built in separate statements, so this one surely draws its id first; the
  // order check below depends on that.
  const Layer a = raster("");
  const Layer b = raster("second");
  EXPECT_LT(a.id, b.id);  // ids increase in the order of creation
  EXPECT_EQ(a.name, "");
  EXPECT_TRUE(a.visible);
  EXPECT_EQ(a.locks, Locks{});
  EXPECT_EQ(a.blend, BlendMode::Normal);
  EXPECT_EQ(a.opacity, 1.0f);
  EXPECT_EQ(a.fill_opacity, 1.0f);
  EXPECT_FALSE(a.clipped);
  EXPECT_FALSE(a.mask);
  EXPECT_FALSE(a.vector_mask);
  EXPECT_TRUE(a.effects.enabled);
  EXPECT_TRUE(a.effects.items.empty());
  EXPECT_FALSE(a.effects.psd_raw);
  EXPECT_FALSE(a.effects.reference);
  EXPECT_EQ(a.label, LabelColor::None);
  EXPECT_TRUE(a.psd_blocks.empty());
  EXPECT_FALSE(a.psd_id);
  EXPECT_FALSE(a.fill_cache);
  EXPECT_FALSE(a.link_group);
  EXPECT_EQ(a.excluded_channels, 0u);
  EXPECT_TRUE(a.blend_if.ranges.empty());
  EXPECT_EQ(a.knockout, Knockout::None);
  EXPECT_TRUE(a.blend_clipped);
  EXPECT_FALSE(a.blend_interior);
  EXPECT_FALSE(a.mask_hides_effects);
  EXPECT_FALSE(a.vector_mask_hides_effects);
  EXPECT_FALSE(a.video);
  EXPECT_EQ(tag(a.content), "raster");
  EXPECT_EQ(std::string(name(StackMode::StandardDeviation)), "StandardDeviation");
  // Parsing takes the same spelling that name() gives, without a prefix.
  EXPECT_EQ(parse_stack_mode("Variance"), StackMode::Variance);
}

TEST(Layer, ReassignIdsOnNestedGroups) {
  std::vector<Layer> inner;
  inner.push_back(raster("deep"));
  inner.push_back(raster("deep2"));
  std::vector<Layer> outer;
  outer.push_back(raster("first"));
  outer.push_back(group("inner", std::move(inner)));
  Layer root = group("root", std::move(outer));
  std::vector<Layer*> all{&root};
  // The list grows while it is walked, so the loop uses an index: push_back may move the storage
  // and would break iterators. The walk goes level by level and gives root, first, inner, deep,
  // deep2.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (auto* kids = all[i]->children())
      for (Layer& k : kids->mut_all()) all.push_back(&k);
  std::vector<LayerId> old;
  for (Layer* l : all) {
    // Set on every layer, nested ones included, because the two fields must fare differently:
    // psd_id is cleared along with the old identity, while link_group survives.
    l->psd_id = 7;
    l->link_group = 42;
    old.push_back(l->id);
  }
  // The pointers gathered above are read again after this call, so the test relies on the ids
  // changing in place, without layers being replaced.
  root.reassign_ids();
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_NE(all[i]->id, old[i]);
    EXPECT_GT(all[i]->id, old.back());  // fresh draws are newer than every old id
    EXPECT_FALSE(all[i]->psd_id);
    EXPECT_EQ(all[i]->link_group, 42u);
  }
  // Parents before children; children bottom to top, each subtree before the next sibling.
  const auto& kids = *root.children();
  // Index 1 is the group "inner", above "first". If root draws n, the order is first, inner, deep,
  // deep2 with rising ids; only the order is checked, so gaps are allowed.
  const auto& deep = *kids[1].children();
  EXPECT_LT(root.id, kids[0].id);
  EXPECT_LT(kids[0].id, kids[1].id);
  EXPECT_LT(kids[1].id, deep[0].id);
  EXPECT_LT(deep[0].id, deep[1].id);
}

TEST(Layer, ReassignIdsOnRasterChangesOnlyIdentity) {
  Layer l = raster("r");
  l.psd_id = 3;
  l.opacity = 0.5f;
  l.mask = LayerMask::reveal_all();
  Layer before = l;
  l.reassign_ids();
  EXPECT_NE(l.id, before.id);
  EXPECT_FALSE(l.psd_id);
  // With the two identity fields levelled by hand, one whole-layer comparison shows that opacity,
  // mask and the remaining compared fields were left alone.
  before.id = l.id;
  before.psd_id.reset();
  EXPECT_EQ(l, before);
}

TEST(Layer, CopyOfGroupKeepsIdsAndIsIndependent) {
  std::vector<Layer> kids;
  kids.push_back(raster("child"));
  // The filled square covers (1, 1), the pixel that the copy overwrites later, so a write leaking
  // into the source would turn its ones into zeros.
  kids[0].content.as_raster()->fill_rect({0, 0, 8, 8}, std::vector<float>{1, 1, 1, 1});
  kids[0].psd_blocks.push_back({{'l', 'u', 'n', 'i'}, share_bytes({1, 2, 3})});
  Layer source = group("g", std::move(kids));
  Layer copy = source;
  EXPECT_EQ(copy, source);
  EXPECT_EQ(copy.children()->front().id, source.children()->front().id);
  // Comparing addresses shows that the copy holds the same byte buffer; equal bytes alone would
  // not prove sharing.
  EXPECT_EQ(copy.children()->front().psd_blocks[0].data.get(), source.children()->front().psd_blocks[0].data.get());
  copy.name = "changed";
  copy.opacity = 0.25f;
  // The child is reached through mut(), which gives the copy its own node before the write. The
  // source's child, and the pixel read from it below, must stay as they were.
  copy.children()->mut(0).content.as_raster()->write_pixel(1, 1, std::vector<float>{0, 0, 0, 0});
  EXPECT_EQ(source.name, "g");
  EXPECT_EQ(source.opacity, 1.0f);
  std::vector<float> px(4);
  source.children()->front().content.as_raster()->read_pixel(1, 1, px);
  EXPECT_EQ(px, (std::vector<float>{1, 1, 1, 1}));
  EXPECT_NE(copy, source);
}

TEST(Layer, FillCacheIsUsedOnlyForTheSameFill) {
  const Fill red{Fill::Solid{Color{corvanthel_color::ColorMode::Rgb, {1, 0, 0, 0}, 1}}};
  const Fill blue{Fill::Solid{Color{corvanthel_color::ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  Fill::Gradient nan_gradient;
  // NaN compares unequal to itself, so a gradient with this angle never matches its own copy. Its
  // cache is therefore never accepted, even though both sides are built from the same value.
  nan_gradient.angle = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Fill content;
    std::optional<Fill> cached;
    bool valid;
  };
  const Case cases[] = {
      {"same fill", red, red, true},
      {"different fill", red, blue, false},
      {"no cache", red, std::nullopt, false},
      {"NaN gradient equals nothing", Fill{nan_gradient}, Fill{nan_gradient}, false},
  };
  for (const Case& c : cases) {
    Layer l("fill", LayerContent{c.content});
    // A cache keeps the fill it was made from next to the pixels. It is valid only while that fill
    // equals the layer's present content, so changing the fill is enough to retire it.
    if (c.cached) l.fill_cache = FillCache{*c.cached, Surface(kRgba8)};
    EXPECT_EQ(l.valid_fill_cache() != nullptr, c.valid) << c.what;
  }
  // A cache on a layer that is not a fill layer is never valid.
  Layer r = raster("r");
  r.fill_cache = FillCache{red, Surface(kRgba8)};
  EXPECT_EQ(r.valid_fill_cache(), nullptr);
}

TEST(Layer, RenderedPixelsByContentKind) {
  vector::ShapeLayer shape;
  LayerContent with_cache{shape};
  EXPECT_EQ(with_cache.pixels(), nullptr);
  // The content holds its own copy of the shape, so the cache has to be set inside the variant;
  // setting it on the local shape would not reach it.
  std::get<vector::ShapeLayer>(with_cache.kind).cache = Surface(kRgba8);
  EXPECT_NE(with_cache.pixels(), nullptr);
  text::TextLayer text;
  EXPECT_EQ(LayerContent{text}.pixels(), nullptr);
  EXPECT_EQ(LayerContent::group().pixels(), nullptr);
  EXPECT_EQ(LayerContent{adjust::Adjustment{adjust::Adjustment::Invert{}}}.pixels(), nullptr);
  LayerContent::Smart smart;
  smart.source = SmartSource{SmartSource::Linked{"/tmp/x.psb"}};
  smart.cache = Surface(kRgba8);
  const LayerContent smart_content{smart};
  // The returned pointer must lead to the surface stored in this content, not to a copy of it.
  EXPECT_EQ(smart_content.pixels(), &*std::get<LayerContent::Smart>(smart_content.kind).cache);
  EXPECT_EQ(tag(smart_content), "smart");
}

TEST(Layer, SmartObjectCopySharesBlobAndComparesBytes) {
  LayerContent::Smart smart;
  smart.source = SmartSource{SmartSource::Embedded{"a.psb", share_bytes({1, 2, 3})}};
  smart.psd_raw = share_bytes({4});
  smart.smart_filters.push_back({"filter.gaussian_blur", corvanthel_base::json::Value(2.5), BlendMode::Normal, 1.0f, true});
  const Layer l("so", LayerContent{smart});
  const Layer copy = l;
  const auto& a = std::get<LayerContent::Smart>(l.content.kind);
  const auto& b = std::get<LayerContent::Smart>(copy.content.kind);
  EXPECT_EQ(std::get<SmartSource::Embedded>(a.source.kind).blob.get(),
            std::get<SmartSource::Embedded>(b.source.kind).blob.get());
  EXPECT_EQ(a.psd_raw.get(), b.psd_raw.get());
  // Separately read buffers with equal bytes are equal.
  LayerContent::Smart other = a;
  // The copy first shares both buffers with a. Replacing one with a new buffer of the same byte
  // forces the comparison to look past the pointers.
  other.psd_raw = share_bytes({4});
  EXPECT_EQ(other, a);
  other.psd_raw = share_bytes({5});
  EXPECT_NE(other, a);
}

TEST(Layer, DebugForm) {
  Layer l = raster("name \"quoted\"");
  const std::string text = debug_string(l);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // quotes inside the name must come out escaped.
  EXPECT_EQ(text.rfind("Layer { id: " + debug_string(l.id) + ", name: \"name \\\"quoted\\\"\", visible: true", 0), 0u)
      << text;
  EXPECT_NE(text.find("content: raster(Surface { format: PixelFormat { mode: Rgb, sample: U8, alpha: true }, tiles: 0 })"),
            std::string::npos);
  // The closing brace in the pattern pins video as the last field printed.
  EXPECT_NE(text.find("video: None }"), std::string::npos);
  EXPECT_EQ(debug_string(LayerId{7}), "LayerId(7)");
}

}  // namespace
}  // namespace corvanthel_doc
