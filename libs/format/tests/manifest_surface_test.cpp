// Surface, tile, channel, fill-cache, pattern, mask, style and video records of the manifest:
// written text against fixtures written by hand, reading defaults and refused inputs with their
// messages along both reading paths.
#include <gtest/gtest.h>

#include <string>

#include "corvanthel_format/manifest/records.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::AlphaChannel;
using corvanthel_doc::FillCache;
using corvanthel_doc::LayerMask;
using corvanthel_doc::Pattern;
using corvanthel_doc::VideoData;
using corvanthel_doc::effects::Effects;
using corvanthel_format::manifest::SurfaceM;
using corvanthel_format::manifest::TileRef;
using corvanthel_raster::Surface;

// The same 64-character name is used in the tile value and spliced between the two raw string
// pieces of its fixture, so the written and expected texts cannot drift apart.
const std::string kHashA(64, 'a');

// This text sits on one line, so it serves only as input to read; the writer's indented form of
// the same surface is spelled out where it is compared. It must agree with `gray_surface_m` and
// `gray_surface`, and a change to one has to be made in the other two.
constexpr const char* kGraySurface =
    R"({"format": {"mode": "Grayscale", "sample": "U8", "alpha": false}, "default": "ff", "tiles": []})";

SurfaceM gray_surface_m() {
  return SurfaceM{PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, "ff", {}};
}

// The surface that `kGraySurface` stands for.
Surface gray_surface() {
  // One byte is the whole default pixel here: a single U8 grayscale sample with no alpha. It is
  // the value that the manifest spells as the hex text "ff".
  const std::uint8_t white = 0xff;
  return Surface::with_default_bytes(PixelFormat{ColorMode::Grayscale, SampleType::U8, false},
                                     std::span(&white, 1));
}

// Splices `kGraySurface` into a JSON pattern at the first upper-case SURFACE. The search is
// case-sensitive, so the key "surface" is passed over: in "[SURFACE, true, false, 0.5]" the match
// is at index 1 and its 7 characters are replaced. A pattern without the placeholder makes
// `replace` throw std::out_of_range, because `at` is then npos.
std::string with_surface(const char* pattern) {
  std::string out = pattern;
  const auto at = out.find("SURFACE");
  out.replace(at, 7, kGraySurface);
  return out;
}

TEST(ManifestSurface, SurfaceAndTileFixtures) {
  // The tile is initialised as hash, tx, ty, while the text has tx, ty, hash. The default has
  // eight hex digits: four U8 samples (three colours and alpha) at two digits each.
  SurfaceM s{PixelFormat{ColorMode::Rgb, SampleType::U8, true}, "00000000", {{kHashA, -1, 5}}};
  expect_fixture(s, R"({
  "format": {
    "mode": "Rgb",
    "sample": "U8",
    "alpha": true
  },
  "default": "00000000",
  "tiles": [
    {
      "tx": -1,
      "ty": 5,
      "hash": ")" + kHashA +
                        R"("
    }
  ]
})");
  expect_fixture(gray_surface_m(), R"({
  "format": {
    "mode": "Grayscale",
    "sample": "U8",
    "alpha": false
  },
  "default": "ff",
  "tiles": []
})");
  // The array form follows the order of the written keys, not of the C++ initialiser, so "h" comes
  // last in the text but first in the value.
  EXPECT_EQ(read_ok<TileRef>(R"([3, -4, "h"])", kTree), (TileRef{"h", 3, -4}));
  // 2147483648 is one above the largest i32, hence an invalid value and not an invalid type. Tile
  // references have no defaults to fall back on, so an absent `ty` and a two-element array are
  // both refused.
  expect_cases<TileRef>({
      {R"({"tx": 2147483648, "ty": 0, "hash": "h"})",
       "invalid value: integer `2147483648`, expected i32", nullptr},
      {R"({"tx": 0, "ty": 0, "hash": 5})", "invalid type: integer `5`, expected a string", nullptr},
      {R"({"tx": 0, "hash": "h"})", "missing field `ty`", nullptr},
      {R"([0, 0])", "invalid length 2, expected struct TileRef with 3 elements", nullptr},
  });
  expect_cases<SurfaceM>({
      {R"({"default": "ff", "tiles": []})", "missing field `format`", nullptr},
      {R"({"format": {"mode": "Rgb", "sample": "U8", "alpha": false}, "default": 0, "tiles": []})",
       "invalid type: integer `0`, expected a string", nullptr},
      {R"({"format": {"mode": "Rgb", "sample": "U8", "alpha": false}, "default": "00", "tiles": {}})",
       "invalid type: map, expected a sequence", nullptr},
      {R"("x")", "invalid type: string \"x\", expected struct SurfaceM", nullptr},
  });
}

