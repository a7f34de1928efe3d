// Content-Aware Scale and Content-Aware Fill through the dispatch: the source rectangle and
// target sizes, amount 0 as a plain bilinear resize and amount 100 as the seam carving of the
// same pixels, protection, the fill's windows, outputs, seeds and coverage, the refusals, and
// jobs that are cancelled or refused for memory leaving document and history as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "core/jobs.hpp"
#include "core/memory_budget.hpp"
#include "corvanthel_algo/seam.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace content_aware_test {
namespace {

using namespace testing;

// Runs the two commands on small documents built in memory and compares the resulting layer
// pixels, JSON results and undo history with expected values. `with` puts a document into a fresh
// `Session`, a selection is set through `select.rect` or `set_selection`, the command is
// dispatched, and `top_pixels` reads the last layer back. Scale results are checked against direct
// calls to `corvanthel_algo::seam`, fill results against other runs with the same pixels and seed.
// These accessors return references into the current document, so tests copy a `Surface` before
// running a command that replaces it.
const Document& content_aware_doc(const Session& s) { return *s.active_doc()->doc; }
const Layer& content_aware_top(const Session& s) { return content_aware_doc(s).layers.back(); }
const Surface& top_pixels(const Session& s) { return *content_aware_top(s).content.as_raster(); }

// A w × h RGB document whose top layer "Photo" covers the canvas with a textured pattern: a
// smooth gradient, a few vertical bands and a diagonal line.
Document textured(std::uint32_t w, std::uint32_t h) {
  Document d = small_document(w, h);
  Surface s(kRgba8);
  // Four interleaved samples per pixel, row by row, in the layout that `write_region` takes and
  // `read_region` returns elsewhere in these tests.
  std::vector<float> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = px.data() + (std::size_t(y) * w + x) * 4;
      // Bands are 7 columns wide and repeat every 21 (x = 0..6, 21..27, ...). The line is 2 pixels
      // wide, repeats every 23 columns and moves 2 pixels left on each row down.
      const bool band = (x / 7) % 3 == 0, line = (x + 2 * y) % 23 < 2;
      p[0] = line ? 0.1f : 0.3f + 0.5f * float(x) / float(w);
      p[1] = band ? 0.8f : 0.2f + 0.4f * float(y) / float(h);
      p[2] = 0.5f + 0.3f * std::sin(float(x * y) * 0.01f);
      p[3] = 1.0f;
    }
  s.write_region(Rect::from_size(0, 0, w, h), px);
  // Only the top layer is replaced, so the layers that `small_document` put below it stay in
  // place, which the layer counts in the output tests rely on.
  d.layers.mut(d.layers.size() - 1) = Layer("Photo", LayerContent::raster(std::move(s)));
  return d;
}

// Appends an alpha channel that is 1 inside `on` and untouched elsewhere. An empty `on` gives a
// channel that marks nothing. Channels are later addressed by name or by index, so the order of
// calls matters.
void add_alpha(Document& d, std::string name, const Rect& on) {
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  if (!on.is_empty()) mask.fill_rect(on, std::vector<float>{1.0f});
  d.channels.push_back(
      corvanthel_doc::AlphaChannel{std::move(name), std::move(mask), std::nullopt,
                                   corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}, 0.5f,
                                   corvanthel_doc::ColorIndicates::MaskedAreas});
}

// Replaces the active document's selection by `coverage` over `r` (no undo step).
void set_selection(Session& s, const Rect& r, float coverage = 1.0f) {
  // Float samples hold a partial coverage such as 0.5 exactly, where 8 bits would round it.
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  sel.fill_rect(r, std::vector<float>{coverage});
  // The change goes into a copy, so code that still holds the earlier document pointer keeps
  // seeing the old selection.
  auto changed = std::make_shared<Document>(*s.active_doc()->doc);
  changed->selection = std::move(sel);
  s.active_doc()->replace_doc(changed, s.active_doc()->active_layer());
}

// Takes the document by value: passing the same `d` several times gives sessions that start from
// equal pixels and can't affect each other.
Session with(Document d) {
  Session s;
  s.add_document(std::move(d), std::nullopt);
  return s;
}

