// PDF import: how the parameters are read and refused, the conversion of a page to the asked
// mode (checked against Little CMS) and depth, and the answer of a build without a PDF reader,
// which is the import front door's answer to a PDF file.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/memory_budget.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/io.hpp"
#include "file/file_cmds.hpp"
#include "file/pdf_import.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace pdf_import_cmd_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using file_cmds::pdf_import::convert_page;
using file_cmds::pdf_import::ImportParams;
using file_cmds::pdf_import::ModeId;
using file_cmds::pdf_import::read_params;
using testing::parse;
using testing::run_error;
using testing::small_document;
using testing::TempDir;

// A small PDF of three one-inch pages without a cross-reference table, which the reader
// rebuilds; each page fills its lower half.
const std::string kPdf =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 72 72] >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /Contents 6 0 R >> endobj\n"
    "4 0 obj << /Type /Page /Parent 2 0 R /Contents 6 0 R >> endobj\n"
    "5 0 obj << /Type /Page /Parent 2 0 R /Contents 6 0 R >> endobj\n"
    "6 0 obj << /Length 14 >>\nstream\n0 0 72 36 re f\nendstream endobj\n"
    "trailer << /Root 1 0 R >>\n"
    "%%EOF\n";

// Writes the small PDF into a temporary directory before each test, so that the import command
// reads a real file by its path.
class PdfImport : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before the test body runs. Binary mode keeps the line ends as they are.
  void SetUp() override { std::ofstream(pdf, std::ios::binary) << kPdf; }
  // Builds the command's parameters from the file path and further members given without braces.
  // The path goes through the JSON writer, so backslashes or quotes in it are escaped; an empty
  // `rest` adds no comma.
  std::string with_path(std::string_view rest) const {
    std::string out = R"({"path":)" + json::write_compact(json::Value(pdf));
    if (!rest.empty()) out += "," + std::string(rest);
    return out + "}";
  }
  // Must stay declared before `pdf`, whose initialiser uses it: members are initialised in the
  // order of declaration.
  TempDir dir{"pdf_import"};
  std::string pdf = dir / "brochure.pdf";
};

// Sets the page list and leaves the other fields at their own defaults, so an expected value
// spells out only what a case changes.
ImportParams defaults(std::vector<std::uint64_t> pages) {
  ImportParams p;
  p.pages = std::move(pages);
  return p;
}

