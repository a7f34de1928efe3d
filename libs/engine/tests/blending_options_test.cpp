// Blending Options through the dispatch: every parameter read and checked before one edit.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace blending_options_test {
namespace {

using namespace testing;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::BlendPair;
using corvanthel_doc::BlendRange;

// Dispatched by every test here, and also the id that invalid() puts into the expected error text,
// so calls and messages stay in step.
constexpr std::string_view kId = "layer.layerStyle.blendingOptions";

// A session with one document of `mode` holding a pixel layer "L" and a group "G", "L" active.
Session with_mode(ColorMode mode) {
  Session s;
  Document d("Doc", 8, 8, mode, SampleType::U8);
  // The group goes in first and "L" last; group() and pixel() depend on this order, since they
  // read the front and the back of the layer list.
  d.layers.push_back(Layer("G", LayerContent::group({})));
  d.layers.push_back(Layer("L", LayerContent::raster(Surface(PixelFormat{
                                    corvanthel_color::pixel_mode(mode), SampleType::U8, true}))));
  s.add_document(std::move(d), std::nullopt);
  return s;
}

// Borrows from the session's current document, so call it again after each command instead of
// keeping the reference.
const Layer& pixel(const Session& s) { return s.active_doc()->doc->layers.back(); }
const Layer& group(const Session& s) { return s.active_doc()->doc->layers.front(); }

std::string invalid(std::string_view message) {
  return "invalid parameters for `" + std::string(kId) + "`: " + std::string(message);
}

// The range of a slider pair nobody has set; entries that exist only to fill a gap in the list
// compare equal to it.
const BlendRange kDefault{};
// Arguments run blackLow, blackHigh, whiteLow, whiteHigh. A two-value parameter doubles each end,
// so [10,240] is expected as range(10, 10, 240, 240).
BlendRange range(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {{a, b}, {c, d}};
}

TEST(BlendingOptionsTest, EmptyParamsRecordAStepAndChangeNothing) {
  for (std::string_view params : {"{}", "null"}) {
    Session s = with_mode(ColorMode::Rgb);
    const auto before = s.active_doc()->doc;
    EXPECT_EQ(run(s, kId, params), json::Value{});
    EXPECT_EQ(s.active_doc()->history.current_label(), "Blending Options");
    // Contents are compared here, because the step may hold another document object; after the
    // undo the handles themselves must match.
    EXPECT_TRUE(*s.active_doc()->doc == *before);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.active_doc()->doc, before);
  }
}

TEST(BlendingOptionsTest, BlendModeNames) {
  // The names carry their JSON quotes. The first needs the x delimiter because its own text
  // contains a parenthesis followed by a quote, which would end a plain raw string early.
  for (std::string_view name :
       {R"x("Linear Dodge (Add)")x", R"("lineardodge")", R"("LINEAR_DODGE")"}) {
    // A fresh session per name, so an ignored name would show as Normal and not as the previous
    // name's result.
    Session s = with_mode(ColorMode::Rgb);
    run(s, kId, std::string(R"({"blend":)") + std::string(name) + "}");
    EXPECT_EQ(pixel(s).blend, BlendMode::LinearDodge) << name;
  }
  Session s = with_mode(ColorMode::Rgb);
  // A value that is no string is passed over, while a string that names no mode is refused.
  run(s, kId, R"({"blend":7})");
  EXPECT_EQ(pixel(s).blend, BlendMode::Normal);
  EXPECT_EQ(run_error(s, kId, R"({"blend":"Glow"})"), invalid("unknown blend mode `Glow`"));
}

TEST(BlendingOptionsTest, PassThroughIsForGroupsOnly) {
  Session s = with_mode(ColorMode::Rgb);
  const auto before = s.active_doc()->doc;
  // The opacity alone would be valid; the refusal must leave it unapplied too, with no history
  // step.
  EXPECT_EQ(run_error(s, kId, R"({"blend":"pass through","opacity":20})"),
            invalid("Pass Through is for groups"));
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  run(s, kId, R"({"layer":)" + std::to_string(group(s).id.value) + R"(,"blend":"PASSTHROUGH"})");
  EXPECT_EQ(group(s).blend, BlendMode::PassThrough);
}

TEST(BlendingOptionsTest, Opacities) {
  Session s = with_mode(ColorMode::Rgb);
  // Percentages become fractions after clamping to 0..100: 50 gives 0.5 and 250 gives 1.0.
  run(s, kId, R"({"opacity":50,"fillOpacity":250})");
  EXPECT_EQ(pixel(s).opacity, 0.5f);
  EXPECT_EQ(pixel(s).fill_opacity, 1.0f);
  // "20" is text, not a number, so the 0.5 of the first call stays; -5 clamps to 0.
  run(s, kId, R"({"opacity":"20","fillOpacity":-5})");
  EXPECT_EQ(pixel(s).opacity, 0.5f);
  EXPECT_EQ(pixel(s).fill_opacity, 0.0f);
}

