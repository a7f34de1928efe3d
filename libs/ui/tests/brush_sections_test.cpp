// The brush settings rows: the control dropdown's entries, the fade steps, the tip size row with
// its restore button and the dial, each with its clamps.
#include "corvanthel_ui/brush_sections.hpp"

#include <gtest/gtest.h>

#include "corvanthel_uikit/loaders.hpp"
#include "widget_fixture.hpp"

namespace brush_sections_test {
namespace {

using namespace corvanthel_ui::brush_sections;
namespace uik = corvanthel_uikit;
using corvanthel_paint::brush::Control;
using corvanthel_paint::brush::GrayTile;

struct Rows {
  widget_fixture::Backend backend;
  Rows() { uik::install_image_loaders(backend.ctx()); }
  std::function<void(uik::Ui&)> body;
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region(uik::Rect::from_min_size({10, 10}, {340, 700}),
                                     [this](uik::Ui& ui) { body(ui); });
  }
  // The position of the first drawn text equal to `text`, after the frame drawn now.
  std::optional<uik::Vec2> text_at(std::string_view text) {
    (void)backend.frame(draw());
    for (const auto& [t, pos] : widget_fixture::texts(backend.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  }
  void type_into(uik::Vec2 at, std::string_view typed) {
    backend.click({at.x + 2.0f, at.y + 6.0f}, draw());
    backend.key(uik::Key::A, {.ctrl = true, .command = true});
    backend.text(std::string(typed));
    (void)backend.frame(draw());
    backend.key(uik::Key::Enter);
    (void)backend.frame(draw());
    (void)backend.frame(draw());
  }
};

TEST(BrushSections, TheControlDropdownOffersDirectionsOnlyWhereAllowedOrChosen) {
  struct Case {
    std::uint8_t control;
    bool directions;
    std::size_t choices;
    std::string_view label;
  };
  const Case cases[] = {
      {0, false, 6, "Off"},       {3, false, 6, "Pen Tilt"},   {6, false, 8, "Initial Direction"},
      {7, false, 8, "Direction"}, {2, true, 8, "Pen Pressure"}, {9, false, 6, "\u2014"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(control_choices(c.control, c.directions), c.choices) << int(c.control);
    EXPECT_EQ(control_label(c.control), c.label);
  }
}

TEST(BrushSections, FadeStepsAndSizesAreHeldInTheirRanges) {
  Rows r;
  corvanthel_paint::brush::Dynamic d;
  d.control = Control::Fade;
  d.fade_steps = 25;
  r.body = [&](uik::Ui& ui) { control_row(ui, "test-ctl", d, false); };
  for (const auto& [typed, stored] : {std::pair{"0", 1u}, std::pair{"12000", 9999u},
                                      std::pair{"40", 40u}}) {
    const auto at = r.text_at(std::to_string(d.fade_steps));
    ASSERT_TRUE(at) << typed;
    r.type_into(*at, typed);
    EXPECT_EQ(d.fade_steps, stored) << typed;
  }

  float size = 0.4f;
  bool sampled = true;
  float max = 5000.0f, native = 300.0f;
  r.body = [&](uik::Ui& ui) { size_row(ui, "Size", size, sampled, max, native); };
  // A size below one shows the slider at its left end; the field stores whole pixels in range.
  for (const auto& [typed, stored] : {std::pair{"0", 1.0f}, std::pair{"9000", 5000.0f},
                                      std::pair{"12.6", 13.0f}}) {
    // A size below the range shows at its end.
    const auto at = r.text_at(std::to_string(std::max(1L, std::lround(size))));
    ASSERT_TRUE(at) << typed;
    r.type_into(*at, typed);
    EXPECT_EQ(size, stored) << typed;
  }
  // The restore button: the tip's larger side, held within the row's maximum.
  const auto restore = [&] {
    (void)r.backend.frame(r.draw());
    (void)r.backend.frame(r.draw());
    const auto images = widget_fixture::image_rects(r.backend.last_output());
    ASSERT_FALSE(images.empty());
    r.backend.click(images.front().center(), r.draw());
  };
  restore();
  EXPECT_EQ(size, 300.0f);
  max = 2500.0f;
  native = 3000.0f;
  restore();
  EXPECT_EQ(size, 2500.0f);
  // Without a sampled tip there is no button.
  sampled = false;
  (void)r.backend.frame(r.draw());
  EXPECT_TRUE(widget_fixture::image_rects(r.backend.last_output()).empty());
}

TEST(BrushSections, TheDialTurnsTheArrowOrSquashesTheTip) {
  // Away from the handles the arrow follows the pointer in whole degrees (screen y downwards).
  auto e = dial_edit(0.0f, 1.0f, 10.0f, -10.0f, false);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->angle, 45.0f);
  EXPECT_EQ(e->roundness, 1.0f);
  e = dial_edit(0.0f, 1.0f, -20.0f, 0.5f, false);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->angle, -179.0f);
  EXPECT_FALSE(dial_edit(0.0f, 1.0f, 0.5f, 0.5f, false)) << "too near the centre";
  EXPECT_FALSE(dial_edit(45.0f, 1.0f, 10.0f, -10.0f, false)) << "the same angle";
  // From a handle: the distance to the arrow's axis over 34, at least 0.01.
  e = dial_edit(0.0f, 1.0f, 30.0f, 0.0f, true);
  ASSERT_TRUE(e);
  EXPECT_FLOAT_EQ(e->roundness, 0.01f);
  EXPECT_EQ(e->angle, 0.0f);
  e = dial_edit(0.0f, 0.2f, 5.0f, -17.0f, true);
  ASSERT_TRUE(e);
  EXPECT_FLOAT_EQ(e->roundness, 0.5f);
  e = dial_edit(90.0f, 0.2f, 50.0f, 0.0f, true);
  ASSERT_TRUE(e);
  EXPECT_FLOAT_EQ(e->roundness, 1.0f);
}

}  // namespace
}  // namespace brush_sections_test
