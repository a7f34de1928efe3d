// The Fill command: its contents and their order, the shared solid tile of an opaque fill and
// the tiles it leaves alone, the compositing at partial opacity and in Dissolve, kept
// transparency, history states, and the refusals, each leaving the document as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/memory_budget.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"
#include "paint/fill_cmds.hpp"
#include "paint/fill_key_cmds.hpp"

namespace corvanthel_engine {
namespace paint_fill_cmd_test {
namespace {

using namespace testing;

// A session over a w × h document: an opaque black background under a layer "Top" that is
// transparent but for an opaque mid-grey square over (2, 2)-(6, 6).
Session fill_session(std::uint32_t w = 8, std::uint32_t h = 8, bool lock_transparency = false) {
  Document doc =
      Document::with_background("Doc", w, h, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1});
  Layer top = pixel_layer("Top", {2, 2, 6, 6}, {0.5f, 0.5f, 0.5f, 1.0f});
  top.locks.transparency = lock_transparency;
  doc.layers.push_back(std::move(top));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

const Surface& fill_surface(const Session& s) {
  const DocState& d = *s.active_doc();
  return *d.doc->layer(*d.active_layer())->content.as_raster();
}

std::vector<std::uint8_t> fill_pixel(const Session& s, std::int32_t x, std::int32_t y) {
  return fill_surface(s).to_interleaved(Rect{x, y, x + 1, y + 1});
}

using FillBytes = std::vector<std::uint8_t>;

TEST(EditFill, ContentsInTheirOrderAndTheirColours) {
  // The nine names, in the order the refusal lists them, each with the colour it lays down
  // (foreground red and background blue set first).
  struct Row {
    const char* contents;
    FillBytes want;
  };
  const Row rows[] = {
      {"foreground", {255, 0, 0, 255}}, {"background", {0, 0, 255, 255}},
      {"color", {255, 0, 0, 255}},      {"black", {0, 0, 0, 255}},
      {"gray", {128, 128, 128, 255}},   {"WHITE", {255, 255, 255, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.contents);
    Session s = fill_session();
    run(s, "tools.setColors", R"({"foreground": "#ff0000", "background": "#0000ff"})");
    const json::Value result =
        run(s, "edit.fill", std::string(R"({"contents": ")") + row.contents + "\"}");
    std::string canonical = row.contents;
    if (canonical == "WHITE") canonical = "white";
    EXPECT_EQ(result, parse(R"({"contents": ")" + canonical + "\"}"));
    EXPECT_EQ(fill_pixel(s, 0, 0), row.want);
    EXPECT_EQ(fill_pixel(s, 7, 7), row.want);
    EXPECT_EQ(s.active_doc()->history.entries().back(), "Fill");
  }
  // {}: the foreground colour at 100 % in Normal mode.
  Session s = fill_session();
  run(s, "tools.setColors", R"({"foreground": "#00ff00"})");
  EXPECT_EQ(run(s, "edit.fill", "{}"), parse(R"({"contents": "color"})"));
  EXPECT_EQ(fill_pixel(s, 3, 3), (FillBytes{0, 255, 0, 255}));
}

TEST(EditFill, RefusalsLeaveTheDocumentAlone) {
  struct Row {
    const char* params;
    const char* message;
  };
  const Row rows[] = {
      {R"({"contents": "grey"})",
       "unknown contents `grey` "
       "(foreground|background|color|contentAware|pattern|history|black|gray|white)"},
      {R"({"contents": 3})", "`contents` must be a string, not 3"},
      {R"({"mode": "passThrough"})", "unknown blend mode `passThrough`"},
      {R"({"mode": "sparkle"})", "unknown blend mode `sparkle`"},
      {R"({"mode": true})", "`mode` must be a blend mode name, not true"},
      {R"({"opacity": "50"})", "`opacity` must be a number 0..100, not \"50\""},
      {R"({"preserveTransparency": 1})", "`preserveTransparency` must be true or false, not 1"},
      {R"({"contents": "history", "state": -1})",
       "`state` must be a history state index, not -1"},
      {R"({"contents": "history", "state": 1.5})",
       "`state` must be a history state index, not 1.5"},
      {R"({"contents": "history", "state": 2})", "no history state 2 (0..=0)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s = fill_session();
    const auto before = s.active_doc()->doc;
    EXPECT_EQ(run_error(s, "edit.fill", row.params),
              std::string("invalid parameters for `edit.fill`: ") + row.message);
    EXPECT_EQ(s.active_doc()->doc, before);
  }
  Session s = fill_session();
  run(s, "select.rect", R"({"x": 0, "y": 0, "width": 2, "height": 2})");
  EXPECT_EQ(run_error(s, "edit.fill", R"({"contents": "contentAware", "target": "quickMask"})"),
            "Content-Aware fill works on layer pixels only");
  Session none = fill_session();
  EXPECT_EQ(run_error(none, "edit.fill", R"({"contents": "contentAware"})"),
            "Content-Aware fill needs a selection");
}

TEST(EditFill, OpaqueFillSharesOneTileAndLeavesOthersShared) {
  // 20000 × 20000: every tile of the area is one and the same tile, made once.
  Session big = fill_session(20000, 20000);
  run(big, "edit.fill", R"({"contents": "white"})");
  const Surface& s = fill_surface(big);
  std::set<const void*> distinct;
  for (const auto& [coord, tile] : s.tiles()) distinct.insert(tile.get());
  // 20000 = 78 × 256 + 32: the last column and row are cut by the canvas's edge, each of their
  // tiles alike (the column's, the row's, the corner), so those share a tile each too.
  EXPECT_EQ(s.tiles().size(), 79u * 79u);
  std::size_t shared = 0;
  const void* first = s.tiles().begin()->second.get();
  for (const auto& [coord, tile] : s.tiles())
    if (tile.get() == first) ++shared;
  EXPECT_EQ(shared, 78u * 78u);
  EXPECT_EQ(distinct.size(), 4u);
  const auto at = [&](std::int32_t tx, std::int32_t ty) {
    return s.tiles().at(corvanthel_geom::TileCoord{tx, ty}).get();
  };
  EXPECT_EQ(at(78, 0), at(78, 77));
  EXPECT_EQ(at(0, 78), at(77, 78));
  EXPECT_NE(at(78, 0), at(0, 78));
  EXPECT_NE(at(78, 78), at(78, 0));
  EXPECT_EQ(s.to_interleaved(Rect{19999, 100, 20001, 101}),
            (FillBytes{255, 255, 255, 255, 0, 0, 0, 0}));
  EXPECT_EQ(s.to_interleaved(Rect{100, 19999, 101, 20001}),
            (FillBytes{255, 255, 255, 255, 0, 0, 0, 0}));
  EXPECT_EQ(s.to_interleaved(Rect{19999, 19999, 20000, 20000}), (FillBytes{255, 255, 255, 255}));

  // A small selection touches only its tile: every other tile stays the very tile the history
  // holds.
  const auto before = big.active_doc()->doc;
  run(big, "select.rect", R"({"x": 600, "y": 600, "width": 4, "height": 4})");
  run(big, "edit.fill", R"({"contents": "black"})");
  const Surface& old = *before->layer(*big.active_doc()->active_layer())->content.as_raster();
  const Surface& now = fill_surface(big);
  std::size_t changed = 0;
  for (const auto& [coord, tile] : now.tiles())
    if (old.tiles().at(coord) != tile) ++changed;
  EXPECT_EQ(changed, 1u);
  EXPECT_EQ(now.to_interleaved(Rect{600, 600, 601, 601}), (FillBytes{0, 0, 0, 255}));
  EXPECT_EQ(now.to_interleaved(Rect{604, 604, 605, 605}), (FillBytes{255, 255, 255, 255}));
}

TEST(EditFill, TilesCutByTheCanvasKeepTheirBytesOutsideIt) {
  // 300 × 300: the tiles of the second column and row are cut by the canvas at 300. "Top" holds
  // grey over (250, 250)-(400, 400), past the canvas, and nothing in the tiles above and left of
  // it; the history holds the grey tile, which an opaque fill must not write into.
  Document doc =
      Document::with_background("Doc", 300, 300, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1});
  doc.layers.push_back(pixel_layer("Top", {250, 250, 400, 400}, {0.5f, 0.5f, 0.5f, 1.0f}));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const DocState& d = *s.active_doc();
  const auto before = d.doc;
  run(s, "edit.fill", R"({"contents": "white"})");
  const Surface& now = fill_surface(s);
  struct Probe {
    std::int32_t x, y;
    FillBytes want;
  };
  const FillBytes white{255, 255, 255, 255}, grey{128, 128, 128, 255}, none{0, 0, 0, 0};
  const Probe probes[] = {
      {0, 0, white},    {255, 255, white}, {299, 299, white}, {299, 0, white},
      {300, 260, grey}, {399, 399, grey},  {260, 300, grey},  {300, 10, none},
      {511, 255, none}, {10, 300, none},   {255, 511, none},  {300, 300, grey},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(::testing::Message() << p.x << ", " << p.y);
    EXPECT_EQ(now.to_interleaved(Rect{p.x, p.y, p.x + 1, p.y + 1}), p.want);
  }
  const Surface& old = *before->layer(*d.active_layer())->content.as_raster();
  EXPECT_EQ(old.to_interleaved(Rect{260, 260, 261, 261}), grey);
  EXPECT_EQ(old.to_interleaved(Rect{10, 10, 11, 11}), none);
}

TEST(EditFill, NewMemoryForASharedTileTakesTheBytesOutsideTheFill) {
  // One tile at (0, 0) whose default is 7 in every byte, filled opaquely over (10, 20)-(30, 40),
  // into new memory that is zero, or holds other bytes; only where both the old tile and the new
  // memory are known to be zero may the outside stay unwritten.
  const PixelFormat format = kRgba8;
  const std::size_t size = corvanthel_raster::kTilePixels * format.bytes_per_pixel();
  struct Row {
    const char* name;
    std::uint8_t old_byte, fresh_byte;
    bool fresh_zero, old_zero;
  };
  const Row rows[] = {
      {"zero memory over a tile of sevens", 7, 0, true, false},
      {"unknown memory over a tile of sevens", 7, 0xab, false, false},
      {"unknown memory over a zero tile", 0, 0xab, false, true},
      {"zero memory over a zero tile", 0, 0, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto old = std::make_shared<corvanthel_raster::Tile>(size);
    std::fill(old->data.data(), old->data.data() + size, row.old_byte);
    auto fresh = std::make_shared<corvanthel_raster::Tile>(size);
    std::fill(fresh->data.data(), fresh->data.data() + size, row.fresh_byte);
    fill_cmds::FillSource source;
    source.color = {1.0f, 0.0f, 0.0f, 1.0f};
    const auto out = fill_cmds::blend_into(format, {0, 0}, old, true, Rect{10, 20, 30, 40}, source,
                                           std::nullopt, fill_cmds::FillOptions{}, nullptr,
                                           {fresh, row.fresh_zero, row.old_zero});
    ASSERT_TRUE(out);
    EXPECT_NE(out.get(), old.get());
    std::size_t wrong = 0;
    for (std::size_t y = 0; y < 256; ++y)
      for (std::size_t x = 0; x < 256; ++x) {
        const std::uint8_t* px = out->data.data() + (y * 256 + x) * 4;
        const bool inside = x >= 10 && x < 30 && y >= 20 && y < 40;
        const FillBytes want = inside ? FillBytes{255, 0, 0, 255} : FillBytes(4, row.old_byte);
        if (!std::equal(want.begin(), want.end(), px)) ++wrong;
      }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(old->data[0], row.old_byte);
  }
}

TEST(EditFill, LargeFillsLookUpWhatEachPixelWouldComposite) {
  // A fill of 512 × 512 pixels or more looks its pixels up by (value, alpha); a smaller one
  // composites each pixel. Both documents hold every (value, alpha) pair in every colour channel
  // (the large one each pair in a 2 × 2 block), so each fill must give the same bytes for a pair
  // on both roads.
  const auto pair_pixel = [](std::uint32_t v, std::uint32_t a) {
    return FillBytes{std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t((v * 7 + a) & 255),
                     std::uint8_t(a)};
  };
  const auto pixels_of = [&](std::int32_t side, std::int32_t cell) {
    std::vector<std::uint8_t> px(std::size_t(side) * std::size_t(side) * 4);
    for (std::int32_t y = 0; y < side; ++y)
      for (std::int32_t x = 0; x < side; ++x) {
        const FillBytes p = pair_pixel(std::uint32_t(x / cell), std::uint32_t(y / cell));
        std::copy(p.begin(), p.end(), px.begin() + (std::ptrdiff_t(y) * side + x) * 4);
      }
    return px;
  };
  const std::vector<std::uint8_t> large_pixels = pixels_of(512, 2),
                                  small_pixels = pixels_of(256, 1);
  const auto session_of = [&](const std::vector<std::uint8_t>& px, std::int32_t side) {
    Surface surface(kRgba8);
    surface.write_interleaved(Rect{0, 0, side, side}, px);
    Document doc("Doc", std::uint32_t(side), std::uint32_t(side), ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(Layer("Pairs", LayerContent::raster(std::move(surface))));
    Session s;
    s.add_document(std::move(doc), std::nullopt);
    return s;
  };
  const char* fills[] = {
      R"({"contents": "color", "color": "#2040c0", "opacity": 50})",
      R"({"contents": "color", "color": [32, 64, 192, 0.5]})",
      R"({"contents": "color", "color": "#2040c0", "mode": "multiply", "opacity": 50})",
      R"({"contents": "color", "color": "#2040c0", "mode": "screen"})",
      R"({"contents": "color", "color": "#e0a010", "mode": "overlay", "opacity": 70})",
      R"({"contents": "color", "color": "#e0a010", "mode": "colorBurn", "opacity": 33})",
      R"({"contents": "color", "color": "#808080", "mode": "hardMix", "opacity": 90})",
      R"({"contents": "color", "color": "#406080", "mode": "divide", "opacity": 60})",
      R"({"contents": "color", "color": "#406080", "mode": "linearLight"})",
      R"({"contents": "color", "color": "#2040c0", "mode": "multiply", "opacity": 50,
          "preserveTransparency": true})",
      R"({"contents": "white", "preserveTransparency": true})",
  };
  for (const char* fill : fills) {
    SCOPED_TRACE(fill);
    Session large = session_of(large_pixels, 512), small = session_of(small_pixels, 256);
    run(large, "edit.fill", fill);
    run(small, "edit.fill", fill);
    const FillBytes big = fill_surface(large).to_interleaved(Rect{0, 0, 512, 512});
    const FillBytes each = fill_surface(small).to_interleaved(Rect{0, 0, 256, 256});
    std::size_t differ = 0;
    for (std::size_t y = 0; y < 512; ++y)
      for (std::size_t x = 0; x < 512; ++x) {
        const std::size_t i = (y * 512 + x) * 4, j = ((y / 2) * 256 + x / 2) * 4;
        if (!std::equal(big.begin() + std::ptrdiff_t(i), big.begin() + std::ptrdiff_t(i + 4),
                        each.begin() + std::ptrdiff_t(j)))
          ++differ;
      }
    EXPECT_EQ(differ, 0u);
    EXPECT_NE(each, small_pixels);
  }
}

TEST(EditFill, PartialOpacityBlendModesAndDissolve) {
  // 0.5 white over opaque black: 0.5 × 255 + 0.5 truncated is 128.
  Session s = fill_session();
  run(s, "edit.fill", R"({"contents": "black"})");
  run(s, "edit.fill", R"({"contents": "white", "opacity": 50})");
  EXPECT_EQ(fill_pixel(s, 0, 0), (FillBytes{128, 128, 128, 255}));

  // Multiply at 50 % of mid-grey g over mid-grey: half the backdrop plus half of g × g.
  Session m = fill_session();
  run(m, "edit.fill", R"({"contents": "gray", "mode": "multiply", "opacity": 50})");
  const double g = 128.0 / 255.0, want = 0.5 * g + 0.5 * g * g;
  const auto expect = std::uint8_t(want * 255.0 + 0.5);
  EXPECT_EQ(fill_pixel(m, 3, 3), (FillBytes{expect, expect, expect, 255}));
  // Over a transparent pixel the Multiply fill lays the colour itself at half alpha.
  EXPECT_EQ(fill_pixel(m, 0, 0), (FillBytes{128, 128, 128, 128}));

  // Opacity above 100 fills at 100 %; below 0 changes nothing and still records its step.
  Session over = fill_session();
  run(over, "edit.fill", R"({"contents": "white", "opacity": 150})");
  EXPECT_EQ(fill_pixel(over, 3, 3), (FillBytes{255, 255, 255, 255}));
  Session under = fill_session();
  const auto steps = under.active_doc()->history.entries().size();
  run(under, "edit.fill", R"({"contents": "white", "opacity": -5})");
  EXPECT_EQ(fill_pixel(under, 3, 3), (FillBytes{128, 128, 128, 255}));
  EXPECT_EQ(under.active_doc()->history.entries().size(), steps + 1);

  // Dissolve at 50 %: a pixel takes the full colour exactly when its position hash, worked out
  // here from the hash's definition, falls below one half; the same pixels on every run.
  const auto hash = [](std::int32_t x, std::int32_t y) {
    std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return double(h & 0xFFFFu) / 65535.0;
  };
  for (int runs = 0; runs < 2; ++runs) {
    Session dis = fill_session();
    run(dis, "edit.fill", R"({"contents": "white", "mode": "dissolve", "opacity": 50})");
    int painted = 0;
    for (std::int32_t y = 0; y < 8; ++y)
      for (std::int32_t x = 0; x < 8; ++x) {
        const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
        const FillBytes left = inside ? FillBytes{128, 128, 128, 255} : FillBytes{0, 0, 0, 0};
        const FillBytes want_px = hash(x, y) < 0.5 ? FillBytes{255, 255, 255, 255} : left;
        EXPECT_EQ(fill_pixel(dis, x, y), want_px) << x << "," << y;
        painted += hash(x, y) < 0.5 ? 1 : 0;
      }
    EXPECT_GT(painted, 16);
    EXPECT_LT(painted, 48);
  }
}

TEST(EditFill, KeptTransparencyAndLockedLayers) {
  struct Row {
    const char* params;
    bool lock;
  };
  const Row rows[] = {
      {R"({"contents": "white", "preserveTransparency": true})", false},
      {R"({"contents": "white"})", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s = fill_session(8, 8, row.lock);
    run(s, "edit.fill", row.params);
    EXPECT_EQ(fill_pixel(s, 3, 3), (FillBytes{255, 255, 255, 255}));
    // The colour is laid down, the alpha kept: still fully transparent.
    EXPECT_EQ(fill_pixel(s, 0, 0), (FillBytes{255, 255, 255, 0}));
  }
}

TEST(EditFill, HistoryStatesRestorePixelsAndTransparency) {
  Session s = fill_session();
  run(s, "edit.fill", R"({"contents": "white"})");
  run(s, "edit.fill", R"({"contents": "black", "opacity": 50})");
  // The oldest state: the grey square on transparency, exactly.
  run(s, "select.rect", R"({"x": 0, "y": 0, "width": 4, "height": 8})");
  run(s, "edit.fill", R"({"contents": "history"})");
  EXPECT_EQ(fill_pixel(s, 0, 0), (FillBytes{0, 0, 0, 0}));
  EXPECT_EQ(fill_pixel(s, 3, 3), (FillBytes{128, 128, 128, 255}));
  // Outside the selection the last fill stays: black at 50 % over white.
  EXPECT_EQ(fill_pixel(s, 5, 5), (FillBytes{128, 128, 128, 255}));
  EXPECT_EQ(fill_pixel(s, 7, 0), (FillBytes{128, 128, 128, 255}));

  // "state" equal to the number of kept states fills with the current pixels: no change.
  Session cur = fill_session();
  run(cur, "edit.fill", R"({"contents": "white", "opacity": 30})");
  const std::size_t kept = cur.active_doc()->history.past().size();
  const FillBytes was = fill_pixel(cur, 0, 0);
  EXPECT_EQ(run_error(cur, "edit.fill",
                      R"({"contents": "history", "state": )" + std::to_string(kept + 1) + "}"),
            "invalid parameters for `edit.fill`: no history state " + std::to_string(kept + 1) +
                " (0..=" + std::to_string(kept) + ")");
  run(cur, "edit.fill", R"({"contents": "history", "state": )" + std::to_string(kept) + "}");
  EXPECT_EQ(fill_pixel(cur, 0, 0), was);
}

TEST(EditFill, ContentAwareRefusedFromItsSizeBeforeReading) {
  // 64 × 64 around a 16 × 16 selection: the working area is the whole canvas, which needs more
  // than a machine of 100 kB has.
  Session s = fill_session(64, 64);
  run(s, "select.rect", R"({"x": 24, "y": 24, "width": 16, "height": 16})");
  const auto before = s.active_doc()->doc;
  {
    const memory::ScopedLimit small(1e5);
    EXPECT_TRUE(run_error(s, "edit.fill", R"({"contents": "contentAware"})")
                    .starts_with("not enough memory: the content-aware fill needs "));
  }
  EXPECT_EQ(s.active_doc()->doc, before);
}

TEST(EditFill, SelectionOutsideTheCanvasChangesNothing) {
  // A selection whose pixels all lie beyond the canvas's right and bottom edges.
  Document doc = Document::with_background("Doc", 8, 8, ColorMode::Rgb, SampleType::U8,
                                           corvanthel_color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1});
  Surface selection(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  selection.fill_rect({20, 20, 24, 24}, std::vector<float>{1.0f});
  doc.selection = selection;
  doc.layers.push_back(pixel_layer("Top", {2, 2, 6, 6}, {0.5f, 0.5f, 0.5f, 1.0f}));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const auto before = s.active_doc()->doc;
  EXPECT_EQ(run(s, "edit.fill", R"({"contents": "white"})"), parse(R"({"contents": "white"})"));
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(run_error(s, "edit.fill", R"({"contents": "contentAware"})"),
            "the selection is outside the canvas");
}

}  // namespace
}  // namespace paint_fill_cmd_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace paint_fill_cmd_test {
namespace {

using namespace testing;

TEST(FillRecords, TheFiveRowsWhole) {
  constexpr const char* kKeyGrammar = R"({"layer":id?,"target":"pixels"|{"channel":i}|"quickMask"?})";
  struct Row {
    const char* id;
    const char* label;
    bool on_edit_menu;
    const char* shortcut;
    const char* params;
  };
  const Row rows[] = {
      {"edit.fill", "Fill…", true, "Shift+F5",
       R"({"contents":"foreground|background|color|contentAware|pattern|history|black|gray|white"="color","color":"#rrggbb|[r,g,b,a]"=foreground (contents=color),"pattern":id|name (contents=pattern),"scale":%=100,"angle":deg,"state":index? (contents=history; default the oldest state),"colorAdaptation":bool=true (contents=contentAware),"mode":"normal|multiply|…"="normal","opacity":0..100=100,"preserveTransparency":bool=false,"target":"pixels"|{"channel":i}|"quickMask"?})"},
      {"edit.fillForeground", "Fill with Foreground Color", false, "Alt+Backspace", kKeyGrammar},
      {"edit.fillBackground", "Fill with Background Color", false, "Cmd+Backspace", kKeyGrammar},
      {"edit.fillForegroundPreserve", "Fill with Foreground Color, Preserve Transparency", false,
       "Alt+Shift+Backspace", kKeyGrammar},
      {"edit.fillBackgroundPreserve", "Fill with Background Color, Preserve Transparency", false,
       "Cmd+Shift+Backspace", kKeyGrammar},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const CommandSpec* spec = commands::find(row.id);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, row.label);
    EXPECT_EQ(spec->menu.size(), row.on_edit_menu ? 1u : 0u);
    if (row.on_edit_menu) {
      EXPECT_EQ(spec->menu.front(), "Edit");
    }
    EXPECT_EQ(spec->shortcut, std::optional<std::string_view>(row.shortcut));
    EXPECT_TRUE(spec->mutating);
    EXPECT_EQ(spec->params, row.params);
  }
}

TEST(FillKeys, RewriteTheirParametersForTheFill) {
  // The background colour over the selection, every alpha kept; "contents" and "opacity" of
  // the caller are dropped.
  Session s = fill_session();
  run(s, "tools.setColors", R"({"foreground": "#ff0000", "background": "#0000ff"})");
  EXPECT_EQ(run(s, "edit.fillBackgroundPreserve", "{}"), parse(R"({"contents": "color"})"));
  EXPECT_EQ(fill_pixel(s, 3, 3), (FillBytes{0, 0, 255, 255}));
  EXPECT_EQ(fill_pixel(s, 0, 0)[3], 0);
  EXPECT_EQ(s.active_doc()->history.entries().back(), "Fill");

  Session f = fill_session();
  run(f, "tools.setColors", R"({"foreground": "#ff0000"})");
  run(f, "edit.fillForeground", R"({"contents": "pattern", "opacity": 10})");
  EXPECT_EQ(fill_pixel(f, 0, 0), (FillBytes{255, 0, 0, 255}));

  // "mode" passes through: red in Multiply over the grey square.
  Session m = fill_session();
  run(m, "tools.setColors", R"({"foreground": "#ff0000"})");
  run(m, "edit.fillForeground", R"({"mode": "multiply"})");
  EXPECT_EQ(fill_pixel(m, 3, 3), (FillBytes{128, 0, 0, 255}));

  // A foreground colour with alpha below 1 is still laid down opaque.
  Session a = fill_session();
  run(a, "tools.setColors", R"({"foreground": [0, 1, 0, 0.25]})");
  run(a, "edit.fillForeground", "null");
  EXPECT_EQ(fill_pixel(a, 0, 0), (FillBytes{0, 255, 0, 255}));

  // Dispatch refuses parameters that are no object before any run; the run refuses them too.
  const RunCtx ctx{};
  const auto refused =
      fill_key_cmds::fill(a, parse(R"("red")"), ctx, "edit.fillForeground", false, false);
  EXPECT_EQ(error_text(refused), "invalid parameters for `edit.fillForeground`: expected an object");
  EXPECT_EQ(run_error(a, "edit.fillBackground", R"({"mode": "passThrough"})"),
            "invalid parameters for `edit.fill`: unknown blend mode `passThrough`");
}

}  // namespace
}  // namespace paint_fill_cmd_test
}  // namespace corvanthel_engine
