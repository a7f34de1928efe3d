/*
 * Pins how commands turn JSON parameters into colors, integers, ids, blend modes, layers and paint
 * surfaces, and when a command is enabled or a brush size refused. The readers treat a bad value
 * in different ways: some fall back to a default or the active layer, some report it as absent,
 * and some return an error whose exact text is part of the contract. Most tests walk a table of
 * inputs and print the failing one. Tests that need a document build it from the small document
 * and take layer ids from the layers themselves, because the ids are not fixed numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/brush_size.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_paint/brush.hpp"
#include "fixture.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine {
namespace readers_test {
namespace {

using namespace testing;
using corvanthel_color::blend::BlendMode;

// Text needs six or eight hex digits after any leading `#`, and without the last pair alpha is 1.
// A list is taken as it stands, neither scaled nor clamped, so 255 stays 255. In a list of three
// or more, an entry that is not a number reads as 0, and entries past the fourth are ignored.
// Anything else gives the default whole, not channel by channel.
TEST(ReadersTest, ColorParam) {
  const Rgba def = {0.25f, 0.25f, 0.25f, 0.25f};
  const struct {
    const char* params;
    Rgba want;
  } cases[] = {
      {R"({"c":"#FF8000"})", {1.0f, 128.0f / 255.0f, 0.0f, 1.0f}},
      {R"({"c":"#ff800080"})", {1.0f, 128.0f / 255.0f, 0.0f, 128.0f / 255.0f}},
      {R"({"c":"##00ff00"})", {0, 1, 0, 1}},
      {R"({"c":"00ff00"})", {0, 1, 0, 1}},
      {R"({"c":"#f00f"})", def},
      {R"({"c":"#gg0000"})", def},
      {R"({"c":"#é00000"})", def},  // a multi-byte character is not a hex digit
      {R"({"c":[1, 0.5, 0]})", {1, 0.5f, 0, 1}},
      {R"({"c":[255, 0, 0]})", {255, 0, 0, 1}},
      {R"({"c":[1, "x", 0, 0.25, 9]})", {1, 0, 0, 0.25f}},
      {R"({"c":[1, 0]})", def},
      {R"({"c":7})", def},
      {R"({"c":null})", def},
      {R"({"d":"#ffffff"})", def},
      {R"("#ffffff")", def},
  };
  // The comparison has no tolerance, so the hex pair 80 is expected as 128.0f / 255.0f and not as
  // a rounded decimal.
  for (const auto& c : cases) EXPECT_EQ(commands::color_param(parse(c.params), "c", def), c.want) << c.params;
}

// Numbers are rounded first, halves away from zero, and held to the 64-bit range. Only then does
// the 32-bit reader check its range, and it refuses instead of clamping: 2147483647.4 rounds down
// and fits, while 2147483647.5 becomes 2147483648 and is an error. A value of another type is
// absent, not an error.
TEST(ReadersTest, IntAndInt32) {
  const struct {
    const char* params;
    std::optional<std::int64_t> i64;
    const char* i32;  // the value, "none", or the error text
  } cases[] = {
      {R"({"k":2147483647.4})", 2147483647, "2147483647"},
      {R"({"k":2147483647.5})", 2147483648, "invalid parameters for `cmd`: `k` = 2147483648 is outside the 32-bit coordinate range"},
      {R"({"k":-2.5})", -3, "-3"},
      {R"({"k":2.5})", 3, "3"},
      {R"({"k":-2147483649})", -2147483649, "invalid parameters for `cmd`: `k` = -2147483649 is outside the 32-bit coordinate range"},
      {R"({"k":18446744073709551615})", 9223372036854775807, "invalid parameters for `cmd`: `k` = 9223372036854775807 is outside the 32-bit coordinate range"},
      {R"({"k":1e300})", 9223372036854775807, "invalid parameters for `cmd`: `k` = 9223372036854775807 is outside the 32-bit coordinate range"},
      {R"({"k":-1e300})", std::numeric_limits<std::int64_t>::min(), "invalid parameters for `cmd`: `k` = -9223372036854775808 is outside the 32-bit coordinate range"},
      {R"({"k":"12"})", std::nullopt, "none"},
      {R"({"k":[1]})", std::nullopt, "none"},
      {R"({})", std::nullopt, "none"},
      {R"(null)", std::nullopt, "none"},
  };
  const params::Decl k = params::json("k");
  for (const auto& c : cases) {
    const json::Value p = parse(c.params);
    EXPECT_EQ(params::read_i64(p, k), c.i64) << c.params;
    auto r = params::read_i32(p, k);
    // The 32-bit result has two levels: the outer one holds a value or an error, the inner one is
    // empty when the key is absent. The error lacks the command's name, so the prefix is added
    // here to compare the full message.
    const std::string got = !r ? "invalid parameters for `cmd`: " + r.error()
                               : (*r ? std::to_string(**r) : std::string("none"));
    EXPECT_EQ(got, c.i32) << c.params;
  }
  // Non-finite floats read as absent.
  json::Object o;
  // These values are put in directly because JSON text has no way to write NaN or infinity. Unlike
  // the finite 1e300 above, infinity is not held to the 64-bit limit.
  o.insert_or_assign("k", json::Value(std::nan("")));
  EXPECT_EQ(params::read_i64(json::Value(o), k), std::nullopt);
  o.insert_or_assign("k", json::Value(HUGE_VAL));
  EXPECT_EQ(params::read_i64(json::Value(o), k), std::nullopt);
}

// An id must be written as a whole number: 3.0 is refused here, although the integer reader above
// would round it. One past 4294967295 is refused too and does not wrap to 0.
TEST(ReadersTest, U32Id) {
  EXPECT_EQ(commands::u32_id("c", "id", parse("4294967295")).value(), 4294967295u);
  EXPECT_EQ(commands::u32_id("c", "id", parse("0")).value(), 0u);
  for (const char* bad : {"4294967296", "3.0", "-1", "\"7\"", "null"}) {
    auto r = commands::u32_id("c", "id", parse(bad));
    ASSERT_FALSE(r) << bad;
    // The message shows the refused value as compact JSON, so a text value keeps its quotes.
    EXPECT_EQ(to_string(r.error()), "invalid parameters for `c`: `id` = " + json::write_compact(parse(bad)) +
                                        " is not a valid id (0..=4294967295)");
  }
}

// Case, spaces, hyphens, underscores and parentheses make no difference, so "Linear Dodge (Add)"
// and "LINEAR_DODGE_ADD" meet. A full stop does count, and part of a name such as "Dodge" is not
// enough.
TEST(ReadersTest, BlendFromStr) {
  const struct {
    const char* text;
    std::optional<BlendMode> want;
  } cases[] = {
      {"Multiply", BlendMode::Multiply},       {"MULTIPLY", BlendMode::Multiply},
      {"color-burn", BlendMode::ColorBurn},    {"color_burn", BlendMode::ColorBurn},
      {"Color Burn", BlendMode::ColorBurn},    {"pass through", BlendMode::PassThrough},
      {"PassThrough", BlendMode::PassThrough}, {"Linear Dodge (Add)", BlendMode::LinearDodge},
      {"linear dodge", BlendMode::LinearDodge}, {"LINEAR_DODGE_ADD", BlendMode::LinearDodge},
      {"Hue ", BlendMode::Hue},                {"Dodge", std::nullopt},
      {"", std::nullopt},                      {"Normal.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::blend_from_str(c.text), c.want) << c.text;
}

// A whole-number `layer` is returned without looking it up, so it succeeds even in a session
// without documents. The active layer is needed only when the parameter gives no usable id.
TEST(ReadersTest, LayerParam) {
  Session s;
  EXPECT_EQ(error_text(commands::layer_param(s, parse(R"({"layer":7})"))), "(no error)");
  EXPECT_EQ(commands::layer_param(s, parse(R"({"layer":7})")).value(), LayerId{7});
  EXPECT_EQ(error_text(commands::layer_param(s, parse("{}"))), "no active layer");
  s.add_document(small_document(), std::nullopt);
  const LayerId active = *s.active_doc()->active_layer();
  // Unusable ids do not fail but fall back to the active layer, so a mistyped id makes a command
  // act on that layer.
  for (const char* p : {R"({"layer":7.0})", R"({"layer":"7"})", R"({"layer":-7})", "{}", "null"})
    EXPECT_EQ(commands::layer_param(s, parse(p)).value(), active) << p;
}

// A layer counts as containing itself, and the search goes down through nested groups.
TEST(ReadersTest, ContainsLayer) {
  Layer inner = pixel_layer("a", {}, {});
  // The id is read before the layer is moved into the group.
  const LayerId inner_id = inner.id;
  Layer group("g", LayerContent::group({std::move(inner)}));
  Layer outer("o", LayerContent::group({std::move(group)}));
  EXPECT_TRUE(commands::contains_layer(outer, outer.id));
  EXPECT_TRUE(commands::contains_layer(outer, inner_id));
  EXPECT_FALSE(commands::contains_layer(outer, LayerId{0}));
}

// The target picks the surface before the locks matter: a pixel lock stops painting on the pixels
// but not on the mask of the same layer.
TEST(ReadersTest, PaintSurfaceTargetsAndLockText) {
  Document doc = small_document();
  Layer& px = doc.layers.mut(1);
  px.locks.pixels = true;
  px.mask = corvanthel_doc::LayerMask::reveal_all();
  const LayerId pixel_id = px.id;
  Layer group("Group 1", LayerContent::group());
  const LayerId group_id = group.id;
  doc.layers.push_back(std::move(group));

  // The run's target as dispatch resolves it from the parameters.
  const auto run_for = [](std::string_view params) {
    RunCtx run;
    run.target = channel_cmds::target_of(parse(params));
    return run;
  };
  auto mask = commands::paint_surface(doc, pixel_id, run_for(R"({"target":"mask"})"));
  ASSERT_TRUE(mask);
  // Compares addresses, not contents: the caller must get the document's own mask surface, or its
  // strokes would land in a copy.
  EXPECT_EQ(*mask, &doc.layer_mut(pixel_id)->mask->surface);
  // Having a mask is not enough to paint on it. Without the target the pixels are meant, and they
  // are locked.
  EXPECT_EQ(error_text(commands::paint_surface(doc, pixel_id, run_for("{}"))),
            "Could not complete your request because the layer \"Layer 1\" is locked");
  EXPECT_EQ(error_text(commands::paint_surface(doc, group_id, run_for(R"({"target":"mask"})"))), "layer has no mask");
  EXPECT_EQ(error_text(commands::paint_surface(doc, group_id, run_for("{}"))), "not a pixel layer");
  EXPECT_EQ(error_text(commands::paint_surface(doc, LayerId{0}, run_for("{}"))), "no such layer LayerId(0)");
  // A lock on an enclosing group counts too.
  doc.layer_mut(group_id)->locks.all = true;
  // The lock was set on the group and not on this layer, so the check has to look at the layers
  // around it. The message still names the inner layer.
  doc.layer_mut(group_id)->children()->push_back(pixel_layer("Inside", {}, {}));
  const LayerId inside = doc.layer(group_id)->children()->back().id;
  EXPECT_EQ(error_text(commands::paint_surface(doc, inside, run_for("{}"))),
            "Could not complete your request because the layer \"Inside\" is locked");
}

// Each enabled rule's reason in each situation.
TEST(ReadersTest, EnabledRuleReasons) {
  using Rule = std::optional<std::string> (*)(const Session&);
  // A rule returns nothing when the command is enabled and the reason when it is not. The table
  // writes nothing as an empty text.
  const struct {
    const char* name;
    Rule rule;
    const char* no_doc;
    const char* on_group;  // reason with a group as the active layer
    const char* on_pixels;  // reason with a pixel layer active and a selection
  } rules[] = {
      {"always", brush_cmds::always, "", "", ""},
      {"has_doc", color_cmds::has_doc, "no document open", "", ""},
      {"has_layer", layer_style::has_layer, "no document open", "", ""},
      {"has_selection", vector_cmds::has_selection, "no selection", "no selection", ""},
      {"has_pixels", extra_cmds::has_pixels, "no document open", "active layer is a Group layer, not a pixel layer", ""},
      {"has_pixel_or_channel", commands::has_pixel_or_channel, "no document open",
       "active layer is a Group layer, not a pixel layer", ""},
      {"has_paintable", commands::has_paintable, "no document open", "active layer is a Group layer without a mask", ""},
      {"can_undo", commands::can_undo, "nothing to undo", "nothing to undo", ""},
      {"can_redo", commands::can_redo, "nothing to redo", "nothing to redo", "nothing to redo"},
  };
  Session none;
  Session grouped;
  {
    Document doc = small_document();
    // Added last, the group is the top layer, and the `on_group` reasons hold only while it is the
    // active one.
    doc.layers.emplace_back("Group 1", LayerContent::group());
    grouped.add_document(std::move(doc), std::nullopt);
  }
  Session pixels;
  pixels.add_document(small_document(), std::nullopt);
  // Besides the selection this leaves one step to undo, which is why `can_undo` passes for this
  // session while `can_redo` still refuses.
  run(pixels, "select.all");
  for (const auto& r : rules) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.rule(none).value_or(""), r.no_doc);
    EXPECT_EQ(r.rule(grouped).value_or(""), r.on_group);
    EXPECT_EQ(r.rule(pixels).value_or(""), r.on_pixels);
  }
  // No active layer.
  Session empty;
  empty.add_document(Document("E", 8, 8, ColorMode::Rgb, SampleType::U8), std::nullopt);
  EXPECT_EQ(layer_style::has_layer(empty).value_or(""), "no active layer");
  EXPECT_EQ(extra_cmds::has_pixels(empty).value_or(""), "no active layer");
  // A group with a mask is paintable; a targeted alpha channel makes any layer pass.
  DocState& g = grouped.documents[0];
  // The change is made on a copy that then replaces the shared document, so another holder of the
  // old pointer sees no change.
  auto doc = std::make_shared<Document>(*g.doc);
  doc->layers.mut_back().mask = corvanthel_doc::LayerMask::reveal_all();
  doc->channels.push_back(corvanthel_doc::AlphaChannel{.name = "Alpha 1", .surface = Surface(kRgba8), .spot = {}, .color = {}});
  g.doc = doc;
  EXPECT_EQ(commands::has_paintable(grouped), std::nullopt);
  // The mask makes the group paintable, but this rule asks for pixels and still refuses.
  EXPECT_EQ(extra_cmds::has_pixels(grouped).value_or(""), "active layer is a Group layer, not a pixel layer");
  // The index counts in the document's channels. With one channel, 0 names it and lifts the
  // refusal, while 1 names nothing and the group's refusal returns.
  g.channel_view.target = {channel_cmds::ViewTarget::Kind::Alpha, 0};
  EXPECT_EQ(commands::has_pixel_or_channel(grouped), std::nullopt);
  g.channel_view.target = {channel_cmds::ViewTarget::Kind::Alpha, 1};
  EXPECT_NE(commands::has_pixel_or_channel(grouped), std::nullopt);
}

// The brush size check of the painting commands: finite and at most 5000 pixels, also for an
// enabled dual brush; no lower bound.
TEST(ReadersTest, ValidateBrushSize) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // NaN needs the finite check, since it compares false with any limit and would pass a plain
  // "greater than 5000". Minus infinity is below the limit and fails for the same check. When both
  // sizes are bad, the main brush is reported.
  const struct {
    float size;
    bool dual;
    float dual_size;
    const char* error;
  } cases[] = {
      {5000, false, 0, nullptr},
      {0.1f, false, 0, nullptr},
      {-3, false, 0, nullptr},
      {5000.5f, false, 0, "brush size must be finite and at most 5000 px"},
      {kNaN, false, 0, "brush size must be finite and at most 5000 px"},
      {-kInf, false, 0, "brush size must be finite and at most 5000 px"},
      {20, false, kNaN, nullptr},  // a dual brush that is off is not checked
      {20, true, 6000, "dual brush size must be finite and at most 5000 px"},
      {20, true, kInf, "dual brush size must be finite and at most 5000 px"},
      {6000, true, 6000, "brush size must be finite and at most 5000 px"},
  };
  for (const auto& c : cases) {
    corvanthel_paint::brush::BrushSettings brush;
    brush.size = c.size;
    brush.dual_brush.enabled = c.dual;
    brush.dual_brush.size = c.dual_size;
    const auto r = brush_cmds::validate_brush_size(brush, "path.stroke");
    if (c.error == nullptr)
      EXPECT_TRUE(r.has_value()) << c.size << " " << c.dual_size;
    else
      EXPECT_EQ(error_text(r), std::string("invalid parameters for `path.stroke`: ") + c.error)
          << c.size << " " << c.dual_size;
  }
}

}  // namespace
}  // namespace readers_test
}  // namespace corvanthel_engine