TEST(ManifestSurface, ChannelDefaultsAndRefusals) {
  // Starting from `initial` and setting just the name and the surface makes the comparisons below
  // check the reading default of each other field at once.
  AlphaChannel alpha = corvanthel_format::manifest::initial<AlphaChannel>();
  alpha.name = "Alpha 1";
  alpha.surface = gray_surface();
  EXPECT_EQ(
      read_ok<AlphaChannel>(with_surface(R"({"name": "Alpha 1", "surface": SURFACE})"), kTree),
      alpha);
  // The third element has to be present, though it may be null; the three after it may be left
  // out. The two-element array in the table below is refused, while the object form above may omit
  // the key altogether.
  EXPECT_EQ(read_ok<AlphaChannel>(with_surface(R"(["Alpha 1", SURFACE, null])"), kTree), alpha);
  EXPECT_EQ(alpha.color, (Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}));

  AlphaChannel spot = alpha;
  // The optional spot is a pair of a colour and a number, read from a two-element array; the table
  // below shows that a one-element array is refused.
  spot.spot = std::pair{Color{ColorMode::Cmyk, {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f}, 1.0f};
  spot.indicates = corvanthel_doc::ColorIndicates::SelectedAreas;
  spot.opacity = 0.25f;
  const std::string text = pretty(spot);
  EXPECT_NE(text.find("\"indicates\": \"selectedAreas\""), std::string::npos);
  EXPECT_EQ(read_ok<AlphaChannel>(text, kTree), spot);

  // `Case` holds raw pointers into the temporary strings made by `with_surface`. They live until
  // the end of the full expression, which covers the whole `expect_cases` call; a table stored in
  // a variable first would be left with dangling pointers. The messages name the manifest struct
  // ChannelM, not AlphaChannel.
  expect_cases<AlphaChannel>({
      {with_surface(R"(["Alpha 1", SURFACE])").c_str(),
       "invalid length 2, expected struct ChannelM with 6 elements", nullptr},
      {with_surface(
           R"(["A", SURFACE, null, {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}, 0.5, "maskedAreas", 1])")
           .c_str(),
       "invalid length 7, expected fewer elements in array",
       "invalid length 7, expected 6 elements in sequence"},
      {with_surface(
           R"({"name": "A", "surface": SURFACE, "spot": [{"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}]})")
           .c_str(),
       "invalid length 1, expected a tuple of size 2", nullptr},
      {with_surface(R"({"name": "A", "surface": SURFACE, "indicates": "MaskedAreas"})").c_str(),
       "unknown variant `MaskedAreas`, expected `maskedAreas` or `selectedAreas`", nullptr},
      {R"({"name": "A"})", "missing field `surface`", nullptr},
  });
}

TEST(ManifestSurface, FillCachesAndPatterns) {
  expect_cases<FillCache>({
      {R"({"fill": {"Solid": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}}})",
       "missing field `surface`", nullptr},
  });
  Pattern p = corvanthel_format::manifest::initial<Pattern>();
  p.id = "id-1";
  p.name = "Dots";
  p.width = 64;
  p.height = 32;
  p.surface = gray_surface();
  const std::string text = pretty(p);
  // With a start position of 0, `rfind` can match only at the very beginning, so this is a prefix
  // test. The surface that follows is covered by the round trip below.
  EXPECT_EQ(
      text.rfind(
          "{\n  \"id\": \"id-1\",\n  \"name\": \"Dots\",\n  \"width\": 64,\n  \"height\": 32,\n",
          0),
      0u)
      << text;
  EXPECT_EQ(read_ok<Pattern>(text, kTree), p);
  // A width must be written as an integer: 64.0 is refused as a wrong type even though its
  // fraction is zero, and -1 as a value out of range.
  expect_cases<Pattern>({
      {with_surface(R"({"id": "i", "name": "n", "width": -1, "height": 1, "surface": SURFACE})")
           .c_str(),
       "invalid value: integer `-1`, expected u32", nullptr},
      {with_surface(R"({"id": "i", "name": "n", "width": 64.0, "height": 1, "surface": SURFACE})")
           .c_str(),
       "invalid type: floating point `64.0`, expected u32", nullptr},
      {R"(["i", "n", 1, 1])", "invalid length 4, expected struct PatternM with 5 elements",
       nullptr},
  });
}