// What the layer must hold after a scale of `r` to a result of w1 × h1 pixels `values`: the old
// surface with `r` cleared and the values written at r's corner.
Surface expected_after(const Surface& before, const Rect& r, std::size_t w1, std::size_t h1,
                       const std::vector<float>& values) {
  Surface out = before;
  // Clearing comes first because the result may be smaller than `r`. For r = {4,3,44,33} and a 30
  // × 27 result, columns 34..43 and rows 30..32 are not written again and must stay transparent.
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      out.write_pixel(x, y, std::vector<float>(before.format().samples_per_pixel(), 0.0f));
  out.write_region(Rect::from_size(r.x0, r.y0, std::uint32_t(w1), std::uint32_t(h1)), values);
  out.prune();
  return out;
}

// Reads the union of both content bounds, so a pixel present in only one of the surfaces is
// compared too.
void expect_same_pixels(const Surface& got, const Surface& want) {
  const Rect area = got.content_bounds().union_(want.content_bounds());
  EXPECT_EQ(got.content_bounds(), want.content_bounds());
  EXPECT_EQ(got.read_region(area), want.read_region(area));
}

// ---- Content-Aware Scale ----

TEST(ContentAwareScaleTest, AmountZeroIsTheBilinearResizeAndFullAmountTheCarving) {
  // The first value is the blend the parameters must lead to: a missing amount means 100, 250 is
  // clamped to 100, and the string "50" is ignored in favour of the default, so it gives full
  // carving and not half.
  for (const auto& [amount, params] :
       {std::pair{0.0f, R"({"amount": 0, "width": 30, "height": 27})"},
        std::pair{1.0f, R"({"width": 30, "height": 27})"},
        std::pair{1.0f, R"({"amount": 250, "width": 30, "height": 27})"},
        std::pair{1.0f, R"({"amount": "50", "width": 30, "height": 27})"},
        std::pair{0.5f, R"({"amount": 50, "width": 30, "height": 27})"}}) {
    SCOPED_TRACE(params);
    Session s = with(textured(48, 36));
    run(s, "select.rect", R"({"x": 4, "y": 3, "width": 40, "height": 30})");
    // A copy, taken before the command, since it serves as the source for both reference results
    // and as the state undo must restore.
    const Surface before = top_pixels(s);
    // The selection in corner form with exclusive ends: 4 + 40 = 44 and 3 + 30 = 33.
    const Rect r{4, 3, 44, 33};
    const std::vector<float> source = before.read_region(r);
    const auto resized = corvanthel_algo::seam::resize_bilinear(40, 30, 4, source, 30, 27);
    const auto carved = corvanthel_algo::seam::carve(40, 30, 4, source, std::nullopt, 30, 27);
    std::vector<float> want = amount == 0.0f ? resized : carved;
    // In between, each sample is interpolated from the resized to the carved image. With resized
    // 0.2 and carved 0.6, amount 50 gives 0.4.
    if (amount == 0.5f)
      for (std::size_t i = 0; i < want.size(); ++i)
        want[i] = resized[i] + 0.5f * (carved[i] - resized[i]);
    const json::Value result = run(s, "edit.contentAwareScale", params);
    EXPECT_EQ(json::write_compact(result), R"({"bounds":[4,3,30,27],"from":[40,30],"to":[30,27]})");
    expect_same_pixels(top_pixels(s), expected_after(before, r, 30, 27, want));
    EXPECT_EQ(s.active_doc()->history.current_label(), "Content-Aware Scale");
    EXPECT_TRUE(content_aware_doc(s).selection.has_value());
    ASSERT_TRUE(s.undo());
    expect_same_pixels(top_pixels(s), before);
  }
}

