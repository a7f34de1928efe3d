#include "corvanthel_compose/flatten.hpp"

#include <gtest/gtest.h>

#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "fx_fixtures.hpp"
#include "multichannel.hpp"

namespace corvanthel_compose {
namespace {

using namespace corvanthel_compose::testing;

const PixelFormat kCmykF32{ColorMode::Cmyk, SampleType::F32, true};

Document rgb_doc() {
  Document d = document(40, 30, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(raster("a", Rect{0, 0, 30, 30}, {0.5f, 0.5f, 0.5f, 1.0f}));
  Layer b = raster("b", Rect{10, 5, 40, 25}, {0.9f, 0.2f, 0.1f, 0.6f});
  b.effects.items = {drop_shadow(shadow(rgb(0, 0, 1), 0, 3, 0, 4))};
  d.layers.push_back(b);
  return d;
}

// An ink channel of a multichannel document.
corvanthel_doc::AlphaChannel ink_channel(Surface s, Color ink, float solidity) {
  return corvanthel_doc::AlphaChannel{
      "ink", std::move(s), std::pair{ink, solidity},
      ink,   1.0f,         corvanthel_doc::ColorIndicates::MaskedAreas};
}

std::vector<float> pixel(const Surface& s, int x, int y) {
  std::vector<float> v(s.format().samples_per_pixel());
  s.read_pixel(x, y, v);
  return v;
}

TEST(FlattenTest, RgbDocumentIntoEachMode) {
  const Document d = rgb_doc();
  const Buffer r = flatten(d);
  // Rgb: the render itself, encoded.
  const Surface rgb = flatten_to_surface(d, kRgba8, std::nullopt);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const auto v = pixel(rgb, x, y);
      const Rgba& p = at(r, x, y);
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(corvanthel_color::encode_u8(v[std::size_t(c)]), corvanthel_color::encode_u8(p[c]))
            << x << "," << y;
    }
  // Grayscale over a background: opaque luma of the pixel put over the background.
  const Surface grey = flatten_to_surface(
      d, PixelFormat{ColorMode::Grayscale, SampleType::F32, true}, std::array{1.0f, 1.0f, 1.0f});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const Rgba& p = at(r, x, y);
      float o[3];
      for (int c = 0; c < 3; ++c) o[c] = p[c] * p[3] + 1.0f * (1.0f - p[3]);
      const auto v = pixel(grey, x, y);
      ASSERT_NEAR(v[0], 0.299f * o[0] + 0.587f * o[1] + 0.114f * o[2], 1e-6f) << x << "," << y;
      ASSERT_EQ(v[1], 1.0f);
    }
  // Lab: mid-grey is about L 53.4 and a = b = 0.
  const Surface lab =
      flatten_to_surface(d, PixelFormat{ColorMode::Lab, SampleType::F32, false}, std::nullopt);
  const auto l = pixel(lab, 2, 2);
  EXPECT_NEAR(l[0], 0.534f, 2e-3f);
  EXPECT_NEAR(l[1], 128.0f / 255.0f, 1e-3f);
  EXPECT_NEAR(l[2], 128.0f / 255.0f, 1e-3f);
  // Cmyk through the calling thread's space.
  const Surface cmyk = flatten_to_surface(d, kCmykF32, std::nullopt);
  const auto k = corvanthel_color::convert::rgb_to_cmyk(0.5f, 0.5f, 0.5f);
  const auto c = pixel(cmyk, 2, 2);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(c[std::size_t(i)], k[std::size_t(i)], 1e-6f);
  // Untouched areas hold no tiles; an empty document gives the empty surface.
  EXPECT_TRUE(flatten_to_surface(document(0, 5), kRgba8, std::nullopt).tiles().empty());
}

TEST(FlattenTest, CmykDocumentKeepsItsInks) {
  Document d = document(20, 10, ColorMode::Cmyk);
  Surface s(kCmykF32);
  const float px[5] = {0.3f, 0.6f, 0.1f, 0.2f, 1.0f};
  s.fill_rect(Rect{0, 0, 10, 10}, px);
  d.layers.push_back(raster("ink", std::move(s)));
  const PixelFormat no_alpha{ColorMode::Cmyk, SampleType::F32, false};
  const Surface plain = flatten_to_surface(d, no_alpha, std::nullopt);
  const auto v = pixel(plain, 3, 3);
  const float want[4] = {0.3f, 0.6f, 0.1f, 0.2f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[std::size_t(i)], want[i], 1e-6f);
  // Nowhere drawn: the composite's zero stored inks are full ink amounts.
  EXPECT_EQ(pixel(plain, 15, 3), (std::vector<float>{1, 1, 1, 1}));
  // Over white paper such areas take the background's inks.
  const Surface white = flatten_to_surface(d, kCmykF32, std::array{1.0f, 1.0f, 1.0f});
  const auto w = pixel(white, 15, 3);
  const auto paper = corvanthel_color::convert::rgb_to_cmyk(1, 1, 1);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[std::size_t(i)], paper[std::size_t(i)], 1e-6f);
  EXPECT_EQ(w[4], 1.0f);
  // To Rgb the CMYK document goes through the tile renderer.
  const Surface rgb = flatten_to_surface(d, kRgbaF32, std::nullopt);
  const Buffer r = flatten(d);
  const auto q = pixel(rgb, 3, 3);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(q[std::size_t(c)], at(r, 3, 3)[c]);
}

