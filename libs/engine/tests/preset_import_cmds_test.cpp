// Preset libraries imported by command: the three records, where the bytes come from, the target
// group, numbered names, the GRD colour models beside Little CMS, the GRD conversion's skips,
// names, opacity and midpoint warnings, and the ABR and ASL imports of small library files.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/tile.hpp"
#include "edit/presets.hpp"
#include "fixture.hpp"
#include "paint/preset_import_cmds.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace preset_import_cmds_test {
namespace {

using namespace testing;
namespace pic = preset_import_cmds;
using corvanthel_paint::brush::BrushPreset;
using corvanthel_psd::GrdGradient;
using corvanthel_psd::GrdStop;
namespace grad = presets::gradients;

// A library file of the PSD library's fuzzing seeds (its first byte picks the reader there).
std::vector<std::uint8_t> library(std::string_view name) {
  // The path is relative, so the tests depend on the working directory they are started from.
  std::ifstream in(std::filesystem::path("../../psd/fuzz/seeds/libraries") / name,
                   std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // A fatal ASSERT cannot be used in a function that returns a value, so the test runs on after a
  // failure here. That is why the erase below is guarded: erasing begin() of an empty vector is
  // undefined.
  EXPECT_FALSE(bytes.empty()) << name;
  if (!bytes.empty()) bytes.erase(bytes.begin());
  return bytes;
}

// A GRD library written with the PSD library's descriptors: a solid gradient "Dawn" of two RGB
// stops and, after it, a noise gradient.
std::vector<std::uint8_t> grd_library() {
  using namespace corvanthel_psd;
  // Small builders for the descriptor's value types. Descriptor keys are four characters long, so
  // shorter ones are padded with spaces, as in "Rd  " and "Nm  ", and would not match without
  // them.
  const auto obj = [](std::string_view cls) { return Descriptor(UnicodeString::new_nul(""), Id(cls)); };
  const auto object = [](Descriptor d) { return Value{Value::Object{std::move(d)}}; };
  const auto integer = [](std::int32_t v) { return Value{Value::Integer{v}}; };
  const auto dbl = [](double v) { return Value{Value::Double{v}}; };
  // Colour components run from 0 to 255 here, locations from 0 to 4096 and midpoints in percent,
  // whereas the GrdStop values used further down are fractions.
  const auto stop = [&](double r, double g, double b, std::int32_t location) {
    Descriptor rgb = obj("RGBC");
    rgb.with("Rd  ", dbl(r)).with("Grn ", dbl(g)).with("Bl  ", dbl(b));
    Descriptor s = obj("Clrt");
    s.with("Clr ", object(std::move(rgb)))
        .with("Type", Value{Value::Enum{Id("Clry"), Id("UsrS")}})
        .with("Lctn", integer(location))
        .with("Mdpn", integer(50));
    return object(std::move(s));
  };
  // Both gradients get the same two stops and differ in name and form only, "CstS" for solid and
  // "ClNs" for noise. The reader therefore has to tell the noise gradient by its form, not by
  // missing colours.
  const auto gradient = [&](std::string_view name, std::string_view form) {
    Descriptor grad = obj("Grdn");
    grad.with("Nm  ", Value{Value::Text{UnicodeString::new_nul(name)}})
        .with("GrdF", Value{Value::Enum{Id("GrdF"), Id(form)}})
        .with("Clrs", Value{Value::List{{stop(255, 128, 0, 0), stop(0, 0, 255, 4096)}}});
    Descriptor element = obj("Grdn");
    element.with("Grad", object(std::move(grad)));
    return object(std::move(element));
  };
  Descriptor root = obj("null");
  root.with("GrdL", Value{Value::List{{gradient("Dawn", "CstS"), gradient("Static", "ClNs")}}});
  // The signature "8BGR" and the version 5 as two bytes, high byte first. The descriptor follows
  // directly, with its own version, 16, in front.
  std::vector<std::uint8_t> out = {'8', 'B', 'G', 'R', 0, 5};
  const auto body = VersionedDescriptor{16, std::move(root)}.to_bytes();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Encodes bytes for the "data" parameter, so that most import tests can do without a file on disk.
std::string data_of(const std::vector<std::uint8_t>& bytes) {
  return corvanthel_paint::tile::b64_encode(bytes);
}

// The frame that the commands put around a parameter error, with the id in backticks. Tests that
// compare whole messages build them here.
std::string error_of(std::string_view id, std::string_view message) {
  return "invalid parameters for `" + std::string(id) + "`: " + std::string(message);
}

// Pins the label and the parameter grammar of each record literally, so a change to either has to
// be made here too.
TEST(PresetImportCmds, RecordsWhole) {
  struct Row {
    const char* id;
    const char* label;
    const char* grammar;
  };
  const Row rows[] = {
      {"brush.presets.importAbr", "Import Brushes…",
       R"({"path":".abr file"?,"data":base64 bytes?,"group":string?=file name,"replace":bool=true (replace a group of the same name),"select":bool=false (make the first imported preset current)})"},
      {"gradient.presets.importGrd", "Import Gradients…",
       R"({"path":".grd file"?,"data":base64 bytes?,"group":string?=file name,"replace":bool=true (replace a group of the same name)})"},
      {"style.presets.importAsl", "Import Styles…",
       R"({"path":".asl file"?,"data":base64 bytes?,"group":string?=file name,"replace":bool=true (replace a group of the same name)})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const CommandSpec* spec = commands::find(row.id);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, row.label);
    EXPECT_EQ(spec->params, row.grammar);
    EXPECT_TRUE(spec->mutating);
    EXPECT_TRUE(spec->menu.empty());
    // A session without documents is enough, since presets belong to the session. The import
    // refused beside a running job further down is turned away when it is run, not by this check.
    EXPECT_EQ(spec->enabled(Session{}), std::nullopt);
  }
}

TEST(PresetImportCmds, FileBytes) {
  const TempDir dir("preset_import");
  const std::string inks = (dir.path() / "Inks.grd").string();
  // The temporary stream closes at the end of the statement, which flushes the bytes before the
  // file is read.
  std::ofstream(inks, std::ios::binary) << "abc";
  const std::string big = (dir.path() / "big.grd").string();
  {
    // The stream is a temporary here as well, so the file is closed before it is resized. One byte
    // over the limit is the smallest size that must be refused.
    std::ofstream(big, std::ios::binary).put('x');
    std::filesystem::resize_file(big, pic::kMaxFileBytes + 1);  // sparse: nothing is written
  }
  // "SGVsbG8gd29ybGQh" is "Hello world!", broken into lines.
  struct Case {
    std::string params;
    std::string want;  // the bytes as text and the source name, or the error
  };
  // "data" wins over "path" when both are given and leaves the source name empty, while a path
  // gives its file name without the extension. A null "data" is an error and does not fall through
  // to the path, but a blank path counts as none. White space in the base64 text is skipped;
  // padding in the middle or missing at the end is refused.
  const Case cases[] = {
      {R"({"data": "SGVs\r\nbG8g\nd29y bGQh"})", "Hello world!|"},
      {R"({"data": "SGVsbG8=", "path": ")" + inks + "\"}", "Hello|"},
      {R"({"data": null, "path": ")" + inks + "\"}",
       error_of("gradient.presets.importGrd", "`data` must be a base64 string")},
      {R"({"data": "SGV=bG8="})", error_of("gradient.presets.importGrd", "`data` is not valid base64")},
      {R"({"data": "SGVsbG8"})", error_of("gradient.presets.importGrd", "`data` is not valid base64")},
      {R"({"path": ")" + inks + "\"}", "abc|Inks"},
      {R"({"path": ")" + big + "\"}",
       error_of("gradient.presets.importGrd",
                big + ": file too large (" + std::to_string(pic::kMaxFileBytes + 1) + " bytes)")},
      {R"({"path": "  "})",
       error_of("gradient.presets.importGrd", "give `path` (.grd file) or `data` (base64)")},
      {R"({})", error_of("gradient.presets.importGrd", "give `path` (.grd file) or `data` (base64)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto got = pic::file_bytes(parse(c.params), "gradient.presets.importGrd", ".grd file");
    if (got) {
      // Bytes and source name are joined with a bar so that one string in the table can state
      // both.
      EXPECT_EQ(std::string(got->first.begin(), got->first.end()) + "|" + got->second, c.want);
    } else {
      EXPECT_EQ(to_string(got.error()), c.want);
    }
  }
  const std::string missing = (dir.path() / "none.grd").string();
  const auto gone = pic::file_bytes(parse(R"({"path": ")" + missing + "\"}"), "x", ".grd file");
  ASSERT_FALSE(gone.has_value());
  // Only the path in front is compared, because the reason after it is left to the system.
  EXPECT_EQ(to_string(gone.error()).rfind(missing + ": ", 0), 0u);
}

TEST(PresetImportCmds, UniqueNames) {
  // Names clash regardless of case, but the requested spelling is kept. "CHALK" meets "Chalk",
  // then "CHALK 2" meets "chalk 2", so the result is "CHALK 3". Numbering starts at 2.
  const std::vector<std::string> taken = {"Chalk", "chalk 2", "Ink"};
  EXPECT_EQ(pic::unique("CHALK", taken), "CHALK 3");
  EXPECT_EQ(pic::unique("Pen", taken), "Pen");
  EXPECT_EQ(pic::unique("ink", taken), "ink 2");
}

// Lab (D50) to sRGB through Little CMS, clamped to 0..1.
grad::Rgb lcms_lab(double l, double a, double b) {
  cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // The double formats take Lab in its natural units and give RGB as fractions, so no integer
  // encoding adds rounding to the reference values.
  cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  const cmsCIELab in{l, a, b};
  double out[3] = {0, 0, 0};
  cmsDoTransform(t, &in, out, 1);
  // The transform is released before the two profiles it was made from, and nothing of Little CMS
  // outlives the call.
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  // Strong Lab colours lie outside sRGB and can come out below 0 or above 1. The clamp brings them
  // into the range in which the stop colours are compared.
  return {float(std::clamp(out[0], 0.0, 1.0)), float(std::clamp(out[1], 0.0, 1.0)),
          float(std::clamp(out[2], 0.0, 1.0))};
}

// Four components serve every colour model, and a model with fewer leaves the rest at zero.
// Location and midpoint default to 0 and one half, since a colour test needs neither.
GrdStop stop(GrdStop::Form form, std::array<float, 4> c, float location = 0, float mid = 0.5f) {
  return GrdStop{form, c, location, mid};
}

TEST(PresetImportCmds, GrdColourModelsBesideLittleCms) {
  using F = GrdStop::Form;
  struct Case {
    const char* name;
    GrdStop stop;
    grad::StopColor want;
  };
  // Worked values: at hue 120 with half saturation and brightness 0.8 the low channels are 0.8 *
  // (1 - 0.5) = 0.4. Hue 200 lies a third of the way from cyan to blue, so green is 2/3. For CMYK
  // red is (1 - 0.5) * (1 - 0.25) = 0.375. Grey counts ink, so 0 is white. Components outside 0..1
  // are clamped, and NaN becomes 0.
  const Case cases[] = {
      {"rgb", stop(F::Rgb, {0.2f, 0.4f, 1.5f, 0}), grad::Rgb{0.2f, 0.4f, 1.0f}},
      {"rgb not finite", stop(F::Rgb, {NAN, -1, 0.5f, 0}), grad::Rgb{0, 0, 0.5f}},
      {"hsb red", stop(F::Hsb, {0, 1, 1, 0}), grad::Rgb{1, 0, 0}},
      {"hsb 360 is 0", stop(F::Hsb, {360, 1, 1, 0}), grad::Rgb{1, 0, 0}},
      {"hsb -30 is 330", stop(F::Hsb, {-30, 1, 1, 0}), grad::Rgb{1, 0, 0.5f}},
      {"hsb 120 half", stop(F::Hsb, {120, 0.5f, 0.8f, 0}), grad::Rgb{0.4f, 0.8f, 0.4f}},
      {"hsb 200", stop(F::Hsb, {200, 1, 1, 0}), grad::Rgb{0, 2.0f / 3.0f, 1}},
      {"cmyk", stop(F::Cmyk, {0.5f, 0, 1, 0.25f}), grad::Rgb{0.375f, 0.75f, 0}},
      {"grey 0 is white", stop(F::Gray, {0, 0, 0, 0}), grad::Rgb{1, 1, 1}},
      {"grey 1 is black", stop(F::Gray, {1, 0, 0, 0}), grad::Rgb{0, 0, 0}},
      {"foreground", stop(F::Foreground, {}), grad::Foreground{}},
      {"background", stop(F::Background, {}), grad::Background{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const grad::StopColor got = pic::stop_color(c.stop);
    // Compares the kind of colour first and stops on a mismatch, because std::get below would
    // throw on the wrong alternative. Foreground and background carry no values, so for them this
    // is the whole test.
    ASSERT_EQ(got.index(), c.want.index());
    if (const auto* rgb = std::get_if<grad::Rgb>(&got)) {
      for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR((*rgb)[i], std::get<grad::Rgb>(c.want)[i], 1e-6f) << i;
    }
  }
  // Lab through the formula against Little CMS's Lab D50 to sRGB, within 1/255.
  const double labs[][3] = {{50, 0, 0},   {100, 0, 0},  {0, 0, 0},    {53.24, 80.09, 67.2},
                            {87.7, -86.2, 83.2}, {32.3, 79.2, -107.9}, {75, 20, -30}, {20, -10, 15}};
  for (const auto& lab : labs) {
    SCOPED_TRACE(::testing::Message() << lab[0] << " " << lab[1] << " " << lab[2]);
    const auto got = std::get<grad::Rgb>(
        pic::stop_color(stop(F::Lab, {float(lab[0]), float(lab[1]), float(lab[2]), 0})));
    const grad::Rgb want = lcms_lab(lab[0], lab[1], lab[2]);
    // The tolerance is one step of an 8-bit channel, much wider than the 1e-6 above, because two
    // separate computations are compared here.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1.0f / 255.0f) << i;
  }
}

TEST(PresetImportCmds, GrdConversionSkipsNamesAndWarnings) {
  using F = GrdStop::Form;
  // Black sits at location 0 and white at 1, so listing white first further down makes an unsorted
  // gradient.
  const GrdStop black = stop(F::Rgb, {0, 0, 0, 0}, 0), white = stop(F::Rgb, {1, 1, 1, 0}, 1);
  GrdGradient noise{"Noisy", true, {black, white}, {}};
  GrdGradient single{"One", false, {black}, {}};
  // Third in the input, which is where the name "Gradient 3" comes from: numbering follows the
  // input position, so gradients that are left out still count. Its midpoint of 0.505 is close
  // enough to one half to give no warning.
  GrdGradient unnamed{"  ", false, {white, black}, {{0, 1, 0.5f}, {1, 1, 0.505f}}};
  // Red and blue share location 0.5, and red has to stay in front of blue after sorting, so the
  // sort must keep the order of equal stops. The reversed opacity stops are sorted as well.
  GrdGradient sorted{" Sorted ", false,
                     {stop(F::Rgb, {1, 0, 0, 0}, 0.5f), stop(F::Rgb, {0, 1, 0, 0}, 0.2f),
                      stop(F::Rgb, {0, 0, 1, 0}, 0.5f)},
                     {{1, 0.99f, 0.5f}, {0, 1, 0.5f}}};
  auto [made, warnings] = pic::convert_gradients({noise, single, unnamed, sorted});
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].name, "Gradient 3");
  EXPECT_TRUE(made[0].opacity.empty());  // all 100 %: dropped
  EXPECT_EQ(made[1].name, "Sorted");
  ASSERT_EQ(made[1].stops.size(), 3u);
  EXPECT_EQ(made[1].stops[0].color, grad::StopColor(grad::Rgb{0, 1, 0}));
  EXPECT_EQ(made[1].stops[1].color, grad::StopColor(grad::Rgb{1, 0, 0}));
  EXPECT_EQ(made[1].stops[2].color, grad::StopColor(grad::Rgb{0, 0, 1}));
  // A single stop below full opacity, here 0.99, is enough to keep the whole opacity list.
  EXPECT_EQ(made[1].opacity, (std::vector<grad::OpacityStop>{{0, 1}, {1, 0.99f}}));
  EXPECT_EQ(warnings, std::vector<std::string>{"2 noise gradients are not supported and were skipped"});
  // A midpoint of 0.52, on two stops, warns once.
  GrdGradient off{"Off", false, {stop(F::Rgb, {0, 0, 0, 0}, 0, 0.52f), stop(F::Rgb, {1, 1, 1, 0}, 1, 0.52f)}, {}};
  EXPECT_EQ(pic::convert_gradients({off}).second,
            std::vector<std::string>{"colour and opacity midpoints other than 50 % are drawn at 50 %"});
  // When nothing can be converted the function returns an empty list and leaves it to the caller
  // to decide whether that is an error.
  EXPECT_TRUE(pic::convert_gradients({noise}).first.empty());
}

TEST(PresetImportCmds, GrdImportIntoAGroup) {
  const std::string data = data_of(grd_library());
  Session s;
  // Both counters are taken before the import, because a preset import has to raise the preset
  // revision and the preference revision alike.
  const auto revision = s.preset_state->revision;
  const auto prefs = s.prefs_revision;
  const json::Value r = run(s, "gradient.presets.importGrd", R"({"data": ")" + data + "\"}");
  EXPECT_EQ(r.find("group")->as_string(), "Imported Gradients");
  // The library holds two gradients, but only the solid one is counted. The noise gradient shows
  // up in the warnings instead.
  EXPECT_EQ(r.find("count")->as_uint(), 1u);
  EXPECT_EQ(*r.find("warnings"),
            parse(R"(["1 noise gradients are not supported and were skipped"])"));
  EXPECT_EQ(s.preset_state->gradients.back().name, "Imported Gradients");
  EXPECT_EQ(s.preset_state->gradients.back().items[0].name, "Dawn");
  EXPECT_GT(s.preset_state->revision, revision);
  EXPECT_GT(s.prefs_revision, prefs);
  const std::size_t groups = s.preset_state->gradients.size();
  // Importing the same data again replaces the group by default, so the number of groups stays.
  // With "replace" false a second group is added.
  run(s, "gradient.presets.importGrd", R"({"data": ")" + data + "\"}");
  EXPECT_EQ(s.preset_state->gradients.size(), groups);
  run(s, "gradient.presets.importGrd", R"({"data": ")" + data + R"(", "replace": false})");
  EXPECT_EQ(s.preset_state->gradients.size(), groups + 1);
  // The values are pasted in as JSON: an empty string, a blank one and a number. All three get the
  // same message, and none falls back to the default group name.
  for (const char* group : {R"("")", R"("  ")", "5"})
    EXPECT_EQ(run_error(s, "gradient.presets.importGrd",
                        R"({"data": ")" + data + R"(", "group": )" + group + "}"),
              error_of("gradient.presets.importGrd", "`group` must be a non-empty string"));
  run(s, "gradient.presets.importGrd", R"({"data": ")" + data + R"(", "group": " Mine "})");
  EXPECT_EQ(s.preset_state->gradients.back().name, "Mine");
  // "AAAA" is valid base64 for three zero bytes, so it passes the decoder and is refused by the
  // gradient reader. The reader's own reason follows the prefix and is not compared.
  EXPECT_EQ(run_error(s, "gradient.presets.importGrd", R"({"data": "AAAA"})")
                .rfind(error_of("gradient.presets.importGrd", "not a readable Duruzuvaz gradient file: "), 0),
            0u);
}

