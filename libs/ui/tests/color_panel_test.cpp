// The Color and Swatches tabs: the colour model against Python's colorsys over linear values,
// the labels, the palette, and the field, strip and swatches driven by pointer events.
#include "corvanthel_ui/color_panel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app_fixture.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/dock_column.hpp"
#include "corvanthel_ui/state.hpp"
#include "widget_fixture.hpp"

namespace color_panel_test {
namespace {

using namespace corvanthel_ui;
using namespace corvanthel_ui::panels;
namespace uik = corvanthel_uikit;

TEST(ColorModel, HsvOfTheLinearBytesAsColorsysHasThem) {
  struct Case {
    std::array<float, 3> rgb;
    std::array<double, 3> hsv;  // colorsys.rgb_to_hsv of the bytes decoded by the sRGB curve
  };
  const Case cases[] = {
      {{0.5f, 0.25f, 1}, {0.695580925, 0.948730542, 1}},
      {{1, 0, 0}, {0, 1, 1}},
      {{0.2f, 0.6f, 0.4f}, {0.391584251, 0.896075651, 0.318546778}},
      {{0.9f, 0.9f, 0.1f}, {0.166666667, 0.986945722, 0.79129794}},
      {{0.5f, 0.5f, 0.5f}, {0, 0, 0.2158605}},
      {{0, 0, 0}, {0, 0, 0}},
      {{2, -1, 0.5f}, {0.96402325, 1, 1}},
      {{0.03f, 0.02f, 0.01f}, {0.0666666667, 0.625, 0.00242821587}},
      {{0.1f, 0.3f, 0.95f}, {0.654534292, 0.988366309, 0.887923118}},
      {{0.7f, 0.2f, 0.5f}, {0.927075237, 0.926562088, 0.450785783}},
  };
  for (const Case& c : cases) {
    const Hsva got = srgb_hsva({c.rgb[0], c.rgb[1], c.rgb[2], 0.3f});
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_NEAR(got[i], c.hsv[i], 2e-6) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2];
    EXPECT_EQ(got[3], 1.0f);
  }
}

TEST(ColorModel, EveryByteColourComesBackFromItsHsv) {
  // Through the field's model and back, every grey and a lattice of colours keep their bytes.
  int worst = 0;
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 17) {
        const std::array<float, 4> c{float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1};
        const Hsva h = srgb_hsva(c);
        const Rgb8 back = hsv_bytes(h[0], h[1], h[2]);
        worst =
            std::max({worst, std::abs(back[0] - r), std::abs(back[1] - g), std::abs(back[2] - b)});
      }
  EXPECT_LE(worst, 1);
  const Hsva h = srgb_hsva({0.5f, 0.25f, 1, 1});
  const Rgb8 bytes = hsv_bytes(h[0], h[1], h[2]);
  EXPECT_EQ(bytes, (Rgb8{128, 64, 255}));
  EXPECT_EQ(hex_text(bytes), "#8040FF");
  EXPECT_EQ(decimal_text(bytes), "R 128  G 64  B 255");
  EXPECT_EQ(hex_text({0, 10, 171}), "#000AAB");
  // Hue 1 is red, as hue 0.
  EXPECT_EQ(hsv_bytes(1.0f, 1.0f, 1.0f), (Rgb8{255, 0, 0}));
  EXPECT_EQ(hsv_bytes(2.0f / 3.0f, 1.0f, 1.0f), (Rgb8{0, 0, 255}));
}

TEST(Swatches, TheFortyColoursInRows) {
  const char* rows[4][10] = {{"#000000", "#1A1A1A", "#333333", "#4D4D4D", "#666666", "#808080",
                              "#999999", "#B3B3B3", "#CCCCCC", "#FFFFFF"},
                             {"#EC8080", "#F4B084", "#FAE080", "#D6F080", "#96E896", "#80E8C8",
                              "#80DCF0", "#80B0F4", "#A890F4", "#E890E8"},
                             {"#E62828", "#F5781E", "#FAD21E", "#A0DC28", "#28C850", "#1EC8AA",
                              "#1EAAE6", "#2864E6", "#7846DC", "#D232B4"},
                             {"#781414", "#823C0A", "#826E0A", "#507814", "#146428", "#0A645A",
                              "#0A5078", "#143278", "#3C1E6E", "#6E145A"}};
  const auto palette = swatch_palette();
  ASSERT_EQ(palette.size(), 40u);
  for (std::size_t k = 0; k < 40; ++k) EXPECT_EQ(hex_text(palette[k]), rows[k / 10][k % 10]) << k;
}

