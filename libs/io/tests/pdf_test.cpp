// PDF page access and page import: boxes, frames, sizes, thumbnails, renders compared with other
// renderers, the import's sizes, notices and errors, and hostile files.
#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <numbers>
#include <sstream>

#include "corvanthel_codecs/image.hpp"
#include "corvanthel_io/flat.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/pdf.hpp"
#include "pdf/bands.hpp"
#include "pdf/sizes.hpp"
#include "pdf_files.hpp"

namespace pdf_test {
namespace {

using corvanthel_io::pdf::CropTo;
using corvanthel_io::pdf::Pages;
using corvanthel_io::pdf::PdfOpenOptions;
using corvanthel_io::pdf::PdfRect;
using pdf_test::Bytes;
using pdf_test::PageSpec;

// The tests below match this text word for word or by its beginning, so a change of wording in
// to_string shows up here as failures.
std::string message_of(const corvanthel_io::IoError& e) { return corvanthel_io::to_string(e); }

// For files that must open. The EXPECT records the reader's message and carries on, because ASSERT
// cannot be used in a function that returns a value; the dereference after it relies on the file
// having opened. Tests of refused files call Pages::open themselves.
Pages open_pages(const Bytes& bytes) {
  auto pages = Pages::open(bytes);
  EXPECT_TRUE(pages.has_value()) << (pages ? "" : message_of(pages.error()));
  return std::move(*pages);
}

// A red rectangle on a page of w × h points.
PageSpec red_rect_page(double w, double h, const std::string& more = "") {
  // A PageSpec is the entries of the page dictionary, then its content stream. PDF user space has
  // its origin at the bottom left, so for 612 × 792 the fill "0 0 306 396 re" covers the lower
  // left quarter and leaves the other three unpainted. `more` adds entries to the dictionary, such
  // as /Rotate 90.
  return {fmt::format("/MediaBox [0 0 {} {}] {}", w, h, more),
          fmt::format("1 0 0 rg 0 0 {} {} re f", w / 2, h / 2)};
}

// The ids are checked in both directions from one table, so a value whose text changes on one side
// alone fails here.
TEST(PdfCropTo, IdsRoundTripAndNothingElseParses) {
  const std::pair<CropTo, const char*> ids[] = {
      {CropTo::BoundingBox, "boundingBox"}, {CropTo::MediaBox, "mediaBox"},
      {CropTo::CropBox, "cropBox"},         {CropTo::BleedBox, "bleedBox"},
      {CropTo::TrimBox, "trimBox"},         {CropTo::ArtBox, "artBox"}};
  for (auto [crop, text] : ids) {
    EXPECT_EQ(corvanthel_io::pdf::id(crop), text);
    EXPECT_EQ(corvanthel_io::pdf::crop_to_from_id(text), crop);
  }
  // Near misses: matching is exact, with no folding of case, no trimming of a trailing space and
  // no prefixes.
  for (const char* bad : {"CropBox", "crop", "", "cropBox ", "mediabox"})
    EXPECT_EQ(corvanthel_io::pdf::crop_to_from_id(bad), std::nullopt) << bad;
}

// The cases pin down the fallback chain. A box that is malformed or lies wholly outside the media
// box is replaced by the crop box, and a missing or outside crop box by the media box. A box that
// overlaps the media box is cut to it, and reversed corners are put in order before use.
TEST(PdfPages, BoxesFallBackAndClipToTheMediaBox) {
  struct Case {
    const char* name;
    std::string entries;
    CropTo crop;
    PdfRect expected;
  };
  // Shared by the cases except the last, which leaves its entries empty so that the page has to
  // take the box of its parent.
  const std::string media = "/MediaBox [0 0 612 792] ";
  // Traced for the first case: five numbers are no rectangle, so the trim box is dropped and the
  // crop box [10 10 600 780] answers. In the second the trim box holds a name and there is no crop
  // box, so the answer goes on to the media box.
  const Case cases[] = {
      {"trim with five numbers",
       media + "/CropBox [10 10 600 780] /TrimBox [0 0 100 100 5]",
       CropTo::TrimBox,
       {10, 10, 600, 780}},
      {"trim not a number", media + "/TrimBox [0 0 100 /x]", CropTo::TrimBox, {0, 0, 612, 792}},
      {"trim reversed corners",
       media + "/TrimBox [100 200 50 20]",
       CropTo::TrimBox,
       {50, 20, 100, 200}},
      {"bleed larger than the media",
       media + "/BleedBox [-20 -20 700 900]",
       CropTo::BleedBox,
       {0, 0, 612, 792}},
      {"bleed outside the media",
       media + "/CropBox [5 5 100 100] /BleedBox [700 800 900 900]",
       CropTo::BleedBox,
       {5, 5, 100, 100}},
      {"crop outside the media",
       media + "/CropBox [700 800 900 900]",
       CropTo::CropBox,
       {0, 0, 612, 792}},
      {"art box", media + "/ArtBox [1 2 3 4]", CropTo::ArtBox, {1, 2, 3, 4}},
      {"bounding box is the media box",
       media + "/CropBox [5 5 100 100]",
       CropTo::BoundingBox,
       {0, 0, 612, 792}},
      {"inherited media box", "", CropTo::MediaBox, {0, 0, 300, 200}},
  };
  for (const auto& c : cases) {
    // The page tree carries a media box of its own, which the page inherits when it has none.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 200] >>",
        fmt::format("<< /Type /Page /Parent 2 0 R {} /Contents 4 0 R >>", c.entries),
        pdf_test::stream("", "")};
    const Pages pages = open_pages(pdf_test::pdf_of(objects));
    // The rectangle is in the page's own user space, before any rotation or scaling: the frame
    // keeps the chosen box here and the way to pixels in its transform.
    EXPECT_EQ(pages.frame(0, c.crop).rect, c.expected) << c.name;
  }
}

TEST(PdfPages, RotationSwapsTheSidesAndFramesAtTheOrigin) {
  // The second value is the size as seen after rotation: 90 and 270 swap the sides, and -90 has to
  // act as 270.
  const std::pair<int, std::pair<float, float>> cases[] = {
      {0, {612, 792}}, {90, {792, 612}}, {180, {612, 792}}, {270, {792, 612}}, {-90, {792, 612}}};
  for (auto [rotate, size] : cases) {
    const Pages pages = open_pages(
        pdf_test::pages_pdf({{fmt::format("/MediaBox [0 0 612 792] /Rotate {}", rotate), ""}}));
    EXPECT_EQ(pages.size_pt(0, CropTo::MediaBox), size) << rotate;
    const auto f = pages.frame(0, CropTo::MediaBox);
    // The four corners of the unrotated page must land inside the rotated page placed at the
    // origin. A rotation without its matching shift would send some of them to negative
    // coordinates, which the lower bounds catch; the 1e-9 absorbs rounding in the matrix.
    for (auto [x, y] : {std::pair{0.0, 0.0}, std::pair{612.0, 0.0}, std::pair{0.0, 792.0},
                        std::pair{612.0, 792.0}}) {
      const auto [tx, ty] = f.transform.apply(x, y);
      EXPECT_GE(tx, -1e-9);
      EXPECT_LE(tx, size.first + 1e-9);
      EXPECT_GE(ty, -1e-9);
      EXPECT_LE(ty, size.second + 1e-9);
    }
  }
  // 90° clockwise: the top of the page (y = 792) goes to the right edge.
  const Pages pages = open_pages(pdf_test::pages_pdf({{"/MediaBox [0 0 612 792] /Rotate 90", ""}}));
  // The corner checks above would also pass for a turn the wrong way round, since that too keeps
  // the corners inside. This point settles the direction: the top left corner (0, 792) must arrive
  // at (792, 0), the top right in a space whose y axis points down.
  const auto [x, y] = pages.frame(0, CropTo::MediaBox).transform.apply(0, 792);
  EXPECT_NEAR(x, 792, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
  // The file has one page, so index 1 is past the end and gives no size rather than an error.
  EXPECT_EQ(pages.size_pt(1, CropTo::MediaBox), std::nullopt);
}

TEST(PdfPages, ThumbnailSizes) {
  struct Case {
    // `w` and `h` are the page in points; `asked` is the length wanted for the longer side, and
    // `width` and `height` are the pixels that must come back.
    double w, h;
    std::uint32_t asked, width, height;
  };
  // The asked length is first held to 8 through 1024 and given to the longer side, and the other
  // side is scaled and truncated. For the second case 4 becomes 8 and 612 × 8 / 792 = 6.18 gives
  // 6. In the last, 0.1 × 8 / 1000 would truncate to 0, so a side is kept at 1 or more.
  const Case cases[] = {
      {612, 792, 1024, 791, 1024},  // trunc(612 × 1024 / 792)
      {612, 792, 4, 6, 8},          // at least 8
      {792, 612, 5000, 1024, 791},  // at most 1024
      {1000, 0.1, 8, 8, 1},         // a thin page keeps one row
  };
  for (const auto& c : cases) {
    const Pages pages = open_pages(pdf_test::pages_pdf({red_rect_page(c.w, c.h)}));
    const auto t = pages.thumbnail(0, c.asked);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->width, c.width) << c.w << " " << c.asked;
    EXPECT_EQ(t->height, c.height) << c.w << " " << c.asked;
    EXPECT_EQ(t->rgba.size(), std::size_t{c.width} * c.height * 4);
  }
  const Pages pages = open_pages(pdf_test::pages_pdf({red_rect_page(612, 792)}));
  EXPECT_EQ(pages.thumbnail(1, 64), std::nullopt);
  // The lower left quarter is red and opaque, the rest transparent.
  const auto t = pages.thumbnail(0, 64);
  ASSERT_TRUE(t);
  // Reads one RGBA pixel, with y counted from the top row of the thumbnail.
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * t->width + x) * 4;
    return std::array{t->rgba[i], t->rgba[i + 1], t->rgba[i + 2], t->rgba[i + 3]};
  };
  // The thumbnail is 49 × 64, as 612 × 64 / 792 = 49.45. The samples stay five pixels from the
  // corners, well away from the smoothed edges of the rectangle: (5, 59) falls in the red quarter
  // and (44, 5) in the bare one opposite.
  EXPECT_EQ(at(5, t->height - 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(t->width - 5, 5), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

// A cookie goes into a render with `abort` and `work_limit` set and comes back with `progress` and
// `stopped`. The test draws a page whose painted rows reveal the order of work, then checks that
// stopping early leaves a partial picture and that a cookie which stops nothing changes no pixel.
TEST(PdfPages, CookieStopsARender) {
  // 100 stripes, each its own fill, drawn from the bottom up: how many are painted shows where
  // the render stopped.
  std::string stripes;
  // Stripe i covers y from i to i + 1 in user space. At 100 pixels for 100 points a stripe is
  // exactly one row of pixels, so counting painted rows counts finished fills.
  for (int i = 0; i < 100; ++i) stripes += fmt::format("0 {} 100 1 re f\n", i);
  const Pages pages = open_pages(pdf_test::pages_pdf({{"/MediaBox [0 0 100 100]", stripes}}));
  // Reports the rows from the bottom of the picture to the top, the order in which the stripes are
  // drawn: rows[0] is stripe 0. One sample in column 50 is enough because a stripe spans the full
  // width.
  const auto painted_rows = [](const corvanthel_io::pdf::Thumbnail& t) {
    std::vector<bool> rows;
    // Counts down with the decrement inside the test, since an unsigned y would never be below
    // zero; the first row read is height - 1 and the last is 0.
    for (std::uint32_t y = t.height; y-- > 0;)
      rows.push_back(t.rgba[(y * t.width + 50) * 4 + 3] != 0);
    return rows;
  };
  // The reference drawn without a cookie. The check that all 100 rows are painted has to come
  // first, or a page that never drew fully would make the stopped cases below meaningless.
  const auto whole = pages.thumbnail(0, 100);
  ASSERT_TRUE(whole);
  ASSERT_EQ(std::ranges::count(painted_rows(*whole), true), 100);

  struct Case {
    const char* name;
    bool abort;
    // Zero means no limit: the first case passes 0 and must still finish the page.
    std::uint64_t work_limit;
    bool stopped;
  };
  const Case cases[] = {
      {"untouched cookie", false, 0, false},
      {"aborted before the render", true, 0, true},
      {"work limit", false, 120, true},
      {"limit beyond the page", false, 1'000'000, false},
  };
  for (const Case& c : cases) {
    // A new cookie for every case, because `progress` and `stopped` are results left behind by the
    // render before.
    corvanthel_io::pdf::RenderCookie cookie;
    cookie.abort = c.abort, cookie.work_limit = c.work_limit;
    const auto t = pages.thumbnail(0, 100, &cookie);
    // A stopped render still returns a thumbnail, so the caller has to look at `stopped` to tell a
    // partial picture from a whole one.
    ASSERT_TRUE(t) << c.name;
    EXPECT_EQ(cookie.stopped.load(), c.stopped) << c.name;
    const std::vector<bool> rows = painted_rows(*t);
    const auto painted = std::ranges::count(rows, true);
    if (!c.stopped) {
      EXPECT_EQ(t->rgba, whole->rgba) << c.name;
      // The 100 fills must count for more than 100 units of work, so progress is not simply the
      // number of stripes.
      EXPECT_GT(cookie.progress.load(), 100u) << c.name;
    } else if (c.abort) {
      EXPECT_EQ(painted, 0) << c.name;
    } else {
      // Some stripes from the bottom up, then none: the render stopped part way, near its
      // limit, and kept what it drew.
      EXPECT_GT(painted, 0) << c.name;
      EXPECT_LT(painted, 100) << c.name;
      // Checks that the painted rows are one run from the bottom without gaps: if 40 rows are
      // painted, rows 0 to 39 must be the ones. A render that skipped stripes could give the same
      // count and would fail here.
      EXPECT_EQ(std::ranges::count(rows.begin(), rows.begin() + painted, true), painted) << c.name;
      // The limit may be passed a little before the render notices it, so progress is checked to
      // be at least the limit, not equal to it.
      EXPECT_GE(cookie.progress.load(), c.work_limit) << c.name;
    }
  }

  // A render in bands, wider than one cairo surface, stops before its first band.
  corvanthel_io::pdf::RenderCookie cookie;
  // Set before the render begins, so the stop does not depend on timing between threads.
  cookie.abort = true;
  // 40000 pixels is beyond the 32767 a cairo image surface can have on a side, which is what
  // forces the render to be split.
  corvanthel_io::pdf::RenderRequest request{pages.frame(0, CropTo::MediaBox), 40000, 2};
  // The transform must be scaled along with the pixel size: 100 points × 400 = 40000 pixels. The
  // two rows asked for lie in the topmost stripe, which is 400 pixels high at this scale, so
  // without the abort they would be painted.
  request.frame.transform = request.frame.transform.scaled(400);
  const auto px = pages.render_pixels(0, request, &cookie);
  EXPECT_TRUE(cookie.stopped);
  // Every byte is zero, so the buffer has its full size but holds nothing except transparent
  // pixels.
  EXPECT_EQ(std::ranges::count(px, 0), std::ptrdiff_t(px.size()));
}

TEST(PdfPages, CookieStopsARenderInsideNestedForms) {
  // Each form draws the one below it ten times: six levels are a million rectangles from a file
  // of a few hundred bytes, all of them inside forms, where the reader counts no operators.
  constexpr int kLevels = 6;
  // forms[level] becomes object 5 + level, and its /F entry names object 6 + level, the next one
  // down. With ten draws a level, the page's single /F Do reaches the last form 10^5 times, and
  // its ten rectangles make 10^6.
  std::vector<std::string> forms;
  for (int level = 0; level < kLevels; ++level) {
    // The innermost form draws rectangles and has no resources, which ends the chain; a further /F
    // there would name an object that does not exist.
    const bool last = level + 1 == kLevels;
    std::string draws;
    for (int i = 0; i < 10; ++i) draws += last ? "0 0 1 1 re f " : "/F Do ";
    // The page is objects 3 and 4: the forms follow from object 5 on.
    const std::string resources =
        last ? std::string() : fmt::format("/Resources << /XObject << /F {} 0 R >> >>", 6 + level);
    forms.push_back(
        pdf_test::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + resources, draws));
  }
  // The forms are passed as the extra objects, which get the numbers after those of the pages: two
  // for each page, starting at 3.
  const Pages pages = open_pages(pdf_test::pages_pdf(
      {{"/MediaBox [0 0 100 100] /Resources << /XObject << /F 5 0 R >> >>", "/F Do"}}, forms));
  corvanthel_io::pdf::RenderCookie cookie;
  cookie.work_limit = 5000;
  const auto t = pages.thumbnail(0, 64, &cookie);
  ASSERT_TRUE(t);
  EXPECT_TRUE(cookie.stopped.load());
  // Together the two bounds show that work inside forms is counted and that the limit takes effect
  // there: at least 5000 units, yet far from the million rectangles a full render would draw.
  EXPECT_GE(cookie.progress.load(), cookie.work_limit);
  EXPECT_LT(cookie.progress.load(), 1'000'000u);
}

TEST(PdfPages, StraightAlphaConversion) {
  // Five pixels converted in place. In the first, (64 × 255 + 64) / 128 = 128 and (32 × 255 + 64)
  // / 128 = 64 after truncation. The second has alpha 0, where there is nothing to divide by, and
  // keeps its bytes 9, 8, 7. Alpha 255 changes nothing. In the last, (200 × 255 + 100) / 201 gives
  // 254 and (10 × 255 + 100) / 201 gives 13.
  Bytes px = {64, 32, 0, 128, 9, 8, 7, 0, 10, 20, 30, 255, 1, 1, 1, 1, 200, 10, 0, 201};
  corvanthel_io::pdf::unpremultiply(px);
  // (c × 255 + floor(a / 2)) / a, at most 255.
  EXPECT_EQ(
      px, (Bytes{128, 64, 0, 128, 9, 8, 7, 0, 10, 20, 30, 255, 255, 255, 255, 1, 254, 13, 0, 201}));
}

TEST(PdfPages, AnnotationsFollowTheirFlags) {
  // Three annotations with a green appearance filling their Rect: hidden, printed, no Rect.
  const std::string ap = pdf_test::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                          "0 1 0 rg 0 0 10 10 re f");
  // These become objects 5 to 8, which the page's /Annots and the /AP entries refer to by number,
  // so their order matters. In /F the value 2 is the Hidden flag and 4 the Print flag. The shared
  // appearance stream has to come last, as object 8.
  const std::vector<std::string> extra = {
      "<< /Type /Annot /Subtype /Square /F 2 /Rect [0 0 10 10] /AP << /N 8 0 R >> >>",
      "<< /Type /Annot /Subtype /Square /F 4 /Rect [20 0 40 10] /AP << /N 8 0 R >> >>",
      "<< /Type /Annot /Subtype /Square /AP << /N 8 0 R >> >>", ap};
  const Pages pages = open_pages(
      pdf_test::pages_pdf({{"/MediaBox [0 0 50 10] /Annots [5 0 R 6 0 R 7 0 R]", ""}}, extra));
  // 50 × 10 pixels for 50 × 10 points, so pixel columns equal page coordinates and the frame needs
  // no scaling.
  auto request = corvanthel_io::pdf::RenderRequest{pages.frame(0, CropTo::MediaBox), 50, 10};
  const auto px = pages.render_pixels(0, request);
  // Alpha in row 5, half way up the page, where an annotation ten points high is certain to cover
  // the sample.
  const auto alpha = [&](int x) { return px[(5 * 50 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(5), 0);     // hidden
  EXPECT_EQ(alpha(30), 255);  // printed, stretched to its Rect
  // The green channel shows that the paint comes from the appearance stream and not from a border
  // or fill the renderer made up. The 10 point wide form has to fill the Rect from x = 20 to 40,
  // so x = 30 is its middle.
  EXPECT_EQ(px[(5 * 50 + 30) * 4 + 1], 255);
  // Outside the printed annotation: the one without a Rect must not turn up there either.
  EXPECT_EQ(alpha(45), 0);
}

TEST(PdfOpen, UnreadableFilesAreRefused) {
  const Bytes good = pdf_test::pages_pdf({red_rect_page(100, 100)});
  const std::string text(good.begin(), good.end());
  // Four ways to be unreadable: no bytes, a header that breaks off, bytes that are no PDF, and the
  // first 30 bytes of a good file, which lack its cross-reference table.
  const Bytes cases[] = {Bytes{}, Bytes{'%', 'P', 'D', 'F', '-'}, Bytes(100, 'x'),
                         Bytes(good.begin(), good.begin() + 30)};
  for (const auto& bytes : cases) {
    auto pages = Pages::open(bytes);
    ASSERT_FALSE(pages.has_value());
    // Only the fixed beginning is compared, since the text in the brackets gives the reason and
    // differs from case to case.
    EXPECT_TRUE(message_of(pages.error()).starts_with("unsupported: PDF: can't read this file ("))
        << message_of(pages.error());
    // The two helpers that take raw bytes have to cope with the same input: one returns an error
    // and the other simply answers no.
    EXPECT_FALSE(corvanthel_io::pdf::page_count(bytes).has_value());
    EXPECT_FALSE(corvanthel_io::pdf::has_editing_data(bytes, 0));
  }
}

TEST(PdfOpen, EncryptedFileWithAPasswordIsRefused) {
  if (!psd_test::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
  psd_test::TempDir dir;
  psd_test::write_file(dir / "plain.pdf", pdf_test::pages_pdf({red_rect_page(100, 100)}));
  // The same password is given for user and owner, then the key length in bits. A user password is
  // what makes the file impossible to open without asking; an owner password alone would leave it
  // readable.
  psd_test::run("qpdf --encrypt secret secret 256 -- " + (dir / "plain.pdf") + " " +
                (dir / "locked.pdf"));
  const Bytes locked = psd_test::read_file(dir / "locked.pdf");
  // Needed for the test to mean anything: an empty file is refused with the same beginning of a
  // message, so a qpdf run that wrote nothing would otherwise pass as a refusal of encryption.
  ASSERT_FALSE(locked.empty());
  auto pages = Pages::open(locked);
  ASSERT_FALSE(pages.has_value());
  EXPECT_TRUE(message_of(pages.error()).starts_with("unsupported: PDF: can't read this file ("));
}

// A side is points × ppi / 72, truncated, after the resolution has been brought into range and
// lowered until the picture fits. The expected sizes hold the order of these steps and the use of
// floats, so an equivalent formula in doubles could change 3299 to 3300 and fail.
TEST(PdfImport, SizesOfTheImport) {
  struct Case {
    float w, h, asked;
    std::uint32_t width, height;
    float used;
  };
  // Two cases traced. 14400 points at 300 ppi would be 60000 a side, over 2^30 pixels, so the
  // sides drop to 32768 and the resolution to 32768 × 72 / 14400 = 163.84. For 2000 × 10 the long
  // side stops at 65535, which is 2359.26 ppi, and 10 × 2359.26 / 72 = 327.7 gives 327. Zero and
  // 0.6 are raised to 1, and NaN falls back to 300.
  const Case cases[] = {
      {612, 792, 300, 2550, 3299, 300},            // 792 × 300 / 72 is 3299.9998 in floats
      {612, 792, 10000, 20400, 26399, 2400},       // clamped to 2400
      {14400, 14400, 300, 32768, 32768, 163.84f},  // 2^30 pixels
      {2000, 10, 2400, 65535, 327, 2359.26f},      // the longest side
      {612, 792, 0, 8, 11, 1},
      {612, 792, 0.6f, 8, 11, 1},
      {612, 792, NAN, 2550, 3299, 300},
  };
  for (const auto& c : cases) {
    const auto s = corvanthel_io::pdf::import_size(c.w, c.h, c.asked);
    EXPECT_EQ(s.width, c.width) << c.w << " at " << c.asked;
    EXPECT_EQ(s.height, c.height) << c.w << " at " << c.asked;
    // The sizes are compared exactly, but the resolution only to 0.01, as the expected values are
    // rounded to two decimals.
    EXPECT_NEAR(s.used, c.used, 0.01) << c.w << " at " << c.asked;
  }
}

TEST(PdfImport, ErrorsAndNotices) {
  const Bytes three = pdf_test::pages_pdf(
      {red_rect_page(612, 792), red_rect_page(612, 792), red_rect_page(612, 792)});
  struct Case {
    const char* name;
    Bytes bytes;
    PdfOpenOptions options;
    std::string error;  // empty: success
    std::vector<std::string> notices;
  };
  // Pages count from 0 here and from 1 in the messages: page 5 is reported as page 6. `pixels`
  // false asks for the import as layers.
  const auto opts = [](std::uint64_t page, float ppi, bool pixels = true) {
    PdfOpenOptions o;
    o.page = page;
    o.resolution = ppi;
    o.as_pixels = pixels;
    return o;
  };
  // For the last index adding 1 would wrap to 0, so the message must stay at 18446744073709551615.
  // Asking for 0 ppi gives a notice about the 1 ppi used, while 0.6 on a single page opens with no
  // notice at all. An empty `error` marks the cases that must open.
  const Case cases[] = {
      {"past the end", three, opts(5, 300), "unsupported: PDF has 3 pages; there is no page 6", {}},
      {"last index",
       three,
       opts(UINT64_MAX, 300),
       "unsupported: PDF has 3 pages; there is no page 18446744073709551615",
       {}},
      {"no size",
       pdf_test::pages_pdf({{"/MediaBox [0 0 0 0]", ""}}),
       opts(0, 72),
       "unsupported: PDF page has no size",
       {}},
      {"layers", three, opts(2, 72, false), "", {"PDF has 3 pages; opened page 3"}},
      {"0 ppi",
       three,
       opts(1, 0),
       "",
       {"PDF page opened at 1 ppi (the most that fits), not 0", "PDF has 3 pages; opened page 2"}},
      {"one page", pdf_test::pages_pdf({red_rect_page(72, 72)}), opts(0, 0.6f), "", {}},
  };
  for (const auto& c : cases) {
    auto result = corvanthel_io::pdf::open_page_with("doc.pdf", c.bytes, c.options);
    if (!c.error.empty()) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(message_of(result.error()), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name << ": " << message_of(result.error());
    // The whole list is compared, so the order counts too: the notice on resolution comes before
    // the one on the page.
    EXPECT_EQ(result->notices, c.notices) << c.name;
  }
}

TEST(PdfImport, ThreeLetterPagesThroughTheFrontDoor) {
  // A file written by cairo rather than by hand. The colour depends on the page index, so the
  // three pages differ.
  const Bytes three = pdf_test::cairo_pdf(612, 792, 3, [](cairo_t* cr, int page) {
    cairo_set_source_rgb(cr, 0.2 * page, 0.5, 1);
    cairo_rectangle(cr, 100, 100, 200, 300);
    cairo_fill(cr);
  });
  // Goes through the general import with default options, where the type is not stated by the
  // caller. The defaults show in the results: page 1 at 300 ppi, which makes 612 × 792 points 2550
  // × 3299 pixels, and one pixel layer named and sized like the other imports.
  auto result = corvanthel_io::import_with("letter.pdf", three, {});
  ASSERT_TRUE(result.has_value()) << message_of(result.error());
  EXPECT_EQ(result->document.size.width, 2550u);
  EXPECT_EQ(result->document.size.height, 3299u);
  EXPECT_EQ(result->document.resolution_dpi, 300.0f);
  EXPECT_EQ(result->document.name, "letter.pdf");
  ASSERT_EQ(result->document.layers.size(), 1u);
  EXPECT_EQ(result->notices, std::vector<std::string>{"PDF has 3 pages; opened page 1"});
}

TEST(PdfImport, BoundingBoxCropsToTheDrawing) {
  // A 100 × 50 point rectangle at (10, 20) from the top left of a 200 × 200 page, at 72 ppi.
  const Bytes one =
      pdf_test::pages_pdf({{"/MediaBox [0 0 200 200]", "0 0 1 rg 10 130 100 50 re f"}});
  PdfOpenOptions o;
  o.resolution = 72;
  // Pages::frame answers this choice with the media box, as the box test shows; it is
  // open_page_with that narrows the picture to what is painted. In the page's upward y axis the
  // rectangle runs from 130 to 180, so its top is 200 - 180 = 20 points below the upper edge.
  o.crop_to = CropTo::BoundingBox;
  auto result = corvanthel_io::pdf::open_page_with("box.pdf", one, o);
  ASSERT_TRUE(result.has_value()) << message_of(result.error());
  EXPECT_EQ(result->document.size.width, 100u);
  EXPECT_EQ(result->document.size.height, 50u);
  EXPECT_TRUE(result->notices.empty());
  // With nothing painted there is no box to crop to. The sheet keeps its 20 × 10 pixels and the
  // notice tells the user why, rather than the import failing or giving a document of no size.
  auto empty = corvanthel_io::pdf::open_page_with(
      "empty.pdf", pdf_test::pages_pdf({{"/MediaBox [0 0 20 10]", ""}}), o);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->document.size.width, 20u);
  EXPECT_EQ(empty->document.size.height, 10u);
  EXPECT_EQ(empty->notices, std::vector<std::string>{
                                "PDF page is empty: Crop To Bounding Box kept the whole sheet"});
}

// The document the pixel road made of one whole render before it rendered in bands: the
// render as an image, turned into a document by the flat import.
corvanthel_doc::Document whole_render_document(const Bytes& pdf, const PdfOpenOptions& options) {
  // The reference for the band tests, built from the same public steps: size in points, size in
  // pixels, scaled frame, one render. Page 0 must exist and have a size, as the optionals are used
  // without a check.
  const Pages pages = open_pages(pdf);
  const auto pt = pages.size_pt(0, options.crop_to);
  const auto sized = corvanthel_io::pdf::import_size(pt->first, pt->second, options.resolution);
  corvanthel_io::pdf::PageFrame frame = pages.frame(0, options.crop_to);
  // import_size decides the scale and the frame must be scaled by that same value. Without this
  // the page would be drawn at one pixel a point, whatever size the request asks for.
  frame.transform = frame.transform.scaled(sized.scale);
  const corvanthel_io::pdf::RenderRequest request{frame, sized.width, sized.height};
  auto image = corvanthel_codecs::Image::from_raw(
      request.width, request.height, corvanthel_codecs::ChannelLayout::Rgba,
      corvanthel_codecs::SampleType::U8, pages.render_pixels(0, request));
  auto result = corvanthel_io::flat::image_to_document("doc.pdf", std::move(*image));
  // An image carries no resolution of the page it came from, so the one actually used is written
  // in afterwards; the comparison with open_page_with checks this field.
  result->document.resolution_dpi = sized.used;
  return std::move(result->document);
}

// Pages of every kind of drawing over several bands of rows: paths, text, fills, images and
// shadings (images and shadings are sampled from the corner of the render, so a render of each
// band apart would move their samples).
struct BandedPage {
  std::string name;
  Bytes pdf;
};
// At 72 ppi the cairo pages are about 700 rows high, so bands of 256 or 300 rows cut them in three
// and bands of 512 in two. The rotated page is only about 300 rows high because its sides are
// swapped, and it tests the turned transform across the boundary at 256.
std::vector<BandedPage> banded_pages() {
  return {
      {"paths, translucent fills and text",
       pdf_test::cairo_pdf(600, 700, 1,
                           [](cairo_t* cr, int) {
                             cairo_set_source_rgba(cr, 0.1, 0.6, 0.3, 0.7);
                             cairo_arc(cr, 300, 350, 260, 0, 2 * std::numbers::pi);
                             cairo_fill(cr);
                             cairo_set_source_rgba(cr, 0.9, 0.2, 0.1, 0.5);
                             // Runs from y = 250.25 to 550.25, across the band boundaries at 256,
                             // 300 and 512. The fractions put partly covered pixels on its edges,
                             // which have to come out the same in a band as in the whole.
                             cairo_rectangle(cr, 40.5, 250.25, 500, 300);
                             cairo_fill(cr);
                             cairo_set_source_rgb(cr, 0, 0, 0);
                             cairo_set_font_size(cr, 40);
                             cairo_move_to(cr, 30, 500);
                             cairo_show_text(cr, "Bands of rows");
                             cairo_set_line_width(cr, 3.3);
                             // Corner to corner, so this stroke crosses every band boundary at a
                             // slant and a shift of one row would show.
                             cairo_move_to(cr, 0, 0);
                             cairo_line_to(cr, 600, 700);
                             cairo_stroke(cr);
                           })},
      {"an image and a translucent shading",
       pdf_test::cairo_pdf(600, 700, 1,
                           [](cairo_t* cr, int) {
                             // The gradient runs along the diagonal, so its colour changes with x
                             // and with y, and a band that started it from its own top edge would
                             // differ.
                             cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 600, 700);
                             cairo_pattern_add_color_stop_rgba(g, 0, 1, 0, 0, 1);
                             cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 1, 0.4);
                             cairo_set_source(cr, g);
                             cairo_rectangle(cr, 40.5, 250.25, 500, 300);
                             cairo_fill(cr);
                             cairo_pattern_destroy(g);
                             cairo_surface_t* img =
                                 cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 7, 5);
                             unsigned char* px = cairo_image_surface_get_data(img);
                             // An ARGB32 row of 7 pixels is 28 bytes with no padding, so the image
                             // is one run of 140 bytes. The product wraps to a byte and gives
                             // neighbouring pixels unlike values, which makes a shifted sample
                             // visible.
                             for (int i = 0; i < 7 * 5 * 4; ++i)
                               px[i] = static_cast<unsigned char>(i * 37);
                             // Cairo has to be told that the pixels were written directly, or it
                             // may use what it had cached for the surface.
                             cairo_surface_mark_dirty(img);
                             cairo_translate(cr, 120, 240);
                             // Uneven scales that are no whole numbers: the image becomes about
                             // 289 × 190 points from y = 240 to 429.5, across the boundaries at
                             // 256 and 300, and its samples do not line up with the pixel grid.
                             cairo_scale(cr, 41.3, 37.9);
                             cairo_set_source_surface(cr, img, 0, 0);
                             cairo_paint(cr);
                             // The context holds its own reference to the surface as its source,
                             // so letting go of ours here is fine.
                             cairo_surface_destroy(img);
                           })},
      {"a rotated page", pdf_test::pages_pdf({red_rect_page(300, 530, "/Rotate 90")})},
      {"a blank page", pdf_test::pages_pdf({{"/MediaBox [0 0 300 600]", ""}})},
  };
}

