// The Image Size and Canvas Size dialogs: the byte counts, the seven units both ways, the
// linked proportions, the resolution and resampling rules and the relative mode as exact
// computations, and both dialogs driven on the null backend through to their commands.
#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/sizing.hpp"
#include "widget_fixture.hpp"

namespace sizing_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

json::Object fields_of(std::string_view text) { return parse(text).as_object(); }

TEST(Sizing, HumanBytes) {
  struct Case {
    double bytes;
    const char* text;
  };
  const Case cases[] = {
      {1610612736.0, "1.50G"},
      {1073741824.0, "1.00G"},
      {1073741823.0, "1024.0M"},
      {3145728.0, "3.0M"},
      {1048576.0, "1.0M"},
      {1048575.0, "1024K"},
      {2048.0, "2K"},
      {100.0, "1K"},
      {0.0, "1K"},
      {4000.0 * 3000 * 3, "34.3M"},
      {1000.0 * 1000 * 4, "3.8M"},
      {1000.0 * 1000 * 3, "2.9M"},
  };
  for (const Case& c : cases) EXPECT_EQ(sizing::human_bytes(c.bytes), c.text) << c.bytes;
}

TEST(Sizing, SevenUnitsBothWays) {
  const std::vector<std::pair<std::string_view, std::string_view>> expected = {
      {"px", "Pixels"},      {"percent", "Percent"}, {"in", "Inches"}, {"cm", "Centimeters"},
      {"mm", "Millimeters"}, {"pt", "Points"},       {"pica", "Picas"}};
  std::vector<std::pair<std::string_view, std::string_view>> table;
  for (const auto& u : sizing::units()) table.emplace_back(u.code, u.label);
  EXPECT_EQ(table, expected);

  // 600 pixels of a 1234-pixel-wide document at 300 pixels per inch.
  struct Case {
    const char* unit;
    double shown;    // of 600 pixels
    double entered;  // a value typed
    double stored;   // the pixels it stores
  };
  const Case cases[] = {
      {"px", 600, 1000.5, 1001},
      {"px", 600, -2.5, -3},
      {"percent", 600.0 / 1234 * 100, 50, 617},
      {"in", 2, 2, 600},
      {"in", 2, 0.125, 37.5},  // no rounding outside pixels
      {"cm", 5.08, 2.54, 300},
      {"mm", 50.8, 25.4, 300},
      {"pt", 144, 72, 300},
      {"pica", 12, 6, 300},
      {"furlong", 600, 7.25, 7.25},
  };
  for (const Case& c : cases) {
    json::Object f = fields_of(R"({"width": 600, "__origW": 1234, "resolution": 300})");
    f.insert_or_assign("__unit", c.unit);
    EXPECT_NEAR(sizing::shown(f, "width", "__origW"), c.shown, 1e-9) << c.unit;
    EXPECT_NEAR(sizing::pixels(f, c.entered, "__origW"), c.stored, 1e-9) << c.unit;
  }
  // Without "resolution" the starting one counts; below 1 divides as 1, multiplies as it is.
  const json::Object start = fields_of(R"({"width": 600, "__unit": "in", "__origRes": 150})");
  EXPECT_DOUBLE_EQ(sizing::shown(start, "width", "__origW"), 4);
  const json::Object low = fields_of(R"({"width": 6, "__unit": "in", "resolution": 0.5})");
  EXPECT_DOUBLE_EQ(sizing::shown(low, "width", "__origW"), 6);
  EXPECT_DOUBLE_EQ(sizing::pixels(low, 6, "__origW"), 3);
  // The percent reference is the starting size, also after the width changed.
  const json::Object changed = fields_of(R"({"width": 617, "__unit": "percent", "__origW": 1234})");
  EXPECT_DOUBLE_EQ(sizing::shown(changed, "width", "__origW"), 50);
}