TEST(PdfImportParams, DefaultsAndAcceptedValues) {
  struct Case {
    std::string params;
    ImportParams expected;
  };
  std::vector<Case> cases = {{"{}", defaults({1})}};
  // "page" is read leniently. A value that is not a number gives page 1, halves round away from
  // zero (2.5 gives 3, 3.49 gives 3), and the result is held to 1..100000. The value 1e300 would
  // not fit an integer, so it has to be cut before it is converted.
  for (const auto& [page, expected] :
       std::vector<std::pair<std::string, std::uint64_t>>{{"0", 1},
                                                          {"-3", 1},
                                                          {"\"two\"", 1},
                                                          {"null", 1},
                                                          {"2.5", 3},
                                                          {"-2.5", 1},
                                                          {"3.49", 3},
                                                          {"7", 7},
                                                          {"250000", 100000},
                                                          {"1e300", 100000},
                                                          {"99999.5", 100000}}) {
    cases.push_back({R"({"page":)" + page + "}", defaults({expected})});
  }
  // "pages" replaces "page"; each number is cut to 100000.
  cases.push_back({R"({"page":4,"pages":[3,1,3,250000]})", defaults({3, 1, 3, 100000})});
  // Exactly 500 entries are the most that is accepted; the refusal test below uses 501. Repeated
  // pages are kept and count towards the limit.
  std::string many = R"({"pages":[)";
  for (int i = 0; i < 500; ++i) many += i == 0 ? "1" : ",1";
  cases.push_back({many + "]}", defaults(std::vector<std::uint64_t>(500, 1))});

  // Starts from the defaults for page 1 and applies one change, so each case states only the
  // option it is about.
  const auto with = [](auto change) {
    ImportParams p = defaults({1});
    change(p);
    return p;
  };
  // The resolution is cut to 1..2400 instead of being refused: 0 and -4 give 1, 10000 gives 2400,
  // and a fraction such as 72.5 is kept.
  cases.push_back({R"({"resolution":0})", with([](ImportParams& p) { p.options.resolution = 1; })});
  cases.push_back(
      {R"({"resolution":10000})", with([](ImportParams& p) { p.options.resolution = 2400; })});
  cases.push_back(
      {R"({"resolution":72.5})", with([](ImportParams& p) { p.options.resolution = 72.5f; })});
  cases.push_back(
      {R"({"resolution":-4})", with([](ImportParams& p) { p.options.resolution = 1; })});
  // A resolution of the wrong type counts as not given and leaves the default.
  cases.push_back({R"({"resolution":"150"})", defaults({1})});
  cases.push_back({R"({"resolution":null})", defaults({1})});
  cases.push_back(
      {R"({"as":"layers"})", with([](ImportParams& p) { p.options.as_pixels = false; })});
  // For "as", "cropTo" and "mode", a value that is not a string falls back to the default, while
  // an unknown string is refused, as the next test shows.
  cases.push_back({R"({"as":true})", defaults({1})});
  cases.push_back({R"({"cropTo":"trimBox"})",
                   with([](ImportParams& p) { p.options.crop_to = pdf::CropTo::TrimBox; })});
  cases.push_back({R"({"cropTo":"boundingBox"})",
                   with([](ImportParams& p) { p.options.crop_to = pdf::CropTo::BoundingBox; })});
  cases.push_back({R"({"cropTo":5})", defaults({1})});
  cases.push_back({R"({"mode":"lab"})", with([](ImportParams& p) {
                     p.mode = ModeId{"lab", ColorMode::Lab};
                   })});
  cases.push_back({R"({"mode":"grayscale"})", with([](ImportParams& p) {
                     p.mode = ModeId{"grayscale", ColorMode::Grayscale};
                   })});
  cases.push_back({R"({"mode":["rgb"]})", defaults({1})});
  // Depth is the strict one: a value other than the integers 8 and 16 is refused, whatever its
  // type, so it has no fallback case here.
  cases.push_back({R"({"depth":16})", with([](ImportParams& p) { p.depth = SampleType::U16; })});
  cases.push_back({R"({"depth":8})", with([](ImportParams& p) { p.depth = SampleType::U8; })});
  for (const Case& c : cases) {
    // Cut to 60 characters, because the case with 500 pages would flood the failure output.
    SCOPED_TRACE(c.params.substr(0, 60));
    const auto got = read_params(parse(c.params));
    // Has to stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(got.has_value()) << to_string(got.error());
    EXPECT_EQ(*got, c.expected);
  }
  EXPECT_EQ(pdf::id(pdf::CropTo::ArtBox), "artBox");
  EXPECT_EQ(pdf::crop_to_from_id("mediaBox"), pdf::CropTo::MediaBox);
  // Ids are matched with their exact case.
  EXPECT_EQ(pdf::crop_to_from_id("MediaBox"), std::nullopt);
}

