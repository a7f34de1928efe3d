// The Edit menu's memory and preset commands through the dispatch: the shared parameter and
// target helpers, the surface fingerprint, Fade after an adjustment (pixels and mask), the Purge
// stages, Define Custom Shape, the Preset Manager and the preset export file.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "corvanthel_compose/effects.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/records/path.hpp"
#include "corvanthel_paint/presets.hpp"
#include "edit/edit_menu_cmds.hpp"
#include "edit/edit_params.hpp"
#include "edit/presets.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace edit_menu_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::vector::Knot;
using corvanthel_doc::vector::Path;
using corvanthel_doc::vector::Subpath;

// Needs an active document. The reference belongs to the document the session holds at this
// moment, so a test that compares states across a command keeps a copy of the Document or of the
// shared pointer instead.
const Document& edit_menu_doc(const Session& s) { return *s.active_doc()->doc; }
// Layers are stored bottom to top, so the last entry is the top layer and index 0 is the
// Background.
const Layer& edit_menu_top(const Session& s) { return edit_menu_doc(s).layers.back(); }

std::array<float, 4> straight_rgba(const Surface& s, std::int32_t x, std::int32_t y) {
  const auto px = s.rgba(x, y);
  return {px[0], px[1], px[2], px[3]};
}

// The tolerance is one 8-bit step (1/255), because a value such as 0.5 has no exact 8-bit form: it
// is stored as 127/255 or 128/255.
void expect_rgba(const std::array<float, 4>& got, const std::array<float, 4>& want) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1.0f / 255.0f) << "channel " << k;
}

// Builds a closed right triangle with corners (x, 0), (x + 10, 0) and (x, 10). Different values of
// x give paths that compare unequal, which is how the tests tell which path a command picked.
Path triangle(double x) {
  Subpath sp;
  sp.closed = true;
  for (auto [px, py] : {std::pair{x, 0.0}, {x + 10, 0.0}, {x, 10.0}}) {
    Knot k;
    k.anchor = {px, py};
    // Control points that lie on their anchor make the sides straight.
    k.in_ctrl = k.anchor;
    k.out_ctrl = k.anchor;
    sp.knots.push_back(k);
  }
  Path p;
  p.subpaths.push_back(sp);
  return p;
}

// ---- helpers ----

// "area" read by its declaration and made a rectangle, as Content-Aware Fill reads it; none when
// the key is absent.
Result<std::optional<Rect>> area_of(const json::Value& params) {
  // The field is optional so that an absent key can be told from a value that was given.
  struct Area {
    std::optional<std::array<double, 4>> area;
  };
  const params::Field<Area> fields[] = {
      params::finite_rect<&Area::area>(edit_menu_cmds::decls::kArea)};
  auto read = params::read<Area>("edit.contentAwareFill", params, fields);
  if (!read) return std::unexpected(std::move(read.error()));
  // An absent key is a successful read with no rectangle, kept apart from the error returned above
  // for a malformed value.
  if (!read->area) return std::optional<Rect>{};
  return std::optional<Rect>(edit_menu_cmds::area_rect(*read->area));
}

