/*
 * Checks that an adjustment gives the same pixels by each route it can take: tables per channel
 * against the pixel loop, and the command that changes pixels against an adjustment layer with the
 * same parameters. The command tests put a small document into a Session, run a command by its id
 * with JSON parameters, then read pixels, layers and history back from the active document. Some
 * also call the routine behind a command directly, because dispatch refuses unavailable commands
 * before the routine's own checks are reached. The last tests leave sessions aside and exercise
 * the parameter reader and the surface routines. Each test builds its own state, so their order
 * does not matter.
 */
#include "adjust/adjustment_cmds.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "corvanthel_compose/compose.hpp"
#include "adjust/adjust_params.hpp"
#include "core/pixels.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine {
namespace adjustment_cmds_test {
namespace {

using namespace testing;
namespace adj = corvanthel_doc::adjust;
using adj::Adjustment;

// The sixteen kinds with parameters that change most pixels.
const struct KindCase {
  // The part of the command id after "image.adjustments." and "layer.newAdjustmentLayer."; both
  // commands are run with the same parameters.
  const char* key;
  // Must visibly change the ramp, because the comparison also fails when the adjusted picture
  // equals the original.
  const char* params;
} kKinds[] = {
    {"brightnessContrast", R"({"brightness": 40, "contrast": 20})"},
    {"levels", R"({"inBlack": 20, "inWhite": 230, "gamma": 1.3})"},
    {"curves", R"({"points": [[0, 0], [128, 160], [255, 255]]})"},
    {"exposure", R"({"exposure": 0.7, "offset": 0.02, "gamma": 1.1})"},
    {"vibrance", R"({"vibrance": 50, "saturation": -20})"},
    {"hueSaturation", R"({"hue": 40, "saturation": 30, "lightness": -10})"},
    {"colorBalance", R"({"midtones": [30, -20, 10]})"},
    {"blackWhite", R"({"tint": true})"},
    {"photoFilter", R"({"filter": "cooling80", "density": 60})"},
    {"channelMixer", R"({"red": [80, 20, 0, 0]})"},
    {"invert", "{}"},
    {"posterize", R"({"levels": 5})"},
    {"threshold", R"({"level": 100})"},
    {"gradientMap", R"({"stops": [[0, "#200040"], [1, "#ffe080"]]})"},
    {"selectiveColor", R"({"colors": "reds", "cyan": -40, "magenta": 20})"},
    {"colorLookup", R"({"lut": "warm"})"},
};

// A 24 × 20 document of `depth` whose one opaque pixel layer holds a ramp of many colours.
Document ramp_document(SampleType depth) {
  // The size fits the divisors below: x / 23 and y / 19 reach exactly 1.0 in the last column and
  // row, so red and green cover the full range with both ends.
  Document doc("Ramp", 24, 20, ColorMode::Rgb, depth);
  Surface s(PixelFormat{ColorMode::Rgb, depth, true});
  for (std::int32_t y = 0; y < 20; ++y)
    for (std::int32_t x = 0; x < 24; ++x) {
      // The third channel steps out of line with the other two, which gives many different
      // colours. At x = 5, y = 2 it is (35 + 6) % 24 = 17, stored as 17/23. Alpha is 1 throughout,
      // so flattening mixes nothing into the colours.
      const std::vector<float> px = {static_cast<float>(x) / 23.0f, static_cast<float>(y) / 19.0f,
                                     static_cast<float>((x * 7 + y * 3) % 24) / 23.0f, 1.0f};
      s.write_pixel(x, y, px);
    }
  doc.layers.emplace_back("Colours", corvanthel_doc::LayerContent::raster(std::move(s)));
  return doc;
}

// Levels and Curves on whole RGB surfaces of 8 and 16 bits go through a table per channel: the
// result equals the pixel loop's, byte for byte, transparent pixels keeping their colour, and
// what the tables cannot serve (the Lab tone space) still changes the pixels.
TEST(AdjustmentCmdsTest, TablesOfSeparableAdjustmentsEqualThePixelLoop) {
  // Pairs of kind and parameters. The first three work on each channel separately and can use
  // tables; the last asks for the Lab tone space, where the channels depend on one another.
  const char* const params[][2] = {
      {"levels", R"({"inBlack": 20, "inWhite": 230, "gamma": 1.3, "outBlack": 12, "outWhite": 240})"},
      {"levels", R"({"red": {"inBlack": 40, "gamma": 0.7}, "blue": {"outWhite": 200}})"},
      {"curves", R"({"points": [[0, 0], [64, 40], [192, 220], [255, 255]], "green": [[0, 30], [255, 200]]})"},
      {"curves", R"({"points": [[0, 0], [128, 160], [255, 255]], "space": "lab"})"},
  };
  // 64 × 40 pixels starting at x = -3, so negative coordinates are worked too.
  const Rect r{-3, 2, 61, 42};
  for (const SampleType depth : {SampleType::U8, SampleType::U16})
    for (const bool alpha : {true, false})
      for (const auto& [kind, text] : params) {
        const PixelFormat f{ColorMode::Rgb, depth, alpha};
        Surface s(f);
        // A fixed start value gives the same samples on every run, so a failure can be repeated.
        // The unsigned arithmetic below wraps around by definition and cannot overflow.
        std::uint32_t seed = 12345;
        for (std::int32_t y = r.y0; y < r.y1; ++y)
          for (std::int32_t x = r.x0; x < r.x1; ++x) {
            std::vector<float> px(f.samples_per_pixel());
            for (float& v : px) {
              seed = seed * 1664525u + 1013904223u;
              // The top 24 bits fit a float exactly, so dividing by 2^24 gives a value from 0 up
              // to but not including 1, with no rounding.
              v = float(seed >> 8) / float(1u << 24);
            }
            // Every fifth diagonal becomes transparent while keeping its random colour, so a route
            // that clears or skips the colour of such pixels shows in the comparison. The test for
            // alpha comes first because without it the pixel has only three samples.
            if (alpha && (x + y) % 5 == 0) px[3] = 0.0f;
            s.write_pixel(x, y, px);
          }
        auto adjustment = adjust_params::from_params(kind, parse(text), nullptr, ColorMode::Rgb);
        ASSERT_TRUE(adjustment) << error_text(adjustment);
        // Both routes work on copies; the source stays as it was for the check that something
        // changed.
        Surface tables = s;
        pixels::adjust_surface(tables, *adjustment, std::nullopt, ColorMode::Rgb);
        Surface loop = s;
        // The loop computes the whole rectangle as floats and writes it back into a surface of the
        // same depth, so its result is rounded to the same stored steps as the tables' result.
        loop.write_region(r, pixels::adjusted(loop, r, *adjustment, std::nullopt, ColorMode::Rgb));
        const std::string what = fmt::format("{} {} {} bits alpha {}", kind, text, depth == SampleType::U8 ? 8 : 16, alpha);
        // The comparison is on stored samples without tolerance: a single step of difference in
        // one channel fails.
        EXPECT_EQ(tables.to_interleaved(r), loop.to_interleaved(r)) << what;
        // Without this check two routes that both did nothing would pass. It also covers the Lab
        // curve, which must still be applied although no table serves it.
        EXPECT_NE(tables.to_interleaved(r), s.to_interleaved(r)) << what;
      }
  // Content in two tiles with an absent one between them: the default pixels between count too.
  for (const bool alpha : {true, false}) {
    const PixelFormat f{ColorMode::Rgb, SampleType::U16, alpha};
    const std::vector<float> px = {0.2f, 0.5f, 0.9f, 1.0f};
    Surface s(f);
    s.write_pixel(10, 3, px);
    // Far enough from x = 10 to leave a whole tile between the two pixels that was never written.
    s.write_pixel(600, 7, px);
    // An output black of 50 lifts a sample of 0 to 50/255, so leaving out the samples that are
    // zero would show.
    auto adjustment = adjust_params::from_params("levels", parse(R"({"inBlack": 30, "outBlack": 50})"), nullptr,
                                                 ColorMode::Rgb);
    ASSERT_TRUE(adjustment);
    // Taken before the adjustment, so both results are worked and compared over the same area.
    const Rect bounds = s.content_bounds();
    Surface tables = s;
    pixels::adjust_surface(tables, *adjustment, std::nullopt, ColorMode::Rgb);
    Surface loop = s;
    loop.write_region(bounds, pixels::adjusted(loop, bounds, *adjustment, std::nullopt, ColorMode::Rgb));
    EXPECT_EQ(tables.to_interleaved(bounds), loop.to_interleaved(bounds)) << alpha;
  }
  // A tile the content covers whole (mapped straight into its new tile) beside one it covers in
  // part, over a layer copy that shares the tiles and keeps its pixels.
  for (const SampleType depth : {SampleType::U8, SampleType::U16}) {
    const PixelFormat f{ColorMode::Rgb, depth, true};
    // Tiles are 256 pixels wide, so columns 0 to 255 fill the first tile and columns 256 to 299
    // only a part of the second.
    const Rect whole{0, 0, 300, 256};
    std::vector<float> v(std::size_t(whole.area()) * 4);
    // 7919 shares no factor with 1000, so the samples run through all thousand steps from 0 to 1,
    // both ends included, before they repeat.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = float((i * 7919) % 1000) / 999.0f;
    // Index 3 is the alpha of the first pixel and 40 samples are ten pixels, so every tenth pixel
    // becomes transparent.
    for (std::size_t i = 3; i < v.size(); i += 40) v[i] = 0.0f;
    Surface s(f);
    s.write_region(whole, v);
    auto adjustment = adjust_params::from_params(
        "curves", parse(R"({"points": [[0, 10], [100, 160], [255, 230]]})"), nullptr,
        ColorMode::Rgb);
    ASSERT_TRUE(adjustment);
    const Surface kept = s;
    Surface tables = s;
    pixels::adjust_surface(tables, *adjustment, std::nullopt, ColorMode::Rgb);
    Surface loop = s;
    loop.write_region(whole,
                      pixels::adjusted(loop, whole, *adjustment, std::nullopt, ColorMode::Rgb));
    EXPECT_EQ(tables.to_interleaved(whole), loop.to_interleaved(whole));
    EXPECT_EQ(kept.to_interleaved(whole), s.to_interleaved(whole));
  }
}

// Runs each kind twice on equal documents, once rewriting the layer's pixels and once as an
// adjustment layer above them, and compares the flattened pictures. A difference means that what
// the user sees would depend on which of the two commands was chosen.
TEST(AdjustmentCmdsTest, DestructiveAndLayerGiveTheSamePixels) {
  for (SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    for (const KindCase& k : kKinds) {
      SCOPED_TRACE(std::string(k.key) + " at " + std::string(corvanthel_color::name(depth)));
      Session destructive;
      destructive.add_document(ramp_document(depth), std::nullopt);
      run(destructive, "image.adjustments." + std::string(k.key), k.params);
      Session layered;
      layered.add_document(ramp_document(depth), std::nullopt);
      run(layered, "layer.newAdjustmentLayer." + std::string(k.key), k.params);
      const auto a = corvanthel_compose::flatten(*destructive.active_doc()->doc);
      const auto b = corvanthel_compose::flatten(*layered.active_doc()->doc);
      // Both pictures are brought to 8 bits, so one limit in steps of 1/255 serves all three
      // depths.
      const auto a8 = a.to_rgba8();
      const auto b8 = b.to_rgba8();
      // Must hold before the loop, which indexes both pictures by the size of the first.
      ASSERT_EQ(a8.size(), b8.size());
      // The largest difference over all samples, alpha included; one bad pixel is enough to fail
      // and is not averaged away.
      int worst = 0;
      for (std::size_t i = 0; i < a8.size(); ++i)
        worst = std::max(worst, std::abs(int(a8[i]) - int(b8[i])));
      // Equal at 8 and 32 bits. Two differences of one step are inherent: 16-bit layers store the
      // adjusted pixels at 16 bits before the composite rounds them to 8, and adjustment layers
      // of 8-bit documents snap their Levels and Curves tables to 255 steps, which the
      // destructive form does not.
      const std::string key = k.key;
      const bool one_step = depth == SampleType::U16 ||
                            (depth == SampleType::U8 && (key == "levels" || key == "curves"));
      EXPECT_LE(worst, one_step ? 1 : 0);
      // The adjustment did change the picture.
      const auto original = corvanthel_compose::flatten(ramp_document(depth)).to_rgba8();
      // Compared with an untouched document of the same depth, so that two commands that both did
      // nothing cannot pass.
      EXPECT_NE(a8, original);
    }
  }
}

TEST(AdjustmentCmdsTest, MaskTargetWithAndWithoutSelection) {
  // Builds a fresh session for each case, so the inverted mask of one does not leak into the next.
  const auto make = [] {
    Session s;
    Document doc = small_document();
    doc.layers.mut_back().mask = corvanthel_doc::LayerMask::reveal_all();
    s.add_document(std::move(doc), std::nullopt);
    return s;
  };
  // Without a selection the whole mask inverts, its default pixel too, and no tile appears.
  {
    Session s = make();
    run(s, "image.adjustments.invert", R"({"target": "mask"})");
    const Surface& mask = s.active_doc()->doc->layers.back().mask->surface;
    // The mask stores no tiles, so inverting it means changing only the default pixel, from 1 to
    // 0. Writing tiles for the canvas would leave the area outside it white.
    EXPECT_TRUE(mask.tiles().empty());
    EXPECT_EQ(mask.default_pixel().at(0), 0.0f);
    EXPECT_EQ(s.active_doc()->history.current_label(), "Invert");
  }
  // With a selection of the left half (half covered at column 7), only the selected area
  // changes, blended by the selection; the default stays white.
  {
    Session s = make();
    run(s, "select.rect", R"({"x": 0, "y": 0, "width": 8, "height": 32})");
    // A copy of the rectangular selection, edited and put back through an undoable step, because
    // the session hands out its document as const.
    Surface sel = *s.active_doc()->doc->selection;
    std::vector<float> half = {0.5f};
    // Column 7 is the last of the selected columns 0 to 7; at half coverage it tests the blend,
    // not just inside and outside.
    for (std::int32_t y = 0; y < 32; ++y) sel.write_pixel(7, y, half);
    ASSERT_TRUE(s.edit(RunCtx{}, "Sel", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
      d.selection = sel;
      return json::Value{};
    }));
    run(s, "image.adjustments.invert", R"({"target": "mask"})");
    const Surface& mask = s.active_doc()->doc->layers.back().mask->surface;
    EXPECT_EQ(mask.default_pixel().at(0), 1.0f);
    EXPECT_EQ(value_at(mask, 0, 0), 0.0f);
    // White inverts to 0, and half coverage gives 1 + (0 - 1) × 0.5 = 0.5. Stored at 8 bits this
    // falls between steps 127 and 128, hence the tolerance of one step.
    EXPECT_NEAR(value_at(mask, 7, 5), 0.5f, 1.0f / 255.0f);
    EXPECT_EQ(value_at(mask, 8, 5), 1.0f);
    // Far from the selection the mask must still read its default of white. With a selection the
    // default pixel may not be inverted as it is in the case above.
    EXPECT_EQ(value_at(mask, 300, 5), 1.0f);
  }
  // A layer without a mask: refused by dispatch, and by the routine itself for another layer.
  {
    Session s;
    s.add_document(small_document(), std::nullopt);
    // The session's dispatch answers first, from the rule that decides whether the command is
    // available.
    EXPECT_EQ(run_error(s, "image.adjustments.invert", R"({"target": "mask"})"),
              "command `image.adjustments.invert` is not available right now: the active layer has "
              "no layer mask");
    // Calling the routine with a context built by hand goes past that rule, so its own check has
    // to find the missing mask.
    RunCtx mask;
    mask.target = channel_cmds::target_of(parse(R"({"target": "mask"})"));
    auto r = commands::destructive_adjust(s, mask, "Invert", Adjustment{Adjustment::Invert{}},
                                          parse(R"({"target": "mask"})"));
    EXPECT_EQ(error_text(r), "layer has no mask");
  }
}

TEST(AdjustmentCmdsTest, PixelTargetKeepsTheTransparentSurroundings) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  const auto before = s.active_doc()->doc;
  run(s, "image.adjustments.invert");
  const Surface& px = *s.active_doc()->doc->layers.back().content.as_raster();
  EXPECT_EQ(px.rgba(5, 5), (Rgba{0, 1, 1, 1}));  // red inverted
  // Transparent black stays all zeros; inverting its colour would give white at alpha 0 and store
  // pixels where the layer had none.
  EXPECT_EQ(px.rgba(20, 20), (Rgba{0, 0, 0, 0}));
  // The layer's extent does not grow: the adjustment works inside the content bounds and leaves
  // the rest of the canvas alone.
  EXPECT_EQ(px.content_bounds(), (Rect{4, 4, 12, 12}));
  // The background below is untouched.
  EXPECT_EQ(s.active_doc()->doc->layers.front(), before->layers.front());
}

TEST(AdjustmentCmdsTest, NotAPixelLayerLeavesEverythingAsItWas) {
  Session s;
  Document doc = small_document();
  doc.layers.emplace_back("T", corvanthel_doc::LayerContent{corvanthel_doc::text::TextLayer{}});
  s.add_document(std::move(doc), std::nullopt);
  const auto before = s.active_doc()->doc;
  EXPECT_EQ(run_error(s, "image.adjustments.invert"),
            "command `image.adjustments.invert` is not available right now: active layer is a Type "
            "layer, not a pixel "
            "layer");
  // Goes straight to the routine, past the availability rule, and must be refused there as well
  // with its shorter message.
  auto r =
      commands::destructive_adjust(s, RunCtx{}, "Invert", Adjustment{Adjustment::Invert{}}, json::Value{});
  EXPECT_EQ(error_text(r), "not a pixel layer");
  // Compares pointers, not contents: a refused command must leave the same document object in
  // place, not an equal copy.
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->history.entries(), std::vector<std::string>{"Open"});
  // The revision stays at the value it had after opening, so a refusal does not pass for a change.
  EXPECT_EQ(s.active_doc()->revision, 1u);
}