// Two comparisons a page: the document from open_page_with against the reference, field by field
// and pixel by pixel, then render_surface with band heights of its own against the same pixels.
// The second is what brings in several bands, whatever height the import would choose.
TEST(PdfImport, BandsOfRowsGiveThePixelsOfOneWholeRender) {
  PdfOpenOptions options;
  options.resolution = 72;
  for (const auto& [name, pdf] : banded_pages()) {
    SCOPED_TRACE(name);
    // A page of one band opens as the document of one whole render.
    const corvanthel_doc::Document whole = whole_render_document(pdf, options);
    const corvanthel_doc::Surface* expected = corvanthel_io::flat::single_layer(whole);
    ASSERT_NE(expected, nullptr);
    auto opened = corvanthel_io::pdf::open_page_with("doc.pdf", pdf, options);
    ASSERT_TRUE(opened.has_value()) << message_of(opened.error());
    const corvanthel_doc::Document& doc = opened->document;
    EXPECT_EQ(doc.name, whole.name);
    EXPECT_EQ(doc.size, whole.size);
    EXPECT_EQ(doc.mode, whole.mode);
    EXPECT_EQ(doc.resolution_dpi, whole.resolution_dpi);
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.layers[0].name, whole.layers[0].name);
    EXPECT_EQ(doc.layers[0].locks.transparency, whole.layers[0].locks.transparency);
    EXPECT_EQ(doc.layers[0].locks.position, whole.layers[0].locks.position);
    ASSERT_NE(corvanthel_io::flat::single_layer(doc), nullptr);
    EXPECT_TRUE(*corvanthel_io::flat::single_layer(doc) == *expected);
    // Bands of one and of two rows of tiles, and a band size that is no multiple of them.
    const Pages pages = open_pages(pdf);
    const auto pt = pages.size_pt(0, options.crop_to);
    const auto sized = corvanthel_io::pdf::import_size(pt->first, pt->second, 72);
    corvanthel_io::pdf::PageFrame frame = pages.frame(0, options.crop_to);
    // The request has to be built exactly as in whole_render_document, or the surfaces would
    // differ for reasons that have nothing to do with bands.
    frame.transform = frame.transform.scaled(sized.scale);
    const corvanthel_io::pdf::RenderRequest request{frame, sized.width, sized.height};
    // On 700 rows, 256 gives bands of 256, 256 and 188, and 300 gives 300, 300 and 100. With 300
    // the first boundary falls inside the second row of tiles (256 to 511), so those tiles are
    // filled from two bands and must keep what the first one put there.
    for (const std::uint32_t rows : {256u, 512u, 300u})
      EXPECT_TRUE(corvanthel_io::pdf::render_surface(pages, 0, request, rows) == *expected)
          << rows << " rows a band";
  }
}

