// The front doors: the order of tests on open, names and extensions, cancellation and progress,
// the choice of writer on save, and every error and notice text from a table of cases.
#include "corvanthel_io/io.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_io/flat.hpp"

namespace io_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_io::ExportOptions;
using corvanthel_io::ImportHooks;
using corvanthel_io::IoError;
using corvanthel_raster::PixelFormat;
using corvanthel_raster::Surface;
using Bytes = std::vector<std::uint8_t>;
using Rect = corvanthel_geom::Rect;

// A raster layer of `format` filled with `pixel` over w × h.
Layer solid(const PixelFormat& format, std::uint32_t w, std::uint32_t h, std::vector<float> pixel,
            std::string name = "Layer") {
  // `pixel` holds the colour channels in the format's order, then alpha, as fractions of 1: the
  // callers pass two values for gray, four for RGB or Lab and five for CMYK.
  Surface s(format);
  s.fill_rect(Rect::from_size(0, 0, w, h), pixel);
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

// Zero layers is allowed and leaves just the canvas, for cases that add their own layer or fail on
// the size alone. The fill lands on whole 8-bit levels (51, 102, 153), so storing it loses
// nothing.
Document rgb_doc(std::uint32_t w, std::uint32_t h, std::size_t layers) {
  Document d("doc", w, h, ColorMode::Rgb, SampleType::U8);
  for (std::size_t i = 0; i < layers; ++i)
    d.layers.push_back(
        solid({ColorMode::Rgb, SampleType::U8, true}, w, h, {0.2f, 0.4f, 0.6f, 1.0f}));
  return d;
}

// The bytes come from the exporter itself, so a broken PNG writer also fails the import tests.
// ASSERT macros need a void function; hence the EXPECT and the empty result, which avoids reading
// a failed export.
Bytes png_bytes(std::uint32_t w, std::uint32_t h) {
  auto doc = rgb_doc(w, h, 1);
  auto r = corvanthel_io::export_(doc, "a.png", {});
  EXPECT_TRUE(r);
  return r ? r->bytes : Bytes{};
}

// Success becomes the text "opened", so one table can list files that must open beside files that
// must fail.
std::string import_error(std::string_view name, const Bytes& bytes, const ImportHooks& hooks = {}) {
  auto r = corvanthel_io::import_with(name, bytes, hooks);
  return r ? std::string("opened") : corvanthel_io::to_string(r.error());
}

// Both kinds of slash separate components, and only a dot inside the last component counts. A name
// that starts with its only dot has no extension (nullopt), while a trailing dot gives an empty
// one. The letters keep their case here.
TEST(ImportExtension, LastComponentAndLeadingDot) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> ext;
  };
  const Case cases[] = {
      {"IMAGE.ZORVIK", "ZORVIK"}, {".zorvik", std::nullopt},
      {"C:\\work\\a.pdf", "pdf"}, {"archive.zorvik/readme", std::nullopt},
      {"a.b.png", "png"},         {"dir.d/.hidden", std::nullopt},
      {"noext", std::nullopt},    {"trailing.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(corvanthel_io::import_extension(c.name), c.ext) << c.name;
}

// Differs from the import rule in two ways: the result is lowered, and a last component without a
// dot is returned whole, so "archive" is its own extension. That is why exporting to such a name
// reports an unknown format instead of a missing extension.
TEST(ExportExtension, AfterLastSeparatorLowered) {
  const std::pair<std::string_view, std::string_view> cases[] = {{"Photo.PSD", "psd"},
                                                                 {"name.", ""},
                                                                 {"archive", "archive"},
                                                                 {"dir.x/file", "file"},
                                                                 {"a\\B.Png", "png"}};
  for (const auto& [name, ext] : cases)
    EXPECT_EQ(corvanthel_io::export_extension(name), ext) << name;
}

TEST(ImportWith, OrderOfTests) {
  const Bytes png = png_bytes(4, 3);
  // The five bytes of "%PDF-" after 1019 spaces end at byte 1024, the last one searched. After
  // 1020 spaces the dash is byte 1025, so the file is no longer taken for a PDF.
  Bytes pdf_at_1019(1019, ' '), pdf_at_1020(1020, ' ');
  for (Bytes* b : {&pdf_at_1019, &pdf_at_1020}) b->insert(b->end(), {'%', 'P', 'D', 'F', '-', '1'});
  struct Case {
    const char* name;
    Bytes bytes;
    std::string expected;
  };
  // Each expected text is a prefix, which leaves the detail after it free to change. "x/.zorvik"
  // has no extension by the leading-dot rule, so its PNG bytes decide, and "photo.pdf.png" counts
  // as png because only the last extension matters.
  const Case cases[] = {
      // The native extension wins over the bytes, in any case of letters.
      {"IMAGE.ZORVIK", png, "zorvik: "},
      {"x/.zorvik", png, "opened"},
      // "8BPS" goes to the PSD parser whatever the name.
      {"8bps.png", {'8', 'B', 'P', 'S'}, "PSD: unexpected end of data at offset 4"},
      // A PDF extension or a "%PDF-" within the first 1024 bytes goes to the PDF reader.
      {"C:\\work\\a.pdf", png, "unsupported: PDF: can't read this file ("},
      {"header", pdf_at_1019, "unsupported: PDF: can't read this file ("},
      {"header", pdf_at_1020, "codec: unrecognized image format"},
      {"empty", {}, "codec: unrecognized image format"},
      {"photo.pdf.png", png, "opened"},
  };
  for (const auto& c : cases) {
    const std::string got = import_error(c.name, c.bytes);
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name << ": " << got;
  }
}

TEST(ImportWith, CancelAtEntryAndAtEndProgressAtEnd) {
  const Bytes png = png_bytes(4, 3);
  int asked = 0;
  std::vector<float> progress;
  // The counter makes the hook answer true on the first question. A count of 1 afterwards shows
  // that the import stops there and doesn't ask again.
  ImportHooks at_entry{[&] { return ++asked == 1; }, [&](float f) { progress.push_back(f); }};
  EXPECT_EQ(import_error("a.png", png, at_entry), "cancelled");
  EXPECT_EQ(asked, 1);
  asked = 0;
  // Now the first question passes and the second cancels. `progress` is still empty afterwards, so
  // the final question comes before progress is reported: a cancelled import never announces
  // completion.
  ImportHooks at_end{[&] { return ++asked == 2; }, [&](float f) { progress.push_back(f); }};
  EXPECT_EQ(import_error("a.png", png, at_end), "cancelled");
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(progress.empty());
  auto ok = corvanthel_io::import_with(
      "a.png", png, {[] { return false; }, [&](float f) { progress.push_back(f); }});
  ASSERT_TRUE(ok);
  // A successful import of this PNG reports progress once, with 1.0. The source document had no
  // profile, so none may appear on the opened one.
  EXPECT_EQ(progress, std::vector<float>{1.0f});
  EXPECT_FALSE(ok->document.icc_profile);
}

TEST(Export, NamesChooseTheWriter) {
  Document doc = rgb_doc(5, 4, 1);
  doc.icc_profile = corvanthel_io::flat::linear_srgb_icc();
  auto upper = corvanthel_io::export_(doc, "image.PNG", {});
  auto lower = corvanthel_io::export_(doc, "image.png", {});
  ASSERT_TRUE(upper && lower);
  EXPECT_EQ(upper->bytes, lower->bytes);
  // Mixed case still picks the native writer. The round trip compares whole documents, including
  // the colour profile set above, and neither direction may add a notice.
  auto bundle = corvanthel_io::export_(doc, "doc.Zorvik", {});
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(bundle->notices.empty());
  auto back = corvanthel_io::import_with("doc.zorvik", bundle->bytes, {});
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->notices.empty());
  EXPECT_TRUE(back->document == doc);
}