TEST(AdjustmentCmdsTest, ChannelTargetAdjustsInGrayscale) {
  Session s;
  Document doc = small_document();
  corvanthel_doc::AlphaChannel ch{
      "Alpha 1", Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}), {}, {}};
  // At 8 bits 0.25 is stored as 64/255, about 0.251, and inverts to 191/255, about 0.749, which is
  // why the check below allows one step.
  ch.surface.fill_rect({0, 0, 10, 10}, std::vector<float>{0.25f});
  doc.channels.push_back(std::move(ch));
  s.add_document(std::move(doc), std::nullopt);
  const auto layers_before = s.active_doc()->doc->layers;
  run(s, "image.adjustments.invert", R"({"target": {"channel": 0}})");
  const Surface& out = s.active_doc()->doc->channels[0].surface;
  EXPECT_NEAR(value_at(out, 3, 3), 0.75f, 1.0f / 255.0f);
  // A layer mask without a selection has its default pixel inverted too; for an alpha channel the
  // default of 0 stays.
  EXPECT_EQ(value_at(out, 20, 20), 0.0f);  // outside the content bounds nothing changes
  // The target decides what is changed: with a channel named, the active layer must not be touched
  // as well.
  EXPECT_EQ(s.active_doc()->doc->layers, layers_before);
  // Index 3 is past the only channel, which has index 0. The message names the index asked for and
  // the number of channels.
  EXPECT_EQ(run_error(s, "image.adjustments.invert", R"({"target": {"channel": 3}})"),
            "no alpha channel 3 (document has 1)");
}

