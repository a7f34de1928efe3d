// The photo-correction commands through dispatch: their records and grammars, the Lens
// Correction reader's words, clamps and refusals, the layer runner's lock, Background and
// selection rules, the Adaptive Wide Angle EXIF fill-in and its smart filter, and the Camera Raw
// filter keeping alpha. (The lens database itself is loaded by the database tests, which see it
// empty first.)
#include "distort/lens_cmds.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "corvanthel_algo/exif.hpp"
#include "corvanthel_engine/commands.hpp"
#include "layer/smart_cmds.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace lens_cmds_test {
namespace {

using namespace testing;
namespace lens = corvanthel_algo::lens;

// The right and bottom edges are exclusive, which matches the pixel loops below. The same
// rectangle serves as the frame for the parameter reader, so it must agree with the size of the
// test layer.
constexpr Rect kLcCanvas{0, 0, 40, 30};

// A 40 × 30 opaque layer of distinct colours.
Layer lc_layer(std::string name = "P") {
  // The values are collected row by row with four floats per pixel, so the region write receives
  // 40 × 30 × 4 = 4800 of them.
  Surface s(kRgba8);
  std::vector<float> v;
  // Red rises from left to right, green from top to bottom, and blue cycles through seven levels.
  // For x = 2 and y = 3 blue is (6 + 3) % 7 = 2, stored as 2/6. Any shift of the picture therefore
  // changes pixel values.
  for (std::int32_t y = 0; y < 30; ++y)
    for (std::int32_t x = 0; x < 40; ++x)
      v.insert(v.end(), {float(x) / 39.0f, float(y) / 29.0f, float((x * 3 + y) % 7) / 6.0f, 1.0f});
  s.write_region(kLcCanvas, v);
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

TEST(LensCmds, Records) {
  struct Row {
    const char* id;
    const char* label;
    const char* shortcut;
    // Rows that leave this out are expected directly in the Filter menu; the automation row gives
    // its own path.
    std::vector<std::string_view> menu = {"Filter"};
  };
  const Row rows[] = {
      {"filter.lensCorrection", "Lens Correction\u2026", "Cmd+Shift+R"},
      {"filter.adaptiveWideAngle", "Adaptive Wide Angle\u2026", "Cmd+Alt+Shift+A"},
      {"filter.cameraRaw", "Camera Raw Filter\u2026", "Cmd+Shift+A"},
      {"file.automate.lensCorrection", "Lens Correction\u2026", nullptr,
       {"File", "Automate"}},
  };
  const auto specs = lens_cmds::specs();
  ASSERT_EQ(specs.size(), std::size(rows));
  // Compares the module's list with the table by position and looks the same id up in the command
  // registry. A command that is listed but not registered fails here, as does one listed in
  // another order.
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const CommandSpec* spec = commands::find(rows[i].id);
    ASSERT_NE(spec, nullptr) << rows[i].id;
    EXPECT_EQ(specs[i].id, rows[i].id);
    EXPECT_EQ(spec->label, rows[i].label);
    // A null shortcut in the table means that the command must have none, so it is turned into an
    // empty optional before the comparison.
    EXPECT_EQ(spec->shortcut,
              rows[i].shortcut ? std::optional<std::string_view>(rows[i].shortcut) : std::nullopt);
    EXPECT_TRUE(spec->mutating);
    EXPECT_EQ(std::vector<std::string_view>(spec->menu.begin(), spec->menu.end()), rows[i].menu);
  }
}

TEST(LensCmds, LensParamsWordsClampsAndRefusals) {
  const std::string_view id = "filter.lensCorrection";
  // Reads parameters as if the photo had no EXIF data. The cases with camera information call the
  // reader directly.
  const auto read = [&](const char* text) { return lens_cmds::lens_params(id, parse(text), kLcCanvas, std::nullopt); };
  const std::string prefix = "invalid parameters for `filter.lensCorrection`: ";
  const struct {
    const char* params;
    std::string error;
  } refusals[] = {
      {R"({"edge":"Background"})", "unknown edge `Background` (transparency|edgeExtension|black|white|color)"},
      {R"({"profile":"Auto"})", "unknown profile `Auto` (none|auto|generic|measured)"},
      {R"({"profile":"measured"})", "`measured` needs `lens` (or a stored `calibration`)"},
      {R"({"profile":"measured","calibration":{"lens":"x","calibrationCropFactor":1,"calibrationAspectRatio":1.5}})",
       "bad calibration: "},
      {R"({"straighten":[[0,0]]})", "`straighten` is [[x0,y0],[x1,y1]]"},
      {R"({"straighten":[[0,0],[1]]})", "`straighten` is [[x0,y0],[x1,y1]]"},
  };
  for (const auto& r : refusals) {
    const auto got = read(r.params);
    // Fatal, because the next line asks for the error, and there is none if the parameters were
    // accepted.
    ASSERT_FALSE(got) << r.params;
    EXPECT_TRUE(to_string(got.error()).starts_with(prefix + r.error)) << to_string(got.error());
  }
  // Defaults; clamps; the angle unclamped.
  const auto d = read("null");
  // Parameters of JSON null are accepted and mean the same as giving none.
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, lens::LensCorrection{});
  // Scale 10 rises to its lower limit of 50 and midpoint -5 rises to 0, while angle 400 passes
  // through. A distortion that is not a number is ignored and leaves the default 0 instead of
  // causing a refusal.
  const auto c = read(R"({"scale":10,"vignetteMidpoint":-5,"angle":400,"distortion":"x","correctCA":1})");
  EXPECT_EQ(c->scale, 50);
  EXPECT_EQ(c->vignette_midpoint, 0);
  EXPECT_EQ(c->angle, 400);
  EXPECT_EQ(c->distortion, 0);
  // The number 1 counts as true for this key. Automatic scale is stricter, as the last check of
  // this test shows.
  EXPECT_TRUE(c->correct_ca);
  // Edge words.
  EXPECT_EQ(read(R"({"edge":"extension"})")->edge, lens::Edge(lens::EdgeExtension{}));
  EXPECT_EQ(read(R"({"edge":"white"})")->edge, lens::Edge(lens::Color{{1, 1, 1, 1}}));
  // The colour is given with three components, and the reader adds an alpha of 1.
  EXPECT_EQ(read(R"({"edge":"color","edgeColor":[0,0.5,1]})")->edge, lens::Edge(lens::Color{{0, 0.5f, 1, 1}}));
  // A value that is not a string falls back to transparency, whereas an unknown word is refused,
  // as in the table above.
  EXPECT_EQ(read(R"({"edge":7})")->edge, lens::Edge(lens::Transparency{}));
  // Profiles without a camera: generic 50 mm, or the given focal length; "auto" without one: none.
  EXPECT_EQ(read(R"({"profile":"generic"})")->profile, lens::generic_profile(50));
  // Without camera information the "focalLength" parameter chooses the generic profile, and 50
  // applies when it is missing.
  EXPECT_EQ(read(R"({"profile":"generic","focalLength":24})")->profile, lens::generic_profile(24));
  EXPECT_FALSE(read(R"({"profile":"auto"})")->profile);
  EXPECT_FALSE(read(R"({"profile":""})")->profile);
  // "auto" with EXIF focal lengths and no lens match: the 35 mm equivalent wins over "focalLength".
  corvanthel_algo::exif::CameraInfo info;
  info.focal_length = 18;
  info.focal_length_35mm = 27;
  // A name with no match sends "auto" on to the generic profile, which is then chosen by focal
  // length.
  info.lens_model = "No Such Lens";
  EXPECT_EQ(lens_cmds::lens_params(id, parse(R"({"profile":"auto","focalLength":50})"), kLcCanvas, info)->profile,
            lens::generic_profile(27));
  // Leaves a focal length of 0 as the sole hint, to show that a zero from EXIF is passed on to the
  // profile and not treated as missing.
  info.focal_length_35mm.reset();
  info.focal_length = 0;
  EXPECT_EQ(lens_cmds::lens_params(id, parse(R"({"profile":"auto"})"), kLcCanvas, info)->profile,
            lens::generic_profile(0));
  // A focal length of 0 and one of 12 share the same generic model, so very short values still
  // lead to a profile.
  EXPECT_EQ(lens::generic_profile(0).generic, lens::generic_profile(12).generic);
  // Straighten: the nearer of level and plumb.
  const struct {
    const char* line;
    // The expected change in degrees. A rise of 10 over 100 is atan(0.1) = 5.710593, with a minus
    // sign for a nearly level line and a plus sign for a nearly upright one. The exact diagonal is
    // a tie and resolves to the upright case, +45.
    double change;
  } lines[] = {{"[[0,0],[100,10]]", -5.710593}, {"[[0,0],[10,100]]", 5.710593}, {"[[0,0],[100,100]]", 45}};
  // Starting from angle 1 shows that straightening adds to the given angle instead of replacing
  // it: the first line yields 1 - 5.710593 = -4.710593.
  for (const auto& l : lines)
    EXPECT_NEAR(read((std::string(R"({"angle":1,"straighten":)") + l.line + "}").c_str())->angle, 1 + l.change, 1e-5)
        << l.line;
  // Null counts as not given, unlike a list with too few points, which is refused.
  EXPECT_EQ(read(R"({"straighten":null})")->angle, 0);
  // Automatic scale: barrel correction needs a zoom beyond the slider's range.
  const auto zoomed = read(R"({"distortion":-100,"autoScale":true})");
  EXPECT_GT(zoomed->scale, 100);
  // The number 1 does not switch automatic scaling on, so the scale stays at 100.
  EXPECT_EQ(read(R"({"distortion":-100,"autoScale":1})")->scale, 100);
}