// The source is always the 20 × 10 selection, so the expected sizes can be worked out from it:
// `scaleX` 50 gives 10 and `scaleY` 150 gives 15.
TEST(ContentAwareScaleTest, TargetSizesAndTheirRange) {
  // Exactly one of `to` and `error` is set in each case, and the loop picks the check by `to`.
  struct Case {
    const char* params;
    std::optional<std::array<int, 2>> to;
    const char* error;
  };
  // `width` wins over `scaleX`, and a side given neither way keeps its size. Values that are not
  // numbers count as absent. Halves round up (1.5 to 2, 2.5 to 3), but the range is checked before
  // rounding: `scaleX` 2.5 asks for 20 × 0.025 = 0.5 px and is refused, although it would round to
  // 1.
  const Case cases[] = {
      {R"({"width": 5, "scaleX": 200})", std::array{5, 10}, nullptr},
      {R"({"scaleX": 50, "scaleY": 150})", std::array{10, 15}, nullptr},
      {R"({"scaleX": 5})", std::array{1, 10}, nullptr},
      {R"({"width": 1.5})", std::array{2, 10}, nullptr},
      {R"({"width": 2.5, "height": 0.5e1})", std::array{3, 5}, nullptr},
      {R"({"width": "12", "scaleY": "x"})", std::array{20, 10}, nullptr},
      {R"({"scaleX": 2.5})", std::nullopt, "`width` must be 1..60000 px"},
      {R"({"width": 60000.5})", std::nullopt, "`width` must be 1..60000 px"},
      {R"({"width": 0})", std::nullopt, "`width` must be 1..60000 px"},
      {R"({"height": -3})", std::nullopt, "`height` must be 1..60000 px"},
      {R"({"scaleY": 1e300, "width": 4})", std::nullopt, "`height` must be 1..60000 px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s = with(textured(32, 32));
    run(s, "select.rect", R"({"x": 2, "y": 2, "width": 20, "height": 10})");
    // Counted after `select.rect`, so only a step added by the refused command could change it.
    const auto past = s.active_doc()->history.past().size();
    if (c.to) {
      const json::Value r = run(s, "edit.contentAwareScale", c.params);
      EXPECT_EQ(json::write_compact(*r.find("to")), fmt::format("[{},{}]", (*c.to)[0], (*c.to)[1]));
    } else {
      EXPECT_EQ(run_error(s, "edit.contentAwareScale", c.params),
                std::string("invalid parameters for `edit.contentAwareScale`: ") + c.error);
      EXPECT_EQ(s.active_doc()->history.past().size(), past);
    }
  }
}

// The result stays at the left edge of the selection: of columns 0..39 the picture takes 0..19,
// and the probe at x = 30 lies in the cleared part.
TEST(ContentAwareScaleTest, NarrowingASelectionLeavesTheRestOfItTransparent) {
  Session s = with(textured(40, 20));
  run(s, "select.rect", R"({"x": 0, "y": 0, "width": 40, "height": 20})");
  run(s, "edit.contentAwareScale", R"({"width": 20})");
  EXPECT_EQ(top_pixels(s).content_bounds(), (Rect{0, 0, 20, 20}));
  EXPECT_EQ(top_pixels(s).rgba(30, 10)[3], 0.0f);
}

TEST(ContentAwareScaleTest, WithoutASelectionTheWholeContentScalesPastTheCanvas) {
  Document d = small_document(16, 16);
  // The content is 32 × 4 pixels on a canvas 16 wide and sticks out on both sides. Half the width
  // is 16, measured from the content's own left edge at -8, so the result ends at x = 8 rather
  // than being cut at the canvas.
  d.layers.mut(1) = pixel_layer("Wide", {-8, 2, 24, 6}, {0, 0, 1, 1});
  Session s = with(std::move(d));
  const json::Value r = run(s, "edit.contentAwareScale", R"({"scaleX": 50})");
  EXPECT_EQ(json::write_compact(r), R"({"bounds":[-8,2,16,4],"from":[32,4],"to":[16,4]})");
  EXPECT_EQ(top_pixels(s).content_bounds(), (Rect{-8, 2, 8, 6}));
}

TEST(ContentAwareScaleTest, ProtectionNamesAnAlphaChannelOrNone) {
  Document d = textured(40, 24);
  add_alpha(d, "Keep", Rect{10, 0, 20, 24});
  add_alpha(d, "Empty", Rect{});
  const Surface photo = *d.layers.back().content.as_raster();
  // Each call starts from a copy of `d`, so the results differ only through the parameters.
  const auto run_with = [&](const char* params) {
    Session s = with(d);
    run(s, "edit.contentAwareScale", params);
    return top_pixels(s).read_region({0, 0, 40, 24});
  };
  const auto plain = run_with(R"({"width": 30})");
  EXPECT_EQ(run_with(R"({"width": 30, "protect": "none"})"), plain);
  EXPECT_EQ(run_with(R"({"width": 30, "protect": null})"), plain);
  // A channel that marks nothing must act just like no protection.
  EXPECT_EQ(run_with(R"({"width": 30, "protect": "Empty"})"), plain);
  // The protected band survives whole, as the carving of the same pixels and mask gives it.
  std::vector<float> mask(40 * 24, 0.0f);
  // The same area as the "Keep" channel, columns 10..19 on all 24 rows, as one weight per pixel
  // for the direct call.
  for (std::size_t y = 0; y < 24; ++y)
    for (std::size_t x = 10; x < 20; ++x) mask[y * 40 + x] = 1.0f;
  const auto carved =
      corvanthel_algo::seam::carve(40, 24, 4, photo.read_region({0, 0, 40, 24}), mask, 30, 24);
  Session s = with(d);
  // Index 0 is "Keep", the first channel added.
  run(s, "edit.contentAwareScale", R"({"width": 30, "protect": 0})");
  expect_same_pixels(top_pixels(s), expected_after(photo, {0, 0, 40, 24}, 30, 24, carved));
  // Without this the test would also pass if the mask had no influence on the seams.
  EXPECT_NE(carved, plain);
  // Names are case-sensitive, valid indices here are 0 and 1, and neither a boolean nor a fraction
  // counts as an index.
  for (const char* wrong : {R"("keep")", "2", "-1", "true", "1.5"}) {
    Session t = with(d);
    EXPECT_EQ(
        run_error(t, "edit.contentAwareScale",
                  fmt::format(R"({{"width": 30, "protect": {}}})", wrong)),
        "invalid parameters for `edit.contentAwareScale`: `protect` must name an alpha channel "
        "(index or name) or \"none\"")
        << wrong;
  }
}

TEST(ContentAwareScaleTest, SkinTonesAreProtected) {
  // A skin-coloured block in a grey image: with the protection it keeps its width.
  Document d = small_document(40, 12);
  Surface px(kRgba8);
  px.fill_rect({0, 0, 40, 12}, std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f});
  // Blue is 90 / 255, about 0.35, against 0.5 in the grey, so the 0.4 threshold below tells the
  // two apart even after carving.
  px.fill_rect({4, 0, 14, 12}, std::vector<float>{200.0f / 255, 120.0f / 255, 90.0f / 255, 1.0f});
  d.layers.mut(1) = Layer("Face", LayerContent::raster(std::move(px)));
  const auto skin_width = [](const Session& s) {
    int n = 0;
    // One row is enough, as all rows are alike at the start. The alpha test matters: columns
    // cleared by the narrowing have blue 0 and would otherwise be counted as skin.
    for (int x = 0; x < 40; ++x)
      n += top_pixels(s).rgba(x, 6)[2] < 0.4f && top_pixels(s).rgba(x, 6)[3] > 0;
    return n;
  };
  // Going from 40 to 20 columns removes 20, and there are 30 grey ones, so the block can keep all
  // its 10.
  Session guarded = with(d);
  run(guarded, "edit.contentAwareScale", R"({"width": 20, "protectSkinTones": true})");
  EXPECT_EQ(skin_width(guarded), 10);
  Session open = with(d);
  // Only a JSON `true` switches the protection on. The number 1 leaves it off, and some seams then
  // run through the block.
  run(open, "edit.contentAwareScale", R"({"width": 20, "protectSkinTones": 1})");
  EXPECT_LT(skin_width(open), 10);
}