// The origin is rounded first, with halves going away from zero, and the size is added afterwards.
// For [10.5, -2.5, 3, 4] the origin becomes (11, -3) and the far corner (11 + 3, -3 + 4) = (14,
// 1); rounding -2.5 + 4 = 1.5 at the end would have given 2.
TEST(EditMenuHelpersTest, RectParamRoundsAndRefuses) {
  struct Case {
    const char* params;
    std::optional<Rect> want;
    const char* error;
  };
  // A negative width counts as zero, elements after the fourth are ignored, and a far edge beyond
  // the 32-bit range stops at 2147483647. Among the refusals, an array with unusable contents and
  // a value that is no array at all, null included, get different messages.
  const Case cases[] = {
      {R"({"area": [10.5, -2.5, 3, 4]})", Rect{11, -3, 14, 1}, nullptr},
      {R"({"area": [0, 0, -5, 10]})", Rect{0, 0, 0, 10}, nullptr},
      {R"({"area": [1, 2, 3, 4, "extra"]})", Rect{1, 2, 4, 6}, nullptr},
      {R"({"area": [2147483600, 0, 1000, 1]})", Rect{2147483600, 0, 2147483647, 1}, nullptr},
      {R"({"area": [1, 2, 3]})", std::nullopt, "`area` must be four finite numbers"},
      {R"({"area": [1, 2, "3", 4]})", std::nullopt, "`area` must be four finite numbers"},
      {R"({"area": "0 0 1 1"})", std::nullopt, "`area` must be [x, y, w, h]"},
      {R"({"area": null})", std::nullopt, "`area` must be [x, y, w, h]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto r = area_of(parse(c.params));
    if (c.want) {
      ASSERT_TRUE(r) << error_text(r);
      EXPECT_EQ(*r, c.want);
    } else {
      EXPECT_EQ(error_text(r),
                std::string("invalid parameters for `edit.contentAwareFill`: ") + c.error);
    }
  }
  // Zero width is enough to make the rectangle empty, even though its height is still 10.
  EXPECT_TRUE((*area_of(parse(R"({"area": [0, 0, -5, 10]})")))->is_empty());
  // Without the key the fill has no area of its own.
  EXPECT_EQ(*area_of(parse("{}")), std::nullopt);
}

TEST(EditMenuHelpersTest, PixelLayerReasonsKindBeforeLock) {
  Session s;
  EXPECT_EQ(to_string(edit_menu_cmds::pixel_layer(s).error()), "no document open");
  Document d = small_document();
  Layer group("Group 1", LayerContent::group());
  // The group is both the wrong kind and fully locked, so the message expected below shows which
  // of the two checks speaks first.
  group.locks.all = true;
  d.layers.push_back(group);
  s.add_document(std::move(d), std::nullopt);
  EXPECT_EQ(to_string(edit_menu_cmds::pixel_layer(s).error()),
            "active layer is a Group layer, not a pixel layer");
  // The Background is locked for transparency and position only: usable.
  ASSERT_TRUE(s.select_layer(edit_menu_doc(s).layers[0].id));
  EXPECT_EQ(*edit_menu_cmds::pixel_layer(s), edit_menu_doc(s).layers[0].id);
  // A pixel lock on the layer itself, and a lock-all flag on an enclosing group.
  auto locked = std::make_shared<Document>(edit_menu_doc(s));
  // Index 0 is the Background, which was accepted a moment ago; the pixel lock is what turns it
  // into a refusal.
  locked->layers.mut(0).locks.pixels = true;
  corvanthel_doc::LayerList inside;
  inside.push_back(pixel_layer("Inner", {0, 0, 2, 2}, {0, 0, 1, 1}));
  // The id is taken here because the list is moved into the group on the next line and cannot be
  // read afterwards.
  const LayerId inner = inside[0].id;
  locked->layers.mut(2) = Layer("Locked Group", LayerContent::group(std::move(inside)));
  locked->layers.mut(2).locks.all = true;
  // Puts the edited copy in place directly, without running a command, and makes the Background
  // the active layer.
  s.active_doc()->replace_doc(locked, locked->layers[0].id);
  EXPECT_EQ(to_string(edit_menu_cmds::pixel_layer(s).error()),
            "the layer \"Background\" is locked");
  // "Inner" sets no lock of its own; the refusal comes from the group around it, yet the message
  // names the layer and not the group.
  ASSERT_TRUE(s.select_layer(inner));
  EXPECT_EQ(to_string(edit_menu_cmds::pixel_layer(s).error()), "the layer \"Inner\" is locked");
}

TEST(EditMenuHelpersTest, ChannelMaskAndAmount) {
  Document d = small_document();
  for (const char* name : {"Alpha 1", "Alpha 2"})
    d.channels.push_back(corvanthel_doc::AlphaChannel{
        name, Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}), std::nullopt,
        corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}, 0.5f,
        corvanthel_doc::ColorIndicates::MaskedAreas});
  // The channel under "channel" read by its declaration, then looked up in the document. A name
  // read is a view into the parameters, so they are kept until the lookup is done.
  const auto channel = [&](const char* value) -> const Surface* {
    const json::Value p = parse(fmt::format(R"({{"channel":{}}})", value));
    const auto given = params::read_index_or_name(p, edit_menu_cmds::decls::kChannel);
    // A value that cannot be read and a value that matches no channel both end as null, so the
    // loop below can check the two kinds together.
    return given ? edit_menu_cmds::channel_mask(d.channels, *given) : nullptr;
  };
  // Indexes count from zero, so 1 is "Alpha 2". That makes 2 out of range in the list below, where
  // "alpha 1" also shows that names are matched by case.
  EXPECT_EQ(channel("1"), &d.channels[1].surface);
  EXPECT_EQ(channel(R"("Alpha 1")"), &d.channels[0].surface);
  for (const char* none : {"-1", "1.5", "true", "2", R"("alpha 1")", "null"})
    EXPECT_EQ(channel(none), nullptr) << none;
  // A string is not converted, so "50" falls back to 100. Numbers pass through as given, even -3:
  // limiting the range is not done by this helper.
  EXPECT_EQ(edit_menu_cmds::f32_or(parse(R"({"amount": "50"})")), 100.0f);
  EXPECT_EQ(edit_menu_cmds::f32_or(parse(R"({"amount": 12.5})")), 12.5f);
  EXPECT_EQ(edit_menu_cmds::f32_or(parse(R"({"amount": -3})")), -3.0f);
}