TEST(LensCmds, LensCorrectionResolvesAndRecords) {
  Session s = holding(40, 30, {lc_layer()});
  const json::Value result =
      run_undoable(s, "filter.lensCorrection", R"({"profile":"generic","edge":"edgeExtension","straighten":[[0,0],[100,10]],"autoScale":false})");
  EXPECT_EQ(label(s), "Lens Correction");
  EXPECT_EQ((*result.find("profile")), json::Value("Generic Lens (50 mm equivalent)"));
  EXPECT_NEAR((*result.find("angle")).as_float(), -5.710593, 1e-5);
  const json::Value& kept = (*result.find("params"));
  EXPECT_EQ((*kept.find("profile")), json::Value("generic"));
  EXPECT_EQ((*kept.find("focalLength")), json::Value(50.0));
  // The line has already been turned into the recorded angle. If it were kept as well, a replay
  // would add it a second time and turn the picture by about -11.42 degrees.
  EXPECT_FALSE(kept.find("straighten"));
  EXPECT_FALSE(kept.find("autoScale"));
  // The recorded parameters give the same correction again.
  const auto again = lens_cmds::lens_params("filter.lensCorrection", kept, kLcCanvas, std::nullopt);
  ASSERT_TRUE(again);
  const auto first = lens_cmds::lens_params(
      "filter.lensCorrection", parse(R"({"profile":"generic","edge":"edgeExtension","straighten":[[0,0],[100,10]]})"),
      kLcCanvas, std::nullopt);
  EXPECT_EQ(*again, *first);
  // The expected pixels come from calling the correction directly on a fresh copy of the layer.
  // That temporary layer lives until the end of this statement, which is long enough because the
  // result is held by value.
  const Surface want = lens::correct(*lc_layer().content.as_raster(), kLcCanvas, *first);
  EXPECT_EQ(current(s).layers.back().content.as_raster()->read_region(kLcCanvas), want.read_region(kLcCanvas));
  // "auto" without EXIF and without a focal length: no profile.
  const json::Value none = run(s, "filter.lensCorrection", R"({"profile":"auto"})");
  // The result reports the missing profile as null, while the recorded parameters use the word
  // "none", which the reader accepts when they are replayed.
  EXPECT_TRUE((*none.find("profile")).is_null());
  EXPECT_EQ((*none.find("params")->find("profile")), json::Value("none"));
}

