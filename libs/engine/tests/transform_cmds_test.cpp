// Laying one surface over another: the tile-by-tile result against the source-over formula
// applied pixel by pixel, on random surfaces whose content crosses tile edges and whose
// destination shares one fill tile between many places.
#include "distort/transform_cmds.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace transform_cmds_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// SplitMix64 in 0..1, for reproducible random values.
float unit(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return static_cast<float>((z ^ (z >> 31)) >> 40) * 0x1p-24f;
}

Surface random_surface(const PixelFormat& format, const Rect& rect, std::uint64_t seed) {
  Surface s(format);
  std::vector<float> values(static_cast<std::size_t>(rect.width()) * rect.height() *
                            format.samples_per_pixel());
  for (float& v : values) {
    v = unit(seed);
    if (v < 0.15f) v = 0.0f;
  }
  s.write_region(rect, values);
  return s;
}

TEST(CompositeOver, EqualsTheFormulaPixelByPixel) {
  const PixelFormat rgb8{ColorMode::Rgb, SampleType::U8, true};
  const PixelFormat rgb32{ColorMode::Rgb, SampleType::F32, true};
  const PixelFormat gray16{ColorMode::Grayscale, SampleType::U16, true};
  const struct {
    PixelFormat destination, source;
    Rect source_rect;
  } cases[] = {{rgb8, rgb32, {-70, 30, 700, 530}},
               {rgb32, rgb8, {250, 250, 270, 900}},
               {gray16, gray16, {0, 0, 513, 257}}};
  std::uint64_t seed = 3;
  for (const auto& c : cases) {
    Surface destination(c.destination);
    const float fill[] = {0.2f, 0.6f, 0.9f, 1.0f};
    destination.fill_rect({-300, -300, 1000, 800}, fill);
    destination.write_region(
        {10, 10, 300, 40},
        random_surface(c.destination, {10, 10, 300, 40}, seed++).read_region({10, 10, 300, 40}));
    const Surface source = random_surface(c.source, c.source_rect, seed++);
    Surface expected = destination;
    const std::size_t sd = c.destination.samples_per_pixel(), ss = c.source.samples_per_pixel();
    const Rect r = source.content_bounds();
    std::vector<float> d(sd), s(ss);
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        source.read_pixel(x, y, s);
        expected.read_pixel(x, y, d);
        const float as = s[ss - 1], ad = d[sd - 1], out = as + ad * (1.0f - as);
        if (out > 0.0f)
          for (std::size_t k = 0; k + 1 < sd && k + 1 < ss; ++k)
            d[k] = (as * s[k] + (1.0f - as) * ad * d[k]) / out;
        d[sd - 1] = out;
        expected.write_pixel(x, y, d);
      }
    corvanthel_engine::transform_cmds::composite_over(destination, source);
    EXPECT_TRUE(destination == expected) << int(c.destination.mode);
  }
}

}  // namespace
}  // namespace transform_cmds_test

// ---- Free Transform through dispatch ----

#include "core/memory_budget.hpp"
#include "corvanthel_algo/warp.hpp"
#include "fixture.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/smart_cmds.hpp"

