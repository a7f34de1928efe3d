/*
 * Drives the dropdown widget through whole frames on a null backend and judges it by what was
 * drawn and by the value it writes back. Each test builds a root area at the same place, draws the
 * widget in it and reads the text shapes of the last output. Tests that pick an entry first click
 * the closed control to open the list, then look up where the entry was drawn and click its
 * centre, so the order of frames and clicks matters.
 */
#include "widgets/dropdown.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::widgets {
namespace dropdown_test {
namespace {

namespace ui = corvanthel_uikit;

// Clicks are given relative to this region's min corner: +40, +10 is the point (60, 30), which
// must fall on the closed control for the list to open.
const ui::Rect kDropRegion = ui::Rect::from_min_size({20.0f, 20.0f}, {300.0f, 500.0f});

// The texts of the last frame.
std::vector<std::string> dropdown_texts(const ui::FullOutput& out) {
  std::vector<std::string> found;
  // A shape can hold a list of shapes, so the walk calls itself; a std::function is needed because
  // a lambda cannot name itself.
  std::function<void(const ui::Shape&)> walk = [&](const ui::Shape& s) {
    if (const auto* list = std::get_if<std::vector<ui::Shape>>(&s.v)) {
      for (const auto& c : *list) walk(c);
    } else if (const auto* t = std::get_if<ui::shape::TextShape>(&s.v)) {
      found.push_back(t->galley->text);
    }
  };
  for (const auto& c : out.shapes) walk(c.shape);
  return found;
}

// The value is taken by copy, so a pick would not reach the caller; only the texts and the
// returned flag come back. Options is a free type so that arrays and vectors both fit.
template <class T, class Options>
std::pair<std::vector<std::string>, bool> shown(T value, const Options& options) {
  ui::NullBackend b;
  theme::apply(b.ctx(), ThemeKind::Ondrel);
  bool picked = false;
  b.frame([&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"), kDropRegion, ctx.screen_rect());
    picked = dropdown(root, "mode", value, options, 150.0f);
  });
  return {dropdown_texts(b.last_output()), picked};
}

TEST(Dropdown, ShownValue) {
  const std::pair<float, std::string_view> floats[] = {{0.3f, "Thirty"}, {0.5f, "Half"}};
  EXPECT_EQ(shown(0.5f, floats).first, std::vector<std::string>{"Half"});
  // Float values must match exactly: the sum is a few float steps above 0.3f, so it is not
  // "Thirty" and the dash for no match is shown.
  EXPECT_EQ(shown(0.30000001f + 1e-7f, floats).first, std::vector<std::string>{"—"});
  // With a duplicate value the first entry in order gives the text.
  const std::pair<int, std::string_view> twice[] = {{1, "First"}, {1, "Second"}};
  EXPECT_EQ(shown(1, twice).first, std::vector<std::string>{"First"});
  EXPECT_EQ(shown(1, std::vector<std::pair<int, std::string_view>>()),
            (std::pair<std::vector<std::string>, bool>{{"—"}, false}));
}

TEST(Dropdown, PickingAnEntry) {
  ui::NullBackend b;
  theme::apply(b.ctx(), ThemeKind::Ondrel);
  // The start value matches no entry, so "b" at the end can only come from the pick.
  std::string value = "none of them";
  const std::pair<std::string, std::string_view> options[] = {{"a", "Alpha"}, {"b", "Beta"}};
  // Counts the draws in which the dropdown returned true; opening the list must not count as a
  // pick.
  int picks = 0;
  const auto draw = [&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"), kDropRegion, ctx.screen_rect());
    if (dropdown(root, "letters", value, options, 150.0f)) ++picks;
  };
  b.frame(draw);
  b.click({kDropRegion.min.x + 40.0f, kDropRegion.min.y + 10.0f}, draw);  // opens the list
  const auto open = dropdown_texts(b.last_output());
  ASSERT_NE(std::find(open.begin(), open.end(), "Beta"), open.end());
  // Find where "Beta" is drawn and click it.
  std::optional<ui::Vec2> at;
  std::function<void(const ui::Shape&)> walk = [&](const ui::Shape& s) {
    if (const auto* t = std::get_if<ui::shape::TextShape>(&s.v); t && t->galley->text == "Beta")
      at = t->pos + t->galley->size() * 0.5f;
  };
  for (const auto& c : b.last_output().shapes) walk(c.shape);
  ASSERT_TRUE(at);
  // The click goes to the text's centre, its position plus half the galley's size.
  b.click(*at, draw);
  EXPECT_EQ(value, "b");
  EXPECT_EQ(picks, 1);
}

// An entry named with a million characters, shown and listed, is laid out only as far as the
// window shows it; the other entries stay whole and can still be picked.
TEST(Dropdown, AMillionCharacterEntryIsLaidOutOnlyAsFarAsTheWindowShows) {
  ui::NullBackend b;
  theme::apply(b.ctx(), ThemeKind::Ondrel);
  const std::string name(1'000'000, 'n');
  int value = 1;
  const std::pair<int, std::string_view> options[] = {{1, name}, {2, "Beta"}};
  const auto draw = [&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"), kDropRegion,
                ctx.screen_rect());
    (void)dropdown(root, "layers", value, options, 150.0f);
  };
  b.frame(draw);
  b.click({kDropRegion.min.x + 40.0f, kDropRegion.min.y + 10.0f}, draw);
  const auto open = dropdown_texts(b.last_output());
  // The long name appears twice, once as the shown value and once as the list entry, both cut but
  // still starting with the letter n.
  EXPECT_EQ(std::count_if(open.begin(), open.end(),
                          [](const std::string& t) { return t.starts_with("nnnnnnnnnn"); }),
            2);
  for (const std::string& text : open) EXPECT_LT(text.size(), 100'000u);
  EXPECT_NE(std::find(open.begin(), open.end(), "Beta"), open.end());
}

TEST(Dropdown, PickingAnEntryClosesTheList) {
  ui::NullBackend b;
  theme::apply(b.ctx(), ThemeKind::Ondrel);
  std::string value = "a";
  const std::pair<std::string, std::string_view> options[] = {{"a", "Alpha"}, {"b", "Beta"}};
  const auto draw = [&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"), kDropRegion, ctx.screen_rect());
    (void)dropdown(root, "letters", value, options, 150.0f);
  };
  b.frame(draw);
  b.click({kDropRegion.min.x + 40.0f, kDropRegion.min.y + 10.0f}, draw);
  std::optional<ui::Vec2> beta;
  for (const auto& c : b.last_output().shapes)
    if (const auto* t = std::get_if<ui::shape::TextShape>(&c.shape.v);
        t && t->galley->text == "Beta")
      beta = t->pos + t->galley->size() * 0.5f;
  ASSERT_TRUE(beta);
  b.click(*beta, draw);
  // One more frame is drawn after the pick so that the output examined below shows the settled
  // state.
  b.frame(draw);
  EXPECT_EQ(value, "b");
  // Only the shown value is left: the list closed with the pick.
  EXPECT_EQ(dropdown_texts(b.last_output()), std::vector<std::string>{"Beta"});
}

}  // namespace
}  // namespace dropdown_test
}  // namespace corvanthel_ui::widgets
