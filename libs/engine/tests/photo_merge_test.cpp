// Merge to HDR Pro on brackets rendered in the test from a known radiance through the sRGB
// response, the photo sources of files, folders and open documents, and Crop and Straighten
// Photos on a scan drawn in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "../../algo/tests/panorama_scene.hpp"
#include "core/memory_budget.hpp"
#include "corvanthel_algo/exif.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "distort/align_cmds.hpp"
#include "distort/photo_cmds.hpp"
#include "file/file_cmds.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace photo_merge_test {
namespace {

using namespace corvanthel_engine::testing;
using corvanthel_engine::Document;
using corvanthel_engine::Session;
using corvanthel_geom::Rect;
namespace photo_cmds = corvanthel_engine::photo_cmds;
namespace memory = corvanthel_engine::memory;

// The sRGB transfer curve from linear light to stored value: a straight line up to 0.0031308 and a
// power curve above it. 0.0031308 gives about 0.0405 and 1.0 gives exactly 1.055 − 0.055 = 1.
// Negative input takes the straight line, so the power never sees it; the caller clamps to 0 … 1
// first.
float merge_encode(float x) {
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

// The light of a small textured scene at (x, y), about 0.02 … 2.
double merge_light(double x, double y) {
  // Blocks of 12 × 10 pixels share one cell number. The conversion cuts towards zero, so a
  // coordinate slightly below 0, as a shifted document produces, still lands in cell 0. A shift
  // that brings x to −12 or y to −10 would convert a negative number to an unsigned type, which is
  // undefined; keep shifts smaller than a block.
  const std::size_t cell = std::size_t(x / 12) * 7919u + std::size_t(y / 10) * 104729u;
  // Scrambles the cell number into 0 … 12 and maps it to a brightness of 0.5 … 1.0, for example 6
  // → 0.75. Neighbouring blocks therefore mostly differ, which gives alignment edges to hold on
  // to, and the same point has the same light in every exposure.
  const double block = 0.5 + 0.5 * double((cell * 2654435761u >> 7) % 13) / 12.0;
  // The ramp rises a hundredfold over 96 pixels: 0.02 at x = 0, 0.2 at x = 48, 2 at x = 96. The
  // sine and cosine add a ripple of at most 20 % either way, so the inside of a block is not flat.
  return 0.02 * std::pow(100.0, x / 96.0) * block *
         (1.0 + 0.2 * std::sin(x * 0.4) * std::cos(y * 0.3));
}

// An 8-bit RGB document of the scene exposed for `t`, moved by (dx, dy).
Document exposure_doc(std::string name, double t, int dx = 0, int dy = 0, std::uint32_t w = 96,
                      std::uint32_t h = 64) {
  // The document gets neither a colour profile nor camera data. Tests below depend on both:
  // tone-mapped results are expected without a profile, and the exposures have to be estimated.
  Document doc(std::move(name), w, h, ColorMode::Rgb, SampleType::U8);
  std::vector<float> values;
  values.reserve(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // A pixel shows the scene at its own position minus the shift, so with dx = −2 the pixel at
      // x = 0 shows scene point 2. Scaling by `t` comes before the clamp and the encoding, as in a
      // camera: with t = 1 all light above 1 is clipped to white.
      const double e = merge_light(double(x) - dx, double(y) - dy) * t;
      const float v = merge_encode(std::clamp(float(e), 0.0f, 1.0f));
      // Green and blue are fixed shares of the encoded red value, not of the light, so the three
      // channels differ without needing a scene of their own.
      values.insert(values.end(), {v, 0.95f * v, 0.9f * v, 1.0f});
    }
  Surface s(kRgba8);
  s.write_region(Rect{0, 0, std::int32_t(w), std::int32_t(h)}, values);
  doc.layers.emplace_back("Background", LayerContent::raster(std::move(s)));
  return doc;
}

// Takes the document by value and hands it back, so that a freshly built one can be wrapped inside
// the call that adds it to a session. Only the EXIF block is replaced; pixels and name stay as
// they are.
Document with_camera(Document doc, corvanthel_algo::exif::CameraInfo info) {
  doc.metadata.exif = corvanthel_base::share_bytes(corvanthel_algo::exif::build(info));
  return doc;
}

// A JSON number of any kind.
double merge_num(const json::Value& v) {
  // The kind a number is stored as may be unsigned, signed or floating. Reading each through its
  // own accessor lets a test compare values such as 0 and 2 without caring which kind the command
  // chose.
  switch (v.kind()) {
    case json::Kind::UInt: return double(v.as_uint());
    case json::Kind::Int: return double(v.as_int());
    default: return v.as_float();
  }
}

// A missing key (null) or a value that is no array gives an empty list. A wrong result then shows
// up as a failed comparison or size check; callers that index the list need such a check first.
std::vector<double> merge_numbers(const json::Value* v) {
  std::vector<double> out;
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& item : v->as_array()) out.push_back(merge_num(item));
  return out;
}

// The command under test, shared by the merge tests. The expected refusals spell the same
// identifier out inside their message prefix, so both have to change together.
constexpr std::string_view kHdr = "file.automate.mergeToHdrPro";

// Runs the whole merge with given exposures and alignment on, then checks three things: the
// reported numbers, the new document's format and profile, and the recovered radiance against the
// function the brackets were drawn from.
TEST(MergeToHdrPro, MergesTwoOpenBracketsIntoALinearDocument) {
  Session s;
  // The darker exposure is moved by (−2, 1) against the brighter, which is the reference.
  s.add_document(exposure_doc("dark.tif", 0.25, -2, 1), std::nullopt);
  // Second in the list but the brighter of the two, so the checks below can tell "the reference"
  // from "the first source".
  s.add_document(exposure_doc("bright.tif", 1.0), std::nullopt);
  // One EV per open document, in document order. The reported values are counted from the darkest
  // exposure: −2 and 0 come back as 0 and 2.
  const json::Value r = run(s, kHdr, R"({"useOpenDocuments": true, "exposures": [-2, 0]})");
  // Documents are counted from 0: the sources are 0 and 1, so the result is 2. The same index must
  // be the active one afterwards.
  EXPECT_EQ(r.find("document")->as_uint(), 2u);
  EXPECT_EQ(r.find("mode")->as_string(), "32");
  EXPECT_EQ(r.find("exposureSource")->as_string(), "params");
  EXPECT_EQ(merge_numbers(r.find("ev")), (std::vector<double>{0, 2}));
  const auto& offsets = r.find("offsets")->as_array();
  ASSERT_EQ(offsets.size(), 2u);
  // The offset undoes the shift the source was drawn with: drawn at (−2, 1), moved back by (2,
  // −1). The reference keeps (0, 0).
  EXPECT_EQ(merge_numbers(&offsets[0]), (std::vector<double>{2, -1}));
  EXPECT_EQ(merge_numbers(&offsets[1]), (std::vector<double>{0, 0}));
  // Must be exactly zero: the two exposures show the same still scene once they are aligned.
  EXPECT_EQ(r.find("ghostFraction")->as_float(), 0.0);
  EXPECT_GT(merge_num(*r.find("stops")), 3.0);
  EXPECT_TRUE(r.find("ms")->is_number());
  ASSERT_EQ(s.active, std::optional<std::size_t>(2));
  const Document& doc = *s.active_doc()->doc;
  // The number is the count of open documents once the result is added, here two sources and the
  // merge.
  EXPECT_EQ(doc.name, "Untitled_HDR3");
  EXPECT_EQ(doc.mode, ColorMode::Rgb);
  EXPECT_EQ(doc.depth, SampleType::F32);
  // Checked before it is dereferenced below. A 32-bit merge holds linear light, so its profile
  // must be the built-in linear sRGB one, byte for byte.
  ASSERT_TRUE(doc.icc_profile);
  EXPECT_EQ(
      *doc.icc_profile,
      *corvanthel_cms::builtin::profile(corvanthel_cms::builtin::Builtin::LinearSrgb).to_bytes());
  ASSERT_EQ(doc.layers.size(), 1u);
  EXPECT_EQ(doc.layers[0].name, "Background");
  // The radiance in the mid-tones of the base matches the base's linear light (alignment left
  // the base in place; two exposures 2 EV apart fit the response less closely than the three of
  // the merge's own tests), and every pixel is opaque.
  const Surface& px = std::get<Surface>(doc.layers[0].content.kind);
  std::vector<float> values = px.read_region(Rect{0, 0, 96, 64});
  double worst = 0;
  // A border of 4 pixels is left out. It is wider than the shift of 2 × 1, so each compared pixel
  // lies inside both exposures.
  for (std::uint32_t y = 4; y < 60; ++y)
    for (std::uint32_t x = 4; x < 92; ++x) {
      const double light = merge_light(x, y);
      // Light of 0.1 … 0.5 is clipped in neither source: the bright one stores it as it is, the
      // dark one as 0.025 … 0.125. Outside this range one exposure would carry most of the result
      // alone.
      if (light < 0.1 || light > 0.5) continue;
      // Index + 1 is the green sample, drawn at 0.95 of red, hence the factor. The error is
      // relative, so dark and light pixels count alike.
      worst = std::max(worst, std::fabs(values[4 * (y * 96 + x) + 1] / (0.95 * light) - 1.0));
      ASSERT_EQ(values[4 * (y * 96 + x) + 3], 1.0f);
    }
  EXPECT_LT(worst, 0.1);
}

// Each refusal is compared as a whole string, so wording, the order of the listed choices and the
// command prefix are all fixed here. Cases that break one rule only show which check answers.
TEST(MergeToHdrPro, RefusalsInTheirOrder) {
  Session s;
  s.add_document(exposure_doc("a.tif", 0.5), std::nullopt);
  s.add_document(exposure_doc("b.tif", 2.0), std::nullopt);
  const std::string p = "invalid parameters for `file.automate.mergeToHdrPro`: ";
  // Some cases are less plain than they look. The text "yes" is not a JSON true, so no source is
  // chosen. An EV of −2000 means a factor of 2^−2000, which is below the smallest double and
  // becomes 0, hence "must be positive". With two images the valid indices are 0 and 1, so a
  // `ghostBase` of 2 is just past the end.
  const struct {
    const char* params;
    std::string want;
  } cases[] = {
      {R"({})", p + R"(pass "paths" (files or a folder) or "useOpenDocuments": true)"},
      {R"({"useOpenDocuments": "yes"})",
       p + R"(pass "paths" (files or a folder) or "useOpenDocuments": true)"},
      {R"({"useOpenDocuments": true, "exposures": [0, 1, 2]})",
       p + "`exposures` needs one EV value per image"},
      {R"({"useOpenDocuments": true, "exposures": [-2000, 0]})", p + "exposures must be positive"},
      {R"({"useOpenDocuments": true, "ghostBase": 2})", p + "`ghostBase` is an image index"},
      {R"({"useOpenDocuments": true, "mode": "24"})", p + "`mode` must be 32|16|8, not 24"},
      {R"({"useOpenDocuments": true, "mode": ""})", p + "`mode` must be 32|16|8, not "},
      {R"({"useOpenDocuments": true, "mode": 8, "method": "nonsense"})",
       p + "unknown method `nonsense` "
           "(localAdaptation|exposureGamma|highlightCompression|equalizeHistogram)"},
  };
  // All cases share one session, so a refused call that left something behind would show up in the
  // count after the loop.
  for (const auto& c : cases) EXPECT_EQ(run_error(s, kHdr, c.params), c.want) << c.params;
  EXPECT_EQ(s.documents.size(), 2u);  // no failure adds a document

  // The number of sources is tested on a session of its own, because the one above already has two
  // documents.
  Session one;
  one.add_document(exposure_doc("a.tif", 0.5), std::nullopt);
  EXPECT_EQ(run_error(one, kHdr, R"({"useOpenDocuments": true})"),
            p + "Merge to HDR Pro needs two or more exposures");
  // The second source lifts the count to two, so the call now gets as far as comparing sizes: 96 ×
  // 64 against 40 × 30. That message has no parameter prefix, as the parameters are not at fault.
  one.add_document(exposure_doc("small.tif", 0.5, 0, 0, 40, 30), std::nullopt);
  EXPECT_EQ(run_error(one, kHdr, R"({"useOpenDocuments": true})"),
            "the exposures must have the same pixel dimensions");
}

// Values that are accepted although they look wrong, next to the depth each mode produces.
// Together with the refusals above this marks the line between a value that is refused and one
// that falls back.
TEST(MergeToHdrPro, ModesMethodsAndLenientValues) {
  Session s;
  s.add_document(exposure_doc("a.tif", 0.5), std::nullopt);
  s.add_document(exposure_doc("b.tif", 2.0), std::nullopt);
  // `mode` may be a number or a text, and −8 falls back to 32. A `ghostBase` of −1 or 1.5 is
  // accepted, while the whole number 2 was refused above. An unknown method passes with mode 32,
  // which does no tone mapping, but was refused with mode 8.
  const struct {
    const char* params;
    const char* mode;
    SampleType depth;
  } cases[] = {
      {R"({"useOpenDocuments": true, "mode": 16})", "16", SampleType::U16},
      {R"({"useOpenDocuments": true, "mode": "16", "method": "equalizeHistogram"})", "16",
       SampleType::U16},
      {R"({"useOpenDocuments": true, "mode": "8", "method": "exposureGamma", "gamma": 5})", "8",
       SampleType::U8},
      {R"({"useOpenDocuments": true, "mode": "8", "method": "highlightCompression", "align": "no"})",
       "8", SampleType::U8},
      {R"({"useOpenDocuments": true, "mode": "8", "radius": 0, "ghostBase": -1})", "8",
       SampleType::U8},
      {R"({"useOpenDocuments": true, "mode": "32", "method": "nonsense", "ghostBase": 1.5})", "32",
       SampleType::F32},
      {R"({"useOpenDocuments": true, "mode": -8})", "32", SampleType::F32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    // Taken inside the loop, before the command runs, because both the expected document count and
    // the expected name are derived from it.
    const std::size_t before = s.documents.size();
    const json::Value r = run(s, kHdr, c.params);
    EXPECT_EQ(r.find("mode")->as_string(), c.mode);
    // Estimated exposures: the brighter image is four times the darker one.
    EXPECT_EQ(r.find("exposureSource")->as_string(), "estimated");
    // Estimated from the pixels: the sources were exposed for 0.5 and 2.0, a ratio of 4 = 2², so 2
    // EV. The darker one is exactly 0 as the starting point; the other has a tolerance because
    // clipping and 8-bit rounding blur the estimate.
    const std::vector<double> ev = merge_numbers(r.find("ev"));
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0], 0.0);
    EXPECT_NEAR(ev[1], 2.0, 0.1);
    ASSERT_EQ(s.documents.size(), before + 1);
    const Document& doc = *s.active_doc()->doc;
    EXPECT_EQ(doc.depth, c.depth);
    EXPECT_EQ(doc.name, "Untitled_HDR" + std::to_string(before + 1));
    // Tone-mapped documents carry the sources' profile (none here).
    if (c.depth != SampleType::F32) {
      EXPECT_FALSE(doc.icc_profile);
    }
    // Removes the result again. `useOpenDocuments` takes every open document, so a result left
    // open would join the next case as a third source.
    s.documents.erase(s.documents.begin() + 2, s.documents.end());
    // The active index pointed at the erased document; it has to be moved back to one that still
    // exists.
    s.active = 1;
  }
}