TEST(AdjustmentCmdsTest, CoalescedStepsAndKindFallbacks) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  run(s, "image.adjustments.levels", R"({"gamma": 1.2, "coalesce": "lv"})");
  // The same "coalesce" key as the step before merges the two, so undo returns to the opened
  // document and not to gamma 1.2.
  run(s, "image.adjustments.levels", R"({"gamma": 1.4, "coalesce": "lv"})");
  EXPECT_EQ(s.active_doc()->history.entries(), (std::vector<std::string>{"Open", "Levels"}));
  // A direct call without a kind inverts.
  const Rgba before = s.active_doc()->doc->layers.back().content.as_raster()->rgba(5, 5);
  // The empty context names no kind, so the call falls back to Invert and "gamma" has no effect.
  ASSERT_TRUE(commands::apply_adjustment_cmd(s, parse(R"({"gamma": 2})"), RunCtx{}));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Invert");
  const Rgba after = s.active_doc()->doc->layers.back().content.as_raster()->rgba(5, 5);
  EXPECT_NEAR(after[0], 1.0f - before[0], 1e-6f);
  // Readers' fallbacks and the kind keys.
  EXPECT_EQ(commands::adjustment_from_params("posterize", parse(R"({"levels": "x"})")),
            (Adjustment{Adjustment::Posterize{4}}));
  EXPECT_EQ(commands::adjustment_from_params("nothing", parse("{}")),
            (Adjustment{Adjustment::Invert{}}));
  EXPECT_EQ(commands::adjustment_kind(10), "colorLookup");
  EXPECT_EQ(commands::adjustment_kind(11), "invert");
  // 16 and 200 belong to none of the sixteen kinds and also give "invert", so the lookup has an
  // answer for every number passed to it.
  EXPECT_EQ(commands::adjustment_kind(16), "invert");
  EXPECT_EQ(commands::adjustment_kind(200), "invert");
}