TEST(Export, LayeredTiffChoice) {
  // The same options serve the background and Lab cases; the middle case passes defaults to keep
  // layers off.
  ExportOptions layers;
  layers.tiff_layers = true;
  // A lone locked background is written flat without a notice.
  Document background = rgb_doc(6, 5, 1);
  background.layers.mut(0).locks.transparency = true;
  auto flat = corvanthel_io::export_(background, "bg.tif", layers);
  ASSERT_TRUE(flat);
  EXPECT_TRUE(flat->notices.empty());
  // Layers kept off: a flat TIFF and the flattening notice only.
  auto off = corvanthel_io::export_(rgb_doc(6, 5, 2), "layers.tiff", {});
  ASSERT_TRUE(off);
  // The whole list is compared, so a second notice would fail the test as well as a changed text.
  EXPECT_EQ(off->notices, std::vector<std::string>{
                              "2 layer(s) flattened; layers, masks and blend modes are not kept"});
  // A Lab document without layers: flat, no layer notice.
  Document lab("lab", 3, 3, ColorMode::Lab, SampleType::U8);
  // Layers are asked for, but this document has none to lose, so the notice about dropping them
  // must stay away. The text table has the opposite case, a Lab document with one layer.
  auto lab_flat = corvanthel_io::export_(lab, "lab.tif", layers);
  ASSERT_TRUE(lab_flat);
  for (const auto& n : lab_flat->notices) EXPECT_EQ(n.find("flat TIFF"), std::string::npos) << n;
}