// With aperture and ISO equal, only the shutter times count. Against the shortest, 1/400 s, they
// are 4, 16 and 1 times as long, which makes 2, 4 and 0 EV in source order.
TEST(MergeToHdrPro, ExposuresFromTheCameraFacts) {
  Session s;
  const double times[] = {1.0 / 100, 1.0 / 25, 1.0 / 400};
  for (double t : times) {
    corvanthel_algo::exif::CameraInfo info;
    info.exposure_time = t;
    info.f_number = 8.0;
    info.iso = 100.0;
    // The pixels are drawn for the same times (factors 0.5, 2 and 0.125), so camera data and image
    // content agree.
    s.add_document(with_camera(exposure_doc("e.tif", t * 50), info), std::nullopt);
  }
  // Alignment is off, so the offsets must still be listed, one per source, and all be zero.
  const json::Value r = run(s, kHdr, R"({"useOpenDocuments": true, "align": false})");
  EXPECT_EQ(r.find("exposureSource")->as_string(), "exif");
  const std::vector<double> ev = merge_numbers(r.find("ev"));
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_NEAR(ev[0], 2.0, 1e-9);
  EXPECT_NEAR(ev[1], 4.0, 1e-9);
  EXPECT_NEAR(ev[2], 0.0, 1e-9);
  for (const auto& o : r.find("offsets")->as_array())
    EXPECT_EQ(merge_numbers(&o), (std::vector<double>{0, 0}));

  // One source without an exposure time: every factor is estimated. An exposure time of 0
  // gives a factor of 0, which is refused.
  Session mixed;
  // Only the shutter time is set here; aperture and ISO stay unset.
  corvanthel_algo::exif::CameraInfo timed;
  timed.exposure_time = 1.0 / 50;
  mixed.add_document(with_camera(exposure_doc("a.tif", 0.5), timed), std::nullopt);
  mixed.add_document(exposure_doc("b.tif", 2.0), std::nullopt);
  EXPECT_EQ(run(mixed, kHdr, R"({"useOpenDocuments": true})").find("exposureSource")->as_string(),
            "estimated");
  Session zero;
  corvanthel_algo::exif::CameraInfo none;
  none.exposure_time = 0.0;
  zero.add_document(with_camera(exposure_doc("a.tif", 0.5), none), std::nullopt);
  zero.add_document(with_camera(exposure_doc("b.tif", 2.0), timed), std::nullopt);
  // The check accepts every refusal that speaks of exposures, not just the one exact sentence.
  const std::string err = run_error(zero, kHdr, R"({"useOpenDocuments": true})");
  EXPECT_TRUE(
      err == "invalid parameters for `file.automate.mergeToHdrPro`: exposures must be positive" ||
      err.find("exposures") != std::string::npos)
      << err;
}