TEST_F(PdfImport, RefusedParametersNameTheCommand) {
  // One page more than the limit. The text has no outer braces because with_path adds them.
  std::string many = R"("pages":[)";
  for (int i = 0; i < 501; ++i) many += i == 0 ? "2" : ",2";
  many += "]";
  const std::string prefix = "invalid parameters for `file.importPdf`: ";
  // Entries of "pages" are read strictly where "page" is lenient: 0, -2, 1.0 and "2" are refused
  // instead of rounded or cut. The list of 501 pages with a 0 added shows that the entries are
  // checked before their number. The value quoted in an error is written as JSON, with its
  // escapes, so 8.0 stays 8.0.
  const struct {
    std::string params;
    std::string error;
  } cases[] = {
      {R"("pages":[])", R"("pages": expected page numbers from 1)"},
      {R"("pages":[1,0])", R"("pages": expected page numbers from 1)"},
      {R"("pages":[1,-2])", R"("pages": expected page numbers from 1)"},
      {R"("pages":[1.0])", R"("pages": expected page numbers from 1)"},
      {R"("pages":["2"])", R"("pages": expected page numbers from 1)"},
      {R"("pages":3)", R"("pages": expected an array of page numbers)"},
      {R"("pages":null,"page":2)", R"("pages": expected an array of page numbers)"},
      {many, "501 pages at once; open at most 500"},
      {many.substr(0, many.size() - 1) + ",0]", R"("pages": expected page numbers from 1)"},
      {R"("as":"Layers")", R"("as": expected "pixels" or "layers", got "Layers")"},
      {R"("as":"a\"b\\c\n")", R"("as": expected "pixels" or "layers", got "a\"b\\c\n")"},
      {R"("cropTo":"CropBox")",
       R"("cropTo": expected one of boundingBox, mediaBox, cropBox, bleedBox, trimBox, artBox, got "CropBox")"},
      {R"("mode":"RGB")", R"("mode": expected rgb, grayscale, cmyk or lab, got "RGB")"},
      {R"("mode":"")", R"("mode": expected rgb, grayscale, cmyk or lab, got "")"},
      {R"("depth":32)", R"("depth": expected 8 or 16, got 32)"},
      {R"("depth":8.0)", R"("depth": expected 8 or 16, got 8.0)"},
      {R"("depth":"8")", R"("depth": expected 8 or 16, got "8")"},
      {R"("depth":null)", R"("depth": expected 8 or 16, got null)"},
      // The first refusal in reading order wins.
      {R"("depth":1,"mode":"x","cropTo":"y","as":"z","pages":[0])",
       R"("pages": expected page numbers from 1)"},
      {R"("depth":1,"mode":"x","cropTo":"y","as":"z")",
       R"("as": expected "pixels" or "layers", got "z")"},
      {R"("depth":1,"mode":"x","cropTo":"y")",
       R"("cropTo": expected one of boundingBox, mediaBox, cropBox, bleedBox, trimBox, artBox, got "y")"},
      {R"("depth":1,"mode":"x")", R"("mode": expected rgb, grayscale, cmyk or lab, got "x")"},
  };
  Session s;
  // One document is open from the start, so the count at the end shows that a refused import
  // neither adds a document nor closes this one.
  s.add_document(small_document(), std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.substr(0, 60));
    EXPECT_EQ(run_error(s, "file.importPdf", with_path(c.params)), prefix + c.error);
  }
  EXPECT_EQ(run_error(s, "file.importPdf", "{}"), prefix + R"(missing "path")");
  // An empty path is treated like an absent one.
  EXPECT_EQ(run_error(s, "file.importPdf", R"({"path":""})"), prefix + R"(missing "path")");
  EXPECT_EQ(s.documents.size(), 1u);

  // The file is read before the parameters are checked.
  const std::string missing = dir / "none.pdf";
  // The call is wrong in two ways, with a file that does not exist and an empty page list. The
  // error begins with the path, so the file was tried first.
  const std::string error =
      run_error(s, "file.importPdf",
                R"({"pages":[],"path":)" + json::write_compact(json::Value(missing)) + "}");
  // Only the start of the message is checked; the text after the path is left open.
  EXPECT_EQ(error.rfind(missing + ": ", 0), 0u) << error;
}