// A document whose layer surfaces are gray, with two inks.
Document duotone_doc() {
  // The document mode is Duotone while the layer stores one gray tone of 0.5 plus alpha; colour
  // enters only through the inks when the picture is rendered.
  Document d("duo", 4, 4, ColorMode::Duotone, SampleType::U8);
  d.layers.push_back(solid({ColorMode::Grayscale, SampleType::U8, true}, 4, 4, {0.5f, 1.0f}));
  corvanthel_doc::mode::Duotone duo;
  duo.inks.resize(2);
  duo.inks[0].name = "Black";
  duo.inks[1].name = "Orange";
  duo.inks[1].color = {1.0f, 0.5f, 0.0f};
  d.duotone = duo;
  return d;
}

// Entry i is (16i, 0, 255 − 16i), so entry 0 is (0, 0, 255), exactly the layer's fill, and entry
// 15 is (240, 0, 15). Keep `colours` at 16 or below: at i = 16 the bytes wrap round and repeat
// entry 0. `transparent` marks index 15, so it needs all 16 entries. Zero colours still sets a
// table, but an empty one.
Document indexed_doc(std::size_t colours, bool transparent) {
  Document d("idx", 4, 2, ColorMode::Indexed, SampleType::U8);
  d.layers.push_back(solid({ColorMode::Rgb, SampleType::U8, true}, 4, 2, {0.0f, 0.0f, 1.0f, 1.0f}));
  corvanthel_doc::ColorTable table;
  for (std::size_t i = 0; i < colours; ++i)
    table.colors.push_back(
        {static_cast<std::uint8_t>(i * 16), 0, static_cast<std::uint8_t>(255 - i * 16)});
  if (transparent) table.transparent = 15;
  d.color_table = table;
  return d;
}

// Returns the first notice containing the fragment in full, so the caller can compare its exact
// wording. A failed export or an absent notice comes back as text too, which makes the failed
// comparison say what happened.
std::string notice_of(corvanthel_base::Expected<corvanthel_io::ExportResult, IoError> r,
                      std::string_view containing) {
  if (!r) return "error: " + corvanthel_io::to_string(r.error());
  for (const auto& n : r->notices)
    if (n.find(containing) != std::string::npos) return n;
  return "no such notice";
}

// An export that unexpectedly succeeds gives "written", which matches no expected error.
std::string error_of(corvanthel_base::Expected<corvanthel_io::ExportResult, IoError> r) {
  return r ? "written" : corvanthel_io::to_string(r.error());
}