TEST(MergeToHdrPro, HostileSourceCounts) {
  // Two hundred sources of 1 × 1 merge.
  Session s;
  // The factors run from 0.1 to 2.09 in steps of 0.01. A source of one pixel offers nothing to
  // align and hardly anything to estimate from, yet the merge must succeed and list 200 values.
  for (int i = 0; i < 200; ++i)
    s.add_document(exposure_doc("p.tif", 0.1 + 0.01 * i, 0, 0, 1, 1), std::nullopt);
  const json::Value r = run(s, kHdr, R"({"useOpenDocuments": true})");
  EXPECT_EQ(merge_numbers(r.find("ev")).size(), 200u);
  EXPECT_EQ(s.active_doc()->doc->name, "Untitled_HDR201");
  // Ten files whose working set does not fit are refused with the memory error before the last
  // is decoded: the folder holds one file that cannot be decoded, read last.
  const TempDir dir("hdr_memory");
  // Nine readable files, e0 to e8, and one broken e9. The names sort in that order, which puts the
  // broken file last.
  for (int i = 0; i < 9; ++i)
    ASSERT_TRUE(corvanthel_engine::file_cmds::save_doc(exposure_doc("e", 0.1 * (i + 1)),
                                                       dir / ("e" + std::to_string(i) + ".png")));
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before the command reads the folder.
  std::ofstream(dir / "e9.png") << "not a png";
  Session files;
  const std::string params = R"({"paths": ")" + dir.str() + R"("})";
  // First without a limit: the error names e9.png, which shows that reading does get to the last
  // file when memory allows it. Without this run the memory error below would prove nothing about
  // the order.
  EXPECT_NE(run_error(files, kHdr, params).find("e9.png"), std::string::npos);
  {
    // 96 × 64 × 40 × 3 = 737,280 bytes. The limit lasts as long as this object, so the inner block
    // keeps it to the one call.
    const memory::ScopedLimit limit(96.0 * 64.0 * 40.0 * 3.0);
    const std::string err = run_error(files, kHdr, params);
    // A match at position 0 means "starts with": the amounts that follow in the message are left
    // open. The same folder now fails for memory instead of for e9.png.
    EXPECT_EQ(err.rfind("not enough memory: ", 0), 0u) << err;
  }
  EXPECT_TRUE(files.documents.empty());
}

// ---- sources ----