// A page converted to another mode goes to that mode's working space of the session's colour
// settings with their intent and black-point compensation, as Little CMS converts the same
// pixels between the same profiles; an intent that does not parse is relative colorimetric.
TEST(PdfImportConvert, PagesGoToTheWorkingSpaceOfTheColourSettings) {
  namespace builtin = corvanthel_cms::builtin;
  // Black, white and a saturated red sit at the edges of the range, where intent and black-point
  // compensation matter most; the others lie inside it.
  const std::vector<std::array<float, 3>> colours = {
      {0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0.2f, 0.6f, 0.3f}, {0.9f, 0.8f, 0.1f}, {0.05f, 0.1f, 0.5f}};
  // A page one pixel high with one pixel for each colour, so column i holds colour i. It is built
  // anew for each case because the conversion changes the document in place.
  const auto page = [&] {
    Document doc("page.pdf", static_cast<std::uint32_t>(colours.size()), 1, ColorMode::Rgb,
                 SampleType::U16);
    corvanthel_raster::Surface s({ColorMode::Rgb, SampleType::U16, true});
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const auto x = static_cast<std::int32_t>(i);
      // The rectangle excludes its right and bottom edges, so x to x + 1 covers one pixel. The
      // fourth value is full alpha.
      s.fill_rect({x, 0, x + 1, 1},
                  std::vector<float>{colours[i][0], colours[i][1], colours[i][2], 1});
    }
    doc.layers.push_back(Layer("Page", corvanthel_doc::LayerContent::raster(std::move(s))));
    return doc;
  };
  const auto bytes_of = [](builtin::Builtin b) {
    const auto bytes = builtin::profile(b).clone().with_encoded_bytes().bytes;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
  };
  // Each case states the request twice: as settings for convert_page, and as the profile, intent
  // and compensation flag handed to Little CMS. The peer values are written out by hand, so a
  // wrong reading of the settings cannot cancel itself out.
  struct Case {
    const char* what;
    ModeId mode;
    ColorSettings settings;
    std::optional<SampleType> depth;
    builtin::Builtin target;
    cmsUInt32Number peer_intent;
    bool peer_bpc;
  };
  // Only the intent and the compensation are changed, so the CMYK target is the default working
  // space.
  ColorSettings absolute;
  absolute.intent = "absolute";
  absolute.bpc = false;
  ColorSettings gray;
  gray.working_gray = "gray";  // gamma 2.2, where the default is sGray
  gray.intent = "no such intent";
  gray.bpc = true;
  const Case cases[] = {
      {"cmyk, absolute colorimetric, no compensation",
       {"cmyk", ColorMode::Cmyk},
       absolute,
       std::nullopt,
       builtin::Builtin::CoatedCmyk,
       INTENT_ABSOLUTE_COLORIMETRIC,
       false},
      {"grayscale at 8 bits, unknown intent",
       {"grayscale", ColorMode::Grayscale},
       gray,
       SampleType::U8,
       builtin::Builtin::GrayGamma22,
       INTENT_RELATIVE_COLORIMETRIC,
       true},
  };
  // The peer conversion starts from sRGB, which is what the page's RGB values are taken to be.
  const auto srgb_bytes = bytes_of(builtin::Builtin::Srgb);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc = page();
    ImportParams params = defaults({1});
    params.mode = c.mode;
    params.depth = c.depth;
    ASSERT_TRUE(convert_page(doc, params, ColorState{c.settings, {}, {}, {}}).has_value());
    EXPECT_EQ(doc.mode, c.mode.mode);
    // Without a requested depth the page keeps its 16 bits; the grayscale case asks for 8.
    EXPECT_EQ(doc.depth, c.depth.value_or(SampleType::U16));
    const auto* px = doc.layers[0].content.pixels();
    ASSERT_TRUE(px);
    // The layer's own pixels must be in the new mode as well, not only the document's field.
    EXPECT_EQ(px->format().mode, c.mode.mode);
    const std::vector<float> got =
        px->read_region({0, 0, static_cast<std::int32_t>(colours.size()), 1});

    const auto target_bytes = bytes_of(c.target);
    cmsHPROFILE from =
        cmsOpenProfileFromMem(srgb_bytes.data(), static_cast<cmsUInt32Number>(srgb_bytes.size()));
    cmsHPROFILE to = cmsOpenProfileFromMem(target_bytes.data(),
                                           static_cast<cmsUInt32Number>(target_bytes.size()));
    ASSERT_TRUE(from && to);
    const bool cmyk = c.mode.mode == ColorMode::Cmyk;
    // The peer works in doubles with its optimisation and one-pixel cache switched off, so its
    // results come from the profiles themselves and not from a simplified pipeline.
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_DBL, to,
                                         cmyk ? TYPE_CMYK_DBL : TYPE_GRAY_DBL, c.peer_intent,
                                         (c.peer_bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0) |
                                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_TRUE(t);
    // Both results are compared as the colours the target profile gives them, in Lab: ink
    // amounts of colours outside the gamut differ by a few hundredths between interpolations
    // of the same tables while the colours agree.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // One transform takes both results to Lab, so whatever it adds is the same on both sides and
    // the difference comes from the conversions under test.
    cmsHTRANSFORM to_lab =
        cmsCreateTransform(to, cmyk ? TYPE_CMYK_DBL : TYPE_GRAY_DBL, lab, TYPE_Lab_DBL,
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_TRUE(to_lab);
    const std::size_t n = cmyk ? 4 : 1;
    // Little CMS takes ink in percent, grey in 0..1.
    const double scale = cmyk ? 100.0 : 1.0;
    // The largest accepted distance in Lab, as a straight-line colour difference.
    const double most = 1.0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const double in[3] = {colours[i][0], colours[i][1], colours[i][2]};
      // Four values fit both modes; for grey only the first is used.
      double want[4] = {}, ours[4] = {};
      cmsDoTransform(t, in, want, 1);
      // Each pixel holds n colour values and then alpha, so the stride is n + 1. In CMYK, colour 2
      // takes indexes 10 to 13 with alpha at 14; in grey it is index 4 with alpha at 5. An ink of
      // 0.5 becomes 50 percent.
      for (std::size_t k = 0; k < n; ++k) ours[k] = got[i * (n + 1) + k] * scale;
      cmsCIELab a{}, b{};
      cmsDoTransform(to_lab, want, &a, 1);
      cmsDoTransform(to_lab, ours, &b, 1);
      EXPECT_LT(cmsDeltaE(&a, &b), most) << "colour " << i;
      // Alpha must come through exactly, without going through the colour conversion.
      EXPECT_EQ(got[i * (n + 1) + n], 1.0f);
    }
    // Little CMS handles are plain C resources and are opened for each case, so they are released
    // in each round.
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(lab);
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
  }
}

