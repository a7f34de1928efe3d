// Multichannel conversion through dispatch: the channels each mode gives, their values, inks and
// order, the document left without layers, undo, and the modes refused.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "select/channel_cmds.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace multichannel_cmds_test {
namespace {

using namespace testing;
using corvanthel_color::Color;

// Gives the names in channel order, so one comparison checks both which channels exist and their
// sequence. A document must be open, as the active one is used unchecked.
std::vector<std::string> channel_names(const Session& s) {
  std::vector<std::string> out;
  for (const auto& c : s.active_doc()->doc->channels) out.push_back(c.name);
  return out;
}

// Reads one sample of channel `i`. In the ink channels 0 means no ink and 1 full ink, the reverse
// of an RGB sample, where 1 is light.
float channel_value(const Session& s, std::size_t i, std::int32_t x, std::int32_t y) {
  return value_at(s.active_doc()->doc->channels[i].surface, x, y);
}

TEST(MultichannelTest, RgbOverWhiteBecomesCyanMagentaYellow) {
  // The only layer: opaque white left of x = 4, half-transparent red from there. Read directly.
  Document d("rgb", 8, 4, ColorMode::Rgb, SampleType::U8);
  Surface px(kRgba8);
  px.fill_rect({0, 0, 4, 4}, std::vector<float>{1, 1, 1, 1});
  // Over white the half-transparent red gives green 0 × 0.5 + 1 × 0.5 = 0.5, while red stays at 1.
  // Each ink is one minus its component, so cyan is 0 and magenta and yellow are 0.5.
  px.fill_rect({4, 0, 8, 4}, std::vector<float>{1, 0, 0, 0.5f});
  d.layers.push_back(Layer("Only", LayerContent::raster(std::move(px))));
  Session s;
  s.add_document(std::move(d), std::nullopt);
  // The whole reply is compared as text, so an added key or a changed channel order fails here.
  EXPECT_EQ(json::write_compact(run(s, "image.mode.multichannel")),
            R"({"channels":["Cyan","Magenta","Yellow"],"mode":"multichannel"})");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Multichannel");
  // Bound to the converted document. The checks after the undo go through the session again to
  // reach the restored one.
  const Document& doc = *s.active_doc()->doc;
  EXPECT_EQ(doc.mode, ColorMode::Multichannel);
  EXPECT_TRUE(doc.layers.empty());
  // With the layers gone, an index kept from before would point at nothing, so the active layer
  // must be cleared too.
  EXPECT_FALSE(s.active_doc()->active_layer().has_value());
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(channel_value(s, c, 1, 1), 0.0f) << c;
  // Red 1, green and blue 0.5 over white: no cyan, half magenta and yellow.
  EXPECT_EQ(channel_value(s, 0, 5, 1), 0.0f);
  // 0.5 falls between two 8-bit levels, 127/255 and 128/255, so a difference of one level is
  // allowed.
  EXPECT_NEAR(channel_value(s, 1, 5, 1), 0.5f, 1.0f / 255);
  EXPECT_NEAR(channel_value(s, 2, 5, 1), 0.5f, 1.0f / 255);
  // The display colours of cyan, magenta and yellow, in channel order. They are compared exactly,
  // so a changed constant in the conversion has to be changed here as well.
  const std::array<float, 3> inks[] = {{0, 0.682f, 0.937f}, {0.925f, 0, 0.549f}, {1, 0.949f, 0}};
  for (std::size_t c = 0; c < 3; ++c) {
    const auto& ch = doc.channels[c];
    // Stops the test before the lines below dereference an empty optional.
    ASSERT_TRUE(ch.spot.has_value());
    EXPECT_EQ(ch.spot->first.to_rgb(), inks[c]) << c;
    EXPECT_EQ(ch.spot->second, 0.0f);
    EXPECT_EQ(ch.color.to_rgb(), (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(ch.opacity, 0.5f);
    EXPECT_EQ(ch.indicates, corvanthel_doc::ColorIndicates::MaskedAreas);
    EXPECT_EQ(ch.surface.format(), (PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  }
  // One undo has to bring back mode, layer and empty channel list together, which shows that the
  // conversion is a single history step.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_doc()->doc->mode, ColorMode::Rgb);
  EXPECT_EQ(s.active_doc()->doc->layers.size(), 1u);
  EXPECT_TRUE(s.active_doc()->doc->channels.empty());
}

TEST(MultichannelTest, CompositedLayersGiveTheSameInks) {
  // Red at half opacity over the white background: composited, then the same numbers.
  Document d = small_document(16, 16);
  d.layers.mut(1).opacity = 0.5f;
  // The quick mask and the profile are set only so that their removal can be seen. The four
  // profile bytes merely make the pointer non-null.
  d.quick_mask = channel_cmds::blank_channel();
  d.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(4, 1);
  Session s;
  s.add_document(std::move(d), std::nullopt);
  run(s, "image.mode.multichannel");
  EXPECT_EQ(channel_value(s, 0, 5, 5), 0.0f);
  EXPECT_NEAR(channel_value(s, 1, 5, 5), 0.5f, 1.0f / 255);
  EXPECT_NEAR(channel_value(s, 2, 5, 5), 0.5f, 1.0f / 255);
  // This corner lies outside the red layer, so only the white background counts and no magenta is
  // laid down.
  EXPECT_EQ(channel_value(s, 1, 0, 0), 0.0f);
  const Document& doc = *s.active_doc()->doc;
  EXPECT_FALSE(doc.quick_mask.has_value());
  EXPECT_EQ(doc.icc_profile, nullptr);
  // The mask and the profile belong to the same step as the pixels, so one undo restores them as
  // well.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.active_doc()->doc->quick_mask.has_value());
  EXPECT_NE(s.active_doc()->doc->icc_profile, nullptr);
}

// CMYK samples are already ink amounts and pass through as they are, 0.2 staying 0.2, where RGB
// samples are complemented. Channels the document already had come after the four inks in their
// old order.
TEST(MultichannelTest, CmykKeepsItsInksAndAlphaChannelsFollow) {
  Document d("cmyk", 4, 4, ColorMode::Cmyk, SampleType::U8);
  Surface inks(PixelFormat{ColorMode::Cmyk, SampleType::U8, true});
  inks.fill_rect({0, 0, 4, 4}, std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f, 1.0f});
  d.layers.push_back(Layer("Inks", LayerContent::raster(std::move(inks))));
  for (const char* name : {"First", "Second"}) {
    auto ch = channel_cmds::blank_channel();
    ch.name = name;
    // A 16-bit channel is brought to the document's depth.
    ch.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U16, false});
    // Only the top left 2 × 2 pixels are filled, so the later read at (1, 1) falls inside the
    // mark.
    ch.surface.fill_rect({0, 0, 2, 2}, std::vector<float>{1});
    d.channels.push_back(std::move(ch));
  }
  Session s;
  s.add_document(std::move(d), std::nullopt);
  run(s, "image.mode.multichannel");
  EXPECT_EQ(channel_names(s), (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black",
                                                        "First", "Second"}));
  const float want[] = {0.2f, 0.4f, 0.6f, 0.8f};
  // The amounts are whole 8-bit levels (51, 102, 153 and 204 of 255), so half a level is tolerance
  // enough.
  for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(channel_value(s, c, 3, 3), want[c], 0.5f / 255);
  EXPECT_EQ(s.active_doc()->doc->channels[3].spot->first.to_rgb(),
            (std::array<float, 3>{0.137f, 0.122f, 0.125f}));
  // Only the ink channels get a spot colour; a carried-over alpha channel stays without one.
  EXPECT_FALSE(s.active_doc()->doc->channels[4].spot.has_value());
  EXPECT_EQ(s.active_doc()->doc->channels[5].surface.format().sample, SampleType::U8);
  // Full scale must stay full scale when 16 bits become 8, so this comparison is exact.
  EXPECT_EQ(channel_value(s, 5, 1, 1), 1.0f);
}

TEST(MultichannelTest, GrayLabAndDuotoneChannels) {
  Session g;
  g.add_document(Document::with_background("g", 4, 4, ColorMode::Grayscale, SampleType::U8,
                                           Color{ColorMode::Grayscale, {0.2f, 0, 0, 0}, 1}),
                 std::nullopt);
  EXPECT_EQ(json::write_compact(run(g, "image.mode.multichannel")),
            R"({"channels":["Black"],"mode":"multichannel"})");
  // Lightness 0.2 becomes 1 - 0.2 = 0.8 of black ink.
  EXPECT_NEAR(channel_value(g, 0, 0, 0), 0.8f, 0.5f / 255);
  // The single black made from grayscale is pure black, unlike the black of a CMYK document, which
  // is a dark grey.
  EXPECT_EQ(g.active_doc()->doc->channels[0].spot->first.to_rgb(), (std::array<float, 3>{0, 0, 0}));

  Session l;
  l.add_document(Document::with_background("l", 4, 4, ColorMode::Lab, SampleType::U8,
                                           Color{ColorMode::Lab, {0.5f, 0.6f, 0.3f, 0}, 1}),
                 std::nullopt);
  // The layer is read before the command runs, because the conversion removes it and this
  // reference must not be used afterwards. The stored samples serve as the baseline, so rounding
  // at the fill does not count as an error.
  const Surface& lab_px = *l.active_doc()->doc->layers[0].content.as_raster();
  std::vector<float> lab(lab_px.format().samples_per_pixel());
  lab_px.read_pixel(0, 0, lab);
  run(l, "image.mode.multichannel");
  // Lab components are not inks, so the channels get numbered names instead of ink names.
  EXPECT_EQ(channel_names(l), (std::vector<std::string>{"Alpha 1", "Alpha 2", "Alpha 3"}));
  for (std::size_t c = 0; c < 3; ++c)
    EXPECT_NEAR(channel_value(l, c, 0, 0), 1.0f - lab[c], 0.5f / 255) << c;

  // Two inks: the first's curve halves the coverage, the second has no points.
  Document d("duo", 4, 4, ColorMode::Duotone, SampleType::U8);
  Surface px(PixelFormat{ColorMode::Grayscale, SampleType::U8, true});
  px.fill_rect({0, 0, 4, 4}, std::vector<float>{0.2f, 1});
  d.layers.push_back(Layer("Tone", LayerContent::raster(std::move(px))));
  // Each ink is a name, a colour and its curve points. Tone 0.2 means coverage 0.8: the first
  // curve maps it to 0.8 × 0.5 = 0.4, and the second, without points, leaves it at 0.8.
  d.duotone = corvanthel_doc::mode::Duotone{
      {{"Warm Red", {0.9f, 0.2f, 0.1f}, {{0, 0}, {1, 0.5f}}}, {"Ink Two", {0, 0, 0}, {}}}, {}};
  Session t;
  t.add_document(std::move(d), std::nullopt);
  run(t, "image.mode.multichannel");
  EXPECT_EQ(channel_names(t), (std::vector<std::string>{"Warm Red", "Ink Two"}));
  EXPECT_NEAR(channel_value(t, 0, 1, 1), 0.4f, 1.0f / 255);
  EXPECT_NEAR(channel_value(t, 1, 1, 1), 0.8f, 1.0f / 255);
  EXPECT_EQ(t.active_doc()->doc->channels[0].spot->first.to_rgb(),
            (std::array<float, 3>{0.9f, 0.2f, 0.1f}));
  // The ink settings now live in the channels, so the duotone record must not remain beside them.
  EXPECT_FALSE(t.active_doc()->doc->duotone.has_value());
}

TEST(MultichannelTest, OtherModesAreRefused) {
  for (const auto& [mode, name] : {std::pair{ColorMode::Bitmap, "Bitmap"},
                                   std::pair{ColorMode::Indexed, "Indexed"},
                                   std::pair{ColorMode::Multichannel, "Multichannel"}}) {
    Session s;
    s.add_document(Document("d", 4, 4, mode, SampleType::U8), std::nullopt);
    // The refusal is about availability, not about parameters, and names the mode the document is
    // in.
    EXPECT_EQ(run_error(s, "image.mode.multichannel", "{}"),
              std::string("command `image.mode.multichannel` is not available right now: "
                          "Multichannel needs an RGB, CMYK, Lab, Grayscale or Duotone image (the "
                          "document is ") +
                  name + ")");
  }
  Session empty;
  // Asking for the reason runs nothing and returns the bare text, without the sentence that a
  // failed run puts around it.
  EXPECT_EQ(empty.disabled_reason_with("image.mode.multichannel", json::Value{}),
            "no document open");
}

}  // namespace
}  // namespace multichannel_cmds_test
}  // namespace corvanthel_engine
