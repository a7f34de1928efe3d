// Flat images to documents and back, and the three image conversions. Expected values are worked
// out by hand from the colour formulas (sRGB transfer curve, matting over white, luminance).
#include "corvanthel_io/flat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_codecs/image.hpp"

namespace flat_test {
namespace {

namespace codecs = corvanthel_codecs;
using codecs::ChannelLayout;
using codecs::Image;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_raster::PixelFormat;
using corvanthel_raster::Surface;
using Rect = corvanthel_geom::Rect;

// The result is dereferenced without a check, so values must hold exactly width times height times
// channels floats, pixel after pixel with alpha last. A 2 by 1 RGBA image, for example, takes 8.
Image f32(std::uint32_t w, std::uint32_t h, ChannelLayout layout, std::vector<float> values) {
  return *Image::from_f32(w, h, layout, values);
}

// Bringing 8-bit, 16-bit and float images to the same normalized floats lets one set of expected
// values serve for each sample type.
std::vector<float> floats(const Image& image) { return image.to_normalized(); }

// Linear light in, encoded value out, with a straight segment near black. For example 0.5 gives
// about 0.735, 0.2 about 0.485 and 0.05 about 0.248.
float srgb_encode(float v) {
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

TEST(MatteOverWhite, CompositesOverWhiteOrNoInk) {
  struct Case {
    ChannelLayout in;
    std::vector<float> pixel;
    ChannelLayout out;
    std::vector<float> expected;
  };
  // Light adds white in proportion to the missing alpha: gray 0.2 at alpha 0.25 is 0.2 * 0.25 +
  // 0.75 = 0.8. Ink is scaled down instead, because white paper is zero ink: cyan 1 at alpha 0.5
  // becomes 0.5. Alpha outside 0 to 1 is clamped first, so 1.5 leaves the colour alone and -0.5
  // gives pure white. A layout without alpha passes through unchanged.
  const Case cases[] = {
      {ChannelLayout::Rgba, {1, 0, 0, 0.5f}, ChannelLayout::Rgb, {1, 0.5f, 0.5f}},
      {ChannelLayout::CmykA, {1, 0, 0, 0, 0.5f}, ChannelLayout::Cmyk, {0.5f, 0, 0, 0}},
      {ChannelLayout::GrayA, {0.2f, 0.25f}, ChannelLayout::Gray, {0.8f}},
      {ChannelLayout::Rgba, {0.2f, 0.4f, 0.6f, 1.5f}, ChannelLayout::Rgb, {0.2f, 0.4f, 0.6f}},
      {ChannelLayout::Rgba, {0.2f, 0.4f, 0.6f, -0.5f}, ChannelLayout::Rgb, {1, 1, 1}},
      {ChannelLayout::Rgb, {0.3f, 0.3f, 0.3f}, ChannelLayout::Rgb, {0.3f, 0.3f, 0.3f}},
  };
  for (const auto& c : cases) {
    Image image = f32(1, 1, c.in, c.pixel);
    image.metadata.xmp = "<x/>";
    auto out = corvanthel_io::flat::matte_over_white(image);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->layout, c.out);
    EXPECT_EQ(out->sample_type, codecs::SampleType::F32);
    EXPECT_EQ(out->metadata.xmp, image.metadata.xmp);
    const auto got = floats(*out);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6);
  }
}

TEST(ConvertRgb, NothingWhenNoConversionIsNeeded) {
  const auto& srgb = corvanthel_cms::builtin::profile(corvanthel_cms::builtin::Builtin::Srgb);
  Image plain = f32(1, 1, ChannelLayout::Rgb, {0.5f, 0.5f, 0.5f});
  Image broken = plain;
  broken.icc = codecs::Bytes{1, 2, 3};
  Image tagged = plain;
  tagged.icc = *corvanthel_io::flat::srgb_icc();
  const Image gray = f32(1, 1, ChannelLayout::Gray, {0.5f});
  // In order: no profile, bytes that are not a profile, a profile equal to the target, and a gray
  // image without a profile. None of them is an error, not even the broken bytes.
  for (const Image* image : std::vector<const Image*>{&plain, &broken, &tagged, &gray}) {
    auto r = corvanthel_io::flat::convert_rgb(*image, srgb, corvanthel_cms::Intent::Perceptual,
                                              true, codecs::SampleType::F32);
    // The outer result tells whether the call succeeded, the inner optional whether a new image
    // was made. An empty inner value means the caller goes on with the image it already has.
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
  }
}

TEST(ConvertRgb, LinearToSrgbFollowsTheTransferCurve) {
  // The samples include 0 and 1, which the curve leaves in place, and middle values, which it
  // moves a long way. The alpha of 0.25 would become about 0.54 if the curve were wrongly applied
  // to it.
  Image linear = f32(2, 1, ChannelLayout::Rgba, {0.5f, 0.2f, 0.05f, 0.25f, 1.0f, 0.0f, 0.5f, 1.0f});
  linear.icc = *corvanthel_io::flat::linear_srgb_icc();
  const auto& srgb = corvanthel_cms::builtin::profile(corvanthel_cms::builtin::Builtin::Srgb);
  auto r = corvanthel_io::flat::convert_rgb(
      linear, srgb, corvanthel_cms::Intent::RelativeColorimetric, false, codecs::SampleType::U16);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->has_value());
  const Image& out = **r;
  EXPECT_EQ(out.layout, ChannelLayout::Rgba);
  EXPECT_EQ(out.sample_type, codecs::SampleType::U16);
  // The converted image still carries the profile of its source, although its samples now follow
  // the target. A caller that stores the result has to set the matching profile itself.
  EXPECT_EQ(out.icc, linear.icc);
  const auto got = floats(out);
  const float expected[] = {srgb_encode(0.5f),
                            srgb_encode(0.2f),
                            srgb_encode(0.05f),
                            0.25f,
                            1.0f,
                            0.0f,
                            srgb_encode(0.5f),
                            1.0f};
  // A 16-bit step is about 0.000015, so the tolerance of 0.002 is there for the colour transform,
  // not for rounding to the sample type.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(got[i], expected[i], 2e-3) << i;
}