// The resident set's peak in bytes since it was last reset, or none where the system does not
// say or cannot reset it.
std::optional<std::uint64_t> peak_resident_bytes() {
  // On Linux the line reads "VmHWM:", blanks, a number and "kB". Cutting off the six characters of
  // the label leaves stoull to skip the blanks and stop at the unit; the factor turns kibibytes
  // into bytes. Without /proc the stream never yields a line and the result is empty.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return std::nullopt;
}
bool reset_peak_resident() {
  // Writing 5 to this file makes Linux set the peak back to the present resident size.
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  // The text sits in the stream's buffer until here. Flushing makes a refused write show in the
  // stream's state before it is returned.
  refs.flush();
  return bool(refs);
}

TEST(PdfImport, ALargePageIsRenderedIntoItsDocumentWithoutACopyOfThePage) {
  // 4096 × 4352 pixels at 72 ppi: 68 MiB of RGBA, more than one band holds.
  const Bytes pdf = pdf_test::pages_pdf({red_rect_page(4096, 4352)});
  PdfOpenOptions options;
  options.resolution = 72;
  // Computed in size_t from the first factor on: 4096 × 4352 × 4 = 71,303,168 bytes.
  const std::size_t page_bytes = std::size_t{4096} * 4352 * 4;
  // If a band could hold the page, the render would be done in one piece and the memory check
  // would say nothing about bands.
  ASSERT_GT(page_bytes, corvanthel_io::pdf::kRenderBandBytes);
  if (!reset_peak_resident() || !peak_resident_bytes())
    GTEST_SKIP() << "the system keeps no resettable peak of the resident set";
  // Read after the reset, so the peaks of earlier tests in the same process do not hide the
  // growth, and after the file's bytes were built, so those do not count.
  const std::uint64_t before = *peak_resident_bytes();
  auto opened = corvanthel_io::pdf::open_page_with("large.pdf", pdf, options);
  // Read straight after the import, before the checks allocate anything of their own.
  const std::uint64_t peak = peak_resident_bytes().value_or(0);
  ASSERT_TRUE(opened.has_value()) << message_of(opened.error());
  // The render and the layer's tiles (half the page is painted) are never held whole together:
  // the page, and at most a band beside it and what the allocators keep. The kernel brings its
  // peak up to date lazily, so a process that gave memory back may read a peak below the one read
  // before: no growth.
  const std::uint64_t grown = peak > before ? peak - before : 0;
  // The limit is one and a half pages, 102 MiB, against 68 MiB for the page itself.
  EXPECT_LE(grown, page_bytes + page_bytes / 2) << grown;
  const corvanthel_doc::Document& doc = opened->document;
  EXPECT_EQ(doc.size.width, 4096u);
  EXPECT_EQ(doc.size.height, 4352u);
  const corvanthel_doc::Surface* surface = corvanthel_io::flat::single_layer(doc);
  ASSERT_NE(surface, nullptr);
  // The red quarter is the bottom left one (the page's y axis points up).
  const std::pair<std::int32_t, std::int32_t> red[] = {{0, 2176}, {2047, 4351}, {1000, 3000}};
  const std::pair<std::int32_t, std::int32_t> clear[] = {{2048, 2176}, {0, 2175}, {4095, 0}};
  for (const auto& [x, y] : red) EXPECT_EQ(surface->rgba(x, y)[3], 1.0f) << x << "," << y;
  for (const auto& [x, y] : clear) EXPECT_EQ(surface->rgba(x, y)[3], 0.0f) << x << "," << y;
}