// A tab drawn alone at (500, 100) in a 272-point column, through the dock's table of bodies.
struct ColorFrame {
  app_fixture::Harness h;
  std::uint32_t tab;
  explicit ColorFrame(std::uint32_t t) : tab(t) { h.frame(); }
  static constexpr uik::Rect kArea = uik::Rect{{500.0f, 100.0f}, {772.0f, 500.0f}};
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region(
        kArea, [this](uik::Ui& ui) { dock_body(h.app, ui, dock::Group::Color, tab); });
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output())) out.push_back(t);
    return out;
  }
  // The field: right of the 38-point chip column and 8 points of spacing, W − 68 wide.
  static constexpr uik::Rect kField =
      uik::Rect::from_min_size({500.0f + 46.0f, 100.0f}, {272.0f - 68.0f, kColorFieldHeight});
  static constexpr float kStripX = kField.max.x + 8.0f + 7.0f;
};

TEST(ColorTab, BlackFromBlueKeepsItsHueAndTheRightEdgeGivesBlueAgain) {
  ColorFrame f(0);
  f.h.app.engine.tool.foreground = {0, 0, 1, 1};
  f.h.backend.frame(f.draw());
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"#0000FF", "R 0  G 0  B 255"}));
  // Down to the bottom edge: black.
  f.h.backend.drag(ColorFrame::kField.center(), {ColorFrame::kField.max.x, 700.0f}, f.draw());
  EXPECT_EQ(f.h.app.engine.tool.foreground, (std::array<float, 4>{0, 0, 0, 1}));
  // The field still shows blue at its top right corner: its last vertex of the top row.
  f.h.backend.frame(f.draw());
  bool blue_corner = false;
  for (const auto& c : f.h.backend.last_output().shapes)
    if (const auto* m = std::get_if<uik::shape::MeshShape>(&c.shape.v);
        m && m->mesh->vertices.size() == 17 * 17)
      blue_corner = m->mesh->vertices[16].color == uik::Color32::from_rgb(0, 0, 255);
  EXPECT_TRUE(blue_corner);
  // Up along the right edge to the top: pure blue again.
  f.h.backend.drag({ColorFrame::kField.max.x - 0.5f, ColorFrame::kField.max.y - 2.0f},
                   {ColorFrame::kField.max.x + 30.0f, 0.0f}, f.draw());
  EXPECT_EQ(f.h.app.engine.tool.foreground, (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(ColorTab, TheStripSetsTheHueAndTheBackgroundChipTheTarget) {
  ColorFrame f(0);
  f.h.app.engine.tool.foreground = {0.5f, 0.25f, 1, 0.5f};
  f.h.backend.frame(f.draw());
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"#8040FF", "R 128  G 64  B 255"}));
  EXPECT_EQ(f.h.app.engine.tool.foreground, (std::array<float, 4>{0.5f, 0.25f, 1, 0.5f}));
  // The top of the strip is hue 1: red at the colour's saturation and value.
  f.h.backend.click({ColorFrame::kStripX, ColorFrame::kField.min.y + 0.01f}, f.draw());
  const auto fg = f.h.app.engine.tool.foreground;
  EXPECT_EQ(fg[3], 1.0f);
  EXPECT_GT(fg[0], fg[1]);
  EXPECT_EQ(fg[1], fg[2]);
  // The background chip, at (13, 13) of the chip column, makes the background the target.
  const auto white = f.h.app.engine.tool.background;
  f.h.backend.click({500.0f + 30.0f, 100.0f + 30.0f}, f.draw());
  EXPECT_TRUE(f.h.app.ui_state.color_panel_background);
  f.h.backend.click(ColorFrame::kField.center(), f.draw());
  EXPECT_EQ(f.h.app.engine.tool.foreground, fg);
  EXPECT_NE(f.h.app.engine.tool.background, white);
  // The foreground chip takes the clicks where they overlap.
  f.h.backend.click({500.0f + 20.0f, 100.0f + 20.0f}, f.draw());
  EXPECT_FALSE(f.h.app.ui_state.color_panel_background);
}