TEST(BlendingOptionsTest, Channels) {
  Session s = with_mode(ColorMode::Rgb);
  // The mask stores excluded channels, bit 0 being the first. False at index 1 sets 0b010, and the
  // third channel, left out of the list, counts as included.
  run(s, kId, R"({"channels":[true,false]})");
  EXPECT_EQ(pixel(s).excluded_channels, 0b010u);
  run(s, kId, R"({"channels":[]})");
  EXPECT_EQ(pixel(s).excluded_channels, 0u);
  EXPECT_EQ(run_error(s, kId, R"({"channels":[true,true,true,true]})"),
            invalid("channels: expected up to 3 booleans, one per colour channel (got "
                    "[true,true,true,true])"));
  EXPECT_EQ(run_error(s, kId, R"({"channels":[1,0]})"),
            invalid("channels: expected up to 3 booleans, one per colour channel (got [1,0])"));
  Session cmyk = with_mode(ColorMode::Cmyk);
  run(cmyk, kId, R"({"channels":[true,true,true,false]})");
  EXPECT_EQ(pixel(cmyk).excluded_channels, 0b1000u);
}

TEST(BlendingOptionsTest, BlendIfEntries) {
  Session s = with_mode(ColorMode::Rgb);
  // Red is index 1, so the list grows to two entries, with a default one for gray at index 0.
  run(s, kId, R"({"blendIf":{"channel":"Red","thisLayer":[10,240]}})");
  EXPECT_EQ(pixel(s).blend_if.ranges,
            (std::vector<BlendPair>{{kDefault, kDefault}, {range(10, 10, 240, 240), kDefault}}));
  // "blue" and 3 are the same channel, and the second entry keeps what the first set. Halves round
  // up: 0.5 becomes 1 and 254.5 becomes 255.
  run(s, kId,
      R"({"blendIf":[{"channel":"blue","thisLayer":[0.5,254.5]},{"channel":3,"underlying":[0,10,20,30]}]})");
  EXPECT_EQ(pixel(s).blend_if.ranges.at(3),
            (BlendPair{range(1, 1, 255, 255), range(0, 10, 20, 30)}));
  // An empty list edits nothing, whereas null clears every range.
  run(s, kId, R"({"blendIf":[]})");
  EXPECT_EQ(pixel(s).blend_if.ranges.size(), 4u);
  run(s, kId, R"({"blendIf":null})");
  EXPECT_TRUE(pixel(s).blend_if.ranges.empty());
  // A channel that is not a name or a whole number, and an entry that is no object, mean gray.
  run(s, kId, R"({"blendIf":[{"channel":1.0,"thisLayer":[5,250]},7]})");
  EXPECT_EQ(pixel(s).blend_if.ranges, (std::vector<BlendPair>{{range(5, 5, 250, 250), kDefault}}));
}

TEST(BlendingOptionsTest, GrayscaleChannels) {
  Session s = with_mode(ColorMode::Grayscale);
  // In a Grayscale document "gray" means channel 1, not index 0: this call and the next, by
  // number, fill the two halves of one entry.
  run(s, kId, R"({"blendIf":{"channel":"gray","thisLayer":[1,2]}})");
  run(s, kId, R"({"blendIf":{"channel":1,"underlying":[3,4]}})");
  EXPECT_EQ(pixel(s).blend_if.ranges.at(1), (BlendPair{range(1, 1, 2, 2), range(3, 3, 4, 4)}));
  EXPECT_EQ(run_error(s, kId, R"({"blendIf":{"channel":"red"}})"),
            invalid(R"(blendIf: unknown channel "red" for a Grayscale document)"));
  EXPECT_EQ(run_error(s, kId, R"({"blendIf":{"channel":2}})"),
            invalid("blendIf: unknown channel 2 for a Grayscale document"));
}

TEST(BlendingOptionsTest, Refusals) {
  Session s = with_mode(ColorMode::Rgb);
  const std::string range_message =
      "expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in "
      "increasing order (got ";
  // In [0,10,5,255] whiteLow 5 lies below blackHigh 10. 255.4 is refused although it would round
  // to 255, so the bounds apply before rounding. The missing layer's message has no "invalid
  // parameters" prefix.
  const struct {
    std::string_view params;
    std::string error;
  } cases[] = {
      {R"({"blendIf":5})", invalid("blendIf: expected an object, a list of objects or null")},
      {R"({"blendIf":{"thisLayer":[0,10,5,255]}})",
       invalid("blendIf.thisLayer: " + range_message + "[0,10,5,255])")},
      {R"({"blendIf":{"underlying":[0,255.4]}})",
       invalid("blendIf.underlying: " + range_message + "[0,255.4])")},
      {R"({"blendIf":{"thisLayer":[0,1,2]}})",
       invalid("blendIf.thisLayer: " + range_message + "[0,1,2])")},
      {R"({"blendIf":{"thisLayer":"all"}})",
       invalid("blendIf.thisLayer: " + range_message + "\"all\")")},
      {R"({"layer":999999})", "no such layer LayerId(999999)"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_error(s, kId, c.params), c.error) << c.params;
  // All cases share one session, so this one check shows that none of them recorded a step.
  EXPECT_TRUE(s.active_doc()->history.past().empty());
}

}  // namespace
}  // namespace blending_options_test
}  // namespace corvanthel_engine
