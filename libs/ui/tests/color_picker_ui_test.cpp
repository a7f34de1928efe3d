#include "corvanthel_ui/color_picker_ui.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "widget_fixture.hpp"

namespace color_picker_ui_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace cp = corvanthel_ui::color_picker_ui;
using Rgb3 = std::array<float, 3>;

TEST(PickerText, ParseAndWrite) {
  struct Row {
    std::string_view text;
    std::optional<std::array<int, 3>> bytes;
  };
  const Row rows[] = {
      {" ##A0b1C2 ", std::array{160, 177, 194}},
      {"#000000", std::array{0, 0, 0}},
      {"ffffff", std::array{255, 255, 255}},
      {"#abc", std::nullopt},
      {"#abcdef00", std::nullopt},
      {"abcdeg", std::nullopt},
      {"#ab cd e", std::nullopt},
      {"#\u00e9\u00e9\u00e9", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    const auto parsed = cp::parse_hex(row.text);
    ASSERT_EQ(parsed.has_value(), row.bytes.has_value()) << row.text;
    if (!parsed) continue;
    for (int i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ((*parsed)[std::size_t(i)], float((*row.bytes)[std::size_t(i)]) / 255.0f);
  }
  // Halves round away from zero; values outside 0..1 are clamped; NaN is black.
  EXPECT_EQ(cp::color_text({0.5f / 255.0f, 1.5f / 255.0f, 254.5f / 255.0f}), "#0102ff");
  EXPECT_EQ(cp::color_text({-1.0f, 2.0f, NAN}), "#00ff00");
  EXPECT_EQ(cp::color_text({127.0f / 255.0f, 128.0f / 255.0f, 1.0f}), "#7f80ff");
}

TEST(PickerColour, HsbOfRgbAndBack) {
  struct Row {
    Rgb3 rgb;
    Rgb3 hsb;
  };
  const Row rows[] = {
      {{1, 0, 0}, {0, 1, 1}},         {{1, 1, 0}, {60, 1, 1}},   {{0, 1, 0}, {120, 1, 1}},
      {{0, 0, 1}, {240, 1, 1}},       {{1, 0, 1}, {300, 1, 1}},  {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
      {{0, 0, 0}, {0, 0, 0}},         {{1, 0, 0.5f}, {330, 1, 1}},
  };
  for (const Row& row : rows) {
    const Rgb3 hsb = cp::hsb_of(row.rgb);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(hsb[std::size_t(i)], row.hsb[std::size_t(i)], 1e-4f);
    EXPECT_EQ(cp::color_text(cp::rgb_of_hsb(row.hsb)), cp::color_text(row.rgb));
  }
  // Hue wraps, negative hue too; 360 is red.
  EXPECT_EQ(cp::color_text(cp::rgb_of_hsb({360, 1, 1})), "#ff0000");
  EXPECT_EQ(cp::color_text(cp::rgb_of_hsb({-120, 1, 1})), "#0000ff");
  EXPECT_EQ(cp::color_text(cp::rgb_of_hsb({0, 0.5f, 1})), "#ff8080");
}

json::Object picker_form(std::string_view color) {
  return json::Object{{"__colorPicker", "foreground"}, {"color", std::string(color)}};
}

// What `current` shows and what `set_rgb` keeps, edit after edit.
TEST(PickerColour, StoredFieldsKeptWhileTheyGiveTheSameColour) {
  json::Object form = picker_form("#cccccc");
  // A hue typed at zero saturation stays.
  cp::set_rgb(form, cp::rgb_of_hsb({200, 0, 0.8f}), {cp::EditSource::Hsb, {200, 0, 0.8f, 0}});
  EXPECT_EQ(*form.find("__hsv"), parse("[200.0, 0.0, 0.800000011920929]"));
  EXPECT_FLOAT_EQ(cp::current(form).hsb[0], 200.0f);
  // A Lab value outside sRGB stays in the fields while "color" holds the clamped colour.
  const std::array<float, 4> lab{50, 120, -120, 0};
  const auto srgb = corvanthel_color::convert::lab_to_srgb(50, 120, -120);
  const Rgb3 clamped{std::clamp(srgb[0], 0.f, 1.f), std::clamp(srgb[1], 0.f, 1.f),
                     std::clamp(srgb[2], 0.f, 1.f)};
  cp::set_rgb(form, clamped, {cp::EditSource::Lab, lab});
  EXPECT_EQ(form.find("__hsv"), nullptr);
  EXPECT_EQ(cp::current(form).lab, (std::array<float, 3>{50, 120, -120}));
  // An RGB edit drops it.
  cp::set_rgb(form, {0.2f, 0.4f, 0.6f}, {cp::EditSource::Rgb, {}});
  EXPECT_EQ(form.find("__lab"), nullptr);
  EXPECT_EQ(*form.find("color"), json::Value("#336699"));
  // CMYK typed values stay while they give the colour; a stored list of the wrong shape is
  // ignored.
  const auto rgb = corvanthel_color::convert::cmyk_to_rgb(0.1f, 0.2f, 0.3f, 0.4f);
  cp::set_rgb(form, rgb, {cp::EditSource::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}});
  EXPECT_EQ(cp::current(form).cmyk, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
  form.insert_or_assign("__cmyk", parse("[0.1, 0.2, 0.3]"));
  EXPECT_EQ(cp::current(form).cmyk, corvanthel_color::convert::rgb_to_cmyk(
                                        cp::current(form).rgb[0], cp::current(form).rgb[1],
                                        cp::current(form).rgb[2]));
  // Stale stored values (a later "color" set by hand) are replaced by computed ones.
  form.insert_or_assign("__hsv", parse("[10, 1, 1]"));
  form.insert_or_assign("color", "#00ff00");
  EXPECT_NEAR(cp::current(form).hsb[0], 120.0f, 1e-4f);
  // Without a colour that parses: black.
  EXPECT_EQ(cp::current(json::Object{{"color", "nope"}}).rgb, (Rgb3{0, 0, 0}));
}

TEST(PickerColour, WebColoursSnapEveryEdit) {
  struct Row {
    std::string_view given;
    std::string_view stored;
  };
  const Row rows[] = {{"#7f7f7f", "#666666"}, {"#808080", "#999999"}, {"#ff0000", "#ff0000"},
                      {"#191919", "#000000"}, {"#1a1a1a", "#333333"}, {"#e6e6e6", "#ffffff"}};
  for (const Row& row : rows) {
    json::Object form = picker_form("#000000");
    form.insert_or_assign("__webOnly", true);
    cp::set_rgb(form, *cp::parse_hex(row.given), {cp::EditSource::Hsb, {1, 2, 3, 4}});
    EXPECT_EQ(*form.find("color"), json::Value(std::string(row.stored))) << row.given;
    EXPECT_EQ(form.find("__hsv"), nullptr);
  }
}

// The picker's Lab against Little CMS's sRGB and Lab D50 (relative colorimetric).
TEST(PickerColour, LabAgreesWithLittleCms) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  cmsHTRANSFORM to_rgb = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  ASSERT_NE(to_lab, nullptr);
  ASSERT_NE(to_rgb, nullptr);
  double worst = 0.0;
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51) {
        const Rgb3 rgb{r / 255.0f, g / 255.0f, b / 255.0f};
        const cp::PickerColor c = cp::current(picker_form(cp::color_text(rgb)));
        const double in[3] = {rgb[0], rgb[1], rgb[2]};
        cmsCIELab want;
        cmsDoTransform(to_lab, in, &want, 1);
        const double de = std::hypot(c.lab[0] - want.L, c.lab[1] - want.a, c.lab[2] - want.b);
        worst = std::max(worst, de);
        // Back: the picker's Lab edit lands on the colour Little CMS gives for that Lab.
        double back[3];
        cmsDoTransform(to_rgb, &want, back, 1);
        const auto ours = corvanthel_color::convert::lab_to_srgb(float(want.L), float(want.a),
                                                                 float(want.b));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(ours[std::size_t(i)], back[i], 0.004) << r << g << b;
      }
  EXPECT_LT(worst, 0.5);
  cmsDeleteTransform(to_lab);
  cmsDeleteTransform(to_rgb);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
}

TEST(PickerColour, FieldColoursByMode) {
  struct Row {
    std::string_view mode;
    float strip, x, y;
    std::string_view color;
  };
  const Row rows[] = {
      {"h", 0.0f, 1.0f, 0.0f, "#ff0000"},  {"h", 1.0f / 3, 1.0f, 0.0f, "#00ff00"},
      {"h", 0.5f, 0.3f, 1.0f, "#000000"},  {"s", 1.0f, 0.0f, 0.0f, "#ff0000"},
      {"v", 1.0f, 0.0f, 1.0f, "#ffffff"},  {"r", 1.0f, 0.0f, 1.0f, "#ff0000"},
      {"g", 0.2f, 1.0f, 0.0f, "#ff33ff"},  {"b", 0.0f, 1.0f, 1.0f, "#ff0000"},
      {"labA", 0.0f, 1.0f, 0.0f, "#ff0000"},  // not a field colour mode: the "h" colour
  };
  for (const Row& row : rows)
    EXPECT_EQ(cp::color_text(cp::field_color(row.mode, row.strip, row.x, row.y)), row.color)
        << row.mode;
}

// The field filled at once matches the textbook HSV conversion point by point (within one step
// of 8 bits) for hues in every sector and at the ends, and the per-point colour in the other
// modes; a buffer too short for the grid takes whole rows only.
TEST(PickerColour, FieldFilledAtOnceMatchesEachPoint) {
  const auto hsv = [](float h, float s, float v) {
    const float h6 = std::fmod(h, 1.0f) * 6.0f;
    const int sector = int(h6) % 6;
    const float f = h6 - std::floor(h6);
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
      case 0: return std::array{v, t, p};
      case 1: return std::array{q, v, p};
      case 2: return std::array{p, v, t};
      case 3: return std::array{p, q, v};
      case 4: return std::array{t, p, v};
      default: return std::array{v, p, q};
    }
  };
  constexpr std::size_t kN = 17;
  constexpr float kStep = 1.0f / 16;
  std::vector<std::uint8_t> got(kN * kN * 3);
  for (const float hue : {0.0f, 0.1f, 0.3f, 0.45f, 0.6f, 0.75f, 0.95f, 1.0f}) {
    cp::field_rgb8("h", hue, {kN, kN}, kStep, got);
    for (std::size_t j = 0; j < kN; ++j)
      for (std::size_t i = 0; i < kN; ++i) {
        const auto want = hsv(hue, float(i) * kStep, 1.0f - float(j) * kStep);
        for (std::size_t ch = 0; ch < 3; ++ch)
          ASSERT_NEAR(got[(j * kN + i) * 3 + ch], want[ch] * 255.0f, 1.0f)
              << hue << " at " << i << "," << j;
      }
  }
  for (const std::string_view mode : {"s", "v", "r", "g", "b", "labL"}) {
    cp::field_rgb8(mode, 0.4f, {kN, kN}, kStep, got);
    for (std::size_t j = 0; j < kN; ++j)
      for (std::size_t i = 0; i < kN; ++i) {
        const auto want = cp::field_color(mode, 0.4f, float(i) * kStep, float(j) * kStep);
        for (std::size_t ch = 0; ch < 3; ++ch)
          ASSERT_NEAR(got[(j * kN + i) * 3 + ch], want[ch] * 255.0f, 0.5f + 1e-3f) << mode;
      }
  }
  std::vector<std::uint8_t> short_buffer(kN * 3 * 2 + 5, 7);
  cp::field_rgb8("h", 0.0f, {kN, kN}, kStep, short_buffer);
  EXPECT_EQ(short_buffer[0], 255);  // white at the top left
  EXPECT_TRUE(std::all_of(short_buffer.end() - 5, short_buffer.end(),
                          [](std::uint8_t b) { return b == 7; }));
}