TEST(PhotoSources, FilesFoldersAndOpenDocuments) {
  // The folder holds two images and a text file, and the session one open 16-bit grey document.
  // Each block below loads a different mix of them.
  const TempDir dir("photo_sources");
  ASSERT_TRUE(
      corvanthel_engine::file_cmds::save_doc(exposure_doc("x", 0.5, 0, 0, 12, 8), dir / "one.png"));
  ASSERT_TRUE(
      corvanthel_engine::file_cmds::save_doc(exposure_doc("x", 1.0, 0, 0, 12, 8), dir / "two.png"));
  std::ofstream(dir / "notes.txt") << "not an image";
  Session s;
  Document grey("grey.psd", 12, 8, ColorMode::Grayscale, SampleType::U16);
  // The layer's surface has no pixels written. For this test only the document's mode and depth
  // matter, since they decide the common format.
  grey.layers.emplace_back(
      "Background",
      LayerContent::raster(Surface(PixelFormat{ColorMode::Grayscale, SampleType::U16, true})));
  s.add_document(std::move(grey), std::nullopt);
  // Builds the arguments from JSON text and loads. The texts in `args` are views into `params`, so
  // both must live until the loader returns; keeping them in one lambda sees to that.
  const auto load = [&](std::string_view text) {
    const json::Value params = parse(text);
    photo_cmds::SourceArgs args;
    // "paths" is preferred and "input" is used only when it is absent. One text and a list of
    // texts are both accepted.
    if (const json::Value* paths =
            params.find("paths") ? params.find("paths") : params.find("input")) {
      if (paths->is_string())
        args.paths = corvanthel_engine::params::TextOrTexts(std::string_view(paths->as_string()));
      else if (paths->is_array()) {
        // Items that are no text are dropped, so the number 5 in the mixed list below leaves two
        // paths and no error.
        std::vector<std::string_view> list;
        for (const auto& item : paths->as_array())
          if (item.is_string()) list.push_back(item.as_string());
        args.paths = corvanthel_engine::params::TextOrTexts(std::move(list));
      }
    }
    // Only a JSON true switches this on; a missing key or another kind of value counts as false.
    const json::Value* open = params.find("useOpenDocuments");
    args.use_open_documents = open && open->is_bool() && open->as_bool();
    return photo_cmds::load_sources(s.documents, args, "test.cmd");
  };
  const std::string one = dir / "one.png", two = dir / "two.png";
  {
    // Open documents first, then the files; a grey 16-bit first source sets the format.
    const auto got =
        load(R"({"useOpenDocuments": true, "paths": [")" + one + R"(", 5, ")" + two + R"("]})");
    // The error text is printed on failure, as a failed result has no sources to look at.
    ASSERT_TRUE(got) << error_text(got);
    ASSERT_EQ(got->sources.size(), 3u);
    EXPECT_EQ(got->sources[0].name, "grey.psd");
    EXPECT_EQ(got->sources[1].name, "one.png");
    EXPECT_EQ(got->sources[2].name, "two.png");
    EXPECT_EQ(got->format, (PixelFormat{ColorMode::Grayscale, SampleType::U16, true}));
    // The files were saved from 8-bit RGB documents; they are converted to the first source's
    // format, so a merge can treat all sources alike.
    EXPECT_EQ(got->sources[2].surface.format(), got->format);
    EXPECT_EQ(got->sources[2].width, 12u);
    // Equal to a default-built value: a document without EXIF gives empty camera data, not an
    // error.
    EXPECT_EQ(got->sources[0].camera, corvanthel_algo::exif::CameraInfo{});
  }
  {
    // A folder lists its images only.
    const auto got = load(R"({"input": ")" + dir.str() + R"("})");
    // Two sources from a folder of three files: notes.txt is passed over without an error. With no
    // open document in front, the format comes from the images themselves.
    ASSERT_TRUE(got) << error_text(got);
    ASSERT_EQ(got->sources.size(), 2u);
    EXPECT_EQ(got->format, (PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  }
  // An empty list gives the same message as no source at all.
  EXPECT_EQ(
      error_text(load(R"({"paths": []})")),
      R"(invalid parameters for `test.cmd`: pass "paths" (files or a folder) or "useOpenDocuments": true)");
  {
    // A folder without images gives no source.
    const TempDir empty("photo_sources_none");
    std::ofstream(empty / "readme.txt") << "text";
    EXPECT_EQ(error_text(load(R"({"paths": ")" + empty.str() + R"("})")),
              R"(invalid parameters for `test.cmd`: pass "paths" (files or a folder) or "useOpenDocuments": true)");
  }
  // A path that does not exist is an error even though an open document could serve as a source.
  // The message starts with the path itself, without the parameter prefix.
  const std::string missing = dir / "missing";
  EXPECT_EQ(error_text(load(R"({"useOpenDocuments": true, "paths": ")" + missing + R"("})"))
                .rfind(missing, 0),
            0u);
}

// Checks that decoding in batches does not show in the result: neither in the order, nor in the
// pixels, nor in which error is reported.
TEST(PhotoSources, ManyFilesKeepTheirOrderAndTheFirstErrorOfTheList) {
  // Forty files, more than one batch decoded together on any machine here, each a size of its
  // own: every source in list order, each the same as that file loaded alone.
  const TempDir dir("photo_sources_many");
  std::vector<std::string> files;
  for (std::uint32_t i = 0; i < 40; ++i) {
    files.push_back(dir / ("f" + std::to_string(i) + ".png"));
    // Widths run from 10 to 49, so a width alone tells which file a source came from. Exposure and
    // shift vary too, so swapped pixels would also be noticed.
    ASSERT_TRUE(corvanthel_engine::file_cmds::save_doc(
        exposure_doc("x", 0.2 + 0.02 * i, int(i % 5), 0, 10 + i, 6 + i % 3), files.back()));
  }
  std::ofstream(dir / "bad.png") << "not a png";
  // Takes the paths by value: the views point into this parameter, which lives until the loader
  // has returned.
  const auto load = [](std::vector<std::string> paths) {
    std::vector<std::string_view> views(paths.begin(), paths.end());
    photo_cmds::SourceArgs args;
    args.paths = corvanthel_engine::params::TextOrTexts(views);
    return photo_cmds::load_sources({}, args, "test.cmd");
  };
  const auto all = load(files);
  ASSERT_TRUE(all) << error_text(all);
  ASSERT_EQ(all->sources.size(), files.size());
  // The source's name is the file name without its folder. Loading the file by itself gives the
  // pixels to compare with, so a buffer shared between neighbours in a batch would be caught.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& got = all->sources[i];
    EXPECT_EQ(got.name, "f" + std::to_string(i) + ".png");
    EXPECT_EQ(got.width, 10 + i);
    const auto alone = load({files[i]});
    ASSERT_TRUE(alone) << error_text(alone);
    const Rect r{0, 0, std::int32_t(got.width), std::int32_t(got.height)};
    EXPECT_EQ(got.surface.read_region(r), alone->sources[0].surface.read_region(r)) << i;
  }
  // The first failing file of the list is the one reported, whichever batch it is in and
  // whatever fails after it.
  const std::string bad = dir / "bad.png", missing = dir / "missing.png";
  // `first` replaces the path at index `at`; `later` is added behind the list, at index 40.
  struct Case {
    std::size_t at;
    std::string first, later;
  };
  // The failures sit near the start, in the middle and in the last place of the forty. Both kinds,
  // unreadable and missing, take a turn at coming first, so neither kind is reported ahead of its
  // place in the list.
  const Case cases[] = {{3, bad, missing}, {3, missing, bad}, {17, bad, bad}, {39, missing, bad}};
  for (const Case& c : cases) {
    // A fresh copy for each case, so that failures do not pile up from one case to the next.
    std::vector<std::string> paths = files;
    paths[c.at] = c.first;
    paths.push_back(c.later);
    const std::string err = error_text(load(paths));
    EXPECT_NE(err.find(c.first == bad ? "bad.png" : missing), std::string::npos) << c.at << err;
    // When both failures are the same file its name has to appear, so the check that the later one
    // goes unmentioned makes no sense there.
    if (c.first != c.later) {
      EXPECT_EQ(err.find(c.later == bad ? "bad.png" : missing), std::string::npos) << err;
    }
  }
}

// CMYK is not used as a common format: the sources become RGB. The CMYK profile does not describe
// RGB values, and the second document's profile is not taken in its place, so the result has none.
TEST(PhotoSources, CmykFirstGivesRgbWithoutProfile) {
  Session s;
  Document cmyk("print.tif", 8, 8, ColorMode::Cmyk, SampleType::U8);
  cmyk.icc_profile =
      corvanthel_cms::builtin::profile(corvanthel_cms::builtin::Builtin::CoatedCmyk).to_bytes();
  s.add_document(std::move(cmyk), std::nullopt);
  Document rgb("photo.tif", 8, 8, ColorMode::Rgb, SampleType::U8);
  rgb.icc_profile =
      corvanthel_cms::builtin::profile(corvanthel_cms::builtin::Builtin::Srgb).to_bytes();
  s.add_document(std::move(rgb), std::nullopt);
  photo_cmds::SourceArgs args;
  args.use_open_documents = true;
  const auto got = photo_cmds::load_sources(s.documents, args, "x");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->format, (PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  EXPECT_FALSE(got->profile);
  // The same two documents in the other order: now the first is RGB and its profile is kept. The
  // result depends on which source comes first.
  std::swap(s.documents[0], s.documents[1]);
  const auto rgb_first = photo_cmds::load_sources(s.documents, args, "x");
  ASSERT_TRUE(rgb_first);
  EXPECT_TRUE(rgb_first->profile);
}

// ---- Crop and Straighten Photos ----

struct ScanPhoto {
  // Centre, width and height in scan pixels and the angle in degrees. With y pointing down, a
  // positive angle turns the photo clockwise on screen.
  double cx, cy, w, h, angle;
};

// A white scan with photos whose shade rises along their width: dark at the left edge of the
// upright photo, light at the right.
Document scan_doc(const std::vector<ScanPhoto>& photos, std::uint32_t w = 420,
                  std::uint32_t h = 300) {
  // Starts as opaque white, all four samples at 1. The drawing below never touches alpha, so the
  // scan stays opaque everywhere.
  Document doc("scan.tif", w, h, ColorMode::Rgb, SampleType::U8);
  std::vector<float> values(std::size_t(w) * h * 4, 1.0f);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (const ScanPhoto& p : photos) {
        const double t = p.angle * M_PI / 180.0;
        // The offset from the photo's centre is measured at the pixel's middle, hence the 0.5.
        const double dx = x + 0.5 - p.cx, dy = y + 0.5 - p.cy;
        // Turns that offset back by the angle: `u` runs along the photo's width and `v` along its
        // height, so the test for "inside" is a plain comparison with half the sides.
        const double u = dx * std::cos(t) + dy * std::sin(t),
                     v = -dx * std::sin(t) + dy * std::cos(t);
        if (std::fabs(u) > p.w / 2 || std::fabs(v) > p.h / 2) continue;
        // `u / p.w + 0.5` goes from 0 at the left edge to 1 at the right, so the shade goes from
        // 0.1 to 0.6. Even the lightest part stays well away from the white background.
        const float shade = float(0.1 + 0.5 * (u / p.w + 0.5));
        float* px = &values[4 * (std::size_t(y) * w + x)];
        px[0] = shade;
        px[1] = shade * 0.9f;
        px[2] = 0.3f;
      }
  Surface s(kRgba8);
  s.write_region(Rect{0, 0, std::int32_t(w), std::int32_t(h)}, values);
  doc.layers.emplace_back("Background", LayerContent::raster(std::move(s)));
  return doc;
}

// Three photos at different angles are found, turned upright and cut into documents of their own.
// 44° is the hard one: the same rectangle can also be read as one with its sides swapped, turned
// by −46°, and the size checks below would expose that reading.
TEST(CropAndStraighten, CutsThreeUprightDocuments) {
  const std::vector<ScanPhoto> drawn = {
      {110, 80, 120, 80, -30}, {300, 80, 110, 70, 10}, {200, 220, 100, 70, 44}};
  Session s;
  s.add_document(scan_doc(drawn), std::nullopt);
  const json::Value r = run(s, "file.automate.cropAndStraightenPhotos", "{}");
  const auto& photos = r.find("photos")->as_array();
  ASSERT_EQ(photos.size(), 3u);
  ASSERT_EQ(s.documents.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ScanPhoto& d = drawn[i];
    const json::Value& p = photos[i];
    // The photos come back in the order they were drawn, and as documents 1 to 3 behind the scan,
    // which is 0.
    EXPECT_EQ(p.find("document")->as_uint(), i + 1);
    EXPECT_NEAR(merge_num(*p.find("angle")), d.angle, 0.5);
    const std::vector<double> centre = merge_numbers(p.find("center"));
    EXPECT_NEAR(centre[0], d.cx, 1.5);
    EXPECT_NEAR(centre[1], d.cy, 1.5);
    const Document& doc = *s.documents[i + 1].doc;
    EXPECT_EQ(doc.name, "scan.tif copy " + std::to_string(i + 1));
    // The tolerance is 1 % of the side plus half a pixel, so 1.7 pixels for a width of 120.
    EXPECT_NEAR(double(doc.size.width), d.w, 0.01 * d.w + 0.5);
    EXPECT_NEAR(double(doc.size.height), d.h, 0.01 * d.h + 0.5);
    EXPECT_EQ(p.find("width")->as_uint(), doc.size.width);
    // Upright: dark on the left, light on the right, the same down each column; opaque.
    const Surface flat = corvanthel_compose::flatten_to_surface(doc, kRgba8, std::nullopt);
    const std::int32_t W = std::int32_t(doc.size.width), H = std::int32_t(doc.size.height);
    const std::vector<float> px = flat.read_region(Rect{0, 0, W, H});
    // Sample `c` of the pixel at (x, y); rows follow one another, four samples a pixel.
    const auto at = [&](std::int32_t x, std::int32_t y, int c) {
      return px[4 * std::size_t(y * W + x) + std::size_t(c)];
    };
    // Three pixels in, a photo 120 wide has a shade of about 0.1 + 0.5 × 3.5 / 120 ≈ 0.11, and at
    // the fourth from the right about 0.59. A photo cut out upside down would swap the two.
    EXPECT_LT(at(3, H / 2, 0), 0.2f);
    EXPECT_GT(at(W - 4, H / 2, 0), 0.5f);
    // The shade depends on the position along the width only, so a tilt left in the result would
    // make the top and bottom of a column differ.
    EXPECT_NEAR(at(W / 2, 3, 0), at(W / 2, H - 4, 0), 0.03f);
    EXPECT_EQ(at(0, 0, 3), 1.0f);
  }
  EXPECT_EQ(s.active, std::optional<std::size_t>(3));
}

// A scan without photos is an error, not an empty success, and adds no document. With no document
// open the command is refused earlier, with the general message that it is not available.
TEST(CropAndStraighten, BlankScanFindsNothing) {
  Session s;
  s.add_document(scan_doc({}, 120, 90), std::nullopt);
  EXPECT_EQ(run_error(s, "file.automate.cropAndStraightenPhotos", "{}"),
            "no photos found on a uniform background");
  EXPECT_EQ(s.documents.size(), 1u);
  Session none;
  EXPECT_EQ(run_error(none, "file.automate.cropAndStraightenPhotos", "{}"),
            "command `file.automate.cropAndStraightenPhotos` is not available right now: no "
            "document open");
}

// ---- Auto-Blend Layers ----

// A layer whose pixels over `r` show a fine checker (sharp) or its flat mean (blurred).
Layer blend_layer(std::string name, const Rect& r, bool sharp_left, std::int32_t split,
                  PixelFormat format = kRgba8) {
  // Collected as RGBA first, whatever format the layer is to have; the conversion follows below.
  // An empty rectangle runs neither loop and gives a layer without pixels.
  std::vector<float> values;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      // With a split at 24, `sharp_left` makes columns 0 … 23 sharp and its opposite the columns
      // from 24 on, so two layers can complete each other. A split of 99 lies past the canvas and
      // makes the whole layer sharp.
      const bool sharp = (x < split) == sharp_left;
      // The checker has squares of 2 × 2 pixels at 0.1 and 0.9. Their mean is 0.5, the value of
      // the blurred part, so the two differ in detail and not in brightness.
      const float v = sharp ? (((x / 2 + y / 2) % 2) ? 0.9f : 0.1f) : 0.5f;
      values.insert(values.end(), {v, v, v, 1.0f});
    }
  Surface s(format);
  std::vector<float> encoded;
  // Each pixel is converted alone, because the number of samples a pixel depends on the format.
  for (std::size_t p = 0; p < values.size() / 4; ++p) {
    std::vector<float> px(format.samples_per_pixel());
    corvanthel_raster::from_rgba_into(
        format, {values[4 * p], values[4 * p + 1], values[4 * p + 2], 1.0f}, px);
    encoded.insert(encoded.end(), px.begin(), px.end());
  }
  s.write_region(r, encoded);
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

// A session with one 48 × 32 document whose layers are all selected, plus what the tests compare
// with afterwards: the layers' identifiers and a copy of their pixels.
struct BlendDoc {
  Session s;
  std::vector<corvanthel_engine::LayerId> ids;
  std::vector<Surface> pixels;
  explicit BlendDoc(std::vector<Layer> layers) {
    Document doc("stack.psd", 48, 32, ColorMode::Rgb, SampleType::U8);
    for (Layer& l : layers) {
      // Identifier and pixels are taken before the layer is moved into the document; afterwards
      // `l` no longer holds them.
      ids.push_back(l.id);
      pixels.push_back(std::get<Surface>(l.content.kind));
      doc.layers.push_back(std::move(l));
    }
    s.add_document(std::move(doc), std::nullopt);
    // The command works on the selection, so all the layers are selected here. A test that needs
    // fewer selects again.
    s.active_doc()->restore_selection(ids);
  }
  // Looks the layer up by identifier, not by position, so it stays right when the command adds a
  // layer or an undo takes it away.
  const Layer& layer(std::size_t i) const { return *s.active_doc()->doc->layer(ids[i]); }
  // The mask over the whole canvas, row by row: the pixel at (x, y) is at y × 48 + x. The layer
  // must have a mask, so call this only after a blend.
  std::vector<float> mask_values(std::size_t i) const {
    std::vector<float> out;
    layer(i).mask->values_into(Rect{0, 0, 48, 32}, out);
    return out;
  }
};

// Two layers, each sharp in the half where the other is blurred. The masks must pick the sharp one
// on either side, while the layers' own pixels stay as they were.
TEST(AutoBlendLayers, StackKeepsTheSharpestLayerAndAddsTheBlend) {
  BlendDoc b({blend_layer("near", {0, 0, 48, 32}, true, 24),
              blend_layer("far", {0, 0, 48, 32}, false, 24)});
  const json::Value r = run(b.s, "edit.autoBlendLayers", R"({"method": "stack"})");
  EXPECT_EQ(r.find("method")->as_string(), "stack");
  EXPECT_EQ(merge_numbers(r.find("layers")),
            (std::vector<double>{double(b.ids[0].value), double(b.ids[1].value)}));
  ASSERT_TRUE(r.find("blended")->is_number());
  const auto near = b.mask_values(0), far = b.mask_values(1);
  // Well inside each half the sharp layer is revealed; no pixel is revealed twice.
  EXPECT_EQ(near[16 * 48 + 6], 1.0f);
  // Columns 6 and 42 in row 16 are both 18 pixels from the split at 24. Where exactly the border
  // runs is left open.
  EXPECT_EQ(far[16 * 48 + 6], 0.0f);
  EXPECT_EQ(near[16 * 48 + 42], 0.0f);
  EXPECT_EQ(far[16 * 48 + 42], 1.0f);
  for (std::size_t p = 0; p < near.size(); ++p) ASSERT_LE(near[p] + far[p], 1.0f) << p;
  // The layers' own pixels are untouched; the blend sits on top and is active.
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(std::get<Surface>(b.layer(i).content.kind), b.pixels[i]);
  const Document& doc = *b.s.active_doc()->doc;
  ASSERT_EQ(doc.layers.size(), 3u);
  EXPECT_EQ(doc.layers[2].name, "Blended 1");  // the next free name of the base
  EXPECT_EQ(b.s.active_doc()->active_layer(), std::optional(doc.layers[2].id));
  // One undo step takes all of it back.
  ASSERT_TRUE(b.s.undo());
  EXPECT_EQ(b.s.active_doc()->doc->layers.size(), 2u);
  EXPECT_FALSE(b.layer(0).mask.has_value());
}

// The layers overlap in columns 18 … 29 and are equally sharp. A `method` that is not a text falls
// back to panorama, and without seamless tones no blended layer is made, so "blended" is null and
// the document keeps two layers.
TEST(AutoBlendLayers, PanoramaCutsDisjointMasks) {
  BlendDoc b({blend_layer("left", {0, 0, 30, 32}, true, 99),
              blend_layer("right", {18, 0, 48, 32}, true, 99)});
  const json::Value r =
      run(b.s, "edit.autoBlendLayers", R"({"method": 5, "seamlessTones": false})");
  EXPECT_EQ(r.find("method")->as_string(), "panorama");
  EXPECT_TRUE(r.find("blended")->is_null());
  const auto left = b.mask_values(0), right = b.mask_values(1);
  // Column 4 is covered by the left layer only and column 44 by the right only, so these must be
  // revealed whatever way the seam takes.
  EXPECT_EQ(left[10 * 48 + 4], 1.0f);
  EXPECT_EQ(right[10 * 48 + 44], 1.0f);
  for (std::size_t p = 0; p < left.size(); ++p) ASSERT_LE(left[p] + right[p], 1.0f) << p;
  EXPECT_EQ(b.s.active_doc()->doc->layers.size(), 2u);
}

// Each pair of rows holds the last size of one depth and the first of the next. A new level begins
// at 9, 18, 36 and so on, doubling each time up to 2304. The depth is at least 1, even for 0, and
// stops at 10: without that cap 100000 would give 15.
TEST(AutoBlendLayers, StackPyramidDepthTable) {
  const std::pair<std::size_t, std::size_t> rows[] = {{0, 1},    {8, 1},     {9, 2},     {17, 2},   {18, 3},
                                                      {35, 3},   {36, 4},    {71, 4},    {72, 5},   {143, 5},
                                                      {144, 6},  {287, 6},   {288, 7},   {575, 7},  {576, 8},
                                                      {600, 8},  {1151, 8},  {1152, 9},  {2303, 9}, {2304, 10},
                                                      {100000, 10}};
  for (const auto& [m, levels] : rows) EXPECT_EQ(corvanthel_engine::align_cmds::stack_levels(m), levels) << m;
}

TEST(AutoBlendLayers, Refusals) {
  const std::string p = "invalid parameters for `edit.autoBlendLayers`: ";
  {
    // A text is matched to the letter, so "Stack" is refused, while the number 5 was accepted
    // above and fell back.
    BlendDoc b(
        {blend_layer("a", {0, 0, 48, 32}, true, 24), blend_layer("b", {0, 0, 48, 32}, false, 24)});
    EXPECT_EQ(run_error(b.s, "edit.autoBlendLayers", R"({"method": "Stack"})"),
              p + "`method` must be panorama|stack");
  }
  {
    // Same size and content but 8 against 16 bits a sample: the layers are not converted to match.
    BlendDoc b({blend_layer("a", {0, 0, 48, 32}, true, 24),
                blend_layer("b", {0, 0, 48, 32}, false, 24,
                            PixelFormat{ColorMode::Rgb, SampleType::U16, true})});
    EXPECT_EQ(run_error(b.s, "edit.autoBlendLayers", "{}"),
              "the layers have different pixel formats");
  }
  {
    // Empty in two ways: the first layer has no pixels at all, the second has some, but from
    // column 60 on, outside the 48 wide canvas.
    BlendDoc b(
        {blend_layer("a", {0, 0, 0, 0}, true, 24), blend_layer("b", {60, 0, 70, 10}, false, 24)});
    EXPECT_EQ(run_error(b.s, "edit.autoBlendLayers", "{}"), "the selected layers are empty");
  }
  {
    BlendDoc b(
        {blend_layer("a", {0, 0, 48, 32}, true, 24), blend_layer("b", {0, 0, 48, 32}, false, 24)});
    // With one layer selected the command is refused before it looks at its parameters, hence the
    // other message.
    b.s.active_doc()->restore_selection({b.ids[0]});
    EXPECT_EQ(run_error(b.s, "edit.autoBlendLayers", "{}"),
              "command `edit.autoBlendLayers` is not available right now: select two or more pixel "
              "layers in the Layers panel");
  }
}

// ---- Auto-Align Layers ----

// A layer showing the scene from scene point (sx, sy) over the whole 240 × 160 canvas; with
// `noise` a detail-free pattern that matches nothing instead.
Layer align_layer(std::string name, double sx, double sy, bool noise = false) {
  const std::vector<float> grey = corvanthel_algo::test_support::render_view(
      240, 160,
      [&](double px, double py, double& u, double& v) {
        // One scene unit a pixel, so the layer's pixel (x, y) shows scene point (sx + x, sy + y).
        // Two layers of one scene thus differ by a plain shift.
        u = sx + px;
        v = sy + py;
        return true;
      },
      1.0);
  std::vector<float> values;
  for (std::size_t p = 0; p < grey.size(); ++p) {
    // The pattern takes the values 0.5, 0.501 and 0.502. The spread is less than one 8-bit step of
    // about 0.004, so hardly anything is left of it to match.
    const float g = noise ? 0.5f + 0.001f * float(p % 3) : grey[p];
    values.insert(values.end(), {g, 0.9f * g, 0.8f * g + 0.1f, 1.0f});
  }
  Surface s(kRgba8);
  s.write_region(Rect{0, 0, 240, 160}, values);
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

// Three layers: the base, one showing the scene from (30, 12), and one without detail. The second
// must be moved onto the base together with its mask; the third must be reported as failed and
// left alone.
TEST(AutoAlignLayers, LinesUpShiftedLayersInOneStep) {
  Session s;
  Document doc("shots.psd", 240, 160, ColorMode::Rgb, SampleType::U8);
  std::vector<corvanthel_engine::LayerId> ids;
  // The moved layer carries a painted mask.
  corvanthel_doc::LayerMask mask = corvanthel_doc::LayerMask::hide_all();
  mask.surface.fill_rect(Rect{100, 60, 140, 100}, std::vector<float>{1.0f});
  Layer moved = align_layer("moved", 30, 12);
  moved.mask = mask;
  for (Layer l : {align_layer("base", 0, 0), moved, align_layer("blank", 0, 0, true)}) {
    ids.push_back(l.id);
    doc.layers.push_back(std::move(l));
  }
  // Copies of the two layers that must not change, taken before the document is moved into the
  // session.
  const Surface base_before = std::get<Surface>(doc.layers[0].content.kind);
  const Surface blank_before = std::get<Surface>(doc.layers[2].content.kind);
  s.add_document(std::move(doc), std::nullopt);
  s.active_doc()->restore_selection(ids);
  // A `reference` that is a text names no layer and is passed over; the first layer then serves as
  // the reference. A number that names no selected layer is refused instead, as the next test
  // shows.
  const json::Value r =
      run(s, "edit.autoAlignLayers",
          R"({"projection": "perspective", "reference": "x", "interpolation": "nearest"})");
  EXPECT_EQ(r.find("reference")->as_uint(), ids[0].value);
  EXPECT_EQ(r.find("layout")->as_string(), "perspective");
  // A layer that cannot be matched does not fail the command as long as another one can be
  // aligned.
  EXPECT_EQ(merge_numbers(r.find("failed")), std::vector<double>{double(ids[2].value)});
  const auto& aligned = r.find("aligned")->as_array();
  ASSERT_EQ(aligned.size(), 1u);
  EXPECT_EQ(aligned[0].find("layer")->as_uint(), ids[1].value);
  EXPECT_EQ(aligned[0].find("model")->as_string(), "perspective");
  EXPECT_GT(aligned[0].find("matches")->as_uint(), 10u);
  // The matrix moves the layer's points by the scene offset.
  const std::vector<double> m = merge_numbers(aligned[0].find("matrix"));
  ASSERT_EQ(m.size(), 9u);
  // The nine numbers are a 3 × 3 matrix, row by row. The third row gives the divisor, which a
  // perspective model needs. The point (50, 40) must arrive at (50 + 30, 40 + 12) = (80, 52).
  EXPECT_NEAR((m[0] * 50 + m[1] * 40 + m[2]) / (m[6] * 50 + m[7] * 40 + m[8]), 80.0, 0.5);
  EXPECT_NEAR((m[3] * 50 + m[4] * 40 + m[5]) / (m[6] * 50 + m[7] * 40 + m[8]), 52.0, 0.5);
  const Document& after = *s.active_doc()->doc;
  EXPECT_EQ(std::get<Surface>(after.layers[0].content.kind), base_before);
  EXPECT_EQ(std::get<Surface>(after.layers[2].content.kind), blank_before);
  // The moved layer's pixel at (100, 50) now shows what the base shows there.
  std::vector<float> a(4), b(4);
  // After the move this pixel comes from (70, 38) of the layer as drawn, which showed scene point
  // (100, 50), just as the base does here.
  std::get<Surface>(after.layers[1].content.kind).read_pixel(100, 50, a);
  base_before.read_pixel(100, 50, b);
  EXPECT_NEAR(a[0], b[0], 0.05f);
  // Its mask moved with it: the painted square now starts 30 right and 12 down.
  std::vector<float> inside, outside;
  // The square should now reach from (130, 72) to (170, 112). The point (150, 90) is inside only
  // after the move and (105, 65) was inside only before it, so a mask left in place fails both
  // checks.
  after.layers[1].mask->values_into(Rect{150, 90, 151, 91}, inside);
  after.layers[1].mask->values_into(Rect{105, 65, 106, 66}, outside);
  EXPECT_NEAR(inside[0], 1.0f, 0.01f);
  EXPECT_NEAR(outside[0], 0.0f, 0.01f);
  ASSERT_TRUE(s.undo());
  EXPECT_NE(std::get<Surface>(s.active_doc()->doc->layers[1].content.kind),
            std::get<Surface>(after.layers[1].content.kind));
}

// Neither layer has detail to match, yet the first two calls are refused for their parameters:
// those are checked before any matching. A projection given as the number 3 falls back, so that
// call gets as far as the matching.
TEST(AutoAlignLayers, Refusals) {
  Session s;
  Document doc("shots.psd", 240, 160, ColorMode::Rgb, SampleType::U8);
  std::vector<corvanthel_engine::LayerId> ids;
  for (Layer l : {align_layer("a", 0, 0, true), align_layer("b", 0, 0, true)}) {
    ids.push_back(l.id);
    doc.layers.push_back(std::move(l));
  }
  s.add_document(std::move(doc), std::nullopt);
  s.active_doc()->restore_selection(ids);
  const std::string p = "invalid parameters for `edit.autoAlignLayers`: ";
  EXPECT_EQ(run_error(s, "edit.autoAlignLayers", R"({"projection": "Spherical"})"),
            p + "unknown projection `Spherical` "
                "(auto|perspective|cylindrical|spherical|collage|reposition)");
  EXPECT_EQ(run_error(s, "edit.autoAlignLayers", R"({"reference": 999999999})"),
            p + "reference 999999999 is not a selected pixel layer");
  EXPECT_EQ(run_error(s, "edit.autoAlignLayers", R"({"projection": 3})"),
            "Auto-Align couldn't find enough matching detail between the layers");
  s.active_doc()->restore_selection({ids[0]});
  EXPECT_EQ(run_error(s, "edit.autoAlignLayers", "{}"),
            "command `edit.autoAlignLayers` is not available right now: select two or more pixel "
            "layers in the Layers panel");
}

// The statistics stack with "align" runs Auto-Align on the loaded layers before stacking them.
TEST(AutoAlignLayers, StatisticsStackAlignsItsImages) {
  const TempDir dir("stack_align");
  // The scene point each view starts from. The first is the origin, so the aligned result can be
  // compared with that view directly.
  const double offsets[][2] = {{0, 0}, {20, 8}, {-14, 10}};
  json::Array input;
  // Each view is saved as a file of its own, and the input list keeps that order, so the view at
  // the origin comes first.
  for (std::size_t i = 0; i < 3; ++i) {
    Document doc("v", 240, 160, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(align_layer("view", offsets[i][0], offsets[i][1]));
    const std::string path = dir / ("view" + std::to_string(i) + ".png");
    ASSERT_TRUE(corvanthel_engine::file_cmds::save_doc(doc, path));
    input.emplace_back(path);
  }
  Session s;
  auto result = s.execute("file.scripts.statistics",
                          json::Object{{"mode", "median"}, {"input", input}, {"align", true}});
  ASSERT_TRUE(result) << error_text(result);
  EXPECT_EQ(result->find("images")->as_uint(), 3u);
  // Where all three views overlap, the median of the aligned views is the first view itself.
  const Document& doc = *s.active_doc()->doc;
  // The stack is delivered as a smart layer; its cached rendering holds the pixels to compare.
  const auto& smart = std::get<LayerContent::Smart>(doc.layers[0].content.kind);
  ASSERT_TRUE(smart.cache);
  const Surface first = std::get<Surface>(align_layer("view", 0, 0).content.kind);
  double worst = 0;
  // In the first view's coordinates the second covers x from 20 to 260 and y from 8 to 168, the
  // third x from −14 to 226 and y from 10 to 170. The sampled points, x 30 … 199 and y 30 … 139,
  // are inside all three. Steps of 11 and 9 keep the number of reads small.
  for (std::int32_t y = 30; y < 140; y += 9)
    for (std::int32_t x = 30; x < 200; x += 11) {
      std::vector<float> want(4);
      first.read_pixel(x, y, want);
      worst = std::max(worst, double(std::fabs(smart.cache->rgba(x, y)[0] - want[0])));
    }
  EXPECT_LT(worst, 0.08);
}

// ---- Zirazozaza ----

// An 8-bit document showing the scene from (sx, sy) over 240 × 160 pixels.
Document view_doc(std::string name, double sx, double sy, bool noise = false) {
  Document doc(std::move(name), 240, 160, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(align_layer("view", sx, sy, noise));
  return doc;
}

// Two views 120 pixels apart across and 6 down, each 240 × 160. The panorama must be 120 + 240 =
// 360 wide and 6 + 160 = 166 high, with one masked layer for each source. The value "yes" for
// `blend` is no boolean, and blending stays on.
TEST(Zirazozaza, StitchesOpenViewsIntoMaskedLayers) {
  Session s;
  s.add_document(view_doc("left.jpg", 0, 0), std::nullopt);
  s.add_document(view_doc("right.jpg", 120, 6), std::nullopt);
  const json::Value r =
      run(s, "file.automate.zirazozaza",
          R"({"useOpenDocuments": true, "layout": "reposition", "blend": "yes"})");
  // The result's keys, whole, in byte order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : r.as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"document", "failed", "focalLength35", "geometricK1", "height",
                                            "layers", "layout", "ms", "pairs", "photometric", "placed",
                                            "reference", "rms", "width"}));
  // The reference is one of the placed sources, named.
  const std::string reference = r.find("reference")->as_string();
  // Either view may be chosen as the reference, so the test does not settle on one.
  EXPECT_TRUE(reference == "left.jpg" || reference == "right.jpg") << reference;
  EXPECT_EQ(r.find("document")->as_uint(), 2u);
  EXPECT_EQ(r.find("layout")->as_string(), "reposition");
  EXPECT_EQ(r.find("layers")->as_uint(), 2u);
  EXPECT_NEAR(double(r.find("width")->as_uint()), 360.0, 2.0);
  EXPECT_NEAR(double(r.find("height")->as_uint()), 166.0, 2.0);
  ASSERT_EQ(r.find("placed")->as_array().size(), 2u);
  EXPECT_TRUE(r.find("failed")->as_array().empty());
  ASSERT_EQ(r.find("pairs")->as_array().size(), 1u);
  EXPECT_TRUE(r.find("photometric")->find("gains")->is_array());
  EXPECT_TRUE(r.find("ms")->find("total")->is_number());
  const Document& doc = *s.active_doc()->doc;
  EXPECT_EQ(doc.name, "Untitled_Panorama3");
  ASSERT_EQ(doc.layers.size(), 2u);
  EXPECT_EQ(doc.layers[0].name, "left.jpg");
  EXPECT_EQ(doc.layers[1].name, "right.jpg");
  // The masks split the canvas: each pixel is revealed by at most one layer, and the overlap's
  // middle by exactly one.
  std::vector<float> a, b;
  const Rect all{0, 0, std::int32_t(doc.size.width), std::int32_t(doc.size.height)};
  doc.layers[0].mask->values_into(all, a);
  doc.layers[1].mask->values_into(all, b);
  // Counts the pixels that some layer reveals. The views together cover 2 × 38,400 − 120 × 154 =
  // 58,320 pixels, and the check asks for more than 51,840; the two canvas corners that no view
  // reaches are allowed to stay empty.
  std::size_t shown = 0;
  for (std::size_t p = 0; p < a.size(); ++p) {
    ASSERT_LE(a[p] + b[p], 1.0f + 1e-6f);
    shown += a[p] + b[p] > 0.5f ? 1 : 0;
  }
  EXPECT_GT(double(shown), 0.9 * 360 * 160);
  // Without blending the layers have no masks.
  const json::Value plain = run(
      s, "file.automate.zirazozaza",
      R"({"useOpenDocuments": true, "layout": "reposition", "blend": false, "contentAwareFill": true})");
  EXPECT_EQ(plain.find("layers")->as_uint(),
            3u);  // the three open documents, the panorama included
  EXPECT_FALSE(s.active_doc()->doc->layers[0].mask.has_value());
}

// The first call has a single source and a wrong layout, and the layout is what it is refused for:
// that check comes before the count. A layout given as the number 5 falls back, so the call goes
// on to the matching.
TEST(Zirazozaza, Refusals) {
  const std::string p = "invalid parameters for `file.automate.zirazozaza`: ";
  Session s;
  s.add_document(view_doc("a.jpg", 0, 0, true), std::nullopt);
  EXPECT_EQ(
      run_error(s, "file.automate.zirazozaza", R"({"useOpenDocuments": true, "layout": "Auto"})"),
      p + "unknown layout `Auto` (auto|perspective|cylindrical|spherical|collage|reposition)");
  EXPECT_EQ(run_error(s, "file.automate.zirazozaza", R"({"useOpenDocuments": true})"),
            p + "Zirazozaza needs two or more images");
  s.add_document(view_doc("b.jpg", 0, 0, true), std::nullopt);
  EXPECT_EQ(run_error(s, "file.automate.zirazozaza", R"({"useOpenDocuments": true, "layout": 5})"),
            "Zirazozaza couldn't find enough matching detail between the images");
  EXPECT_EQ(s.documents.size(), 2u);
  // Two hundred sources of 1 × 1 have nothing to match.
  Session tiny;
  // A large number of sources without detail must end in the ordinary matching error and leave the
  // session as it was.
  for (int i = 0; i < 200; ++i) tiny.add_document(exposure_doc("p.tif", 0.5, 0, 0, 1, 1), std::nullopt);
  EXPECT_EQ(run_error(tiny, "file.automate.zirazozaza", R"({"useOpenDocuments": true})"),
            "Zirazozaza couldn't find enough matching detail between the images");
  EXPECT_EQ(tiny.documents.size(), 200u);
}

TEST(Zirazozaza, EdgeFillIsOpaqueAndKeepsOwnPixels) {
  // Q = 1 here: a 40 × 30 composite, opaque on the left half, clear on the right.
  Surface composite(kRgba8);
  // One flat colour, so what the fill should take over is known exactly.
  composite.fill_rect(Rect{0, 0, 20, 30}, std::vector<float>{0.6f, 0.3f, 0.2f, 1.0f});
  composite.fill_rect(Rect{20, 0, 40, 30}, std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f});
  const Surface filled = photo_cmds::content_aware_fill(composite, Rect{0, 0, 40, 30});
  const std::vector<float> px = filled.read_region(Rect{0, 0, 40, 30});
  for (std::size_t p = 0; p < 40 * 30; ++p) ASSERT_EQ(px[4 * p + 3], 1.0f) << p;
  // Column 5 was opaque, so it must keep its colour to within one 8-bit step. Column 35 lies 15
  // pixels inside the hole and gets a wider tolerance, as its colour is made up by the fill.
  EXPECT_NEAR(px[4 * (10 * 40 + 5)], 0.6f, 1.0f / 255);
  // The hole takes the colour of the only source there is.
  EXPECT_NEAR(px[4 * (10 * 40 + 35)], 0.6f, 0.05f);
}

// The canvas is checked before any warp or blend buffer exists: a layout just under 600 million
// pixels is refused for memory while blending on a machine of 8 GB (the pyramids alone need
// 4/3 × 5 floats × 2 a pixel) and accepted without blending; past the pixel or side limits it is
// refused whatever the memory.
TEST(Zirazozaza, CanvasLimitsBeforeAnyWarp) {
  namespace pano = corvanthel_algo::panorama;
  // A placement that only moves: the matrix is the identity with the shift in its last column.
  const auto at = [](double x, double y) {
    pano::Placement p;
    p.matrix.h = {1, 0, x, 0, 1, y, 0, 0, 1};
    return p;
  };
  // Both images are 100 × 100 and the first always sits at (0, 0), so the canvas follows from the
  // second one's position alone.
  const std::vector<pano::SourceSize> sizes = {{100, 100}, {100, 100}};
  struct Case {
    double bx, by;
    bool blend;
    double memory;
    std::string expected;  // "W×H dx,dy" or the error
  };
  // Shifted by (50, 20) the canvas is 150 × 120. Shifted by (−30, −10) it is 130 × 110 and
  // everything moves by (30, 10) to start at 0. 24400 × 24500 is 597.8 million pixels; times 4/3 ×
  // 5 × 2 floats of 4 bytes this is 31.88 GB. 24600 × 24600 passes 600 million, and 30100 is too
  // long a side. These two run with 1e15 bytes, so memory cannot be what stops them.
  const Case cases[] = {
      {50, 20, true, 8e9, "150×120 0,0"},
      {-30, -10, true, 8e9, "130×110 30,10"},
      {24300, 24400, true, 8e9,
       "not enough memory: a panorama of 24400 × 24500 pixels needs 31.88 GB and this computer "
       "has 8.00 GB"},
      {24300, 24400, false, 8e9, "24400×24500 0,0"},
      {24300, 24400, true, 64e9, "24400×24500 0,0"},
      {24500, 24500, true, 1e15, "the panorama would be 24600×24600 px; try another layout"},
      {30000, 0, false, 1e15, "the panorama would be 30100×100 px; try another layout"},
  };
  for (const Case& c : cases) {
    const memory::ScopedLimit limit(c.memory);
    const std::vector<pano::Placement> placed = {at(0, 0), at(c.bx, c.by)};
    const auto canvas = photo_cmds::pano_canvas(placed, sizes, kRgba8, c.blend);
    // Adding 0.0 turns a negative zero into a plain one; otherwise an unshifted canvas could print
    // "-0".
    const std::string got =
        canvas ? fmt::format("{}×{} {},{}", canvas->width, canvas->height, canvas->dx + 0.0, canvas->dy + 0.0)
               : error_text(canvas);
    EXPECT_EQ(got, c.expected) << c.bx << "," << c.by << " blend " << c.blend;
  }
}

// The job tests its cancel flag after registration, before each warp, after the warps, after the
// blend and at its end. Cancelled at any of these tests it ends in the cancelled error at once
// (its progress goes no further) and the session gains no document; never cancelled, it adds
// the panorama. The table lists, for each test in turn, the stage and progress it is met at.
TEST(Zirazozaza, CancelAtEachStageAddsNoDocument) {
  namespace pano = corvanthel_algo::panorama;
  using corvanthel_engine::JobCtx;
  using corvanthel_engine::JobShared;
  Session s;
  s.add_document(view_doc("left.jpg", 0, 0), std::nullopt);
  s.add_document(view_doc("right.jpg", 120, 6), std::nullopt);
  photo_cmds::SourceArgs args;
  args.use_open_documents = true;
  // Loaded once and copied into a new job for each round, since the work takes its job by value.
  auto loaded = photo_cmds::load_sources(s.documents, args, "file.automate.zirazozaza");
  ASSERT_TRUE(loaded) << error_text(loaded);
  const auto job = [&] {
    photo_cmds::PanoJob j;
    j.sources = loaded->sources;
    j.name = "Untitled_Panorama3";
    j.start = std::chrono::steady_clock::now();
    j.format = loaded->format;
    // With the edge fill switched on the job goes through its last stage too, which the table
    // below expects.
    j.fill = true;
    j.layout = pano::Layout::Reposition;
    return j;
  };
  struct Met {
    std::string stage;
    float progress;
  };
  // Gains one entry in each cancelled round, so after round k it holds the tests 1 to k in order.
  std::vector<Met> met;
  // Round k cancels at the k-th test. The first round that is not cancelled ends the loop; the
  // bound of 20 only stops it if that never happens.
  for (std::size_t k = 1; k < 20; ++k) {
    // New for each round, so that message and progress start afresh and the previous round's
    // values cannot be mistaken for this one's.
    const auto shared = std::make_shared<JobShared>();
    const JobCtx ctx(shared);
    std::size_t asked = 0;
    const corvanthel_engine::CancelQuery cancel = [&] {
      // Says no to the first k − 1 questions and yes from the k-th on. Each yes is recorded, so a
      // job that went on asking after being cancelled would add a second entry and fail the size
      // check below.
      if (++asked < k) return false;
      met.push_back({ctx.message(), shared->fraction()});
      return true;
    };
    corvanthel_engine::RunCtx run;
    // Runs the work and, if it succeeds, hands its result to the step that adds the document. The
    // work reports to the `ctx` made above, not to the one it is offered, so the test can read the
    // progress.
    const auto r = corvanthel_engine::jobs::run(
        s, run, "Zirazozaza", false,
        [&](const JobCtx&) { return photo_cmds::pano_work(job(), ctx, cancel); },
        photo_cmds::add_panorama);
    // Fewer questions than k means the job ran through without being cancelled. With six tests in
    // the job this is round 7.
    if (asked < k) {
      // Never cancelled: the test after the last one asked none.
      ASSERT_TRUE(r) << error_text(r);
      EXPECT_EQ(r->find("document")->as_uint(), 2u);
      EXPECT_EQ(s.documents.size(), 3u);
      EXPECT_EQ(shared->fraction(), 1.0f);
      break;
    }
    EXPECT_EQ(error_text(r), "cancelled") << "cancel test " << k;
    EXPECT_EQ(s.documents.size(), 2u) << "cancel test " << k;
    ASSERT_EQ(met.size(), k);
    // The progress after the run equals the one noted when the cancel was given, so no later stage
    // was begun.
    EXPECT_EQ(shared->fraction(), met.back().progress) << "cancel test " << k;
  }
  // Message and progress are those of the stage just finished, as the next has not been announced
  // yet. The three warping rows are the tests before the first image, before the second and after
  // both; 0.475 is half way between 0.35 and 0.6.
  const std::vector<Met> expected = {
      {"Zirazozaza: aligning images", 0.0f}, {"Zirazozaza: warping images", 0.35f},
      {"Zirazozaza: warping images", 0.35f}, {"Zirazozaza: warping images", 0.475f},
      {"Zirazozaza: blending images", 0.6f}, {"Zirazozaza: filling edges", 0.85f},
  };
  ASSERT_EQ(met.size(), expected.size());
  for (std::size_t i = 0; i < met.size(); ++i) {
    EXPECT_EQ(met[i].stage, expected[i].stage) << i;
    EXPECT_FLOAT_EQ(met[i].progress, expected[i].progress) << i;
  }
}

// In the background the panorama is a job: cancelled, it ends in the cancelled error and adds
// no document; left to run, it adds the document when its result is taken, with the progress at
// its end.
TEST(Zirazozaza, RunsAsACancellableJob) {
  {
    Session s;
    s.add_document(view_doc("left.jpg", 0, 0), std::nullopt);
    s.add_document(view_doc("right.jpg", 120, 6), std::nullopt);
    auto started = s.dispatch("file.automate.zirazozaza",
                              parse(R"({"useOpenDocuments": true, "layout": "reposition"})"), true);
    ASSERT_TRUE(started) << error_text(started);
    // Asked to run in the background, the command must answer with a job rather than a finished
    // value. This is checked before the variant is read as one.
    ASSERT_TRUE(std::holds_alternative<corvanthel_engine::Job>(*started));
    const auto id = std::get<corvanthel_engine::Job>(*started).id;
    // Cancelled right after the start, without waiting for a given stage; the stages are covered
    // by the test above.
    EXPECT_TRUE(s.cancel_job(id));
    EXPECT_EQ(error_text(s.wait_job(id)), "cancelled");
    EXPECT_EQ(s.documents.size(), 2u);
  }
  {
    Session s;
    s.add_document(view_doc("left.jpg", 0, 0), std::nullopt);
    s.add_document(view_doc("right.jpg", 120, 6), std::nullopt);
    auto started = s.dispatch("file.automate.zirazozaza",
                              parse(R"({"useOpenDocuments": true, "layout": "reposition"})"), true);
    ASSERT_TRUE(started) << error_text(started);
    const auto id = std::get<corvanthel_engine::Job>(*started).id;
    // Waits for the end and takes the result. The index 2 and the name ending in 3 match those of
    // the direct run.
    const auto done = s.wait_job(id);
    ASSERT_TRUE(done) << error_text(done);
    EXPECT_EQ(done->find("document")->as_uint(), 2u);
    EXPECT_EQ(s.documents.size(), 3u);
    EXPECT_EQ(s.active_doc()->doc->name, "Untitled_Panorama3");
  }
}

}  // namespace
}  // namespace photo_merge_test