TEST(ContentAwareScaleTest, RefusalsAndTheEnabledRule) {
  Session none;
  EXPECT_EQ(run_error(none, "edit.contentAwareScale"),
            "command `edit.contentAwareScale` is not available right now: no document open");
  Session s = with(small_document());
  run(s, "layer.new.group");
  EXPECT_EQ(run_error(s, "edit.contentAwareScale"),
            "command `edit.contentAwareScale` is not available right now: active layer is a Group "
            "layer, not a pixel layer");
  Session empty = with(small_document());
  run(empty, "layer.new.layer");
  EXPECT_EQ(run_error(empty, "edit.contentAwareScale"), "nothing to scale: the layer is empty");
  Session outside = with(small_document());
  // A selection that misses the layer's content is reported with the same words as an empty layer.
  set_selection(outside, {40, 40, 44, 44});
  EXPECT_EQ(run_error(outside, "edit.contentAwareScale"), "nothing to scale: the layer is empty");
}

TEST(ContentAwareScaleTest, MemoryIsEstimatedBeforeTheJobStarts) {
  Session s = with(small_document());
  const auto before = s.active_doc()->doc;
  // The lowered limit holds until the end of the test, so it covers the command and the checks
  // after it.
  const memory::ScopedLimit small(50e6);
  const std::string error =
      run_error(s, "edit.contentAwareScale", R"({"width": 60000, "height": 60000})");
  EXPECT_TRUE(
      error.starts_with("not enough memory: content-aware scaling of 8 × 8 pixels to "
                        "60000 × 60000 needs "))
      << error;
  // Compares the pointers, not the contents: the document object must not even have been replaced
  // by an equal copy.
  EXPECT_EQ(s.active_doc()->doc, before);
  // The refusal comes before a job exists, so none is listed, not even as a recent one.
  EXPECT_TRUE(s.jobs_with_recent().empty());
}