TEST(EditMenuHelpersTest, FingerprintFollowsSharedTiles) {
  Surface s(kRgba8);
  // A surface without tiles has the fingerprint 0.
  EXPECT_EQ(edit_menu_cmds::surface_fingerprint(s), 0u);
  // Tiles are 256 pixels wide, so 300 columns fill two of them: columns 0 to 255 and 256 to 299.
  s.fill_rect({0, 0, 300, 10}, std::vector<float>{1, 0, 0, 1});
  const Surface snapshot = s;  // shares every tile
  EXPECT_EQ(edit_menu_cmds::surface_fingerprint(snapshot), edit_menu_cmds::surface_fingerprint(s));
  EXPECT_NE(edit_menu_cmds::surface_fingerprint(s), 0u);
  std::vector<float> px = {0, 1, 0, 1};
  // Column 299 lies in the second tile. The write must give `s` a tile of its own there while
  // `snapshot` keeps the old one; one differing tile is enough to change the fingerprint.
  s.write_pixel(299, 0, px);
  EXPECT_NE(edit_menu_cmds::surface_fingerprint(snapshot), edit_menu_cmds::surface_fingerprint(s));
  // The same tile object at another place counts differently.
  Surface moved(kRgba8);
  // Takes the stored tile itself rather than painting equal pixels, so the position is the sole
  // difference between `moved` and `here`.
  moved.set_tile({1, 0}, snapshot.tiles().begin()->second);
  Surface here(kRgba8);
  here.set_tile({0, 0}, snapshot.tiles().begin()->second);
  EXPECT_NE(edit_menu_cmds::surface_fingerprint(moved), edit_menu_cmds::surface_fingerprint(here));
}

// ---- Fade ----

struct FadeTest : ::testing::Test {
  Session s;
  // Starts each test from a new document with no step run yet, so there is no record to fade.
  void SetUp() override { s.add_document(small_document(), std::nullopt); }
  LayerId layer() const { return edit_menu_top(s).id; }
  // Dereferences the raster content, so the top layer must be a pixel layer. Call it again after a
  // command instead of keeping the reference.
  const Surface& pixels() const { return *edit_menu_top(s).content.as_raster(); }
};

// Fade is refused for two different reasons: no fadeable step has been run, or another step has
// followed the one that was recorded.
TEST_F(FadeTest, RefusedWithoutAFadeableStep) {
  EXPECT_EQ(run_error(s, "edit.fade"),
            "command `edit.fade` is not available right now: nothing to fade");
  run(s, "image.adjustments.invert");
  // No reason returned means the command is enabled.
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value{}), std::nullopt);
  // Renaming is a step that cannot be faded, and it comes between the invert and the fade, so the
  // second reason is given.
  run(s, "layer.setProps", R"({"name": "Renamed"})");
  EXPECT_EQ(run_error(s, "edit.fade"),
            "command `edit.fade` is not available right now: Fade is only available right after a "
            "filter, "
            "adjustment or painting step");
}

TEST_F(FadeTest, NormalHalfwayMixesBeforeAndAfterAndUndoes) {
  run(s, "image.adjustments.invert");  // red (1, 0, 0) becomes cyan (0, 1, 1)
  // Holds the inverted document, not the original. Undoing the fade has to land exactly here,
  // which shows that Fade adds a step of its own and leaves the invert in place.
  const auto before = s.active_doc()->doc;
  const json::Value r = run(s, "edit.fade", R"({"opacity": 50, "mode": "normal"})");
  EXPECT_EQ(json::write_compact(r), R"({"faded":"Invert","mode":"Normal","opacity":50.0})");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Fade Invert");
  // Halfway from red (1, 0, 0) to cyan (0, 1, 1) is 0.5 in all three colour channels, while alpha
  // stays 1.
  expect_rgba(straight_rgba(pixels(), 5, 5), {0.5f, 0.5f, 0.5f, 1});
  expect_rgba(straight_rgba(pixels(), 20, 20), {0, 0, 0, 0});  // transparent before and after
  // A full copy, because undo and redo change which document the session holds.
  const Document after = edit_menu_doc(s);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(edit_menu_doc(s), *before);
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(edit_menu_doc(s), after);
  // The fade's own step made the record stale.
  EXPECT_TRUE(s.disabled_reason_with("edit.fade", json::Value{}).has_value());
}