TEST(PdfEditingData, FoundOnlyThroughItsKeys) {
  const std::string layer_stream = pdf_test::stream("", "data");
  // The extra objects are 5, a dictionary whose data entry is the stream in object 6; 6, that
  // stream; and 7, a dictionary whose data entry points at object 5, which is no stream.
  // `piece_info` chooses which of them the page leads to.
  const auto with_private = [&](const std::string& piece_info) {
    return pdf_test::pages_pdf(
        {{"/MediaBox [0 0 10 10] " + piece_info, ""}},
        {"<< /StandardImageFileData 6 0 R >>", layer_stream, "<< /StandardImageFileData 5 0 R >>"});
  };
  // The full path that must be found: /PieceInfo, /TavelDuruzuvaz, /Private, then
  // /StandardImageFileData as a stream. The negative cases below break one link at a time.
  const Bytes good = with_private("/PieceInfo << /TavelDuruzuvaz << /Private 5 0 R >> >>");
  EXPECT_TRUE(corvanthel_io::pdf::has_editing_data(good, 0));
  // A page index past the end answers no, like a page without the data.
  EXPECT_FALSE(corvanthel_io::pdf::has_editing_data(good, 1));
  // Layer data that is not a stream, a wrong key, and no Private entry.
  EXPECT_FALSE(corvanthel_io::pdf::has_editing_data(
      with_private("/PieceInfo << /TavelDuruzuvaz << /Private 7 0 R >> >>"), 0));
  EXPECT_FALSE(corvanthel_io::pdf::has_editing_data(
      with_private("/PieceInfo << /Other << /Private 5 0 R >> >>"), 0));
  EXPECT_FALSE(corvanthel_io::pdf::has_editing_data(
      with_private("/PieceInfo << /TavelDuruzuvaz << >> >>"), 0));
}