namespace transform_cmds_test {
namespace {

using namespace corvanthel_engine::testing;
using corvanthel_doc::Document;
using corvanthel_engine::Session;

// The red "Layer 1" of the small document, active.
Session transform_session(Document doc = small_document()) {
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

const Surface& top_pixels(const Session& s) {
  return *s.active_doc()->doc->layers.back().content.as_raster();
}

TEST(FreeTransform, FailureRowsGiveTheirTexts) {
  const std::string prefix = "invalid parameters for `edit.transform`: ";
  const struct {
    const char* params;
    std::string error;
  } cases[] = {
      {R"({"quad":[[4,4],[4,4],[4,4],[12,12]]})", prefix + "degenerate quad"},
      {R"({"matrix":[1,0,0,1,10]})", prefix + "matrix must be [a, b, c, d, e, f]"},
      {R"({})", prefix + "pass `quad` (where the rect's corners go) or `matrix`"},
      {R"({"quad":[[4,4],[12,4],[12]]})",
       prefix + "pass `quad` (where the rect's corners go) or `matrix`"},
      {R"({"matrix":[0,0,0,0,5,5]})", prefix + "the transform collapses the layer"},
      {R"({"matrix":[1,0,0,1,1,0],"target":{"channel":0}})", "no alpha channel 0 (document has 0)"},
      {R"({"matrix":[1,0,0,1,1,0],"target":"quickMask"})", "not in Quick Mask mode"},
      {R"({"matrix":[1,0,0,1,1,0],"target":"mask"})", "layer has no mask"},
  };
  for (const auto& c : cases) {
    Session s = transform_session();
    EXPECT_EQ(run_error(s, "edit.transform", c.params), c.error) << c.params;
    EXPECT_EQ(s.active_doc()->history.entries(), std::vector<std::string>{"Open"});
  }
  // An empty layer without "rect": nothing to transform; with one it succeeds and stays empty.
  Document empty = small_document();
  empty.layers.push_back(pixel_layer("Empty", {}, {}));
  Session s = transform_session(empty);
  EXPECT_EQ(run_error(s, "edit.transform", R"({"matrix":[1,0,0,1,3,0]})"), "nothing to transform");
  EXPECT_EQ(run(s, "edit.transform", R"({"rect":[0,0,4,4],"matrix":[2,0,0,2,3,0]})"),
            parse(R"({"rect":[0,0,4,4]})"));
  EXPECT_TRUE(top_pixels(s).content_bounds().is_empty());
  Session none;
  EXPECT_EQ(run_error(none, "edit.transform", R"({"matrix":[1,0,0,1,1,0]})"),
            "command `edit.transform` is not available right now: no active layer");
}

TEST(FreeTransform, MatrixMovesTheLayerAndUndoBringsBackItsTiles) {
  Session s = transform_session();
  const Surface before = top_pixels(s);
  // Six numbers among other entries: the text counts as absent.
  EXPECT_EQ(run(s, "edit.transform", R"({"matrix":[1,0,"x",0,1,10,0],"interpolation":"nearest"})"),
            parse(R"({"rect":[4,4,12,12]})"));
  EXPECT_EQ(top_pixels(s).content_bounds(), (Rect{14, 4, 22, 12}));
  EXPECT_EQ(top_pixels(s).rgba(14, 4), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Free Transform");
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(top_pixels(s).tiles(), before.tiles());  // the very tiles, shared again
  // The frame's own corners: the identity, resampled in place.
  run(s, "edit.transform", R"({"quad":[[4,4],[12,4],[12,12],[4,12]]})");
  EXPECT_EQ(top_pixels(s).read_region({3, 3, 13, 13}), before.read_region({3, 3, 13, 13}));
  // Two steps under one "coalesce" key are one undo step.
  run(s, "edit.transform", R"({"matrix":[1,0,0,1,1,0],"coalesce":"nudge"})");
  run(s, "edit.transform", R"({"matrix":[1,0,0,1,1,0],"coalesce":"nudge"})");
  EXPECT_EQ(s.active_doc()->history.entries(),
            (std::vector<std::string>{"Open", "Free Transform", "Free Transform"}));
  EXPECT_EQ(top_pixels(s).content_bounds(), (Rect{6, 4, 14, 12}));
}

TEST(FreeTransform, SelectionSplitsTheLayerAndMovesAlong) {
  Session s = transform_session();
  run(s, "select.rect", R"({"x":4,"y":4,"width":4,"height":8})");
  run(s, "edit.transform", R"({"matrix":[1,0,0,1,10,0],"interpolation":"nearest"})");
  const Surface& px = top_pixels(s);
  // The selected left half went 10 to the right; its place is a hole, the right half stayed.
  EXPECT_EQ(px.rgba(5, 6)[3], 0.0f);
  EXPECT_EQ(px.rgba(9, 6), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(px.rgba(15, 6), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(px.rgba(19, 6)[3], 0.0f);
  ASSERT_TRUE(s.active_doc()->doc->selection);
  EXPECT_EQ(s.active_doc()->doc->selection->content_bounds(), (Rect{14, 4, 18, 12}));
}

TEST(FreeTransform, BackgroundLocksTextAndLoneTargets) {
  // The Background becomes "Layer 0" and moves.
  Session s = transform_session();
  run(s, "edit.transform",
      fmt::format(R"({{"layer":{},"matrix":[0.5,0,0,0.5,0,0]}})",
                  s.active_doc()->doc->layers.front().id.value));
  const auto& bottom = s.active_doc()->doc->layers.front();
  EXPECT_EQ(bottom.name, "Layer 0");
  EXPECT_FALSE(bottom.locks.position || bottom.locks.transparency);
  EXPECT_EQ(bottom.content.as_raster()->content_bounds(), (Rect{0, 0, 16, 16}));
  // A layer in a group whose position is locked is refused, naming the layer.
  Document grouped = small_document();
  Layer group("Group", LayerContent::group({pixel_layer("Inner", {1, 1, 5, 5}, {0, 1, 0, 1})}));
  group.locks.position = true;
  grouped.layers.push_back(std::move(group));
  Session g = transform_session(grouped);
  const auto inner = g.active_doc()->doc->layers.back().children()->front().id;
  EXPECT_EQ(run_error(g, "edit.transform",
                      fmt::format(R"({{"layer":{},"matrix":[1,0,0,1,1,0]}})", inner.value)),
            "layer \"Inner\" is locked");
  // The Quick Mask moves alone; its background shows where it leaves.
  Document masked = small_document();
  Surface quick = Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::U8, false},
                                        std::vector<float>{1.0f});
  quick.fill_rect({0, 0, 4, 4}, std::vector<float>{0.0f});
  const corvanthel_doc::AlphaChannel channel{"Alpha 1", quick, std::nullopt, {}, 0.5f, {}};
  masked.quick_mask = channel;
  masked.channels.push_back(channel);
  Session q = transform_session(masked);
  const Surface layer_before = top_pixels(q);
  for (const char* target : {R"("quickMask")", R"({"channel":0})"}) {
    run(q, "edit.transform",
        fmt::format(R"({{"matrix":[1,0,0,1,8,8],"interpolation":"nearest","target":{}}})", target));
  }
  for (const Surface* m :
       {&q.active_doc()->doc->quick_mask->surface, &q.active_doc()->doc->channels[0].surface}) {
    EXPECT_FLOAT_EQ(value_at(*m, 1, 1), 1.0f);
    EXPECT_FLOAT_EQ(value_at(*m, 9, 9), 0.0f);
  }
  EXPECT_EQ(top_pixels(q), layer_before);
}

TEST(FreeTransform, AHugeScaleIsRefusedBeforeAnyTileIsMade) {
  // An opaque 4000 × 4000 layer scaled by 10^4 would cover the whole ±2^20 reach.
  Document doc = small_document(4000, 4000);
  doc.layers.push_back(pixel_layer("Big", {0, 0, 4000, 4000}, {0, 0, 1, 1}));
  Session s = transform_session(std::move(doc));
  const corvanthel_engine::memory::ScopedLimit limit(16e9);
  const std::string error = run_error(s, "edit.transform", R"({"matrix":[10000,0,0,10000,0,0]})");
  EXPECT_EQ(error.rfind("not enough memory: transforming the layer needs ", 0), 0u) << error;
  EXPECT_EQ(s.active_doc()->history.entries(), std::vector<std::string>{"Open"});
}

TEST(WarpCommand, BoxesRefusalsAndPixelsOutsideTheBox) {
  const std::string prefix = "invalid parameters for `edit.transform.warp`: ";
  Session s = transform_session();
  EXPECT_EQ(run(s, "edit.transform.warp", R"({"style":"none"})"),
            parse(fmt::format(R"({{"changed":false,"layer":{}}})",
                              s.active_doc()->doc->layers.back().id.value)));
  EXPECT_EQ(run_error(s, "edit.transform.warp", R"({"style":"arc","rect":[0,0,0,10]})"),
            prefix + "nothing to warp");
  EXPECT_EQ(run_error(s, "edit.transform.warp", R"({"style":"arc","rect":[0,0,100001,10]})"),
            prefix + "rect too large for warp: 100001 x 10 (max 100000 per side)");
  EXPECT_EQ(run_error(s, "edit.transform.warp", R"({"style":"arcs"})"),
            prefix + "unknown warp style \"arcs\"");
  EXPECT_EQ(s.active_doc()->history.entries(), std::vector<std::string>{"Open"});
  // A box rounded to whole pixels; the pixels outside it stay where they are.
  const json::Value done =
      run(s, "edit.transform.warp", R"({"style":"arc","bend":40,"rect":[3.5,4,8.5,12]})");
  EXPECT_EQ(*done.find("rect"), parse("[4,4,9,12]"));
  EXPECT_EQ(top_pixels(s).rgba(10, 8), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Warp");
  // A layer in a position-locked group is refused, naming it.
  Document grouped = small_document();
  Layer group("Group", LayerContent::group({pixel_layer("Inner", {1, 1, 5, 5}, {0, 1, 0, 1})}));
  group.locks.position = true;
  grouped.layers.push_back(std::move(group));
  Session g = transform_session(grouped);
  const auto inner = g.active_doc()->doc->layers.back().children()->front().id;
  EXPECT_EQ(run_error(g, "edit.transform.warp",
                      fmt::format(R"({{"layer":{},"style":"flag"}})", inner.value)),
            "layer \"Inner\" is locked");
}

TEST(SmartObjectGeometry, PerspectiveThenWarpRendersThroughBothFromUntouchedContents) {
  using corvanthel_doc::LayerContent;
  Document doc = small_document(40, 40);
  auto smart = corvanthel_engine::smart_cmds::layer_to_smart(doc, doc.layers.back());
  ASSERT_TRUE(smart) << error_text(smart);
  doc.layers.mut_back() = std::move(*smart);
  Session s = transform_session(std::move(doc));
  const auto& object = [&]() -> const LayerContent::Smart& {
    return std::get<LayerContent::Smart>(s.active_doc()->doc->layers.back().content.kind);
  };
  const auto source = object().source;
  run(s, "edit.transform", R"({"quad":[[4,4],[14,5],[13,15],[3,12]]})");
  ASSERT_TRUE(object().perspective);
  run(s, "edit.transform.warp", R"({"style":"arc","bend":30})");
  ASSERT_TRUE(object().warp);
  // The contents are the same bytes; the cache is the mesh render of the stored warp, then the
  // perspective placement, of the contents' image.
  EXPECT_EQ(object().source, source);
  const auto& embedded = std::get<corvanthel_doc::SmartSource::Embedded>(source.kind);
  auto image = corvanthel_engine::smart_cmds::source_image(
      embedded.file_name, *embedded.blob,
      corvanthel_engine::commands::layer_pixel_format(*s.active_doc()->doc));
  ASSERT_TRUE(image);
  const corvanthel_algo::Homography h{*object().perspective};
  const corvanthel_geom::warp::Warp stored = *object().warp;
  const Surface expected = corvanthel_algo::warp::warp_mesh_surface(
      image->surface, image->surface.content_bounds(),
      [&](corvanthel_geom::Point p) { return h.map(stored.map(p)); }, 2);
  ASSERT_TRUE(object().cache);
  EXPECT_EQ(*object().cache, expected);
  EXPECT_FALSE(expected.content_bounds().is_empty());
}

TEST(SmartObjectGeometry, PlacementsSnapToWholeNumbersOnlyWhenAffine) {
  namespace smart_cmds = corvanthel_engine::smart_cmds;
  corvanthel_doc::LayerContent::Smart smart;
  // Ten translations by 0.1 leave exactly 1: 0.9999999999999999 lies within 1e-9 of it.
  for (int i = 0; i < 10; ++i)
    smart_cmds::transform_placement(smart, corvanthel_geom::Affine{{1, 0, 0, 1, 0.1, 0}});
  EXPECT_EQ(smart.transform, (corvanthel_geom::Affine{{1, 0, 0, 1, 1, 0}}));
  // H8 = 2 and a projective row of zeros: the affine placement H / 2.
  smart_cmds::set_placement(smart, {2, 0, 6.00001, 0, 4, 3, 0, 0, 2});
  EXPECT_FALSE(smart.perspective);
  EXPECT_EQ(smart.transform, (corvanthel_geom::Affine{{1, 0, 0, 2, 6.00001 / 2, 1.5}}));
  smart_cmds::set_placement(smart, {2, 0, 6.0000000001, 0, 4, 3, 0, 0, 2});
  EXPECT_EQ(smart.transform, (corvanthel_geom::Affine{{1, 0, 0, 2, 3, 1.5}}));
  // A perspective placement is kept as given (normalised), with its secant affine, unsnapped.
  smart_cmds::set_placement(smart, {1, 0, 0.9999999999, 0, 1, 0, 0.001, 0, 1});
  ASSERT_TRUE(smart.perspective);
  EXPECT_EQ((*smart.perspective)[2], 0.9999999999);
  smart_cmds::transform_placement(smart, corvanthel_geom::Affine{{1, 0, 0, 1, 1e-10, 0}});
  EXPECT_EQ((*smart.perspective)[2], 0.9999999999 + 1e-10);
}

TEST(FreeTransform, TransformAgainRepeatsAndCompoundsTheNewestTransform) {
  Session s = transform_session();
  EXPECT_EQ(run_error(s, "edit.transform.again", "{}"), "there is no transform to repeat");
  // A shift by 4 given as a quad over the frame: each repeat maps the layer's frame now.
  run(s, "edit.transform",
      R"({"rect":[4,4,12,12],"quad":[[8,4],[16,4],[16,12],[8,12]],"interpolation":"nearest"})");
  EXPECT_EQ(run(s, "edit.transform.again", "{}"), parse(R"({"rect":[8,4,16,12]})"));
  run(s, "edit.transform.again", "{}");
  EXPECT_EQ(top_pixels(s).content_bounds(), (Rect{16, 4, 24, 12}));
  EXPECT_EQ(
      s.active_doc()->history.entries(),
      (std::vector<std::string>{"Open", "Free Transform", "Free Transform", "Free Transform"}));
}

// Step and repeat: the copy moves and one undo takes back both. When the copy cannot move (it
// carries the original's position lock), the copy goes, nothing is left to redo, and the original
// is active and selected with its partner as before, so that the next command reaches it.
TEST(FreeTransform, TransformAgainOnACopyMovesTheCopyOrGivesTheLayerBack) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "free");
    Document doc = small_document();
    doc.layers.mut(1).locks.position = locked;
    doc.layers.push_back(pixel_layer("Partner", {20, 20, 24, 24}, {0, 1, 0, 1}));
    Session s = transform_session(std::move(doc));
    const corvanthel_doc::LayerId original = s.active_doc()->doc->layers[1].id;
    const corvanthel_doc::LayerId partner = s.active_doc()->doc->layers[2].id;
    // The newest transform: a shift by 4.
    s.journal.emplace_back(
        "edit.transform",
        parse(R"({"rect":[4,4,12,12],"quad":[[8,4],[16,4],[16,12],[8,12]],"interpolation":"nearest"})"));
    s.active_doc()->restore_selection({original, partner});
    const std::shared_ptr<const Document> before = s.active_doc()->doc;
    const auto entries = s.active_doc()->history.entries();
    if (!locked) {
      EXPECT_EQ(run(s, "edit.transform.againCopy", "{}"), parse(R"({"rect":[4,4,12,12]})"));
      const auto& layers = s.active_doc()->doc->layers;
      ASSERT_EQ(layers.size(), 4u);
      EXPECT_EQ(layers[1].content.as_raster()->content_bounds(), (Rect{4, 4, 12, 12}));
      EXPECT_EQ(layers[2].content.as_raster()->content_bounds(), (Rect{8, 4, 16, 12}));
      EXPECT_EQ(s.active_doc()->history.current_label(), "Transform Again");
      ASSERT_TRUE(s.undo());
      EXPECT_EQ(s.active_doc()->doc, before);
      continue;
    }
    EXPECT_EQ(run_error(s, "edit.transform.againCopy", "{}"), "layer \"Layer 1 copy\" is locked");
    const corvanthel_engine::DocState& d = *s.active_doc();
    EXPECT_EQ(d.doc, before);
    EXPECT_EQ(d.history.entries(), entries);
    EXPECT_TRUE(d.history.future().empty());
    EXPECT_EQ(d.active_layer(), original);
    EXPECT_EQ(d.selected_layer_ids(), (std::vector<corvanthel_doc::LayerId>{original, partner}));
    run(s, "filter.stylize.solarize", "{}");
    EXPECT_NE(s.active_doc()->doc->layer(original)->content.as_raster()->rgba(6, 6),
              before->layer(original)->content.as_raster()->rgba(6, 6));
  }
}

}  // namespace

namespace {

TEST(FreeTransform, ACornerThrownNearTheHorizonIsRefusedForWhatItWouldMake) {
  // One corner of an opaque 64 × 64 layer thrown 10^6 pixels away: the half pixel around the far
  // corner that the filter reaches spreads over most of the box out to that corner, which holds
  // far more than 8 GB of tiles. Refused before any tile is made, rather than counting the thin
  // quad alone, letting it through and running out of memory.
  Document doc = small_document(64, 64);
  doc.layers.push_back(pixel_layer("Square", {0, 0, 64, 64}, {0, 0, 1, 1}));
  Session s = transform_session(std::move(doc));
  const corvanthel_engine::memory::ScopedLimit limit(8e9);
  const std::string error =
      run_error(s, "edit.transform", R"({"quad":[[0,0],[64,0],[1000000,1000000],[0,64]]})");
  EXPECT_EQ(error.rfind("not enough memory: transforming the layer needs ", 0), 0u) << error;
  EXPECT_EQ(s.active_doc()->history.entries(), std::vector<std::string>{"Open"});
}

// The same thrown corner on an empty layer framed by "rect", with the whole canvas selected: the
// layer makes nothing, but the selection moving along would make the same vast band, and is
// refused before anything is made.
TEST(FreeTransform, ACornerThrownNearTheHorizonIsRefusedForTheSelectionItWouldMake) {
  Document doc = small_document(64, 64);
  doc.layers.push_back(pixel_layer("Empty", {}, {}));
  Session s = transform_session(std::move(doc));
  run(s, "select.all", "{}");
  const auto entries = s.active_doc()->history.entries();
  const corvanthel_engine::memory::ScopedLimit limit(8e9);
  const std::string error =
      run_error(s, "edit.transform",
                R"({"rect":[0,0,64,64],"quad":[[0,0],[64,0],[1000000,1000000],[0,64]]})");
  EXPECT_EQ(error.rfind("not enough memory: transforming the selection needs ", 0), 0u) << error;
  EXPECT_EQ(s.active_doc()->history.entries(), entries);
}

// A quad that turns a selected part of a layer in perspective: the far corner of the layer, whose
// pixels are coloured but transparent in the part that moves, reaches across the map's horizon,
// the selected pixels land inside the quad. Only what the selected pixels reach is made, which
// fits in 4 MB, where the layer's whole rectangle made a wedge of a hundred tiles out towards the
// horizon and was refused.
TEST(FreeTransform, APerspectiveOfASelectedPartMakesWhatTheSelectionReaches) {
  Document doc("Doc", 48, 40, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(pixel_layer("Layer 1", {6, 4, 30, 28}, {0.9f, 0.3f, 0.1f, 0.6f}));
  Session s = transform_session(std::move(doc));
  run(s, "select.rect", R"({"x":8,"y":6,"width":18,"height":16})");
  const corvanthel_engine::memory::ScopedLimit limit(4e6);
  run(s, "edit.transform", R"({"quad":[[6,4],[30,0],[40,63],[0,24]]})");
  const Surface& px = top_pixels(s);
  // Within the quad's box, but for the few pixels of the kernel's reach past its edge.
  EXPECT_LE(px.tiles().size(), 3u);
  EXPECT_TRUE((Rect{-8, -8, 48, 72}).contains(px.content_bounds()));
  // Inside the quad, the selected pixels' colour.
  EXPECT_NEAR(px.rgba(12, 14)[0], 0.9f, 0.01f);
  EXPECT_NEAR(px.rgba(12, 14)[3], 0.6f, 0.01f);
}

// A single-channel surface moved far along a thin line: the result holds only the tiles along it,
// the moved values where nearest sampling puts them and the background value everywhere else.
TEST(WarpGray, AThinResultFarAwayHoldsOnlyTheTilesAlongIt) {
  const PixelFormat gray{ColorMode::Grayscale, SampleType::U8, false};
  Surface mask = Surface::with_default(gray, std::vector<float>{1.0f});
  mask.fill_rect({0, 0, 4, 1}, std::vector<float>{0.0f});
  // x' = 4096·x, y' = 4096·x + y: pixel (X, Y) samples source (⌊(X + 0.5) / 4096⌋, Y − X), so the
  // row of four pixels becomes the diagonal Y = X over 0 ≤ X < 16384, one pixel high: the 64
  // tiles on the diagonal of a box of 64 × 64 tiles.
  const double a = 4096.0;
  const corvanthel_algo::Homography h{{a, 0, 0, a, 1, 0, 0, 0, 1}};
  const Surface moved = corvanthel_engine::transform_cmds::warp_gray(
      mask, h, 0, corvanthel_engine::transform_cmds::kReachRect);
  EXPECT_EQ(moved.default_pixel(), std::vector<float>{1.0f});
  EXPECT_EQ(moved.tiles().size(), 64u);
  EXPECT_EQ(moved.content_bounds(), (Rect{0, 0, 16384, 16384}));
  for (const std::int32_t x : {0, 255, 256, 9000, 16383}) {
    EXPECT_EQ(value_at(moved, x, x), 0.0f) << x;
    EXPECT_EQ(value_at(moved, x, x + 1), 1.0f) << x;
    EXPECT_EQ(value_at(moved, x + 1, x), 1.0f) << x;
  }
}

// Which surface an edit moves alone, read-only and writable: the two agree on every target, the
// writable one is the document's own surface, and their refusals are the same texts.
TEST(LoneTarget, BothFormsAgreeOnEveryTarget) {
  Document doc = small_document();
  doc.layers.mut_back().mask = corvanthel_doc::LayerMask::hide_all();
  Layer unlinked = pixel_layer("Unlinked", {0, 0, 2, 2}, {0, 0, 1, 1});
  unlinked.mask = corvanthel_doc::LayerMask::reveal_all();
  unlinked.mask->linked = false;
  doc.layers.push_back(std::move(unlinked));
  const Surface gray(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  for (int i = 0; i < 3; ++i) doc.channels.push_back({"Alpha", gray, std::nullopt, {}, 0.5f, {}});
  doc.quick_mask = corvanthel_doc::AlphaChannel{"Quick Mask", gray, std::nullopt, {}, 0.5f, {}};
  const auto linked_id = doc.layers[1].id, unlinked_id = doc.layers[2].id;
  Document no_quick = doc;
  no_quick.quick_mask.reset();
  const corvanthel_doc::LayerId missing{999};
  // The surface a case names, looked up in the document as it is when asked: the writable form
  // may have unshared the layer that holds it.
  enum class Want { Layer, Mask, Channel2, Quick };
  const auto surface_of = [&](const Document& d, Want want) -> const Surface* {
    switch (want) {
      case Want::Layer: return nullptr;
      case Want::Mask: return &d.layer(unlinked_id)->mask->surface;
      case Want::Channel2: return &d.channels[2].surface;
      case Want::Quick: return &d.quick_mask->surface;
    }
    return nullptr;
  };
  const struct {
    const char* params;
    Document* doc;
    bool has_layer;
    corvanthel_doc::LayerId id;
    Want want;
    std::string error;
  } cases[] = {
      {R"({})", &doc, true, unlinked_id, Want::Layer, ""},
      {R"({"target":"pixels"})", &doc, true, unlinked_id, Want::Layer, ""},
      {R"({"target":"mask"})", &doc, true, linked_id, Want::Layer, ""},
      {R"({"target":"mask"})", &doc, true, unlinked_id, Want::Mask, ""},
      {R"({"target":"mask"})", &doc, false, unlinked_id, Want::Layer, "no active layer"},
      {R"({"target":"mask"})", &doc, true, doc.layers[0].id, Want::Layer, "layer has no mask"},
      {R"({"target":"mask"})", &doc, true, missing, Want::Layer,
       to_string(corvanthel_engine::EngineError::no_such_layer(missing))},
      {R"({"target":{"channel":2}})", &doc, false, missing, Want::Channel2, ""},
      {R"({"target":{"channel":3}})", &doc, true, linked_id, Want::Layer,
       "no alpha channel 3 (document has 3)"},
      {R"({"target":"quickMask"})", &doc, false, missing, Want::Quick, ""},
      {R"({"target":"quickMask"})", &no_quick, true, linked_id, Want::Layer,
       "not in Quick Mask mode"},
  };
  namespace tc = corvanthel_engine::transform_cmds;
  for (const auto& c : cases) {
    const json::Value params = parse(c.params);
    const auto read = tc::lone_target(*c.doc, c.has_layer, c.id, params);
    const Surface* read_want = c.error.empty() ? surface_of(*c.doc, c.want) : nullptr;
    const auto write = tc::lone_target_mut(*c.doc, c.has_layer, c.id, params);
    if (c.error.empty()) {
      ASSERT_TRUE(read && write) << c.params;
      EXPECT_EQ(*read, read_want) << c.params;
      EXPECT_EQ(*write, surface_of(*c.doc, c.want)) << c.params;
    } else {
      EXPECT_EQ(error_text(read), c.error) << c.params;
      EXPECT_EQ(error_text(write), c.error) << c.params;
    }
  }
}

// A custom warp whose mesh throws points 10^9 and 10^300 pixels away: its patches stretch over
// the whole ±2^20 reach, far more than 32 MB of pixels, and the warp is refused before anything
// is made, rather than cutting the reach into millions of pieces.
TEST(WarpCommand, AMeshThrownFarAwayIsRefusedForWhatItWouldMake) {
  Session s = transform_session();
  const corvanthel_engine::memory::ScopedLimit limit(32e6);
  const std::string error = run_error(
      s, "edit.transform.warp",
      R"({"style":"custom","mesh":{"us":[0,1],"vs":[0,1],"points":[[0,0],[1e300,0],[0,0],[1,0],)"
      R"([0,1e300],[1e9,1e9],[0,1],[1,1],[0,0],[1,0],[0,1],[1,1],[0,0],[1,0],[0,1],[1,1]]}})");
  EXPECT_EQ(error.rfind("not enough memory: warping the layer needs ", 0), 0u) << error;
  EXPECT_EQ(s.active_doc()->history.entries(), std::vector<std::string>{"Open"});
}

}  // namespace

// ---- Transforms thrown out of reach or past memory, on every kind of layer ----

namespace {

using corvanthel_engine::memory::ScopedLimit;

enum class Kind { Pixels, Type, Smart, Group, Masked };
constexpr std::string_view kKindNames[] = {"pixels", "type", "smart object", "group", "masked"};

// A 24 × 24 document whose active layer is of `kind`, the whole canvas selected when `selected`.
Session layer_session(Kind kind, bool selected) {
  Document doc = small_document(24, 24);
  if (kind == Kind::Masked) {
    Layer& layer = doc.layers.mut_back();
    layer.mask = corvanthel_doc::LayerMask::hide_all();
    layer.mask->surface.fill_rect({6, 6, 10, 10}, std::vector<float>{1.0f});
  }
  if (kind == Kind::Group) {
    Layer first = doc.layers.back();
    doc.layers.pop_back();
    doc.layers.push_back(Layer(
        "Group", LayerContent::group(
                     {std::move(first), pixel_layer("Layer 2", {14, 2, 20, 22}, {0, 0, 1, 1})})));
  }
  Session s = transform_session(std::move(doc));
  if (kind == Kind::Type) run(s, "type.create", R"({"text":"Ab","x":2,"y":16,"size":12})");
  if (kind == Kind::Smart) run(s, "layer.smartObjects.convertToSmartObject", "{}");
  if (selected) run(s, "select.all", "{}");
  return s;
}

// Bytes of the tiles the document's surfaces hold, caches included.
double held_bytes(const Document& doc) {
  double bytes = 0;
  const auto add = [&](const Surface& s) {
    bytes += static_cast<double>(s.tiles().size()) * 65536.0 *
             static_cast<double>(s.format().bytes_per_pixel());
  };
  for (const auto& e : doc.walk()) {
    const auto& kind = e.layer->content.kind;
    if (const auto* px = std::get_if<Surface>(&kind)) add(*px);
    if (const auto* t = std::get_if<corvanthel_doc::text::TextLayer>(&kind); t && t->cache)
      add(*t->cache);
    if (const auto* sm = std::get_if<LayerContent::Smart>(&kind); sm && sm->cache) add(*sm->cache);
    if (e.layer->mask) add(e.layer->mask->surface);
  }
  if (doc.selection) add(*doc.selection);
  return bytes;
}

// Each matrix on each kind of layer, with and without a selection, with memory for far more than
// the tiny document needs: a matrix that would throw the layer's pixels (or the selection's) beyond
// the ±2^20 that a layer holds, to infinity or without an inverse is refused before anything is
// made, the document and its history as they were; the others are done, within what the memory
// allows. A far throw was let through before, and either dropped the pixels it threw out of reach
// (reporting success) or made a strip of thousands of tiles as long as the reach.
TEST(FreeTransform, MatricesOutOfReachAreRefusedOnEveryKindOfLayer) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string collapses = "invalid parameters for `edit.transform`: the transform collapses";
  const struct {
    std::array<double, 6> m;
    std::string refusal;  // the refusal's start; empty when the transform is done
  } cases[] = {
      {{-3e9, 0, 0, 1, 0, 0}, "out of range: "},
      {{3e9, 0, 0, 1, 0, 0}, "out of range: "},
      {{1, 0, 0, -3e9, 0, 0}, "out of range: "},
      {{1, 0, 0, 3e9, 0, 0}, "out of range: "},
      {{1, 0, 3e9, 1, 0, 0}, "out of range: "},
      {{1, -3e9, 0, 1, 0, 0}, "out of range: "},
      {{1, 0, 0, 1, 2e6, 0}, "out of range: "},
      {{1, 0, 0, 1, 0, -2e6}, "out of range: "},
      {{1e308, 0, 0, 1, 0, 0}, "out of range: "},
      {{1e308, 0, 0, 1e-308, 0, 0}, "out of range: "},
      {{nan, 0, 0, 1, 0, 0}, collapses},
      {{inf, 0, 0, 1, 0, 0}, collapses},
      {{1, 0, 0, -inf, 0, 0}, collapses},
      {{1, 2, 2, 4, 0, 0}, collapses},
      {{1e-7, 0, 0, 1e-7, 0, 0}, collapses},
      {{8, 0, 0, 8, 0, 0}, ""},
      {{-1, 0, 0, 1, 24, 0}, ""},
      {{1, 0, 0, 1, 1e6, 0}, ""},
  };
  const ScopedLimit limit(4e9);
  for (const Kind kind : {Kind::Pixels, Kind::Type, Kind::Smart, Kind::Group, Kind::Masked}) {
    for (int run_index = 0; run_index < 2 * static_cast<int>(std::size(cases)); ++run_index) {
      const auto& c = cases[static_cast<std::size_t>(run_index / 2)];
      const bool selected = run_index % 2 == 1;
      Session s = layer_session(kind, selected);
      const std::shared_ptr<const Document> before = s.active_doc()->doc;
      const auto entries = s.active_doc()->history.entries();
      json::Array matrix;
      for (const double v : c.m) matrix.push_back(json::Value(v));
      const auto result =
          s.execute("edit.transform", json::Value(json::Object{{"matrix", json::Value(matrix)}}));
      const std::string what = fmt::format("{}{} [{}]", kKindNames[static_cast<std::size_t>(kind)],
                                           selected ? ", selected" : "", fmt::join(c.m, ", "));
      if (c.refusal.empty()) {
        EXPECT_TRUE(result) << what << ": " << error_text(result);
        EXPECT_LT(held_bytes(*s.active_doc()->doc), 64e6) << what;
        continue;
      }
      EXPECT_EQ(error_text(result).rfind(c.refusal, 0), 0u) << what << ": " << error_text(result);
      EXPECT_EQ(s.active_doc()->doc, before) << what;
      EXPECT_EQ(s.active_doc()->history.entries(), entries) << what;
    }
  }
}

// A 100 × 100 square of random colours and alphas at the origin, moved as far as a layer holds:
// up to ±2^20 for its farthest pixel, the same either way, it lands at the exact offset, whatever
// the depth, and the move back gives its stored bytes again; one pixel further is refused with
// nothing changed.
TEST(FreeTransform, FarMovesKeepTheirOffsetOrAreRefused) {
  const struct {
    double dx, dy;
    bool done;
  } cases[] = {
      {3e5, 0, true},       {3.5e5, 0, true},     {1e6, 0, true},
      {-1e6, 0, true},      {0, 3.5e5, true},     {0, -1e6, true},
      {1048477, 0, true},   {1048478, 0, false},  {-1048576, 0, true},
      {-1048577, 0, false}, {0, 1048477, true},   {0, 1048478, false},
      {0, -1048576, true},  {0, -1048577, false}, {-1048576, 1048477, true},
  };
  const Rect square{0, 0, 100, 100};
  std::uint64_t seed = 11;
  for (const SampleType sample : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    const PixelFormat format{ColorMode::Rgb, sample, true};
    for (const auto& c : cases) {
      SCOPED_TRACE(
          fmt::format("{}-byte samples, by ({}, {})", format.bytes_per_pixel() / 4, c.dx, c.dy));
      Document doc =
          Document::with_background("Doc", 200, 200, ColorMode::Rgb, sample,
                                    corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
      // Colours at every alpha but none, where a colour would not count.
      std::vector<float> values(100 * 100 * 4);
      for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = i % 4 == 3 ? 0.01f + 0.99f * unit(seed) : unit(seed);
      Surface pixels(format);
      pixels.write_region(square, values);
      doc.layers.push_back(Layer("Square", LayerContent::raster(std::move(pixels))));
      Session s = transform_session(std::move(doc));
      const std::vector<std::uint8_t> bytes = top_pixels(s).to_interleaved(square);
      const std::shared_ptr<const Document> before = s.active_doc()->doc;
      const auto move = [&](double dx, double dy) {
        return s.execute("edit.transform",
                         json::Value(json::Object{{"matrix", json::Array{1, 0, 0, 1, dx, dy}}}));
      };
      const auto there = move(c.dx, c.dy);
      if (!c.done) {
        EXPECT_EQ(error_text(there).rfind("out of range: ", 0), 0u) << error_text(there);
        EXPECT_EQ(s.active_doc()->doc, before);
        EXPECT_EQ(s.active_doc()->history.entries(), std::vector<std::string>{"Open"});
        continue;
      }
      ASSERT_TRUE(there) << error_text(there);
      const std::int32_t x = static_cast<std::int32_t>(c.dx), y = static_cast<std::int32_t>(c.dy);
      const Rect moved{x, y, x + 100, y + 100};
      EXPECT_EQ(top_pixels(s).to_interleaved(moved), bytes);
      EXPECT_TRUE(top_pixels(s).content_bounds().intersect(square).is_empty());
      ASSERT_TRUE(move(-c.dx, -c.dy));
      EXPECT_EQ(top_pixels(s).to_interleaved(square), bytes);
      EXPECT_EQ(top_pixels(s).content_bounds(), square);
    }
  }
}

// The surfaces one transform makes are estimated together: each of four layers of a group
// stretched into a strip of 160 tiles fits the memory alone, the four do not, and the group is
// refused before any is made rather than being let through one layer at a time.
TEST(FreeTransform, AGroupIsRefusedForWhatAllItsLayersMakeTogether) {
  Document doc = small_document(24, 24);
  std::vector<Layer> strips;
  for (int i = 0; i < 4; ++i)
    strips.push_back(
        pixel_layer(fmt::format("Strip {}", i), {0, 6 * i, 24, 6 * i + 4}, {0, 1, 0, 1}));
  doc.layers.push_back(Layer("Strips", LayerContent::group(std::move(strips))));
  Session s = transform_session(std::move(doc));
  const ScopedLimit limit(100e6);
  // 24 pixels stretched 1700 times: 40 800 pixels, 160 tiles of 256 KB each, a tile row apiece.
  const std::string error = run_error(s, "edit.transform", R"({"matrix":[1700,0,0,1,0,0]})");
  EXPECT_EQ(error.rfind("not enough memory: transforming the layer needs ", 0), 0u) << error;
  EXPECT_EQ(s.active_doc()->history.entries(), std::vector<std::string>{"Open"});
  // One of them alone fits.
  const auto first = s.active_doc()->doc->layers.back().children()->front().id;
  run(s, "edit.transform", fmt::format(R"({{"layer":{},"matrix":[1700,0,0,1,0,0]}})", first.value));
}

}  // namespace

}  // namespace transform_cmds_test