TEST(FlattenTest, MultichannelInks) {
  struct Case {
    float solidity;
    Rgba want;
  };
  // Cyan-ish and yellow-ish inks at full coverage: solidity 0 multiplies, 1 keeps the later ink.
  const Case cases[] = {{0.0f, {0.0f, 0.8f * 0.9f, 0.9f * 0.1f, 1.0f}},
                        {1.0f, {0.9f, 0.9f, 0.1f, 1.0f}}};
  for (const Case& c : cases) {
    Document d = document(8, 8, ColorMode::Multichannel);
    const auto channel = [&](Color ink) {
      Surface s(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
      const float one[1] = {1.0f};
      s.fill_rect(Rect{0, 0, 8, 8}, one);
      return ink_channel(std::move(s), ink, c.solidity);
    };
    d.channels.push_back(channel(rgb(0.0f, 0.8f, 0.9f)));
    d.channels.push_back(channel(rgb(0.9f, 0.9f, 0.1f)));
    const Buffer b = multichannel::inks(d, Rect{0, 0, 8, 8});
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(at(b, 2, 2)[i], c.want[i], 1e-6f) << c.solidity;
    // A channel whose surface is all default draws nothing.
    Document blank = document(8, 8, ColorMode::Multichannel);
    blank.channels.push_back(
        ink_channel(Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::F32, false},
                                          std::array{1.0f}),
                    rgb(0, 0, 0), 1.0f));
    EXPECT_EQ(at(multichannel::inks(blank, Rect{0, 0, 8, 8}), 1, 1), (Rgba{1, 1, 1, 1}));
    // The document renders on its inks.
    EXPECT_EQ(at(flatten(d), 2, 2), at(b, 2, 2));
  }
}

TEST(FlattenTest, FillInksAndBands) {
  const Layer l("fill",
                corvanthel_doc::LayerContent{corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{
                    Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.5f}}}});
  const auto& fill = std::get<corvanthel_doc::Fill>(l.content.kind);
  const auto inks = render_fill_inks(l, fill, Rect{0, 0, 4, 4}, {});
  ASSERT_EQ(inks.size(), 16u);
  const float want[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  for (int c = 0; c < 5; ++c) EXPECT_NEAR(inks[5][std::size_t(c)], want[c], 1e-6f);
  // Bands of whole tile rows, cut at the document's height.
  Document d = document(300, 200, ColorMode::Cmyk);
  std::vector<Rect> bands;
  const pattern::PreparedPatterns patterns({}, 0);
  const Ctx ctx = Ctx::for_doc(d, patterns);
  render_ink_bands(d, ctx, nullptr, [&](const Rect& r, std::vector<std::array<float, 5>>& px) {
    EXPECT_EQ(px.size(), std::size_t(r.area()));
    bands.push_back(r);
  });
  EXPECT_EQ(bands, (std::vector<Rect>{Rect{0, 0, 300, 200}}));
  EXPECT_EQ(band_rows(300), 28160);
  EXPECT_EQ(band_rows(10000), 1024);
}

// Stored samples are the render encoded, tile for tile: the edge tiles hold the default outside
// the document and the tiles left at the default are dropped, whatever the document's size (units
// that cross tile rows, partial tiles on both edges) and the samples' depth.
TEST(FlattenTest, StoredSamplesAreTheRenderEncoded) {
  corvanthel_doc::adjust::Adjustment::HueSaturation h;
  h.hue = 25;
  h.saturation = 30;
  h.lightness = -10;
  h.ranges[0] = {15, 20, 0, {315, 345, 15, 45}};
  for (const auto& [w, hgt] : {std::pair{600, 300}, {200, 300}, {513, 257}, {1, 1}}) {
    Document d = document(std::uint32_t(w), std::uint32_t(hgt), ColorMode::Rgb, SampleType::U8);
    // Noise over the left part only, with every alpha, so that some tiles stay transparent.
    const Rect painted{0, 0, std::max(1, w / 2), hgt};
    std::vector<float> v;
    for (std::int32_t y = painted.y0; y < painted.y1; ++y)
      for (std::int32_t x = painted.x0; x < painted.x1; ++x)
        for (std::uint32_t c = 0; c < 4; ++c) v.push_back(noise(x, y, c));
    Surface s(kRgba8);
    s.write_region(painted, v);
    d.layers.push_back(raster("photo", std::move(s)));
    d.layers.emplace_back("huesat", LayerContent{corvanthel_doc::adjust::Adjustment{h}});
    const Buffer r = flatten(d);
    for (SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
      const PixelFormat format{ColorMode::Rgb, depth, true};
      Surface want(format);
      want.write_region(r.rect,
                        std::span<const float>(r.pixels.front().data(), r.pixels.size() * 4));
      want.prune();
      EXPECT_TRUE(flatten_to_surface(d, format, std::nullopt) == want)
          << w << " x " << hgt << ", " << int(depth);
    }
  }
}

}  // namespace
}  // namespace corvanthel_compose