TEST(CmykToSrgb, HalfFloatBecomesFloatWithTheSrgbProfile) {
  // Four zero inks, then alpha. 0.75 has an exact half-float form, so the alpha can be compared
  // tightly below, while the colour goes through a profile and gets a wider tolerance.
  const std::vector<std::uint16_t> halves = {codecs::float_to_half(0), codecs::float_to_half(0),
                                             codecs::float_to_half(0), codecs::float_to_half(0),
                                             codecs::float_to_half(0.75f)};
  const Image cmyk = *Image::from_f16(1, 1, ChannelLayout::CmykA, halves);
  auto r = corvanthel_io::flat::cmyk_image_to_srgb(cmyk);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->layout, ChannelLayout::Rgba);
  EXPECT_EQ(r->sample_type, codecs::SampleType::F32);
  EXPECT_EQ(r->icc, *corvanthel_io::flat::srgb_icc());
  const auto got = floats(*r);
  // No ink is paper white; alpha carried over.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], 1.0f, 1e-2);
  EXPECT_FLOAT_EQ(got[3], 0.75f);
}

TEST(FlatModes, NearestEntryAndKeptResources) {
  std::vector<std::array<float, 3>> palette(8, {0.9f, 0.9f, 0.9f});
  palette[3] = {0, 0, 0};
  palette[7] = {1, 0, 0};
  // Dark red at 0.5 lies exactly as far from black at 3 as from red at 7, and the lower index wins
  // the tie. With 3 passed as the last argument that entry no longer counts and red is found.
  EXPECT_EQ(corvanthel_io::flat_modes::nearest(palette, {0.5f, 0, 0}), 3u);
  EXPECT_EQ(corvanthel_io::flat_modes::nearest(palette, {0.5f, 0, 0}, 3), 7u);
  // An empty palette also gives 0, so the result is not proof that an entry exists; check the
  // palette before indexing with it.
  EXPECT_EQ(corvanthel_io::flat_modes::nearest({}, {0.5f, 0, 0}), 0u);
  std::vector<corvanthel_doc::PsdResource> resources;
  for (std::uint16_t id :
       {1005, 1006, 1024, 1026, 1039, 1045, 1046, 1047, 1053, 1069, 1072, 1077, 1058})
    resources.push_back({id, "", nullptr});
  std::vector<std::uint16_t> kept;
  for (const auto& r : corvanthel_io::flat_modes::kept_resources(resources)) kept.push_back(r.id);
  EXPECT_EQ(kept, (std::vector<std::uint16_t>{1005, 1039, 1058}));
}