// ---- Content-Aware Fill ----

TEST(ContentAwareFillTest, WindowsOfTheSamplingModes) {
  struct Case {
    const char* selection;
    const char* params;
    const char* window;
  };
  // M is the longer side of the hole. For 100 × 40 the margin is ⌊300 / 4⌋ = 75, so the window
  // starts at 150 - 75, 130 - 75 and measures 100 + 150 by 40 + 150. For 20 × 20 it would be 15,
  // so 32 applies. A `sampling` that is not a string falls back to auto, and a margin of 2.5
  // rounds to 3. In the custom case the union spans x 150..210 and y 120..140 before it grows by
  // 4.
  const Case cases[] = {
      // auto: max(⌊3M/4⌋, 32) around the hole.
      {R"({"x": 150, "y": 130, "width": 100, "height": 40})", R"({})", "[75,55,250,190]"},
      {R"({"x": 150, "y": 130, "width": 20, "height": 20})", R"({"sampling": 7})",
       "[118,98,84,84]"},
      // rectangular: "margin" (clamped at 0), else max(M, 16).
      {R"({"x": 150, "y": 130, "width": 10, "height": 10})", R"({"sampling": "rectangular"})",
       "[134,114,42,42]"},
      {R"({"x": 150, "y": 130, "width": 10, "height": 10})",
       R"({"sampling": "rectangular", "margin": -5})", "[150,130,10,10]"},
      {R"({"x": 150, "y": 130, "width": 10, "height": 10})",
       R"({"sampling": "rectangular", "margin": 2.5})", "[147,127,16,16]"},
      // custom: the hole and the area, grown by 4; clipped to the canvas.
      {R"({"x": 150, "y": 130, "width": 10, "height": 10})",
       R"({"sampling": "custom", "area": [180, 120, 30, 20]})", "[146,116,68,28]"},
      {R"({"x": 2, "y": 2, "width": 10, "height": 10})", R"({"sampling": "rectangular"})",
       "[0,0,28,28]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s = with(textured(400, 300));
    run(s, "select.rect", c.selection);
    const json::Value r = run(s, "edit.contentAwareFill", c.params);
    EXPECT_EQ(json::write_compact(*r.find("window")), c.window);
  }
}

TEST(ContentAwareFillTest, FillsOnlyTheHoleAndTheSameSeedRepeats) {
  // Runs a fill in a new session, checks what holds for any parameters, and returns the hole's
  // pixels for comparison between runs.
  const auto fill = [](const char* params) {
    Session s = with(textured(96, 80));
    run(s, "select.rect", R"({"x": 40, "y": 30, "width": 14, "height": 12})");
    const Surface before = top_pixels(s);
    const json::Value r = run(s, "edit.contentAwareFill", params);
    EXPECT_EQ(r.find("layer")->as_uint(), content_aware_top(s).id.value);
    EXPECT_EQ(r.find("filled")->as_uint(), 14u * 12u);
    EXPECT_EQ(s.active_doc()->history.current_label(), "Content-Aware Fill");
    const Surface& after = top_pixels(s);
    for (std::int32_t y = 0; y < 80; ++y)
      for (std::int32_t x = 0; x < 96; ++x)
        if (x < 40 || x >= 54 || y < 30 || y >= 42) {
          EXPECT_EQ(after.rgba(x, y), before.rgba(x, y)) << x << "," << y;
        }
    return after.read_region({40, 30, 54, 42});
  };
  const auto one = fill(R"({"seed": 1})");
  // The default seed is 1, and negative or fractional seeds fall back to it.
  EXPECT_EQ(fill("{}"), one);
  EXPECT_EQ(fill(R"({"seed": -1})"), one);
  EXPECT_EQ(fill(R"({"seed": 2.5})"), one);
  EXPECT_EQ(fill(R"({"seed": 1, "mirror": true, "rotationAdaptation": "low", "scale": true})"),
            fill(R"({"seed": 1, "mirror": true, "rotationAdaptation": "low", "scale": true})"));
  // Shows that the seed really reaches the algorithm; otherwise the equal results above would
  // prove little.
  EXPECT_NE(fill(R"({"seed": 99})"), one);
}

TEST(ContentAwareFillTest, CustomSamplingTakesTextureOnlyFromTheChannel) {
  // Red everywhere but a blue block that only the channel marks: the fill is blue.
  Document d = small_document(64, 48);
  Surface px(kRgba8);
  px.fill_rect({0, 0, 64, 48}, std::vector<float>{1, 0, 0, 1});
  px.fill_rect({36, 4, 60, 44}, std::vector<float>{0, 0, 1, 1});
  d.layers.mut(1) = Layer("Photo", LayerContent::raster(std::move(px)));
  // The window follows from the hole and this block: their union {8,4,60,44} grown by 4 is
  // {4,0,64,48}, or [4,0,60,48] as origin and size. It contains much red, so a blue fill shows
  // that sampling obeys the channel and not just the window.
  add_alpha(d, "Alpha 1", Rect{36, 4, 60, 44});
  for (
      const char* params :
      {R"({"sampling": "custom", "channel": "Alpha 1", "colorAdaptation": "none"})",
       R"({"sampling": "custom", "channel": 0, "area": [36, 4, 24, 40], "colorAdaptation": "none"})"}) {
    SCOPED_TRACE(params);
    Session s = with(d);
    run(s, "select.rect", R"({"x": 8, "y": 16, "width": 10, "height": 10})");
    const json::Value r = run(s, "edit.contentAwareFill", params);
    EXPECT_EQ(json::write_compact(*r.find("window")), "[4,0,60,48]");
    for (std::int32_t y = 16; y < 26; ++y)
      for (std::int32_t x = 8; x < 18; ++x) {
        const auto c = top_pixels(s).rgba(x, y);
        EXPECT_NEAR(c[0], 0.0f, 0.01f);
        EXPECT_NEAR(c[2], 1.0f, 0.01f);
      }
  }
}

TEST(ContentAwareFillTest, OutputsNewAndDuplicate) {
  Session current = with(textured(64, 48));
  run(current, "select.rect", R"({"x": 20, "y": 20, "width": 8, "height": 6})");
  run(current, "edit.contentAwareFill");
  // The reference for both other outputs: with the same pixels, hole and default seed, they must
  // produce the same patch and differ only in where it goes.
  const auto filled = top_pixels(current).read_region({20, 20, 28, 26});

  Session s = with(textured(64, 48));
  run(s, "select.rect", R"({"x": 20, "y": 20, "width": 8, "height": 6})");
  const Surface photo = top_pixels(s);
  const LayerId source = content_aware_top(s).id;
  json::Value r = run(s, "edit.contentAwareFill", R"({"output": "new"})");
  EXPECT_EQ(content_aware_top(s).name, "Content-Aware Fill 1");
  EXPECT_EQ(r.find("layer")->as_uint(), content_aware_top(s).id.value);
  EXPECT_EQ(*s.active_doc()->active_layer(), content_aware_top(s).id);
  // The new layer holds only the hole's pixels, not a copy of the photo.
  EXPECT_EQ(top_pixels(s).content_bounds(), (Rect{20, 20, 28, 26}));
  EXPECT_EQ(top_pixels(s).read_region({20, 20, 28, 26}), filled);
  // Looked up by id, since the top layer is now the new one.
  expect_same_pixels(*content_aware_doc(s).layer(source)->content.as_raster(), photo);

  Session t = with(textured(64, 48));
  run(t, "select.rect", R"({"x": 20, "y": 20, "width": 8, "height": 6})");
  // Copying the layer and filling the copy must make a single step, so the history grows by one
  // and one undo removes the copy.
  const auto past = t.active_doc()->history.past().size();
  r = run(t, "edit.contentAwareFill", R"({"output": "duplicate"})");
  EXPECT_EQ(content_aware_top(t).name, "Photo copy");
  EXPECT_EQ(r.find("layer")->as_uint(), content_aware_top(t).id.value);
  EXPECT_EQ(content_aware_doc(t).layers.size(), 3u);
  EXPECT_EQ(top_pixels(t).read_region({20, 20, 28, 26}), filled);
  expect_same_pixels(*content_aware_doc(t).layers[1].content.as_raster(), photo);
  EXPECT_EQ(t.active_doc()->history.past().size(), past + 1);
  ASSERT_TRUE(t.undo());
  EXPECT_EQ(content_aware_doc(t).layers.size(), 2u);
}

TEST(ContentAwareFillTest, AFeatheredSelectionBlendsByItsCoverage) {
  const auto after = [](float coverage) {
    Session s = with(textured(64, 48));
    set_selection(s, {20, 20, 30, 28}, coverage);
    run(s, "edit.contentAwareFill", R"({"colorAdaptation": "none"})");
    return top_pixels(s).read_region({20, 20, 30, 28});
  };
  const Session plain = with(textured(64, 48));
  const auto old = top_pixels(plain).read_region({20, 20, 30, 28});
  const auto full = after(1.0f), half = after(0.5f);
  // Both runs share the default seed, so they differ only by coverage. At 0.5 a sample that goes
  // from 0.2 to 0.6 when fully covered must end near 0.4. The tolerance is one 8-bit step, because
  // the stored values are rounded.
  for (std::size_t i = 0; i < old.size(); ++i)
    EXPECT_NEAR(half[i], old[i] + 0.5f * (full[i] - old[i]), 1.0f / 255.0f) << i;
}

TEST(ContentAwareFillTest, RefusalsChangeNothing) {
  Session s = with(textured(64, 48));
  EXPECT_EQ(run_error(s, "edit.contentAwareFill"),
            "command `edit.contentAwareFill` is not available right now: make a selection around "
            "what to remove");
  run(s, "select.rect", R"({"x": 10, "y": 10, "width": 6, "height": 6})");
  const auto past = s.active_doc()->history.past().size();
  const std::string prefix = "invalid parameters for `edit.contentAwareFill`: ";
  // The first case shows that a malformed `area` is refused even when the sampling mode is left at
  // its default. Strings must match exactly, so "Auto" is an error.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"area": [0, 0, 10]})", "`area` must be four finite numbers"},
      {R"({"sampling": "custom", "area": "all"})", "`area` must be [x, y, w, h]"},
      {R"({"sampling": "custom"})",
       "custom sampling needs `area` [x,y,w,h] or `channel` (alpha channel index or name)"},
      {R"({"sampling": "custom", "channel": "Alpha 9"})",
       "custom sampling needs `area` [x,y,w,h] or `channel` (alpha channel index or name)"},
      {R"({"sampling": "Auto"})", "unknown sampling `Auto` (auto|rectangular|custom)"},
      {R"({"output": "layer"})", "`output` must be current|new|duplicate"},
  };
  for (const auto& [params, message] : cases)
    EXPECT_EQ(run_error(s, "edit.contentAwareFill", params), prefix + message) << params;
  EXPECT_EQ(s.active_doc()->history.past().size(), past);
  // Placed after the history check above. The canvas is 64 × 48, so nothing of this selection lies
  // on it, yet it counts as a selection and the command gets as far as checking its parameters.
  set_selection(s, {100, 100, 106, 106});
  EXPECT_EQ(run_error(s, "edit.contentAwareFill"), prefix + "the selection is outside the canvas");
  run(s, "layer.new.group");
  EXPECT_EQ(run_error(s, "edit.contentAwareFill"),
            "command `edit.contentAwareFill` is not available right now: active layer is a Group "
            "layer, not a pixel layer");
}

