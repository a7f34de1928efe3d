// PDF pages carrying this program's layered editing data: PDFs assembled in the editing-data
// layout around a PSD file's parts reopen as that PSD file opens; damaged ones say why.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/pdf.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/tiff.hpp"
#include "corvanthel_raster/surface.hpp"
#include "pdf_files.hpp"

namespace pdf_editing_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using pdf_test::Bytes;

// A two-layer RGB document saved by the PSD exporter.
Bytes layered_psd() {
  Document d("layers", 6, 4, ColorMode::Rgb, SampleType::U8);
  const std::pair<const char*, std::vector<float>> layers[] = {{"Back", {0.2f, 0.4f, 0.6f, 1.0f}},
                                                               {"Front", {0.9f, 0.1f, 0.1f, 0.5f}}};
  for (const auto& [name, pixel] : layers) {
    corvanthel_raster::Surface s({ColorMode::Rgb, SampleType::U8, true});
    s.fill_rect(corvanthel_geom::Rect::from_size(1, 1, 3, 2), pixel);
    d.layers.emplace_back(name, LayerContent::raster(std::move(s)));
  }
  auto out = corvanthel_io::export_(d, "layers.psd", {});
  EXPECT_TRUE(out.has_value());
  return out ? out->bytes : Bytes{};
}

std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

// The page's editing data: the layer data without its signature (or with it), its stored
// length, and an 8-bit RGB composite.
Bytes editing_pdf(const Bytes& psd_bytes, bool keep_signature, long length_delta) {
  auto file = corvanthel_psd::PsdFile::from_bytes(psd_bytes);
  EXPECT_TRUE(file.has_value());
  auto layer = corvanthel_psd::ImageSourceData::from_psd(*file).to_bytes(false);
  EXPECT_TRUE(layer.has_value());
  Bytes data = layer->first;
  if (!keep_signature) data.erase(data.begin(), data.begin() + 36);
  const std::uint32_t w = file->header.width, h = file->header.height;
  const std::string composite(std::size_t{w} * h * 3, '\x80');
  const auto length = static_cast<long>(data.size()) + length_delta;
  // Objects: 1 catalog, 2 pages, 3 page, 4 contents, 5 private, 6 layer data, 7 composite.
  return pdf_test::pages_pdf(
      {{"/MediaBox [0 0 6 4] /PieceInfo << /TavelDuruzuvaz << /LastModified (D:20240131093005Z) "
        "/Private 5 0 R >> >>",
        "0 1 0 rg 0 0 6 4 re f"}},
      {fmt::format("<< /CompositeImage 7 0 R /EmbedFonts true /RoundTrip true "
                   "/SaveTransparency false /StandardImageFileData 6 0 R "
                   "/StandardImageFileLength {} /UseTextOutlines false >>",
                   length),
       pdf_test::stream("", text_of(data)),
       pdf_test::stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} "
                                    "/BitsPerComponent 8 /ColorSpace /DeviceRGB",
                                    w, h),
                        composite)});
}

std::vector<std::string> layer_names(const Document& d) {
  std::vector<std::string> out;
  for (const auto& l : d.layers) out.push_back(l.name);
  return out;
}

TEST(PdfEditingData, ReopensWithTheLayersOfThePsd) {
  const Bytes psd = layered_psd();
  auto reference = corvanthel_io::import_with("layers.psd", psd, {});
  ASSERT_TRUE(reference.has_value());
  for (bool signature : {false, true}) {
    const Bytes pdf = editing_pdf(psd, signature, 0);
    EXPECT_TRUE(corvanthel_io::pdf::has_editing_data(pdf, 0));
    // Neither the box nor the pixel road is used, and no page-count or resolution notice comes.
    corvanthel_io::pdf::PdfOpenOptions options;
    options.crop_to = corvanthel_io::pdf::CropTo::BoundingBox;
    options.resolution = 0;
    auto result = corvanthel_io::pdf::open_page_with("reopened.pdf", pdf, options);
    ASSERT_TRUE(result.has_value()) << corvanthel_io::to_string(result.error());
    EXPECT_EQ(result->document.name, "reopened.pdf");
    EXPECT_EQ(result->document.size, reference->document.size);
    EXPECT_EQ(layer_names(result->document), layer_names(reference->document));
    EXPECT_EQ(layer_names(result->document), (std::vector<std::string>{"Back", "Front"}));
    EXPECT_EQ(result->notices, reference->notices) << signature;
  }
}

TEST(PdfEditingData, DamagedDataOpensThePageWithTheReason) {
  const Bytes pdf = editing_pdf(layered_psd(), false, 1);
  corvanthel_io::pdf::PdfOpenOptions options;
  options.resolution = 72;
  auto result = corvanthel_io::pdf::open_page_with("damaged.pdf", pdf, options);
  ASSERT_TRUE(result.has_value()) << corvanthel_io::to_string(result.error());
  ASSERT_FALSE(result->notices.empty());
  EXPECT_EQ(result->notices.front(),
            "PDF: the Duruzuvaz editing data can't be used (the layer data is damaged); opened "
            "the page instead");
  // The page itself: 6 × 4 pixels at 72 ppi, one layer.
  EXPECT_EQ(result->document.size.width, 6u);
  EXPECT_EQ(result->document.size.height, 4u);
  EXPECT_EQ(result->document.layers.size(), 1u);
}

}  // namespace
}  // namespace pdf_editing_test
