// Web output: the settings and their presets, the optimiser's palettes, dithering and
// transparency, the preparation's sizes, the text helpers of the HTML page and Save for Web,
// Quick Export, Export Preferences and image assets through the command table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <regex>

#include "core/memory_budget.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/web_cmds.hpp"
#include "file/file_info.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine::web_cmds {
namespace web_cmds_test {
namespace {

using namespace corvanthel_engine::testing;
using Pixel = std::array<float, 4>;

// The reader takes the id of the command it works for and puts it into its refusals. Tests that
// look at the settings and not at the message pass this one.
constexpr std::string_view kSfw = "file.export.saveForWebLegacy";

// Reads in binary, so that image bytes come back unchanged. A file that can't be opened gives an
// empty string, which then fails the caller's search or decode.
std::string web_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first line of a program's standard output.
std::string web_shell_line(const std::string& command) {
  // Collects the whole output, in pieces of up to 511 characters, and strips line ends at its end
  // alone. Output of several lines keeps the inner breaks, so a caller that wants one line has to
  // join them in the command itself. A command that can't be started gives an empty string, and
  // the exit status is not looked at.
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(WebFormatTest, IdsExtensionsAndSpellings) {
  // Two pairs of formats share an extension, png and webp, so the id is what has to lead back to
  // the format. The extension could not.
  const struct {
    WebFormat format;
    std::string_view id, extension;
  } kTable[] = {{WebFormat::Gif, "gif", "gif"},
                {WebFormat::Png8, "png8", "png"},
                {WebFormat::Png24, "png24", "png"},
                {WebFormat::Jpeg, "jpeg", "jpg"},
                {WebFormat::Wbmp, "wbmp", "wbmp"},
                {WebFormat::Webp, "webp", "webp"},
                {WebFormat::WebpLossless, "webpLossless", "webp"}};
  for (const auto& row : kTable) {
    EXPECT_EQ(web_format_id(row.format), row.id);
    EXPECT_EQ(web_format_extension(row.format), row.extension);
    EXPECT_EQ(web_format_from_id(row.id), row.format) << row.id;
  }
  // Case and dashes make no difference in these spellings, but a space does: `PNG-8` is read and
  // `png 8` is not. A bare `png` means the 24-bit form, and so does `Png32`.
  const struct {
    std::string_view text;
    std::optional<WebFormat> format;
  } kSpellings[] = {{"GIF", WebFormat::Gif},
                    {"PNG-8", WebFormat::Png8},
                    {"png", WebFormat::Png24},
                    {"Png32", WebFormat::Png24},
                    {"png-24", WebFormat::Png24},
                    {"JPG", WebFormat::Jpeg},
                    {"WebP-Lossless", WebFormat::WebpLossless},
                    {"tiff", std::nullopt},
                    {"png 8", std::nullopt},
                    {"", std::nullopt}};
  for (const auto& row : kSpellings)
    EXPECT_EQ(web_format_from_id(row.text), row.format) << row.text;
  // Whole arrays are compared, so a name that is added, dropped or moved to another place fails
  // here.
  EXPECT_EQ(kWebDitherNames.names,
            (std::array<std::string_view, 4>{"none", "diffusion", "pattern", "noise"}));
  EXPECT_EQ(kWebMetadataNames.names,
            (std::array<std::string_view, 4>{"none", "copyright", "copyrightAndContact", "all"}));
}

TEST(WebSettingsTest, DefaultsForNullEmptyAndArrays) {
  const WebSettings defaults;
  // Parameters that are no object are not refused: an array or a number gives the same settings as
  // an empty object.
  for (const char* text : {"null", "{}", "[1, 2]", "7"}) {
    const auto s = WebSettings::from_params(parse(text), kSfw);
    ASSERT_TRUE(s) << text;
    EXPECT_EQ(*s, defaults) << text;
  }
  // The literal spells out the full written form, so a new setting or a changed default has to be
  // entered here too.
  EXPECT_EQ(defaults.to_params(),
            parse(R"({"colors":256,"convertToSrgb":true,"dither":"diffusion","ditherAmount":88.0,)"
                  R"("embedIcc":false,"format":"png24","interlaced":false,"matte":"#ffffff",)"
                  R"("metadata":"copyright","optimized":true,"palette":"selective",)"
                  R"("progressive":false,"quality":60,"transparency":true,"webSnap":0.0})"));
}

TEST(WebSettingsTest, EdgeCasesOfTheReader) {
  // Each row: parameters and the settings as `to_params` writes them back (the keys that matter).
  const struct {
    // The rows show three treatments. Out of range is clamped: a quality of 1e300 becomes 100, and
    // it has to be clamped before it becomes an integer, since C++ leaves that cast undefined.
    // Fractions round half up: 2.5 colours become 3 and 49.5 becomes 50. Wrong kinds fall back to
    // the default: the text `16` gives 256 colours. Colours of 0 or less also give 256, while 1 is
    // raised to 2. A preset is applied before the other keys, so `colors` 16 replaces its 64 and
    // its dither stays.
    const char* params;
    // Written in the reader's output spelling, so an alias such as `web` has to come back under
    // its main name, `restrictive`.
    const char* expected;  // a subset of to_params
  } kRows[] = {
      {R"({"preset":"GIF 64 Dithered","colors":16})",
       R"({"format":"gif","colors":16,"dither":"diffusion"})"},
      {R"({"format":"PNG-8"})", R"({"format":"png8"})"},
      {R"({"palette":"web"})", R"({"palette":"restrictive"})"},
      {R"({"palette":"localAdaptive"})", R"({"palette":"adaptive"})"},
      {R"({"palette":"systemMacOs"})", R"({"palette":"systemMac"})"},
      {R"({"colors":0})", R"({"colors":256})"},
      {R"({"colors":-5})", R"({"colors":256})"},
      {R"({"colors":1})", R"({"colors":2})"},
      {R"({"colors":2.5})", R"({"colors":3})"},
      {R"({"colors":1000})", R"({"colors":256})"},
      {R"({"colors":"16"})", R"({"colors":256})"},
      {R"({"ditherAmount":150})", R"({"ditherAmount":100.0})"},
      {R"({"ditherAmount":-3})", R"({"ditherAmount":0.0})"},
      {R"({"dither":"noDither"})", R"({"dither":"none"})"},
      {R"({"matte":"##00FF7f"})", R"({"matte":"#00ff7f"})"},
      {R"({"matte":"none"})", R"({"matte":"none"})"},
      {R"({"quality":100.5})", R"({"quality":100})"},
      {R"({"quality":49.5})", R"({"quality":50})"},
      {R"({"quality":1e300})", R"({"quality":100})"},
      {R"({"quality":-1e300})", R"({"quality":0})"},
      {R"({"webSnap":1e300})", R"({"webSnap":100.0})"},
      {R"({"metadata":"contact"})", R"({"metadata":"copyrightAndContact"})"},
      {R"({"metadata":"allExceptCameraInfo"})", R"({"metadata":"all"})"},
      {R"({"format":3,"transparency":1,"interlaced":true})",
       R"({"format":"png24","transparency":true,"interlaced":true})"},
  };
  for (const auto& row : kRows) {
    const auto s = WebSettings::from_params(parse(row.params), kSfw);
    ASSERT_TRUE(s) << row.params << ": " << error_text(s);
    const json::Value written = s->to_params();
    const json::Value expected = parse(row.expected);
    // The loop runs over the expected keys, so a row says nothing about settings it does not list.
    for (const auto& [key, value] : expected.as_object())
      EXPECT_EQ(*written.find(key), value) << row.params << " " << key;
  }
  const auto matte = WebSettings::from_params(parse(R"({"matte":"##00FF7f"})"), kSfw);
  ASSERT_TRUE(matte);
  // The comparison is exact: 0x7f is 127, and the reader has to arrive at the same float as 127 /
  // 255 does here.
  EXPECT_EQ(matte->matte, (Rgb{0.0f, 1.0f, 127.0f / 255.0f}));
}

TEST(WebSettingsTest, EveryRefusalMessage) {
  // Names of presets and palettes are matched with their case, unlike the formats: `gif 64
  // dithered` and `Perceptual` are refused. The matte needs six hex digits, so the short `#fff` is
  // refused as well.
  const struct {
    const char* params;
    const char* message;
  } kRows[] = {
      {R"({"preset":"gif 64 dithered"})", "unknown preset `gif 64 dithered`"},
      {R"({"format":"tiff"})",
       "unknown format `tiff` (gif|png8|png24|jpeg|wbmp|webp|webpLossless)"},
      {R"({"palette":"Perceptual"})",
       "unknown palette `Perceptual` "
       "(perceptual|selective|adaptive|restrictive|exact|systemMac|systemWindows|uniform)"},
      {R"({"dither":"random"})", "unknown dither `random` (none|diffusion|pattern|noise)"},
      {R"({"matte":"#fff"})", "matte is \"none\" or \"#rrggbb\""},
      {R"({"matte":"#ggffff"})", "matte is \"none\" or \"#rrggbb\""},
      {R"({"metadata":"some"})",
       "unknown metadata `some` (none|copyright|copyrightAndContact|all)"},
      // The first bad key in the reading order wins.
      {R"({"dither":"x","format":"y"})",
       "unknown format `y` (gif|png8|png24|jpeg|wbmp|webp|webpLossless)"},
  };
  for (const auto& row : kRows) {
    // Another command's id than in the tests above, which shows that the prefix of the message
    // follows the argument.
    const auto s = WebSettings::from_params(parse(row.params), "file.export.quickExport");
    EXPECT_EQ(error_text(s),
              std::string("invalid parameters for `file.export.quickExport`: ") + row.message)
        << row.params;
  }
}

TEST(WebSettingsTest, FourteenPresetsAndTheRoundTrip) {
  // Lists the fields in which presets differ from the defaults or from each other. The order of
  // the rows counts as well, since it is compared with `preset_names()` by index.
  const struct {
    std::string_view name;
    WebFormat format;
    std::size_t colors;
    WebDither dither;
    PaletteKind palette;
    std::uint8_t quality;
  } kTable[] = {
      {"PNG-24", WebFormat::Png24, 256, WebDither::Diffusion, PaletteKind::Selective, 60},
      {"PNG-8 128 Dithered", WebFormat::Png8, 128, WebDither::Diffusion, PaletteKind::Selective,
       60},
      {"JPEG Low", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 10},
      {"JPEG Medium", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 30},
      {"JPEG High", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 60},
      {"JPEG Very High", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 80},
      {"JPEG Maximum", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 100},
      {"GIF 32 Dithered", WebFormat::Gif, 32, WebDither::Diffusion, PaletteKind::Selective, 60},
      {"GIF 64 Dithered", WebFormat::Gif, 64, WebDither::Diffusion, PaletteKind::Selective, 60},
      {"GIF 128 Dithered", WebFormat::Gif, 128, WebDither::Diffusion, PaletteKind::Selective, 60},
      {"GIF 32 No Dither", WebFormat::Gif, 32, WebDither::None, PaletteKind::Selective, 60},
      {"GIF 64 No Dither", WebFormat::Gif, 64, WebDither::None, PaletteKind::Selective, 60},
      {"GIF 128 No Dither", WebFormat::Gif, 128, WebDither::None, PaletteKind::Selective, 60},
      {"GIF Restrictive", WebFormat::Gif, 256, WebDither::Diffusion, PaletteKind::Web, 60},
  };
  // Has to stop the test on a difference, because the loop indexes `preset_names()` by the table's
  // length.
  ASSERT_EQ(preset_names().size(), std::size(kTable));
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    const auto& row = kTable[i];
    EXPECT_EQ(preset_names()[i], row.name);
    const auto s = preset_settings(row.name);
    ASSERT_TRUE(s) << row.name;
    // Starts from the defaults, so a preset that also changed a setting outside the table, such as
    // the matte or the metadata, would fail the comparison.
    WebSettings expected;
    expected.format = row.format;
    expected.colors = row.colors;
    expected.dither = row.dither;
    expected.palette = row.palette;
    expected.quality = row.quality;
    EXPECT_EQ(*s, expected) << row.name;
    // Written back and read again: the same settings.
    const auto again = WebSettings::from_params(s->to_params(), kSfw);
    // For `GIF Restrictive` the round trip runs through the written name `restrictive`, which has
    // to lead back to `PaletteKind::Web`.
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *s) << row.name;
  }
  // The lookup takes the exact name: one letter in another case finds nothing, and an empty name
  // does not fall back to a default preset.
  EXPECT_FALSE(preset_settings("JPEG high"));
  EXPECT_FALSE(preset_settings(""));
}

// A w × h image of pseudo-random opaque colours.
std::vector<Pixel> noise_image(std::size_t w, std::size_t h, std::uint32_t seed) {
  std::vector<Pixel> px(w * h);
  std::uint32_t state = seed;
  // A small generator of its own keeps the image the same on every platform. Unsigned arithmetic
  // wraps at 2^32 by definition. The shift leaves 24 bits, which a float holds exactly, and
  // dividing by 2^24 puts the value in 0 to just under 1.
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  // A braced list is evaluated from left to right, so the three calls fill red, green and blue in
  // a fixed order. Arguments of a function call would not have that guarantee.
  for (Pixel& p : px) p = {next(), next(), next(), 1.0f};
  return px;
}

TEST(WebOptimizeTest, BandedMappingGivesTheSameIndicesAsOneCall) {
  const std::size_t w = 9;
  // Not a multiple of 64, so the bands have 64, 64 and 2 rows and the short last one is covered.
  const std::size_t h = 130;
  const std::vector<Pixel> px = noise_image(w, h, 7);
  const std::vector<std::array<std::uint8_t, 3>> palette = {
      {0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
  // Both of these dithers depend on a pixel's position. Diffusion is left out, because it also
  // carries error from one pixel to the next.
  for (const WebDither dither : {WebDither::Noise, WebDither::Pattern}) {
    const auto whole = quantize_band(px, w, 0, palette, dither, 1.0f, false, 0);
    std::vector<std::uint8_t> banded;
    for (std::size_t y0 = 0; y0 < h; y0 += 64) {
      const std::size_t rows = std::min<std::size_t>(64, h - y0);
      // The pixels start at the band, so the position in the whole image has to come in separately
      // as `y0`. Without it each band would begin its dither again at row 0.
      const auto band = quantize_band(std::span<const Pixel>(px).subspan(y0 * w, rows * w), w, y0,
                                      palette, dither, 1.0f, false, 0);
      banded.insert(banded.end(), band.begin(), band.end());
    }
    EXPECT_EQ(banded, whole) << int(dither);
    // Rows out of their place give other indices: the band's first row counts.
    const auto shifted = quantize_band(std::span<const Pixel>(px).subspan(3 * w, 64 * w), w, 0,
                                       palette, dither, 1.0f, false, 0);
    // Rows 3 to 66 are mapped as if they began at row 0 and compared with the same rows of the
    // whole. An odd shift is used because a shift by a full period of a pattern would give equal
    // indices again.
    EXPECT_NE(shifted, std::vector<std::uint8_t>(whole.begin() + 3 * w, whole.begin() + 67 * w));
  }
}

TEST(WebOptimizeTest, NearestEntryOfTheCellAndDiffusion) {
  const std::vector<std::array<std::uint8_t, 3>> palette = {
      {0, 0, 0}, {255, 255, 255}, {10, 10, 10}};
  // (4, 4, 4) lies in the cell whose centre is (6, 6, 6): nearest is (10, 10, 10), index 2.
  const std::vector<Pixel> one = {{4.0f / 255, 4.0f / 255, 4.0f / 255, 1.0f}};
  // By plain distance (4, 4, 4) would go to black, 4 steps away against 6 to (10, 10, 10).
  // Measured from the cell's centre at 6 it is the other way round, 6 against 4, so index 2 shows
  // that the cell decides.
  EXPECT_EQ(quantize_band(one, 1, 0, palette, WebDither::None, 0.0f, false, 0),
            std::vector<std::uint8_t>{2});
  // Error diffusion of mid grey between black and white alternates along the row.
  const std::vector<Pixel> grey(4, Pixel{0.5f, 0.5f, 0.5f, 1.0f});
  const std::vector<std::array<std::uint8_t, 3>> bw = {{0, 0, 0}, {255, 255, 255}};
  // The first grey goes to white, which is too bright, and the negative error takes the second to
  // black. That one's error is positive and lifts the third to white again. There is one row, so
  // just the share passed along the row plays a part.
  EXPECT_EQ(quantize_band(grey, 4, 0, bw, WebDither::Diffusion, 1.0f, false, 0),
            (std::vector<std::uint8_t>{1, 0, 1, 0}));
  // A transparent pixel takes the transparent index and passes no error.
  const std::vector<Pixel> mixed = {
      {0.5f, 0.5f, 0.5f, 1.0f}, {0, 0, 0, 0.2f}, {0.5f, 0.5f, 0.5f, 1.0f}};
  // The third entry has the same bytes as black. What makes it the transparent one is the index 2
  // passed as the last argument, not its colour.
  const std::vector<std::array<std::uint8_t, 3>> bwt = {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}};
  // The third pixel comes out white like the first, as it would with no neighbour before it.
  EXPECT_EQ(quantize_band(mixed, 3, 0, bwt, WebDither::Diffusion, 1.0f, true, 2),
            (std::vector<std::uint8_t>{1, 2, 1}));
}

// Runs the reader and the optimiser over the whole image as a single slice. `px` has to hold w × h
// pixels, row by row.
Optimized optimize_all(const std::vector<Pixel>& px, std::size_t w, std::size_t h,
                       const char* params, bool preview = true) {
  const auto s = WebSettings::from_params(parse(params), kSfw);
  EXPECT_TRUE(s) << params;
  auto o = optimize(px, w, Rect{0, 0, std::int32_t(w), std::int32_t(h)}, *s, std::nullopt,
                    std::nullopt, 72.0f, preview);
  EXPECT_TRUE(o) << params << ": " << error_text(o);
  // After a failure the caller gets an empty result, so tests that index `preview` should check
  // its size first.
  return o ? std::move(*o) : Optimized{};
}

TEST(WebOptimizeTest, WebSnapAndTransparentEntries) {
  const std::vector<Pixel> blue(4, Pixel{20.0f / 255, 130.0f / 255, 250.0f / 255, 1.0f});
  const Optimized snapped = optimize_all(
      blue, 2, 2, R"({"format":"png8","palette":"exact","webSnap":100,"dither":"none"})");
  // Guards the indexing below: 4 pixels of 4 bytes each.
  ASSERT_EQ(snapped.preview.size(), 16u);
  // Web colours have channels in steps of 51. 20 is nearest to 0, 130 lies at 2.55 steps and goes
  // to 153, and 250 goes to 255.
  EXPECT_EQ((std::array<std::uint8_t, 4>{snapped.preview[0], snapped.preview[1], snapped.preview[2],
                                         snapped.preview[3]}),
            (std::array<std::uint8_t, 4>{0, 153, 255, 255}));
  const Optimized kept = optimize_all(
      blue, 2, 2, R"({"format":"png8","palette":"exact","webSnap":1,"dither":"none"})");
  // With a `webSnap` of 1 the same colour is too far from its web colour, 23 away in green, and
  // keeps its own bytes.
  EXPECT_EQ((std::array<std::uint8_t, 3>{kept.preview[0], kept.preview[1], kept.preview[2]}),
            (std::array<std::uint8_t, 3>{20, 130, 250}));
  EXPECT_EQ(kept.colors, 1u);

  // Several colours, one pixel of alpha 0.4 and 2 colours: 2 built entries and the transparent one.
  std::vector<Pixel> several = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 0.4f}};
  const Optimized three =
      optimize_all(several, 2, 2, R"({"format":"gif","colors":2,"dither":"none"})");
  // The transparent entry comes on top of the colours asked for, 2 + 1, and does not take the
  // place of one.
  EXPECT_EQ(three.colors, 3u);
  // Byte 15 is the alpha of the fourth pixel, 3 × 4 + 3. A palette entry is either opaque or
  // clear, and alpha 0.4 ends as clear.
  EXPECT_EQ(three.preview[15], 0);  // the transparent pixel
  // All pixels at alpha 0.3: one black entry and its transparent copy; every pixel transparent.
  const std::vector<Pixel> faint(4, Pixel{0.2f, 0.4f, 0.6f, 0.3f});
  const Optimized clear = optimize_all(faint, 2, 2, R"({"format":"png8"})");
  // The settings allow 256 colours. The count reported is that of the entries built, not that of
  // the budget.
  EXPECT_EQ(clear.colors, 2u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(clear.preview[i * 4 + 3], 0);
  // An opaque image with transparency on: the whole budget, no transparent entry.
  const std::vector<Pixel> opaque = {{1, 0, 0, 1}, {0, 1, 0, 1}};
  EXPECT_EQ(optimize_all(opaque, 2, 1, R"({"format":"gif","colors":2,"dither":"none"})").colors,
            2u);
}

// Opaque flat output composites each channel over the matte in floats and rounds it to a byte:
// min(255, trunc(clamp(v, 0, 1) × 255 + 0.5)), NaN giving 0. A sweep over every rounding edge
// (below 0 to above 1) at full and partial alpha, and the infinities and NaN in colour and alpha.
TEST(WebOptimizeTest, FlatPixelsOverTheMatteRoundEachChannel) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Pixel> px;
  // 1020 is 4 × 255, so a step of k is a quarter of a byte and k = 4n + 2 falls exactly on a
  // rounding edge. The sweep runs from -8, two bytes below 0, to 1028, two bytes above 255.
  for (int k = -8; k <= 1028; ++k)
    for (const float a : {1.0f, 0.37f, 0.0f}) {
      const float v = static_cast<float>(k) / 1020.0f;
      px.push_back({v, 1.0f - v, v * 0.5f, a});
    }
  // Infinities also make NaN on the way: an infinite colour at alpha 0 multiplies to NaN and has
  // to end as 0. Blue takes -v, so both signs occur in one pixel.
  for (const float v : {inf, -inf, nan, 0.5f})
    for (const float a : {1.0f, 0.5f, 0.0f, nan, inf}) px.push_back({v, 0.25f, -v, a});
  // The floats of `#336699`, the matte given to the optimiser below.
  const float matte[3] = {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f};
  // NaN has to be caught first, since comparing it is false both ways and casting it to an integer
  // is undefined. As an example, 0.5 gives 127.5 + 0.5 = 128.
  auto byte = [](float v) -> std::uint8_t {
    if (std::isnan(v) || v <= 0.0f) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(v * 255.0f + 0.5f)));
  };
  const Optimized flat = optimize_all(
      px, px.size(), 1, R"({"format":"png24","transparency":false,"matte":"#336699"})");
  ASSERT_EQ(flat.preview.size(), px.size() * 4);
  for (std::size_t i = 0; i < px.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      const float a = px[i][3];
      // Kept in floats and in this form on purpose of the comparison: another order of the
      // operations can round differently, and on an edge that moves the byte by one.
      const float over = px[i][c] * a + matte[c] * (1.0f - a);
      // Stops at the first wrong channel, so a general mistake does not print thousands of
      // messages.
      ASSERT_EQ(flat.preview[i * 4 + c], byte(over))
          << "pixel " << i << " channel " << c << " value " << px[i][c] << " alpha " << a;
    }
}

TEST(WebOptimizeTest, FlatFormatsAlphaMatteAndEmptyRegions) {
  const std::vector<Pixel> half = {{1, 0, 0, 0.5f}, {0, 0, 1, 1}};
  // png24 keeps straight alpha with transparency on, and composites over the matte without it.
  const Optimized alpha = optimize_all(half, 2, 1, R"({"format":"png24"})");
  // Straight alpha leaves the red of the half-clear pixel at 255, and 0.5 becomes 128 because
  // 127.5 rounds up.
  EXPECT_EQ(alpha.preview, (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 255, 255}));
  const Optimized matted =
      optimize_all(half, 2, 1, R"({"format":"png24","transparency":false,"matte":"#000000"})");
  // The same pixel over black: the half has moved into the colour, 128, and the alpha is full.
  EXPECT_EQ(matted.preview, (std::vector<std::uint8_t>{128, 0, 0, 255, 0, 0, 255, 255}));
  // The PNG decodes to the preview.
  auto decoded = corvanthel_codecs::decode(alpha.bytes);
  ASSERT_TRUE(decoded);
  // PNG loses nothing, so the preview has to equal the file's pixels exactly.
  EXPECT_EQ(decoded->to_rgba8(), alpha.preview);
  // wbmp: two colours, white over a threshold.
  const Optimized bits = optimize_all(half, 2, 1, R"({"format":"wbmp","dither":"none"})");
  EXPECT_EQ(bits.colors, 2u);
  EXPECT_EQ(bits.extension, "wbmp");
  // JPEG at quality 0 encodes (at quality 1).
  EXPECT_FALSE(optimize_all(half, 2, 1, R"({"format":"jpeg","quality":0})").bytes.empty());
  const auto s = WebSettings::from_params(parse("{}"), kSfw);
  const auto empty =
      optimize(half, 2, Rect{1, 0, 1, 1}, *s, std::nullopt, std::nullopt, 72.0f, false);
  // The rectangle from x = 1 to x = 1 has no width. The refusal is returned as an error, and it
  // carries no command prefix because the optimiser isn't given an id.
  EXPECT_EQ(error_text(empty), "empty slice");
}

TEST(WebDocumentTest, SizesFromPercentWidthAndHeight) {
  // Percent wins over width and height. Sizes round to the nearest pixel, 50.5 to 51 and 25.5 to
  // 26, and stay at 1 or more: 1000 × 3 at width 10 would give a height of 0.03. One side alone
  // keeps the proportions, both together need not. A negative width and a percent written as text
  // count as not given.
  const struct {
    std::uint32_t w, h;
    const char* params;
    std::uint32_t ew, eh;
  } kRows[] = {
      {101, 51, R"({"percent":50})", 51, 26},
      {101, 51, R"({"percent":50,"width":10,"height":10})", 51, 26},
      {1000, 3, R"({"width":10})", 10, 1},
      {40, 20, R"({"height":10})", 20, 10},
      {40, 20, R"({"width":7,"height":9})", 7, 9},
      {40, 20, R"({"width":-7,"percent":"50"})", 40, 20},
  };
  for (const auto& row : kRows) {
    const Document doc = small_document(row.w, row.h);
    const auto prepared = web_document(doc, parse(row.params), WebSettings{});
    ASSERT_TRUE(prepared) << row.params << ": " << error_text(prepared);
    EXPECT_EQ(prepared->document->size.width, row.ew) << row.params;
    EXPECT_EQ(prepared->document->size.height, row.eh) << row.params;
    // The scale is the one reached after rounding: 101 pixels at 50 percent give 51 / 101, about
    // 0.505, and not 0.5. Slices placed by the plain percentage would drift from the resized
    // image.
    EXPECT_DOUBLE_EQ(prepared->sx, double(row.ew) / row.w);
    EXPECT_DOUBLE_EQ(prepared->sy, double(row.eh) / row.h);
    EXPECT_EQ(doc.size.width, row.w);  // the given document is unchanged
  }
}

TEST(WebTextTest, EscapeSliceFilesAndLengths) {
  // The apostrophe stays as it is, so escaped text fits into attributes in double quotes and not
  // into ones in single quotes.
  EXPECT_EQ(html_escape("&<>\"'"), "&amp;&lt;&gt;&quot;'");
  // Text that already looks escaped is escaped again, so it shows on the page as it was typed.
  EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
  // Letters outside ASCII stay in the file name, and the space becomes an underscore.
  EXPECT_EQ(slice_file("\u00e9t\u00e9 2"), "\u00e9t\u00e9_2");
  EXPECT_EQ(slice_file(""), "slice");
  // The last character is an Arabic-Indic digit and counts as a digit. The dot and the slash are
  // replaced, so a name can't add a folder or an extension.
  EXPECT_EQ(slice_file("a-b.c/d_\u0663"), "a-b_c_d_\u0663");
  // At 300 pixels per inch 2in is 600. A question mark means a length left open, which is kept
  // apart from an invalid one. Zero and negative lengths are invalid, a unit in capitals is not
  // recognised, and 1e999 is too large for a double and is refused instead of passing on as
  // infinity.
  const struct {
    const char* text;
    UnitPx expected;
  } kLengths[] = {
      {"2in", {UnitPx::Kind::Length, 600.0}},  {"12PX", {UnitPx::Kind::Invalid, 0.0}},
      {"0px", {UnitPx::Kind::Invalid, 0.0}},   {"-3", {UnitPx::Kind::Invalid, 0.0}},
      {"?", {UnitPx::Kind::NotGiven, 0.0}},    {" 7 ", {UnitPx::Kind::Length, 7.0}},
      {"7 px", {UnitPx::Kind::Length, 7.0}},   {"px", {UnitPx::Kind::Invalid, 0.0}},
      {"1e999", {UnitPx::Kind::Invalid, 0.0}},
  };
  for (const auto& row : kLengths) EXPECT_EQ(unit_px(row.text, 300.0), row.expected) << row.text;
  const UnitPx cm = unit_px("5.08cm", 300.0);
  EXPECT_EQ(cm.kind, UnitPx::Kind::Length);
  // 5.08 cm is 2 inches, but the conversion goes through numbers a double can't hold exactly, so a
  // tolerance is needed here.
  EXPECT_NEAR(cm.pixels, 600.0, 1e-9);
}

TEST(WebTextTest, TableOfATwoByTwoGrid) {
  // The fourth cell overlaps the third and gets no `td`, yet its left edge still cuts the table at
  // x = 5. The columns are therefore 5, 5 and 10 wide, A spans two of them and C spans three.
  const Cell cells[] = {{Rect{0, 0, 10, 5}, "", "A"},
                        {Rect{10, 0, 20, 5}, " bgcolor=\"#FF0000\"", "B"},
                        {Rect{0, 5, 20, 15}, "", "<i>C</i>"},
                        {Rect{5, 5, 20, 15}, "", "dropped"}};
  const std::string page = html_table("T&<", 20, 15, cells, std::string_view("images/spacer.gif"));
  // With a spacer image the table gets an extra column whose images hold the row heights, 5 and
  // 10, and an extra row whose images hold the column widths.
  EXPECT_EQ(
      page,
      "<html>\n<head>\n<title>T&amp;&lt;</title>\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n</head>\n"
      "<body bgcolor=\"#FFFFFF\" leftmargin=\"0\" topmargin=\"0\" marginwidth=\"0\" "
      "marginheight=\"0\">\n"
      "<!-- Save for Web Slices (T&amp;&lt;) -->\n"
      "<table id=\"Table_01\" width=\"20\" height=\"15\" border=\"0\" cellpadding=\"0\" "
      "cellspacing=\"0\">\n"
      "\t<tr>\n"
      "\t\t<td colspan=\"2\">A</td>\n"
      "\t\t<td bgcolor=\"#FF0000\">B</td>\n"
      "\t\t<td>\n\t\t\t<img src=\"images/spacer.gif\" width=\"1\" height=\"5\" alt=\"\"></td>\n"
      "\t</tr>\n"
      "\t<tr>\n"
      "\t\t<td colspan=\"3\"><i>C</i></td>\n"
      "\t\t<td>\n\t\t\t<img src=\"images/spacer.gif\" width=\"1\" height=\"10\" alt=\"\"></td>\n"
      "\t</tr>\n"
      "\t<tr>\n"
      "\t\t<td>\n\t\t\t<img src=\"images/spacer.gif\" width=\"5\" height=\"1\" alt=\"\"></td>\n"
      "\t\t<td>\n\t\t\t<img src=\"images/spacer.gif\" width=\"5\" height=\"1\" alt=\"\"></td>\n"
      "\t\t<td>\n\t\t\t<img src=\"images/spacer.gif\" width=\"10\" height=\"1\" alt=\"\"></td>\n"
      "\t\t<td></td>\n\t</tr>\n"
      "</table>\n<!-- End Save for Web Slices -->\n</body>\n</html>\n");
  const Cell one[] = {{Rect{0, 0, 4, 4}, "", "x"}};
  // Without a spacer path neither the extra row nor the extra column refers to an image.
  EXPECT_EQ(html_table("t", 4, 4, one, std::nullopt).find("spacer"), std::string::npos);
}

// A 20 × 10 document of four coloured quarters with four user slices over them.
Document sliced_document() {
  Document doc = small_document(20, 10);
  // The name supplies the file name of a slice that has none of its own.
  doc.name = "Page.psd";
  doc.layers.push_back(pixel_layer("q1", {0, 0, 10, 5}, {1, 0, 0, 1}));
  doc.layers.push_back(pixel_layer("q2", {10, 0, 20, 5}, {0, 1, 0, 1}));
  doc.layers.push_back(pixel_layer("q3", {0, 5, 10, 10}, {0, 0, 1, 1}));
  doc.layers.push_back(pixel_layer("q4", {10, 5, 20, 10}, {1, 1, 0, 0.5f}));
  const Rect rects[] = {{0, 0, 10, 5}, {10, 0, 20, 5}, {0, 5, 10, 10}, {10, 5, 20, 10}};
  // Chosen for the file names: the first two differ in case alone, the third has a space and an
  // accent, and the last is empty.
  const char* names[] = {"Top", "top", "bé 1", ""};
  for (std::uint32_t i = 0; i < 4; ++i) {
    corvanthel_doc::slices::Slice slice;
    slice.id = i + 1;
    slice.origin = corvanthel_doc::slices::SliceOrigin::user;
    slice.rect = rects[i];
    slice.name = names[i];
    doc.slices.list.push_back(slice);
  }
  // The ampersand in the address and the quotes in the alternative text both have to be escaped
  // when they reach the page.
  doc.slices.list[0].url = "https://example.com/?a=1&b=2";
  doc.slices.list[0].alt = "\"quoted\"";
  return doc;
}

TEST(SaveForWebTest, EstimateWholeFileAndSlicesWithTheirPage) {
  const TempDir dir("save_for_web");
  Session session;
  session.add_document(sliced_document(), std::nullopt);
  // Without a path nothing is written, and the result is the estimate of the file.
  const json::Value estimate = run(session, "file.export.saveForWebLegacy", "{}");
  EXPECT_EQ(*estimate.find("format"), json::Value("png"));
  EXPECT_EQ(*estimate.find("width"), json::Value(std::uint64_t(20)));
  // Null and not 0: a 24-bit PNG has no palette to count.
  EXPECT_EQ(*estimate.find("colors"), json::Value());
  EXPECT_GT(estimate.find("bytes")->as_uint(), 0u);
  // The session keeps the parameters as they were given, without the defaults filled in.
  EXPECT_EQ(session.last_web_params, parse("{}"));

  // A path alone writes the whole image even though the document has user slices.
  const std::string whole = dir / "whole.gif";
  const json::Value file = run(session, "file.export.saveForWebLegacy",
                               R"({"format":"gif","colors":8,"path":")" + whole + R"("})");
  EXPECT_EQ(*file.find("file"), json::Value(whole));
  // The outside check runs where ImageMagick is installed. Elsewhere the rest of the test still
  // holds.
  if (have_magick()) {
    EXPECT_EQ(web_shell_line("identify -format '%m %w %h' " + whole), "GIF 20 10");
  }

  // With "slices" and "html": four images, the page named after the path's stem, the spacer.
  const std::string page_path = dir / "site.png";
  const json::Value out =
      run(session, "file.export.saveForWebLegacy",
          R"({"format":"png24","html":true,"slices":"user","path":")" + page_path + R"("})");
  ASSERT_EQ(out.find("files")->as_array().size(), 4u);
  EXPECT_EQ(*out.find("slices"), json::Value(std::uint64_t(4)));
  EXPECT_EQ(*out.find("html"), json::Value(dir / "site.html"));
  // `top` would overwrite `Top` on a file system that ignores case, so it gets a number. The
  // unnamed slice takes the document's stem and its position in two digits.
  const std::vector<std::string> expected_files = {dir / "images/Top.png", dir / "images/top_2.png",
                                                   dir / "images/bé_1.png",
                                                   dir / "images/Page_04.png"};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(out.find("files")->as_array()[i].as_string(), expected_files[i]);
  EXPECT_TRUE(std::filesystem::exists(dir / "images/spacer.gif"));
  const std::string page = web_file_text(dir / "site.html");
  EXPECT_NE(page.find("<a href=\"https://example.com/?a=1&amp;b=2\">"), std::string::npos);
  EXPECT_NE(page.find("alt=\"&quot;quoted&quot;\""), std::string::npos);
  // The title comes from the path's stem `site`, not from the document's name `Page.psd`.
  EXPECT_NE(page.find("<!-- Save for Web Slices (site) -->"), std::string::npos);
  // The slice images put at their cells give the composite back exactly.
  const Document& doc = *session.active_doc()->doc;
  const auto composite = corvanthel_compose::flatten(doc).to_rgba8();
  // The same rectangles as in `sliced_document`, in the order of the files. They have to be
  // changed together.
  const Rect rects[] = {{0, 0, 10, 5}, {10, 0, 20, 5}, {0, 5, 10, 10}, {10, 5, 20, 10}};
  for (std::size_t i = 0; i < 4; ++i) {
    // A named string, because the span passed to the decoder points into it.
    const std::string bytes = web_file_text(expected_files[i]);
    auto image = corvanthel_codecs::decode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(image) << expected_files[i];
    const auto rgba = image->to_rgba8();
    // The size checks stop the test before the loops could index past a smaller image.
    ASSERT_EQ(image->width, 10u);
    ASSERT_EQ(image->height, 5u);
    // A slice is 10 wide and the composite 20. For the fourth slice, pixel (2, 1) is slice index 1
    // × 10 + 2 = 12 and composite index (5 + 1) × 20 + 10 + 2 = 132.
    for (std::int32_t y = 0; y < 5; ++y)
      for (std::int32_t x = 0; x < 10; ++x)
        for (std::size_t c = 0; c < 4; ++c)
          ASSERT_EQ(
              rgba[(std::size_t(y) * 10 + std::size_t(x)) * 4 + c],
              composite[(std::size_t(rects[i].y0 + y) * 20 + std::size_t(rects[i].x0 + x)) * 4 + c])
              << expected_files[i] << " " << x << "," << y;
  }
  // The composite is opaque over the white background: RGB without alpha.
  if (have_magick()) {
    EXPECT_EQ(web_shell_line("identify -format '%m %w %h %[channels]' '" + expected_files[3] + "'"),
              "PNG 10 5 srgb");
  }
}

TEST(SaveForWebTest, NoImageCellsImagesBesideThePageAndOneCell) {
  const TempDir dir("save_for_web_cells");
  Document doc = small_document(8, 8);
  doc.name = "cells";
  // Covers the upper half alone. The uncovered lower half is filled by a slice the export makes by
  // itself.
  corvanthel_doc::slices::Slice text;
  text.id = 1;
  text.rect = {0, 0, 8, 4};
  text.kind = corvanthel_doc::slices::SliceKind::noImage;
  text.cellText = "a < b";
  // The first number is the alpha: the page shows the other three, as `#12ABFF` in capitals.
  text.background = std::array<std::uint8_t, 4>{255, 0x12, 0xab, 0xff};
  doc.slices.list.push_back(text);
  Session session;
  session.add_document(doc, std::nullopt);
  const json::Value out = run(session, "file.export.saveForWebLegacy",
                              R"({"html":true,"imagesFolder":"","dir":")" + dir.str() + R"("})");
  // The text cell and the automatic slice below it: one image beside the page.
  ASSERT_EQ(out.find("files")->as_array().size(), 1u);
  // The number counts cells and not images, so the one image is 02 after the text cell.
  EXPECT_EQ(out.find("files")->as_array()[0], json::Value(dir / "cells_02.png"));
  const std::string page = web_file_text(dir / "cells.html");
  EXPECT_NE(page.find(" bgcolor=\"#12ABFF\">a &lt; b</td>"), std::string::npos);
  // An empty `imagesFolder` moves the spacer beside the page too, so its address has no folder.
  EXPECT_NE(page.find("<img src=\"spacer.gif\""), std::string::npos);
  EXPECT_NE(page.find("<img src=\"cells_02.png\""), std::string::npos);
  // The HTML form of the cell text goes in unchanged.
  doc.slices.list[0].cellTextIsHtml = true;
  doc.slices.list[0].cellText = "<b>x</b>";
  Session again;
  again.add_document(doc, std::nullopt);
  (void)run(again, "file.export.saveForWebLegacy", R"({"html":true,"dir":")" + dir.str() + R"("})");
  // The second export writes the same `cells.html`, so the page has to be read again after it.
  EXPECT_NE(web_file_text(dir / "cells.html").find("><b>x</b></td>"), std::string::npos);
}

TEST(SaveForWebTest, HugeDocumentsAreRefusedBeforeCompositing) {
  // The document has 10^10 pixels, more than the limit of 8 × 10^9 bytes even at a single byte for
  // each.
  const memory::ScopedLimit limit(8e9);
  Session session;
  session.add_document(Document("Huge", 100000, 100000, ColorMode::Rgb, SampleType::U8),
                       std::nullopt);
  for (const char* id : {"file.export.saveForWebLegacy", "file.export.quickExport"}) {
    // The folder does not exist. An export that got as far as writing would report that instead,
    // so the memory message shows that the check comes first.
    const std::string message = run_error(session, id, R"({"path":"/nonexistent/x.png"})");
    EXPECT_TRUE(message.starts_with("not enough memory: ")) << id << ": " << message;
    EXPECT_NE(message.find("100000 × 100000 pixels"), std::string::npos) << message;
  }
}

TEST(QuickExportTest, PathsFormatsAndPreferences) {
  const TempDir dir("quick_export");
  Session session;
  session.add_document(small_document(6, 4), std::nullopt);
  const std::string missing =
      "invalid parameters for `file.export.quickExport`: missing `path` (Export Preferences \u203a "
      "Location is \"ask\", or the document was never saved)";
  // An empty path counts as none given.
  EXPECT_EQ(run_error(session, "file.export.quickExport", R"({"path":""})"), missing);
  (void)run(session, "file.export.exportPreferences", R"({"quickExportLocation":"sameFolder"})");
  // Saving to the same folder needs a folder, and the document has no path yet, so the message is
  // the same one.
  EXPECT_EQ(run_error(session, "file.export.quickExport", "{}"), missing);

  // JPEG data into a file named .png, at the preference's quality.
  (void)run(session, "file.export.exportPreferences",
            R"({"quickExportFormat":"jpg","jpegQuality":85})");
  // The extension does not choose the format: the preference does, and the path is used as given.
  const std::string target = dir / "odd.png";
  const json::Value jpg =
      run(session, "file.export.quickExport", R"({"path":")" + target + R"("})");
  EXPECT_EQ(*jpg.find("format"), json::Value("jpg"));
  EXPECT_EQ(*jpg.find("path"), json::Value(target));
  EXPECT_EQ(jpg.find("bytes")->as_uint(), std::filesystem::file_size(target));
  if (have_magick()) {
    EXPECT_EQ(web_shell_line("identify -format '%m %Q' " + target), "JPEG 85");
  }

  // Beside a saved document without an extension: its stem and the format.
  (void)run(session, "file.export.exportPreferences", R"({"quickExportFormat":"gif"})");
  // The folder's name has a dot, which must not be taken for the extension of a file that has
  // none. The folder has to exist before the export writes into it.
  std::filesystem::create_directories(dir.path() / "y.z");
  // Setting the path is enough for the document to count as saved. The file itself is not needed.
  session.active_doc()->path = dir / "y.z/photo";
  const json::Value gif = run(session, "file.export.quickExport", "{}");
  EXPECT_EQ(*gif.find("path"), json::Value(dir / "y.z/photo.gif"));
  EXPECT_TRUE(std::filesystem::exists(dir / "y.z/photo.gif"));
}

TEST(ExportPreferencesTest, SectionAllOrNothingAndOtherKeys) {
  Session session;
  // Null parameters change nothing and give back the section with its current values.
  const json::Value before = run(session, "file.export.exportPreferences", "null");
  EXPECT_EQ(*before.find("section"), json::Value("export"));
  EXPECT_EQ(*before.find("values")->find("jpegQuality"), json::Value(std::uint64_t(85)));
  // The unknown key `foo` is passed over and does not refuse the call.
  const json::Value set =
      run(session, "file.export.exportPreferences", R"({"metadata":"all","foo":1})");
  EXPECT_EQ(*set.find("values")->find("metadata"), json::Value("all"));
  // The good key comes first, so applying the keys one by one would have changed `metadata` before
  // the bad one was met.
  const std::string refused = run_error(session, "file.export.exportPreferences",
                                        R"({"metadata":"none","jpegQuality":"high"})");
  EXPECT_TRUE(refused.starts_with("invalid parameters for `file.export.exportPreferences`: "))
      << refused;
  // Neither value was applied.
  const json::Value after = run(session, "file.export.exportPreferences", "{}");
  EXPECT_EQ(*after.find("values")->find("metadata"), json::Value("all"));
  EXPECT_EQ(*after.find("values")->find("jpegQuality"), json::Value(std::uint64_t(85)));
}

TEST(WiaSupportTest, TheSameAnswerWithOrWithoutADocument) {
  Session session;
  const json::Value expected = parse(
      R"({"available":false,"devices":[],"note":"WIA scanner/camera import is available on Windows only"})");
  // Asked before a document is added, which shows that the command does not depend on one.
  EXPECT_EQ(run(session, "file.import.wiaSupport", "{}"), expected);
  session.add_document(small_document(), std::nullopt);
  EXPECT_EQ(run(session, "file.import.wiaSupport", R"({"x":1})"), expected);
}

TEST(ImageAssetsTest, NamesOfLayersAndDefaults) {
  const struct {
    const char* name;
    // Scale, width, height, path, format and quality. A quality without a percent sign is in
    // tenths: 8 gives 80, 0 gives 10 and 12 is held at 100. With the sign it is the percentage,
    // held between 1 and 100, so 0% gives 1. Units go through the resolution, so 2in at 300 gives
    // 600. The x in `box.png` must not start a size.
    std::vector<AssetSpec> expected;
  } kRows[] = {
      {"foo.png", {{std::nullopt, std::nullopt, std::nullopt, "foo.png", "png32", std::nullopt}}},
      {"Foo.PNG", {{std::nullopt, std::nullopt, std::nullopt, "Foo.png", "png32", std::nullopt}}},
      {"200% foo@2x.png", {{2.0, std::nullopt, std::nullopt, "foo@2x.png", "png32", std::nullopt}}},
      {"48x48 icons/a.png8", {{std::nullopt, 48.0, 48.0, "icons/a.png", "png8", std::nullopt}}},
      {"?x64 a.png", {{std::nullopt, std::nullopt, 64.0, "a.png", "png32", std::nullopt}}},
      {"48 x 48 b.gif", {{std::nullopt, 48.0, 48.0, "b.gif", "gif", std::nullopt}}},
      {"48 x 48", {}},
      {"2in x 1in a.png", {{std::nullopt, 600.0, 300.0, "a.png", "png32", std::nullopt}}},
      {"photo.jpg80%", {{std::nullopt, std::nullopt, std::nullopt, "photo.jpg", "jpg", 80}}},
      {"photo.jpg8", {{std::nullopt, std::nullopt, std::nullopt, "photo.jpg", "jpg", 80}}},
      {"photo.jpg0", {{std::nullopt, std::nullopt, std::nullopt, "photo.jpg", "jpg", 10}}},
      {"photo.jpg0%", {{std::nullopt, std::nullopt, std::nullopt, "photo.jpg", "jpg", 1}}},
      {"photo.jpg150%", {{std::nullopt, std::nullopt, std::nullopt, "photo.jpg", "jpg", 100}}},
      {"photo.jpg12", {{std::nullopt, std::nullopt, std::nullopt, "photo.jpg", "jpg", 100}}},
      {"photo.jpeg",
       {{std::nullopt, std::nullopt, std::nullopt, "photo.jpeg", "jpg", std::nullopt}}},
      {"photo.jpg%", {}},
      {"photo.jpgx", {}},
      {"photo.jpg-5", {}},
      {"photo.jpg99999999999", {}},
      {"a.png, b.gif+c.webp",
       {{std::nullopt, std::nullopt, std::nullopt, "a.png", "png32", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, "b.gif", "gif", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, "c.webp", "webp", std::nullopt}}},
      {"box.png", {{std::nullopt, std::nullopt, std::nullopt, "box.png", "png32", std::nullopt}}},
      {".png", {}},
      {"a.", {}},
      {"a.bmp", {}},
      {"defaults 2x", {}},
  };
  for (const auto& row : kRows)
    EXPECT_EQ(parse_asset_name(row.name, 300.0), row.expected) << row.name;
  // The first word has to be `default` itself. Nothing returned means an ordinary layer, while the
  // bare word gives an empty list: a layer of defaults that sets none.
  EXPECT_FALSE(parse_defaults("defaults 2x", 72.0));
  EXPECT_FALSE(parse_defaults("logo.png", 72.0));
  EXPECT_EQ(parse_defaults("default", 72.0), std::vector<AssetDefault>{});
  // A part that ends in a slash is the folder, and what follows it is put before the extension.
  EXPECT_EQ(parse_defaults(" default 50% small/ + 200% big/@2x", 72.0),
            (std::vector<AssetDefault>{{0.5, std::nullopt, std::nullopt, "small/", ""},
                                       {2.0, std::nullopt, std::nullopt, "big/", "@2x"}}));
  EXPECT_EQ(assets_dir("/work/site/poster.psd"), "/work/site/poster-assets");
}

TEST(ImageAssetsTest, SwitchGenerationAndTheSaveThatRegenerates) {
  const TempDir dir("image_assets");
  Document doc = small_document(16, 16);
  doc.layers.push_back(
      pixel_layer("default 50% small/ + 200% big/@2x", {0, 0, 1, 1}, {0, 0, 0, 1}));
  // Two assets in one name. The second climbs out of the assets folder and has to be refused
  // without holding back the first.
  doc.layers.push_back(pixel_layer("logo.png, 4x4 ../up.png", {2, 2, 10, 6}, {0, 0, 1, 1}));
  doc.layers.push_back(pixel_layer("empty.gif", {}, {0, 0, 0, 0}));
  Session session;
  session.add_document(doc, std::nullopt);
  // Unsaved, without "dir": on, nothing written yet.
  EXPECT_EQ(
      run(session, "file.generate.imageAssets", "{}"),
      parse(
          R"({"dir":null,"enabled":true,"files":[],"note":"assets are written when the document is saved"})"));
  // A text is no boolean, so it reads as if `on` were missing and the command flips the switch.
  // The call before had turned it on, so this one turns it off.
  EXPECT_EQ(run(session, "file.generate.imageAssets", R"({"on":"yes"})"),
            parse(R"({"enabled":false})"));
  const std::string out = dir / "out";
  const json::Value made =
      run(session, "file.generate.imageAssets", R"({"on":true,"dir":")" + out + R"("})");
  // One asset name and two defaults make two files, in the order of the defaults.
  EXPECT_EQ(*made.find("files"),
            parse(R"([")" + out + R"(/small/logo.png",")" + out + R"(/big/logo@2x.png"])"));
  const json::Array& errors = made.find("errors")->as_array();
  // Two assets fail and each is tried once for each of the two defaults. That puts `../up.png` at
  // 0 and 1 and `empty.gif` at 2 and 3.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(*errors[0].find("asset"), json::Value("../up.png"));
  EXPECT_NE(errors[0].find("error")->as_string().find("outside the assets folder"),
            std::string::npos);
  EXPECT_EQ(*errors[2].find("asset"), json::Value("empty.gif"));
  EXPECT_EQ(*errors[2].find("error"), json::Value("the layer is empty"));
  // Half and twice the layer's 8 × 4 pixels.
  auto small = corvanthel_codecs::decode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(web_file_text(out + "/small/logo.png").data()),
      web_file_text(out + "/small/logo.png").size()));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 4u);
  EXPECT_EQ(small->height, 2u);
  if (have_magick()) {
    EXPECT_EQ(web_shell_line("identify -format '%w %h' " + out + "/big/logo@2x.png"), "16 8");
  }
  // After a save to a path, the assets go beside it.
  session.active_doc()->path = dir / "poster.psd";
  // Called directly, as the step that follows a save. The assets go by the path set just before,
  // not by the `dir` of the earlier call.
  const auto summary = on_saved(session, 0);
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary->find("dir"), json::Value(dir / "poster-assets"));
  EXPECT_TRUE(std::filesystem::exists(dir / "poster-assets/big/logo@2x.png"));
  (void)run(session, "file.generate.imageAssets", R"({"on":false})");
  // With the switch off there is nothing to make and no summary.
  EXPECT_FALSE(on_saved(session, 0));
}