TEST(SwatchesTab, AClickSetsTheForegroundAndASecondaryClickTheBackground) {
  // Beyond the colour group's tabs the Swatches tab shows.
  ColorFrame f(7);
  f.h.backend.frame(f.draw());
  EXPECT_EQ(f.texts(),
            std::vector<std::string>{"Click sets foreground · right-click sets background"});
  const float step = std::floor((272.0f - 36.0f) / 10.0f), pitch = step + 4.0f;
  const auto at = [&](std::size_t k) {
    return uik::Vec2{500.0f + float(k % 10) * pitch + step * 0.5f,
                     100.0f + float(k / 10) * pitch + step * 0.5f};
  };
  const auto fg = f.h.app.engine.tool.foreground;
  f.h.backend.click(at(0), f.draw(), uik::PointerButton::Secondary);
  EXPECT_EQ(f.h.app.engine.tool.background, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(f.h.app.engine.tool.foreground, fg);
  f.h.backend.click(at(27), f.draw());  // #2864E6
  EXPECT_EQ(f.h.app.engine.tool.foreground,
            (std::array<float, 4>{40.0f / 255.0f, 100.0f / 255.0f, 230.0f / 255.0f, 1}));
  EXPECT_EQ(f.h.app.engine.tool.background, (std::array<float, 4>{0, 0, 0, 1}));
}

}  // namespace

namespace {

// A drawn text with the clip it is drawn in.
struct ClippedText {
  uik::Rect text;
  uik::Rect clip;
};
std::optional<ClippedText> clipped_text(const uik::FullOutput& out, std::string_view wanted) {
  for (const auto& c : out.shapes)
    if (const auto* t = std::get_if<uik::shape::TextShape>(&c.shape.v);
        t && t->galley->text == wanted)
      return ClippedText{uik::Rect::from_min_size(t->pos, t->galley->size()), c.clip_rect};
  return std::nullopt;
}

TEST(ColorTabInTheDock, TheFieldShrinksSoThatTheLabelsShowInTheGroupsHeight) {
  // The window of the e2e screens: the column gives the colour group about 110 points.
  for (const float height : {800.0f, 700.0f, 1000.0f}) {
    app_fixture::Harness h({1280.0f, height});
    h.app.engine.tool.foreground = {0.5f, 0.25f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) h.frame();
    const auto out = h.backend.last_output();
    for (const std::string_view label : {"#8040FF", "R 128  G 64  B 255"}) {
      const auto shown = clipped_text(out, label);
      ASSERT_TRUE(shown) << label;
      EXPECT_TRUE(shown->clip.contains(shown->text.min) && shown->clip.contains(shown->text.max))
          << label << " at " << height << ": " << shown->text.max.y << " past "
          << shown->clip.max.y;
    }
  }
}

TEST(ColorTabInTheDock, TheFieldGivesUpWhatTheLabelsNeedWithinItsTwoHeights) {
  const float labels = 15.0f;
  const std::pair<float, float> rows[] = {
      {200.0f, kColorFieldHeight},  // room enough: full size
      {110.0f, 110.0f - kColorLabelGap - labels},
      {kColorFieldHeight + kColorLabelGap + labels, kColorFieldHeight},
      {30.0f, kMinColorFieldHeight},  // never below the least
      {1e30f, kColorFieldHeight},     // a scrolled body without a bound
  };
  for (const auto& [available, field] : rows)
    EXPECT_EQ(color_field_height(available, labels), field) << available;
}

}  // namespace