TEST(LensCmds, RunnerLocksBackgroundAndSelection) {
  // The locked Background: transparency edges make it "Layer 0"; the Camera Raw filter keeps it.
  for (const auto& [id, params, name] :
       {std::tuple{"filter.lensCorrection", R"({"distortion":50})", "Layer 0"},
        std::tuple{"filter.cameraRaw", R"({"exposure":1})", "Background"}}) {
    Document d = Document::with_background("Doc", 40, 30, ColorMode::Rgb, SampleType::U8,
                                           corvanthel_color::Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 1}, 1});
    Session s;
    s.add_document(std::move(d), std::nullopt);
    run(s, id, params);
    EXPECT_EQ(current(s).layers.front().name, name) << id;
  }
  // A pixel lock refuses with the layer's name; nothing changes.
  Layer locked = lc_layer("Locked");
  locked.locks.pixels = true;
  Session l = holding(40, 30, {std::move(locked)});
  const auto before = l.active_doc()->doc;
  EXPECT_EQ(run_error(l, "filter.lensCorrection", R"({"distortion":50})"), "layer \"Locked\" is locked");
  EXPECT_TRUE(*l.active_doc()->doc == *before);
  // With a selection only the selected rectangle changes.
  Document doc("Doc", 40, 30, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(lc_layer());
  // The selection is a one-channel surface without alpha. Filling the rectangle with 1 selects it
  // fully, and the area outside it is left unfilled.
  Surface sel({ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect({10, 10, 20, 20}, std::vector<float>{1.0f});
  doc.selection = sel;
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  run(s, "filter.lensCorrection", R"({"distortion":80,"edge":"edgeExtension"})");
  const Surface& out = *current(s).layers.back().content.as_raster();
  // Needs a name, because the reference on the next line points into this layer and is used until
  // the end of the test.
  const Layer original = lc_layer();
  const Surface& old = *original.content.as_raster();
  // Rows 0 to 9 lie above the selection, which starts at row 10, so they must match the original
  // exactly.
  EXPECT_EQ(out.read_region({0, 0, 40, 10}), old.read_region({0, 0, 40, 10}));
  EXPECT_NE(out.read_region({10, 10, 20, 20}), old.read_region({10, 10, 20, 20}));
}

TEST(LensCmds, WideAngleFillsFromExifAndReplays) {
  // EXIF focal length 10 and 35 mm equivalent 15 on a 3000 × 2000 frame: fisheye, crop 1.5.
  corvanthel_algo::exif::CameraInfo info;
  info.focal_length = 10;
  info.focal_length_35mm = 15;
  const auto w = lens_cmds::wide_params("filter.adaptiveWideAngle", parse("{}"), info);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->focal_length, 10);
  EXPECT_EQ(w->crop_factor, 1.5);
  EXPECT_EQ(corvanthel_algo::wideangle::Camera::for_settings(*w, {0, 0, 3000, 2000}).model,
            corvanthel_algo::wideangle::WideModel::Fisheye);
  // A given focal length keeps the given crop factor; only the 35 mm value gives crop 1.
  EXPECT_EQ(lens_cmds::wide_params("filter.adaptiveWideAngle", parse(R"({"focalLength":20,"cropFactor":2})"), info)
                ->crop_factor,
            2);
  // With the equivalent value alone, 15 is used as the focal length itself. It already refers to
  // the full frame, so the crop factor becomes 1, not 1.5.
  info.focal_length.reset();
  const auto only35 = lens_cmds::wide_params("filter.adaptiveWideAngle", parse("{}"), info);
  EXPECT_EQ(only35->focal_length, 15);
  EXPECT_EQ(only35->crop_factor, 1);

  // On a smart object: the resolved settings become the smart filter, which renders again.
  Document base("Doc", 40, 30, ColorMode::Rgb, SampleType::U8);
  auto smart = smart_cmds::layer_to_smart(base, lc_layer());
  ASSERT_TRUE(smart) << error_text(smart);
  // The id is read before the layer is moved into the session, and later lookups go through it.
  const LayerId id = smart->id;
  Session s = holding(40, 30, {std::move(*smart)});
  // A copy of the pixels before the filter runs. The replay below has to start from these, because
  // the layer's own pixels will already be filtered by then.
  const Surface placed = *current(s).layer(id)->content.pixels();
  const json::Value result = run_undoable(
      s, "filter.adaptiveWideAngle",
      R"({"model":"fisheye","focalLength":12,"constraints":[[[4,20],[36,22],"horizontal"]],"interpolation":"nearest"})");
  EXPECT_EQ((*result.find("model")), json::Value("fisheye"));
  EXPECT_EQ((*result.find("constraints")), json::Value(std::uint64_t{1}));
  const auto& content = std::get<LayerContent::Smart>(current(s).layer(id)->content.kind);
  ASSERT_EQ(content.smart_filters.size(), 1u);
  const json::Value& kept = content.smart_filters[0].params;
  // The recorded form is the resolved one: the short constraint becomes an object with named ends,
  // and the crop factor and scale are filled in with their defaults. The "interpolation" key is
  // not carried over.
  EXPECT_EQ(json::write_compact(kept),
            R"({"constraints":[{"a":[4.0,20.0],"b":[36.0,22.0],"orientation":"horizontal"}],"cropFactor":1.0,"focalLength":12.0,"model":"fisheye","scale":100.0})");
  const auto replay = lens_cmds::apply_to_surface("filter.adaptiveWideAngle", kept, placed, kLcCanvas);
  ASSERT_TRUE(replay);
  // Applying the recorded settings to the unfiltered pixels gives exactly what the layer shows, so
  // the stored parameters are enough to render it again.
  EXPECT_EQ(current(s).layer(id)->content.pixels()->read_region(kLcCanvas), replay->read_region(kLcCanvas));
  // Refused parameters and other ids give nothing.
  EXPECT_FALSE(lens_cmds::apply_to_surface("filter.lensCorrection", parse(R"({"edge":"nope"})"), placed, kLcCanvas));
  // The id differs from the real one in a single lower-case letter, so ids are matched by exact
  // case.
  EXPECT_FALSE(lens_cmds::apply_to_surface("filter.cameraraw", parse("{}"), placed, kLcCanvas));
  // Checks that the text "bad params: " begins right where the standard prefix ends, by comparing
  // its position with the length of that prefix. The wording after it is left open.
  EXPECT_EQ(run_error(s, "filter.adaptiveWideAngle", R"({"constraints":[{"a":[0,0]}]})").find("bad params: "),
            std::string("invalid parameters for `filter.adaptiveWideAngle`: ").size());
}

TEST(LensCmds, CameraRawKeepsAlphaAndReportsIdentity) {
  Layer half = lc_layer();
  Surface& px = *half.content.as_raster();
  // Makes the ten leftmost columns half transparent and leaves the rest opaque, so one run covers
  // both kinds of pixel.
  px.fill_rect({0, 0, 10, 30}, std::vector<float>{0.2f, 0.4f, 0.6f, 0.5f});
  Session s = holding(40, 30, {std::move(half)});
  // Empty parameters change nothing, and the command reports this as an identity instead of
  // failing.
  EXPECT_EQ(*run(s, "filter.cameraRaw", "{}").find("identity"), json::Value(true));
  const json::Value r = run_undoable(s, "filter.cameraRaw", R"({"exposure":1,"noiseColor":250})");
  EXPECT_EQ((*r.find("identity")), json::Value(false));
  // The reader limits the value 250 to 100, so the command above ran with the limited value.
  EXPECT_EQ(lens_cmds::raw_params("filter.cameraRaw", parse(R"({"noiseColor":250})"))->noise_color, 100.0f);
  const Surface& out = *current(s).layers.back().content.as_raster();
  std::vector<float> p(4);
  out.read_pixel(3, 3, p);
  // An 8-bit channel cannot hold 0.5 exactly, since 0.5 × 255 = 127.5, so the check allows a
  // difference of one level.
  EXPECT_NEAR(p[3], 0.5f, 1.0f / 255);
  EXPECT_GT(p[0], 0.2f);
  // Column 30 lies outside the half-transparent strip. Its alpha must be exactly 1, which 8 bits
  // can hold, so no tolerance is needed.
  out.read_pixel(30, 3, p);
  EXPECT_EQ(p[3], 1.0f);
}

}  // namespace
}  // namespace lens_cmds_test
}  // namespace corvanthel_engine