TEST(ImageToDocument, LayoutsSamplesLocksAndMetadata) {
  struct Case {
    ChannelLayout layout;
    codecs::SampleType sample;
    ColorMode mode;
    SampleType depth;
    bool locked;
  };
  // Transparency is locked exactly where the layout has no alpha. Half floats become a 32-bit
  // float document; the other sample types keep their depth.
  const Case cases[] = {
      {ChannelLayout::Gray, codecs::SampleType::U8, ColorMode::Grayscale, SampleType::U8, true},
      {ChannelLayout::GrayA, codecs::SampleType::U16, ColorMode::Grayscale, SampleType::U16, false},
      {ChannelLayout::Rgb, codecs::SampleType::U8, ColorMode::Rgb, SampleType::U8, true},
      {ChannelLayout::Rgba, codecs::SampleType::F32, ColorMode::Rgb, SampleType::F32, false},
      {ChannelLayout::Cmyk, codecs::SampleType::U16, ColorMode::Cmyk, SampleType::U16, true},
      {ChannelLayout::CmykA, codecs::SampleType::F16, ColorMode::Cmyk, SampleType::F32, false},
  };
  for (const auto& c : cases) {
    const std::size_t ch = codecs::channels(c.layout);
    std::vector<float> values(3 * 2 * ch);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 5) / 4.0f;
    // The pattern above also runs through the alpha samples. Setting those to 1 makes all six
    // pixels opaque, so the check on the stored alpha holds for layouts with and without alpha.
    if (codecs::has_alpha(c.layout))
      for (std::size_t p = 0; p < 6; ++p) values[p * ch + ch - 1] = 1.0f;
    Image image = f32(3, 2, c.layout, values).convert(c.layout, c.sample);
    // These two bytes are no usable profile, which shows that the import carries profile data over
    // without interpreting it.
    image.icc = codecs::Bytes{9, 9};
    image.metadata.exif = codecs::Bytes{'E', 'x'};
    image.metadata.xmp = "<xmp/>";
    // The two values differ so that the check on the document shows which one is taken: its single
    // resolution is the first, 300.
    image.metadata.dpi = codecs::Dpi{300, 150};
    auto r = corvanthel_io::flat::image_to_document("name.x", image);
    ASSERT_TRUE(r);
    const Document& d = r->document;
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_EQ(d.depth, c.depth);
    EXPECT_EQ(d.name, "name.x");
    EXPECT_EQ(d.resolution_dpi, 300.0f);
    EXPECT_EQ(*d.icc_profile, (std::vector<std::uint8_t>{9, 9}));
    EXPECT_EQ(*d.metadata.exif, (std::vector<std::uint8_t>{'E', 'x'}));
    EXPECT_EQ(d.metadata.xmp, "<xmp/>");
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].locks.transparency, c.locked);
    const Surface& s = *d.layers[0].content.as_raster();
    // The surface has an alpha channel even when the image has none, so the two buffers can differ
    // in stride.
    EXPECT_EQ(s.format(), (PixelFormat{c.mode, c.depth, true}));
    // Every stored pixel is the image's, opaque.
    const auto stored = s.read_region(Rect::from_size(0, 0, 3, 2));
    const auto source = image.to_normalized();
    // Number of colour channels without alpha. A stored pixel takes colour + 1 floats and a source
    // pixel ch: for RGB that is 4 against 3, for RGBA 4 against 4.
    const std::size_t colour = codecs::has_alpha(c.layout) ? ch - 1 : ch;
    for (std::size_t p = 0; p < 6; ++p) {
      for (std::size_t k = 0; k < colour; ++k)
        EXPECT_NEAR(stored[p * (colour + 1) + k], source[p * ch + k], 1e-3);
      EXPECT_EQ(stored[p * (colour + 1) + colour], 1.0f);
    }
  }
}