// --- renders against other renderers ------------------------------------------------------

struct Drawing {
  std::string name;
  // Draws on a page of 200 × 100 points in cairo's coordinates, with y pointing down.
  std::function<void(cairo_t*)> draw;
  // pdftoppm's hue and saturation blending departs from mutool's (and ours): those pages are
  // held against mutool only.
  bool poppler = true;
  // Glyph edges are hinted and smoothed differently by poppler.
  bool text = false;
};

// Adds a closed five-pointed star to the current path without painting it, so the caller picks the
// rule and colour.
void star(cairo_t* cr, double cx, double cy, double r) {
  for (int i = 0; i < 5; ++i) {
    // Starts at the top point, as y points down, and steps 144 degrees, two fifths of the circle.
    // The lines therefore cross and go round the inner pentagon twice: the even-odd rule leaves it
    // open and the winding rule fills it.
    const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    if (i == 0)
      cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    else
      cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
  }
  cairo_close_path(cr);
}

std::vector<Drawing> drawings() {
  std::vector<Drawing> out;
  out.push_back({"fill rules", [](cairo_t* cr) {
                   cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
                   star(cr, 50, 50, 45);
                   cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                   cairo_fill(cr);
                   cairo_set_source_rgb(cr, 0.1, 0.1, 0.8);
                   star(cr, 150, 50, 45);
                   cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                   cairo_fill(cr);
                 }});
  out.push_back({"caps joins dashes", [](cairo_t* cr) {
                   cairo_set_line_width(cr, 8);
                   const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                                    CAIRO_LINE_CAP_SQUARE};
                   const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                                      CAIRO_LINE_JOIN_BEVEL};
                   for (int i = 0; i < 3; ++i) {
                     cairo_set_line_cap(cr, caps[i]);
                     cairo_set_line_join(cr, joins[i]);
                     cairo_move_to(cr, 20 + 60 * i, 80);
                     cairo_line_to(cr, 40 + 60 * i, 20);
                     cairo_line_to(cr, 60 + 60 * i, 80);
                     cairo_stroke(cr);
                   }
                   const double dash[] = {10, 5};
                   // Set after the loop, so the width, cap and join of its last round still apply.
                   // The offset of 3 starts the pattern inside its first dash, which is therefore
                   // 7 long instead of 10.
                   cairo_set_dash(cr, dash, 2, 3);
                   cairo_move_to(cr, 10, 90);
                   cairo_line_to(cr, 190, 90);
                   cairo_stroke(cr);
                 }});
  out.push_back({"gradients", [](cairo_t* cr) {
                   cairo_pattern_t* lin = cairo_pattern_create_linear(0, 0, 100, 0);
                   cairo_pattern_add_color_stop_rgb(lin, 0, 1, 0, 0);
                   cairo_pattern_add_color_stop_rgb(lin, 1, 0, 0, 1);
                   cairo_set_source(cr, lin);
                   cairo_rectangle(cr, 0, 0, 100, 100);
                   cairo_fill(cr);
                   cairo_pattern_destroy(lin);
                   // Two circles with the same centre and radii 5 and 45. The arc filled with it
                   // has the outer radius, so the disc ends where the gradient does.
                   cairo_pattern_t* rad = cairo_pattern_create_radial(150, 50, 5, 150, 50, 45);
                   cairo_pattern_add_color_stop_rgb(rad, 0, 1, 1, 0);
                   cairo_pattern_add_color_stop_rgb(rad, 1, 0, 0.5, 0);
                   cairo_set_source(cr, rad);
                   cairo_arc(cr, 150, 50, 45, 0, 2 * std::numbers::pi);
                   cairo_fill(cr);
                   cairo_pattern_destroy(rad);
                 }});
  out.push_back({"image with alpha", [](cairo_t* cr) {
                   cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
                   cairo_t* c = cairo_create(img);
                   cairo_set_source_rgba(c, 0, 0.6, 0.2, 0.5);
                   cairo_paint(c);
                   cairo_set_source_rgb(c, 1, 0, 1);
                   cairo_rectangle(c, 4, 4, 8, 8);
                   cairo_fill(c);
                   cairo_destroy(c);
                   // A black bar behind the image, so that its half-transparent pixels fall on
                   // black and on bare paper and a lost alpha shows.
                   cairo_set_source_rgb(cr, 0, 0, 0);
                   cairo_rectangle(cr, 0, 40, 200, 20);
                   cairo_fill(cr);
                   cairo_scale(cr, 6, 6);
                   cairo_set_source_surface(cr, img, 2, 0);
                   // The filter belongs to the pattern that cairo_set_source_surface has just
                   // created, so it must be set after that call. Nearest keeps the magnified
                   // pixels as hard blocks; smoothing would differ between renderers.
                   cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
                   cairo_paint(cr);
                   cairo_surface_destroy(img);
                 }});
  // Only the alpha of the pattern counts in a mask: the black stops let the orange through fully
  // at the left and not at all at x = 200.
  out.push_back({"soft mask", [](cairo_t* cr) {
                   cairo_pattern_t* fade = cairo_pattern_create_linear(0, 0, 200, 0);
                   cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0, 0, 1);
                   cairo_pattern_add_color_stop_rgba(fade, 1, 0, 0, 0, 0);
                   cairo_set_source_rgb(cr, 0.9, 0.3, 0);
                   cairo_mask(cr, fade);
                   cairo_pattern_destroy(fade);
                 }});
  out.push_back({"group opacity", [](cairo_t* cr) {
                   // The rectangles overlap from x = 80 to 120. As a group they are combined first
                   // and faded once, so the overlap is blue at half strength. Fading them one by
                   // one would let red show through, which is the error this page would catch.
                   cairo_push_group(cr);
                   cairo_set_source_rgb(cr, 1, 0, 0);
                   cairo_rectangle(cr, 20, 20, 100, 60);
                   cairo_fill(cr);
                   cairo_set_source_rgb(cr, 0, 0, 1);
                   cairo_rectangle(cr, 80, 30, 100, 60);
                   cairo_fill(cr);
                   cairo_pop_group_to_source(cr);
                   cairo_paint_with_alpha(cr, 0.5);
                 }});
  out.push_back({"text",
                 [](cairo_t* cr) {
                   cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                                          CAIRO_FONT_WEIGHT_NORMAL);
                   cairo_set_font_size(cr, 30);
                   cairo_set_source_rgb(cr, 0, 0, 0);
                   cairo_move_to(cr, 5, 40);
                   cairo_show_text(cr, "Ondrel PDF");
                   cairo_select_font_face(cr, "Inter", CAIRO_FONT_SLANT_ITALIC,
                                          CAIRO_FONT_WEIGHT_BOLD);
                   cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
                   cairo_move_to(cr, 5, 85);
                   cairo_show_text(cr, "glyph runs");
                 },
                 true, true});
  // The same glyphs of one font at several sizes, turned and slanted: each use places one
  // outline by its own matrix.
  out.push_back({"text sizes",
                 [](cairo_t* cr) {
                   cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                                          CAIRO_FONT_WEIGHT_NORMAL);
                   cairo_set_source_rgb(cr, 0, 0, 0);
                   double x = 4;
                   for (const double size : {9.0, 18.0, 36.0}) {
                     cairo_set_font_size(cr, size);
                     cairo_move_to(cr, x, 60);
                     cairo_show_text(cr, "aga");
                     // Moves on by about the width of the three letters at that size, so the words
                     // start at x = 4, 21.1 and 55.3.
                     x += size * 1.9;
                   }
                   cairo_save(cr);
                   cairo_move_to(cr, 150, 90);
                   // The current point was set before the turn and stays where it is, so the text
                   // starts at (150, 90) and rises to the right. The save and restore keep the
                   // turn from reaching later drawing.
                   cairo_rotate(cr, -0.6);
                   cairo_set_font_size(cr, 22);
                   cairo_show_text(cr, "gag");
                   cairo_restore(cr);
                 },
                 true, true});
  // Relies on cairo's blend operators being consecutive in their enumeration, from multiply to
  // luminosity, which gives 15 pages named 1 to 15. `mode` is captured by value because the
  // drawing runs after the loop has ended.
  for (int mode = CAIRO_OPERATOR_MULTIPLY; mode <= CAIRO_OPERATOR_HSL_LUMINOSITY; ++mode)
    out.push_back({fmt::format("blend mode {}", mode - CAIRO_OPERATOR_MULTIPLY + 1),
                   [mode](cairo_t* cr) {
                     cairo_set_source_rgb(cr, 0.2, 0.6, 0.9);
                     cairo_rectangle(cr, 0, 0, 120, 100);
                     cairo_fill(cr);
                     cairo_set_operator(cr, static_cast<cairo_operator_t>(mode));
                     cairo_set_source_rgba(cr, 0.9, 0.5, 0.1, 0.8);
                     // Overlaps the backdrop from x = 60 to 120 and goes beyond it to 180, so the
                     // mode is tested over paint and over the bare page.
                     cairo_rectangle(cr, 60, 20, 120, 60);
                     cairo_fill(cr);
                   },
                   mode != CAIRO_OPERATOR_HSL_HUE && mode != CAIRO_OPERATOR_HSL_SATURATION});
  return out;
}

