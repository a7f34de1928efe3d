/*
 * Draws the button and checkbox widgets in a null backend and checks the sizes, shapes and answers
 * they give. Each test draws into one fixed region, whose corner is the origin of the click
 * positions, and reads the last frame's output or the values its draw function stored. A test that
 * clicks draws one frame first, so that the widgets have a place for the pointer to hit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widget_fixture.hpp"

namespace corvanthel_ui::widgets {
namespace buttons_test {
namespace {

namespace ui = corvanthel_uikit;

const ui::Rect kRegion = ui::Rect::from_min_size({20.0f, 20.0f}, {600.0f, 400.0f});

using widget_fixture::Backend;

template <class F>
ui::NullBackend::UiFn in_region(F f) {
  return widget_fixture::in_region(kRegion, f);
}

using widget_fixture::texts;

// An outline alone has a transparent fill and isn't counted.
std::size_t filled_rects(const ui::FullOutput& out) {
  std::size_t n = 0;
  for (const auto& c : out.shapes)
    if (const auto* r = std::get_if<ui::shape::RectShape>(&c.shape.v))
      n += r->fill.is_transparent() ? 0 : 1;
  return n;
}

// The long label is wider than the minimum of 90, so its button is the text plus 28; the short one
// is held at 90.
TEST(Buttons, Sizes) {
  Backend b;
  std::map<std::string, ui::Vec2> sizes;
  b.frame(in_region([&](Ui& u) {
    sizes["short"] = secondary_button(u, "OK", 90.0f).rect.size();
    const auto wide = button_layout(u, "A rather long button label", {}, 90.0f);
    sizes["long"] = secondary_button(u, "A rather long button label", 90.0f).rect.size();
    sizes["long text"] = wide.galley->size();
  }));
  EXPECT_EQ(sizes["short"], (ui::Vec2{90.0f, 28.0f}));
  EXPECT_EQ(sizes["long"].x, sizes["long text"].x + 28.0f);
  EXPECT_EQ(sizes["long"].y, 28.0f);
}

TEST(Buttons, SecondaryIdleHasOnlyItsOutline) {
  Backend b;
  const auto draw = in_region([](Ui& u) { (void)secondary_button(u, "Cancel", 0.0f); });
  // The pointer is first below the region, then on the button, where the hover adds its one fill.
  b.move_to({500.0f, 500.0f});
  b.frame(draw);
  EXPECT_EQ(filled_rects(b.last_output()), 0u);
  b.move_to({30.0f, 30.0f});
  b.frame(draw);
  EXPECT_EQ(filled_rects(b.last_output()), 1u);
}

TEST(Buttons, DialogRowOrderPerPlatform) {
  const std::vector<DialogButton> row = {
      {"Save", 80.0f, ButtonRole::Primary, true},
      {"Don't Save", 80.0f, ButtonRole::Alternate, true},
      {"Cancel", 80.0f, ButtonRole::Cancel, true},
      {"Apply", 80.0f, ButtonRole::Extra, true},
      {"Later", 80.0f, ButtonRole::Cancel, true},
  };
  // Buttons are placed by role and keep their given order within one: Later moves ahead of Apply
  // to follow Cancel. On macOS the primary button goes last.
  const std::pair<Os, std::vector<std::string>> cases[] = {
      {Os::Other, {"Save", "Don't Save", "Cancel", "Later", "Apply"}},
      {Os::MacOs, {"Don't Save", "Cancel", "Later", "Apply", "Save"}},
  };
  for (const auto& [platform, order] : cases) {
    Backend b;
    set_os(b.ctx(), platform);
    b.frame(in_region([&](Ui& u) { (void)dialog_buttons(u, row); }));
    auto drawn = texts(b.last_output());
    std::sort(drawn.begin(), drawn.end(),
              [](const auto& a, const auto& c) { return a.second.x < c.second.x; });
    std::vector<std::string> labels;
    for (const auto& [text, pos] : drawn) labels.push_back(text);
    EXPECT_EQ(labels, order);
  }
}

TEST(Buttons, DialogRowClicks) {
  Backend b;
  std::vector<DialogButton> row = {{"Save", 80.0f, ButtonRole::Primary, false},
                                   {"Cancel", 80.0f, ButtonRole::Cancel, true}};
  std::optional<ButtonRole> got;
  const auto draw = in_region([&](Ui& u) {
    if (auto r = dialog_buttons(u, row)) got = r;
  });
  b.frame(draw);
  b.click({kRegion.min.x + 40.0f, kRegion.min.y + 14.0f}, draw);
  EXPECT_EQ(got, std::nullopt);  // the disabled primary button
  // The second button's middle: 80 for the first, a gap of 8 and half of its own 80, so 128 from
  // the left.
  b.click({kRegion.min.x + 80.0f + 8.0f + 40.0f, kRegion.min.y + 14.0f}, draw);
  EXPECT_EQ(got, ButtonRole::Cancel);

  // Starts with a role, so the empty answer has to come from the call.
  std::optional<ButtonRole> none = ButtonRole::Extra;
  b.frame(in_region([&](Ui& u) { none = dialog_buttons(u, {}); }));
  EXPECT_EQ(none, std::nullopt);
}

TEST(Buttons, CheckboxFlipsOnBoxAndLabel) {
  Backend b;
  bool value = false;
  int changes = 0;
  const auto draw = in_region([&](Ui& u) {
    if (checkbox(u, value, "Snap").changed()) ++changes;
  });
  b.frame(draw);
  b.click({kRegion.min.x + 7.0f, kRegion.min.y + 12.0f}, draw);
  EXPECT_TRUE(value);
  b.click({kRegion.min.x + 30.0f, kRegion.min.y + 12.0f}, draw);
  EXPECT_FALSE(value);
  b.frame(draw);
  // Two clicks, two changes; the frame without a click adds none.
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace buttons_test
}  // namespace corvanthel_ui::widgets