TEST(ImageToDocument, TransparentImageKeepsNoTiles) {
  // 300 * 2 pixels of 4 channels make the 2400 zeros. Fully transparent areas are not stored, and
  // leaving them out loses nothing, so no notice is due.
  auto r = corvanthel_io::flat::image_to_document(
      "t", f32(300, 2, ChannelLayout::Rgba, std::vector<float>(2400, 0.0f)));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->document.layers[0].content.as_raster()->tiles().empty());
  EXPECT_TRUE(r->notices.empty());
}

// Fills the rectangle from the origin with one pixel value, which must list the format's colour
// channels and then alpha. Document area outside w by h stays unfilled, so a smaller layer can lie
// over a larger one.
Layer raster(const PixelFormat& format, std::uint32_t w, std::uint32_t h,
             std::vector<float> pixel) {
  Surface s(format);
  s.fill_rect(Rect::from_size(0, 0, w, h), pixel);
  return Layer("L", LayerContent::raster(std::move(s)));
}

TEST(DocumentToImage, DirectRouteCopiesStoredSamples) {
  // RGB 8-bit opened from a file without alpha: the same bytes back, no alpha, no notice.
  std::vector<std::uint8_t> rgb(5 * 3 * 3);
  // The values wrap at 256, so the 45 bytes are spread over the range and a swapped channel or row
  // would show in the exact comparison.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
  Image image = *Image::from_raw(5, 3, ChannelLayout::Rgb, codecs::SampleType::U8, rgb);
  auto opened = corvanthel_io::flat::image_to_document("p.jpg", image);
  ASSERT_TRUE(opened);
  std::vector<std::string> notices;
  auto back = corvanthel_io::flat::document_to_image(opened->document, notices);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->layout, ChannelLayout::Rgb);
  EXPECT_EQ(back->data, rgb);
  EXPECT_TRUE(notices.empty());
  // One pixel of alpha 254 keeps alpha.
  Document d = opened->document;
  std::get<Surface>(d.layers.mut(0).content.kind)
      .write_pixel(4, 2, std::vector<float>{0, 0, 0, 254.0f / 255.0f});
  auto with_alpha = corvanthel_io::flat::document_to_image(d, notices);
  ASSERT_TRUE(with_alpha);
  EXPECT_EQ(with_alpha->layout, ChannelLayout::Rgba);
  // Pixel (4, 2) in a row width of 5 has index 2 * 5 + 4 = 14, and its alpha is byte 3 of its
  // four. A single step below opaque is enough to keep the channel for the whole image.
  EXPECT_EQ(with_alpha->data[14 * 4 + 3], 254);
  // A surface without tiles and a transparent default: all-zero RGBA.
  Document empty("e", 4, 4, ColorMode::Rgb, SampleType::U16);
  empty.layers.push_back(Layer(
      "L", LayerContent::raster(Surface(PixelFormat{ColorMode::Rgb, SampleType::U16, true}))));
  auto zeros = corvanthel_io::flat::document_to_image(empty, notices);
  ASSERT_TRUE(zeros);
  EXPECT_EQ(zeros->layout, ChannelLayout::Rgba);
  // 4 * 4 pixels, 4 channels, 2 bytes each.
  EXPECT_EQ(zeros->data, std::vector<std::uint8_t>(4 * 4 * 4 * 2, 0));
  // An Indexed document with one plain RGB layer is read directly as RGB.
  Document indexed("i", 2, 2, ColorMode::Indexed, SampleType::U8);
  indexed.layers.push_back(raster({ColorMode::Rgb, SampleType::U8, true}, 2, 2, {1, 0, 0, 1}));
  auto idx = corvanthel_io::flat::document_to_image(indexed, notices);
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->layout, ChannelLayout::Rgb);
  EXPECT_EQ(idx->data, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}));
  EXPECT_TRUE(notices.empty());
}