// Each kind key reads into the adjustment of that kind, which names the same key back and the
// label its adjustment layers and undo steps carry.
TEST(AdjustmentCmdsTest, KindKeysReadIntoTheirOwnKind) {
  const struct {
    const char* key;
    const char* label;
  } kinds[] = {{"brightnessContrast", "Brightness/Contrast"}, {"levels", "Levels"},
               {"curves", "Curves"},                          {"exposure", "Exposure"},
               {"vibrance", "Vibrance"},                      {"hueSaturation", "Hue/Saturation"},
               {"colorBalance", "Color Balance"},             {"blackWhite", "Black & White"},
               {"photoFilter", "Photo Filter"},               {"channelMixer", "Channel Mixer"},
               {"invert", "Invert"},                          {"posterize", "Posterize"},
               {"threshold", "Threshold"},                    {"gradientMap", "Gradient Map"},
               {"selectiveColor", "Selective Color"},         {"colorLookup", "Color Lookup"}};
  // Collects the variant index each key reads into. An insert that finds the index already there
  // means that two keys gave the same kind.
  std::set<std::size_t> alternatives;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.key);
    auto a = adjust_params::from_params(k.key, parse("{}"), nullptr, corvanthel_color::ColorMode::Rgb);
    ASSERT_TRUE(a) << error_text(a);
    EXPECT_TRUE(alternatives.insert(a->kind.index()).second);
    // Ties the order of the variant's alternatives to the table of keys: moving an alternative
    // without moving its key makes this fail. The cast matches the small number the lookup takes.
    EXPECT_EQ(commands::adjustment_kind(static_cast<std::uint8_t>(a->kind.index())), k.key);
    EXPECT_EQ(commands::adjustment_label(*a), k.label);
  }
  // An adjustment with no kind key of its own still gets a usable, general label.
  EXPECT_EQ(commands::adjustment_label(Adjustment{Adjustment::Unsupported{}}), "Adjustment");
}