TEST_F(FadeTest, OpacityAndModeReadings) {
  struct Case {
    const char* params;
    std::array<float, 4> want;  // at (5, 5): before red, after cyan
  };
  // Opacity is a percentage limited to 0 to 100, so -5 acts as 0 and 150 as 100; the string "50"
  // counts as not given and leaves the full 100. For multiply at 50, the blend of red and cyan is
  // 0, so the red channel is 1 + 0.5 × (0 - 1) = 0.5.
  const Case cases[] = {
      {R"({"opacity": 0})", {1, 0, 0, 1}},
      {R"({"opacity": -5})", {1, 0, 0, 1}},
      {R"({"opacity": 150})", {0, 1, 1, 1}},
      {R"({"opacity": "50"})", {0, 1, 1, 1}},
      // Multiply of cyan over red is black at full opacity; halfway it is dark red.
      {R"({"mode": "multiply"})", {0, 0, 0, 1}},
      {R"({"mode": "multiply", "opacity": 50})", {0.5f, 0, 0, 1}},
      // Screen of cyan over red is white.
      {R"({"mode": "Screen"})", {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // A new session per case, because a fade uses up the record and the next case must start again
    // from red over cyan.
    Session t;
    t.add_document(small_document(), std::nullopt);
    run(t, "image.adjustments.invert");
    run(t, "edit.fade", c.params);
    expect_rgba(straight_rgba(*edit_menu_top(t).content.as_raster(), 5, 5), c.want);
  }
  run(s, "image.adjustments.invert");
  EXPECT_EQ(run_error(s, "edit.fade", R"({"mode": "dodge"})"),
            "invalid parameters for `edit.fade`: unknown blend mode");
  // A refusal leaves the record usable; each fade needs a fresh step.
  const std::pair<const char*, const char*> modes[] = {{"Soft Light", "Soft Light"},
                                                       {"softLight", "Soft Light"},
                                                       {"soft-light", "Soft Light"},
                                                       {"linearBurn", "Linear Burn"}};
  // Mode names are accepted as labels, in camel case and with hyphens, and the result reports the
  // label. Opacity 0 keeps the pixels out of the question, and the invert at the end of the body
  // supplies the fresh step the next round needs.
  for (const auto& [asked, label] : modes) {
    EXPECT_EQ(run(s, "edit.fade", fmt::format(R"({{"mode": "{}", "opacity": 0}})", asked))
                  .find("mode")
                  ->as_string(),
              label);
    run(s, "image.adjustments.invert");
  }
}

TEST_F(FadeTest, MaskStepFadesTheMask) {
  auto with_mask = std::make_shared<Document>(edit_menu_doc(s));
  corvanthel_doc::LayerMask mask = corvanthel_doc::LayerMask::reveal_all();
  // Inverting 0.8 gives 0.2, two values far enough apart for a partial fade to be seen beyond the
  // 8-bit tolerance.
  mask.surface.fill_rect({0, 0, 16, 16}, std::vector<float>{0.8f});
  with_mask->layers.mut_back().mask = mask;
  s.active_doc()->replace_doc(with_mask, layer());
  run(s, "image.adjustments.invert", R"({"target": "mask"})");
  EXPECT_NEAR(value_at(edit_menu_top(s).mask->surface, 3, 3), 0.2f, 1.0f / 255.0f);
  // Copied after the invert and before the fade, so that the layer content can be compared at the
  // end.
  const Document pixels_before = edit_menu_doc(s);
  ASSERT_TRUE(s.fade);
  // The record notes that the step changed the mask; the fade below passes no target and still has
  // to work on the mask.
  EXPECT_TRUE(s.fade->mask);
  run(s, "edit.fade", R"({"opacity": 25})");
  // The mask goes three quarters of the way back: 0.8 + 0.25 × (0.2 − 0.8); the pixels stay.
  EXPECT_NEAR(value_at(edit_menu_top(s).mask->surface, 3, 3), 0.65f, 1.0f / 255.0f);
  EXPECT_EQ(edit_menu_top(s).content, pixels_before.layers.back().content);
}

TEST(FadeSurfaceTest, SingleChannelFadesAsNormalWhateverTheMode) {
  const PixelFormat gray{ColorMode::Grayscale, SampleType::F32, false};
  Surface before(gray), after(gray);
  // The mix is 0.2 + 0.5 × (1.0 - 0.2) = 0.6. Had Multiply been applied, the blend would be 0.2 ×
  // 1.0 = 0.2 and the result would stay at 0.2, so the expected value tells the two apart.
  before.fill_rect({0, 0, 2, 1}, std::vector<float>{0.2f});
  after.fill_rect({0, 0, 2, 1}, std::vector<float>{1.0f});
  // `after` is both input and output: the faded pixels are written over it.
  edit_menu_cmds::fade_surface(before, after, {0, 0, 2, 1},
                               corvanthel_color::blend::BlendMode::Multiply, 0.5f);
  EXPECT_FLOAT_EQ(value_at(after, 1, 0), 0.6f);
  // An empty region changes nothing.
  Surface untouched = after;
  // At opacity 0 a fade over the real area would bring back 0.2, so equality with `after` shows
  // that the empty rectangle was respected.
  edit_menu_cmds::fade_surface(before, untouched, {}, corvanthel_color::blend::BlendMode::Normal,
                               0.0f);
  EXPECT_EQ(untouched, after);
}

TEST(FadeSurfaceTest, AlphaWeightedMixAndTransparentColourZero) {
  Surface before(kRgba8), after(kRgba8);
  before.fill_rect({0, 0, 1, 1}, std::vector<float>{1, 0, 0, 1});
  after.fill_rect({0, 0, 1, 1}, std::vector<float>{0, 0, 1, 0});  // erased: blue at alpha 0
  // The second pixel is green at alpha 0 on both sides. Its mixed alpha is 0 as well, so there is
  // nothing to divide the colour by, and the result is expected to be all zeros instead of the
  // hidden green.
  before.fill_rect({1, 0, 2, 1}, std::vector<float>{0, 1, 0, 0});
  after.fill_rect({1, 0, 2, 1}, std::vector<float>{0, 1, 0, 0});
  edit_menu_cmds::fade_surface(before, after, {0, 0, 2, 1},
                               corvanthel_color::blend::BlendMode::Normal, 0.5f);
  // F = 1 + 0.5 × (0 − 1) = 0.5; colour = (1 × red + 0.5 × (0 − red)) / 0.5 = red.
  expect_rgba(straight_rgba(after, 0, 0), {1, 0, 0, 0.5f});
  expect_rgba(straight_rgba(after, 1, 0), {0, 0, 0, 0});
}

// ---- Purge ----

TEST(PurgeTest, UndoDropsTheNewestStepAndTheRedoSteps) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  // Three inverts and one undo leave two steps in the past and one in the future, so the purge has
  // something to drop on both sides.
  for (int i = 0; i < 3; ++i) run(s, "image.adjustments.invert");
  ASSERT_TRUE(s.undo());  // two undo steps, one redo step
  ASSERT_EQ(s.active_doc()->history.past().size(), 2u);
  const Document current = edit_menu_doc(s);
  // Drops one past step and the whole future, while the current document stays as it is.
  const json::Value r = run(s, "edit.purge.undo");
  EXPECT_EQ(s.active_doc()->history.past().size(), 1u);
  EXPECT_TRUE(s.active_doc()->history.future().empty());
  EXPECT_EQ(edit_menu_doc(s), current);
  EXPECT_EQ(r.find("message")->as_string(), "purged undo");
  // The dropped undo and redo steps each held one inverted tile of "Layer 1" (256 × 256 RGBA
  // 8-bit); the tile of "Open" is still held.
  EXPECT_EQ(r.find("bytes")->as_uint(), 2u * 256u * 256u * 4u);
}

TEST(PurgeTest, StagesReasonsAndResults) {
  Session s;
  // With no document open, the undo, clipboard and histories stages are refused, each with its own
  // reason. The video cache stage runs all the same and reports an empty list.
  EXPECT_EQ(run_error(s, "edit.purge.undo"),
            "command `edit.purge.undo` is not available right now: nothing to purge");
  EXPECT_EQ(run_error(s, "edit.purge.clipboard"),
            "command `edit.purge.clipboard` is not available right now: the clipboard is empty");
  EXPECT_EQ(run_error(s, "edit.purge.histories"),
            "command `edit.purge.histories` is not available right now: no history to purge");
  EXPECT_EQ(json::write_compact(run(s, "edit.purge.videoCache")),
            R"x({"bytes":0,"message":"nothing to purge (no video layers)","purged":[]})x");
  // Two documents, only the second with history, the first active.
  s.add_document(small_document(), std::nullopt);
  s.add_document(small_document(), std::nullopt);
  run(s, "image.adjustments.invert");
  run(s, "document.activate", R"({"document": 0})");
  // The undo stage looks at the active document alone, and that one has no history; the steps of
  // the other document do not enable it.
  EXPECT_TRUE(run_error(s, "edit.purge.undo").ends_with("nothing to purge"));
  EXPECT_EQ(run(s, "edit.purge.histories").find("message")->as_string(), "purged histories");
  // The histories stage reaches all open documents, including the one that is not active.
  for (const DocState& d : s.documents)
    EXPECT_TRUE(d.history.past().empty() && d.history.future().empty());
  // A copied style alone: the clipboard stage runs and frees nothing.
  run(s, "layer.layerStyle.copyLayerStyle");
  EXPECT_EQ(json::write_compact(run(s, "edit.purge.clipboard")),
            R"({"bytes":0,"message":"purged clipboard","purged":["clipboard"]})");
  // The copied style is gone although the stage reported 0 bytes, so the byte count does not tell
  // whether something was cleared.
  EXPECT_FALSE(s.copied_style);
}

TEST(PurgeTest, AllWithOneStepNamesUndoAloneAndForgetsFade) {
  // The effect cache is the process's: tests that ran before in this executable may have left
  // entries in it, which "all" would name too.
  corvanthel_compose::effects::purge_effect_cache();
  Session s;
  s.add_document(small_document(), std::nullopt);
  run(s, "image.adjustments.invert");
  ASSERT_TRUE(s.fade);
  // The undo stage drops the single step there is, which leaves the histories stage with nothing
  // to do, so it is not named in the message.
  const json::Value r = run(s, "edit.purge.all");
  EXPECT_EQ(r.find("message")->as_string(), "purged undo");
  // The fade record goes along with the purge, so the refusal below is "nothing to fade" and not
  // the one for a step that came too late.
  EXPECT_FALSE(s.fade);
  EXPECT_EQ(run_error(s, "edit.fade"),
            "command `edit.fade` is not available right now: nothing to fade");
}

// ---- custom shapes and presets ----

TEST(CustomShapeTest, PathChoiceNamesAndReplacement) {
  Session s;
  Document d = small_document();
  // An empty work path is treated as no path: asking for "work" fails below, and the default
  // choice passes over it.
  d.work_path = Path{};  // empty: not a candidate
  // Two saved paths share the name "A". The lookup settles on the first, which is empty, so the
  // request fails although the second holds a triangle.
  d.paths.push_back({"A", Path{}, {}});
  d.paths.push_back({"A", triangle(5), {}});
  d.paths.push_back({"Logo", triangle(1), {}});
  s.add_document(std::move(d), std::nullopt);
  EXPECT_EQ(run_error(s, "edit.defineCustomShape", R"({"path": "work"})"),
            "invalid parameters for `edit.defineCustomShape`: no such path");
  EXPECT_EQ(run_error(s, "edit.defineCustomShape", R"({"path": "A"})"),
            "invalid parameters for `edit.defineCustomShape`: no such path");
  // A name made of spaces counts as not given, and the shape gets a numbered name: count 0 plus
  // one.
  EXPECT_EQ(json::write_compact(run(s, "edit.defineCustomShape", R"({"name": "   "})")),
            R"({"count":1,"name":"Shape 1"})");
  EXPECT_EQ(edit_menu_cmds::custom_shapes(s)[0].path, triangle(1));  // the last saved path
  // Spaces around a given name are trimmed, so this is stored as "Star".
  run(s, "edit.defineCustomShape", R"({"name": " Star ", "path": "Logo"})");
  // Defining a name that exists replaces that shape, so the count stays at 2.
  EXPECT_EQ(json::write_compact(run(s, "edit.defineCustomShape", R"({"name": "Shape 1"})")),
            R"({"count":2,"name":"Shape 1"})");
  // "Star" is still at index 1, so the replaced "Shape 1" kept its place at the front and was not
  // moved to the end.
  EXPECT_EQ(edit_menu_cmds::custom_shapes(s)[1].name, "Star");
  // "Shape 3" (count plus one) when two exist.
  EXPECT_EQ(run(s, "edit.defineCustomShape").find("name")->as_string(), "Shape 3");
}

TEST(CustomShapeTest, VectorMaskOfAShapeLayerWithAnEmptyPath) {
  Document d = small_document();
  // The shape's own path is left empty, so the triangle can come from nowhere but the vector mask.
  corvanthel_doc::vector::ShapeLayer shape;
  Layer layer("Shape 1", LayerContent(std::move(shape)));
  layer.vector_mask = corvanthel_doc::vector::VectorMask{triangle(7)};
  d.layers.push_back(layer);
  EXPECT_EQ(edit_menu_cmds::current_path(d, d.layers.back().id, std::nullopt), triangle(7));
  // Without an active layer the vector mask is not consulted, and this document adds no path that
  // could stand in for it.
  EXPECT_EQ(edit_menu_cmds::current_path(d, std::nullopt, std::nullopt), std::nullopt);
}

TEST(CustomShapeTest, ListReaderTakesBothForms) {
  // Writes the path with the engine's own record writer, so both list forms carry exactly the same
  // path text.
  const std::string path = json::write_compact(records::to_json(triangle(0)));
  auto objects =
      edit_menu_cmds::read_custom_shapes(parse(R"([{"name": "Arrow", "path": )" + path + "}]"));
  // The second form gives each shape as a pair, with the name first and the path second, and must
  // read to the same list.
  auto arrays = edit_menu_cmds::read_custom_shapes(parse(R"([["Arrow", )" + path + "]]"));
  ASSERT_TRUE(objects) << to_string(objects.error());
  ASSERT_TRUE(arrays) << to_string(arrays.error());
  EXPECT_EQ(*objects, *arrays);
  EXPECT_EQ(edit_menu_cmds::read_custom_shapes(parse(R"([{"name": "Arrow"}])")).error(),
            EngineError::failed("missing field `path`"));
  // An entry that is neither an object nor an array is refused.
  EXPECT_FALSE(edit_menu_cmds::read_custom_shapes(parse("[5]")));
}

struct PresetsTest : ::testing::Test {
  Session s;
  void SetUp() override {
    // Replaces the session's library with a small known one. "Soft" appears twice to test lookup
    // by name, and "Hard" is marked as built-in to test renaming and export.
    edit_menu_cmds::Presets p;
    for (const char* name : {"Soft", "Hard", "Soft", "Chalk"})
      p.brushes.push_back({name, "", {}, false});
    p.brushes[1].builtin = true;
    for (const char* name : {"Dots", "Grid", "Wood"})
      p.patterns.emplace_back(name, Surface(kRgba8), 1u, 1u);
    p.shapes.push_back({"Arrow", triangle(0)});
    edit_menu_cmds::set_presets(s, std::move(p));
  }
};

TEST_F(PresetsTest, ManagerListsRenamesDeletesAndMoves) {
  EXPECT_EQ(
      json::write_compact(run(s, "edit.presets.presetManager", "{}")),
      R"({"brushes":["Soft","Hard","Soft","Chalk"],"customShapes":["Arrow"],"patterns":["Dots","Grid","Wood"]})");
  // Read after the listing and before the first edit, so that the counts below cover edits alone.
  const auto revision = s.tool.presets_revision;
  EXPECT_EQ(
      json::write_compact(run(
          s, "edit.presets.presetManager",
          R"({"action": "rename", "kind": "brushes", "name": "Soft", "newName": " Airbrush "})")),
      R"({"brushes":["Airbrush","Hard","Soft","Chalk"]})");
  EXPECT_EQ(s.tool.presets_revision, revision + 1);
  // The index wins over the name; a negative or fractional index counts as absent.
  run(s, "edit.presets.presetManager",
      R"({"action": "rename", "kind": "brushes", "index": 1, "name": "Chalk", "newName": "Ink"})");
  // Index 1 was "Hard", the built-in brush; renaming it to "Ink" also clears the built-in mark.
  // "Chalk", named in the same request, is untouched.
  EXPECT_FALSE(edit_menu_cmds::presets_of(s).brushes[1].builtin);
  run(s, "edit.presets.presetManager",
      R"({"action": "delete", "kind": "brushes", "index": -1, "name": "Chalk"})");
  // A target beyond the end is limited to the last place, so moving "Dots" to 99 puts it after
  // "Wood".
  EXPECT_EQ(
      json::write_compact(run(s, "edit.presets.presetManager",
                              R"({"action": "move", "kind": "patterns", "index": 0, "to": 99})")),
      R"({"patterns":["Grid","Wood","Dots"]})");
  EXPECT_EQ(json::write_compact(run(s, "edit.presets.presetManager", R"({"kind": "brushes"})")),
            R"({"brushes":["Airbrush","Ink","Soft"]})");
  // Four edits were made but the revision rose by three: the two renames and the delete of brushes
  // account for it, and moving a pattern adds nothing.
  EXPECT_EQ(s.tool.presets_revision, revision + 3);
}

TEST_F(PresetsTest, ManagerErrorsChangeNothing) {
  // The kind is checked before the action, which is why "spin" without a kind reports the missing
  // kind. A blank new name and a negative target are treated as missing, and an unknown kind gets
  // the list of valid kinds when deleting but not when listing.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind": "gradients"})", "unknown preset kind `gradients`"},
      {R"({"action": "delete", "kind": "gradients", "index": 0})",
       "unknown preset kind `gradients` (brushes|customShapes|patterns)"},
      {R"({"action": "delete", "kind": "patterns", "index": 5})", "no preset 5"},
      {R"({"action": "delete", "kind": "patterns", "name": "Sand"})", "no preset named `Sand`"},
      {R"({"action": "delete", "kind": "patterns"})", "give `index` or `name`"},
      {R"({"action": "rename", "kind": "customShapes", "index": 0, "newName": "  "})",
       "missing `newName`"},
      {R"({"action": "move", "kind": "customShapes", "index": 0, "to": -1})", "missing `to`"},
      {R"({"action": "spin", "kind": "patterns", "index": 0})",
       "unknown action `spin` (list|rename|delete|move)"},
      {R"({"action": "spin"})", "missing `kind`"},
  };
  // The listing of all kinds is taken before and after the refused requests; equal text means that
  // no name was changed, removed or moved.
  const std::string before = json::write_compact(run(s, "edit.presets.presetManager", "{}"));
  for (const auto& [params, message] : cases)
    EXPECT_EQ(run_error(s, "edit.presets.presetManager", params),
              std::string("invalid parameters for `edit.presets.presetManager`: ") + message)
        << params;
  EXPECT_EQ(json::write_compact(run(s, "edit.presets.presetManager", "{}")), before);
}