// Opening, confirming, sampling and `top`.
TEST(PickerDialog, OpenConfirmSampleAndTop) {
  Harness h;
  std::vector<std::pair<std::string, json::Value>> sent;
  h.app.command_hook = [&](std::string_view id, const json::Value& params) {
    sent.emplace_back(std::string(id), params);
  };
  const auto fg = cp::open(h.app, "foreground");
  ASSERT_EQ(cp::top(h.app), std::optional<std::uint64_t>(fg));
  const json::Object& form = h.app.ui_state.dialogs.back().fields;
  EXPECT_EQ(*form.find("__label"), json::Value("Color Picker (Foreground Color)"));
  EXPECT_EQ(*form.find("__mode"), json::Value("h"));
  EXPECT_EQ(*form.find("__webOnly"), json::Value(false));
  EXPECT_EQ(*form.find("color"), *form.find("__orig"));
  // A later dialog takes the top.
  const auto other = h.app.ui_state.open_dialog(DialogKind::About, {});
  EXPECT_EQ(cp::top(h.app), std::nullopt);
  std::erase_if(h.app.ui_state.dialogs, [&](const Dialog& d) { return d.id == other; });
  // Sampling: a press on the document lands in the topmost picker; web colours snap.
  h.add_document("grey");
  ASSERT_TRUE(h.app.run("edit.fill", json::Object{{"color", json::Array{127.0 / 255, 127.0 / 255,
                                                                         127.0 / 255}}}));
  cp::sample_at(h.app, 3, 3);
  EXPECT_EQ(*h.app.ui_state.dialogs.back().fields.find("color"), json::Value("#7f7f7f"));
  h.app.ui_state.dialogs.back().fields.insert_or_assign("__webOnly", true);
  cp::sample_at(h.app, 3, 3);
  EXPECT_EQ(*h.app.ui_state.dialogs.back().fields.find("color"), json::Value("#666666"));
  cp::sample_at(h.app, -5, 3);  // off the image: nothing
  cp::sample_at(h.app, NAN, 3);
  EXPECT_EQ(*h.app.ui_state.dialogs.back().fields.find("color"), json::Value("#666666"));
  // Confirming the foreground picker sets the foreground with one key.
  sent.clear();
  ASSERT_TRUE(dialogs::confirm(h.app, fg));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "tools.setColors");
  EXPECT_EQ(sent[0].second, parse(R"({"foreground": "#666666"})"));
  EXPECT_NEAR(h.app.engine.tool.foreground[0], 0.4f, 1e-6f);
  EXPECT_EQ(cp::top(h.app), std::nullopt);
  // The background picker sends only "background".
  const auto bg = cp::open(h.app, "background");
  EXPECT_EQ(*h.app.ui_state.dialogs.back().fields.find("__label"),
            json::Value("Color Picker (Background Color)"));
  h.app.ui_state.dialogs.back().fields.insert_or_assign("color", "#102030");
  sent.clear();
  ASSERT_TRUE(dialogs::confirm(h.app, bg));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, parse(R"({"background": "#102030"})"));
  // A command's picker runs its command with the colour added.
  const auto cmd = cp::open_for_command(h.app.ui_state, "Color Picker (Stop Color)", {1, 0, 0},
                                        "tools.setColors", json::Object{{"background", "#ffffff"},
                                                                        {"color", "#000000"}});
  sent.clear();
  (void)dialogs::confirm(h.app, cmd);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "tools.setColors");
  EXPECT_EQ(sent[0].second, parse(R"({"background": "#ffffff", "color": "#ff0000"})"));
  // A form without a colour confirms black.
  json::Object bare{{"__colorPicker", "foreground"}};
  sent.clear();
  (void)cp::confirm(h.app, bare);
  EXPECT_EQ(sent.at(0).second, parse(R"({"foreground": "#000000"})"));
}

TEST(PickerDialog, ControlOpensAndPointerSamples) {
  Harness h;
  h.add_document("grey");
  ASSERT_TRUE(h.app.run("edit.fill", json::Object{{"color", json::Array{0.2, 0.4, 0.6}}}));
  const json::Value opened = h.call("ui.dialog.open", parse(R"({"dialog": "colorPicker"})"));
  ASSERT_TRUE(opened.find("result") && opened.find("result")->find("dialog")) << json::write_compact(opened);
  const json::Value background =
      h.call("ui.dialog.open", parse(R"({"kind": "ColorPicker", "target": "background"})"));
  ASSERT_TRUE(background.find("result"));
  EXPECT_EQ(*h.app.ui_state.dialogs.back().fields.find("__colorPicker"),
            json::Value("background"));
  const std::size_t layers = h.app.engine.active_doc()->doc->layers.size();
  const json::Value pointed = h.call(
      "ui.pointer",
      parse(R"({"events": [{"x": 4, "y": 4, "kind": "down"}, {"x": 5, "y": 5}, {"x": 6, "y": 6, "kind": "up"}]})"));
  EXPECT_EQ(*pointed.find("ok"), json::Value(true)) << json::write_compact(pointed);
  EXPECT_EQ(*h.app.ui_state.dialogs.back().fields.find("color"), json::Value("#336699"));
  // The canvas saw nothing: no stroke or layer came of the events.
  EXPECT_EQ(h.app.engine.active_doc()->doc->layers.size(), layers);
  EXPECT_FALSE(h.app.gestures.drag);
}

}  // namespace

namespace {

namespace uik = corvanthel_uikit;

// The picker's body alone in a region at the origin: the field is (0, 0)–(256, 256), the strip
// (264, 0)–(284, 256) and the swatch (324, 20)–(388, 96).
struct BodyRig {
  widget_fixture::Backend b;
  json::Object form;
  explicit BodyRig(std::string_view color, std::string_view mode = "h") {
    uik::install_image_loaders(b.ctx());
    form = cp_form(color);
    form.insert_or_assign("__orig", "#102030");
    form.insert_or_assign("__mode", std::string(mode));
    frame();
  }
  static json::Object cp_form(std::string_view color) {
    return json::Object{{"__colorPicker", "foreground"}, {"color", std::string(color)}};
  }
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region(uik::Rect{{0, 0}, {620, 420}},
                                     [this](uik::Ui& ui) { cp::body(ui, form); });
  }
  void frame() { b.frame(draw()); }
  void click(uik::Vec2 at) {
    b.click(at, draw());
    frame();
  }
  std::string color() const { return form.find("color")->as_string(); }
};

TEST(PickerBody, FieldStripSwatchAndWebBox) {
  {
    BodyRig r("#ff0000");
    r.click({255.5f, 0.5f});  // top right: saturation and brightness 1 at the strip's hue
    EXPECT_EQ(r.color(), "#ff0000");
    const auto hsv = *r.form.find("__hsv");
    EXPECT_NEAR(hsv.as_array()[1].as_float(), 1.0, 0.01);
    EXPECT_NEAR(hsv.as_array()[2].as_float(), 1.0, 0.01);
    r.click({100.0f, 255.9f});  // the bottom row is black whatever the column
    EXPECT_EQ(r.color(), "#000000");
  }
  {
    BodyRig r("#00ff00");
    r.click({274.0f, 0.0f});  // the strip's top edge: hue 360, red
    EXPECT_EQ(r.color(), "#ff0000");
    EXPECT_NEAR(r.form.find("__hsv")->as_array()[0].as_float(), 360.0, 0.5);
  }
  {
    // Lab L at 50: a press at the field's top left stores (50, -128, 127), clamped in sRGB.
    BodyRig r(cp::color_text(corvanthel_color::convert::lab_to_srgb(50, 0, 0)), "labL");
    r.form.insert_or_assign("__lab", parse("[50, 0, 0]"));
    r.frame();
    r.click({0.2f, 0.2f});
    const auto lab = *r.form.find("__lab");
    EXPECT_NEAR(lab.as_array()[0].as_float(), 50.0, 0.5);
    EXPECT_NEAR(lab.as_array()[1].as_float(), -128.0, 0.5);
    EXPECT_NEAR(lab.as_array()[2].as_float(), 127.0, 0.5);
  }
  {
    // The lower swatch restores the opening colour and drops the stored fields.
    BodyRig r("#ff0000");
    r.form.insert_or_assign("__cmyk", parse("[0, 1, 1, 0]"));
    r.click({356.0f, 85.0f});
    EXPECT_EQ(r.color(), "#102030");
    EXPECT_EQ(r.form.find("__cmyk"), nullptr);
  }
  {
    // "Only Web Colors" snaps the colour at once.
    BodyRig r("#7f7f7f");
    const auto texts = widget_fixture::texts(r.b.last_output());
    const auto box = std::ranges::find(texts, std::string("Only Web Colors"),
                                       [](const auto& t) { return t.first; });
    ASSERT_NE(box, texts.end());
    r.click(box->second + uik::Vec2{4, 6});
    EXPECT_EQ(*r.form.find("__webOnly"), json::Value(true));
    EXPECT_EQ(r.color(), "#666666");
  }
}

}  // namespace
}  // namespace color_picker_ui_test