TEST(WebRecordsTest, FourRecordsAndTheScannerImport) {
  // The table fixes the order of the records as well as their texts, since both lists are walked
  // by the same index.
  const struct {
    std::string_view id, label;
    std::vector<std::string_view> menu;
    std::optional<std::string_view> shortcut;
    bool needs_document;
  } kRecords[] = {
      {"file.export.saveForWebLegacy",
       "Save for Web (Legacy)\u2026",
       {"File", "Export"},
       "Cmd+Alt+Shift+S",
       true},
      {"file.export.exportPreferences",
       "Export Preferences\u2026",
       {"File", "Export"},
       std::nullopt,
       false},
      {"file.export.quickExport", "Quick Export", {}, std::nullopt, true},
      {"file.generate.imageAssets", "Image Assets", {"File", "Generate"}, std::nullopt, true},
  };
  const std::vector<CommandSpec> records = specs();
  ASSERT_EQ(records.size(), std::size(kRecords));
  // A session without documents, the state in which the commands that need one have to give their
  // reason.
  const Session none;
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].id, kRecords[i].id);
    EXPECT_EQ(records[i].label, kRecords[i].label);
    EXPECT_EQ(std::vector<std::string_view>(records[i].menu.begin(), records[i].menu.end()),
              kRecords[i].menu);
    EXPECT_EQ(records[i].shortcut, kRecords[i].shortcut);
    EXPECT_TRUE(records[i].mutating);
    // `enabled` returns the reason a command can't run, and nothing when it can. The preferences
    // are the one record here that works without a document.
    EXPECT_EQ(records[i].enabled(none), kRecords[i].needs_document
                                            ? std::optional<std::string>("no document open")
                                            : std::nullopt);
  }
  // This record has its own function and is not part of `specs()`. It is also the one that changes
  // nothing.
  const CommandSpec wia = wia_support_spec();
  EXPECT_EQ(wia.id, "file.import.wiaSupport");
  EXPECT_EQ(wia.label, "WIA Support\u2026");
  EXPECT_EQ(std::vector<std::string_view>(wia.menu.begin(), wia.menu.end()),
            (std::vector<std::string_view>{"File", "Import"}));
  EXPECT_FALSE(wia.shortcut);
  EXPECT_FALSE(wia.mutating);
  EXPECT_EQ(wia.enabled(none), std::nullopt);
}