TEST(PresetExchangeTest, DefaultExportOfAnEmptySession) {
  // A new session already holds the built-in brushes, but a default export leaves them out, so the
  // count is 0. Patterns do not appear in the exported data.
  Session s;
  EXPECT_EQ(
      json::write_compact(run(s, "edit.presets.exportImportPresets", "{}")),
      R"({"brushes":0,"customShapes":0,"data":{"brushes":[],"customShapes":[],"format":"corvanthel-presets","version":1}})");
}

TEST_F(PresetsTest, ExportImportRoundTripIsIdempotent) {
  const json::Value exported = run(s, "edit.presets.exportImportPresets", "{}");
  EXPECT_EQ(exported.find("brushes")->as_uint(), 3u);  // the built-in "Hard" stays home
  EXPECT_EQ(run(s, "edit.presets.exportImportPresets", R"({"includeBuiltins": true})")
                .find("brushes")
                ->as_uint(),
            4u);
  // Entries in `kinds` that name no known kind, here 3 and "x", are passed over. A kind that was
  // not asked for still has its key in the data, with an empty list.
  json::Value only_shapes =
      run(s, "edit.presets.exportImportPresets", R"({"kinds": ["customShapes", 3, "x"]})");
  EXPECT_EQ(json::write_compact(*only_shapes.find("data")->find("brushes")), "[]");

  Session other;
  // The data is passed as a JSON object first; further down the same data is passed as text.
  json::Object import{{"action", "import"}, {"data", *exported.find("data")}};
  auto first = other.execute("edit.presets.exportImportPresets", import);
  ASSERT_TRUE(first) << error_text(first);
  // Two "Soft" presets in the file: the second replaces the first; the count is still 3.
  EXPECT_EQ(json::write_compact(*first), R"({"brushes":3,"customShapes":1})");
  // A fresh session holds the built-in library: the file's "Chalk" takes the built-in Chalk's
  // place (no longer built-in) and its "Soft" follows the library.
  const std::vector<corvanthel_paint::brush::BrushPreset> builtins = corvanthel_paint::presets::builtin();
  const auto chalk = std::ranges::find(builtins, std::string("Chalk"), &corvanthel_paint::brush::BrushPreset::name);
  ASSERT_NE(chalk, builtins.end());
  // Copied by value, because the second import runs on the same session and its result is compared
  // with this list.
  const auto once = edit_menu_cmds::presets_of(other).brushes;
  // Three brushes were imported but the list grows by one: "Chalk" replaces an existing entry, and
  // the two "Soft" brushes end up as a single new one.
  ASSERT_EQ(once.size(), builtins.size() + 1);
  // The replacement is looked up at the built-in's old index, which shows that it kept its
  // position.
  const auto& replaced = once[std::size_t(chalk - builtins.begin())];
  EXPECT_EQ(replaced.name, "Chalk");
  EXPECT_FALSE(replaced.builtin);
  EXPECT_EQ(once.back().name, "Soft");
  EXPECT_FALSE(once.back().builtin);
  // The file's text imports the same, and twice equals once.
  import.insert_or_assign("data", json::write_compact(*exported.find("data")));
  ASSERT_TRUE(other.execute("edit.presets.exportImportPresets", import));
  EXPECT_EQ(edit_menu_cmds::presets_of(other).brushes, once);
  // The shapes arrive unchanged, and importing twice did not double them.
  EXPECT_EQ(edit_menu_cmds::custom_shapes(other), edit_menu_cmds::custom_shapes(s));
}

