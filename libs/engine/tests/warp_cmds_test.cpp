// The Warp command with every preset style, with and without a selection: what a preset makes of
// points outside its box runs away from them, and the selection that moves along is made only
// where it lands on the canvas.
#include "corvanthel_test/peak_memory.hpp"
#include "distort/warp_cmds.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_algo/warp.hpp"
#include "fixture.hpp"
#include "layer/smart_cmds.hpp"

namespace warp_cmds_test {
namespace {

using namespace corvanthel_engine::testing;
using corvanthel_doc::Document;
using corvanthel_engine::Session;
using corvanthel_geom::Rect;

constexpr const char* kStyles[] = {"arc",        "arcLower",   "arcUpper", "arch",    "bulge",
                                   "shellLower", "shellUpper", "flag",     "wave",    "fish",
                                   "rise",       "fisheye",    "inflate",  "squeeze", "twist"};

constexpr Rect kCanvas{0, 0, 200, 200};

// A 200² document with a 16 × 16 blue square over (40, 40), active, and (4, 4)+100 × 120
// selected when `selected`: the warp box is the square, and the selection reaches 64 pixels
// past it.
Session square_session(bool selected) {
  Document doc = small_document(200, 200);
  doc.layers.push_back(pixel_layer("Square", {40, 40, 56, 56}, {0, 0, 1, 1}));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  if (selected) run(s, "select.rect", R"({"x":4,"y":4,"width":100,"height":120})");
  return s;
}

using corvanthel_test::peak_growth;

// Every preset on the square, with and without the selection, with memory for far more than the
// document needs: none is refused, none takes more than 64 MB beyond what the process held (the
// edit itself needs well under one), and the selection that moves along is the warp of the old
// one over the canvas. Twist, fisheye and shell lower were refused as needing gigabytes to
// terabytes for the selection's run-away part, and wave and shell upper made hundreds of
// megabytes to gigabytes of it.
TEST(WarpCommand, EveryPresetWithASelectionMakesOnlyWhatLandsOnTheCanvas) {
  const corvanthel_engine::memory::ScopedLimit limit(4e9);
  for (const bool selected : {false, true})
    for (const char* style : kStyles) {
      SCOPED_TRACE(fmt::format("{}{}", style, selected ? " selected" : ""));
      Session s = square_session(selected);
      const std::optional<Surface> before = s.active_doc()->doc->selection;
      const std::string params = fmt::format(R"({{"style":"{}","bend":50}})", style);
      std::optional<corvanthel_engine::Result<json::Value>> result;
      const std::optional<double> grown =
          peak_growth([&] { result = s.execute("edit.transform.warp", parse(params)); });
      ASSERT_TRUE(*result) << error_text(*result);
      EXPECT_EQ(*(*result)->find("rect"), parse("[40,40,56,56]"));
      if (grown) {
        EXPECT_LT(*grown, 64e6);
      }
      const Document& doc = *s.active_doc()->doc;
      // The square is bent, near its box.
      const Surface& px = *doc.layers.back().content.as_raster();
      EXPECT_FALSE(px.content_bounds().is_empty());
      EXPECT_TRUE((Rect{24, 24, 72, 72}).contains(px.content_bounds()));
      if (!selected) {
        EXPECT_FALSE(doc.selection.has_value());
        continue;
      }
      const auto w = corvanthel_engine::warp_cmds::warp_from_params(
          "edit.transform.warp", parse(params), {40, 40, 56, 56});
      ASSERT_TRUE(w);
      const Surface expected =
          corvanthel_algo::warp::warp_mesh_gray(*before, corvanthel_algo::warp::point_map(*w), 1,
                                                kCanvas);
      if (expected.content_bounds().is_empty()) {
        EXPECT_FALSE(doc.selection.has_value());
        continue;
      }
      ASSERT_TRUE(doc.selection.has_value());
      EXPECT_TRUE(kCanvas.contains(doc.selection->content_bounds()));
      EXPECT_EQ(doc.selection->read_region(kCanvas), expected.read_region(kCanvas));
    }
}

// Where the selection's warp is small without the cut, the selection inside the canvas is what
// the warp makes of it there without one: cutting at the canvas changes none of its values.
TEST(WarpCommand, TheSelectionInsideTheCanvasIsWhatTheWholeWarpMakesThere) {
  for (const char* style : {"arc", "arch", "bulge", "flag", "rise", "inflate", "squeeze"}) {
    SCOPED_TRACE(style);
    Session s = square_session(true);
    const Surface before = *s.active_doc()->doc->selection;
    const std::string params = fmt::format(R"({{"style":"{}","bend":50}})", style);
    run(s, "edit.transform.warp", params);
    const auto w = corvanthel_engine::warp_cmds::warp_from_params("edit.transform.warp",
                                                                  parse(params), {40, 40, 56, 56});
    ASSERT_TRUE(w);
    const Surface whole =
        corvanthel_algo::warp::warp_mesh_gray(before, corvanthel_algo::warp::point_map(*w), 1);
    ASSERT_TRUE(s.active_doc()->doc->selection.has_value());
    EXPECT_EQ(s.active_doc()->doc->selection->read_region(kCanvas), whole.read_region(kCanvas));
  }
}

// A 200² document whose active layer is a smart object made of a layer over `rect`.
Session smart_session(const Rect& rect) {
  Document doc = small_document(200, 200);
  doc.layers.push_back(pixel_layer("Picture", rect, {0.2f, 0.5f, 0.9f, 1}));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  run(s, "layer.smartObjects.convertToSmartObject", "{}");
  return s;
}

const corvanthel_doc::LayerContent::Smart& smart_of(const Session& s) {
  return std::get<corvanthel_doc::LayerContent::Smart>(
      s.active_doc()->doc->layers.back().content.kind);
}

// The smart object's contents placed through its placement and stored warp, made wherever the
// warp puts them, or only inside `limit`.
Surface placed_whole(const Session& s, const std::optional<Rect>& limit = std::nullopt) {
  const auto& smart = smart_of(s);
  const auto& embedded = std::get<corvanthel_doc::SmartSource::Embedded>(smart.source.kind);
  auto image = corvanthel_engine::smart_cmds::source_image(
      embedded.file_name, *embedded.blob,
      corvanthel_engine::commands::layer_pixel_format(*s.active_doc()->doc));
  EXPECT_TRUE(image);
  if (!image) return Surface(kRgba8);
  return corvanthel_algo::warp::place_source(image->surface, image->surface.content_bounds(),
                                             smart.transform, smart.warp, limit);
}

// Every preset over a 16 × 16 box of a smart object that covers the canvas: the contents outside
// the box follow the preset outwards without bound, and are made only on the canvas, over the
// contents' frame and where the box's own points go. None is refused, none takes more than 64 MB
// beyond what the process held, and the pixels inside the canvas are those of the whole render
// there. Twist, fisheye and both shells ran out of memory, and wave and fish took over a
// gigabyte.
TEST(WarpCommand, EveryPresetOnASmartObjectMakesOnlyWhatCanMatter) {
  const corvanthel_engine::memory::ScopedLimit limit(4e9);
  for (const char* style : kStyles) {
    SCOPED_TRACE(style);
    Session s = smart_session(kCanvas);
    const std::string params =
        fmt::format(R"({{"style":"{}","bend":50,"rect":[40,40,56,56]}})", style);
    std::optional<corvanthel_engine::Result<json::Value>> result;
    const std::optional<double> grown =
        peak_growth([&] { result = s.execute("edit.transform.warp", parse(params)); });
    ASSERT_TRUE(*result) << error_text(*result);
    if (grown) {
      EXPECT_LT(*grown, 64e6);
    }
    ASSERT_TRUE(smart_of(s).warp.has_value());
    ASSERT_TRUE(smart_of(s).cache.has_value());
    const Surface& cache = *smart_of(s).cache;
    EXPECT_LE(cache.tiles().size(), 64u);
    EXPECT_EQ(cache.read_region(kCanvas), placed_whole(s, kCanvas).read_region(kCanvas));
  }
  // Where the whole render is small, the cut one is that render on the canvas.
  for (const char* style : {"arch", "flag", "rise"}) {
    SCOPED_TRACE(style);
    Session s = smart_session(kCanvas);
    run(s, "edit.transform.warp",
        fmt::format(R"({{"style":"{}","bend":50,"rect":[40,40,56,56]}})", style));
    EXPECT_EQ(smart_of(s).cache->read_region(kCanvas), placed_whole(s).read_region(kCanvas));
  }
}

// A smart object half off the canvas warped over its own frame: every pixel of the render, off
// the canvas too, is the one the whole render makes.
TEST(WarpCommand, APresetOverTheWholeSmartObjectIsRenderedWhole) {
  for (const char* style : kStyles) {
    SCOPED_TRACE(style);
    Session s = smart_session({150, 120, 250, 190});
    run(s, "edit.transform.warp", fmt::format(R"({{"style":"{}","bend":70}})", style));
    ASSERT_TRUE(smart_of(s).cache.has_value());
    const Surface whole = placed_whole(s);
    EXPECT_GT(whole.content_bounds().x1, 200);
    EXPECT_EQ(*smart_of(s).cache, whole);
  }
}

}  // namespace
}  // namespace warp_cmds_test