TEST(SaveForWebTest, MetadataLevelsReadByExiftool) {
  // Asks for the version just to learn whether the tool starts. Without it the test is skipped,
  // not failed.
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "exiftool is not installed";
  const TempDir dir("web_metadata");
  Document doc = small_document(4, 4);
  doc.metadata.xmp = file_cmds::write_file_info(
      std::nullopt, parse(R"({"title":"Sunset","author":"Ana","copyright":"(c) Ana"})"));
  Session session;
  session.add_document(doc, std::nullopt);
  // Each level adds one property to those of the level before it, so a row checks both what is
  // kept and what is left out.
  const struct {
    const char* level;
    bool rights, creator, title;
  } kLevels[] = {{"none", false, false, false},
                 {"copyright", true, false, false},
                 {"copyrightAndContact", true, true, false},
                 {"all", true, true, true}};
  for (const auto& row : kLevels) {
    const std::string jpg = dir / (std::string(row.level) + ".jpg");
    (void)run(session, "file.export.saveForWebLegacy",
              std::string(R"({"format":"jpeg","metadata":")") + row.level + R"(","path":")" + jpg +
                  R"("})");
    // The packet's meta element is this program's own, so exiftool files the properties under a
    // group of its own making: they are found by their names.
    const std::string tags = web_shell_line("exiftool -a -G1 -s " + jpg + " | tr '\\n' '|'");
    // The bar after the value is part of the pattern, so a longer text that merely begins with the
    // value does not match. The parentheses are escaped because they would otherwise form a group.
    EXPECT_EQ(std::regex_search(tags, std::regex(R"(Rights +: \(c\) Ana\|)")), row.rights)
        << row.level << ": " << tags;
    EXPECT_EQ(std::regex_search(tags, std::regex(R"(Creator +: Ana\|)")), row.creator)
        << row.level << ": " << tags;
    EXPECT_EQ(std::regex_search(tags, std::regex(R"(Title +: Sunset\|)")), row.title)
        << row.level << ": " << tags;
  }
}

}  // namespace
}  // namespace web_cmds_test
}  // namespace corvanthel_engine::web_cmds