TEST(ContentAwareFillTest, MemoryIsEstimatedBeforeTheJobStarts) {
  Session s = with(small_document(4000, 3000));
  run(s, "select.all");
  const auto before = s.active_doc()->doc;
  const memory::ScopedLimit small(50e6);
  const std::string error = run_error(s, "edit.contentAwareFill", R"({"output": "new"})");
  EXPECT_TRUE(
      error.starts_with("not enough memory: content-aware fill over 4000 × 3000 pixels needs "))
      << error;
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_TRUE(s.jobs_with_recent().empty());
}

// ---- both jobs ----

TEST(ContentAwareJobsTest, RunInTheBackgroundAndACancelChangesNothing) {
  // Inline jobs would be finished when `dispatch` returns, leaving nothing to cancel.
  if (jobs::inline_jobs()) GTEST_SKIP() << "jobs run inline in this environment";
  // Chosen to give the jobs enough work to be caught midway: the scale grows 120 × 90 pixels to
  // 3000 × 2000.
  for (const auto& [id, params] :
       {std::pair{"edit.contentAwareScale", R"({"width": 3000, "height": 2000})"},
        std::pair{"edit.contentAwareFill", R"({"rotationAdaptation": "full"})"}}) {
    SCOPED_TRACE(id);
    Session s = with(textured(300, 200));
    run(s, "select.rect", R"({"x": 100, "y": 60, "width": 120, "height": 90})");
    const auto before = s.active_doc()->doc;
    const auto past = s.active_doc()->history.past().size();
    // With `true` as the last argument the command hands back a `Job` to wait for or cancel, which
    // is why the result is unpacked with `std::get<Job>` below.
    auto started = s.dispatch(id, parse(params), true);
    ASSERT_TRUE(started.has_value()) << error_text(started);
    const JobId job = std::get<Job>(*started).id;
    // Cancelled while it computes: once its progress passed the start of the algorithm.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline keeps the test from hanging if the progress never gets this far; the cancel is
    // then tried anyway.
    while (std::chrono::steady_clock::now() < until) {
      const auto jobs = s.running_jobs();
      if (!jobs.empty() && jobs[0].progress >= 0.05f) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(s.cancel_job(job));
    EXPECT_EQ(error_text(s.wait_job(job)), "cancelled");
    (void)s.poll_jobs();
    EXPECT_EQ(s.active_doc()->doc, before);
    EXPECT_EQ(s.active_doc()->history.past().size(), past);
    // An empty redo list rules out that the step was applied and then undone.
    EXPECT_TRUE(s.active_doc()->history.future().empty());
  }
  // A finished job applies its step; its progress ends at 1.
  Session s = with(textured(60, 40));
  run(s, "select.rect", R"({"x": 10, "y": 10, "width": 30, "height": 20})");
  auto started = s.dispatch("edit.contentAwareScale", parse(R"({"width": 20})"), true);
  ASSERT_TRUE(started.has_value()) << error_text(started);
  const auto result = s.wait_job(std::get<Job>(*started).id);
  ASSERT_TRUE(result.has_value()) << error_text(result);
  // `wait_job` also applies the finished result, as the new history label is there without a call
  // to `poll_jobs`.
  EXPECT_EQ(json::write_compact(*result),
            R"({"bounds":[10,10,20,20],"from":[30,20],"to":[20,20]})");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Content-Aware Scale");
  const auto listed = s.jobs_with_recent();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].label, "Content-Aware Scale");
  EXPECT_EQ(listed[0].progress, 1.0f);
}

}  // namespace
}  // namespace content_aware_test
}  // namespace corvanthel_engine
