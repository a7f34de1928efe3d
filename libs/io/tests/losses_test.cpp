// What a file cannot hold of a document, checked against the file itself: each document is
// written in each format the program saves in place and read back, and a part of it is named as
// lost exactly when the file read back lacks it.
#include "corvanthel_io/losses.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "corvanthel_codecs/image.hpp"
#include "corvanthel_io/flat.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_raster/surface.hpp"

namespace losses_test {
namespace {

namespace codecs = corvanthel_codecs;
namespace io = corvanthel_io;
using codecs::ChannelLayout;
using codecs::Image;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using io::Loss;

// Builds an 8 × 6 document by way of the flat image import, so it has the shape a picture opened
// from disk would have. Samples follow (p * 7 + c * 3) % 11 / 10, which gives pixel 0 the values
// 0, 0.3 and 0.6 and keeps each sample within 0 to 1. `alpha_of_first` has no effect on a layout
// without alpha.
Document opened(ChannelLayout layout, codecs::SampleType sample, float alpha_of_first = 1.0f) {
  const std::uint32_t w = 8, h = 6;
  const std::size_t ch = codecs::channels(layout);
  std::vector<float> values(std::size_t(w) * h * ch);
  for (std::size_t p = 0; p < std::size_t(w) * h; ++p)
    for (std::size_t c = 0; c < ch; ++c) values[p * ch + c] = float((p * 7 + c * 3) % 11) / 10.0f;
  // The pattern above also filled the alpha samples with values below 1. They are reset to opaque
  // here, and then pixel 0 alone takes the asked alpha, so a test knows of exactly one pixel that
  // may be clear.
  if (codecs::has_alpha(layout)) {
    for (std::size_t p = 0; p < std::size_t(w) * h; ++p) values[p * ch + ch - 1] = 1.0f;
    values[ch - 1] = alpha_of_first;
  }
  Image image = *Image::from_f32(w, h, layout, values);
  if (sample != codecs::SampleType::F32) image = image.convert(layout, sample);
  return std::move(io::flat::image_to_document("picture.png", std::move(image))->document);
}

Document plain() { return opened(ChannelLayout::Rgb, codecs::SampleType::U8); }

// A saved selection of 4 × 4 full samples at (1, 1), well inside the 8 × 6 picture. The surface is
// 8-bit grey without alpha, one byte a pixel, hence the 16 bytes.
corvanthel_doc::AlphaChannel selection(const Document& d) {
  corvanthel_raster::Surface s({ColorMode::Grayscale, SampleType::U8, false});
  const std::vector<std::uint8_t> on(16, 255);
  s.write_interleaved(corvanthel_geom::Rect::from_size(1, 1, 4, 4), on);
  (void)d;
  return corvanthel_doc::AlphaChannel{
      "Alpha 1", std::move(s), std::nullopt, {}, 0.5f, corvanthel_doc::ColorIndicates::MaskedAreas};
}

// A closed path of three corner knots that lies within the 8 × 6 picture.
corvanthel_vector::NamedPath triangle() {
  using corvanthel_vector::Knot;
  corvanthel_vector::Subpath sub;
  sub.closed = true;
  sub.knots = {Knot::corner({1, 1}), Knot::corner({6, 1}), Knot::corner({3, 5})};
  corvanthel_vector::NamedPath path;
  path.name = "Path 1";
  path.path.subpaths.push_back(sub);
  return path;
}

// Judges transparency on the flattened picture rather than on the layers, so it works the same for
// a layered file and a flat one. The scan starts at the first pixel's alpha and steps by whole
// pixels: 3, 7, 11 for four channels. Anything below 1 counts, so an alpha of 0.5 that a format
// rounds to fully clear is still found, while one rounded to opaque is not.
bool any_clear(const Document& d) {
  std::vector<std::string> notices;
  auto image = io::flat::document_to_image(d, notices);
  if (!image || !codecs::has_alpha(image->layout)) return false;
  const std::vector<float> v = image->to_normalized();
  const std::size_t ch = codecs::channels(image->layout);
  for (std::size_t i = ch - 1; i < v.size(); i += ch)
    if (v[i] < 1.0f) return true;
  return false;
}

// Turns the sample type into a number, so that depths can be compared by order: a file read back
// deeper than the original has lost nothing.
int bits(SampleType s) { return s == SampleType::U8 ? 8 : s == SampleType::U16 ? 16 : 32; }

// One thing a document can hold: how to build a document with it, the loss that stands for it, and
// a check on the file read back. `kept` knows nothing of the format, so a new row is tried against
// each name in kFiles without further code.
struct Holding {
  const char* what;
  std::function<Document()> make;
  Loss loss;
  // Whether the file read back still holds it.
  std::function<bool(const Document& original, const Document& reread)> kept;
};

const Holding kHoldings[] = {
    {"a saved selection",
     [] {
       Document d = plain();
       d.channels.push_back(selection(d));
       return d;
     },
     Loss::AlphaChannels,
     [](const Document& a, const Document& b) { return b.channels.size() == a.channels.size(); }},
    {"a saved path",
     [] {
       Document d = plain();
       d.paths.push_back(triangle());
       return d;
     },
     Loss::Paths, [](const Document&, const Document& b) { return b.paths.size() == 1; }},
    {"16 bits a channel", [] { return opened(ChannelLayout::Rgb, codecs::SampleType::U16); },
     Loss::BitDepth,
     [](const Document& a, const Document& b) { return bits(b.depth) >= bits(a.depth); }},
    {"32 bits a channel", [] { return opened(ChannelLayout::Rgb, codecs::SampleType::F32); },
     Loss::BitDepth,
     [](const Document& a, const Document& b) { return bits(b.depth) >= bits(a.depth); }},
    {"CMYK", [] { return opened(ChannelLayout::Cmyk, codecs::SampleType::U8); }, Loss::ColorMode,
     [](const Document& a, const Document& b) { return b.mode == a.mode; }},
    {"a second layer",
     [] {
       // Both layers carry the same content, so the flattened picture would hardly tell them
       // apart; the check goes by the layer count.
       Document d = plain();
       corvanthel_doc::Layer copy("paint", d.layers.front().content);
       d.layers.push_back(std::move(copy));
       return d;
     },
     Loss::Layers,
     [](const Document& a, const Document& b) { return b.layer_count() == a.layer_count(); }},
    {"a clear pixel", [] { return opened(ChannelLayout::Rgba, codecs::SampleType::U8, 0.0f); },
     Loss::Transparency, [](const Document&, const Document& b) { return any_clear(b); }},
    {"a half-clear pixel", [] { return opened(ChannelLayout::Rgba, codecs::SampleType::U8, 0.5f); },
     Loss::Transparency, [](const Document&, const Document& b) { return any_clear(b); }},
};

// The names differ only in their extension, which is what selects the format in losses, export_
// and import_with.
constexpr const char* kFiles[] = {"a.png", "a.jpg", "a.tif", "a.webp", "a.gif", "a.bmp", "a.tga",
                                  "a.ico", "a.ppm", "a.qoi", "a.exr",  "a.hdr", "a.psd", "a.pam"};

// The same options must go to losses and to export_. With layers in TIFF switched on for one and
// not for the other, the prediction would be about a different file than the one written.
io::ExportOptions saving() {
  io::ExportOptions options;
  options.tiff_layers = true;
  return options;
}

// The baseline for the tests below: an opaque 8-bit RGB picture of one layer. It includes JPEG and
// GIF, so changes to sample values by lossy compression or a palette are not named as losses.
TEST(Losses, APlainPictureLosesNothingInAnyFormat) {
  const Document d = plain();
  for (const char* file : kFiles) EXPECT_TRUE(io::losses(d, file, saving()).empty()) << file;
}

// Runs each row against each format, 8 × 14 = 112 round trips. The asserts come before the results
// are dereferenced, and they name the row and the file, since a failure there ends the whole test.
TEST(Losses, NamedExactlyWhenTheFileReadBackLacksIt) {
  for (const Holding& holding : kHoldings) {
    const Document d = holding.make();
    for (const char* file : kFiles) {
      const std::vector<Loss> lost = io::losses(d, file, saving());
      auto written = io::export_(d, file, saving());
      ASSERT_TRUE(written) << holding.what << " " << file << ": " << io::to_string(written.error());
      auto reread = io::import_with(file, written->bytes, {});
      ASSERT_TRUE(reread) << holding.what << " " << file << ": " << io::to_string(reread.error());
      const bool kept = holding.kept(d, reread->document);
      // Fails both ways: when a loss is named that the file does not suffer, and when the file
      // drops something without it being named. Only the row's own loss is looked for; others may
      // stand in the list.
      EXPECT_EQ(std::ranges::find(lost, holding.loss) != lost.end(), !kept)
          << holding.what << " in " << file << " (" << io::loss_phrase(lost) << ")";
    }
  }
}

// A background alone with a saved path keeps the path in its TIFF: the flat TIFF of a background
// has no place for it.
TEST(Losses, ABackgroundWithPathsIsWrittenAsALayeredTiff) {
  Document d = plain();
  // Locking the transparency of the single layer is what makes it pass for a background here, so
  // tiff_as_flat holds until the path is added.
  d.layers.mut_front().locks.transparency = true;
  EXPECT_TRUE(io::tiff_as_flat(d));
  d.paths.push_back(triangle());
  EXPECT_FALSE(io::tiff_as_flat(d));
  EXPECT_TRUE(io::losses(d, "a.tif", saving()).empty());
  auto written = io::export_(d, "a.tif", saving());
  ASSERT_TRUE(written);
  auto reread = io::import_with("a.tif", written->bytes, {});
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->document.paths.size(), 1u);
}

TEST(Losses, TheLayerTreeIsNamedByWhatItHolds) {
  Document d = plain();
  // With its only layer hidden the picture has nothing to show, so JPEG loses transparency as well
  // as the hidden layer.
  d.layers.mut_front().visible = false;
  EXPECT_EQ(io::losses(d, "a.jpg", saving()),
            (std::vector<Loss>{Loss::HiddenLayers, Loss::Transparency}));
  // Shown again first, so that the mask is the only thing left to name. The mask reveals
  // everything and changes no pixel, yet it is a loss, because PNG cannot hold the mask itself.
  d.layers.mut_front().visible = true;
  d.layers.mut_front().mask = corvanthel_doc::LayerMask::reveal_all();
  EXPECT_EQ(io::losses(d, "a.png", saving()), (std::vector<Loss>{Loss::LayerMasks}));
  EXPECT_EQ(io::loss_phrase({Loss::Layers, Loss::AlphaChannels, Loss::Paths}),
            "layers, alpha channels and paths");
  EXPECT_TRUE(io::flattening(Loss::LayerMasks));
  EXPECT_FALSE(io::flattening(Loss::Paths));
}

}  // namespace
}  // namespace losses_test