TEST(Sizing, LinkedProportionsWhileConstrainedAndResampling) {
  struct Case {
    const char* what;
    const char* before;
    bool width_edited, height_edited;
    const char* width;
    const char* height;
  };
  const char* base =
      R"("__origW": 4000, "__origH": 3000, "__constrain": true, "resample": "bicubic")";
  const Case cases[] = {
      {"4000 x 3000 at width 1000", R"("width": 1000, "height": 3000)", true, false, "1000",
       "750.0"},
      {"height 1500", R"("width": 4000, "height": 1500)", false, true, "2000.0", "1500"},
      {"width 0 gives height 1", R"("width": 0, "height": 3000)", true, false, "0", "1.0"},
      {"width first when both", R"("width": 2000, "height": 7)", true, true, "2000", "1500.0"},
      {"half away from zero", R"("width": 2, "height": 3000)", true, false, "2", "2.0"},
  };
  for (const Case& c : cases) {
    json::Object f = fields_of(std::string("{") + base + ", " + c.before + "}");
    sizing::follow_proportions(f, c.width_edited, c.height_edited);
    EXPECT_EQ(json::write_compact(*f.find("width")), c.width) << c.what;
    EXPECT_EQ(json::write_compact(*f.find("height")), c.height) << c.what;
  }
  for (const char* off : {R"({"__origW": 4000, "__origH": 3000, "__constrain": false,
                              "width": 1000, "height": 3000})",
                          R"({"__origW": 4000, "__origH": 3000, "resample": "none",
                              "width": 1000, "height": 3000})"}) {
    json::Object f = fields_of(off);
    sizing::follow_proportions(f, true, false);
    EXPECT_EQ(f.find("height")->as_uint(), 3000u) << off;
  }
  // No starting size divides as 1.
  json::Object zero = fields_of(R"({"width": 5, "height": 1, "__origH": 2})");
  sizing::follow_proportions(zero, true, false);
  EXPECT_EQ(json::write_compact(*zero.find("height")), "10.0");
}

TEST(Sizing, ResolutionResamplingAndRelativeEdits) {
  json::Object f = fields_of(
      R"({"__origW": 800, "__origH": 600, "width": 400, "height": 300, "resolution": 72,
          "resample": "bicubic"})");
  sizing::set_resolution(f, 300);  // resampling: the pixels stay
  EXPECT_EQ(f.find("width")->as_uint(), 400u);
  EXPECT_EQ(f.find("resolution")->as_float(), 300);
  sizing::set_resample(f, false);  // off: the starting size back
  EXPECT_EQ(f.find("resample")->as_string(), "none");
  EXPECT_EQ(f.find("width")->as_uint(), 800u);
  EXPECT_EQ(f.find("height")->as_uint(), 600u);
  f.insert_or_assign("width", 123);
  sizing::set_resolution(
      f, 0.25);  // without resampling the size returns, the resolution is at least 1
  EXPECT_EQ(f.find("width")->as_uint(), 800u);
  EXPECT_EQ(f.find("resolution")->as_float(), 1);
  sizing::set_resolution(f, std::nan(""));
  EXPECT_TRUE(f.find("resolution")->is_null());
  sizing::set_resample(f, true);
  EXPECT_EQ(f.find("resample")->as_string(), "bicubic");

  json::Object c = fields_of(R"({"__origW": 800, "__origH": 600, "width": 800, "height": 600})");
  sizing::set_relative(c, true);
  EXPECT_EQ(json::write_compact(json::Value(c)),
            R"({"__origH":600,"__origW":800,"height":0.0,"relative":true,"width":0.0})");
  c.insert_or_assign("width", -100);
  sizing::set_relative(c, false);
  EXPECT_EQ(c.find("width")->as_float(), 700);
  json::Object absent = fields_of(R"({"__origW": 8, "__origH": 6})");
  sizing::set_relative(absent, true);
  EXPECT_EQ(absent.find("width")->as_float(), -8);
}

// A document of `w` × `h` whose bottom layer has the given pixel format.
std::size_t add_layered(Harness& h, std::uint32_t w, std::uint32_t hgt,
                        corvanthel_color::PixelFormat format, float resolution = 72.0f) {
  corvanthel_doc::Document doc("Sized", w, hgt, format.mode, format.sample);
  doc.resolution_dpi = resolution;
  (void)doc.insert_above(std::nullopt,
                         corvanthel_doc::Layer("Pixels", corvanthel_doc::LayerContent::raster(
                                                             corvanthel_raster::Surface(format))));
  const std::size_t at = h.app.engine.add_document(std::move(doc), std::nullopt);
  h.app.sync_views();
  return at;
}