// Desaturate is Hue/Saturation at saturation -100 over the six default hue ranges.
TEST(AdjustmentCmdsTest, DesaturateIsHueSaturationAtLowestSaturation) {
  // Starts from the default record and sets only the saturation and the range bounds, so each
  // remaining field must be at its default in the command's adjustment too.
  Adjustment::HueSaturation want;
  want.saturation = -100.0f;
  // Each row is the one before moved by 60 degrees, and neighbours overlap by 30: the first ends
  // at 45 where the second began at 15. The first row starts at -45 and not at 315; the comparison
  // is exact, so the same angle written the other way would not match.
  const std::array<std::array<float, 4>, 6> bounds = {
      {{-45, -15, 15, 45}, {15, 45, 75, 105}, {75, 105, 135, 165}, {135, 165, 195, 225}, {195, 225, 255, 285},
       {255, 285, 315, 345}}};
  for (std::size_t i = 0; i < 6; ++i) want.ranges[i].bounds = bounds[i];
  EXPECT_EQ(commands::desaturate_adjustment(), Adjustment{want});
}

TEST(AdjustmentCmdsTest, NewAdjustmentLayers) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  // Noted before the command runs, because the new layer becomes the active one.
  const LayerId below = *s.active_doc()->active_layer();
  const json::Value first = run(s, "layer.newAdjustmentLayer.levels", "{}");
  // The command returns the id of the layer it made, so callers need not search for it.
  const LayerId id{first.find("layer")->as_uint()};
  const Document& doc = *s.active_doc()->doc;
  EXPECT_EQ(doc.layers.back().id, id);
  EXPECT_EQ(doc.layers.back().name, "Levels 1");
  // The new layer goes directly above the layer that was active, so it acts on that layer and
  // those below.
  EXPECT_EQ(doc.layers[doc.layers.size() - 2].id, below);
  EXPECT_EQ(s.active_doc()->active_layer(), id);
  EXPECT_EQ(s.active_doc()->history.current_label(), "New Levels Layer");
  run(s, "layer.newAdjustmentLayer.levels", "{}");
  // Read again through the session: the second command has changed the document, and the reference
  // taken above belongs to the earlier state.
  EXPECT_EQ(s.active_doc()->doc->layers.back().name, "Levels 2");
  // CMYK documents read the per-channel keys of CMYK.
  Session c;
  run(c, "file.new", R"({"mode": "cmyk", "width": 8, "height": 8})");
  run(c, "layer.newAdjustmentLayer.brightnessContrast", R"({"brightness": 10})");
  EXPECT_EQ(c.active_doc()->doc->layers.back().name, "Brightness/Contrast 1");
  run(c, "layer.newAdjustmentLayer.curves", R"({"cyan": [[0, 0], [255, 200]]})");
  // Two variants are nested here: the layer's content holds an Adjustment, whose kind holds the
  // Curves. The inner lookup gives a null pointer for another kind, which the assertion catches
  // before it is used.
  const auto* curves = std::get_if<Adjustment::Curves>(
      &std::get<Adjustment>(c.active_doc()->doc->layers.back().content.kind).kind);
  ASSERT_NE(curves, nullptr);
  // The tone space was not among the parameters; it follows from the document's mode.
  EXPECT_EQ(curves->space, adj::ToneSpace::Cmyk);
  // Parameter errors come back unchanged and before the document check.
  Session none;
  // Through dispatch the missing document is reported first and the bad gamma is never read.
  EXPECT_EQ(
      run_error(none, "layer.newAdjustmentLayer.levels", R"({"gamma": "x"})"),
      "command `layer.newAdjustmentLayer.levels` is not available right now: no document open");
  // A direct call has no command id to take the kind from, so the context must carry it.
  RunCtx levels;
  levels.kind = "levels";
  RunCtx sharpen;
  sharpen.kind = "sharpen";
  // Called directly, the routine reads the parameters before it looks for a document, so here the
  // bad gamma is what gets reported.
  auto r = commands::new_adjustment_layer(none, parse(R"({"gamma": "x"})"), levels);
  EXPECT_EQ(error_text(r),
            "invalid parameters for `adjustment `levels``: `gamma` must be a number");
  r = commands::new_adjustment_layer(none, parse("{}"), sharpen);
  EXPECT_EQ(error_text(r),
            "invalid parameters for `adjustment`: unknown adjustment kind `sharpen`");
  // With a known kind and valid parameters, the missing document is the only reason left to fail.
  r = commands::new_adjustment_layer(none, parse("{}"), levels);
  EXPECT_EQ(error_text(r), "no active document");
}