TEST(SingleLayer, PlainLayersOnly) {
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  // Each entry spoils one condition of an otherwise plain document, so a failure points to that
  // condition. An opacity of 0.99 already counts, as there is no tolerance. The depth case changes
  // the document but not the surface, so the two no longer agree.
  const std::vector<std::pair<const char*, std::function<void(Document&)>>> refusals = {
      {"hidden", [](Document& d) { d.layers.mut(0).visible = false; }},
      {"opacity", [](Document& d) { d.layers.mut(0).opacity = 0.99f; }},
      {"fill opacity", [](Document& d) { d.layers.mut(0).fill_opacity = 0.5f; }},
      {"mask", [](Document& d) { d.layers.mut(0).mask = corvanthel_doc::LayerMask::reveal_all(); }},
      {"blend",
       [](Document& d) { d.layers.mut(0).blend = corvanthel_color::blend::BlendMode::Multiply; }},
      {"group", [](Document& d) { d.layers.mut(0).content = LayerContent::group(); }},
      {"depth", [](Document& d) { d.depth = SampleType::U16; }},
      {"no alpha",
       [](Document& d) {
         d.layers.mut(0).content =
             LayerContent::raster(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, false}));
       }},
      {"two layers", [](Document& d) { d.layers.push_back(d.layers[0]); }},
  };
  Document plain("p", 2, 2, ColorMode::Rgb, SampleType::U8);
  plain.layers.push_back(raster(rgba, 2, 2, {0, 1, 0, 1}));
  // Without this check the refusals below would also pass if single_layer returned null for any
  // document.
  EXPECT_NE(corvanthel_io::flat::single_layer(plain), nullptr);
  for (const auto& [what, change] : refusals) {
    // A fresh copy for each case keeps one change from adding to the next.
    Document d = plain;
    change(d);
    EXPECT_EQ(corvanthel_io::flat::single_layer(d), nullptr) << what;
  }
}

TEST(DocumentToImage, CompositeRoute) {
  // Gray layers: the composite's luminance; the top half-transparent layer over an opaque one.
  Document gray("g", 3, 1, ColorMode::Grayscale, SampleType::U8);
  gray.layers.push_back(raster({ColorMode::Grayscale, SampleType::U8, true}, 3, 1, {0.2f, 1}));
  gray.layers.push_back(raster({ColorMode::Grayscale, SampleType::U8, true}, 3, 1, {1.0f, 0.5f}));
  std::vector<std::string> notices;
  auto g = corvanthel_io::flat::document_to_image(gray, notices);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->layout, ChannelLayout::Gray);
  // Half of white over 0.2 gives 0.5 * 1.0 + 0.5 * 0.2 = 0.6, or 153 of 255. The margin of 1.5
  // levels allows for rounding on the way. The bottom layer is opaque, so the result needs no
  // alpha.
  for (std::uint8_t v : g->data) EXPECT_NEAR(v, 0.6 * 255, 1.5);
  EXPECT_EQ(notices, std::vector<std::string>{
                         "2 layer(s) flattened; layers, masks and blend modes are not kept"});
  // CMYK with two layers: RGB with the sRGB profile and both notices.
  Document cmyk("c", 2, 2, ColorMode::Cmyk, SampleType::U16);
  cmyk.layers.push_back(raster({ColorMode::Cmyk, SampleType::U16, true}, 2, 2, {0, 0, 0, 0, 1}));
  cmyk.layers.push_back(raster({ColorMode::Cmyk, SampleType::U16, true}, 1, 1, {0, 0, 0, 1, 1}));
  // document_to_image appends to the list it is given, so it is emptied before the next exact
  // comparison.
  notices.clear();
  auto c = corvanthel_io::flat::document_to_image(cmyk, notices);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->layout, ChannelLayout::Rgb);
  EXPECT_EQ(c->sample_type, codecs::SampleType::U16);
  EXPECT_EQ(c->icc, *corvanthel_io::flat::srgb_icc());
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "2 layer(s) flattened; layers, masks and blend modes are not kept",
                         "Cmyk composite written as sRGB RGB (colour-managed conversion)"}));
  // No layers: the empty composite, transparent.
  Document none("n", 2, 1, ColorMode::Rgb, SampleType::F32);
  notices.clear();
  auto n = corvanthel_io::flat::document_to_image(none, notices);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->layout, ChannelLayout::Rgba);
  // 2 pixels, 4 channels and 4 bytes per float. The result is not opaque, so alpha is kept, unlike
  // in the two composites above.
  EXPECT_EQ(n->data, std::vector<std::uint8_t>(2 * 4 * 4, 0));
  EXPECT_EQ(notices, std::vector<std::string>{
                         "0 layer(s) flattened; layers, masks and blend modes are not kept"});
}

}  // namespace
}  // namespace flat_test
