// The channel-view image: layer masks in grey and as an overlay, single and several colour
// channels, alpha-channel overlays by what their colour indicates, the quick mask, and the
// reduction step.
#include "corvanthel_ui/channel_view.hpp"

#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/channel_view.hpp"
#include "corvanthel_raster/surface.hpp"

namespace channel_view_test {
namespace {

namespace cv = corvanthel_ui::channel_view;
namespace cc = corvanthel_engine::channel_cmds;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

const PixelFormat kGrey{ColorMode::Grayscale, SampleType::F32, false};

Surface filled(const PixelFormat& f, const Rect& r, std::span<const float> v) {
  Surface s(f);
  s.fill_rect(r, v);
  return s;
}

// 8 × 4 RGB: an opaque (0.2, 0.6, 1.0) layer whose mask is 0.25 on the left half and 1 on the
// right half.
Document doc() {
  Document d("cv", 8, 4, ColorMode::Rgb, SampleType::F32);
  const float colour[4] = {0.2f, 0.6f, 1.0f, 1.0f};
  Layer l("L", LayerContent::raster(filled({ColorMode::Rgb, SampleType::F32, true}, {0, 0, 8, 4},
                                           colour)));
  const float q[1] = {0.25f}, one[1] = {1.0f};
  Surface m = filled(kGrey, {0, 0, 4, 4}, q);
  m.fill_rect({4, 0, 8, 4}, one);
  l.mask = corvanthel_doc::LayerMask{std::move(m)};
  d.layers.push_back(std::move(l));
  return d;
}

std::array<std::uint8_t, 4> at(const corvanthel_uikit::ColorImage& img, std::size_t x,
                               std::size_t y) {
  const auto c = img.pixels[y * img.width() + x];
  return {c.r, c.g, c.b, c.a};
}

TEST(ChannelView, PlainViewsAndNothingShownGiveNoImage) {
  const Document d = doc();
  cc::ChannelView v;
  EXPECT_FALSE(cv::render(d, v, {0, 0, 8, 4}, 1));
  v.hidden_colors = {true, true, true};
  EXPECT_FALSE(cv::render(d, v, {0, 0, 8, 4}, 1));  // no colour and no alpha channel
  v.hidden_colors = {true};
  EXPECT_FALSE(cv::render(d, v, {0, 0, 0, 4}, 1));
}

TEST(ChannelView, LayerMaskInGreyAndAsOverlay) {
  const Document d = doc();
  cc::ChannelView v;
  v.mask_view = {{d.layers[0].id, cc::MaskViewMode::Gray}};
  auto img = cv::render(d, v, {0, 0, 8, 4}, 1);
  ASSERT_TRUE(img);
  EXPECT_EQ(at(*img, 0, 0), (std::array<std::uint8_t, 4>{64, 64, 64, 255}));
  EXPECT_EQ(at(*img, 7, 3), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  v.mask_view = {{d.layers[0].id, cc::MaskViewMode::Overlay}};
  img = cv::render(d, v, {0, 0, 8, 4}, 1);
  ASSERT_TRUE(img);
  // (1 − 0.25) × 0.5 = 0.375 of red; none over the white half.
  EXPECT_EQ(at(*img, 1, 1), (std::array<std::uint8_t, 4>{96, 0, 0, 96}));
  EXPECT_EQ(at(*img, 6, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(ChannelView, ColourChannelsAlone) {
  Document d = doc();
  d.layers.mut(0).mask.reset();
  cc::ChannelView v;
  v.hidden_colors = {true, false, true};  // green alone, in grey
  auto img = cv::render(d, v, {0, 0, 8, 4}, 1);
  ASSERT_TRUE(img);
  EXPECT_EQ(at(*img, 2, 2), (std::array<std::uint8_t, 4>{153, 153, 153, 255}));
  v.hidden_colors = {false, false, true};  // red and green, blue set to 0
  img = cv::render(d, v, {0, 0, 8, 4}, 1);
  ASSERT_TRUE(img);
  EXPECT_EQ(at(*img, 2, 2), (std::array<std::uint8_t, 4>{51, 153, 0, 255}));
}

TEST(ChannelView, AlphaChannelsQuickMaskAndSpotOverlays) {
  Document d = doc();
  d.layers.mut(0).mask.reset();
  const float half[1] = {1.0f};
  corvanthel_doc::AlphaChannel a{"Alpha 1", filled(kGrey, {0, 0, 4, 4}, half), std::nullopt,
                                 Color{}, 0.5f, corvanthel_doc::ColorIndicates::MaskedAreas};
  a.color = Color{ColorMode::Rgb, {1, 0, 0, 0}, 1};
  a.opacity = 0.5f;
  a.indicates = corvanthel_doc::ColorIndicates::SelectedAreas;
  d.channels.push_back(a);
  cc::ChannelView v;
  v.visible_alphas = {true};
  auto img = cv::render(d, v, {0, 0, 8, 4}, 1);
  ASSERT_TRUE(img);
  // All colours shown: a transparent base under half-opaque red where selected.
  EXPECT_EQ(at(*img, 1, 1), (std::array<std::uint8_t, 4>{128, 0, 0, 128}));
  EXPECT_EQ(at(*img, 6, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // Masked areas: the overlay covers where the channel is 0.
  d.channels[0].indicates = corvanthel_doc::ColorIndicates::MaskedAreas;
  img = cv::render(d, v, {0, 0, 8, 4}, 1);
  EXPECT_EQ(at(*img, 1, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(at(*img, 6, 1), (std::array<std::uint8_t, 4>{128, 0, 0, 128}));
  // No colour channel: the first alpha channel in grey, the quick mask over it.
  v.hidden_colors = {true, true, true};
  d.quick_mask = a;
  d.quick_mask->color = Color{ColorMode::Rgb, {0, 0, 1, 0}, 1};
  d.quick_mask->opacity = 1.0f;
  img = cv::render(d, v, {0, 0, 8, 4}, 1);
  ASSERT_TRUE(img);
  EXPECT_EQ(at(*img, 1, 1), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(*img, 6, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  v.quick_mask_hidden = true;
  img = cv::render(d, v, {0, 0, 8, 4}, 1);
  EXPECT_EQ(at(*img, 1, 1), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  // A spot channel: its ink at 0.5 + 0.5 × solidity where it has ink.
  v = {};
  d.quick_mask.reset();
  d.channels[0].spot = {{Color{ColorMode::Rgb, {0, 1, 0, 0}, 1}, 0.0f}};
  v.visible_alphas = {true};
  img = cv::render(d, v, {0, 0, 8, 4}, 1);
  EXPECT_EQ(at(*img, 1, 1), (std::array<std::uint8_t, 4>{0, 128, 0, 128}));
}

TEST(ChannelView, StepAndReducedImage) {
  EXPECT_EQ(cv::step_for(8192, 100, 4096), 2u);
  EXPECT_EQ(cv::step_for(4096, 4096, 4096), 1u);
  EXPECT_EQ(cv::step_for(4097, 10, 100000), 2u);
  EXPECT_EQ(cv::step_for(300, 10, 16), 2u);  // the limit is at least 256
  const Document d = doc();
  cc::ChannelView v;
  v.mask_view = {{d.layers[0].id, cc::MaskViewMode::Gray}};
  const auto img = cv::render(d, v, {0, 0, 8, 4}, 3);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width(), 3u);
  EXPECT_EQ(img->height(), 2u);
  // Point (3, 0) is on the 0.25 half, (6, 0) on the white one.
  EXPECT_EQ(at(*img, 1, 0)[0], 64);
  EXPECT_EQ(at(*img, 2, 0)[0], 255);
}

}  // namespace
}  // namespace channel_view_test