TEST(AdjustmentCmdsTest, SetAdjustmentMergesOrResets) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  const LayerId pixels = *s.active_doc()->active_layer();
  const json::Value made =
      run(s, "layer.newAdjustmentLayer.exposure", R"({"exposure": 1.5, "gamma": 2})");
  const std::uint64_t id = made.find("layer")->as_uint();
  // Looks the layer up in the current document on each call and returns a copy, because every edit
  // may put a new document in place.
  const auto current = [&] {
    return std::get<Adjustment>(s.active_doc()->doc->layer(LayerId{id})->content.kind);
  };
  // Only the offset is given, so exposure 1.5 and gamma 2 are kept from the layer's present
  // adjustment.
  run(s, "layer.setAdjustment", R"({"layer": )" + std::to_string(id) + R"(, "offset": 0.25})");
  EXPECT_EQ(current(), (Adjustment{Adjustment::Exposure{1.5f, 0.25f, 2.0f}}));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Modify Adjustment");
  // With no parameter besides the layer id there is nothing to merge, and the adjustment goes back
  // to its defaults. A caller that wants to leave the layer as it is must not send this.
  run(s, "layer.setAdjustment", R"({"layer": )" + std::to_string(id) + "}");
  EXPECT_EQ(current(), (Adjustment{Adjustment::Exposure{0.0f, 0.0f, 1.0f}}));
  // Live edits with one "coalesce" key make one step.
  const std::size_t steps = s.active_doc()->history.entries().size();
  // Without a "layer" the command takes the active one, which is still the adjustment layer made
  // above.
  run(s, "layer.setAdjustment", R"({"exposure": 1, "coalesce": "drag"})");
  run(s, "layer.setAdjustment", R"({"exposure": 2, "coalesce": "drag"})");
  EXPECT_EQ(s.active_doc()->history.entries().size(), steps + 1);
  EXPECT_EQ(std::get<Adjustment::Exposure>(current().kind).exposure, 2.0f);
  EXPECT_EQ(
      run_error(s, "layer.setAdjustment", R"({"layer": )" + std::to_string(pixels.value) + "}"),
      "not an adjustment layer");
  EXPECT_EQ(run_error(s, "layer.setAdjustment", R"({"layer": 999999})"),
            "no such layer LayerId(999999)");
  // An adjustment kept from a PSD file is not editable.
  ASSERT_TRUE(s.edit(RunCtx{}, "Kept", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    // Replaces the content in place and keeps the layer's id, so the command below finds the same
    // layer with an adjustment it cannot read or write.
    d.layer_mut(LayerId{id})->content.kind = Adjustment{Adjustment::Unsupported{"blwh", {1, 2}}};
    return json::Value{};
  }));
  EXPECT_EQ(run_error(s, "layer.setAdjustment", R"({"layer": )" + std::to_string(id) + "}"),
            "this adjustment can't be edited (kept as imported)");
}

TEST(AdjustmentCmdsTest, GeneratedRecords) {
  std::size_t i = 0;
  // Finds the start of the generated block by its first id, so records added before the block do
  // not disturb the test.
  for (; i < command_specs().size(); ++i)
    if (command_specs()[i].id == "layer.newAdjustmentLayer.brightnessContrast") break;
  // Sixteen kinds with two records each make 32, and i + 32 may equal the table's size at most. If
  // the id was not found, i is the size itself and the test stops here before indexing past the
  // end.
  ASSERT_LT(i + 32, command_specs().size() + 1);
  // Records come in pairs, the layer command first: kind 0 is at i and i + 1, kind 1 at i + 2 and
  // i + 3.
  for (std::size_t k = 0; k < ADJUSTMENT_COMMANDS.size(); ++k) {
    const CommandSpec& layer = command_specs()[i + 2 * k];
    const CommandSpec& image = command_specs()[i + 2 * k + 1];
    const std::string key(ADJUSTMENT_COMMANDS[k].key);
    EXPECT_EQ(layer.id, "layer.newAdjustmentLayer." + key);
    EXPECT_EQ(image.id, "image.adjustments." + key);
    EXPECT_EQ(layer.label, ADJUSTMENT_COMMANDS[k].label);
    EXPECT_EQ(image.params, ADJUSTMENT_COMMANDS[k].params);
    EXPECT_EQ(std::vector<std::string_view>(layer.menu.begin(), layer.menu.end()),
              (std::vector<std::string_view>{"Layer", "New Adjustment Layer"}));
    EXPECT_EQ(std::vector<std::string_view>(image.menu.begin(), image.menu.end()),
              (std::vector<std::string_view>{"Image", "Adjustments"}));
    // Shortcuts belong to the image commands only; the same keys on both records of a pair would
    // clash.
    EXPECT_EQ(layer.shortcut, std::nullopt);
    EXPECT_TRUE(layer.mutating && image.mutating);
  }
  const struct {
    const char* id;
    std::optional<std::string_view> shortcut;
  } shortcuts[] = {{"image.adjustments.levels", "Cmd+L"},
                   {"image.adjustments.curves", "Cmd+M"},
                   {"image.adjustments.invert", "Cmd+I"},
                   {"image.adjustments.hueSaturation", "Cmd+U"},
                   {"image.adjustments.colorBalance", "Cmd+B"},
                   {"image.adjustments.blackWhite", "Cmd+Alt+Shift+B"},
                   {"image.adjustments.exposure", std::nullopt},
                   {"layer.newAdjustmentLayer.invert", std::nullopt}};
  // Commands are looked up by id here, so the check does not depend on their place in the table.
  for (const auto& c : shortcuts) EXPECT_EQ(commands::find(c.id)->shortcut, c.shortcut) << c.id;
}