namespace {

// The field's and the strip's meshes of the last frame: (first vertex, vertex count).
std::vector<std::pair<uik::Vertex, std::size_t>> colour_meshes(const uik::FullOutput& out) {
  std::vector<std::pair<uik::Vertex, std::size_t>> found;
  for (const auto& c : out.shapes)
    if (const auto* m = std::get_if<uik::shape::MeshShape>(&c.shape.v);
        m && (m->mesh->vertices.size() == 17 * 17 || m->mesh->vertices.size() == 50))
      found.emplace_back(m->mesh->vertices.front(), m->mesh->vertices.size());
  return found;
}

TEST(ColorTab, ThePicturesFollowTheTabsPlaceAndTheHueFromFrameToFrame) {
  app_fixture::Harness h;
  h.frame();
  uik::Vec2 at{500.0f, 100.0f};
  const auto draw = [&] {
    h.backend.frame(widget_fixture::in_region(
        {at, at + uik::Vec2{272.0f, 400.0f}},
        [&](uik::Ui& ui) { dock_body(h.app, ui, dock::Group::Color, 0); }));
    return colour_meshes(h.backend.last_output());
  };
  h.app.engine.tool.foreground = {1, 0, 0, 1};
  const auto red = draw();
  ASSERT_EQ(red.size(), 2u);
  EXPECT_EQ(draw()[0].first.pos, red[0].first.pos);
  // Moved 100 points right and 20 down: both pictures move with the tab.
  at = {600.0f, 120.0f};
  const auto moved = draw();
  ASSERT_EQ(moved.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k)
    EXPECT_EQ(moved[k].first.pos, (red[k].first.pos + uik::Vec2{100.0f, 20.0f})) << k;
  // Another hue: the field's colours follow, the top right corner pure blue.
  h.app.engine.tool.foreground = {0, 0, 1, 1};
  (void)draw();
  bool blue_corner = false;
  for (const auto& c : h.backend.last_output().shapes)
    if (const auto* m = std::get_if<uik::shape::MeshShape>(&c.shape.v);
        m && m->mesh->vertices.size() == 17 * 17)
      blue_corner = m->mesh->vertices[16].color == uik::Color32::from_rgb(0, 0, 255);
  EXPECT_TRUE(blue_corner);
}

}  // namespace

namespace {

// The Color tab is drawn again from its kept output while nothing it shows changed: after each
// change made without input the tab draws as the same tab under a resting pointer, which builds
// it every frame.
TEST(ColorTab, AKeptTabFollowsEveryChangeMadeWithoutInput) {
  ColorFrame kept(0), built(0);
  // Inside the tab's region, below the labels: on no widget, but close enough to build it.
  const uik::Vec2 resting{ColorFrame::kArea.min.x + 4.0f, ColorFrame::kArea.max.y - 4.0f};
  using Change = std::function<void(ColorFrame&)>;
  const auto grey_hue = [](float hue) -> Change {
    return [hue](ColorFrame& f) {
      f.h.backend.ctx().data().insert_temp(
          uik::Id::from("color-field-hue")
              .with(std::uint64_t(f.h.app.ui_state.color_panel_background)),
          hue);
    };
  };
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](ColorFrame&) {}},
      {"the foreground",
       [](ColorFrame& f) {
         f.h.app.engine.tool.foreground = {0, 0, 1, 1};
       }},
      {"the background",
       [](ColorFrame& f) {
         f.h.app.engine.tool.background = {0.5f, 0.25f, 1, 1};
       }},
      {"the background the target",
       [](ColorFrame& f) { f.h.app.ui_state.color_panel_background = true; }},
      {"the foreground the target again",
       [](ColorFrame& f) { f.h.app.ui_state.color_panel_background = false; }},
      {"a black foreground",
       [](ColorFrame& f) {
         f.h.app.engine.tool.foreground = {0, 0, 0, 1};
       }},
      {"the hue the field remembers for it", grey_hue(0.3f)},
      {"the theme",
       [](ColorFrame& f) {
         f.h.app.set_theme(f.h.backend.ctx(), corvanthel_ui::ThemeKind::Pearl);
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(kept);
    change(built);
    for (int i = 0; i < 2; ++i) {
      built.h.backend.move_to(resting);
      kept.h.backend.frame(kept.draw());
      built.h.backend.frame(built.draw());
      EXPECT_TRUE(widget_fixture::same_last_frame(kept.h.backend, built.h.backend))
          << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace color_panel_test