// Draws every page with our renderer, mutool and pdftoppm at one pixel a point and compares ours
// with the two others. The bounds apply to the share of differing pixels and to the mean
// difference together: the first catches a missing shape, the second a slight shift of colour over
// a large area.
TEST(PdfRender, PagesMatchOtherRenderers) {
  if (!psd_test::have_program("mutool") || !psd_test::have_program("pdftoppm"))
    GTEST_SKIP() << "mutool or pdftoppm missing";
  // Anti-aliased edges differ between renderers: a pixel counts as different when a channel is
  // more than 40 away, and at most 2 % of the pixels may differ, with a mean channel difference
  // of at most 3.
  constexpr int kTolerance = 40;
  constexpr double kShare = 0.02, kMean = 3.0;
  // Against pdftoppm's text: 6 % of the pixels, a mean of 5.
  constexpr double kTextShare = 0.06, kTextMean = 5.0;
  std::string table = "page                 mutool (share, mean)   pdftoppm (share, mean)\n";
  int dumped = 0;
  for (const auto& d : drawings()) {
    const Bytes pdf = pdf_test::cairo_pdf(200, 100, 1, [&](cairo_t* cr, int) { d.draw(cr); });
    const Pages pages = open_pages(pdf);
    const corvanthel_io::pdf::RenderRequest request{pages.frame(0, CropTo::CropBox), 200, 100};
    // Our pixels have alpha and the others' pictures do not, so ours are laid over white paper
    // before the comparison.
    const auto ours = pdf_test::over_white(pages.render_pixels(0, request), 200, 100);
    const auto mutool =
        pdf_test::difference(ours, pdf_test::peer_render("mutool", pdf, 72), kTolerance);
    const auto poppler =
        pdf_test::difference(ours, pdf_test::peer_render("pdftoppm", pdf, 72), kTolerance);
    // Setting this variable keeps each page as a picture and a PDF under one number. The number
    // goes up in the second name, so the order of the two writes matters.
    if (std::getenv("PDF_TEST_DUMP")) {
      std::string ppm = "P6\n200 100\n255\n";
      ppm.append(ours.data.begin(), ours.data.end());
      psd_test::write_text(fmt::format("/tmp/pdfdump_{}.ppm", dumped), ppm);
      psd_test::write_file(fmt::format("/tmp/pdfdump_{}.pdf", dumped++), pdf);
    }
    table += fmt::format("{:<20} {:6.4f} {:6.3f}          {:6.4f} {:6.3f}\n", d.name,
                         mutool.share_off, mutool.mean, poppler.share_off, poppler.mean);
    EXPECT_LE(mutool.share_off, kShare) << d.name;
    EXPECT_LE(mutool.mean, kMean) << d.name;
    // The pdftoppm figures of these pages are still in the table; only the check against them is
    // left out.
    if (!d.poppler) continue;
    EXPECT_LE(poppler.share_off, d.text ? kTextShare : kShare) << d.name;
    EXPECT_LE(poppler.mean, d.text ? kTextMean : kMean) << d.name;
  }
  std::printf("%s", table.c_str());
}