TEST(AdjustParamsTest, ReadsKindsWithRangesAndErrors) {
  using adjust_params::from_params;
  // Parses the text and supplies the usual base and mode, so each check names only what it is
  // about.
  const auto read = [](std::string_view kind, std::string_view params,
                       const Adjustment* base = nullptr, ColorMode mode = ColorMode::Rgb) {
    return from_params(kind, parse(params), base, mode);
  };
  // The level is rounded to a whole step before it is stored as a fraction: 100.4 becomes 100/255.
  EXPECT_EQ(*read("threshold", R"({"level": 100.4})"),
            (Adjustment{Adjustment::Threshold{100.0f / 255.0f}}));
  // Values out of range are clamped and not refused: 1000 levels become 255.
  EXPECT_EQ(*read("posterize", R"({"levels": 1000})"), (Adjustment{Adjustment::Posterize{255}}));
  // The present contrast stops at -50, so -90 is clamped; the legacy form below accepts the same
  // -90 unchanged.
  EXPECT_EQ(*read("brightnessContrast", R"({"contrast": -90})"),
            (Adjustment{Adjustment::BrightnessContrast{0, -50, false}}));
  EXPECT_EQ(*read("brightnessContrast", R"({"contrast": -90, "legacy": true})"),
            (Adjustment{Adjustment::BrightnessContrast{0, -90, true}}));
  // Levels: the input white is kept two above the input black; values stored over 255.
  const auto levels =
      std::get<Adjustment::Levels>(read("levels", R"({"inBlack": 200, "inWhite": 100})")->kind);
  EXPECT_FLOAT_EQ(levels.master.in_black, 200.0f / 255.0f);
  EXPECT_FLOAT_EQ(levels.master.in_white, 202.0f / 255.0f);
  // Curves: sorted, near inputs merged, the composite in "points".
  const auto curves = std::get<Adjustment::Curves>(
      read("curves", R"({"points": [[255, 255], [0, 10], [0.2, 50]]})")->kind);
  // Sorted by input, the points are (0, 10), (0.2, 50) and (255, 255). The second lies too close
  // to the first and is dropped, so the output of 10 stays, stored as 10/255.
  EXPECT_EQ(curves.master, (std::vector<adj::CurvePoint>{{0, 10.0f / 255.0f}, {1, 1}}));
  // Photo filter presets and density.
  const auto pf = std::get<Adjustment::PhotoFilter>(
      read("photoFilter", R"({"filter": "sepia", "density": 50})")->kind);
  EXPECT_EQ(pf.color, (adj::Rgb{172.0f / 255.0f, 122.0f / 255.0f, 51.0f / 255.0f}));
  // Density is given in percent and stored as a fraction.
  EXPECT_FLOAT_EQ(pf.density, 0.5f);
  // The base keeps what the parameters leave out.
  const Adjustment base{Adjustment::Vibrance{30, 40}};
  // Vibrance 30 comes from the base, while the saturation given replaces the base's 40.
  EXPECT_EQ(*read("vibrance", R"({"saturation": 5})", &base),
            (Adjustment{Adjustment::Vibrance{30, 5}}));
  // A base of another kind is ignored.
  EXPECT_EQ(*read("exposure", "{}", &base), (Adjustment{Adjustment::Exposure{0, 0, 1}}));
  const struct {
    const char* kind;
    const char* params;
    // The whole message is compared, so a change of wording has to be made here too. A known kind
    // is named inside the quoted subject, while an unknown kind is named only in the reason, and
    // Color Lookup uses its bare name.
    const char* error;
  } errors[] = {
      {"levels", "[1]", "invalid parameters for `adjustment `levels``: params must be an object"},
      {"blur", "{}", "invalid parameters for `adjustment`: unknown adjustment kind `blur`"},
      {"exposure", R"({"gamma": true})",
       "invalid parameters for `adjustment `exposure``: `gamma` must be a number"},
      {"colorBalance", R"({"preserveLuminosity": 1})",
       "invalid parameters for `adjustment `colorBalance``: `preserveLuminosity` must be true or "
       "false"},
      {"colorBalance", R"({"shadows": [1, 2]})",
       "invalid parameters for `adjustment `colorBalance``: `shadows` must be an array of 3 "
       "numbers"},
      {"hueSaturation", R"({"reds": 3})",
       "invalid parameters for `adjustment `hueSaturation``: `reds` must be an object"},
      {"curves", R"({"points": [[0, 0]]})",
       "invalid parameters for `adjustment `curves``: `points` must be an array of 2..=19 [input, "
       "output] pairs in "
       "0..255"},
      {"photoFilter", R"({"filter": "pink"})",
       "invalid parameters for `adjustment `photoFilter``: unknown filter `pink`"},
      {"blackWhite", R"({"tintColor": "#12"})",
       "invalid parameters for `adjustment `blackWhite``: `tintColor` must be \"#rrggbb\" or [r, "
       "g, b] in 0..1"},
      {"gradientMap", R"({"stops": [[0, "#000000"]]})",
       "invalid parameters for `adjustment `gradientMap``: `stops` must be an array of 2..=64 "
       "[location 0..1, colour] "
       "pairs"},
      {"colorLookup", R"({"lut": "sunset"})",
       "invalid parameters for `colorLookup`: unknown look `sunset` (built-ins: warm, cool, "
       "tealOrange, bleachBypass, "
       "fadedFilm, dayForNight, monoContrast, crossProcess)"},
  };
  for (const auto& e : errors)
    EXPECT_EQ(error_text(read(e.kind, e.params)), e.error) << e.kind << " " << e.params;
}