TEST(Sizing, OpenFillsTheFormFromTheDocumentAndThePreferences) {
  using corvanthel_color::ColorMode;
  using corvanthel_color::SampleType;
  Harness h;
  EXPECT_FALSE(sizing::open(h.app, "image.imageSize"));
  const CommandResult none =
      menus::invoke(h.app, h.backend.ctx(), "image.imageSize", json::Object{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no document");

  add_layered(h, 1000, 1000, {ColorMode::Rgb, SampleType::U8, true}, 300.0f);
  h.app.engine.prefs.units_and_rulers.rulers = corvanthel_engine::prefs::Unit::Inches;
  const auto image = sizing::open(h.app, "image.imageSize");
  ASSERT_TRUE(image);
  EXPECT_EQ(json::write_compact(json::Value(h.app.ui_state.dialogs.back().fields)),
            R"({"__bytesPerPixel":4,"__command":"image.imageSize","__constrain":true,)"
            R"("__label":"Image Size…","__origH":1000,"__origRes":300.0,"__origW":1000,)"
            R"("__sizing":true,"__unit":"in","height":1000,"resample":"bicubic",)"
            R"("resolution":300.0,"width":1000})");
  const auto canvas = sizing::open(h.app, "image.canvasSize");
  ASSERT_TRUE(canvas);
  const json::Object& c = h.app.ui_state.dialogs.back().fields;
  EXPECT_EQ(c.find("anchor")->as_string(), "center");
  EXPECT_EQ(c.find("extensionColor")->as_string(), "background");
  EXPECT_FALSE(c.find("relative")->as_bool());
  EXPECT_FALSE(c.contains("resolution"));

  // Bytes per pixel of the bottom layer's format; the ruler unit and the interpolation as the
  // form's codes.
  struct Format {
    corvanthel_color::PixelFormat format;
    std::uint64_t bytes;
  };
  const Format formats[] = {{{ColorMode::Rgb, SampleType::U8, false}, 3},
                            {{ColorMode::Grayscale, SampleType::U16, true}, 4},
                            {{ColorMode::Cmyk, SampleType::F32, true}, 20},
                            {{ColorMode::Lab, SampleType::U16, false}, 6}};
  for (const Format& f : formats) {
    Harness each;
    add_layered(each, 8, 8, f.format);
    ASSERT_TRUE(sizing::open(each.app, "image.imageSize"));
    EXPECT_EQ(each.app.ui_state.dialogs.back().fields.find("__bytesPerPixel")->as_uint(), f.bytes);
  }
  using corvanthel_engine::prefs::Interpolation;
  using corvanthel_engine::prefs::Unit;
  const std::pair<Interpolation, const char*> methods[] = {
      {Interpolation::BicubicAutomatic, "bicubic"},
      {Interpolation::NearestNeighbor, "nearest"},
      {Interpolation::Bilinear, "bilinear"},
      {Interpolation::Bicubic, "bicubic"},
      {Interpolation::BicubicSmoother, "bicubic"},
      {Interpolation::BicubicSharper, "lanczos"},
      {Interpolation::PreserveDetails, "preserveDetails"}};
  for (const auto& [pref, word] : methods) {
    h.app.engine.prefs.general.image_interpolation = pref;
    ASSERT_TRUE(sizing::open(h.app, "image.imageSize"));
    EXPECT_EQ(h.app.ui_state.dialogs.back().fields.find("resample")->as_string(), word);
  }
  const std::pair<Unit, const char*> rulers[] = {
      {Unit::Pixels, "px"}, {Unit::Percent, "percent"}, {Unit::Inches, "in"}, {Unit::Cm, "cm"},
      {Unit::Mm, "mm"},     {Unit::Points, "pt"},       {Unit::Picas, "pica"}};
  for (const auto& [pref, code] : rulers) {
    h.app.engine.prefs.units_and_rulers.rulers = pref;
    ASSERT_TRUE(sizing::open(h.app, "image.canvasSize"));
    EXPECT_EQ(h.app.ui_state.dialogs.back().fields.find("__unit")->as_string(), code);
  }
  // With parameters the command runs at once.
  const std::size_t open = h.app.ui_state.dialogs.size();
  ASSERT_TRUE(menus::invoke(h.app, h.backend.ctx(), "image.canvasSize",
                            parse(R"({"width": 500, "height": 400})")));
  EXPECT_EQ(h.app.ui_state.dialogs.size(), open);
  EXPECT_EQ(h.app.engine.active_doc()->doc->size.width, 500u);
}

// The application with a sizing dialog, driven by pointer and key events.
struct SizingRig {
  Harness h;
  SizingRig() {
    // The dialog's fields are found by the numbers they show: no panel may show the same ones
    // (the Properties tab shows the document's size too).
    app_fixture::without_chrome(h.app);
    h.frame();
    h.frame();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) h.frame();
  }
  void open(const char* command) {
    const CommandResult opened = menus::invoke(h.app, h.backend.ctx(), command, json::Object{});
    ASSERT_TRUE(opened) << opened.error().message;
    frames(2);
  }
  const json::Object& fields() { return h.app.ui_state.dialogs.at(0).fields; }
  std::vector<std::pair<std::string, uik::Vec2>> drawn() {
    return widget_fixture::texts(h.backend.last_output());
  }
  bool showing(std::string_view text) {
    const auto all = drawn();
    return std::ranges::any_of(all, [&](const auto& t) { return t.first == text; });
  }
  // The n-th text (0 first) drawn that reads `text`.
  std::optional<uik::Vec2> where(std::string_view text, std::size_t n = 0) {
    for (const auto& [t, pos] : drawn())
      if (t == text && n-- == 0) return pos;
    return std::nullopt;
  }
  void click_at(uik::Vec2 at) {
    h.backend.click(at, [&](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
    frames(1);
  }
  // Types into the field that shows `value` (the n-th such text), ends the edit with Tab.
  void type_into(std::string_view value, std::string_view typed, std::size_t n = 0) {
    const auto at = where(value, n);
    ASSERT_TRUE(at) << value << " not drawn";
    click_at(*at + uik::Vec2{3.0f, 5.0f});
    h.backend.key(uik::Key::A, {.command = true});
    h.backend.text(std::string(typed));
    frames(1);
    h.backend.key(uik::Key::Tab);
    // A window whose size changes is laid out once unseen before it shows again.
    frames(3);
  }
  void ok() {
    const auto at = where("OK");
    ASSERT_TRUE(at);
    click_at(*at + uik::Vec2{3.0f, 5.0f});
    frames(2);
  }
};

// The proportions of 4000 x 3000 at 1000 wide are computed above; the road runs on a document
// a tenth that size, which the sanitizer runs afford.
TEST(SizingDialog, ImageSizeToAWidthKeepsTheProportionsThroughTheCommand) {
  using corvanthel_color::ColorMode;
  using corvanthel_color::SampleType;
  SizingRig rig;
  add_layered(rig.h, 400, 300, {ColorMode::Rgb, SampleType::U8, false});
  rig.frames(2);
  rig.open("image.imageSize");
  EXPECT_TRUE(rig.showing("352K (was 352K)"));  // 400 x 300 x 3 bytes
  EXPECT_TRUE(rig.showing("400 px \u00d7 300 px"));
  rig.type_into("400", "100");
  EXPECT_EQ(rig.fields().find("width")->as_float(), 100);
  EXPECT_EQ(rig.fields().find("height")->as_float(), 75);
  EXPECT_TRUE(rig.showing("100 px \u00d7 75 px"));
  EXPECT_TRUE(rig.showing("22K (was 352K)"));
  rig.ok();
  EXPECT_TRUE(rig.h.app.ui_state.dialogs.empty());
  const auto& doc = *rig.h.app.engine.active_doc()->doc;
  EXPECT_EQ(doc.size.width, 100u);
  EXPECT_EQ(doc.size.height, 75u);
}

TEST(SizingDialog, TheReadoutOfAnRgbaDocumentAndInchesAt300) {
  using corvanthel_color::ColorMode;
  using corvanthel_color::SampleType;
  SizingRig rig;
  add_layered(rig.h, 1000, 1000, {ColorMode::Rgb, SampleType::U8, true}, 300.0f);
  rig.h.app.engine.prefs.units_and_rulers.rulers = corvanthel_engine::prefs::Unit::Inches;
  rig.frames(2);
  rig.open("image.imageSize");
  EXPECT_TRUE(rig.showing("3.8M (was 3.8M)"));
  // 1000 pixels are 3.33 inches, shown to one decimal; the resample choice off keeps the two
  // sides apart.
  rig.h.app.ui_state.dialogs.at(0).fields.insert_or_assign("resample", "none");
  rig.frames(3);
  const auto inches = rig.drawn();
  std::string shown;
  for (const auto& [t, at] : inches)
    if (t == "3.3") shown = t;
  ASSERT_FALSE(shown.empty());
  rig.type_into(shown, "2");  // the width field, the first
  EXPECT_EQ(rig.fields().find("width")->as_float(), 600);
  EXPECT_EQ(rig.fields().find("height")->as_uint(), 1000u);
  rig.type_into(shown, "0.125");  // the height field
  EXPECT_EQ(rig.fields().find("height")->as_float(), 37.5);
}

TEST(SizingDialog, CanvasSizeRelativeShrinksAndTurnsBack) {
  SizingRig rig;
  rig.h.add_document("canvas", 800, 600);
  rig.frames(2);
  rig.open("image.canvasSize");
  ASSERT_TRUE(rig.where("Relative"));
  rig.click_at(*rig.where("Relative") + uik::Vec2{-10.0f, 6.0f});
  EXPECT_TRUE(rig.fields().find("relative")->as_bool());
  EXPECT_EQ(rig.fields().find("width")->as_float(), 0);
  EXPECT_EQ(rig.fields().find("height")->as_float(), 0);
  rig.type_into("0", "-100");  // the width field
  EXPECT_EQ(rig.fields().find("width")->as_float(), -100);
  // Off shows the whole width, on again the change.
  rig.click_at(*rig.where("Relative") + uik::Vec2{-10.0f, 6.0f});
  EXPECT_EQ(rig.fields().find("width")->as_float(), 700);
  EXPECT_TRUE(rig.showing("700"));
  rig.click_at(*rig.where("Relative") + uik::Vec2{-10.0f, 6.0f});
  EXPECT_EQ(rig.fields().find("width")->as_float(), -100);
  // The anchor's right cell: the grid's third column, second row.
  rig.ok();
  ASSERT_TRUE(rig.h.app.ui_state.dialogs.empty());
  EXPECT_EQ(rig.h.app.engine.active_doc()->doc->size.width, 700u);
  EXPECT_EQ(rig.h.app.engine.active_doc()->doc->size.height, 600u);
}

TEST(SizingDialog, AHugeImageSizeIsRefusedInTheStatusLine) {
  SizingRig rig;
  rig.h.add_document("small", 64, 48);
  rig.frames(2);
  rig.open("image.imageSize");
  auto& f = rig.h.app.ui_state.dialogs.at(0).fields;
  f.insert_or_assign("__constrain", false);
  rig.frames(1);
  rig.type_into("64", "300000");
  rig.type_into("48", "300000");
  EXPECT_EQ(rig.fields().find("height")->as_float(), 300000);
  rig.ok();
  EXPECT_TRUE(rig.h.app.ui_state.dialogs.empty());
  EXPECT_EQ(rig.h.app.engine.active_doc()->doc->size.width, 64u);
  EXPECT_TRUE(rig.h.app.ui_state.status_error);
  EXPECT_FALSE(rig.h.app.ui_state.status.empty());
}

// 1000 pixels at 1 pixel per inch are 72000 points, past what the field takes in points: it
// shows its end and the stored size stays.
TEST(SizingDialog, ASizeTheFieldCannotShowStaysAsItIs) {
  SizingRig rig;
  rig.h.add_document("small", 64, 48);
  rig.frames(2);
  rig.open("image.imageSize");
  auto& f = rig.h.app.ui_state.dialogs.at(0).fields;
  f.insert_or_assign("__unit", "pt");
  f.insert_or_assign("resolution", 1);
  f.insert_or_assign("width", 1000);
  rig.frames(3);
  EXPECT_EQ(rig.fields().find("width")->as_uint(), 1000u);
  EXPECT_EQ(rig.fields().find("height")->as_uint(), 48u);
}

}  // namespace
}  // namespace sizing_test