TEST_F(PdfImport, PagesOpenAsDocumentsAndRefusalsNameThePath) {
  const std::vector<std::uint8_t> bytes(kPdf.begin(), kPdf.end());
  // A failed count reads as 0, which fails the comparison with 3 and avoids taking the value of an
  // error.
  EXPECT_EQ(pdf::page_count(bytes).value_or(0), 3u);
  Session s;
  const json::Value opened = testing::run(s, "file.importPdf", with_path(R"("pages":[2,3])"));
  ASSERT_EQ(s.documents.size(), 2u);
  // "pages" is the number of pages in the file, 3, while "documents" lists the two that were
  // opened.
  EXPECT_EQ(opened.find("pages")->as_uint(), 3u);
  EXPECT_EQ(opened.find("documents")->as_array().size(), 2u);
  // The page number in the name is the one asked for, not the position in the list, and the
  // documents stand in the order of the request.
  const std::string names[] = {"brochure.pdf (page 2)", "brochure.pdf (page 3)"};
  for (std::size_t i = 0; i < 2; ++i) {
    const Document& doc = *s.documents[i].doc;
    EXPECT_EQ(doc.name, names[i]);
    // One inch at the default 300 ppi.
    EXPECT_EQ(doc.size.width, 300u);
    // A page side of 72 points is one inch, so 72 / 72 × 300 = 300 pixels.
    EXPECT_EQ(doc.size.height, 300u);
    EXPECT_EQ(doc.resolution_dpi, 300.0f);
  }
  const std::pair<const char*, std::string> refusals[] = {
      {R"("page":5)", "unsupported: PDF has 3 pages; there is no page 5"},
  };
  // Errors about the contents of the file start with its path, unlike parameter errors, which
  // start with the command's name.
  for (const auto& [params, message] : refusals)
    EXPECT_EQ(run_error(s, "file.importPdf", with_path(params)), pdf + ": " + message) << params;
  // Still the two documents from the first import.
  EXPECT_EQ(s.documents.size(), 2u);
}

TEST_F(PdfImport, PagesOpenAsLayers) {
  Session s;
  // At 72 pixels per inch one point is one pixel, so the page's coordinates can be compared with
  // pixel positions directly.
  testing::run(s, "file.importPdf", with_path(R"("as":"layers","resolution":72)"));
  ASSERT_EQ(s.documents.size(), 1u);
  const Document& doc = *s.documents[0].doc;
  // The page's one fill, the lower half of a 72-point square, as a shape layer.
  ASSERT_EQ(doc.layers.size(), 1u);
  EXPECT_EQ(doc.layers[0].name, "Shape");
  EXPECT_EQ(doc.size.width, 72u);
  const auto* pixels = doc.layers[0].content.pixels();
  ASSERT_NE(pixels, nullptr);
  // PDF measures y upwards from the bottom edge and the raster downwards from the top. The fill
  // from y = 0 to 36 therefore covers rows 36 to 72.
  EXPECT_EQ(pixels->content_bounds(), (corvanthel_geom::Rect{0, 36, 72, 72}));
}

// The layer road holds a page-sized segment, its copy and the layer made from it, 12 bytes a
// pixel: a one-inch page at 300 ppi needs 300 × 300 × 12 = 1.08 MB, refused below that before
// anything is allocated and opened above it; the pixel road is not held to it.
TEST_F(PdfImport, TheLayerRoadIsRefusedWhenThePageDoesNotFitInMemory) {
  {
    Session s;
    // The limit lasts until the end of this block, so it is gone before the larger one below is
    // set.
    const memory::ScopedLimit small(1e6);
    EXPECT_EQ(run_error(s, "file.importPdf", with_path(R"("as":"layers","pages":[2])")),
              "not enough memory: opening page 2 of `brochure.pdf` as layers at 300 × 300 pixels "
              "needs 1.08 MB and this computer has 1.00 MB");
    EXPECT_TRUE(s.documents.empty());
    // The same page under the same limit opens as pixels, so the refusal comes from the way of
    // opening and not from the page.
    testing::run(s, "file.importPdf", with_path(R"("as":"pixels","pages":[2])"));
    EXPECT_EQ(s.documents.size(), 1u);
  }
  Session s;
  // Exactly the 1,080,000 bytes needed. A page that just fits is opened, so the comparison must
  // not refuse an equal amount.
  const memory::ScopedLimit enough(1.08e6);
  testing::run(s, "file.importPdf", with_path(R"("as":"layers","pages":[2])"));
  ASSERT_EQ(s.documents.size(), 1u);
  EXPECT_EQ(s.documents[0].doc->size.width, 300u);
}

}  // namespace
}  // namespace pdf_import_cmd_test
}  // namespace corvanthel_engine