TEST(AdjustParamsTest, ColorLookupSources) {
  using adjust_params::from_params;
  // Drops the error text and keeps only the lookup, so a failed read shows up as an empty optional
  // in the assertions below.
  const auto lookup = [](std::string_view params) {
    auto r = from_params("colorLookup", parse(params), nullptr, ColorMode::Rgb);
    return r ? std::optional<Adjustment::ColorLookup>(std::get<Adjustment::ColorLookup>(r->kind))
             : std::nullopt;
  };
  const auto warm = lookup(R"({"lut": "warm", "interpolation": "tetrahedral", "dither": true})");
  ASSERT_TRUE(warm);
  EXPECT_EQ(warm->name, "Warm Filter");
  EXPECT_GE(warm->size, 2u);
  EXPECT_TRUE(warm->tetrahedral && warm->dither);
  const auto none = lookup(R"({"lut": "none"})");
  ASSERT_TRUE(none);
  // "none" is a valid choice and not an error: it gives a lookup of size 0 with no table, so code
  // that applies a lookup must allow for a null table.
  EXPECT_EQ(none->size, 0u);
  EXPECT_FALSE(none->lut);
  // A .cube text under "data", named by "fileName".
  std::string cube = "LUT_3D_SIZE 2\n";
  // A .cube file lists its entries with red changing fastest, so red is the innermost loop.
  // Writing 1 - r flips red and leaves green and blue as they are.
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) cube += fmt::format("{} {} {}\n", 1 - r, g, b);
  json::Value data =
      json::Object{{"data", json::Value(cube)}, {"fileName", json::Value("dir/flip.cube")}};
  // Read directly and not through the helper above, so that a failure can print its error text.
  auto flipped = from_params("colorLookup", data, nullptr, ColorMode::Rgb);
  ASSERT_TRUE(flipped) << error_text(flipped);
  const auto& table = std::get<Adjustment::ColorLookup>(flipped->kind);
  // Only the last part of the given name is kept; the folder is dropped.
  EXPECT_EQ(table.name, "flip.cube");
  EXPECT_EQ(table.size, 2u);
  // The first entry is for black input and reads "1 0 0" because red is flipped; a table without
  // the flip would start with 0.
  EXPECT_EQ(table.lut->at(0), 1.0f);
  // Files that cannot be read, among them anything but a regular file.
  for (const char* path : {"/nonexistent/look.cube", "/dev/zero", "/"}) {
    json::Value p = json::Object{{"file", json::Value(path)}};
    EXPECT_EQ(error_text(from_params("colorLookup", p, nullptr, ColorMode::Rgb)),
              std::string("invalid parameters for `colorLookup`: can't read ") + path);
  }
}

TEST(SurfacePixelsTest, FillClearAndAdjustEdges) {
  using pixels::fill_surface;
  const PixelFormat f32{ColorMode::Rgb, SampleType::F32, true};
  // A float mask holds 0.5 and 0.25 exactly, which lets several checks below compare without
  // tolerance.
  Surface mask = Surface(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  mask.fill_rect({0, 0, 4, 4}, std::vector<float>{0.5f});
  // Opaque red at t = 0.5 over transparency: red at alpha 0.5; with keep-alpha nothing shows.
  Surface a(f32);
  // The last argument tells whether the surface's alpha is kept. Colour is not multiplied by
  // alpha, so red stays 1 while only alpha takes the mask's 0.5.
  fill_surface(a, {0, 0, 4, 4}, {1, 0, 0, 1}, mask, false);
  EXPECT_EQ(a.rgba(1, 1), (Rgba{1, 0, 0, 0.5f}));
  Surface b(f32);
  // The surface starts fully transparent, and keeping its alpha leaves it at 0 whatever the fill
  // colour is.
  fill_surface(b, {0, 0, 4, 4}, {1, 0, 0, 1}, mask, true);
  EXPECT_EQ(b.rgba(1, 1)[3], 0.0f);
  // A fill colour of alpha 0 keeps alpha and colour.
  Surface c(f32);
  c.fill_rect({0, 0, 4, 4}, std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f});
  // The surface keeps alpha 0.8 after this fill, and the clearing steps further down build on that
  // value.
  fill_surface(c, {0, 0, 4, 4}, {1, 0, 0, 0}, std::nullopt, false);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(c.rgba(2, 2)[i], (Rgba{0.2f, 0.4f, 0.6f, 0.8f})[i], 1e-6f);
  // Clearing through 0.25 keeps 75 % of alpha; without a mask the tiles go.
  Surface quarter = Surface(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  quarter.fill_rect({0, 0, 4, 4}, std::vector<float>{0.25f});
  pixels::clear_surface(c, {0, 0, 4, 4}, quarter);
  // 0.8 × (1 - 0.25) = 0.6.
  EXPECT_FLOAT_EQ(c.rgba(2, 2)[3], 0.6f);
  // Tiles that are cleared whole are removed and not kept as zeros, so the surface counts as empty
  // again.
  pixels::clear_surface(c, {0, 0, 4, 4}, std::nullopt);
  EXPECT_TRUE(c.tiles().empty());
  // Adjusting an empty surface changes nothing.
  Surface empty(f32);
  // There are no content bounds to work on, and the call must return without creating tiles.
  pixels::adjust_surface(empty, Adjustment{Adjustment::Invert{}}, std::nullopt, ColorMode::Rgb);
  EXPECT_TRUE(empty.tiles().empty());
  // Adjusted values blend by the mask's coverage.
  Surface d(f32);
  d.fill_rect({0, 0, 4, 4}, std::vector<float>{0.2f, 0.2f, 0.2f, 1.0f});
  const auto out =
      pixels::adjusted(d, {0, 0, 1, 1}, Adjustment{Adjustment::Invert{}}, mask, ColorMode::Rgb);
  // 0.2 inverts to 0.8, and the mask's 0.5 gives 0.2 + (0.8 - 0.2) × 0.5 = 0.5. Invert does not
  // touch alpha, so it stays 1.
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[3], 1.0f);
}

}  // namespace
}  // namespace adjustment_cmds_test
}  // namespace corvanthel_engine