TEST_F(PresetsTest, ImportRefusalsMergeNothing) {
  const std::string prefix = "invalid parameters for `edit.presets.exportImportPresets`: ";
  // The format is checked by name, and an object without a `format` key is reported with an empty
  // one.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"action": "import"})", "missing `data` (an exported preset file)"},
      {R"({"action": "import", "data": {"format": "other"}})",
       "not a preset file (format `other`)"},
      {R"({"action": "import", "data": {}})", "not a preset file (format ``)"},
      {R"({"action": "trade"})", "unknown action `trade` (export|import)"},
  };
  for (const auto& [params, message] : cases)
    EXPECT_EQ(run_error(s, "edit.presets.exportImportPresets", params), prefix + message) << params;
  const auto before = edit_menu_cmds::presets_of(s).shapes;
  // The file is read in full before anything is merged. In the last case `kinds` asks for shapes
  // alone and the shape is valid, yet the bad brush entry 5 still causes a refusal, so "New" is
  // not added.
  for (
      const char* params :
      {R"({"action": "import", "data": "{not json"})",
       R"({"action": "import", "data": {"format": "corvanthel-presets", "version": -1}})",
       R"({"action": "import", "kinds": ["customShapes"], "data": {"format": "corvanthel-presets", "brushes": [5], "customShapes": [{"name": "New", "path": {"subpaths": []}}]}})"})
    EXPECT_TRUE(run_error(s, "edit.presets.exportImportPresets", params)
                    .starts_with(prefix + "not a preset file: "))
        << params;
  EXPECT_EQ(edit_menu_cmds::presets_of(s).shapes, before);
  // Version 2 is read like 1; only the kinds asked for merge.
  EXPECT_EQ(
      json::write_compact(run(
          s, "edit.presets.exportImportPresets",
          R"({"action": "import", "kinds": ["brushes"], "data": {"format": "corvanthel-presets", "version": 2, "customShapes": [{"name": "New", "path": {"subpaths": []}}]}})")),
      R"({"brushes":0,"customShapes":0})");
  // The file did hold the shape "New", but shapes were not among the kinds asked for, so the list
  // is unchanged and both counts were 0.
  EXPECT_EQ(edit_menu_cmds::presets_of(s).shapes, before);
}

}  // namespace
}  // namespace edit_menu_cmds_test
}  // namespace corvanthel_engine