TEST(PresetImportCmds, AbrImportedTwiceLeavesOneSetOrNumbersTheSecond) {
  const std::string data = data_of(library("abr_v1"));
  Session s;
  // Lists the presets of the default group in list order, so that two imports can be compared by
  // name and position.
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& p : edit_menu_cmds::presets_of(s).brushes)
      if (p.group == "Imported Brushes") out.push_back(p.name);
    return out;
  };
  const json::Value first = run(s, "brush.presets.importAbr", R"({"data": ")" + data + "\"}");
  ASSERT_GT(first.find("count")->as_uint(), 0u) << json::write_compact(first);
  EXPECT_EQ(first.find("group")->as_string(), "Imported Brushes");
  const auto once = names();
  const auto revision = s.tool.presets_revision;
  // The names must come back without numbers. That works only if the old group no longer counts as
  // taken when the new names are chosen.
  run(s, "brush.presets.importAbr", R"({"data": ")" + data + "\"}");
  EXPECT_EQ(names(), once);
  EXPECT_GT(s.tool.presets_revision, revision);
  // With "replace" false the second set is appended to the same group, and each clash is settled
  // by a number. The entry at once.size() is the first of the second set.
  const json::Value again =
      run(s, "brush.presets.importAbr", R"({"data": ")" + data + R"(", "replace": false})");
  const auto twice = names();
  ASSERT_EQ(twice.size(), 2 * once.size());
  EXPECT_EQ(twice[once.size()], once[0] + " 2");
  // The result reports the names as stored, after numbering, so a caller can find the presets by
  // them.
  EXPECT_EQ(again.find("imported")->as_array()[0].as_string(), once[0] + " 2");
  // "select" makes the first imported preset the current brush.
  run(s, "brush.presets.importAbr", R"({"data": ")" + data + R"(", "select": true, "group": "Sel"})");
  EXPECT_NE(s.brush, nullptr);
  // A refusal of the reader is the command's.
  EXPECT_NE(run_error(s, "brush.presets.importAbr", R"({"data": "AAAA"})")
                .find("invalid parameters for `brush.presets.importAbr`: "),
            std::string::npos);
}