TEST(PdfRender, IsolatedGroupsBlendOverTheirOwnBackdrop) {
  // An isolated group at full opacity holding a Difference fill of (0.5, 0, 0): inside the group
  // the fill meets transparency and shows as itself, so over a white page painted before the
  // group it stays red; white painted inside the group, before the fill, turns it to
  // (0.5, 1, 1). A group that begins before anything is painted may be drawn straight onto the
  // page; one that begins over painted pixels may not.
  struct Row {
    const char* name;
    std::string page, group;
    std::array<int, 4> centre;
  };
  const std::string white = "1 1 1 rg 0 0 100 100 re f ";
  // Fills the square from 20 to 80 under the Difference state, leaving a margin of untouched
  // pixels round it.
  const std::string red = "/D gs 0.5 0 0 rg 20 20 60 60 re f";
  const Row rows[] = {
      {"white page, then the group", white + "/G Do", red, {128, 0, 0, 255}},
      {"the group first, white inside it", "/G Do", white + red, {128, 255, 255, 255}},
      {"the group alone", "/G Do", red, {128, 0, 0, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The state is named in the resources of the page and of the form, because the form's content
    // looks it up in its own.
    const std::string gs = "/ExtGState << /D << /BM /Difference >> >>";
    const Bytes pdf = pdf_test::pdf_of({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << "
        "/XObject << /G 5 0 R >> " +
            gs + " >> >>",
        pdf_test::stream("", row.page),
        pdf_test::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S "
                         "/Transparency /I true >> /Resources << " +
                             gs + " >>",
                         row.group),
    });
    const Pages pages = open_pages(pdf);
    const corvanthel_io::pdf::RenderRequest request{pages.frame(0, CropTo::MediaBox), 100, 100};
    const auto px = pages.render_pixels(0, request);
    ASSERT_EQ(px.size(), 100u * 100u * 4u);
    // The middle pixel, well inside the filled square.
    const std::uint8_t* c = px.data() + (50 * 100 + 50) * 4;
    // One step of tolerance, because 0.5 × 255 is 127.5 and may round either way. Against white
    // inside the group, Difference gives |1 - 0.5| = 0.5 for red and |1 - 0| = 1 for the other
    // two.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(int(c[k]), row.centre[k], 1) << k;
  }
}

TEST(PdfRender, HostilePagesFinish) {
  // A million path segments, deep group nesting, an image claiming 2^31 pixels with no data,
  // and a short image buffer: each renders (or leaves out what it cannot draw) without reading
  // past its data.
  std::string segments = "0 0 m\n";
  segments.reserve(12'000'000);
  // Seven bytes a segment, about 7 MB in all, which fits the space reserved above. The line runs
  // back and forth between two points, so the million edges all cross the same few rows.
  for (int i = 0; i < 1'000'000; ++i) segments += (i % 2 == 0) ? "10 0 l\n" : "0 10 l\n";
  segments += "f\n";
  std::string nested;
  // Two hundred draws side by side, each starting the form that calls itself, so the nesting limit
  // has to hold again every time and not just once.
  for (int i = 0; i < 200; ++i) nested += "q /F0 Do Q\n";
  // Three pages take objects 3 to 8, so these are 9, 10 and 11, the numbers used in `res` and in
  // the last form itself. The first image has 3 bytes for 65536 × 32768 pixels. The second needs
  // 16 × 16 × 3 = 768 bytes and has 100.
  const std::vector<std::string> extra = {
      pdf_test::stream("/Type /XObject /Subtype /Image /Width 65536 /Height 32768 "
                       "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                       "abc"),
      pdf_test::stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                       "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                       std::string(100, '\x7f')),
      // A form that draws itself: the interpreter's own nesting limit ends it.
      pdf_test::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                       "/Group << /S /Transparency >> /Resources << /XObject << /F0 11 0 R >> >>",
                       "0 0 1 rg 0 0 5 5 re f /F0 Do"),
  };
  const std::string res = "/Resources << /XObject << /Huge 9 0 R /Short 10 0 R /F0 11 0 R >> >>";
  // An image fills the unit square, so the matrix 20 0 0 20 stretches it over the page; q and Q
  // keep the scaling of the first from adding to the second.
  const Bytes pdf =
      pdf_test::pages_pdf({{"/MediaBox [0 0 20 20]", segments},
                           {"/MediaBox [0 0 20 20] " + res,
                            "q 20 0 0 20 0 0 cm /Huge Do Q q 20 0 0 20 0 0 cm /Short Do Q"},
                           {"/MediaBox [0 0 20 20] " + res, nested}},
                          extra);
  const Pages pages = open_pages(pdf);
  ASSERT_EQ(pages.count(), 3u);
  for (std::size_t p = 0; p < 3; ++p) {
    // The contents of the pictures are not checked: a page has to come back, at its full size,
    // within the run of the test.
    const auto t = pages.thumbnail(p, 20);
    ASSERT_TRUE(t.has_value()) << p;
    EXPECT_EQ(t->rgba.size(), 20u * 20u * 4u);
  }
}

// PDFs written by other programs: ghostscript from PostScript (shadings by function and by
// mesh, a tiling pattern, a Type 3 font, all five boxes by pdfmark) and ImageMagick (a
// gradient image, a drawing with alpha). qpdf checks each file and counts its pages; pdfinfo
// gives every page's five boxes, which ours must equal; every page renders as mutool draws it,
// within the tolerance of the cairo-written pages.
struct PeerPdf {
  const char* name;
  std::string program;  // a shell command writing out.pdf from in.ps in the folder
  std::string postscript;
  int ppi = 72;
  // Pattern cells whose edges fall on pixel edges: renderers snap them to the grid one way or
  // the other, so the peer's render is compared at the best of the shifts by up to a pixel.
  bool cell_edges = false;
};

// The smallest difference of `ours` from `peer` shifted by up to a pixel either way, edges
// repeated.
pdf_test::Difference best_shifted(const pdf_test::Rgb& ours, const pdf_test::Rgb& peer,
                                  int tolerance) {
  // The unshifted result is the starting point, and the answer when the sizes differ, since the
  // shifts below index both pictures alike.
  pdf_test::Difference best = pdf_test::difference(ours, peer, tolerance);
  if (peer.width != ours.width || peer.height != ours.height) return best;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      pdf_test::Rgb moved = peer;
      for (int y = 0; y < peer.height; ++y)
        for (int x = 0; x < peer.width; ++x) {
          // Pixels shifted in from beyond the border repeat the nearest one inside, so the index
          // stays within the picture.
          const int sx = std::clamp(x + dx, 0, peer.width - 1);
          const int sy = std::clamp(y + dy, 0, peer.height - 1);
          for (int c = 0; c < 3; ++c)
            moved.data[(std::size_t(y) * peer.width + x) * 3 + c] =
                peer.data[(std::size_t(sy) * peer.width + sx) * 3 + c];
        }
      const auto d = pdf_test::difference(ours, moved, tolerance);
      // Chosen by the share of differing pixels alone; the mean that is returned belongs to that
      // same shift and need not be the smallest.
      if (d.share_off < best.share_off) best = d;
    }
  return best;
}