TEST(Export, DuotoneAndIndexedPngPixels) {
  // Duotone: each gray tone through the inks' ramp.
  const Document duo = duotone_doc();
  auto png = corvanthel_io::export_(duo, "d.png", {});
  ASSERT_TRUE(png);
  for (const auto& n : png->notices) EXPECT_EQ(n.find("flattened"), std::string::npos) << n;
  auto image = corvanthel_codecs::decode(png->bytes);
  ASSERT_TRUE(image);
  const auto rgba = image->to_rgba8();
  // The ramp is evaluated directly for the same tone and compared with the first pixel. In 8 bits
  // 0.5 falls between levels 127 and 128, so the tolerance of 1.5 levels leaves room for rounding.
  const auto expected = duo.duotone->render(0.5f);
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(rgba[c], expected[c] * 255.0f, 1.5) << c;
  // Indexed: opaque pixels take the nearest entry, transparent ones the transparent index.
  Document idx = indexed_doc(16, true);
  // One pixel, the last of the 4 × 2 image, gets alpha 0.25 so that it goes to the transparent
  // index while the others stay opaque blue.
  std::get<Surface>(idx.layers.mut(0).content.kind)
      .write_pixel(3, 1, std::vector<float>{0, 0, 1, 0.25f});
  auto palette_png = corvanthel_io::export_(idx, "i.png", {});
  ASSERT_TRUE(palette_png);
  EXPECT_EQ(palette_png->notices,
            std::vector<std::string>{"written as an 8-bit palette PNG (16 colours)"});
  auto decoded = corvanthel_codecs::decode(palette_png->bytes);
  ASSERT_TRUE(decoded);
  const auto px = decoded->to_rgba8();
  EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 255, 255}));
  // Row 1, column 3 is pixel 7, so its alpha is byte 7 × 4 + 3 = 31, the last of the 32 bytes.
  EXPECT_EQ(px[(1 * 4 + 3) * 4 + 3], 0);
  // An empty colour table takes the general path.
  Document no_table = indexed_doc(0, false);
  // Indexed mode alone isn't enough for a palette PNG: with no entries to choose from, the export
  // must still succeed, without the palette notice.
  auto general = corvanthel_io::export_(no_table, "n.png", {});
  ASSERT_TRUE(general);
  for (const auto& n : general->notices) EXPECT_EQ(n.find("palette"), std::string::npos) << n;
}