TEST(ManifestSurface, MaskRecord) {
  // `enabled` and `linked` get opposite values, and density and feather differ, so that swapped
  // fields would show in the fixture.
  LayerMask mask{gray_surface(), true, false, 0.5f, 2.0f};
  expect_fixture(mask, R"({
  "surface": {
    "format": {
      "mode": "Grayscale",
      "sample": "U8",
      "alpha": false
    },
    "default": "ff",
    "tiles": []
  },
  "enabled": true,
  "linked": false,
  "density": 0.5,
  "feather": 2.0
})");
  // Integer literals are taken for f32 fields: the 2 here equals the feather of 2.0f.
  EXPECT_EQ(read_ok<LayerMask>(with_surface("[SURFACE, true, false, 0.5, 2]"), kTree), mask);
  // The unknown key `invert` is skipped and leaves the mask unchanged.
  EXPECT_EQ(
      read_ok<LayerMask>(
          with_surface(R"({"surface": SURFACE, "enabled": true, "linked": false, "density": 0.5,
                                           "feather": 2, "invert": true})"),
          kTree),
      mask);
  EXPECT_EQ(read_ok<LayerMask>(
                with_surface(R"({"surface": SURFACE, "enabled": true, "linked": true, "density": 1,
                                           "feather": 0})"),
                kTree)
                .density,
            1.0f);
  // Mask fields have no defaults. The second row lacks both `enabled` and `density`, and the
  // message names the one that comes first in the record.
  expect_cases<LayerMask>({
      {with_surface("[SURFACE, true, false, 0.5]").c_str(),
       "invalid length 4, expected struct MaskM with 5 elements", nullptr},
      {with_surface(R"({"surface": SURFACE, "linked": true, "feather": 0})").c_str(),
       "missing field `enabled`", nullptr},
      {with_surface(
           R"({"surface": SURFACE, "enabled": true, "linked": true, "density": null, "feather": 0})")
           .c_str(),
       "invalid type: null, expected f32", nullptr},
  });
}

TEST(ManifestSurface, StyleAndVideoRecords) {
  const Effects style = read_ok<Effects>(R"({"enabled": true, "items": []})", kTree);
  // Absent `psd_raw` and `reference` read as empty, yet both are written back as explicit nulls.
  EXPECT_FALSE(style.psd_raw || style.reference);
  EXPECT_EQ(
      pretty(style),
      "{\n  \"enabled\": true,\n  \"items\": [],\n  \"psd_raw\": null,\n  \"reference\": null\n}");
  EXPECT_EQ(
      read_ok<Effects>(R"({"enabled": true, "items": [], "reference": [3, 4]})", kTree).reference,
      (std::pair{3.0, 4.0}));
  // Only the last element, `reference`, may be missing from the array form. Three elements read,
  // while the two in the table below are refused with a message that still asks for 4.
  EXPECT_FALSE(read_ok<Effects>(R"([false, [], null])", kTree).reference);
  expect_cases<Effects>({
      {R"([false, []])", "invalid length 2, expected struct EffectsM with 4 elements", nullptr},
      {R"({"enabled": true, "items": [], "reference": [3, 4, 5]})",
       "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
  });

  VideoData video;
  video.frames = {gray_surface()};
  video.source.kind = corvanthel_doc::VideoSource::File{"clip.mov"};
  video.fps = 24.0f;
  const std::string text = pretty(video);
  // A source that carries data is written as an object with one key, the variant's name; "Blank"
  // below carries none and is a bare string.
  EXPECT_NE(text.find("\"source\": {\n    \"File\": {\n      \"path\": \"clip.mov\"\n    }\n  },"),
            std::string::npos)
      << text;
  EXPECT_EQ(read_ok<VideoData>(text, kTree), video);
  // `show_altered` is the one key left out here and it reads as false; the table below shows that
  // `fps` and `source` must be given.
  EXPECT_FALSE(
      read_ok<VideoData>(R"({"frames": [], "source": "Blank", "fps": 30})", kTree).show_altered);
  expect_cases<VideoData>({
      {R"({"frames": [], "source": "Blank"})", "missing field `fps`", nullptr},
      {R"({"frames": [], "fps": 1})", "missing field `source`", nullptr},
      {R"("x")", "invalid type: string \"x\", expected struct VideoDataM", nullptr},
      {R"([[]])", "invalid length 1, expected struct VideoDataM with 4 elements", nullptr},
  });
}

}  // namespace