// The programs read and write plain file names, so they must be run in the folder that holds
// in.ps. The two ImageMagick files draw from their own arguments and leave the PostScript empty.
// The boxes of the tiling page all differ from each other, so a mix-up between them shows.
std::vector<PeerPdf> peer_pdfs() {
  const std::string gs =
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=out.pdf in.ps";
  // ImageMagick's PDF coder is refused by the system's security policy; its PDF/A coder
  // writes the same PDF structure.
  const std::string magick = "convert ";
  return {
      // 1100 pixels a side at 150 ppi: the shading is painted in more than one strip.
      {"gs axial shading", gs,
       "<< /PageSize [528 528] >> setpagedevice\n"
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 528 528] /Extend [true true]\n"
       "   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill\n"
       "showpage\n",
       150},
      {"gs mesh shading", gs,
       "<< /PageSize [200 200] >> setpagedevice\n"
       "<< /ShadingType 4 /ColorSpace /DeviceRGB\n"
       "   /DataSource [0 10 10 1 0 0  0 190 10 0 1 0  0 100 190 0 0 1] >> shfill showpage\n"},
      {"gs tiling and boxes", gs,
       "<< /PageSize [200 200] >> setpagedevice\n"
       "[ /CropBox [10 10 190 190] /PAGE pdfmark\n"
       "[ {ThisPage} << /TrimBox [20 20 180 180] /BleedBox [5 5 195 195]\n"
       "   /ArtBox [30 30 170 170] >> /PUT pdfmark\n"
       "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20\n"
       "   /PaintProc { pop 1 0 0 setrgbcolor 0 0 10 10 rectfill\n"
       "                0 0 1 setrgbcolor 10 10 10 10 rectfill } >>\n"
       "matrix makepattern setpattern 10 10 180 180 rectfill showpage\n",
       72, true},
      {"gs type 3 font", gs,
       "<< /PageSize [200 100] >> setpagedevice\n"
       "8 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def\n"
       "/FontBBox [0 0 1000 1000] def /Encoding 256 array def\n"
       "0 1 255 { Encoding exch /.notdef put } for Encoding 65 /box put Encoding 66 /tri put\n"
       "/CharProcs 3 dict def CharProcs begin /.notdef {} def\n"
       "/box { 0 0 moveto 800 0 lineto 800 800 lineto 0 800 lineto closepath fill } def\n"
       "/tri { 0 0 moveto 800 0 lineto 400 800 lineto closepath fill } def end\n"
       "/BuildGlyph { 1000 0 0 0 1000 1000 setcachedevice exch /CharProcs get exch get exec }"
       " def\n"
       "/BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } def\n"
       "currentdict end /T3 exch definefont pop\n"
       "/T3 findfont 40 scalefont setfont 0 0.5 0 setrgbcolor 10 30 moveto (ABAB) show\n"
       "showpage\n"},
      {"magick gradient", magick + "-size 300x200 gradient:red-blue PDFA:out.pdf", ""},
      {"magick alpha drawing",
       magick + "-size 200x100 xc:none -fill 'rgba(0,128,255,0.5)' "
                "-draw 'circle 100,50 100,10' PDFA:out.pdf",
       ""},
  };
}

// pdfinfo's boxes of every page: page index → box name → rectangle.
std::map<int, std::map<std::string, PdfRect>> pdfinfo_boxes(const std::string& file, int pages) {
  std::map<int, std::map<std::string, PdfRect>> out;
  // pdfinfo counts pages from 1, so `pages` is both the number of pages and the last one to list.
  std::istringstream in(
      psd_test::run(fmt::format("pdfinfo -box -f 1 -l {} '{}' 2>/dev/null", pages, file)));
  std::string line;
  while (std::getline(in, line)) {
    int page = 0;
    // Room for 15 letters and the terminator, which the width in the sscanf format keeps to.
    char box[16] = {};
    PdfRect r;
    // Only lines that give all six values are boxes; other lines about a page, such as its size or
    // rotation, stop earlier and are passed over. The page number becomes an index from 0, as
    // Pages uses.
    if (std::sscanf(line.c_str(), "Page %d %15[A-Za-z]: %lf %lf %lf %lf", &page, box, &r.x0, &r.y0,
                    &r.x1, &r.y1) == 6)
      out[page - 1][box] = r;
  }
  return out;
}

TEST(PdfRender, GhostscriptAndImageMagickFilesPassQpdfAndMatchPeers) {
  for (const char* program : {"gs", "convert", "qpdf", "pdfinfo", "mutool"})
    if (!psd_test::have_program(program)) GTEST_SKIP() << program << " missing";
  constexpr int kTolerance = 40;
  constexpr double kShare = 0.02, kMean = 3.0;
  std::string table = "file                 pages  mutool (share, mean)\n";
  for (const PeerPdf& f : peer_pdfs()) {
    // A new folder for every file, so an out.pdf from the one before cannot stand in for a program
    // that failed.
    psd_test::TempDir dir;
    psd_test::write_text(dir / "in.ps", f.postscript);
    psd_test::run(fmt::format("cd '{}' && {} > /dev/null 2>&1", dir.path.string(), f.program));
    const std::string file = dir / "out.pdf";
    const Bytes pdf = psd_test::read_file(file);
    ASSERT_FALSE(pdf.empty()) << f.name << ": the program wrote nothing";
    EXPECT_NE(psd_test::run(fmt::format("qpdf --check '{}' 2>&1", file))
                  .find("No syntax or stream encoding errors"),
              std::string::npos)
        << f.name;
    const std::string json = psd_test::run(fmt::format("qpdf --json '{}' 2>/dev/null", file));
    std::size_t qpdf_pages = 0;
    // Counts the key that qpdf writes once for each page. The quotes are part of the search text,
    // so longer keys that end in the same word are not counted.
    for (std::size_t at = json.find("\"pageposfrom1\""); at != std::string::npos;
         at = json.find("\"pageposfrom1\"", at + 1))
      ++qpdf_pages;
    const Pages pages = open_pages(pdf);
    // Stops the test on a mismatch, as the loop and the boxes below are indexed by this count.
    ASSERT_EQ(pages.count(), qpdf_pages) << f.name;
    const auto boxes = pdfinfo_boxes(file, int(pages.count()));
    const std::pair<const char*, CropTo> named[] = {{"MediaBox", CropTo::MediaBox},
                                                    {"CropBox", CropTo::CropBox},
                                                    {"BleedBox", CropTo::BleedBox},
                                                    {"TrimBox", CropTo::TrimBox},
                                                    {"ArtBox", CropTo::ArtBox}};
    for (std::size_t p = 0; p < pages.count(); ++p)
      for (const auto& [box, crop] : named) {
        const auto it = boxes.find(int(p));
        ASSERT_NE(it, boxes.end()) << f.name;
        ASSERT_TRUE(it->second.contains(box)) << f.name << " " << box;
        const PdfRect theirs = it->second.at(box), ours = pages.frame(p, crop).rect;
        // A hundredth of a point, because pdfinfo prints its numbers rounded.
        EXPECT_NEAR(ours.x0, theirs.x0, 0.01) << f.name << " " << box;
        EXPECT_NEAR(ours.y0, theirs.y0, 0.01) << f.name << " " << box;
        EXPECT_NEAR(ours.x1, theirs.x1, 0.01) << f.name << " " << box;
        EXPECT_NEAR(ours.y1, theirs.y1, 0.01) << f.name << " " << box;
      }
    // The first page at the file's resolution, against mutool's.
    const auto frame = pages.frame(0, CropTo::CropBox);
    const auto [wpt, hpt] = *pages.size_pt(0, CropTo::CropBox);
    // Rounded to the nearest pixel to agree with the size of mutool's picture, unlike import_size,
    // which truncates. For the axial shading 528 × 150 / 72 = 1100.
    corvanthel_io::pdf::RenderRequest request{frame, std::uint32_t(std::lround(wpt * f.ppi / 72.0)),
                                              std::uint32_t(std::lround(hpt * f.ppi / 72.0))};
    request.frame.transform = request.frame.transform.scaled(f.ppi / 72.0);
    const auto ours = pdf_test::over_white(pages.render_pixels(0, request), int(request.width),
                                           int(request.height));
    const auto peer = pdf_test::peer_render("mutool", pdf, f.ppi);
    // The shift is allowed only where the page asks for it; elsewhere a picture that is one pixel
    // off has to count as different.
    const auto mutool = f.cell_edges ? best_shifted(ours, peer, kTolerance)
                                     : pdf_test::difference(ours, peer, kTolerance);
    if (std::getenv("PDF_TEST_DUMP")) {
      std::string ppm = fmt::format("P6\n{} {}\n255\n", ours.width, ours.height);
      ppm.append(ours.data.begin(), ours.data.end());
      // The table grows by a line after each file, so its length serves as a different number for
      // every dump.
      psd_test::write_text(fmt::format("/tmp/pdfdump_peer_{}.ppm", table.size()), ppm);
      psd_test::write_file(fmt::format("/tmp/pdfdump_peer_{}.pdf", table.size()), pdf);
    }
    table += fmt::format("{:<20} {:5}  {:6.4f} {:6.3f}\n", f.name, pages.count(), mutool.share_off,
                         mutool.mean);
    EXPECT_LE(mutool.share_off, kShare) << f.name;
    EXPECT_LE(mutool.mean, kMean) << f.name;
  }
  // Printed whether or not the checks passed, to show how near each file is to the bounds.
  std::printf("%s", table.c_str());
}

}  // namespace
}  // namespace pdf_test