TEST(PresetImportCmds, AbrGroupsKeepBuiltInsAndImportBesideARunningJob) {
  const std::vector<std::uint8_t> bytes = library("abr_v1");
  const std::string data = data_of(bytes);
  const TempDir dir("abr_import");
  const std::string soft = (dir.path() / "Soft.abr").string();
  // The raw library bytes go to disk unchanged, so the import by path reads the same library as
  // the one by data.
  std::ofstream(soft, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  Session s;
  // The group: the file's name from a path, trimmed when given, refused when blank or no text.
  EXPECT_EQ(
      run(s, "brush.presets.importAbr", R"({"path": ")" + soft + "\"}").find("group")->as_string(),
      "Soft");
  EXPECT_EQ(run(s, "brush.presets.importAbr", R"({"data": ")" + data + R"(", "group": "  Inks  "})")
                .find("group")
                ->as_string(),
            "Inks");
  for (const char* group : {R"("   ")", "7"})
    EXPECT_EQ(run_error(s, "brush.presets.importAbr",
                        R"({"data": ")" + data + R"(", "group": )" + group + "}"),
              error_of("brush.presets.importAbr", "`group` must be a non-empty string"))
        << group;

  // A built-in preset of the group stays where it is when the group is replaced, and the
  // imported preset of its name is numbered.
  Session b;
  // The first import only serves to learn a name that the library really contains, which the
  // built-in preset below then takes.
  const json::Value first = run(b, "brush.presets.importAbr", R"({"data": ")" + data + "\"}");
  const std::string name = first.find("imported")->as_array()[0].as_string();
  edit_menu_cmds::Presets presets = edit_menu_cmds::presets_of(b);
  BrushPreset builtin;
  builtin.name = name;
  builtin.group = "Imported Brushes";
  builtin.builtin = true;
  // Placed at the front, so that its position can be tested after the import as well as its
  // contents.
  presets.brushes.insert(presets.brushes.begin(), builtin);
  edit_menu_cmds::set_presets(b, std::move(presets));
  // Replacing removes the presets of the earlier import but not the built-in one. Its name is
  // still taken, so the imported preset becomes number 2.
  const json::Value again = run(b, "brush.presets.importAbr", R"({"data": ")" + data + "\"}");
  EXPECT_EQ(again.find("imported")->as_array()[0].as_string(), name + " 2");
  const auto& list = edit_menu_cmds::presets_of(b).brushes;
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), builtin);
  // The group holds the built-in preset and one set of imports. A higher count would mean that the
  // earlier import had survived the replacement.
  EXPECT_EQ(std::count_if(list.begin(), list.end(),
                          [](const BrushPreset& p) { return p.group == "Imported Brushes"; }),
            std::ptrdiff_t(1 + again.find("count")->as_uint()));

  // While a job works on the active document, brush and gradient imports still run; the style
  // import, which is refused like other changing commands, waits.
  s.add_document(small_document(64, 48), std::nullopt);
  run(s, "select.rect", R"({"x": 10, "y": 10, "width": 8, "height": 8})");
  // The command must really hand back a Job. If it finished at once, the imports below would run
  // in an idle session and the test would show nothing.
  auto started = s.dispatch("paint.contentAwareMove", parse(R"({"offset": [20, 10]})"), true);
  ASSERT_TRUE(started.has_value()) << error_text(started);
  ASSERT_TRUE(std::holds_alternative<Job>(*started));
  EXPECT_TRUE(s.execute("brush.presets.importAbr", parse(R"({"data": ")" + data + "\"}")));
  EXPECT_TRUE(s.execute("gradient.presets.importGrd",
                        parse(R"({"data": ")" + data_of(grd_library()) + "\"}")));
  // The style import uses a readable library, so the refusal comes from the running job and not
  // from the data.
  EXPECT_NE(run_error(s, "style.presets.importAsl",
                      R"({"data": ")" + data_of(library("asl_one_style")) + "\"}")
                .find("is still running"),
            std::string::npos);
  // The job is cancelled, waited for and polled so that it is over before the session goes out of
  // scope. How it ended does not matter here, hence the discarded results.
  const JobId id = std::get<Job>(*started).id;
  (void)s.cancel_job(id);
  (void)s.wait_job(id);
  s.poll_jobs();
}

// The style import follows the same rules as the gradient import: a default group name when only
// data is given, and a second import that replaces the group instead of adding one.
TEST(PresetImportCmds, AslImportWithItsGroup) {
  const std::string data = data_of(library("asl_one_style"));
  Session s;
  const json::Value r = run(s, "style.presets.importAsl", R"({"data": ")" + data + "\"}");
  EXPECT_EQ(r.find("group")->as_string(), "Imported Styles");
  EXPECT_EQ(r.find("count")->as_uint(), 1u);
  EXPECT_EQ(s.preset_state->styles.back().name, "Imported Styles");
  EXPECT_EQ(s.preset_state->styles.back().items.size(), 1u);
  const std::size_t groups = s.preset_state->styles.size();
  run(s, "style.presets.importAsl", R"({"data": ")" + data + "\"}");
  EXPECT_EQ(s.preset_state->styles.size(), groups);
}

}  // namespace
}  // namespace preset_import_cmds_test
}  // namespace corvanthel_engine