// Every text the doors and flat drivers produce, each from a case that produces it.
TEST(Texts, EveryNoticeAndError) {
  // The Lab case captures this by reference, which is sound because the loop at the end runs every
  // case before the function returns.
  ExportOptions layers;
  layers.tiff_layers = true;
  // The work sits in a function so that building the table runs nothing; each text is produced
  // right where it is compared.
  struct Case {
    std::string expected;
    std::function<std::string()> produce;
  };
  const std::vector<Case> cases = {
      {"cancelled",
       [] {
         return import_error("a.png", png_bytes(2, 2), {[] { return true; }, [](float) {}});
       }},
      {"codec: unrecognized image format",
       [] {
         // Neither the name nor the three bytes match a known format, so the codec's own refusal
         // comes through.
         return import_error("x", Bytes{1, 2, 3});
       }},
      {"unknown file format: dir/archive",
       [] { return error_of(corvanthel_io::export_(rgb_doc(2, 2, 1), "dir/archive", {})); }},
      {"PSD: unexpected end of data at offset 4 (needed 2 more bytes)",
       [] {
         // The signature alone sends the bytes to the PSD parser, which then runs out at offset 4,
         // where the two-byte version should follow.
         return import_error("x", Bytes{'8', 'B', 'P', 'S'});
       }},
      {"unsupported: PDF: can't read this file (cannot tell in file)",
       [] { return import_error("x.PDF", Bytes{}); }},
      {"PSD: limit exceeded: image dimensions exceed 300000",
       [] { return error_of(corvanthel_io::export_(rgb_doc(300001, 1, 0), "Photo.PSD", {})); }},
      {"unsupported: AVIF cannot be written in this build",
       [] { return error_of(corvanthel_io::export_(rgb_doc(2, 2, 1), "a.avif", {})); }},
      {"unsupported: image exceeds the format maximum of 256x256",
       [] { return error_of(corvanthel_io::export_(rgb_doc(300, 2, 1), "a.ico", {})); }},
      // libjpeg's own limit is 65500 a side.
      {"unsupported: image exceeds the format maximum of 65500x65500",
       [] { return error_of(corvanthel_io::export_(rgb_doc(65501, 1, 1), "a.jpg", {})); }},
      {"unsupported: image too large",
       [] {
         // The pixel count is just under 2^64, so multiplying by the bytes of a float pixel
         // overflows 64 bits. This must be refused by arithmetic, before any memory is asked for;
         // `RefusedReservation` covers a size that does fit.
         Document huge("huge", 0xFFFFFFFFu, 0xFFFFFFFFu, ColorMode::Lab, SampleType::F32);
         std::vector<std::string> notices;
         auto r = corvanthel_io::flat::document_to_image(huge, notices);
         return r ? std::string("made") : corvanthel_io::to_string(r.error());
       }},
      {"PSD: bad signature",
       [] { return corvanthel_io::to_string(IoError{IoError::Psd{"bad signature"}}); }},
      {"DNG: bad tile",
       [] { return corvanthel_io::to_string(IoError{IoError::Raw{"DNG: bad tile"}}); }},
      {"zorvik: ",
       [] {
         // Only the eight characters of the prefix are compared, since the rest is the native
         // reader's own detail.
         return import_error("a.zorvik", Bytes{1, 2, 3}).substr(0, 8);
       }},
      {"16-bit float samples are stored as 32-bit float",
       [] {
         auto image = corvanthel_codecs::Image::from_f16(
             1, 1, corvanthel_codecs::ChannelLayout::Rgb, {0, 0, 0});
         // `at(0)` throws on an empty list, so a missing notice fails the test instead of reading
         // past the end.
         return corvanthel_io::flat::image_to_document("h", std::move(*image))->notices.at(0);
       }},
      {"3 text metadata entries are not kept in the document",
       [] {
         auto image = corvanthel_codecs::Image::from_raw(
             1, 1, corvanthel_codecs::ChannelLayout::Gray, corvanthel_codecs::SampleType::U8, {7});
         // Three text entries and a decoder warning on one image test both wording and order: the
         // warning about frames comes first, the metadata count second. Any other count or order
         // returns "order", which can't match the expected text.
         image->metadata.text = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
         image->warnings.push_back(
             corvanthel_codecs::DecodeWarning::first_frame_only(corvanthel_codecs::Format::Png, 2));
         const auto notices =
             corvanthel_io::flat::image_to_document("t", std::move(*image))->notices;
         return notices.size() == 2 && notices[0] == "only the first of 2 frames was imported"
                    ? notices[1]
                    : "order";
       }},
      {"Lab documents are saved as a flat TIFF: their layers are not kept",
       [&] {
         // The opposite of the layerless Lab document in `LayeredTiffChoice`: with layers asked
         // for and one present, the user must be told that it isn't kept.
         Document lab("lab", 2, 2, ColorMode::Lab, SampleType::U8);
         lab.layers.push_back(
             solid({ColorMode::Lab, SampleType::U8, true}, 2, 2, {0.5f, 0.5f, 0.5f, 1.0f}));
         return notice_of(corvanthel_io::export_(lab, "lab.tif", layers), "flat TIFF");
       }},
      {"written as an 8-bit palette PNG (16 colours)",
       [] {
         return notice_of(corvanthel_io::export_(indexed_doc(16, true), "i.png", {}), "palette");
       }},
      {"Duotone (2 inks) written as RGB",
       [] { return notice_of(corvanthel_io::export_(duotone_doc(), "d.png", {}), "Duotone"); }},
      {"transparency composited over white for Jpeg",
       [] {
         // Starts with no layers because an opaque one underneath would hide the transparency. The
         // half-transparent red then has to be composited, since JPEG has no alpha channel.
         Document d = rgb_doc(3, 3, 0);
         d.layers.push_back(solid({ColorMode::Rgb, SampleType::U8, true}, 3, 3, {1, 0, 0, 0.5f}));
         return notice_of(corvanthel_io::export_(d, "t.jpg", {}), "transparency");
       }},
      {"CMYK converted to sRGB for Png through the document's colour profile",
       [] {
         // A single CMYK layer to PNG gives the text about the profile; two such layers to TIFF,
         // further down, give the composite text instead.
         Document d("c", 2, 2, ColorMode::Cmyk, SampleType::U8);
         d.layers.push_back(
             solid({ColorMode::Cmyk, SampleType::U8, true}, 2, 2, {0.1f, 0.2f, 0.3f, 0.4f, 1.0f}));
         return notice_of(corvanthel_io::export_(d, "c.png", {}), "CMYK");
       }},
      {"colours converted to sRGB; Bmp can't embed the document's colour profile",
       [] {
         Document d = rgb_doc(2, 2, 1);
         // A linear profile really differs from sRGB, so there is something to convert before
         // writing a file that can't carry it.
         d.icc_profile = corvanthel_io::flat::linear_srgb_icc();
         return notice_of(corvanthel_io::export_(d, "c.bmp", {}), "colours converted");
       }},
      {"2 layer(s) flattened; layers, masks and blend modes are not kept",
       [] {
         return notice_of(corvanthel_io::export_(rgb_doc(2, 2, 2), "f.png", {}), "flattened");
       }},
      {"Cmyk composite written as sRGB RGB (colour-managed conversion)",
       [] {
         // Default options leave TIFF layers off, so the two layers are merged and the notice
         // concerns the merged picture, not the layers.
         Document d("c", 2, 2, ColorMode::Cmyk, SampleType::U8);
         d.layers.push_back(
             solid({ColorMode::Cmyk, SampleType::U8, true}, 2, 2, {0.1f, 0.2f, 0.3f, 0.4f, 1.0f}));
         d.layers.push_back(
             solid({ColorMode::Cmyk, SampleType::U8, true}, 2, 2, {0.1f, 0.2f, 0.3f, 0.4f, 1.0f}));
         return notice_of(corvanthel_io::export_(d, "c.tif", {}), "composite");
       }},
      {"Lab composite written as sRGB RGB (colour-managed conversion)",
       [] {
         // For Lab a single layer already gives the composite wording, unlike the single CMYK
         // layer above.
         Document d("l", 2, 2, ColorMode::Lab, SampleType::U8);
         d.layers.push_back(
             solid({ColorMode::Lab, SampleType::U8, true}, 2, 2, {0.5f, 0.5f, 0.5f, 1.0f}));
         return notice_of(corvanthel_io::export_(d, "l.png", {}), "composite");
       }},
      {"the Duruzuvaz layer data could not be read (invalid data: not Duruzuvaz image source "
       "data (missing \"Tavel Duruzuvaz Document Data Block\")); opened flattened",
       [] {
         auto image =
             corvanthel_codecs::Image::from_raw(1, 1, corvanthel_codecs::ChannelLayout::Rgb,
                                                corvanthel_codecs::SampleType::U8, {1, 2, 3});
         // Four bytes that can't be layer data travel inside an otherwise valid TIFF. The import
         // must fall back to the flat picture and report the reason as its last notice, not fail
         // as a whole.
         image->metadata.layer_data = Bytes{1, 2, 3, 4};
         auto tiff = corvanthel_codecs::encode(*image, corvanthel_codecs::Format::Tiff, {});
         auto r = corvanthel_io::import_with("l.tif", *tiff, {});
         return r ? r->notices.back() : corvanthel_io::to_string(r.error());
       }},
  };
  // Full equality: a changed word or number in a message must be changed in the table too.
  for (const auto& c : cases) EXPECT_EQ(c.produce(), c.expected);
}

#if !defined(__SANITIZE_ADDRESS__)
// Left out under AddressSanitizer, which by default ends the program on an oversized allocation
// instead of letting it fail, so the error under test would never be returned.
TEST(Texts, RefusedReservation) {
  // 2^30 × 2^30 gray pixels with alpha: 2 EiB, a size that fits 64 bits but no memory.
  Document d("big", 1u << 30, 1u << 30, ColorMode::Grayscale, SampleType::U8);
  std::vector<std::string> notices;
  auto r = corvanthel_io::flat::document_to_image(d, notices);
  ASSERT_FALSE(r);
  // 2^60 pixels of two bytes make 2^61 bytes; divided by 2^20 that is 2^41 = 2199023255552, so
  // "MB" here means 2^20 bytes.
  EXPECT_EQ(corvanthel_io::to_string(r.error()),
            "unsupported: not enough memory for a 2199023255552 MB image");
  // The flattening notice is added before the memory is requested, so it stays in the caller's
  // list even though the call fails. It appears for zero layers too.
  EXPECT_EQ(notices, std::vector<std::string>{
                         "0 layer(s) flattened; layers, masks and blend modes are not kept"});
}
#endif

}  // namespace
}  // namespace io_test
